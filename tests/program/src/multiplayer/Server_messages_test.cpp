/*
 * Feeds hand-built server packets to a client and checks what they change in its session, manager,
 * running mission, script calls and message log. Messages come from the builders in
 * Network_manager, server_packet frames them into a datagram, and Network_client::process_packet
 * reads it as if it had arrived on slot 0. Both ends must agree on the id bit widths, since a
 * message carries no length of its own. The chat test also runs the host's side, where posted
 * lines are shown locally or queued per slot, and then passes one queued line to a client.
 */
#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Server_messages.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/multiplayer/Test_mission.h"
#include "tests/program/src/multiplayer/Session_game.h"
#include "program/src/multiplayer/Session_scenes.h"
#include "tests/program/src/services/Test_windows.h"

#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Bits per message age in these packets, so ages run from 0 to 15; the largest used below is 9.
constexpr int age_width = 4;

// A message and how many packets ago it was first sent. Packet serial minus age gives the
// message's own serial: age 1 in packet 6 means it first went out in packet 5, and age 0 means it
// is new.
struct Sent {
    Network_message message;
    std::uint32_t age = 0;
};

// Takes a plain function pointer, so the lambda passed in can't capture anything. That suits the
// static builders; messages built through the fixture's server member need a variable of their
// own.
Network_message built(void (*fill)(Network_message&)) {
    Network_message m;
    m.init();
    fill(m);
    return m;
}

// A server packet as a client receives it: serial, echo, the messages (their payloads as the
// builders left them), then a player-state block and an empty replication section.
Bit_stream server_packet(std::uint32_t serial, const std::vector<Sent>& messages, bool with_state = false) {
    Bit_stream body;
    write_packet_serial(body, serial);
    write_packet_serial(body, 0);
    // The count on the wire is one more than the number of messages: two messages are written as 3
    // and an empty packet as 1.
    body.write_int(static_cast<std::int32_t>(messages.size()) + 1, message_count_width);
    // The age width itself travels less one, so a width of 4 is written as 3.
    body.write_int(age_width - 1, 4);
    for (const Sent& s : messages) {
        body.write_int(s.message.type, Network_message::type_bits);
        body.write_int(static_cast<std::int32_t>(s.age), age_width);
        // No payload length is written. The receiver finds the next message by reading exactly the
        // bits of this one, which is why several tests put a gold message last: it arrives intact
        // only if the one before it was read to its end.
        body.write_bits(s.message.payload, s.message.payload_bits);
    }
    body.write_varint64(with_state ? 6400 : 0);
    // This bit tells the reader whether the state block follows; without it the replication
    // section comes next.
    body.write_int(with_state ? 1 : 0, 1);
    if (with_state) {
        body.write_varint64(12800);
        body.write_vec3(1.0f, -2.0f, 3.5f, 17, -50.0f, 0.01f);
        body.write_float(0.5f, 8, -5.0f, 0.05f);
        body.write_float(-1.0f, 10, -5.0f, 0.05f);
        body.write_float(0.25f, 10, -4.0f, 0.01f);
    }
    body.write_varint4(0);
    body.write_varint4(0);
    Bit_stream d;
    // The 7 matches the first argument that the tests pass to add_player_slot for the link to the
    // server.
    frame_datagram(body, 0, 7, d);
    return d;
}

