#include "program/src/app/Battle_wiring.h"

#include "program/src/app/Mission_message_wiring.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Battle_ai_mesh.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/data/Face_code.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/agents/Riding.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/combat/Agent_label.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Division_faces.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skin.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/missions/Item_drops.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_use.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "qor/core/qorVector.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

namespace {

// The mission's answers for the agents and the combat rules of its battle: its player items, its
// divisions, its bodies, props and particles, and its battle screen's camera.
class Program_battle_mission_service : public Battle_mission_service {
  public:
    // Worn shields and lamed horses reach the mirrored player items the mission gives back.
    void replace_player_item(const Item& old_item, const Item& new_item) override {
        if (has_current_mission()) current_mission().replace_player_item(old_item, new_item);
    }
    Item* player_equipment_copy(int slot) override {
        if (!has_current_mission() || slot < 0 || slot >= player_equipment_copy_size) return nullptr;
        return &current_mission().player_equipment_copy[slot];
    }
    bool auto_charge_allowed(int team) override {
        if (!has_current_mission()) return false;
        const Mission& mission = current_mission();
        return mission.template_has_flag_2() && mission.auto_charge_switch != 0 &&
               mission.hostile_team_has_members(team);
    }
    // Mounting or dismounting the player's agent: the first- and third-person easing start over.
    void clear_camera_smoothing() override { ::clear_camera_smoothing(current_battle_screen()); }
    void update_formations() override {
        if (has_current_mission()) current_mission().update_divisions();
    }
    void remove_agent(int agent, bool tell_clients) override {
        current_mission().remove_agent(agent, tell_clients);
    }
    void change_division_members(int team_record, int division, int delta) override {
        current_mission().change_division_members(team_record, division, delta);
    }
    // A broken shield stays in the scene as an item object, knocked away by the blow.
    void spawn_item_object(int item_kind, int modifier, const qorFrame& frame, float lifetime,
                           const qorVector& impulse, const qorVector& at) override {
        if (!has_current_mission()) return;
        Mission& mission = current_mission();
        const int id = mission.spawn_mission_object(static_cast<int>(meta_type_item_prop), item_kind,
                                                    modifier, frame, 0, lifetime);
        const Mission_object_record* object = mission.mission_objects.checked_record_at(id);
        if (object && object->entity && object->entity->rigid_body)
            physics_manager().apply_point_impulse(object->entity->rigid_body, impulse, at);
    }
    void add_corpse(Agent& agent, bool snap, bool force) override {
        current_mission().add_corpse(agent, snap, force);
    }
    qorParticle_system* create_particle_emitter(int kind, const qorFrame& frame, int count) override {
        return has_current_mission() ? current_mission().create_particle_emitter(kind, frame, count)
                                     : nullptr;
    }
    void drop_wielded_items(Agent& agent) override { drop_wielded_items_on_death(agent); }
    void spawn_stuck_missile_item(const Item& item, const qorFrame& frame) override {
        if (!has_current_mission()) return;
        const int prune_time = module_settings.mission_object_prune_time;
        current_mission().spawn_mission_object(7, item.kind, item.get_modifier(), frame, 0,
                                               prune_time >= 0 ? static_cast<float>(prune_time) : -1.0f);
    }
    bool can_use_mission_object(Agent& agent, int object) override {
        return ::can_use_mission_object(agent, object);
    }
    void set_used_mission_object(Agent& agent, int object) override {
        ::set_used_mission_object(agent, object);
    }
    void complete_mission_object_use(Agent& agent, int object) override {
        ::complete_mission_object_use(agent, object);
    }
    void refresh_player_agent_meshes() override {
        if (has_current_mission()) current_mission().refresh_player_agent_meshes();
    }
    // Characters outside a battle (tableaus, screens) are dressed by the spawn's own chooser.
    bool choose_equipment(int troop, const Equipment_choice& choice, Item (&out)[10]) override {
        Mission::choose_equipment(troop, choice.mask, choice.count, choice.kinds, out, nullptr);
        return true;
    }
};

// The combat rules' answers for the agents: the armour step and the banner label.
class Program_combat_service : public Combat_service {
  public:
    bool apply_armour(Agent& victim, Blow& blow) override {
        ::apply_armour(victim, blow);
        return true;
    }
    void update_agent_label(Agent& agent) override { update_agent_label_visibility(agent); }
};

// Live as long as the process: the context may reach them until its end.
Program_battle_mission_service battle_mission_provider;
Program_combat_service combat_provider;

// Faces the editor removes, or a whole mesh emptied, leave the battle's agents and divisions first.
class Program_ai_mesh_host final : public AI_mesh_host {
  public:
    void face_removed(const AI_mesh_face* face) override {
        if (!has_current_battle()) return;
        forget_ai_mesh_face(current_battle(), face);
        forget_division_face(current_battle(), face);
    }
};

// Never destroyed: a scene's mesh may be emptied until the process ends.
Program_ai_mesh_host& ai_mesh_host_provider = *new Program_ai_mesh_host;

} // namespace

void install_battle_hooks() {
    program_context().set_battle_mission(battle_mission_provider);
    program_context().set_combat(combat_provider);
    // Kicks: started by the movement control, their hit tested by the agent update.

    set_ai_mesh_host(ai_mesh_host_provider);
}
