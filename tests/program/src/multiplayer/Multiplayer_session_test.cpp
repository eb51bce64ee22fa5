/*
 * Checks the rules of a multiplayer session: which slot a newcomer gets, who is admitted, how
 * replicated values are stamped, and how leaving and spawn equipment are recorded. The fixture
 * tests work on a session of their own, with the application clock held at 100 s, so times can be
 * compared exactly. The later tests go through a whole network context instead. Two of them use
 * the one that the free functions read, and close it again because it outlives the test. The last
 * builds a local context and adds a running mission, whose teams an admission resets.
 */
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "tests/program/src/multiplayer/Test_mission.h"

#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

namespace {

void set_clock(double seconds) {
    // The clock counts ticks, so the seconds are scaled and any fraction of a tick is cut off.
    Clocks[application_clock] = static_cast<std::int64_t>(seconds * ticks_per_unit);
}

class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clocks are reset before 100 s is set, or the reset would undo it. Starting at 100
        // rather than 0 leaves room for times in the past: a slot whose reuse time lies -1 s ahead
        // gets 99 s.
        reset_clocks();
        reset_random_generators();
        set_clock(100.0);
        s.reset();
    }
    void TearDown() override { reset_clocks(); }
    // Every slot busy except the listed free ones, whose reuse time lies the given seconds ahead.
    void only_free(std::initializer_list<std::pair<int, double>> free) {
        for (int i = 0; i < multiplayer_slot_count; ++i)
            s.slot(i).set_state(slot_active);
        for (auto [i, ahead] : free) {
            // The state goes first and the reuse time second, so the time given here stands
            // whatever the state change does to it.
            s.slot(i).set_state(slot_free);
            s.slot(i).reuse_start =
                Clocks[application_clock] + static_cast<std::int64_t>(ahead * ticks_per_unit);
        }
    }
    Multiplayer_session s;
};

TEST_F(Session, reset_values_of_a_slot) {
    const Multiplayer_player& p = s.slot(7);
    EXPECT_EQ(p.state, slot_free);
    EXPECT_STREQ(p.name.c_str(), "UNASSIGNED");
    EXPECT_EQ(p.ping_probe_time, -1000.0);
    EXPECT_EQ(p.bandwidth, 100000);
    EXPECT_EQ(p.smoothed_packet_bits, 200);
    EXPECT_FLOAT_EQ(p.send_interval, 1.0f / 30.0f);
    EXPECT_EQ(p.packet_budget, 1350);
    EXPECT_EQ(p.banner, -1);
    EXPECT_EQ(p.team, 2);
    EXPECT_EQ(p.troop, -1);
    EXPECT_EQ(p.agent, -1);
    EXPECT_EQ(p.ping_sample_values[199], -1.0f);
    // The braces make the constant 64 bits wide before the shift; shifting a 32-bit value by 32
    // would be undefined. The result is 0x8000000000000001.
    EXPECT_EQ(p.client_clock_stamp, (std::uint64_t{0x80000000u} << 32) | 1u);
    EXPECT_EQ(s.player_limit[0], 20);
    EXPECT_EQ(s.own_slot, -1);
}

TEST_F(Session, slot_reuse_prefers_free_slots_whose_time_has_passed) {
    // Slot 3 has the lower index but must wait until 110 s, while slot 5 was due at 99 s. A search
    // by index alone would return 3.
    only_free({{3, 10.0}, {5, -1.0}});
    EXPECT_EQ(s.add_player_slot(9, 0x0100007F, 4000), 5);
    EXPECT_EQ(s.slot(5).state, slot_connecting);
    EXPECT_EQ(s.slot(5).connection_id, 9);
    EXPECT_EQ(s.slot(5).peer_port, 4000);
}

