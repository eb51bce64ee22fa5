#include "program/src/app/Battle_wiring.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_network.h"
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
#include "program/src/combat/Ai_steps.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Division_faces.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skin.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/missions/Item_drops.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_use.h"
#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "qor/core/qorVector.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

namespace {

Multiplayer_session& session() {
    return network_context().session;
}

bool valid_slot(int slot) {
    return Multiplayer_session::valid_slot(slot);
}

// The server option words the combat rules read (the scripts' numbering).
constexpr int friendly_fire_option_word = 2;        // 1: blows on allies do damage
constexpr int ally_damage_option_word = 3;          // percent of an ally's blow the ally takes
constexpr int attacker_damage_option_word = 4;      // percent of it turned back on the attacker
constexpr int melee_friendly_fire_option_word = 10; // 1: players' melee blows strike allies

std::int32_t server_option(int word) {
    Network_context& net = network_context();
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    return net.manager.server_options[word];
}

// The session's server options, the players' pings and the mission's player items, for the combat
// rules.
class Program_battle_service : public Battle_service {
  public:
    // A client keeps the defaults: the host resolves blows.
    bool friendly_fire() override { return server_option(friendly_fire_option_word) != 0; }
    bool melee_friendly_fire() override { return server_option(melee_friendly_fire_option_word) != 0; }
    int ally_damage_percent() override { return static_cast<int>(server_option(ally_damage_option_word)); }
    int attacker_damage_percent() override {
        return static_cast<int>(server_option(attacker_damage_option_word));
    }
    // A host gives a client's defender the time its ping took off the block timing.
    float player_ping_seconds(int agent) override {
        Network_context& net = network_context();
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        const int slot = net.session.find_player_by_agent(agent);
        return valid_slot(slot) ? static_cast<float>(net.session.slot(slot).ping) * 0.001f : 0.0f;
    }
    // Worn shields and lamed horses reach the mirrored player items the mission gives back.
    void replace_player_item(const Item& item, int new_modifier) override {
        if (!has_current_mission()) return;
        Item replaced = item;
        replaced.set_modifier(new_modifier);
        current_mission().replace_player_item(item, replaced);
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
    int local_player_slot() override { return session().own_slot; }
    // Mounting or dismounting the player's agent: the first- and third-person easing start over.
    void clear_camera_smoothing() override { ::clear_camera_smoothing(current_battle_screen()); }
    void update_formations() override {
        if (has_current_mission()) current_mission().update_divisions();
    }
    bool apply_armour(Agent& victim, Blow& blow) override {
        ::apply_armour(victim, blow);
        return true;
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
    void update_agent_label(Agent& agent) override { update_agent_label_visibility(agent); }
    void refresh_player_agent_meshes() override {
        if (has_current_mission()) current_mission().refresh_player_agent_meshes();
    }
};

// Lives as long as the process: the context may reach it until its end.
Program_battle_service battle_provider;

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
    program_context().set_battle(battle_provider);
    // The division's riding order is its stance: an order to mount keeps its soldiers standing, an
    // order to dismount lets them crouch.
    movement_hooks.division_stance = [](const Agent& agent) {
        const Division* division = has_current_battle() ? ai_division_of(agent) : nullptr;
        return division ? static_cast<int>(division->riding_order) : 0;
    };
    battle_services.play_skin_voice = [](Agent& agent, int voice, bool send) {
        agent.play_skin_voice(send, voice);
    };
    battle_services.check_mission_triggers = [](int event) {
        if (!has_current_mission()) return;
        const int index = current_mission().template_index;
        if (index >= 0 && index < mission_template_count) mission_templates[index].triggers.check_all(event);
    };
    movement_hooks.display_message = [](const char* text, std::uint32_t colour) {
        UI_manager.display_message(qorString(text), colour);
    };
    ai_steps.think = [](Agent& agent, std::int32_t previous_delayed) { agent.think(previous_delayed); };
    // Kicks: started by the movement control, their hit tested by the agent update.
    movement_hooks.may_kick = [](const Agent& agent) { return agent.can_kick(); };
    movement_hooks.start_kick = [](Agent& agent) { agent.start_kick(); };
    battle_services.drop_wielded_items = drop_wielded_items_on_death;
    movement_hooks.refresh_labels = update_agent_label_visibility;
    ai_steps.decide_ai_state = [](Agent& agent) { agent.decide_ai_state(); };
    ai_steps.follow_orders = [](Agent& agent) { agent.follow_orders(); };
    ai_target_hooks.formation_position = [](const Agent& agent, qorVector& out) {
        return agent.get_formation_position(out);
    };
    ai_target_hooks.missile_speed = [](const Agent& agent) { return agent.get_missile_speed(); };
    ai_target_hooks.ammo_for_weapon = [](const Agent& agent, int slot) {
        Item ammo;
        int remaining = 0, most = 0, ammo_slot = -1;
        agent.get_ammo_for_weapon(ammo, slot, remaining, most, ammo_slot);
        return remaining;
    };
    battle_services.spawn_stuck_missile_item = [](const Item& item, const qorFrame& frame) {
        if (!has_current_mission()) return;
        const int prune_time = module_settings.mission_object_prune_time;
        current_mission().spawn_mission_object(7, item.kind, item.get_modifier(), frame, 0,
                                               prune_time >= 0 ? static_cast<float>(prune_time) : -1.0f);
    };
    // Dying bodies: hand-over, ragdolls and the pose their bodies give the skeleton.
    character_model_hooks.player_face = [](int slot, int& troop, Face_code& face) {
        if (!valid_slot(slot)) return false;
        const Multiplayer_player& player = session().slot(slot);
        if (player.troop < 0) return false;
        troop = player.troop;
        for (int i = 0; i < 4; ++i)
            face.words[i] = static_cast<std::uint64_t>(player.face_code[i]);
        return true;
    };
    // Characters outside a battle (tableaus, screens) are dressed by the spawn's own chooser.
    character_model_hooks.choose_equipment = [](int troop, const Equipment_choice& choice, Item(&out)[10]) {
        Mission::choose_equipment(troop, choice.mask, choice.count, choice.kinds, out, nullptr);
    };

    agent_network.set_replicated_int = [](int kind, int object, int field, std::int32_t value, bool forced) {
        session().set_replicated_int(kind, object, field, value, forced);
    };
    agent_network.store_replicated_int = [](int kind, int object, int field, std::int32_t value) {
        session().store_replicated_int(kind, object, field, value);
    };
    agent_network.find_player_by_agent = [](int agent) { return session().find_player_by_agent(agent); };
    agent_network.is_player_ready = [](int slot) {
        return valid_slot(slot) && session().slot(slot).state == slot_active &&
               session().slot(slot).ready != 0;
    };
    agent_network.player_agent = [](int slot) { return valid_slot(slot) ? session().slot(slot).agent : -1; };
    agent_network.player_name = [](int slot) {
        return valid_slot(slot) ? session().slot(slot).name.c_str() : "";
    };

    set_ai_mesh_host(ai_mesh_host_provider);
}
