/*
 * These tests check script slots twice: first on Slot_array directly, then through script
 * statements run against a small Game. The Slot_opcodes fixture installs a new Game and empties
 * the shared hook arrays before each test, then runs statements one at a time, each in its own
 * block. Effects are read back from the slot arrays, the script registers and the list of shown
 * messages. An opcode here is a family number plus an object kind: 500 sets, 520 gets, 540 tests
 * for equal and 560 tests for greater or equal.
 */
#include "program/src/services/Null_providers.h"
#include "program/src/data/Game_session.h"
#include "script_test_support.h"

#include "program/src/data/Faction.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"

#include <memory>

namespace {

TEST(Slot_array, GrowsByTheScriptRuleAndRefusesNumbersPastTheLimit) {
    Slot_array slots;
    EXPECT_TRUE(slots.set(0, 7));
    EXPECT_EQ(slots.count, 16);
    EXPECT_EQ(slots.get(15), 0);
    EXPECT_EQ(slots.get(16), 0); // past the end, and reading does not grow
    EXPECT_EQ(slots.count, 16);
    // Slot 16 is the first one past a length of 16, so this write doubles the length to 32.
    EXPECT_TRUE(slots.set(16, -1));
    EXPECT_EQ(slots.count, 32);
    EXPECT_TRUE(slots.set(max_slot_index, 5));
    EXPECT_EQ(slots.count, 1048576);
    // A refused write returns false and must leave both the length and the stored values as they
    // were.
    EXPECT_FALSE(slots.set(max_slot_index + 1, 5));
    EXPECT_FALSE(slots.set(-1, 5));
    EXPECT_EQ(slots.count, 1048576);
    EXPECT_EQ(slots.get(0), 7);
    EXPECT_EQ(slots.get(16), -1);
    EXPECT_EQ(slots.get(max_slot_index), 5);
    // Slots that were skipped over by a high write count as present and read 0.
    EXPECT_EQ(slots.get(max_slot_index - 1), 0);
    EXPECT_EQ(slots.get(-1), 0);
}

TEST(Slot_array, OneHighSlotOnManyObjectsStaysSmall) {
    // A full-length array per object would take 8 MB each, 8 GB for these.
    constexpr int objects = 1000;
    auto arrays = std::make_unique<Slot_array[]>(objects);
    std::size_t bytes = 0;
    for (int i = 0; i < objects; ++i) {
        arrays[i].set(max_slot_index, i);
        arrays[i].set(1000, i); // the top of the dense prefix
        // Writing 0 far above the prefix must read back as 0 and still fit the byte limit below.
        arrays[i].set(300000, 0);
        bytes += arrays[i].stored_bytes();
    }
    // 16 << 20 is 16,777,216 bytes, or about 16 KB per array. Slots 0 to 1000 at 8 bytes each
    // already need about 8 KB of that.
    EXPECT_LT(bytes, std::size_t{16} << 20);
    // Array 0 was given nothing but zeros, yet its length must be 1048576 too, so the length
    // follows the slot number written and not the value.
    for (int i = 0; i < objects; i += 97) {
        EXPECT_EQ(arrays[i].count, 1048576);
        EXPECT_EQ(arrays[i].get(max_slot_index), i);
        EXPECT_EQ(arrays[i].get(1000), i);
        EXPECT_EQ(arrays[i].get(300000), 0);
    }
}

TEST(Slot_array, ResizeKeepsValuesBelowTheNewLength) {
    Slot_array slots;
    // Each value equals its slot number, so a value that lands in the wrong slot shows up at once.
    for (std::int64_t i : {3LL, 900LL, 5000LL, 5100LL, 70000LL})
        slots.set(i, i);
    // The cut falls between 5000 and 5100, which both lie above slot 1000, the top of the dense
    // prefix.
    slots.resize(5050);
    EXPECT_EQ(slots.count, 5050);
    EXPECT_EQ(slots.get(900), 900);
    EXPECT_EQ(slots.get(5000), 5000);
    // Growing again must not bring back what the shorter length cut off.
    slots.resize(1 << 20);
    EXPECT_EQ(slots.get(5100), 0);
    EXPECT_EQ(slots.get(70000), 0);
    // This cut falls inside the dense prefix: slot 3 stays and slot 900 goes.
    slots.resize(10);
    EXPECT_EQ(slots.get(3), 3);
    EXPECT_EQ(slots.get(900), 0);
    // A negative length is taken as 0.
    slots.resize(-5);
    EXPECT_EQ(slots.count, 0);
}

// Team records (kind 9) and parties (kind 1) answered by the layer above.
Slot_array hook_arrays[2][8];

// Slot kind 9 kept outside the Game's tables.
class Outside_slots : public Null_mission_service {
  public:
    // The pointer leads straight into hook_arrays, so a test can look at what a statement stored
    // without asking the service.
    Slot_array* object_slots(int kind, int id) override { return kind == 9 ? &hook_arrays[0][id] : nullptr; }
};

class Slot_opcodes : public Script_test {
  protected:
    // A member, because the service must outlive SetUp and answer the statements that the test
    // body runs.
    Outside_slots outside_slots;