TEST_F(Session, with_every_free_slot_waiting_the_one_closest_to_its_time_is_taken) {
    struct Case {
        double first_ahead, second_ahead;
        int expected;
    };
    // Slots 10 and 20: 12 s vs 10 s left takes slot 20; 10.05 vs 10 s (within 0.1 s) the lower index.
    for (const Case c :
         {Case{12.0, 10.0, 20}, Case{10.0, 12.0, 10}, Case{10.05, 10.0, 10}, Case{10.0, 10.05, 10}}) {
        s.reset();
        only_free({{10, c.first_ahead}, {20, c.second_ahead}});
        EXPECT_EQ(s.add_player_slot(1, 0, 0), c.expected) << c.first_ahead << " vs " << c.second_ahead;
    }
    // An empty list leaves every slot active, so there is nothing to wait for and the answer is
    // -1, not a busy slot.
    only_free({});
    EXPECT_EQ(s.add_player_slot(1, 0, 0), -1);
}

TEST_F(Session, admission_limits_by_kind) {
    Player_join_data join;
    join.name = "Bjorn";
    // Nineteen players fill slots 1 to 19. The next one brings the count to 20, the default of the
    // first limit, and from then on kind 1 is refused.
    for (int i = 1; i <= 19; ++i)
        ASSERT_TRUE(s.admit_player(1, join, i));
    EXPECT_TRUE(s.admit_player(1, join, 20));
    EXPECT_EQ(s.active_count, 20);
    EXPECT_FALSE(s.admit_player(1, join, 21));
    EXPECT_FALSE(s.admit_player(2, join, 21));
    EXPECT_FALSE(s.admit_player(4, join, 21));
    EXPECT_FALSE(s.admit_player(0, join, 21));
    // The host takes the count to 21, past the limit that has just refused the others.
    EXPECT_TRUE(s.admit_player(3, join, 0)) << "the host is always admitted";
    // Kind 2 goes by the second limit: raised to 30, it lets in a player with 21 already active,
    // although the first limit is still 20.
    s.player_limit[1] = 30;
    EXPECT_TRUE(s.admit_player(2, join, 22));
    EXPECT_STREQ(s.slot(22).name_lower.c_str(), "bjorn");
    EXPECT_EQ(s.slot(22).admission_kind, 2);
    EXPECT_EQ(s.slot(22).random_word[0], s.slot(22).random_word[1]);
    EXPECT_EQ(s.active_count, 22);
    EXPECT_EQ(s.in_use_count, 22);
    // The reset is called on the slot, yet both counts kept by the session must fall with it, from
    // 22 to 21.
    s.slot(22).reset();
    EXPECT_EQ(s.active_count, 21);
    EXPECT_EQ(s.in_use_count, 21);
}

TEST_F(Session, find_player_by_agent_skips_connecting_slots) {
    // The connecting player lands in slot 0 and gets the same agent as slot 4. Being first by
    // index, it would be the one found if the search did not look at the state.
    s.add_player_slot(1, 0, 0);
    s.slot(0).agent = 7;
    s.slot(4).set_state(slot_active);
    s.slot(4).agent = 7;
    EXPECT_EQ(s.find_player_by_agent(7), 4);
    EXPECT_EQ(s.find_player_by_agent(8), -1);
}

