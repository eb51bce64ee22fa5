// The server's handlers of the clients' messages, fed through the server dispatcher as a packet's
// message section would carry them: join validation, scene confirmation, chat, script events and the
// browser's request, with the drops a hostile peer earns.
#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Server_messages.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/multiplayer/Session_game.h"
#include "program/src/multiplayer/Session_scenes.h"

#include "qor/core/qorClock.h"
#include "tests/support/Loopback_peers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Width in bits of the age field. deliver writes the age with it and passes the same constant to
// handle_server_message, so the payload starts where the handler expects it.
constexpr int age_width = 4;
// Two different addresses, so that limits kept per address can be told apart. The host's own slot
// and the slots of open_slot() sit on address_a by default, those of ready_player on address_b.
constexpr std::uint32_t address_a = 0x0100007F;
constexpr std::uint32_t address_b = 0x0200007F;

// Takes a plain function pointer, so it fits builders whose sole argument is the message, such as
// build_s2c_kick. The message is initialised before it is filled.
Network_message built(void (*fill)(Network_message&)) {
    Network_message m;
    m.init();
    fill(m);
    return m;
}

// The appearance fields get values other than zero so that a test can see them copied into the
// slot. The default id 42 is shared by the players made without one, so tests that look at ids
// pass their own.
Player_join_data join_as(const char* name, std::int64_t id = 42) {
    Player_join_data join;
    join.player_id = id;
    join.name = name;
    join.banner = 3;
    join.face_code[2] = 0x55;
    join.blood_stain_level = 2;
    join.particles = 1;
    return join;
}

// What a join reply said.
struct Reply {
    // The defaults describe a refusal with code 0, which none of the tests expects. After an
    // accepted reply code keeps its 0, and that lets a test compare one expected code for both
    // outcomes.
    bool accepted = false;
    std::int32_t code = 0;
    int slot = -1;
    int kind = 0;
    int scene = -1;
    std::int32_t map_word = 0;
    int map_type = -1;
    int factions[2] = {};
    std::int32_t random_word = 0;
    std::uint64_t text_hash = 0;
    std::uint64_t objects_hash = 0;
    std::string scene_name;
};