    void SetUp() override {
        Script_test::SetUp();
        // These arrays are global and would carry slots from one test into the next, while the
        // tables below come new with each Game.
        for (auto& kind : hook_arrays)
            for (Slot_array& a : kind)
                a = Slot_array();
        // The tables are filled through current_game, so the new Game has to be installed first.
        game_session().set_game(std::make_unique<Game>());
        Game& g = *current_game;
        g.troops = std::make_unique<Troop[]>(3);
        g.troop_count = 3;
        g.factions = std::make_unique<Faction[]>(2);
        g.faction_count = 2;
        g.scenes = std::make_unique<Site[]>(2);
        g.scene_count = 2;
        g.quests = std::make_unique<Quest[]>(2);
        g.quest_count = 2;
        g.module_data_loaded = 1;
        program_context().set_mission(outside_slots);
    }

    // Runs one statement; its result.
    bool run(Op op) {
        // False means that a condition failed. An action gives true even when its object id is
        // bad.
        Statement_block block;
        load_ops(block, {op});
        return block.run(0);
    }
};

TEST_F(Slot_opcodes, SetGetAndTestOnEveryKindHeldHere) {
    Game& g = *current_game;
    struct Case {
        int kind;
        const Slot_array* slots;
    } cases[] = {{0, &g.troops[2].slots},
                 {2, &g.factions[1].slots},
                 {3, &g.scenes[1].slots},
                 {6, &g.quests[1].slots},
                 {9, &hook_arrays[0][1]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // This picks the last entry of each Game table: troop 2 of three, and entry 1 of two for
        // the others.
        const int object = c.kind == 0 ? 2 : 1;
        EXPECT_TRUE(run({500 + c.kind, {object, 70, 5}}));
        EXPECT_EQ(c.slots->get(70), 5);
        // Slot 70 does not fit in a length of 64, so doubling stops at 128.
        EXPECT_EQ(c.slots->count, 128);
        // A value the slot never holds, so the 5 below must come from the get statement.
        game_session().registers[0] = -9;
        // The get family takes its destination register first, then the object and the slot.
        EXPECT_TRUE(run({520 + c.kind, {reg(0), object, 70}}));
        EXPECT_EQ(game_session().registers[0], 5);
        EXPECT_TRUE(run({540 + c.kind, {object, 70, 5}}));
        EXPECT_FALSE(run({540 + c.kind, {object, 70, 4}}));
        EXPECT_TRUE(run({560 + c.kind, {object, 70, 5}}));
        // The stored value is the left side: 5 >= -5 holds, 5 >= 6 does not.
        EXPECT_TRUE(run({560 + c.kind, {object, 70, -5}}));
        EXPECT_FALSE(run({560 + c.kind, {object, 70, 6}}));
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(Slot_opcodes, AllSixtyFourBitsCount) {
    // The low 32 bits of this value are 3, so a comparison that dropped the upper half would take
    // it for a plain 3.
    game_session().registers[1] = (1LL << 40) + 3;
    run({op_troop_set_slot, {0, 1, reg(1)}});
    EXPECT_TRUE(run({op_troop_slot_eq, {0, 1, reg(1)}}));
    EXPECT_FALSE(run({op_troop_slot_eq, {0, 1, 3}}));
    // The low 32 bits here are all zero. Cut to 32 bits the value would be 0, and 0 >= -1 would
    // wrongly hold.
    game_session().registers[2] = -(1LL << 40);
    run({op_troop_set_slot, {0, 2, reg(2)}});
    EXPECT_FALSE(run({op_troop_slot_ge, {0, 2, -1}})); // signed comparison
}

TEST_F(Slot_opcodes, SlotNumbersOutsideTheRangeDoNothingSilently) {
    EXPECT_TRUE(run({op_troop_set_slot, {0, max_slot_index, 8}}));
    EXPECT_EQ(current_game->troops[0].slots.count, 1048576);
    game_session().registers[1] = max_slot_index + 1;
    for (std::int64_t slot : {reg(1), std::int64_t{-1}}) {
        EXPECT_TRUE(run({op_troop_set_slot, {0, slot, 8}}));
        // The get must overwrite this 3 with 0, not leave the register alone.
        game_session().registers[0] = 3;
        EXPECT_TRUE(run({op_troop_get_slot, {reg(0), 0, slot}}));
        EXPECT_EQ(game_session().registers[0], 0);
        EXPECT_FALSE(run({op_troop_slot_eq, {0, slot, 0}})); // an invalid slot holds nothing, not even 0
        EXPECT_FALSE(run({op_troop_slot_ge, {0, slot, 0}}));
    }
    EXPECT_EQ(current_game->troops[0].slots.count, 1048576);
    EXPECT_TRUE(shown.empty());
}

TEST_F(Slot_opcodes, InvalidObjectsAreReported) {
    // A get on an invalid troop still writes its register, replacing this 4 with 0.
    game_session().registers[0] = 4;
    EXPECT_TRUE(run({op_troop_get_slot, {reg(0), 9, 0}}));
    EXPECT_EQ(game_session().registers[0], 0);
    EXPECT_FALSE(run({op_troop_slot_eq, {9, 0, 0}}));
    // The bad id makes the test false and the negation turns that into true. The report prints the
    // whole opcode word with its flag: 540 - 2147483648 = -2147483108.
    EXPECT_TRUE(run(negated({op_troop_slot_eq, {9, 0, 0}})));
    EXPECT_TRUE(
        run({op_troop_set_slot, {-1, 0, 0}})); // an action with a bad id does nothing and the block goes on
    EXPECT_EQ(shown_texts(), (std::vector<std::string>{
                                 "SCRIPT ERROR ON OPCODE 520: Invalid Troop ID: 9; LINE NO: 0:",
                                 "At test block.",
                                 "At test block.",
                                 "SCRIPT ERROR ON OPCODE 540: Invalid Troop ID: 9; LINE NO: 0:",
                                 "At test block.",
                                 "At test block.",
                                 "SCRIPT ERROR ON OPCODE -2147483108: Invalid Troop ID: 9; LINE NO: 0:",
                                 "At test block.",
                                 "At test block.",
                                 "SCRIPT ERROR ON OPCODE 500: Invalid Troop ID: -1; LINE NO: 0:",
                                 "At test block.",
                                 "At test block.",
                             }));

    // Each kind's own validator; team records are checked silently.
    const struct {
        // Added to the 560 family, so kind 1 runs opcode 561. A null message marks a kind that
        // must stay silent.
        int kind;
        const char* message;
    } kinds[] = {
        {1, "SCRIPT ERROR ON OPCODE 561: Invalid Party ID: 99; LINE NO: 0:"},
        {2, "SCRIPT ERROR ON OPCODE 562: Invalid Faction ID: 99; LINE NO: 0:"},
        {3, "SCRIPT ERROR ON OPCODE 563: Invalid Scene ID: 99; LINE NO: 0:"},
        {4, "SCRIPT ERROR ON OPCODE 564: Invalid Party Template ID: 99; LINE NO: 0:"},
        {5, "SCRIPT WARNING ON OPCODE 565: Invalid Agent ID: 99; LINE NO: 0:"},
        {6, "SCRIPT ERROR ON OPCODE 566: Invalid Quest ID: 99; LINE NO: 0:"},
        {7, "SCRIPT ERROR ON OPCODE 567: Invalid Item Kind ID: 99; LINE NO: 0:"},
        {8, "SCRIPT WARNING ON OPCODE 568: Invalid Player ID: 99; LINE NO: 0:"},
        {9, nullptr},
        {10, "SCRIPT WARNING ON OPCODE 570: Invalid Scene_prop Instance ID: 99; LINE NO: 0:"},
    };
    for (const auto& k : kinds) {
        // Shown texts pile up over runs, and at(0) below must see the first text of this kind
        // alone.
        shown.clear();
        // The value compared is 0, so a bad object that was merely read as 0 would pass. The false
        // result shows that the test fails on the object itself.
        EXPECT_FALSE(run({op_troop_slot_ge + k.kind, {99, 0, 0}})) << k.kind;
        if (k.message)
            EXPECT_EQ(shown_texts().at(0), k.message);
        else
            EXPECT_TRUE(shown.empty());
    }
    // Team 8 is past the team records: 0, and nothing reported.
    shown.clear();
    game_session().registers[0] = 4;
    EXPECT_TRUE(run({op_team_get_slot, {reg(0), 8, 0}}));
    EXPECT_EQ(game_session().registers[0], 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(Slot_opcodes, ItemKindsAndPartyTemplatesKeepTheirSlots) {
    // These two tables are globals outside the Game, so the fixture does not renew them and this
    // test has to fill and empty them itself.
    item_kinds = std::make_unique<Item_kind[]>(3);
    item_kind_count = 3;
    party_templates = std::make_unique<Party_template[]>(2);
    party_template_count = 2;
    EXPECT_TRUE(run({op_item_set_slot, {1, 0, 5}}));
    EXPECT_TRUE(run({op_party_template_set_slot, {1, 2, 9}}));
    game_session().registers[0] = 4;
    EXPECT_TRUE(run({op_item_get_slot, {reg(0), 1, 0}}));
    EXPECT_EQ(game_session().registers[0], 5);
    EXPECT_TRUE(run({op_item_slot_eq, {1, 0, 5}}));
    EXPECT_EQ(item_kinds[1].slots.get(0), 5);
    EXPECT_EQ(item_kinds[0].slots.get(0), 0);
    EXPECT_EQ(party_templates[1].slots.get(2), 9);
    EXPECT_TRUE(shown.empty());
    // The checks above use EXPECT and not ASSERT, so a failed one still reaches this cleanup and
    // later tests find the tables empty.
    item_kind_count = 0;
    item_kinds.reset();
    party_template_count = 0;
    party_templates.reset();
}

} // namespace

namespace {

// Party slots live on the campaign's party records, which save games keep.
TEST_F(Slot_opcodes, PartiesKeepTheirSlotsOnTheirRecords) {
    Game& g = *current_game;
    // Takes id 0, so the party under test gets id 1 and a mix-up with the first record would be
    // noticed.
    g.create_party();
    const int party = g.create_party();
    EXPECT_TRUE(run({op_party_set_slot, {party, 40, -7}}));
    EXPECT_EQ(g.parties.get(party).slots.get(40), -7);
    // Writing to party 1 must not even lengthen the array of party 0.
    EXPECT_EQ(g.parties.get(0).slots.count, 0);
    game_session().registers[0] = 4;
    EXPECT_TRUE(run({op_party_get_slot, {reg(0), party, 40}}));
    EXPECT_EQ(game_session().registers[0], -7);
    EXPECT_TRUE(run({op_party_slot_eq, {party, 40, -7}}));
    EXPECT_TRUE(run({op_party_slot_ge, {party, 40, -8}}));
    EXPECT_TRUE(shown.empty());

    // Once its record is removed the id is invalid. The set is still an action, so it reports the
    // id and returns true.
    g.parties.remove(party);
    EXPECT_TRUE(run({op_party_set_slot, {party, 40, 3}}));
    EXPECT_EQ(shown_texts().at(0), "SCRIPT ERROR ON OPCODE 501: Invalid Party ID: 1; LINE NO: 0:");
}

} // namespace