// A client that has already joined: slot 0 is its link to the server and slot 5 its own player.
// Some tests call SetUp again halfway through to return to this state.
class Joined_client : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        net.session.reset();
        net.manager.mode = network_mode_client;
        net.session.client_mode = true;
        net.manager.active = true;
        net.manager.id_counts = Module_id_counts{4, 30, 100, 10, 10};
        // The widths are derived from the counts, so the counts must be set first. The server then
        // copies the result; with different widths the two ends would disagree on where each field
        // starts.
        net.manager.id_widths.update_id_bit_widths(net.manager.id_counts);
        server.id_widths = net.manager.id_widths;
        ASSERT_EQ(net.session.add_player_slot(7, 0x0100007F, 7240), 0);
        net.session.own_slot = 5;
        net.session.slot(5).set_state(slot_active);
        net.session.slot(5).ready = 1;
        use_profile(net, "Tamsin", 0x1234);
    }
    void TearDown() override { clear_test_windows(); }
    // Tests raise the serial with each call and start again at 1 after SetUp.
    void receive(std::uint32_t serial, const std::vector<Sent>& messages, bool with_state = false) {
        Bit_stream d = server_packet(serial, messages, with_state);
        Network_client(net).process_packet(0, d, true);
    }
    // Sums packets and messages that could not be read. Ids outside their tables are counted
    // apart, in bad_ids, so a test can tell a well-formed message with a bad id from a broken one.
    std::int64_t malformed() const {
        return net.manager.drops.malformed_messages + net.manager.drops.malformed_packets;
    }
    Test_module_identity module;
    Session_module_scripts scripts;
    Shown_message_log shown;
    Network_context net;
    Network_manager server; // builds what a server would
};

TEST_F(Joined_client, gold_counters_and_the_player_state_block) {
    Multiplayer_player& counted = net.session.slot(9);
    counted.counters[1] = -1000;
    counted.counters[2] = 77;
    Network_message counters;
    counters.init();
    server.build_s2c_player_counters(counters, 9, counted);
    // After the 8-bit slot, counter 2 travels as 0.
    Bit_stream raw;
    // Reads a copy of the payload bits, leaving the message itself as built for the packet below.
    // The counters' numbers here start at one, so counter 2 is counters[1]: its -1000 travels as
    // 0, which puts an offset of 1000 on the wire.
    raw.write_bits(counters.payload, counters.payload_bits);
    raw.set_cursor(8);
    EXPECT_EQ(raw.read_uint(13), 0u);
    EXPECT_EQ(raw.read_uint(13), 77u) << "counter 3 travels without offset";
    // The builder read its values from the client's own slot. They are cleared so that the values
    // checked below can only have come from the message.
    counted.counters[1] = counted.counters[2] = 0;

    receive(
        1,
        {{built([](Network_message& m) { Network_manager::build_s2c_player_gold(m, 200000); })}, {counters}},
        true);
    // 17 bits hold values up to 131071, so 200000 wraps to 200000 - 131072 = 68928.
    EXPECT_EQ(net.session.slot(5).gold, 68928) << "17 bits on the wire";
    EXPECT_EQ(counted.counters[1], -1000);
    EXPECT_EQ(counted.counters[2], 77);
    const Player_state_record& state = net.manager.client.player_state;
    EXPECT_FALSE(state.has_state) << "the packet's handler replays the prediction and clears the flag";
    EXPECT_EQ(state.server_clock_estimate, 6400u);
    EXPECT_EQ(state.confirmed_stamp, 12800u);
    // The tolerances lie just above the steps of 0.01 and 0.05 used when writing, since a value
    // may be rounded to a neighbouring step.
    EXPECT_NEAR(state.position[0], 1.0f, 0.011f);
    EXPECT_NEAR(state.position[1], -2.0f, 0.011f);
    EXPECT_NEAR(state.speed[1], -1.0f, 0.051f);
    EXPECT_NEAR(state.direction, 0.25f, 0.011f);
    // This packet writes 0 for the clock and no state block, so the stamp of 12800 from the packet
    // before must remain.
    receive(2, {});
    EXPECT_FALSE(state.has_state) << "the no-state form changes only the clock and the flag";
    EXPECT_EQ(state.confirmed_stamp, 12800u);
    EXPECT_EQ(malformed(), 0);
}

