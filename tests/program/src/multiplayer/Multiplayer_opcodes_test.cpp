// The session's script opcodes run as blocks through the virtual machine against the default network
// context: what each row reads and changes, which messages it queues, and that the role and the
// player checks stop it.
#include "program/src/data/Item_kind.h"
#include "program/src/data/Game_session.h"
#include "program/src/multiplayer/Master_client.h"
#include "program/src/multiplayer/Master_server.h"
#include "program/src/multiplayer/Multiplayer_opcodes.h"
#include "program/src/multiplayer/Network_manager.h"
#include "tests/platform/http/Http_test_server.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/multiplayer/Session_game.h"
#include "tests/program/src/script/script_test_support.h"
#include "tests/support/Loopback_peers.h"

#include "qor/core/qorClock.h"
#include "tests/program/src/services/Test_network.h"

#include <chrono>
#include <limits>
#include <memory>
#include <cstring>
#include <thread>

namespace {

// The slot the hosting user plays from. SetUp makes it this side's own slot in the server role, so
// rows aimed at it act here directly, while other slots get a queued message.
constexpr std::int64_t host_slot = 0;

// Fixture for tests that drive rows against one shared network context. A typical test joins some
// slots, sets fields on them directly, runs a short block, then looks at the session fields, the
// script registers and the slots' outgoing queues. The context outlives a test object, so whatever
// a test may change there has to be reset in SetUp or put back in TearDown.
class Multiplayer_opcodes : public Script_test {
  protected:
    Network_context& net = network_context();
    Test_module_identity module;
    std::unique_ptr<Session_module_scripts> scripts; // made in the fresh context
    // The option words as they stood before the test. Tests write the words straight into the
    // manager, so TearDown copies these back to keep later tests unaffected.
    std::int32_t saved_options[Network_manager::option_count] = {};

    // The base fixture goes first because the module scripts have to be made in the context it
    // prepares. The option words are copied before close_network or a test can touch them. Each
    // test then starts as a playing host in slot 0, with no profile chosen and no bans; a test
    // that wants another role calls set_role and moves own_slot itself.
    void SetUp() override {
        Script_test::SetUp();
        scripts = std::make_unique<Session_module_scripts>();
        register_multiplayer_opcodes();
        std::memcpy(saved_options, net.manager.server_options, sizeof saved_options);
        close_network(net);
        net.manager.temporary_bans.clear();
        net.session.ban_queue.clear();
        net.session.ban_temporary.clear();
        net.session.pending_ban = Pending_ban{};
        net.session.profiles.clear();
        net.session.current_profile = -1;
        net.session.player_limit[0] = net.session.player_limit[1] = default_player_limit;
        test_network().role = network_role;
        test_network().player_active = is_player_active;
        set_role(network_mode_server);
        net.session.own_slot = 0;
    }
    // Undoes SetUp in reverse where order matters: the scripts are released before the base
    // fixture takes its context down. Bans and texts are cleared because a ban left on an id, or a
    // password or welcome text, would otherwise still be there for the next test.
    void TearDown() override {
        close_network(net);
        set_role(network_mode_none);
        std::memcpy(net.manager.server_options, saved_options, sizeof saved_options);
        net.manager.temporary_bans.clear();
        net.session.ban_queue.clear();
        net.session.ban_temporary.clear();
        net.session.texts[0] = net.session.texts[1] = net.session.texts[3] = qorString();
        scripts.reset();
        Script_test::TearDown();
    }