// Fixture of a dedicated server that already has its own player in slot own. Tests feed messages
// in with deliver or join, then look at the slot's state, its queued answers and the drop
// counters.
class Host : public ::testing::Test {
  protected:
    // GoogleTest runs this before each test, and join_validation also calls it again for each of
    // its cases, so it has to rebuild the session from any state a case leaves. It leaves serial_
    // and opened_ alone; they go on counting.
    void SetUp() override {
        reset_clocks();
        // The tests' other times are counted from this 100.0: 161.0, for instance, is 61 s later.
        set_network_clock(100.0);
        net.manager.mode = network_mode_dedicated;
        net.session.client_mode = false;
        net.manager.id_counts = Module_id_counts{4, 30, 100, 10, 10};
        // The id widths are derived from the counts, so the counts come first. The message
        // builders and reply_of both work with these widths, and both must happen after this call.
        net.manager.id_widths.update_id_bit_widths(net.manager.id_counts);
        net.session.reset();
        // The map is set between reset() and reset_for_hosting(true). The join reply later reports
        // these values (3, 777, 5, 1 and 2), and scene_loaded repeats them, so a change here needs
        // the same change there.
        net.session.next_map = 3;
        net.session.next_map_word = 777;
        net.session.next_map_type = 5;
        net.session.next_team_words[0] = 1;
        net.session.next_team_words[1] = 2;
        net.session.reset_for_hosting(true);
        net.session.server_name() = "Ferry";
        // The host takes up one place of the player limit, which is why the full-server test adds
        // one player fewer than the limit.
        own = net.session.add_player_slot(0, address_a, 7240);
        net.session.admit_player(3, join_as("Host", 1), own);
        net.session.own_slot = own;
        net.session.slot(own).ready = 1;
        // Far enough back that a join leaves it alone: now - 260 is -160 at clock 100, and -500 is
        // earlier still.
        net.manager.server.last_heartbeat_time = -500.0;
    }
    // The slot is left connecting, with no player admitted. A second slot opened in the same test
    // is given another address or port, so that the two peers differ.
    int open_slot(std::uint32_t address = address_a, std::uint16_t port_number = 5000) {
        return net.session.add_player_slot(9, address, port_number);
    }
    // One message as the server's packet step hands it over; is_new follows the serials.
    bool deliver(int slot, const Network_message& m, std::uint32_t serial, std::uint32_t age = 0) {
        // Rebuilds what the dispatcher reads: type, age, then exactly payload_bits bits of
        // payload. The cursor goes back to 0 because writing has moved it to the end.
        Bit_stream s;
        s.write_int(m.type, Network_message::type_bits);
        s.write_int(static_cast<std::int32_t>(age), age_width);
        s.write_bits(m.payload, m.payload_bits);
        s.packet_serial = static_cast<std::int32_t>(serial);
        s.receive_time = network_now();
        s.set_cursor(0);
        Multiplayer_player& p = net.session.slot(slot);
        // The result tells whether the message could be read, not whether it was obeyed: a refused
        // join or a dropped chat line still gives true, a truncated message gives false.
        const bool ok = handle_server_message(net, slot, s, p.last_received_serial, age_width, control);
        // Raised only after the handler has run, since the handler compares the message with the
        // serial received before this packet. Raising it first would make a fresh message look
        // like one already seen. std::max keeps an older serial from lowering it.
        p.last_received_serial = std::max(p.last_received_serial, serial);
        return ok;
    }
    // Each call takes a new serial, so a second join from the same slot counts as a new message
    // and not as a resend.
    bool join(int slot, const Player_join_data& data, const char* password = "") {
        Network_message m;
        m.init();
        Network_manager::build_c2s_join_request(m, data, password);
        return deliver(slot, m, ++serial_);
    }
    // An admitted, ready player in a slot of its own.
    int ready_player(const char* name) {
        // The running count gives each player its own port on address_b: 6001, 6002 and so on.
        const int slot = open_slot(address_b, static_cast<std::uint16_t>(6000 + ++opened_));
        // Admits the player directly, without a join message, so the server password and the
        // refusal count per address play no part. Admission can leave messages in queues, so tests
        // clear a queue before they check it.
        net.session.admit_player(1, join_as(name), slot);
        net.session.slot(slot).ready = 1;
        return slot;
    }
    // Lists the outgoing queue in sending order. Answers held back in the slot's delayed list do
    // not show up here.
    std::vector<int> types(int slot) {
        std::vector<int> t;
        for (const Network_message& m : net.session.slot(slot).outgoing)
            t.push_back(m.type);
        return t;
    }
    // Decodes the first join reply in the slot's queue; any later one is ignored. The reads must
    // follow the builder's field order and widths exactly, as one wrong width shifts every field
    // after it.
    Reply reply_of(int slot) {
        Reply r;
        for (const Network_message& m : net.session.slot(slot).outgoing) {
            if (m.type != s2c_join_reply) continue;
            Bit_stream s;
            // The queued payload carries no type or age, so reading starts straight at the
            // accepted bit.
            s.write_bits(m.payload, m.payload_bits);
            s.set_cursor(0);
            const Id_bit_widths& w = net.manager.id_widths;
            r.accepted = s.read_uint(1) != 0;
            // A refusal holds nothing but its code, so the fields after it are left at their
            // defaults.
            if (!r.accepted) {
                r.code = s.read_int(32);
                return r;
            }
            r.slot = static_cast<int>(s.read_uint(w.slot_id_bits, -1));
            r.kind = static_cast<int>(s.read_uint(2));
            r.scene = s.read_u16(16);
            r.map_word = static_cast<std::int32_t>(s.read_uint(32));
            r.map_type = s.read_u16(16);
            r.factions[0] = static_cast<int>(s.read_uint(w.faction_id_bits));
            r.factions[1] = static_cast<int>(s.read_uint(w.faction_id_bits));
            r.random_word = s.read_int(32);
            r.text_hash = static_cast<std::uint64_t>(read_raw64(s));
            r.objects_hash = static_cast<std::uint64_t>(read_raw64(s));
            char name[short_text_limit];
            EXPECT_TRUE(s.read_string(name, sizeof name));
            r.scene_name = name;
            return r;
        }
        // ADD_FAILURE marks the test as failed but lets it run on, so the caller still gets a
        // default Reply to compare.
        ADD_FAILURE() << "no join reply in slot " << slot;
        return r;
    }
    // A scene's text and objects hashes in the module's table.
    static std::pair<std::uint64_t, std::uint64_t> hashes(int scene) {
        qorString name;
        std::pair<std::uint64_t, std::uint64_t> h;
        // The hashes come from the same lookup for expected and sent values, so the tests hold no
        // fixed hash numbers.
        EXPECT_TRUE(scene_identity(scene, name, h.first, h.second));
        return h;
    }
    // The confirmation of scene 3 (map word 777, type 5), or of another copy of its objects.
    Network_message scene_loaded(bool other_objects = false) {
        Scene_announcement a;
        a.text_hash = hashes(3).first;
        // One added to the objects hash is enough to make the scene differ while its text hash,
        // map word, type and factions still agree.
        a.objects_hash = hashes(3).second + (other_objects ? 1 : 0);
        a.map_word = 777;
        a.map_type = 5;
        a.factions[0] = 1;
        a.factions[1] = 2;
        Network_message m;
        m.init();
        net.manager.build_c2s_scene_loaded(m, a);
        return m;
    }
    Network_message chat(const char* text, bool team = false) {
        Network_message m;
        m.init();
        if (team)
            Network_manager::build_c2s_team_chat(m, text);
        else
            Network_manager::build_c2s_chat(m, text);
        return m;
    }