TEST_F(Joined_client, script_events_run_script_39_and_a_long_string_arrives_cut) {
    const std::string long_text(300, 'x');
    // The mix of negative numbers and the largest 32-bit value shows that sign and full width
    // survive the trip.
    const std::int32_t values[4] = {-1, 2, -3, 2147483647};
    std::vector<Sent> sent;
    // Sends one event for each number of values from 0 to 4. Values not sent must reach the script
    // as 0: event 102 carries two, so it arrives as -1, 2, 0, 0.
    for (int n = 0; n <= 4; ++n) {
        Network_message m;
        m.init();
        Network_manager::build_s2c_script_event(m, 100 + n, values, n);
        sent.push_back({m});
    }
    Network_message s;
    s.init();
    Network_manager::build_s2c_script_event_string(s, 127, long_text.c_str());
    sent.push_back({s});
    receive(1, sent);
    // Five events with numbers and one with text, in the order they were packed.
    ASSERT_EQ(scripts.calls.size(), 6u);
    for (int n = 0; n <= 4; ++n) {
        const Session_module_scripts::Script_call& c = scripts.calls[static_cast<std::size_t>(n)];
        EXPECT_EQ(c.event, 100 + n);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.values[i], i < n ? values[i] : 0) << n << " " << i;
        EXPECT_FALSE(c.has_text);
    }
    EXPECT_EQ(scripts.calls[5].event, 127);
    EXPECT_TRUE(scripts.calls[5].has_text);
    // Of the 300 characters sent, 299 arrive. The cut must not upset the reading of the message,
    // hence the malformed count of 0 after it.
    EXPECT_EQ(scripts.calls[5].text, std::string(299, 'x'));
    EXPECT_EQ(malformed(), 0);
}

TEST_F(Joined_client, a_repeated_message_applies_once_and_an_age_past_the_serial_stops_the_packet) {
    Network_message team;
    team.init();
    server.build_s2c_player_team(team, 9, 1);
    receive(5, {{team}});
    EXPECT_EQ(net.session.slot(9).team, 1);
    // A value the server never sent: if the repeat were applied again, the team would go back to
    // 1.
    net.session.slot(9).team = 3;
    // The same message again (serial 5, now old), and a new one after it.
    receive(
        6, {{team, 1}, {built([](Network_message& m) { Network_manager::build_s2c_player_gold(m, 1234); })}});
    EXPECT_EQ(net.session.slot(9).team, 3) << "applied once";
    EXPECT_EQ(net.session.slot(5).gold, 1234) << "the next message is read right";
    EXPECT_EQ(malformed(), 0);

    // Serial 7 with age 9 would place the first sending at -2, before any packet, so the age can't
    // be right and the rest of the packet can't be relied on.
    receive(7,
            {{team, 9}, {built([](Network_message& m) { Network_manager::build_s2c_player_gold(m, 99); })}});
    EXPECT_EQ(net.session.slot(5).gold, 1234) << "nothing after an age above the serial is read";
    EXPECT_EQ(net.manager.drops.malformed_messages, 1);
}

