/*
 * Answers questions about agents, missiles and mission objects for code that reaches the mission
 * through the program context. Each answer is looked up in the current mission at the time of the
 * call, and a missing mission or record gives a neutral value such as null, zero or -1 instead of
 * a failure. The provider holds no state of its own, so the mission can be destroyed and made
 * again beneath it. Installation makes sure a mission exists, registers the battle opcodes and
 * then puts the provider into the context.
 */
#include "program/src/app/Mission_wiring.h"

#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Character_file.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Party.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_entities.h"
#include "program/src/missions/Action_prompt.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/missions/Order_panel.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "program/src/agents/Riding.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>

namespace {

// Null both without a mission and for an id not in use; the id is checked before the record is
// fetched, so callers need one null test.
Mission_object_record* mission_object(int id) {
    if (!has_current_mission()) return nullptr;
    Mission& mission = current_mission();
    return mission.mission_objects.is_valid(id) ? mission.mission_objects.record_at(id) : nullptr;
}

// The agent lookups below go through here and must test for null, which also covers the time when
// no mission exists.
const Agent* agent_record(int agent) {
    return has_current_mission() ? current_mission().agent_at(agent) : nullptr;
}

// The program's Mission, when it has one; without one the pools are empty.
class Program_mission_service : public Mission_service {
  public:
    // The module list's Mission is the program's own one (made at start-up, again at each switch).
    void create_mission() override { create_default_mission(); }
    void destroy_mission() override { destroy_default_mission(); }
    // The bound of the agent ids, not the number of agents present: ids below it can be free, so a
    // loop up to it has to ask is_agent_in_use as well.
    int agent_count() override { return has_current_mission() ? current_mission().agents.count : 0; }
    bool is_agent_in_use(int agent) override {
        return has_current_mission() && current_mission().agents.is_valid(agent);
    }
    // Moves agent to the next used id above it; start with -1 to include id 0. With a count of 4
    // and ids 0 and 3 in use, 0 becomes 3 with true, then 3 becomes 4 with false. At the end agent
    // holds the count, or 0 without a mission.
    bool next_agent_in_use(int& agent) override {
        // The running mission without a call: a loop over the agents asks at every step.
        const Mission* const mission = running_mission();
        if (!mission) {
            agent = 0;
            return false;
        }
        const auto& agents = mission->agents;
        // Counted in 64 bits so that adding one to the largest int cannot overflow.
        for (std::int64_t id = static_cast<std::int64_t>(agent) + 1; id < agents.count; ++id)
            if (agents.is_valid(static_cast<int>(id))) {
                agent = static_cast<int>(id);
                return true;
            }
        agent = agents.count;
        return false;
    }
    // A missing agent gives a default vector, which the caller cannot tell from a real position;
    // check the id first where that matters.
    qorVector agent_position(int agent) override {
        const Agent* record = agent_record(agent);
        return record ? record->position : qorVector{};
    }
    int mission_object_count() override {
        return has_current_mission() ? current_mission().mission_objects.count : 0;
    }
    bool is_mission_object_in_use(int object) override { return mission_object(object) != nullptr; }
    // Scene props, placed or spawned, have a prop kind; other objects none.
    int mission_object_kind(int object) override {
        const Mission_object_record* record = mission_object(object);
        return record ? scene_prop_kind_of(*record) : -1;
    }
    Slot_array* object_slots(int kind, int id) override { return running_object_slots(kind, id); }
    // The subjects of a prop's events and of an item's: the prop instance's entity, the wield bone of
    // what an agent carries in an equipment slot.
    qorEntity* prop_instance_entity(int instance) override {
        const Mission_object_record* record = mission_object(instance);
        return record ? record->entity : nullptr;
    }
    qorEntity* agent_body_entity(int agent) override {
        const Agent* record = agent_record(agent);
        return record ? record->body_entity : nullptr;
    }
    qorEntity* missile_entity(int missile) override {
        if (!has_current_mission()) return nullptr;
        const Mission& mission = current_mission();
        return mission.missiles.is_valid(missile) ? mission.missiles.record_at(missile)->entity : nullptr;
    }
    // The slot is checked before it indexes the agent's items; an item without a kind gives -1,
    // like a missing agent.
    int agent_item_wield_bone(int agent, int equipment_slot) override {
        const Agent* record = agent_record(agent);
        if (!record || equipment_slot < 0 || equipment_slot >= agent_item_slots) return -1;
        const Item_kind* kind = record->items[equipment_slot].get_kind();
        return kind ? kind->get_wield_bone() : -1;
    }
    int player_agent() override { return has_current_mission() ? current_mission().player_agent : -1; }
    void heal_player_agent() override {
        if (!has_current_mission()) return;
        const Mission& mission = current_mission();
        if (Agent* player = mission.agent_at(mission.player_agent))
            player->set_health(player->max_hit_points);
    }
    int agent_life_state(int agent) override {
        const Agent* record = agent_record(agent);
        return record ? record->life_state : -1;
    }
    int teams_with_members() override {
        return has_current_mission() ? current_mission().count_teams_with_members() : 0;
    }
    // Hostility is judged from the player's team, so without a player agent the answer is false
    // even while other teams still fight.
    bool player_enemies_remain() override {
        if (!has_current_mission()) return false;
        const Mission& mission = current_mission();
        const Agent* player = mission.agent_at(mission.player_agent);
        return player && mission.hostile_team_has_members(player->team);
    }
    float seconds_since_counts_changed() override {
        if (!has_current_mission()) return 0.0f;
        // The clock's ticks are brought to the unit of team_counts_changed, and the difference is
        // taken in double before narrowing, so a short interval late in a long mission keeps its
        // precision.
        const double now = static_cast<double>(Clocks[mission_clock]) / ticks_per_unit;
        return static_cast<float>(now - current_mission().team_counts_changed);
    }
    int agent_troop(int agent) override {
        const Agent* record = agent_record(agent);
        return record ? record->troop_no : -1;
    }
    // Any negative item kind is reported as -1, so a rider without a horse and a missing agent
    // look alike.
    int agent_horse_item_kind(int agent) override {
        const Agent* record = agent_record(agent);
        return record && record->horse_item.kind >= 0 ? record->horse_item.kind : -1;
    }
    // Both outputs are written in every case: skin 0 and seed -1 stand for a missing agent.
    void agent_face(int agent, int& skin, int& face_seed) override {
        const Agent* record = agent_record(agent);
        skin = record ? record->skin_no : 0;
        face_seed = record ? record->face_variant : -1;
    }
    // Searches from the highest id down, so if agents 2 and 7 share the troop the answer is 7. Ids
    // can be free, hence the null test on each record.
    int last_agent_of_troop(int troop) override {
        if (!has_current_mission()) return -1;
        const Mission& mission = current_mission();
        for (int id = mission.agents.count - 1; id >= 0; --id)
            if (const Agent* record = mission.agent_at(id); record && record->troop_no == troop) return id;
        return -1;
    }
    int mission_scene() override { return has_current_mission() ? current_mission().site : -1; }
    // Points into the mission itself, so the caller can write through it but must not keep it once
    // that mission is destroyed.
    float* mission_script_value() override {
        return has_current_mission() ? &current_mission().script_value : nullptr;
    }
};

// Live as long as the process: the context may reach them until its end.
Program_mission_service mission_provider;

} // namespace

void install_mission_hooks() {
    // The module list makes the Mission with the module; until then the program has one of its own.
    if (!has_current_mission()) create_default_mission();
    register_battle_opcodes();
    install_mission_provider(program_context());
}

// Kept apart from the hooks above so that a context can be given the provider without making a
// mission or registering opcodes.
void install_mission_provider(Program_context& context) {
    context.set_mission(mission_provider);
}