    // The position in the list is the scene number, so scene 3 is "scn_3". These helpers are
    // declared before net and are therefore built before it and destroyed after it.
    Module_scenes scenes{{"scn_0", "scn_1", "scn_2", "scn_3", "scn_4"}};
    Test_module_identity module;
    Session_module_scripts scripts;
    Network_context net;
    Control_record control;
    int own = -1;
    // Raised before each delivery that uses it, so the first serial is 1 and each later one is
    // higher.
    std::uint32_t serial_ = 0;
    int opened_ = 0;
};

// ---- join validation

struct Join_case {
    // Printed when a check fails, because all cases run through the same assertions.
    const char* what;
    const char* name;
    const char* password;
    const char* server_password;
    int expected_code; // 0: admitted
};

TEST_F(Host, join_validation_answers_each_case_with_its_code) {
    const Join_case cases[] = {
        {"a name taken in another case", "Bob", "", "", 7},
        {"an empty name", "", "", "", 11},
        {"a name with a blank", "a b", "", "", 11},
        {"a password differing in case", "Carol", "Secret", "secret", 4},
        {"the right password", "Carol", "secret", "secret", 0},
        {"any password without a server password", "Carol", "whatever", "", 0},
    };
    // Each case starts from a fresh session, so the name admitted in one case cannot be taken in
    // the next.
    for (const Join_case& c : cases) {
        SetUp();
        ready_player("bob");
        net.session.texts[3] = c.server_password;
        const int slot = open_slot();
        ASSERT_TRUE(join(slot, join_as(c.name), c.password)) << c.what;
        const Reply r = reply_of(slot);
        EXPECT_EQ(r.accepted, c.expected_code == 0) << c.what;
        EXPECT_EQ(r.code, c.expected_code) << c.what;
        EXPECT_EQ(net.session.slot(slot).state, c.expected_code == 0 ? slot_active : slot_connecting)
            << c.what;
    }
}