    // Changes both records of the role together, the manager's mode and the session's client flag,
    // which is true for network_mode_client alone. Setting one without the other would leave the
    // two disagreeing. Slots and own_slot stay as they are, so a player joined as host is still in
    // its slot after a switch to client or single player.
    void set_role(int mode) {
        net.manager.mode = mode;
        net.session.client_mode = mode == network_mode_client;
    }
    // Puts a slot in play, which takes both the active state and ready. Kind 1 is an ordinary
    // player, and 3 is the kind that op_set_player_admin grants. Other fields and the outgoing
    // queue are not reset, so joining a slot again keeps its old gold and messages. The reference
    // lets the test fill in the remaining fields.
    Multiplayer_player& join(int slot, int kind = 1) {
        Multiplayer_player& p = net.session.slot(slot);
        p.set_state(slot_active);
        p.ready = 1;
        p.admission_kind = kind;
        return p;
    }
    // Loads the rows into a fresh block and returns the block's result, which is false when a
    // condition row fails. Registers belong to the game session and not to the block, so values
    // stored by one run can be checked after it or used by the next.
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
    // The message log holds the line (the run adds where it stood).
    static bool shown(const std::string& line) {
        // Asking rfind to match at position 0 makes this a prefix test, which lets the position
        // text at the end of a line vary. It also means that a line ending in id 7 would match one
        // ending in 70, so ids looked for in one test should not be prefixes of each other.
        for (const std::string& text : shown_texts())
            if (text.rfind(line, 0) == 0) return true;
        return false;
    }
    // Lists the queued message types in the order they were queued. It reads the queue without
    // emptying it, so a test that checks several steps clears outgoing between them or counts the
    // earlier messages too.
    std::vector<int> sent_types(int slot) {
        std::vector<int> types;
        for (const Network_message& m : net.session.slot(slot).outgoing)
            types.push_back(m.type);
        return types;
    }
};

// ---- player slots

TEST_F(Multiplayer_opcodes, GoldIsClampedAndOnlyRemotePlayersAreTold) {
    struct Case {
        std::int64_t value, limit, gold;
    };
    // A limit of 0 or below means no limit: 5000 with limit -3 stays 5000, while limit 100 cuts it
    // to 100. A negative value is refused, which leaves the starting 7, and 2000000000 is cut to
    // the ceiling of 1000000000.
    const Case cases[] = {
        {5000, 0, 5000}, {5000, 100, 100}, {5000, -3, 5000}, {-1, 0, 7}, {2000000000, 0, 1000000000}};
    join(0, 3);
    for (const Case& c : cases) {
        Multiplayer_player& p = join(3);
        // 7 is an amount that no accepted case produces, so finding it afterwards means the row
        // changed nothing. The message check below relies on that: gold still at 7 must go with an
        // empty queue.
        p.gold = 7;
        p.outgoing.clear();
        run({{op_set_player_gold, {3, c.value, c.limit}}});
        EXPECT_EQ(p.gold, c.gold) << c.value << " limit " << c.limit;
        EXPECT_EQ(sent_types(3), c.gold == 7 ? std::vector<int>{} : std::vector<int>{s2c_player_gold});
    }
    run({{op_set_player_gold, {host_slot, 40, 0}}});
    EXPECT_EQ(net.session.slot(0).gold, 40);
    EXPECT_TRUE(net.session.slot(0).outgoing.empty()) << "the host's own slot gets no message";

    // An unchanged value sends nothing; a client keeps its copy to itself.
    net.session.slot(3).outgoing.clear();
    // Slot 3 still holds 1000000000 from the last case, so this writes the amount it already has.
    run({{op_set_player_gold, {3, 1000000000, 0}}});
    EXPECT_TRUE(net.session.slot(3).outgoing.empty());
    set_role(network_mode_client);
    run({{op_set_player_gold, {3, 5, 0}}});
    EXPECT_EQ(net.session.slot(3).gold, 5);
    EXPECT_TRUE(net.session.slot(3).outgoing.empty());
}

TEST_F(Multiplayer_opcodes, FieldsReadAndWrittenThroughTheirRows) {
    Multiplayer_player& p = join(4);
    p.team = 1;
    p.troop = 12;
    p.gold = 300;
    p.banner = -1;
    p.gender = 1;
    p.player_id = 0x1234ABCDEF;
    p.ping = 65000;
    p.player_flag = 1;
    // Rows run in order, so the three set rows take effect before the rows that read values 1 to
    // 3. The flag test comes last and decides the block's result, so the assertion also proves
    // that the flag holds; with the flag at 0 the same row fails below.
    ASSERT_TRUE(run({
        {op_store_player_team, {reg(1), 4}},
        {op_store_player_troop, {reg(2), 4}},
        {op_store_player_gold, {reg(3), 4}},
        {op_store_player_join_value_2, {reg(4), 4}},
        {op_store_player_join_value_1, {reg(5), 4}},
        {op_store_player_address_bits, {reg(6), 4}},
        {op_store_player_value_4, {reg(7), 4}},
        {op_set_player_value_1, {4, -5}},
        {op_set_player_value_2, {4, 70000}},
        {op_set_player_value_3, {4, 32768}},
        {op_store_player_value_1, {reg(8), 4}},
        {op_store_player_value_2, {reg(9), 4}},
        {op_store_player_value_3, {reg(10), 4}},
        {op_player_flag_is_set, {4}},
    }));
    // Entry i belongs to register i + 1. The address bits are the low 24 bits of the id, so
    // 0x1234ABCDEF gives 0xABCDEF. Values 2 and 3 wrap into signed 16 bits: 70000 becomes 4464 and
    // 32768 becomes -32768. The ping of 65000 does not wrap and comes back positive.
    const std::int64_t expected[] = {1, 12, 300, -1, 1, 0xABCDEF, 65000, -5, 70000 - 65536, -32768};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(game_session().registers[i + 1], expected[i]) << "reg" << i + 1;
    p.player_flag = 0;
    EXPECT_FALSE(run({{op_player_flag_is_set, {4}}}));
}

TEST_F(Multiplayer_opcodes, AnInvalidPlayerIsReportedAndNothingChanges) {
    // 99 is a marker that a store would overwrite. Slot 7 was not joined, so the read must leave
    // the marker alone and the write must leave the slot's first counter at 0.
    game_session().registers[1] = 99;
    run({{op_store_player_team, {reg(1), 7}}, {op_set_player_value_1, {7, 3}}});
    EXPECT_EQ(game_session().registers[1], 99);
    EXPECT_EQ(net.session.slot(7).counters[0], 0);
    EXPECT_TRUE(shown("SCRIPT WARNING ON OPCODE 402: Invalid Player ID: 7"));
}

// A player's fields read and tested through every kind of cell, on a player not active, a negative and
// an unknown id and in single player, negated and into a literal: decoded as through their bodies.
TEST_F(Multiplayer_opcodes, PlayerReadsRunInlineAsThroughTheirBodies) {
    // Preset into the destinations and the result registers. No row's expected value is -7, so
    // finding it afterwards proves that nothing was stored there.
    constexpr std::int64_t unread = -7;
    struct Row {
        const char* name;
        std::int32_t opcode;
        bool test; // a condition on operand 0; else dest = a field of operand 1
        // What the row yields for player 4 and for player 6, in that order. For the test row,
        // nonzero means that the test holds.
        std::int64_t of_a, of_c;
    };
    // Some values change on the way out. Player 6's gender of -2 reads back as the unsigned
    // 4294967294, while a banner of -1 stays -1. Player 4's mute of 2 reads back as 1, and its
    // player_flag of 3 simply makes the test hold.
    const Row rows[] = {
        {"team", op_store_player_team, false, 1, 2},
        {"troop", op_store_player_troop, false, 12, 13},
        {"gold", op_store_player_gold, false, 300, 0},
        {"banner", op_store_player_join_value_2, false, -1, 5},
        {"gender", op_store_player_join_value_1, false, 1, 4294967294},
        {"address bits", op_store_player_address_bits, false, 0xABCDEF, 0x77},
        {"ping", op_store_player_value_4, false, 65000, 12},
        {"value 1", op_store_player_value_1, false, -5, 0},
        {"value 2", op_store_player_value_2, false, 7, -300},
        {"value 3", op_store_player_value_3, false, 32767, 8},
        {"flag a", op_store_player_flag_a, false, 1, 0},
        {"flag", op_player_flag_is_set, true, 1, 0},
    };
    Multiplayer_player& a = join(4);
    a.team = 1;
    a.troop = 12;
    a.gold = 300;
    a.banner = -1;
    a.gender = 1;
    a.player_id = 0x1234ABCDEF;
    a.ping = 65000;
    a.counters[0] = -5;
    a.counters[1] = 7;
    a.counters[2] = 32767;
    a.mute = 2;
    a.player_flag = 3;
    Multiplayer_player& c = join(6);
    c.team = 2;
    c.troop = 13;
    c.gold = 0;
    c.banner = 5;
    c.gender = -2;
    c.player_id = 0x77;
    c.ping = 12;
    c.counters[1] = -300;
    c.counters[2] = 8;
    // The slot holds a real value although nobody plays in it. A read that skipped the player
    // check would deliver 99 in register 48 instead of leaving the marker there.
    net.session.slot(7).troop = 99; // a slot not in play
    // Adding 2^32 to an id changes its upper half alone. If a row takes the low 32 bits, high + 4
    // still means player 4; if it takes the whole operand, the id is out of range.
    const std::int64_t high = std::int64_t{1} << 32;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t op = row.opcode;
        // In single player no id is valid, so the same reads must report even player 4 and store
        // nothing.
        for (const bool single_player : {false, true}) {
            SCOPED_TRACE(single_player);
            set_role(single_player ? network_mode_none : network_mode_server);
            std::vector<Op> ops = {ops::assign(local(0), 4), ops::assign(reg(24), 6),
                                   ops::assign(global(3), unread)};
            // Covers both the destination registers 44 to 49 and the result registers from 60 up,
            // so each of them starts at the marker.
            for (int k = 38; k < 80; ++k)
                ops.push_back(ops::assign(reg(k), unread));
            std::vector<Op> reads;
            if (row.test)
                reads = {{op, {4}},          {op, {local(0)}}, {op, {reg(24)}}, negated({op, {4}}),
                         negated({op, {6}}), {op, {7}}, // reported; the test holds
                         negated({op, {7}}), {op, {-1}},       {op, {300}},     {op, {high + 4}}};
            else
                reads = {
                    {op, {reg(49), 4}},          {op, {local(1), local(0)}}, {op, {global(3), reg(24)}},
                    {op, {reg(48), 7}}, // reported, nothing stored
                    {op, {reg(47), -1}},         {op, {reg(46), 300}},       {op, {5, 4}}, // "Illegal lvalue"
                    negated({op, {reg(45), 4}}), {op, {reg(44), high + 6}}}; // the id's low 32 bits
            // Each in a try block of its own, r(60 + k) counting whether it held.
            for (std::size_t k = 0; k < reads.size(); ++k) {
                // A statement that fails leaves only its own try block. The assignment after it is
                // then skipped, so register 60 + k keeps -7 instead of becoming 1, and the next
                // read still runs.
                ops.push_back(ops::try_begin());
                ops.push_back(reads[k]);
                ops.push_back(ops::assign(reg(60 + static_cast<int>(k)), 1));
                ops.push_back(ops::try_end());
            }
            // Brings local 1 out into register 29, because the outcome is checked through its
            // register and global cells.
            ops.push_back(ops::assign(reg(29), local(1)));
            const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
                // Finds the first read from the end of the list. With the ten test reads there are
                // 45 assignments, 40 statements in try blocks and one closing assignment, 86 in
                // all, so first is 86 - 1 - 40 + 1 = 46, just past the first try_begin at 45. Each
                // read takes four statements, so + 4 is the second read, over a local, and + 8 the
                // third, over a register.
                const int first = static_cast<int>(ops.size() - 1 - 4 * reads.size()) + 1;
                const int object = row.test ? handler_test_object : handler_read_object;
                EXPECT_EQ(block.decoded_handler(first + 4), object + local_form);
                EXPECT_EQ(block.decoded_handler(first + 8), object);
            });
            const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
            // A line counts as said if it starts a shown text or occurs anywhere in the log, so
            // the check does not depend on which of the two a message went to.
            const auto said = [&](const std::string& line) {
                for (const std::string& text : outcome.shown)
                    if (text.rfind(line, 0) == 0) return true;
                return outcome.log.find(line) != std::string::npos;
            };
            const std::string warning =
                "SCRIPT WARNING ON OPCODE " + std::to_string(op) + ": Invalid Player ID: ";
            for (const char* id : {"7", "-1", "300"})
                EXPECT_TRUE(said(warning + id)) << id;
            // Player 4 is in play on the host, so a report naming it may appear in single player
            // alone.
            EXPECT_EQ(said(warning + "4"), single_player);
            const std::int64_t of_a = single_player ? unread : row.of_a;
            const std::int64_t of_c = single_player ? unread : row.of_c;
            // Reads 0 to 2 test players 4, 4 and 6; reads 3 and 4 are the negated tests of 4 and
            // 6. Because the test holds for an invalid player, its negation fails for one. That is
            // why single player makes the first three hold and both negated ones fail, whatever
            // the flags are.
            if (row.test) {
                const auto held = [&](int k) { return r(60 + k) == 1; };
                EXPECT_EQ(held(0), single_player || row.of_a != 0); // an invalid player's test holds
                EXPECT_EQ(held(1), single_player || row.of_a != 0);
                EXPECT_EQ(held(2), single_player || row.of_c != 0);
                EXPECT_EQ(held(3), !single_player && row.of_a == 0);
                EXPECT_EQ(held(4), !single_player && row.of_c == 0);
                EXPECT_TRUE(held(5));
                EXPECT_FALSE(held(6));
                EXPECT_TRUE(held(8));
                EXPECT_EQ(held(9), single_player || row.of_a != 0);
            } else {
                EXPECT_EQ(r(49), of_a);
                EXPECT_EQ(r(29), single_player ? 0 : row.of_a); // over locals (a local starts at 0)
                EXPECT_EQ(outcome.cells.back(), of_c);
                EXPECT_EQ(r(48), unread);
                EXPECT_EQ(r(47), unread);
                EXPECT_EQ(r(46), unread);
                EXPECT_EQ(r(45), of_a); // negated: stored, then failed
                // Read 7 is the negated one. Its value did reach register 45, but the statement
                // then failed, so its result register stays at the marker.
                EXPECT_EQ(r(67), unread);
                EXPECT_EQ(r(44), of_c);
                // The read with the literal 5 as its destination gets as far as the store only
                // when the player is valid. In single player the player check stops it first, so
                // no lvalue error is expected.
                EXPECT_EQ(said("Illegal lvalue in statement; Opcode = " + std::to_string(op)),
                          !single_player);
            }
        }
    }
}