TEST_F(Joined_client, player_info_team_troop_left_and_agent) {
    // A mission whose countdown runs a minute more.
    Test_mission running;
    Mission& mission = *running.mission;
    mission.start_countdown(60);
    Multiplayer_player source;
    source.name = "Ulla";
    source.gender = 1;
    source.banner = 12;
    source.face_code[3] = -5;
    source.team = 0;
    source.troop = 29;
    Network_message info;
    info.init();
    // The info message carries troop 29 and the troop message after it carries -1. Messages apply
    // in the order packed, so the slot must end with -1.
    server.build_s2c_player_info(info, 9, source);
    Network_message troop;
    troop.init();
    server.build_s2c_player_troop(troop, 9, -1);
    EXPECT_EQ(troop.resend_mode, resend_after_confirmation);
    Network_message agent;
    agent.init();
    server.build_s2c_player_agent(agent, 9, 1022);
    receive(1, {{info}, {troop}, {agent}});
    const Multiplayer_player& p = net.session.slot(9);
    EXPECT_EQ(p.state, slot_active);
    EXPECT_STREQ(p.name.c_str(), "Ulla");
    // The lower-case name isn't set on the source; the client's side fills it from the name.
    EXPECT_STREQ(p.name_lower.c_str(), "ulla");
    EXPECT_EQ(p.gender, 1);
    EXPECT_EQ(p.banner, 12);
    EXPECT_EQ(p.face_code[3], -5);
    EXPECT_EQ(p.team, 0);
    EXPECT_EQ(p.troop, -1);
    EXPECT_EQ(p.ready, 1);
    EXPECT_EQ(p.agent, 1022);

    // The replicated values need room before entry 18 can be marked. That entry of group 1 is the
    // one cleared when slot 9 leaves, so the 4 shows whether the reset took place.
    net.session.client_replicated[1].assign(40, Replicated_value{});
    net.session.client_replicated[1][18].words[0] = 4;
    Network_message left;
    left.init();
    server.build_s2c_player_left(left, 9);
    receive(2, {{left}});
    EXPECT_EQ(p.state, slot_free);
    EXPECT_EQ(net.session.client_replicated[1][18].words[0], 0) << "score reset";
    EXPECT_FALSE(mission.is_countdown_finished()) << "another player left";

    // The own slot leaving ends a running countdown now, once: a second leaving, later, starts no
    // countdown of its own.
    Network_message own;
    own.init();
    server.build_s2c_player_left(own, 5);
    receive(3, {{own}});
    EXPECT_TRUE(mission.is_countdown_finished());
    const std::int64_t ended_at = mission.countdown_timer.start;
    EXPECT_EQ(ended_at, Clocks[mission_clock]);
    // Moves the clock on, so that a countdown restarted by the second message would show a later
    // start than ended_at.
    Clocks[mission_clock] += seconds_to_ticks(5.0f);
    Network_message again;
    again.init();
    server.build_s2c_player_left(again, 5);
    receive(4, {{again}});
    EXPECT_EQ(mission.countdown_timer.start, ended_at);
    EXPECT_EQ(malformed(), 0);
}

// Each case pairs one message holding a bad id with a good gold message. The bad one must be read
// in full, change nothing and add exactly one to bad_ids, while the gold after it still arrives.
TEST_F(Joined_client, ids_outside_the_tables_are_read_dropped_and_counted) {
    struct Case {
        const char* name;
        Network_message message;
    };
    // Serves as the record for the counters case, where the slot of -1 is what gets the message
    // dropped.
    Multiplayer_player far_troop;
    far_troop.troop = 2000;
    Team_record far_faction;
    far_faction.faction = 30;
    std::vector<Case> cases(6);
    cases[0].name = "slot 250";
    server.build_s2c_player_team(cases[0].message, 250, 1);
    cases[1].name = "team 5";
    server.build_s2c_player_team(cases[1].message, 9, 5);
    cases[2].name = "team record 4";
    server.build_s2c_team_info(cases[2].message, 4, Team_record{});
    cases[3].name = "a division below everyone (-1)";
    // Division 0 is valid and -2 lies below -1, which stands for everyone. One bad entry in the
    // list is enough to drop the whole announcement.
    const std::int32_t divisions[2] = {0, -2};
    server.build_s2c_order_announcement(cases[3].message, 9, 2, divisions, 2);
    cases[4].name = "slot -1";
    server.build_s2c_player_counters(cases[4].message, -1, far_troop);
    cases[5].name = "faction past the table";
    // Lowers the client's faction limit without working out the widths again. Both ends still use
    // the same number of bits, so the message reads cleanly and it is the range check that refuses
    // faction 30.
    net.manager.id_counts.factions = 2;
    server.build_s2c_team_info(cases[5].message, 1, far_faction);
    std::uint32_t serial = 1;
    for (Case& c : cases) {
        const std::int64_t before = net.manager.drops.bad_ids;
        receive(
            serial++,
            {{c.message}, {built([](Network_message& m) { Network_manager::build_s2c_player_gold(m, 5); })}});
        EXPECT_EQ(net.manager.drops.bad_ids, before + 1) << c.name;
        EXPECT_EQ(net.session.slot(5).gold, 5) << c.name << ": the message after it is read";
        // Cleared so that the next case's 5 must come from its own packet.
        net.session.slot(5).gold = 0;
    }
    // No case sets this team validly, so 2 is what the slot held from the start; the same goes for
    // the faction of -1.
    EXPECT_EQ(net.session.slot(9).team, 2);
    EXPECT_EQ(net.session.teams[1].faction, -1);
    EXPECT_EQ(malformed(), 0);
}