TEST_F(Host, an_accepted_join_names_the_slot_the_map_and_its_hashes_and_brings_the_report_forward) {
    const int slot = open_slot();
    Player_join_data data = join_as("Wren", 0x7777);
    ASSERT_TRUE(join(slot, data));
    const Multiplayer_player& p = net.session.slot(slot);
    ASSERT_EQ(p.state, slot_active);
    EXPECT_EQ(p.admission_kind, 1);
    EXPECT_STREQ(p.name.c_str(), "Wren");
    EXPECT_EQ(p.player_id, 0x7777);
    EXPECT_EQ(p.face_code[2], 0x55);
    EXPECT_EQ(p.blood_stain_level, 2);
    EXPECT_EQ(p.ready, 0) << "ready only once the scene is confirmed";
    const Reply r = reply_of(slot);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(r.slot, slot);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.scene, 3);
    EXPECT_EQ(r.map_word, 777);
    EXPECT_EQ(r.map_type, 5);
    EXPECT_EQ(r.factions[0], 1);
    EXPECT_EQ(r.factions[1], 2);
    // The slot keeps two random words. The reply carries the first; the client's random index
    // message later changes the second.
    EXPECT_EQ(r.random_word, p.random_word[0]);
    EXPECT_EQ(r.text_hash, hashes(3).first);
    EXPECT_EQ(r.objects_hash, hashes(3).second);
    EXPECT_EQ(r.scene_name, "scn_3");
    EXPECT_DOUBLE_EQ(net.manager.server.last_heartbeat_time, -500.0) << "already earlier than now - 260";
    // 90 is later than 100 - 260 = -160, so this join pulls the time back to -160. The earlier of
    // the two times wins, so a join can hasten the next report but not put it off.
    net.manager.server.last_heartbeat_time = 90.0;
    ASSERT_TRUE(join(open_slot(address_a, 5001), join_as("Ash")));
    EXPECT_DOUBLE_EQ(net.manager.server.last_heartbeat_time, 100.0 - 260.0);
}

TEST_F(Host, a_long_name_arrives_cut_to_49_characters) {
    const int slot = open_slot();
    ASSERT_TRUE(join(slot, join_as(std::string(60, 'x').c_str())));
    EXPECT_EQ(std::string(net.session.slot(slot).name.c_str()), std::string(49, 'x'));
}

TEST_F(Host, a_live_ban_of_the_ids_low_24_bits_refuses_and_an_expired_one_admits) {
    // The banned id 0x11ABCDEF and the joining id 0x22ABCDEF differ in the top byte alone; both
    // end in ABCDEF, so the ban applies until clock 101.
    Network_manager::add_temporary_ban(net, 0x11000000 | 0xABCDEF, 101.0);
    ASSERT_EQ(net.session.ban_queue.size(), 1u) << "the heartbeat reports the ban";
    int slot = open_slot();
    ASSERT_TRUE(join(slot, join_as("Wren", 0x22000000 | 0xABCDEF)));
    EXPECT_EQ(reply_of(slot).code, 11) << "only the low 24 bits are compared";
    set_network_clock(102.0);
    // The refused slot still exists, so the second attempt comes from another address.
    slot = open_slot(address_b);
    ASSERT_TRUE(join(slot, join_as("Wren", 0xABCDEF)));
    EXPECT_TRUE(reply_of(slot).accepted) << "the ban expired 1 s ago";
}

TEST_F(Host, a_full_server_refuses_with_2_and_a_refusal_ends_with_the_disconnect) {
    // Starts at 1 because the host is already counted: 19 players and the host make the 20 checked
    // below.
    for (int i = 1; i < default_player_limit; ++i)
        ready_player(("p" + std::to_string(i)).c_str());
    ASSERT_EQ(net.session.active_count, 20);
    const int slot = open_slot();
    ASSERT_TRUE(join(slot, join_as("Late")));
    EXPECT_EQ(reply_of(slot).code, 2);
    // The order matters: the reply with its code goes ahead of the disconnect, so the client can
    // learn why it was turned away.
    EXPECT_EQ(types(slot), (std::vector<int>{s2c_join_reply, s2c_disconnect}));
    EXPECT_TRUE(net.session.slot(slot).leaving);
    // With the limit at 21 there is room again, so it must be the leaving flag, not the full
    // server, that stops the second join.
    net.session.player_limit[0] = 21;
    ASSERT_TRUE(join(slot, join_as("Late")));
    EXPECT_EQ(net.session.slot(slot).state, slot_connecting) << "a leaving slot is not admitted";
}