// This side's own slot and fields, the server's option words, the player limit and the profile's
// banner (with and without a profile), read through every kind of cell, past an operand they do not
// read, into a literal and negated, in single player, as a client and as the host: decoded as through
// their bodies.
TEST_F(Multiplayer_opcodes, SideAndOptionReadsRunInlineAsThroughTheirBodies) {
    constexpr std::int64_t unread = -7;
    constexpr std::int64_t nothing = std::numeric_limits<std::int64_t>::min(); // nothing stored
    struct Row {
        const char* name;
        std::int32_t opcode;
        std::int64_t alone, in_play; // single player; a client and the host
        bool no_profile = false;
    };
    // Most rows store nothing in single player. The exceptions are the local player, which answers
    // -1, options 8 and 9, which read the same in any role, and the profile value, which depends
    // on having a current profile and not on the role.
    const Row rows[] = {
        {"local team", op_store_local_team, nothing, 1},
        {"local troop", op_store_local_troop, nothing, 12},
        {"local gold", op_store_local_gold, nothing, 300},
        {"local player", op_store_local_player, -1, 2},
        {"option 8", op_store_server_option_8, 41, 41},
        {"option 9", op_store_server_option_9, 42, 42},
        {"option 0", op_store_server_option_0, nothing, 100},
        {"option 2", op_store_server_option_2, nothing, 102},
        {"option 3", op_store_server_option_3, nothing, 103},
        {"option 4", op_store_server_option_4, nothing, 104},
        {"option 5", op_store_server_option_5, nothing, 105},
        {"option 6", op_store_server_option_6, nothing, 106},
        {"option 7", op_store_server_option_7, nothing, 107},
        {"option 10", op_store_server_option_10, nothing, 110},
        {"option 11", op_store_server_option_11, nothing, 111},
        {"player limit", op_store_player_limit, nothing, 17},
        {"profile value", op_store_profile_value, 33, 33},
        {"profile value without a profile", op_store_profile_value, nothing, nothing, true},
    };
    Multiplayer_player& me = join(2);
    me.team = 1;
    me.troop = 12;
    me.gold = 300;
    net.session.own_slot = 2;
    // Each word holds 100 plus its own index, so a row that read a neighbouring word would give a
    // visibly wrong number. Words 8 and 9 get 41 and 42 below for the same reason.
    for (int word : {0, 2, 3, 4, 5, 6, 7, 10, 11})
        net.manager.server_options[word] = 100 + word;
    net.manager.server_options[8] = 41;
    net.manager.server_options[9] = 42;
    // The two limits differ, as do the two profile banners below, so that reading the wrong entry
    // shows: 17 must come from the first limit and 33 from the current profile, index 1.
    net.session.player_limit[0] = 17;
    net.session.player_limit[1] = 19;
    net.session.profiles.resize(2);
    net.session.profiles[0].banner = 31;
    net.session.profiles[1].banner = 33;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t op = row.opcode;
        net.session.current_profile = row.no_profile ? 2 : 1; // 2: past the last profile
        for (const int role : {network_mode_none, network_mode_client, network_mode_server}) {
            SCOPED_TRACE(role);
            set_role(role);
            std::vector<Op> ops = {ops::assign(local(1), unread), ops::assign(global(3), unread)};
            for (int k = 40; k < 80; ++k)
                ops.push_back(ops::assign(reg(k), unread));
            // Position of the first read's try_begin. The read itself is at first + 1, and with
            // four statements per read the second one, over a local, is at first + 5.
            const int first = static_cast<int>(ops.size());
            const Op reads[] = {
                {op, {reg(49)}},
                {op, {local(1)}}, // over locals only
                {op, {global(3)}},
                {op, {reg(48), 7}},       // an operand past the destination: not read
                {op, {5}},                // "Illegal lvalue"
                negated({op, {reg(45)}}), // stores, then fails
            };
            ops::each_in_try(ops, reads, 60);
            ops.push_back(ops::assign(reg(29), local(1)));
            const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
                EXPECT_EQ(block.decoded_handler(first + 1), handler_read_object);
                EXPECT_EQ(block.decoded_handler(first + 5), handler_read_object + local_form);
            });
            const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
            const std::int64_t value = role == network_mode_none ? row.alone : row.in_play;
            // Rows that store nothing are expected to leave the preset marker in every
            // destination, so one set of checks below serves both outcomes.
            const std::int64_t stored = value == nothing ? unread : value;
            EXPECT_EQ(r(49), stored);
            EXPECT_EQ(r(29), stored);
            EXPECT_EQ(outcome.cells.back(), stored);
            EXPECT_EQ(r(48), stored);
            EXPECT_EQ(r(45), stored);
            // A read with nothing to store still holds, so the first four are 1 in every role.
            // Read 5 is negated and fails after storing. Read 4, with the literal destination, is
            // left out of the loop and is checked through the log instead.
            const std::int64_t held[] = {1, 1, 1, 1, unread, unread};
            for (int k = 0; k < 6; ++k)
                if (k != 4) EXPECT_EQ(r(60 + k), held[k]) << 60 + k;
            // The destination is looked at only when there is a value to put in it. Option 0 in
            // single player therefore gives no lvalue error, while option 8 gives one in all three
            // roles.
            EXPECT_EQ(outcome.log.find("Illegal lvalue in statement; Opcode = " + std::to_string(op)) !=
                          std::string::npos,
                      value != nothing);
        }
    }
}

