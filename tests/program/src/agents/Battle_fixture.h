// A battle of a few agents on no scene, a small action set and a network port that records what it
// is asked, for the tests of agents and of the combat code.
#pragma once

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/services/Program_context.h"
#include "tests/program/src/services/Test_network.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorVector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct Network_record {
    std::string what; // "set", "store", "sound", "sound_at", "leader", "order", "predict"
    int a = 0, b = 0, c = 0, d = 0;
    float pitch = 0.0f;
    qorVector where;
};

inline std::vector<Network_record> network_log;

inline void log_network(const char* what, int a, int b = 0, int c = 0) {
    Network_record r;
    r.what = what;
    r.a = a;
    r.b = b;
    r.c = c;
    network_log.push_back(r);
}

inline int fixture_role = 0;
inline int fixture_combat_speed = 2;
// Per slot: ready, agent, camera, rank.
inline bool fixture_ready[agent_network_slot_count] = {};
inline int fixture_player_agent[agent_network_slot_count] = {};
inline qorVector fixture_camera[agent_network_slot_count] = {};
inline int fixture_rank[agent_network_slot_count] = {};
inline int fixture_blood_stains[agent_network_slot_count] = {};
// The server options of the combat rules and every player's ping.
inline bool fixture_friendly_fire = false;
inline bool fixture_melee_friendly_fire = false;
inline int fixture_ally_share = 0;
inline int fixture_attacker_share = 0;
inline float fixture_ping_seconds = 0.0f;

// The session the fixture's globals describe: the role, the ready slots and their agents, cameras and
// ranks, the combat rules' server options and the players' ping; it logs the replicated values,
// predictions, sounds and division leaders it is given.
class Recording_network : public Test_network {
  public:
    void set_replicated_int(int, int object, int field, std::int32_t value, bool) override {
        log_network("set", object, field, value);
    }
    void store_replicated_int(int, int object, int field, std::int32_t value) override {
        log_network("store", object, field, value);
    }
    void record_prediction_event(int channel, int code, int flag) override {
        log_network("predict", 0, channel, code);
        network_log.back().d = flag;
    }
    int find_player_by_agent(int agent) override {
        for (int s = 0; s < agent_network_slot_count; ++s)
            if (fixture_ready[s] && fixture_player_agent[s] == agent) return s;
        return -1;
    }
    bool is_player_ready(int slot) override { return fixture_ready[slot]; }
    int player_agent(int slot) override { return fixture_player_agent[slot]; }
    void player_camera_position(int slot, qorVector& out) override { out = fixture_camera[slot]; }
    int player_rank(int slot) override { return fixture_rank[slot]; }
    int player_blood_stains(int slot) override { return fixture_blood_stains[slot]; }
    void send_hit_effect(int slot, int victim, const qorVector&, int attacker, const qorVector&,
                         const qorVector&, float, int) override {
        log_network("hit", slot, victim, attacker);
    }
    std::string player_name(int) override { return "Rodrik"; }
    int combat_speed_option() override { return fixture_combat_speed; }
    bool friendly_fire() override { return fixture_friendly_fire; }
    bool melee_friendly_fire() override { return fixture_melee_friendly_fire; }
    int ally_damage_percent() override { return fixture_ally_share; }
    int attacker_damage_percent() override { return fixture_attacker_share; }
    float player_ping_seconds(int) override { return fixture_ping_seconds; }
    void send_agent_sound(int slot, int kind, int agent, int sound, bool own, const qorVector& where,
                          float pitch, int cls) override {
        network_log.push_back(
            {"sound", slot, kind * 1000 + agent, sound * 10 + (own ? 1 : 0), cls, pitch, where});
    }
    void send_sound_at_position(int slot, int sound, bool own, const qorVector& where, float pitch,
                                int cls) override {
        network_log.push_back({"sound_at", slot, sound, own ? 1 : 0, cls, pitch, where});
    }
    void send_division_leader(int slot, int division, int agent) override {
        log_network("leader", slot, division, agent);
    }
};

class Battle_fixture : public ::testing::Test {
  protected:
    // The clocks start from 0 before the battle's timers are made on them: a test before this one may
    // have run the mission clock on, and a timer made then would read below 0 once SetUp set it back.
    struct Clocks_from_zero {
        Clocks_from_zero() { reset_clocks(); }
    } clocks_from_zero;
    Battle_context battle;
    Action_set actions;
    Recording_network network;
    Saved_network_parts saved_network;
    Battle_mission_service* saved_battle_mission = nullptr;
    Combat_service* saved_combat = nullptr;

    void SetUp() override {
        reset_clocks();
        Random_seed = 1;
        set_current_battle(&battle);
        saved_network = Saved_network_parts{};
        saved_battle_mission = &program_context().battle_mission();
        saved_combat = &program_context().combat();
        network_log.clear();
        fixture_role = 0;
        fixture_combat_speed = 2;
        fixture_friendly_fire = false;
        fixture_melee_friendly_fire = false;
        fixture_ally_share = 0;
        fixture_attacker_share = 0;
        fixture_ping_seconds = 0.0f;
        for (int s = 0; s < agent_network_slot_count; ++s) {
            fixture_ready[s] = false;
            fixture_player_agent[s] = -1;
            fixture_camera[s] = {};
            fixture_rank[s] = 0;
            fixture_blood_stains[s] = 0;
        }
        network.role = [] { return fixture_role; };
        network.player_active = [](int slot) {
            return slot >= 0 && slot < agent_network_slot_count && fixture_ready[slot];
        };
        program_context().set_network(network);
    }

    // Puts a session that records more in the fixture's place: the same role, ready slots and own slot.
    void install_network(Recording_network& other) {
        other.role = network.role;
        other.player_active = network.player_active;
        other.local_slot = network.local_slot;
        program_context().set_network(other);
    }

    void TearDown() override {
        saved_network.restore();
        program_context().set_battle_mission(*saved_battle_mission);
        program_context().set_combat(*saved_combat);
        set_current_battle(nullptr);
    }

    // An action set of count codes, each with the given master flags and action flags.
    void make_actions(int count, std::int32_t master = 1, std::int32_t flags = 0) {
        actions.actions = std::make_unique<Animation_action[]>(static_cast<std::size_t>(count));
        actions.count = count;
        for (int i = 0; i < count; ++i) {
            actions.actions[i].master_flags = master;
            actions.actions[i].flags = flags;
        }
    }

    Agent& spawn(bool horse = false, int team = 0) {
        const int id = battle.agents.allocate();
        Agent& a = *battle.agents.record_at(id);
        a.in_use = 1;
        a.is_horse = horse ? 1 : 0;
        a.life_state = life_alive;
        a.team = team;
        a.action_set = &actions;
        return a;
    }
};
