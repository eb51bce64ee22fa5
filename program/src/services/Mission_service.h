// What the layers below the missions ask of the program's mission: the module list's making and deleting
// of it, and the script side's queries of the running one (its agent and prop pools, their entities and
// slots, the end-of-battle tests). The missions library answers (program/src/app/Mission_wiring.cpp
// installs its provider) from the current Mission.
#pragma once

#include "qor/core/qorVector.h"

#include <cstdint>

class qorEntity;
class Slot_array;

class Mission_service {
  public:
    virtual ~Mission_service() = default;
    // The program's own Mission, which the module list makes with each module (at start-up and after each
    // switch) and deletes when the module goes.
    virtual void create_mission() = 0;
    virtual void destroy_mission() = 0;
    virtual int agent_count() = 0;
    virtual bool is_agent_in_use(int agent) = 0;
    // The next agent in use after `agent` (-1: the first) into `agent`, false when there is none: the
    // walk of agent_count and is_agent_in_use, which a pool can make without a call per agent.
    virtual bool next_agent_in_use(int& agent) {
        const int end = agent_count();
        for (std::int64_t id = static_cast<std::int64_t>(agent) + 1; id < end; ++id)
            if (is_agent_in_use(static_cast<int>(id))) {
                agent = static_cast<int>(id);
                return true;
            }
        agent = end;
        return false;
    }
    virtual qorVector agent_position(int agent) = 0;
    virtual int mission_object_count() = 0;
    virtual bool is_mission_object_in_use(int object) = 0;
    virtual int mission_object_kind(int object) = 0; // scene prop kind; -1 for other objects
    // The slot array of the mission's agent, team record or scene prop (the scripts' slot kinds 5, 9 and
    // 10); null for any other kind, and for an agent or scene prop not in use (what agent_count and
    // is_agent_in_use, mission_object_count and is_mission_object_in_use refuse), which the block
    // runner's slot statements count on.
    virtual Slot_array* object_slots(int kind, int id) = 0;
    // Event subjects: entities of a prop instance, of an agent's body (null when not in use) and of a
    // missile; the wield bone of an agent's equipment slot (-1 none).
    virtual qorEntity* prop_instance_entity(int instance) = 0;
    virtual qorEntity* agent_body_entity(int agent) = 0;
    virtual qorEntity* missile_entity(int missile) = 0;
    virtual int agent_item_wield_bone(int agent, int equipment_slot) = 0;
    // What the scripts' end-of-battle tests read: the player agent (-1 none), an agent's life state
    // (-1 for no agent), how many teams have members, whether a team hostile to the player's has
    // members, and the mission seconds since the team counts last changed.
    virtual int player_agent() = 0;
    virtual void heal_player_agent() = 0; // to its maximum health; no battle or player agent: nothing
    virtual int agent_life_state(int agent) = 0;
    virtual int teams_with_members() = 0;
    virtual bool player_enemies_remain() = 0;
    virtual float seconds_since_counts_changed() = 0;
    // What scripts ask of agents and the mission (valid agent ids): an agent's troop and horse item
    // kind (-1 for none), its skin and face seed (left as they are for no agent), the last agent in use
    // of a troop (-1 for none), the mission's scene (-1 without a mission) and its script value (null
    // without a mission).
    virtual int agent_troop(int agent) = 0;
    virtual int agent_horse_item_kind(int agent) = 0;
    virtual void agent_face(int agent, int& skin, int& face_seed) = 0;
    virtual int last_agent_of_troop(int troop) = 0;
    virtual int mission_scene() = 0;
    virtual float* mission_script_value() = 0;
};