// The team words and factions by team, through every kind of cell, on teams out of range, negative and
// past 32 bits, into a literal and negated, in single player, as a client and as the host: decoded as
// through their bodies. The words check the team's low 32 bits and report the rest; the faction takes
// teams 0 and 1 by the whole value and stores nothing, unreported, for any other.
TEST_F(Multiplayer_opcodes, TeamReadsRunInlineAsThroughTheirBodies) {
    constexpr std::int64_t unread = -7;
    struct Row {
        const char* name;
        std::int32_t opcode;
        int word; // -1: the faction
    };
    const Row rows[] = {
        {"word 0", op_store_team_word_0, 0},    {"word 1", op_store_team_word_1, 1},
        {"word 2", op_store_team_word_2, 2},    {"word 3", op_store_team_word_3, 3},
        {"faction", op_store_team_faction, -1},
    };
    for (int team = 0; team < 2; ++team) {
        // Gives every word its own number, 10 to 13 for team 0 and 20 to 23 for team 1, with
        // factions 3 and 4. A read of the wrong team or the wrong word then cannot pass by chance.
        for (int w = 0; w < 4; ++w)
            net.session.teams[team].words[w] = 10 * (team + 1) + w;
        net.session.teams[team].faction = 3 + team;
    }
    // Used to build a team operand of 4294967297. The word rows take its low 32 bits and read team
    // 1, while the faction row compares the whole number and stores nothing.
    const std::int64_t high = std::int64_t{1} << 32;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t op = row.opcode;
        for (const int role : {network_mode_none, network_mode_client, network_mode_server}) {
            SCOPED_TRACE(role);
            set_role(role);
            std::vector<Op> ops = {ops::assign(local(0), 1), ops::assign(local(1), unread),
                                   ops::assign(reg(24), 0), ops::assign(global(3), unread)};
            for (int k = 40; k < 80; ++k)
                ops.push_back(ops::assign(reg(k), unread));
            const int first = static_cast<int>(ops.size());
            const Op reads[] = {
                {op, {reg(49), 1}},
                {op, {local(1), local(0)}}, // over locals only
                {op, {global(3), reg(24)}},
                {op, {reg(48), 2}}, // past the teams
                {op, {reg(47), -1}},
                {op, {reg(46), high + 1}},   // team 1 in the low 32 bits
                {op, {5, 1}},                // "Illegal lvalue"
                negated({op, {reg(45), 0}}), // stores, then fails
            };
            ops::each_in_try(ops, reads, 60);
            ops.push_back(ops::assign(reg(29), local(1)));
            const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
                EXPECT_EQ(block.decoded_handler(first + 1), handler_read_object);
                EXPECT_EQ(block.decoded_handler(first + 5), handler_read_object + local_form);
            });
            const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
            const bool alone = role == network_mode_none;
            // The value a valid read of this team must give, for example 10 * 2 + 2 = 22 for word
            // 2 of team 1. In single player neither kind of row stores anything, so the marker is
            // expected.
            const auto of = [&](int team) -> std::int64_t {
                if (alone) return unread;
                return row.word < 0 ? 3 + team : 10 * (team + 1) + row.word;
            };
            EXPECT_EQ(r(49), of(1));
            EXPECT_EQ(r(29), of(1));
            EXPECT_EQ(outcome.cells.back(), of(0));
            EXPECT_EQ(r(48), unread);
            EXPECT_EQ(r(47), unread);
            EXPECT_EQ(r(46), row.word < 0 ? unread : of(1));
            EXPECT_EQ(r(45), of(0));
            EXPECT_EQ(r(67), unread);
            const auto said = [&](const std::string& line) {
                for (const std::string& text : outcome.shown)
                    if (text.rfind(line, 0) == 0) return true;
                return outcome.log.find(line) != std::string::npos;
            };
            const std::string warning =
                "SCRIPT WARNING ON OPCODE " + std::to_string(op) + ": Invalid Team ID: ";
            for (const char* id : {"2", "-1"})
                EXPECT_EQ(said(warning + id), row.word >= 0) << id;
            // Team 1 is valid in a multiplayer session. In single player the word rows refuse and
            // report it like any other team, and the faction row stays silent there too.
            EXPECT_EQ(said(warning + "1"), row.word >= 0 && alone);
            EXPECT_EQ(said("Illegal lvalue in statement; Opcode = " + std::to_string(op)), !alone);
        }
    }
}

// A player's item choice by slot, through every kind of cell, on a player not in play, slots out of range
// and past 32 bits, into a literal and negated, in single player, as a client and as the host: decoded as
// through its body. Only the host reads it; it checks the player there, and takes the slot whole.
TEST_F(Multiplayer_opcodes, ItemChoiceReadRunsInlineAsThroughItsBody) {
    constexpr std::int64_t unread = -7;
    constexpr std::int32_t op = op_store_player_item_choice;
    Multiplayer_player& a = join(4);
    // Slots 0 and 8 are the two ends of the range and 3 lies inside it. Their kinds all differ, so
    // reading the wrong slot would show.
    a.spawn_items[0] = 5;
    a.spawn_items[3] = 17;
    a.spawn_items[8] = 29;
    const std::int64_t high = std::int64_t{1} << 32;
    for (const int role : {network_mode_none, network_mode_client, network_mode_server}) {
        SCOPED_TRACE(role);
        set_role(role);
        std::vector<Op> ops = {ops::assign(local(0), 4), ops::assign(local(1), unread),
                               ops::assign(local(2), 3), ops::assign(reg(24), 4),
                               ops::assign(global(3), unread)};
        for (int k = 40; k < 80; ++k)
            ops.push_back(ops::assign(reg(k), unread));
        const int first = static_cast<int>(ops.size());
        const Op reads[] = {
            {op, {reg(49), 4, 3}},
            {op, {local(1), local(0), local(2)}}, // over locals only
            {op, {global(3), reg(24), 0}},
            {op, {reg(48), 7, 3}}, // not in play: reported on the host
            {op, {reg(47), 4, 9}}, // past the slots
            {op, {reg(46), 4, -1}},
            {op, {reg(44), high + 4, 8}},   // player 4 in the low 32 bits
            {op, {reg(43), 4, high + 3}},   // the slot whole: out of range
            {op, {5, 4, 3}},                // "Illegal lvalue"
            negated({op, {reg(45), 4, 3}}), // stores, then fails
        };
        ops::each_in_try(ops, reads, 60);
        ops.push_back(ops::assign(reg(29), local(1)));
        const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
            EXPECT_EQ(block.decoded_handler(first + 1), handler_read_object);
            EXPECT_EQ(block.decoded_handler(first + 5), handler_read_object + local_form);
        });
        const auto r = [&](int n) { return outcome.cells[static_cast<std::size_t>(n)]; };
        const bool host = role == network_mode_server;
        // Expected result of a valid read. A client and single player leave every destination at
        // the marker, even though the same slots are filled in.
        const auto of = [&](std::int64_t value) { return host ? value : unread; };
        EXPECT_EQ(r(49), of(17));
        EXPECT_EQ(r(29), of(17));
        EXPECT_EQ(outcome.cells.back(), of(5));
        EXPECT_EQ(r(48), unread);
        EXPECT_EQ(r(47), unread);
        EXPECT_EQ(r(46), unread);
        EXPECT_EQ(r(44), of(29));
        EXPECT_EQ(r(43), unread);
        EXPECT_EQ(r(45), of(17));
        // Read 9 is the negated one: on the host it stores 17 and then fails, and elsewhere it
        // fails without storing, so its result register is not set in any role.
        EXPECT_EQ(r(69), unread);
        const auto said = [&](const std::string& line) {
            for (const std::string& text : outcome.shown)
                if (text.rfind(line, 0) == 0) return true;
            return outcome.log.find(line) != std::string::npos;
        };
        // Both messages come from steps that only the host reaches. A client or single player
        // stops before the player is checked or the destination is used, so neither an invalid
        // player nor a literal destination is reported there.
        EXPECT_EQ(said("SCRIPT WARNING ON OPCODE " + std::to_string(op) + ": Invalid Player ID: 7"), host);
        EXPECT_EQ(said("Illegal lvalue in statement; Opcode = " + std::to_string(op)), host);
    }
}