TEST_F(Session, replicated_value_keeps_its_stamp_unless_changed_or_forced) {
    // A change is stamped with the packet counter plus one, so a counter of 10 gives 11. The tests
    // move the counter before each write to show whether the stamp moved too.
    s.packet_counter = 10;
    s.set_replicated_int(0, 2, 3, 5, false);
    const Replicated_value* e = s.replicated_entry(0, 2, 3);
    ASSERT_NE(e, nullptr);
    // Entries lie in one row, object after object, and the row grows just far enough to hold the
    // one written: object 2, field 3 needs two full objects plus four entries.
    EXPECT_EQ(s.replicated[0].size(), static_cast<std::size_t>(s.fields_per_object[0]) * 2 + 3 + 1);
    EXPECT_EQ(e->change_stamp, 11u);
    s.packet_counter = 20;
    s.set_replicated_int(0, 2, 3, 5, false);
    EXPECT_EQ(s.replicated_entry(0, 2, 3)->change_stamp, 11u) << "same value, no force";
    s.set_replicated_int(0, 2, 3, 5, true);
    EXPECT_EQ(s.replicated_entry(0, 2, 3)->change_stamp, 21u);
    s.packet_counter = 30;
    const float v[4] = {1, 2, 3, 4};
    s.set_replicated_vector(1, 0, 1, v, false);
    EXPECT_EQ(s.replicated_entry(1, 0, 1)->change_stamp, 31u);
    const float w[4] = {1, 2, 3, 9}; // w is copied but not compared
    s.packet_counter = 40;
    s.set_replicated_vector(1, 0, 1, w, false);
    EXPECT_EQ(s.replicated_entry(1, 0, 1)->change_stamp, 31u);
    float out[4];
    s.get_replicated_vector(1, 0, 1, out);
    EXPECT_EQ(out[3], 9.0f);
    s.set_replicated_float(1, 3, 0, 0.5f, false);
    // The first write came at counter 40 and was stamped 41. Repeating the value at 50 must not
    // make it 51.
    s.packet_counter = 50;
    s.set_replicated_float(1, 3, 0, 0.5f, false);
    EXPECT_EQ(s.replicated_entry(1, 3, 0)->change_stamp, 41u);
    // The plain store replaces the word without touching the stamp, even though the value differs.
    s.store_replicated_int(1, 3, 0, 77);
    EXPECT_EQ(s.replicated_entry(1, 3, 0)->change_stamp, 41u);
    EXPECT_EQ(s.replicated_entry(1, 3, 0)->words[0], 77);
    // A lookup with no entry behind it gives null, so callers must check: nothing was written
    // under 2, and object -1 would lie before the start.
    EXPECT_EQ(s.replicated_entry(2, 0, 0), nullptr);
    EXPECT_EQ(s.replicated_entry(0, -1, 0), nullptr);
}

TEST_F(Session, server_name) {
    s.server_name() = "Mine";
    s.ensure_server_name();
    EXPECT_STREQ(s.server_name().c_str(), "Mine");
    s.server_name() = "";
    // Find the seed whose draw gives 4711: the draw is (seed >> 16) & 0x7FFF after one step.
    for (std::uint32_t seed = 0;; ++seed) {
        Random_seed = seed;
        // The name's number is the draw modulo 9999 plus one, so 1 to 9999. Draws of 4710, 14709
        // and 24708 all give 4711.
        if (((random_draw() % 9999) + 1) == 4711) {
            // Testing the seed has already advanced it. It is put back so that the draw for the
            // server name repeats the one found.
            Random_seed = seed;
            break;
        }
    }
    s.ensure_server_name();
    EXPECT_STREQ(s.server_name().c_str(), "Server4711");
}

TEST_F(Session, disconnect_and_kick_queue_their_message_once_and_start_leaving) {
    s.add_player_slot(1, 0, 0);
    s.send_disconnect(0, false);
    ASSERT_EQ(s.slot(0).outgoing.size(), 1u);
    EXPECT_EQ(s.slot(0).outgoing[0].type, s2c_disconnect);
    EXPECT_TRUE(s.slot(0).leaving);
    // The clock stands still during the test, so the deadline can be compared to the tick.
    EXPECT_EQ(s.slot(0).leave_deadline, Clocks[application_clock] + 300000);
    s.kick_player(0, false);
    EXPECT_EQ(s.slot(0).outgoing.size(), 1u) << "already leaving";
    s.kick_player(1, false);
    EXPECT_TRUE(s.slot(1).outgoing.empty()) << "free slot";

    // On a client the same call queues the client's message type, and slot 5 accepts it although
    // it is free; on the server a free slot got nothing.
    s.client_mode = true;
    s.send_disconnect(5, true);
    ASSERT_EQ(s.slot(5).outgoing.size(), 1u) << "any slot on a client";
    EXPECT_EQ(s.slot(5).outgoing[0].type, c2s_disconnect);
}