TEST_F(Joined_client, join_replies) {
    // The module's scene 3 is the one the host names; the user's copy, when there is one, is damaged.
    Module_scenes scenes({"scn_a", "scn_b", "scn_c", "scn_marsh_field"});
    const std::string user_text = user_scene_file("scn_marsh_field", ".txt");
    const std::string user_objects = user_scene_file("scn_marsh_field", ".sco");
    Scene_announcement scene;
    scene.scene_id = 40;
    scene.map_word = -7;
    scene.map_type = 12;
    scene.factions[0] = 1;
    scene.factions[1] = 3;
    scene.text_hash = 0x1122334455667788ull;
    scene.scene_name = "scn_marsh_field";
    scene.server_name = "Marsh host";
    // The answer is the scene's index when the client has the same copy, -1 when its copy differs
    // and must be downloaded, and -2 when the scene can't be loaded. The other fields are the
    // stage, result code and flags that each answer must lead to, starting from stage 7.
    struct Case {
        const char* name;
        std::string scene;
        int answer;
        int stage;
        int result;
        bool active;
        bool pending;
    } const cases[] = {
        {"equal hashes", "scn_marsh_field", 3, 8, 0, true, true},
        {"a differing hash", "scn_marsh_field", -1, 9, 0, true, false},
        {"unloadable", "scn_marsh_field", -2, 0, 8, false, false},
        // A NUL would cut the name to another scene's (one this client has): refused, never looked up.
        {"a NUL in the name", std::string("scn_marsh_field\0/../x", 21), -2, 0, 8, false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        module = Test_module_identity{};
        shown.clear();
        const bool cut = c.scene.find('\0') != std::string::npos;
        // The hashes of the module's copy, so the scene the cut name names is at hand; or another copy's.
        qorString name;
        ASSERT_TRUE(scene_identity(3, name, scene.text_hash, scene.objects_hash));
        // One step off the module's real hash is enough to make the copies differ. The case with
        // the NUL keeps the true hashes, so that a lookup by the shortened name would succeed and
        // be noticed.
        if (!cut && c.answer < 0) ++scene.text_hash;
        // Clears what an earlier case or run left behind; a damaged user copy would otherwise
        // change the outcome of the next case.
        std::filesystem::remove(user_text);
        std::filesystem::remove(user_objects);
        if (!cut && c.answer < -1) {
            std::ofstream(user_text) << "scn_marsh_field damaged";
            std::ofstream(user_objects) << "damaged";
        }
        net.manager.client.download_scene = "";
        net.manager.stage = 7;
        scene.scene_name.clear();
        // The length is passed because the name may hold a NUL: 15 characters, the NUL and 5 more
        // make 21 bytes. Assigning it as a C string would stop at 15.
        scene.scene_name.append_bytes(c.scene.data(), static_cast<int>(c.scene.size()));
        Network_message m;
        m.init();
        server.build_s2c_join_accepted(m, 17, 1, 0x5eed, scene);
        receive(1, {{m}});
        // The reply moves the player from slot 5 to 17, and that slot takes its name and face from
        // the current profile, not from the message.
        EXPECT_EQ(net.session.own_slot, 17) << c.name;
        EXPECT_EQ(net.session.slot(17).state, slot_active) << c.name;
        EXPECT_STREQ(net.session.slot(17).name.c_str(), "Tamsin") << c.name;
        EXPECT_EQ(net.session.slot(17).face_code[0], 0x1234) << c.name;
        EXPECT_EQ(net.session.slot(17).admission_kind, 1) << c.name;
        EXPECT_EQ(net.session.slot(0).random_word[0], 0x5eed) << c.name;
        EXPECT_EQ(net.session.slot(0).random_word[1], 0x5eed) << c.name;
        EXPECT_EQ(net.session.next_map_word, -7) << c.name;
        EXPECT_EQ(net.session.next_map_type, 12) << c.name;
        EXPECT_EQ(net.session.next_team_words[1], 3) << c.name;
        EXPECT_STREQ(net.session.server_name().c_str(), "Marsh host") << c.name;
        EXPECT_EQ(net.manager.stage, c.stage) << c.name;
        EXPECT_EQ(net.manager.result_code, c.result) << c.name;
        EXPECT_EQ(net.manager.active, c.active) << c.name;
        EXPECT_EQ(net.session.map_change_pending, c.pending) << c.name;
        if (c.answer >= 0) {
            EXPECT_EQ(net.session.next_map, c.answer) << c.name;
        }
        // A name is kept for download just when the copies differ; a scene that is at hand or
        // can't be loaded leaves it empty.
        EXPECT_STREQ(net.manager.client.download_scene.c_str(), c.answer == -1 ? "scn_marsh_field" : "")
            << c.name;
        // A failed load closes the connection and logs two lines. In the NUL case the second also
        // reads scn_marsh_field, as the log is read back as a C string.
        if (c.answer < -1) {
            ASSERT_EQ(shown.lines().size(), 2u);
            EXPECT_EQ(shown.lines()[0].text, "Unable to load scene objects!");
            EXPECT_EQ(shown.lines()[1].text, "scn_marsh_field");
            EXPECT_EQ(shown.lines()[0].colour, 0xFFFF0000u);
            EXPECT_EQ(shown.lines()[1].colour, 0xFFFF0000u);
        }
    }

    std::filesystem::remove(user_text);
    std::filesystem::remove(user_objects);

    // The last case left the client inactive, so it is joined afresh before the refusal. The
    // refusal's code, 4, must become the result code.
    SetUp();
    net.manager.stage = 7;
    Network_message refused;
    refused.init();
    Network_manager::build_s2c_join_refused(refused, 4);
    receive(1, {{refused}});
    EXPECT_FALSE(net.manager.active);
    EXPECT_EQ(net.manager.stage, 0);
    EXPECT_EQ(net.manager.result_code, 4);

    // Slot 0 is the link to the server: a reply naming it is dropped.
    SetUp();
    Network_message zero;
    zero.init();
    server.build_s2c_join_accepted(zero, 0, 1, 1, scene);
    receive(1, {{zero}});
    EXPECT_EQ(net.session.own_slot, 5);
    EXPECT_EQ(net.manager.drops.bad_ids, 1);
}

TEST_F(Joined_client, a_load_scene_announces_the_next_map) {
    test_windows().shows_messages = true;
    const Module_scenes scenes({"scn_marsh_field"}); // the module lacks the announced scene
    Scene_announcement scene;
    scene.scene_id = 2;
    scene.map_type = 1;
    scene.factions[0] = 2;
    scene.scene_name = "scn_far_hills";
    scene.server_name = "Next";
    Network_message m;
    m.init();
    server.build_s2c_load_scene(m, scene);
    receive(1, {{m}});
    EXPECT_TRUE(net.session.map_change_pending);
    EXPECT_EQ(net.session.next_team_words[0], 2);
    // The client has no such scene, so the name is kept and the download starts at once, with the
    // log showing 0 KB before any data has come.
    EXPECT_STREQ(net.manager.client.download_scene.c_str(), "scn_far_hills");
    EXPECT_TRUE(net.manager.client.download_running);
    ASSERT_EQ(shown.lines().size(), 1u);
    EXPECT_EQ(shown.lines()[0].text, "Downloading map (0 KB)");
    EXPECT_EQ(net.manager.stage, 0) << "a map change keeps the stage";
}

TEST_F(Joined_client, server_information_is_taken_only_while_browsing_once_per_server) {
    Network_context host;
    Test_module_identity host_module;
    scripts.settings = {5, -6, 7};
    host.session.server_name() = "Marsh host";
    host.session.current_map = 4;
    host.session.current_map_type = 2;
    // The text itself isn't expected at the other end; the entry shows just a flag that a password
    // is set.
    host.session.texts[3] = "secret";
    host.manager.id_widths = net.manager.id_widths;
    Network_message info;
    info.init();
    Network_manager::build_s2c_server_info_2(host, info, 0.0);
    EXPECT_EQ(info.expiry_class, 2);

    receive(1, {{info}});
    EXPECT_TRUE(net.manager.server_list.empty()) << "not browsing";
    EXPECT_TRUE(net.session.kick_list.empty());

    net.session.browsing = true;
    // The same message counts as new here, because it is sent with age 0 under a higher serial.
    receive(2, {{info}});
    Network_message again;
    again.init();
    // Uses the other builder for the same host. The client must recognise the server and keep one
    // entry, and slot 0 must appear once in the kick list although two answers came.
    Network_manager::build_s2c_server_info(host, again, 0.0);
    receive(3, {{again}});
    ASSERT_EQ(net.manager.server_list.size(), 1u);
    EXPECT_EQ(net.manager.shown_servers.size(), 1u);
    const Server_entry& e = net.manager.server_list[0];
    EXPECT_STREQ(e.address.c_str(), "127.0.0.1");
    EXPECT_EQ(e.port, 7240);
    EXPECT_STREQ(e.server_name.c_str(), "Marsh host");
    EXPECT_EQ(e.multiplayer_version, 800);
    EXPECT_EQ(e.module_version, 7);
    EXPECT_STREQ(e.module_name.c_str(), "Duzeza");
    EXPECT_EQ(e.map_id, 4);
    EXPECT_STREQ(e.map_name.c_str(), "map 4");
    EXPECT_STREQ(e.map_type_name.c_str(), "type 2");
    EXPECT_EQ(e.has_password, 1);
    EXPECT_EQ(e.module_settings, (std::vector<std::int32_t>{5, -6, 7}));
    EXPECT_EQ(net.session.kick_list, std::vector<std::int32_t>{0}) << "the link closes either way";
    EXPECT_EQ(malformed(), 0);
}

TEST(Server_information, a_script_that_never_stops_gives_at_most_64_settings) {
    Network_context host;
    Test_module_identity module;
    Session_module_scripts scripts;
    scripts.settings.assign(500, 3);
    // A long name on top of the settings makes the message large; the check on payload_bits below
    // shows that it could still be built.
    host.session.server_name() = std::string(49, 's').c_str();
    Network_message info;
    info.init();
    Network_manager::build_s2c_server_info_2(host, info, 0.0);
    ASSERT_GT(info.payload_bits, 0) << "the message fits its record";

    Network_context client;
    // Set before the reset on purpose or not, the flag has to outlast it: the entry expected below
    // is taken only while browsing.
    client.session.browsing = true;
    client.session.reset();
    ASSERT_EQ(client.session.add_player_slot(7, 0x0100007F, 7240), 0);
    Bit_stream d = server_packet(1, {{info}});
    Network_client(client).process_packet(0, d, true);
    ASSERT_EQ(client.manager.server_list.size(), 1u);
    EXPECT_EQ(client.manager.server_list[0].module_settings.size(), 64u);
}

TEST(Chat, prefixes_colours_and_who_hears_whom) {
    Shown_message_log shown;
    Network_context host;
    Test_module_identity module;
    host.manager.mode = network_mode_server;
    host.session.reset();
    Test_mission mission;
    const int host_agent = mission.add_agent();
    const int mate_agent = mission.add_agent();
    const int fallen_agent = mission.add_agent(life_killed);
    // Slot 0 the host (team 0, alive), 1 a living team mate, 2 a dead team mate, 3 a dead enemy,
    // 4 a spectator.
    struct Player {
        int team;
        int agent;
        const char* name;
    } const players[] = {{0, host_agent, "Host"},
                         {0, mate_agent, "Mate"},
                         {0, fallen_agent, "Fallen"},
                         {1, -1, "Foe"},
                         {2, -1, "Watcher"}};
    // The host's own slot hears through the shown log, the others through their outgoing queues.
    // An agent of -1 counts as not alive, just like the killed one.
    for (int i = 0; i < 5; ++i) {
        Multiplayer_player& p = host.session.slot(i);
        p.open(i, 1, 1);
        p.set_state(slot_active);
        p.ready = 1;
        p.team = players[i].team;
        p.agent = players[i].agent;
        p.name = players[i].name;
    }
    host.session.own_slot = 0;

    Network_manager::post_team_chat(host, 1, "hold");
    ASSERT_EQ(shown.lines().size(), 1u);
    EXPECT_EQ(shown.lines()[0].text, "[Mate] hold");
    EXPECT_EQ(shown.lines()[0].colour, 0xFF8888CCu);
    EXPECT_EQ(host.session.slot(2).outgoing.size(), 1u) << "the dead hear the living of their team";
    EXPECT_TRUE(host.session.slot(3).outgoing.empty());

    Network_manager::post_team_chat(host, 2, "avenge me");
    EXPECT_EQ(shown.lines().size(), 1u) << "the living do not hear the dead";
    // The single message waiting for Mate is his own earlier line, so the dead speaker's words did
    // not reach him.
    EXPECT_EQ(host.session.slot(1).outgoing.size(), 1u);
    EXPECT_EQ(host.session.slot(2).outgoing.size(), 2u) << "the dead speaker hears his own line";

    Network_manager::post_chat(host, 3, "gg");
    EXPECT_EQ(shown.lines().size(), 1u);
    EXPECT_EQ(host.session.slot(2).outgoing.size(), 3u) << "the dead of any team hear the dead";
    EXPECT_EQ(host.session.slot(1).outgoing.size(), 1u);

    // The host is alive and doesn't hear the spectator, so his log grows by his own line alone.
    // Mate now holds "hold" and "welcome", while the spectator holds "gg", "hello" and "welcome".
    Network_manager::post_chat(host, 4, "hello");
    Network_manager::post_chat(host, 0, "welcome");
    ASSERT_EQ(shown.lines().size(), 2u);
    EXPECT_EQ(shown.lines()[1].text, "[Host] welcome");
    EXPECT_EQ(shown.lines()[1].colour, 0xFFCCCCCCu);
    EXPECT_EQ(host.session.slot(1).outgoing.size(), 2u);
    EXPECT_EQ(host.session.slot(4).outgoing.size(), 3u);

    // The client shows the relayed line with its prefix and relays nothing.
    shown.clear();
    Network_context client;
    Test_module_identity client_module;
    client.manager.mode = network_mode_client;
    client.session.reset();
    for (int i = 2; i <= 4; ++i) {
        client.session.slot(i).set_state(slot_active);
        client.session.slot(i).ready = 1;
        client.session.slot(i).team = players[i].team;
        client.session.slot(i).name = players[i].name;
    }
    client.session.own_slot = 4;
    // The first line queued for the spectator is Foe's "gg", as the team chat before it never
    // reached slot 4.
    const Network_message& relayed = host.session.slot(4).outgoing[0];
    Bit_stream d = server_packet(1, {{relayed}});
    Network_client(client).process_packet(0, d, true);
    Network_manager::post_chat(client, 4, "hi");
    ASSERT_EQ(shown.lines().size(), 2u);
    EXPECT_EQ(shown.lines()[0].text, "*DEAD* [Foe] gg");
    EXPECT_EQ(shown.lines()[1].text, "*SPEC* [Watcher] hi");
    EXPECT_TRUE(client.session.slot(3).outgoing.empty());
}

} // namespace