TEST_F(Host, a_join_on_an_active_slot_is_dropped_and_an_address_has_5_refusals_a_minute) {
    const int player = ready_player("Wren");
    net.session.slot(player).outgoing.clear();
    ASSERT_TRUE(join(player, join_as("Thief", 99)));
    EXPECT_STREQ(net.session.slot(player).name.c_str(), "Wren") << "no new name mid-game";
    EXPECT_EQ(net.session.slot(player).player_id, 42);
    EXPECT_TRUE(net.session.slot(player).outgoing.empty());
    EXPECT_EQ(net.manager.drops.refused_messages, 1);

    net.session.texts[3] = "secret";
    // Five wrong passwords from five ports of one address. They add up because the refusals are
    // counted by address and not by slot or port.
    for (int i = 0; i < 5; ++i) {
        const int slot = open_slot(address_a, static_cast<std::uint16_t>(5000 + i));
        ASSERT_TRUE(join(slot, join_as("Guess"), ("try" + std::to_string(i)).c_str()));
        EXPECT_EQ(reply_of(slot).code, 4);
    }
    // The sixth join has the right password and still gets no reply at all, not even a refusal, so
    // what stops it is the count and not the password check.
    const int sixth = open_slot(address_a, 5100);
    ASSERT_TRUE(join(sixth, join_as("Guess"), "secret"));
    EXPECT_TRUE(net.session.slot(sixth).outgoing.empty()) << "not heard for the rest of the minute";
    EXPECT_EQ(net.manager.drops.join_flood, 1);
    const int other = open_slot(address_b, 5101);
    ASSERT_TRUE(join(other, join_as("Other"), "secret"));
    EXPECT_TRUE(reply_of(other).accepted) << "other addresses are heard";
    // The refusals were made at 100, so 61 s have passed. The sixth slot can be used again because
    // its join was ignored: it was never refused and so is not leaving.
    set_network_clock(161.0);
    ASSERT_TRUE(join(sixth, join_as("Guess"), "secret"));
    EXPECT_TRUE(reply_of(sixth).accepted) << "a minute later";
}

// ---- scene confirmation

TEST_F(Host, a_differing_scene_is_answered_with_the_map_to_load_and_the_player_stays_not_ready) {
    // Records the slots for which the mission's ready trigger fires. It has to exist before the
    // messages are delivered.
    const Player_event_mission mission;
    const int slot = open_slot();
    ASSERT_TRUE(join(slot, join_as("Wren")));
    Multiplayer_player& p = net.session.slot(slot);
    p.outgoing.clear();
    ASSERT_TRUE(deliver(slot, scene_loaded(true), ++serial_));
    EXPECT_EQ(p.ready, 0);
    EXPECT_EQ(types(slot), std::vector<int>{s2c_load_scene});
    // A pending change names the next map.
    net.session.next_map = 4;
    net.session.map_change_pending = true;
    p.outgoing.clear();
    // The confirmation matches scene 3 in full this time, yet the pending change takes precedence
    // and the player is sent on to scene 4.
    ASSERT_TRUE(deliver(slot, scene_loaded(), ++serial_));
    EXPECT_EQ(p.ready, 0);
    ASSERT_EQ(types(slot), std::vector<int>{s2c_load_scene});
    Bit_stream s;
    s.write_bits(p.outgoing[0].payload, p.outgoing[0].payload_bits);
    s.set_cursor(0);
    // The load message starts with the 16-bit scene number, followed by the text hash.
    EXPECT_EQ(s.read_u16(16), 4);
    EXPECT_EQ(static_cast<std::uint64_t>(read_raw64(s)), hashes(4).first);
    // Makes sure the check above means something: had scenes 3 and 4 equal hashes, sending the old
    // one would pass too.
    EXPECT_NE(hashes(4).first, hashes(3).first);
    EXPECT_TRUE(mission.slots(Player_event_mission::ready_event).empty());
}