TEST_F(Session, spawn_equipment) {
    Multiplayer_player& p = s.slot(3);
    p.set_spawn_item(2, 40);
    // Storing an item keeps its value but leaves the flag down; only the setter used for item 2
    // raises it.
    p.store_spawn_item(8, 12);
    EXPECT_TRUE(p.spawn_flag(2));
    EXPECT_FALSE(p.spawn_flag(8));
    EXPECT_EQ(p.spawn_items[8], 12);
    EXPECT_FALSE(p.spawn_flag(9));
    p.clear_spawn_equipment();
    EXPECT_EQ(p.spawn_items[2], -1);
    EXPECT_FALSE(p.spawn_flag(2));
}

} // namespace

TEST(Default_context, answers_the_script_engine) {
    Network_context& net = network_context();
    net.manager.mode = network_mode_client;
    EXPECT_EQ(network_role(), 1);
    net.session.slot(4).set_state(slot_active);
    EXPECT_TRUE(is_player_active(4));
    EXPECT_FALSE(is_player_active(5));
    EXPECT_FALSE(is_player_active(250));
    EXPECT_FALSE(is_player_active(-1));
    // This context is shared by the whole process, so slot 4 must not stay active for later tests.
    close_network(net);
    net.manager.mode = network_mode_none;
    EXPECT_EQ(network_role(), 0);
    EXPECT_FALSE(is_player_active(4));
}

// A slot's name is read for the screens and the scripts: a slot in use gives its player's name, whether
// still connecting or playing; a free slot (even one that kept an old name) and a slot out of range none.
TEST(Default_context, gives_a_slot_players_name_only_while_it_is_in_use) {
    Network_context& net = network_context();
    struct Case {
        int slot;
        int state; // set on the slot when it is in range
        const char* stored;
        const char* expected;
    };
    const Case cases[] = {
        {7, slot_active, "Ingrid", "Ingrid"},
        {8, slot_connecting, "Tove", "Tove"},
        {9, slot_free, "Left", ""},
        {-1, slot_active, "Below", ""},
        {multiplayer_slot_count, slot_active, "Past", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // Out-of-range cases write nothing, as there is no slot to hold their name; they only ask
        // for it.
        if (Multiplayer_session::valid_slot(c.slot)) {
            net.session.slot(c.slot).name = qorString(c.stored);
            net.session.slot(c.slot).set_state(c.state);
        }
        EXPECT_EQ(session_player_name(c.slot), c.expected);
    }
    close_network(net);
    EXPECT_EQ(session_player_name(7), "");
}

TEST(Session_admission, resets_the_slots_team_and_equipment_needs_a_mission) {
    Network_context net;
    Player_join_data join;
    {
        // The admitted slot's team record in the running mission starts afresh; a refused one's stays.
        Test_mission running;
        Team* admitted = battle_team(6);
        Team* refused = battle_team(7);
        ASSERT_TRUE(admitted && refused);
        for (Team* team : {admitted, refused}) {
            // A number no reset would give and an emptied division list make it visible whether
            // the team was reset.
            team->number = 99;
            team->divisions.clear();
        }
        EXPECT_TRUE(net.session.admit_player(1, join, 6));
        // Kind 9 is refused although the server has room, and the refusal must leave the slot's
        // team alone.
        EXPECT_FALSE(net.session.admit_player(9, join, 7));
        EXPECT_EQ(admitted->number, 6);
        EXPECT_EQ(admitted->divisions.size(), static_cast<std::size_t>(default_division_count));
        EXPECT_EQ(refused->number, 99);
        EXPECT_TRUE(refused->divisions.empty());
    }
    // Without a mission there is no agent to take equipment from: what was kept goes, and nothing costs.
    ASSERT_FALSE(has_current_mission());
    // The mission ended with the block above. Admission must still succeed with no team to find.
    EXPECT_TRUE(net.session.admit_player(1, join, 8)) << "no team to reset";
    // An item is set first so that its removal by the recording can be seen.
    net.session.slot(6).set_spawn_item(0, 42);
    net.session.slot(6).record_equipment();
    EXPECT_FALSE(net.session.slot(6).spawn_flag(0));
    EXPECT_EQ(net.session.slot(6).spawn_items[0], -1);
    EXPECT_EQ(net.session.slot(6).equipment_cost(), 0);
}