// Whether a slot holds a player in play and whether a player administers, decoded as through their
// bodies: through every kind of cell, negated, on slots out of play, out of range and past 32 bits, as
// the host, a client and in single player; the admin test leaves the host's own slot holding unchecked.
TEST_F(Multiplayer_opcodes, PlayerSlotTestsRunInlineAsThroughTheirBodies) {
    join(4, 3);           // in play, an administrator
    join(6);              // in play
    // Slot 5 has the active state but is not ready, which is where the two tests part. The active
    // test fails on it, while on the host and on a client the admin test holds for its kind 5.
    join(5, 5).ready = 0; // an administrator not in play yet
    join(2);              // this side's own
    net.session.own_slot = 2;
    const std::int64_t high = std::int64_t{1} << 32;
    // The order matters because statement k is compared with held[k]. Local 0 holds 6, register 24
    // holds 5 and global 3 holds 4, so the first four statements test players 4, 6, 5 and 4.
    const auto statements = [&](std::int32_t op) {
        return std::vector<Op>{{op, {4}},          {op, {local(0)}},   {op, {reg(24)}},  {op, {global(3)}},
                               negated({op, {4}}), negated({op, {6}}), {op, {7}},        negated({op, {7}}),
                               {op, {-1}},         {op, {300}},        {op, {high + 4}}, {op, {2}},
                               negated({op, {2}})};
    };
    // Entry 10 tests high + 4. The active test takes the id whole and fails, while the admin test
    // takes the low 32 bits, finds player 4 and holds in multiplayer. Entries 11 and 12 test slot
    // 2, which is this side's own and joined as an ordinary player: the admin test holds for it on
    // the host but not on a client. In single player the admin test fails for every id, so each
    // negated one holds.
    const struct {
        const char* name;
        std::int32_t opcode;
        int role;
        std::vector<int> held;
        bool reports;
    } rows[] = {
        {"active as the host",
         op_player_is_active,
         network_mode_server,
         {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0},
         false},
        {"active in single player",
         op_player_is_active,
         network_mode_none,
         {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0},
         false},
        {"admin as the host",
         op_player_is_admin,
         network_mode_server,
         {1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0},
         true},
        {"admin as a client",
         op_player_is_admin,
         network_mode_client,
         {1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1},
         true},
        {"admin in single player",
         op_player_is_admin,
         network_mode_none,
         {0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set_role(row.role);
        std::vector<Op> ops = {ops::assign(local(0), 6), ops::assign(reg(24), 5), ops::assign(global(3), 4)};
        const std::vector<Op> tests = statements(row.opcode);
        // These registers start at 0, not at a marker, so that they can be compared directly with
        // the 0 and 1 entries of held.
        for (std::size_t k = 0; k < tests.size(); ++k)
            ops.push_back(ops::assign(reg(60 + static_cast<int>(k)), 0));
        for (std::size_t k = 0; k < tests.size(); ++k) {
            ops.push_back(ops::try_begin());
            ops.push_back(tests[k]);
            ops.push_back(ops::assign(reg(60 + static_cast<int>(k)), 1));
            ops.push_back(ops::try_end());
        }
        const Run_outcome outcome = run_both_ways(ops, [&](const Statement_block& block) {
            // Three assignments and thirteen presets put the first try_begin at 16, so the first
            // test is at 17. The third test, over a register, is eight statements further on.
            const int first = static_cast<int>(3 + tests.size()) + 1;
            EXPECT_EQ(block.decoded_handler(first), handler_test_object + local_form); // a literal in a cell
            EXPECT_EQ(block.decoded_handler(first + 8), handler_test_object);
        });
        for (std::size_t k = 0; k < tests.size(); ++k)
            EXPECT_EQ(outcome.cells[60 + k], row.held[k]) << k;
        const auto said = [&](const std::string& line) {
            for (const std::string& text : outcome.shown)
                if (text.rfind(line, 0) == 0) return true;
            return outcome.log.find(line) != std::string::npos;
        };
        const std::string warning =
            "SCRIPT WARNING ON OPCODE " + std::to_string(row.opcode) + ": Invalid Player ID: ";
        for (const char* id : {"7", "-1", "300"})
            EXPECT_EQ(said(warning + id), row.reports) << id;
        EXPECT_EQ(said(warning + "4"), row.reports && row.role == network_mode_none);
        // The active test is a plain question: it answers no for a bad id without a message, so
        // for its rows nothing at all may be shown or logged.
        if (!row.reports) EXPECT_TRUE(outcome.shown.empty() && outcome.log.empty()) << outcome.log;
    }
}

TEST_F(Multiplayer_opcodes, ActiveTestNeedsAConnectedReadySlot) {
    join(5);
    net.session.slot(6).set_state(slot_active); // not ready yet
    struct Case {
        std::int64_t id;
        bool holds;
    };
    // Slot 6 has the state without ready, 7 was not joined, and -1 and 250 name no player in play.
    // All four must simply fail.
    for (const Case c : {Case{5, true}, Case{6, false}, Case{7, false}, Case{-1, false}, Case{250, false}})
        EXPECT_EQ(run({{op_player_is_active, {c.id}}}), c.holds) << c.id;
    EXPECT_TRUE(shown_texts().empty()) << "the test reports nothing";
}

TEST_F(Multiplayer_opcodes, LocalPlayerRows) {
    // Single player: no local player.
    set_role(network_mode_none);
    // The 5 shows that the local player row really writes -1 in single player, whereas the team
    // row leaves register 2 at its 0.
    game_session().registers[1] = 5;
    run({{op_store_local_player, {reg(1)}}, {op_store_local_team, {reg(2)}}});
    EXPECT_EQ(game_session().registers[1], -1);
    EXPECT_EQ(game_session().registers[2], 0) << "unchanged";

    set_role(network_mode_client);
    net.session.own_slot = 2;
    Multiplayer_player& me = join(2);
    me.team = 1;
    me.troop = 3;
    me.gold = 50;
    // op_set_local_troop checks against the current game's troop count, so a game has to exist
    // first. With a count of 10 there is no lower bound, so -5 is stored, while 10 is refused and
    // -5 stays.
    game_session().set_game(std::make_unique<Game>());
    current_game->troop_count = 10;
    run({{op_store_local_player, {reg(1)}},
         {op_store_local_team, {reg(2)}},
         {op_store_local_troop, {reg(3)}},
         {op_store_local_gold, {reg(4)}}});
    EXPECT_EQ(game_session().registers[1], 2);
    EXPECT_EQ(game_session().registers[2], 1);
    EXPECT_EQ(game_session().registers[3], 3);
    EXPECT_EQ(game_session().registers[4], 50);
    run({{op_set_local_troop, {-5}}});
    EXPECT_EQ(me.troop, -5) << "any value below the troop count";
    run({{op_set_local_troop, {10}}});
    EXPECT_EQ(me.troop, -5) << "the troop count itself is outside";
    EXPECT_TRUE(me.outgoing.empty()) << "nothing is sent";
}

TEST_F(Multiplayer_opcodes, ItemChoiceSlotsOutsideZeroToEightDoNothing) {
    // Makes 0 to 3 the valid item kinds, so that 4 below is the first invalid one. The count is
    // not session state and this fixture's own teardown does not touch it, so the test sets it
    // back to 0 at its end.
    item_kind_count = 4;
    Multiplayer_player& p = join(3);
    p.spawn_items[2] = 1;
    run({{op_set_player_item_choice, {3, 8, 2}}, {op_set_player_item_choice, {3, 9, 2}}});
    EXPECT_EQ(p.spawn_items[8], 2);
    EXPECT_EQ(p.spawn_flags[8], 0) << "a chosen item is not counted";
    run({{op_store_player_item_choice, {reg(1), 3, 2}}, {op_store_player_item_choice, {reg(2), 3, 9}}});
    EXPECT_EQ(game_session().registers[1], 1);
    EXPECT_EQ(game_session().registers[2], 0);
    // The kind is checked against the count: 4 is reported as invalid and the slot ends at -1, not
    // at the number that was passed.
    run({{op_set_player_item_choice, {3, 0, 4}}});
    EXPECT_EQ(p.spawn_items[0], -1);
    EXPECT_TRUE(shown("SCRIPT ERROR ON OPCODE 410: Invalid Item Kind ID: 4"));
    set_role(network_mode_client);
    run({{op_store_player_item_choice, {reg(3), 3, 2}}});
    EXPECT_EQ(game_session().registers[3], 0) << "server only";
    item_kind_count = 0;
}

TEST_F(Multiplayer_opcodes, AdminTestHoldsOnlyForGrantedAccess) {
    join(0, 3);
    join(4, 1);
    // Granting turns the ordinary kind 1 into kind 3, and taking it away makes the test fail
    // again. Slot 4 is not this side's own slot, so the answer rests on its admission kind alone.
    run({{op_set_player_admin, {4, 1}}});
    EXPECT_EQ(net.session.slot(4).admission_kind, 3);
    EXPECT_TRUE(run({{op_player_is_admin, {4}}}));
    run({{op_set_player_admin, {4, 0}}});
    EXPECT_FALSE(run({{op_player_is_admin, {4}}}));

    // A dedicated host: its own slot holds, but a free slot id is no administrator.
    set_role(network_mode_dedicated);
    // Slot 0 was joined here with kind 3, and that is what makes the test hold on a dedicated
    // host. The same slot joined with kind 1 fails there, as the next test shows.
    EXPECT_TRUE(run({{op_player_is_admin, {host_slot}}}));
    EXPECT_FALSE(run({{op_player_is_admin, {9}}}));
    EXPECT_FALSE(run({{op_player_is_admin, {4}}}));
}

// The scripts tell a dedicated host (no player of its own) from a host whose user plays by the role
// queries: a module spawns an agent for the hosting user only when the host is not dedicated. The
// hosting user's own slot is an administrator there even when nothing made it one.
TEST_F(Multiplayer_opcodes, TheRoleQueriesTellADedicatedHostFromOneWhoseUserPlays) {
    const struct {
        int mode;
        bool server, dedicated, multiplayer;
    } cases[] = {{network_mode_none, false, false, false},
                 {network_mode_client, false, false, true},
                 {network_mode_dedicated, true, true, true},
                 {network_mode_server, true, false, true}};
    for (const auto& c : cases) {
        set_role(c.mode);
        EXPECT_EQ(run({{op_is_server, {}}}), c.server) << c.mode;
        EXPECT_EQ(run({{op_is_dedicated_server, {}}}), c.dedicated) << c.mode;
        EXPECT_EQ(run({{op_is_multiplayer, {}}}), c.multiplayer) << c.mode;
    }
    // Kind 1 grants nothing, so the test can hold only through the exemption for the host's own
    // slot. That exemption applies when the hosting user plays and not on a dedicated host.
    join(0, 1);
    set_role(network_mode_server);
    EXPECT_TRUE(run({{op_player_is_admin, {host_slot}}}));
    set_role(network_mode_dedicated);
    EXPECT_FALSE(run({{op_player_is_admin, {host_slot}}})) << "a dedicated host's slot has no user to trust";
}

TEST_F(Multiplayer_opcodes, FlagAMirrorsIntoFlagBOffAClient) {
    Multiplayer_player& p = join(3);
    // The value 5 reads back as 1, and on the host the mirror follows as 1. The client's run below
    // then sets the flag to 0, which would show in the mirror if it were copied there as well.
    run({{op_set_player_flag_a, {3, 5, 1}}, {op_store_player_flag_a, {reg(1), 3}}});
    EXPECT_EQ(game_session().registers[1], 1);
    EXPECT_EQ(p.mute_mirror, 1);
    set_role(network_mode_client);
    run({{op_set_player_flag_a, {3, 0, 1}}});
    EXPECT_EQ(p.mute, 0);
    EXPECT_EQ(p.mute_mirror, 1) << "a client leaves the mirror alone";
}

// ---- the current profile

TEST_F(Multiplayer_opcodes, ProfileValueNeedsACurrentProfile) {
    // SetUp leaves no current profile, so both the read and the write do nothing and the 77
    // survives.
    game_session().registers[1] = 77;
    run({{op_store_profile_value, {reg(1)}}, {op_set_profile_value, {4}}});
    EXPECT_EQ(game_session().registers[1], 77);
    net.session.profiles.resize(2);
    net.session.current_profile = 1;
    run({{op_set_profile_value, {-2}}, {op_store_profile_value, {reg(1)}}});
    EXPECT_EQ(game_session().registers[1], -2);
    EXPECT_EQ(net.session.profiles[1].banner, -2);
    // Index 2 is one past the two profiles. It must count as having no profile, so register 2
    // keeps its 0.
    net.session.current_profile = 2;
    run({{op_store_profile_value, {reg(2)}}});
    EXPECT_EQ(game_session().registers[2], 0);
}

// ---- script events

TEST_F(Multiplayer_opcodes, ClientEventsGoToTheServerWithoutALocalCall) {
    set_role(network_mode_client);
    net.session.own_slot = 2;
    join(2);
    game_session().string_registers[1] = "hello {s2}";
    game_session().string_registers[2] = "there";
    run({{op_send_script_event, {40}},
         {op_send_script_event_4, {41, 1, 2, 3, 4}},
         {op_send_script_event_string, {42, 1}}});
    EXPECT_TRUE(scripts->calls.empty());
    // On a client the queue of slot 0 leads to the server. The message type is the base type plus
    // the number of values, so no values gives + 0 and four values gives + 4, and text has a type
    // of its own.
    EXPECT_EQ(sent_types(0),
              (std::vector<int>{c2s_script_event_0, c2s_script_event_0 + 4, c2s_script_event_string}));
}

TEST_F(Multiplayer_opcodes, SinglePlayerAndServerEventsRunTheGameScriptHere) {
    set_role(network_mode_none);
    net.session.own_slot = -1;
    run({{op_send_script_event_2, {9, 11, 12}}});
    ASSERT_EQ(scripts->calls.size(), 1u);
    const Session_module_scripts::Script_call& c = scripts->calls[0];
    EXPECT_EQ(c.slot, -1);
    EXPECT_EQ(c.event, 9);
    // The event carried two values, and the two that were not given arrive as 0.
    EXPECT_EQ(std::vector<std::int32_t>(c.values, c.values + 4), (std::vector<std::int32_t>{11, 12, 0, 0}));
    EXPECT_FALSE(c.has_text);

    set_role(network_mode_server);
    net.session.own_slot = 0;
    game_session().string_registers[1] = "text {s2}";
    game_session().string_registers[2] = "here";
    // The {s2} token is filled in before the script is called, so the script gets the finished
    // text and not the template.
    run({{op_send_script_event_string, {8, 1}}});
    ASSERT_EQ(scripts->calls.size(), 2u);
    EXPECT_EQ(scripts->calls[1].slot, 0);
    EXPECT_EQ(scripts->calls[1].text, "text here");
}

TEST_F(Multiplayer_opcodes, PlayerEventsAreTheServersAndSkipTheWireForTheLocalPlayer) {
    join(0, 3);
    join(3);
    game_session().string_registers[1] = "to you";
    // Slot 0 is the host's own, so the event calls the module script directly and leaves the
    // slot's queue empty.
    run({{op_send_player_event_string, {host_slot, 5, 1}}});
    ASSERT_EQ(scripts->calls.size(), 1u);
    EXPECT_EQ(scripts->calls[0].text, "to you");
    EXPECT_TRUE(net.session.slot(0).outgoing.empty());

    run({{op_send_player_event_1, {3, 6, 70}}, {op_send_player_event_string, {3, 7, 1}}});
    EXPECT_EQ(sent_types(3), (std::vector<int>{s2c_script_event_0 + 1, s2c_script_event_string}));
    // Still the one call from before: events for a remote player are only queued and must not also
    // run the script on the host.
    EXPECT_EQ(scripts->calls.size(), 1u);

    set_role(network_mode_client);
    net.session.slot(3).outgoing.clear();
    run({{op_send_player_event, {3, 6}}});
    EXPECT_TRUE(net.session.slot(3).outgoing.empty());
    EXPECT_EQ(scripts->calls.size(), 1u);
    EXPECT_TRUE(shown_texts().empty()) << "a client's call is not even checked";
}

// ---- web requests

bool replies_arrive(std::size_t count) {
    // Polls up to 500 times with 10 ms between looks, so it gives up after about five seconds. It
    // only counts the replies that are waiting and does not deliver them; the caller must call
    // deliver_http_replies once this returns true.
    for (int i = 0; i < 500; ++i) {
        if (waiting_http_replies().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(Multiplayer_opcodes, WebRequestAnswersReachTheReceivingScript) {
    // Flushes replies left from earlier before the list of answers is cleared. In the other order
    // a late reply could add an answer after the clearing and upset the counts below.
    deliver_http_replies();
    const std::vector<Session_module_scripts::Web_answer>& url_calls = Session_module_scripts::web_answers;
    Session_module_scripts::web_answers.clear();
    Http_test_server server;
    // The path is matched in its encoded form: the space in register 0's text arrives as %20 and
    // the bar as %7C.
    server.answer_body("/score?name=a%20b%7Cc", "12|word|-7");
    server.answer_body("/big", std::string(2 << 20, 'x'));
    game_session().string_registers[0] = "a b|c";
    game_session().string_registers[1] = (server.base() + "/score?name={s0}").c_str();
    game_session().string_registers[2] = (server.base() + "/big").c_str();
    run({{op_send_web_request, {1, 0}}});
    ASSERT_TRUE(replies_arrive(1));
    deliver_http_replies();
    ASSERT_EQ(url_calls.size(), 1u) << "the module's web answer script runs once";
    // The answer is split at the bars, and integers and texts are numbered separately. In
    // 12|word|-7 the -7 is the third field but the second integer, so it goes to register 1, and
    // the word goes to string register 0, replacing the text used in the request.
    EXPECT_EQ(url_calls[0].integers, 2);
    EXPECT_EQ(url_calls[0].texts, 1);
    EXPECT_EQ(url_calls[0].text_0, "word");
    EXPECT_EQ(game_session().registers[0], 12);
    EXPECT_EQ(game_session().registers[1], -7);
    EXPECT_STREQ(game_session().string_registers[0].c_str(), "word");

    run({{op_send_web_request, {2, 1}}});
    ASSERT_TRUE(replies_arrive(1));
    deliver_http_replies();
    ASSERT_EQ(url_calls.size(), 2u);
    EXPECT_EQ(url_calls[1].text_0, "ERROR") << "a body past 1 MiB fails";
}

TEST_F(Multiplayer_opcodes, WebAddressEncodesTokensByTheFlag) {
    game_session().string_registers[0] = "Ann \"x\"<y>\\{z}|^\x01\xC3\xA9&k=1";
    game_session().string_registers[1] = "plain-name_1";
    struct Case {
        const char* text;
        bool encode;
        const char* address;
    };
    // A caret in a token becomes a line feed, %0A, with either setting. Without the flag, & and =
    // pass through and the two bytes past ASCII become %C3%A9. With it, & and = become %26 and %3D
    // and those two bytes stay raw. The fixed part of the address keeps its own & and = in the
    // cases here.
    const Case cases[] = {
        {"http://h/p?n={s0}", false, "http://h/p?n=Ann%20%22x%22%3Cy%3E%5C%7Bz%7D%7C%0A%01%C3%A9&k=1"},
        {"http://h/p?n={s0}", true, "http://h/p?n=Ann%20%22x%22%3Cy%3E%5C%7Bz%7D%7C%0A%01\xC3\xA9%26k%3D1"},
        {"http://h/p?a=1&n={s1}", false, "http://h/p?a=1&n=plain-name_1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(web_request_address(c.text, c.encode), c.address) << c.text << " " << c.encode;
}

// ---- teams, kicks and bans

TEST_F(Multiplayer_opcodes, TeamWordsAndFactions) {
    // The game supplies the faction count that op_set_team_faction needs. With 5 factions, 4 is
    // the last valid one.
    game_session().set_game(std::make_unique<Game>());
    current_game->faction_count = 5;
    run({{op_set_team_word_1, {1, -4}},
         {op_set_team_word_2, {1, 9}},
         {op_set_team_word_2, {1, -1}},
         {op_set_team_word_3, {0, 6}},
         {op_store_team_word_1, {reg(1), 1}},
         {op_store_team_word_2, {reg(2), 1}},
         {op_store_team_word_3, {reg(3), 0}},
         {op_set_team_faction, {1, 4}},
         {op_set_team_faction, {2, 3}}});
    EXPECT_EQ(game_session().registers[1], -4);
    EXPECT_EQ(game_session().registers[2], 9) << "a negative word 2 is ignored";
    EXPECT_EQ(game_session().registers[3], 6);
    // Setting a faction writes it to next_team_words, while the read row takes it from the team's
    // current faction. That is why the test sets teams[0].faction directly before reading it back.
    EXPECT_EQ(net.session.next_team_words[1], 4);
    net.session.teams[0].faction = 2;
    run({{op_store_team_faction, {reg(4), 0}}, {op_store_team_word_0, {reg(5), 2}}});
    EXPECT_EQ(game_session().registers[4], 2);
    EXPECT_TRUE(shown("SCRIPT WARNING ON OPCODE 454: Invalid Team ID: 2"));
}

TEST_F(Multiplayer_opcodes, KickSparesTheHostAndAdministrators) {
    join(0, 3);
    join(4, 3);
    Multiplayer_player& p = join(5, 1);
    // Both are spared: slot 0 is the host's own, and slot 4 has the administrator kind 3.
    run({{op_kick_player, {host_slot}}, {op_kick_player, {4}}});
    EXPECT_FALSE(net.session.slot(0).leaving);
    EXPECT_FALSE(net.session.slot(4).leaving);
    run({{op_kick_player, {5}}});
    // A kick marks the slot as leaving and queues one s2c_kick. The slot is still there
    // afterwards, so its queue can be read.
    EXPECT_TRUE(p.leaving);
    EXPECT_EQ(sent_types(5), std::vector<int>{s2c_kick});
}

TEST_F(Multiplayer_opcodes, BanNeedsAValidBanningPlayerUnlessTemporary) {
    Multiplayer_player& p = join(5, 1);
    p.player_id = 0x55000123;
    // The operands are the player, whether the ban is temporary, and who bans. Nobody is in slot
    // 9, so a ban that is not temporary is refused before anything changes. The same row with the
    // temporary flag set goes through below, because the banning player is not checked then.
    run({{op_ban_player, {5, 0, 9}}});
    EXPECT_TRUE(shown("SCRIPT WARNING ON OPCODE 466: Invalid Player ID: 9"));
    EXPECT_FALSE(Network_manager::is_banned(net, p.player_id));
    EXPECT_FALSE(p.leaving);

    run({{op_ban_player, {5, 1, 9}}});
    EXPECT_TRUE(Network_manager::is_banned(net, p.player_id));
    EXPECT_TRUE(p.leaving);
    // The queue of ids and the list of temporary flags run in parallel: entry i of one belongs to
    // entry i of the other, so they have to grow together.
    EXPECT_EQ(net.session.ban_queue, std::vector<std::int64_t>{0x55000123});
    EXPECT_EQ(net.session.ban_temporary, std::vector<bool>{true});

    // A ban that is not temporary outlasts the hour of a temporary one.
    Multiplayer_player& q = join(6, 1);
    q.player_id = 0x77;
    // The host has to be in play here, because it is named as the banning player and this ban is
    // not temporary.
    join(0, 3);
    run({{op_ban_player, {6, 0, host_slot}}});
    EXPECT_TRUE(Network_manager::is_banned(net, 0x77));
    EXPECT_EQ(net.session.ban_temporary.back(), false);
    EXPECT_GT(net.manager.temporary_bans.back().expiry, network_now() + 1.0e9);
}

TEST_F(Multiplayer_opcodes, RememberedBanIsCarriedOutOnce) {
    run({{op_ban_remembered, {}}});
    EXPECT_TRUE(net.session.ban_queue.empty());
    Multiplayer_player& p = join(5, 1);
    p.player_id = 0xBEEF;
    run({{op_remember_ban, {5}}, {op_ban_remembered, {}}});
    EXPECT_TRUE(Network_manager::is_banned(net, 0xBEEF));
    EXPECT_TRUE(p.leaving);
    // Carrying the ban out uses it up, so a second call finds nothing pending and the queue keeps
    // its single entry.
    run({{op_ban_remembered, {}}});
    EXPECT_EQ(net.session.ban_queue.size(), 1u);

    // Only a server remembers.
    set_role(network_mode_client);
    run({{op_remember_ban, {5}}});
    EXPECT_FALSE(net.session.pending_ban.pending);
}

// ---- server settings

TEST_F(Multiplayer_opcodes, AnnouncedOptionsTravelTogetherToEveryPlayer) {
    join(0, 3);
    join(2);
    join(3);
    // Word 0 does not accept 4, so the second row neither changes the 3 nor sends anything. The
    // other three rows are accepted, which is why each remote player ends up with exactly three
    // messages from four rows.
    run({{op_set_server_option_0, {3}},
         {op_set_server_option_0, {4}},
         {op_set_server_option_7, {4}},
         {op_set_server_option_5, {2}}});
    EXPECT_EQ(net.manager.server_options[0], 3);
    EXPECT_EQ(net.manager.server_options[7], 4);
    EXPECT_EQ(net.manager.server_options[5], 2);
    EXPECT_EQ(sent_types(2), std::vector<int>(3, s2c_server_options));
    EXPECT_EQ(sent_types(3).size(), 3u);
    EXPECT_TRUE(net.session.slot(0).outgoing.empty());
}

TEST_F(Multiplayer_opcodes, OptionRangesAndSinglePlayer) {
    struct Case {
        Opcode set;
        int word;
        std::int64_t value;
        std::int32_t expected;
    };
    // Words 2 and 11 accept 1 and refuse the other values tried, while word 6 takes 9 and stores
    // it as 1. Word 4 accepts 100 and refuses 101.
    const Case cases[] = {
        {op_set_server_option_11, 11, 1, 1},   {op_set_server_option_11, 11, 2, 0},
        {op_set_server_option_2, 2, 1, 1},     {op_set_server_option_2, 2, -1, 0},
        {op_set_server_option_6, 6, 9, 1},     {op_set_server_option_10, 10, 1, 1},
        {op_set_server_option_4, 4, 100, 100}, {op_set_server_option_4, 4, 101, 0},
        {op_set_server_option_3, 3, 0, 0},     {op_set_server_option_3, 3, 55, 55},
    };
    for (const Case& c : cases) {
        // Starting from 0 makes a refused value visible, because the word then simply stays 0.
        net.manager.server_options[c.word] = 0;
        run({{c.set, {c.value}}});
        EXPECT_EQ(net.manager.server_options[c.word], c.expected) << c.set << " " << c.value;
    }
    net.manager.server_options[8] = 1;
    net.manager.server_options[0] = 2;
    set_role(network_mode_none);
    game_session().registers[1] = game_session().registers[2] = -9;
    run({{op_store_server_option_0, {reg(1)}},
         {op_store_server_option_8, {reg(2)}},
         {op_set_server_option_3, {7}}});
    EXPECT_EQ(game_session().registers[1], -9) << "multiplayer only";
    EXPECT_EQ(game_session().registers[2], 1) << "word 8 reads in any role";
    // The 55 was left by the last case above. Finding it here shows that the write of 7 was
    // ignored in single player.
    EXPECT_EQ(net.manager.server_options[3], 55);
}

// The seventh word, set by the scripts, lists the host on the master server; the combat speed beside it
// has nothing to do with the listing.
TEST_F(Multiplayer_opcodes, TheSeventhOptionWordListsTheHostWhateverTheCombatSpeed) {
    Http_test_server server;
    // Sends the master server requests to the local test server. It has to be set before the first
    // heartbeat pass, which is what makes those requests.
    set_master_server_address(server.base() + "/");
    server.answer_body("/handlerservers.ashx?type=ping", "4321|x");
    server.answer_body("/handlerservers.ashx?type=confirmping&rand=4321", "1");
    server.answer_body("/handlerservers.ashx?type=remove", "1");
    reset_clocks();
    // Fixes the clock at a known second, so the time that the heartbeat pass records can be
    // compared exactly.
    set_network_clock(1000.0);
    net.manager.server.reset_master_state();
    net.manager.server.game_port = default_game_port;
    join(0, 3);
    run({{op_set_server_option_6, {1}}, {op_set_server_option_7, {0}}});
    // Listing takes two requests: the ping is answered with 4321|x, and the number before the bar
    // is sent back as rand in the confirmation. The last request line must therefore be
    // confirmping.
    host_heartbeat_pass(net);
    EXPECT_EQ(net.manager.server.last_heartbeat_time, 1000.0) << "listed at combat speed 0";
    ASSERT_FALSE(server.request_lines().empty());
    EXPECT_NE(server.request_lines().back().find("type=confirmping"), std::string::npos);

    run({{op_set_server_option_6, {0}}, {op_set_server_option_7, {4}}});
    set_network_clock(1001.0);
    host_heartbeat_pass(net);
    // Taking the host off the list sets the heartbeat time to -1000, not to the clock's 1001. It
    // happens on the next pass, one second after the listing.
    EXPECT_EQ(net.manager.server.last_heartbeat_time, -1000.0) << "unlisted by the seventh word";
    EXPECT_NE(server.request_lines().back().find("type=remove"), std::string::npos);
    set_master_server_address("");
}

TEST_F(Multiplayer_opcodes, PlayerLimitAndWelcomeText) {
    // Both values lie outside the accepted range, so the default must survive. 200 is accepted
    // below and is written to both entries of the limit.
    for (std::int64_t v : {1, 201})
        run({{op_set_player_limit, {v}}});
    EXPECT_EQ(net.session.player_limit[0], default_player_limit);
    run({{op_set_player_limit, {200}}, {op_store_player_limit, {reg(1)}}});
    EXPECT_EQ(net.session.player_limit[0], 200);
    EXPECT_EQ(net.session.player_limit[1], 200);
    EXPECT_EQ(game_session().registers[1], 200);
    game_session().string_registers[3] = "Welcome, {s4}";
    game_session().string_registers[4] = "friend";
    // The token is filled in when the text is set, so what is kept is the finished line and later
    // changes to string register 4 do not reach it.
    run({{op_set_welcome_text, {3}}});
    EXPECT_STREQ(net.session.texts[1].c_str(), "Welcome, friend");
}

TEST_F(Multiplayer_opcodes, PasswordIsStoredButNeverLogged) {
    game_session().string_registers[5] = "Secret_77";
    game_session().string_registers[6] = "has space";
    // The second password contains a space and is refused, so the first one stays in force.
    run({{op_set_server_password, {5}}, {op_set_server_password, {6}}});
    EXPECT_STREQ(net.session.texts[3].c_str(), "Secret_77");
    EXPECT_EQ(log_text().find("Secret_77"), std::string::npos);
}

TEST_F(Multiplayer_opcodes, ServerNameFallsBackToANumberedName) {
    // The name can be changed only while option word 8 is set; the end of the test clears the word
    // to show that.
    net.manager.server_options[8] = 1;
    // "Server" and a number 0-9999.
    auto numbered = [](const std::string& name) {
        // Drops the six letters of Server, so Server42 leaves 42. The min keeps substr from
        // throwing on a name shorter than six characters, which then yields an empty string and
        // counts as not numbered.
        const std::string digits = name.substr(std::min<std::size_t>(6, name.size()));
        return name.rfind("Server", 0) == 0 && !digits.empty() && digits.size() <= 4 &&
               digits.find_first_not_of("0123456789") == std::string::npos;
    };
    struct Case {
        std::string text;
        bool kept;
    };
    // 49 characters is the longest name kept, and 50 is already too long. Brackets and a tilde are
    // allowed, while a space or an empty name leads to the numbered one.
    const Case cases[] = {{"Good_[Name]~", true},
                          {std::string(50, 'a'), false},
                          {"two words", false},
                          {"", false},
                          {std::string(49, 'b'), true}};
    for (const Case& c : cases) {
        // A name that is neither the requested one nor a numbered one, so a row that did nothing
        // would fail both checks.
        net.session.server_name() = "before";
        game_session().string_registers[7] = c.text.c_str();
        run({{op_set_server_name, {7}}});
        const std::string name = net.session.server_name().c_str();
        if (c.kept)
            EXPECT_EQ(name, c.text);
        else
            EXPECT_TRUE(numbered(name)) << c.text << " -> " << name;
    }
    // Without word 8 the name stays.
    net.manager.server_options[8] = 0;
    net.session.server_name() = "kept";
    // String register 7 still holds the 49 letters that were accepted a moment ago, so the cleared
    // option word is the only reason for the name to stay.
    run({{op_set_server_name, {7}}});
    EXPECT_STREQ(net.session.server_name().c_str(), "kept");
}

TEST_F(Multiplayer_opcodes, CountedItemTestIsTheServersAndRangeChecked) {
    Multiplayer_player& p = join(3);
    // The flag is set for slot 1 alone, so the test holds there and fails for slot 2. Slot 9 has
    // no flag to look at, and the row then counts as holding.
    p.spawn_flags[1] = 1;
    EXPECT_TRUE(run({{op_player_item_counted, {3, 1}}}));
    EXPECT_FALSE(run({{op_player_item_counted, {3, 2}}}));
    EXPECT_TRUE(run({{op_player_item_counted, {3, 9}}})) << "a slot past 8 does nothing";
}

} // namespace