TEST_F(Host, an_equal_scene_makes_the_player_ready_and_sends_the_world) {
    const Player_event_mission mission;
    const int other = ready_player("Ash");
    const int slot = open_slot();
    ASSERT_TRUE(join(slot, join_as("Wren")));
    Multiplayer_player& p = net.session.slot(slot);
    p.outgoing.clear();
    // Stale records put there on purpose; becoming ready must empty them.
    p.position_records.resize(3);
    net.session.slot(other).outgoing.clear();
    ASSERT_TRUE(deliver(slot, scene_loaded(), ++serial_));
    EXPECT_EQ(p.ready, 1);
    EXPECT_TRUE(p.position_records.empty());
    // Options, both teams, every ready player (host, Ash, Wren) with counters, then its own info to all;
    // the mission has no agent, missile or object, so none follows.
    EXPECT_EQ(types(slot),
              (std::vector<int>{s2c_server_options, s2c_team_info, s2c_team_info, s2c_player_info,
                                s2c_player_counters, s2c_player_info, s2c_player_counters, s2c_player_info,
                                s2c_player_counters, s2c_player_info}));
    // Ash was ready before and gets just the newcomer's info, not the whole world again.
    EXPECT_EQ(types(other), std::vector<int>{s2c_player_info});
    EXPECT_EQ(mission.slots(Player_event_mission::ready_event), std::vector<int>{slot})
        << "trigger -15 with the slot";

    // A repeated confirmation of the same scene sends nothing again.
    p.outgoing.clear();
    net.session.slot(other).outgoing.clear();
    // This has a new serial, so it is not skipped as a resend. It is the player's being ready
    // already that keeps the server from sending the world or firing the trigger twice.
    ASSERT_TRUE(deliver(slot, scene_loaded(), ++serial_));
    EXPECT_EQ(p.ready, 1);
    EXPECT_TRUE(types(slot).empty());
    EXPECT_TRUE(types(other).empty());
    EXPECT_EQ(mission.slots(Player_event_mission::ready_event), std::vector<int>{slot});
}

TEST_F(Host, a_scene_confirmation_from_a_slot_not_yet_admitted_is_dropped) {
    const int slot = open_slot();
    ASSERT_TRUE(deliver(slot, scene_loaded(), ++serial_));
    EXPECT_EQ(net.session.slot(slot).ready, 0);
    EXPECT_TRUE(net.session.slot(slot).outgoing.empty());
    // deliver returned true, as the message itself was well formed; the drop shows in this counter
    // alone.
    EXPECT_EQ(net.manager.drops.refused_messages, 1);
}

// ---- chat

TEST_F(Host, chat_with_markup_or_from_a_muted_player_is_dropped_and_floods_are_cut) {
    const int speaker = ready_player("Wren");
    const int listener = ready_player("Ash");
    struct Case {
        const char* text;
        bool relayed;
    };
    // In ASCII "=" lies between "<" and ">", so the third case catches a check that rejects the
    // whole range instead of the two signs.
    const Case cases[] = {{"a<b", false}, {"a>b", false}, {"a=b", true}};
    for (const Case& c : cases) {
        net.session.slot(listener).outgoing.clear();
        ASSERT_TRUE(deliver(speaker, chat(c.text), ++serial_));
        EXPECT_EQ(types(listener), c.relayed ? std::vector<int>{s2c_chat} : std::vector<int>{}) << c.text;
    }
    net.session.slot(speaker).mute = 1;
    net.session.slot(listener).outgoing.clear();
    ASSERT_TRUE(deliver(speaker, chat("quiet"), ++serial_));
    EXPECT_TRUE(net.session.slot(listener).outgoing.empty()) << "muted";
    net.session.slot(speaker).mute = 0;

    // The line above was the first of the window: 7 more pass, the 9th waits for the window's end.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(deliver(speaker, chat("again"), ++serial_));
    // Of the lines sent before the loop, just "a=b" used up a place; those dropped for markup or
    // mute did not. With it, 7 of the 8 repeats make up the 8 allowed, and the last one is the
    // single drop.
    EXPECT_EQ(net.manager.drops.chat_flood, 1);
    // 10.5 s after the first line the window is over, and the speaker is heard again.
    set_network_clock(110.5);
    net.session.slot(listener).outgoing.clear();
    ASSERT_TRUE(deliver(speaker, chat("later", true), ++serial_));
    EXPECT_EQ(types(listener), std::vector<int>{s2c_team_chat});
}

// ---- script events and settings

TEST_F(Host, a_resent_script_event_runs_script_39_once_with_the_sender_slot) {
    const int slot = ready_player("Wren");
    const std::int32_t values[1] = {-5};
    Network_message m;
    m.init();
    Network_manager::build_c2s_script_event(m, 17, values, 1);
    ASSERT_TRUE(deliver(slot, m, 10));
    // Serial 11 with age 1 means the message was first sent in packet 10. As 10 has been received
    // already, the script is not run again.
    ASSERT_TRUE(deliver(slot, m, 11, 1)) << "the same message in the next packet";
    ASSERT_EQ(scripts.calls.size(), 1u);
    EXPECT_EQ(scripts.calls[0].slot, slot);
    EXPECT_EQ(scripts.calls[0].event, 17);
    EXPECT_EQ(scripts.calls[0].values[0], -5);
    EXPECT_FALSE(scripts.calls[0].has_text);
    m.init();
    Network_manager::build_c2s_script_event_string(m, 3, "hello");
    ASSERT_TRUE(deliver(slot, m, 12));
    ASSERT_EQ(scripts.calls.size(), 2u);
    EXPECT_EQ(scripts.calls[1].text, "hello");
    // A text event carries no numbers, so the values the script gets are zero.
    EXPECT_EQ(scripts.calls[1].values[0], 0);
}

TEST_F(Host, a_players_own_settings_follow_its_messages) {
    const int slot = ready_player("Wren");
    Network_message m;
    m.init();
    Network_manager::build_c2s_display_preferences(m, 1, 0);
    ASSERT_TRUE(deliver(slot, m, ++serial_));
    m.init();
    Network_manager::build_c2s_player_flag(m, 5);
    ASSERT_TRUE(deliver(slot, m, ++serial_));
    m.init();
    Network_manager::build_c2s_random_index(m, 1023);
    ASSERT_TRUE(deliver(slot, m, ++serial_));
    const Multiplayer_player& p = net.session.slot(slot);
    // join_as had set 2 and 1 for these two, so both checks show a change.
    EXPECT_EQ(p.blood_stain_level, 1);
    EXPECT_EQ(p.particles, 0);
    // The message was built with 5, but the slot holds 1: the flag is kept as on or off, not as
    // the number given.
    EXPECT_EQ(p.player_flag, 1);
    EXPECT_EQ(p.random_word[1], 1023);
}

// ---- the browser's request

TEST_F(Host, a_server_information_request_is_answered_once_after_the_delay) {
    const int slot = open_slot();
    Multiplayer_player& p = net.session.slot(slot);
    // A message already waiting in the connecting slot. The valid request further down must clear
    // it, leaving the delayed answer alone.
    p.outgoing.push_back(built(Network_manager::build_s2c_kick));
    Network_message request;
    request.init();
    Network_manager::build_c2s_server_info_request(request, 250);
    ASSERT_TRUE(deliver(slot, request, ++serial_));
    EXPECT_TRUE(p.delayed.empty()) << "slot number above 249";
    EXPECT_EQ(net.manager.drops.bad_ids, 1);
    request.init();
    Network_manager::build_c2s_server_info_request(request, 17);
    ASSERT_TRUE(deliver(slot, request, ++serial_));
    EXPECT_EQ(p.peer_slot_number, 17);
    EXPECT_TRUE(p.outgoing.empty());
    ASSERT_EQ(p.delayed.size(), 1u);
    EXPECT_EQ(p.delayed[0].type, s2c_server_info);
    // The clock stands at 100.0, so the answer is held back for 0.2 s.
    EXPECT_DOUBLE_EQ(p.delayed_release_time, 100.2);
    request.init();
    Network_manager::build_c2s_server_info_request(request, 17);
    ASSERT_TRUE(deliver(slot, request, ++serial_));
    EXPECT_EQ(p.delayed.size(), 1u) << "one answer waits";

    const int player = ready_player("Wren");
    // The same set-up on an active player's slot: here the request must neither clear the queue
    // nor add a delayed answer.
    net.session.slot(player).outgoing.push_back(built(Network_manager::build_s2c_kick));
    request.init();
    Network_manager::build_c2s_server_info_request(request, 3);
    ASSERT_TRUE(deliver(player, request, ++serial_));
    EXPECT_EQ(net.session.slot(player).outgoing.size(), 1u) << "a player's queue stays";
    EXPECT_TRUE(net.session.slot(player).delayed.empty());
}

// ---- hostile input

TEST_F(Host, every_message_cut_short_is_malformed_and_changes_nothing) {
    const int player = ready_player("Wren");
    const int other = ready_player("Ash");
    const std::int32_t values[4] = {1, 2, 3, 4};
    std::vector<Network_message> messages;
    // Runs the given builder on a fresh message and stores a copy. The builder is called at once,
    // so capturing locals by reference is enough.
    auto add = [&](auto fill) {
        Network_message m;
        m.init();
        fill(m);
        messages.push_back(m);
    };
    add([&](Network_message& m) { Network_manager::build_c2s_join_request(m, join_as("Thief", 7), "x"); });
    add([&](Network_message& m) { m = scene_loaded(); });
    add([&](Network_message& m) { Network_manager::build_c2s_chat(m, "hello"); });
    add([&](Network_message& m) { Network_manager::build_c2s_team_chat(m, "hello"); });
    // Each number of values from 0 to 4 gets its own message, since the payload's length depends
    // on it.
    for (int n = 0; n <= 4; ++n)
        add([&](Network_message& m) { Network_manager::build_c2s_script_event(m, 9, values, n); });
    add([&](Network_message& m) { Network_manager::build_c2s_script_event_string(m, 9, "text"); });
    add([&](Network_message& m) { Network_manager::build_c2s_random_index(m, 77); });
    add([&](Network_message& m) { Network_manager::build_c2s_display_preferences(m, 3, 1); });
    add([&](Network_message& m) { Network_manager::build_c2s_player_flag(m, 1); });
    add([&](Network_message& m) { Network_manager::build_c2s_pick_up_item(m, 12); });
    add([&](Network_message& m) { Network_manager::build_c2s_order_position(m, qorVector{30, 40, 2, 0}); });
    add([&](Network_message& m) { Network_manager::build_c2s_use_mission_object(m, 3, 0); });
    add([&](Network_message& m) { Network_manager::build_c2s_server_info_request(m, 3); });
    const Multiplayer_player& p = net.session.slot(player);
    net.session.slot(other).outgoing.clear();
    for (const Network_message& full : messages) {
        // A message without payload would skip the inner loop and pass untested, so it is ruled
        // out here.
        ASSERT_GT(full.payload_bits, 0) << full.type;
        // Tries each shorter length from 0 up to one bit below the full one; a payload of 3 bits
        // is cut at 0, 1 and 2.
        for (int bits = 0; bits < full.payload_bits; ++bits) {
            Network_message cut = full;
            cut.payload_bits = bits;
            // The sender is an active player, whose complete join would be dropped with true.
            // False for the cut one shows that the message is read before the player's state
            // decides anything. The new serial keeps a cut from being passed over as a resend.
            EXPECT_FALSE(deliver(player, cut, ++serial_)) << "type " << full.type << " cut at " << bits;
        }
    }
    EXPECT_STREQ(p.name.c_str(), "Wren");
    EXPECT_EQ(p.state, slot_active);
    // Both words are equal after admission, so a difference would mean that a cut random index
    // message got through.
    EXPECT_EQ(p.random_word[1], p.random_word[0]);
    EXPECT_EQ(p.player_flag, 0);
    EXPECT_TRUE(scripts.calls.empty());
    EXPECT_TRUE(net.session.slot(other).outgoing.empty()) << "nothing relayed";
}

// ---- leaving

TEST_F(Host, a_removed_player_is_announced_to_the_others) {
    const int leaving = ready_player("Wren");
    const int staying = ready_player("Ash");
    // Drops what the admissions queued, so that the check below sees the removal's messages alone.
    net.session.slot(staying).outgoing.clear();
    Network_server(net).remove_player(leaving);
    EXPECT_EQ(types(staying), std::vector<int>{s2c_player_left});
    const int connecting = open_slot();
    net.session.slot(staying).outgoing.clear();
    Network_server(net).remove_player(connecting);
    EXPECT_TRUE(net.session.slot(staying).outgoing.empty()) << "nobody knew of a connecting slot";
}

} // namespace
