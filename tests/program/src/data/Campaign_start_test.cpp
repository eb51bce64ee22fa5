// The pieces of a campaign start that stand alone: the equipment roll and trigger phases.
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Trigger.h"
#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

namespace {

// Fills the global item kind table, so that an inventory item's kind number is an index into the
// list below: 0 bow, 1 arrows, 2 one-hander, 3 shield, 4 helmet, 5 two-hander.
class Equipment_roll : public ::testing::Test {
  protected:
    // Kinds by type; the price orders the choice among fitting items.
    void SetUp() override {
        const int types[] = {item_type_bow,    item_type_arrows,     item_type_one_handed,
                             item_type_shield, item_type_head_armor, item_type_two_handed};
        item_kind_count = static_cast<int>(std::size(types));
        item_kinds = std::make_unique<Item_kind[]>(static_cast<std::size_t>(item_kind_count));
        for (int i = 0; i < item_kind_count; ++i) {
            item_kinds[i].flags = static_cast<std::uint64_t>(types[i]);
            item_kinds[i].price = 100;
        }
        // Or-ed in so that the type already stored in the same word stays readable.
        item_kinds[5].flags |= 0x200000; // held in both hands
    }
    // The table and its count are globals, so both go back together and no count outlives its
    // table.
    void TearDown() override {
        item_kinds.reset();
        item_kind_count = 0;
    }
    // Fills inventory slots from 0 in list order, so a kind's place in the list is the slot the
    // tests check afterwards.
    void give(Troop& troop, std::initializer_list<int> kinds) {
        int i = 0;
        for (int kind : kinds)
            troop.inventory[i++].set_kind(kind);
    }
    int equipped(const Troop& troop, int slot) const { return troop.equipment[slot].kind; }
};

TEST_F(Equipment_roll, ABowBringsItsArrowsBeforeAnythingElseAndAOneHanderAShield) {
    Troop troop;
    troop.flags = 0x4000000 | 0x2000000 | 0x400000; // guaranteed ranged weapon, shield and helmet
    // The one-hander lies in the first slot, yet the bow takes equipment slot 0 and the arrows
    // slot 1: the choice does not follow inventory order.
    give(troop, {2, 1, 0, 4, 3});
    troop.choose_equipment();
    EXPECT_EQ(equipped(troop, 0), 0);
    EXPECT_EQ(equipped(troop, 1), 1);
    EXPECT_EQ(equipped(troop, 2), 2);
    EXPECT_EQ(equipped(troop, 3), 3); // the one-handed sword allows the guaranteed shield
    EXPECT_EQ(equipped(troop, 4), 4);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(troop.inventory[i].kind, -1) << i;
}

TEST_F(Equipment_roll, ATwoHanderAllowsNoShieldAndFlag0x20KeepsEverything) {
    Troop troop;
    troop.flags = 0x2000000;
    // The shield is guaranteed by the flag but cannot join a weapon held in both hands, so it
    // stays in inventory slot 1.
    give(troop, {5, 3});
    troop.choose_equipment();
    EXPECT_EQ(equipped(troop, 0), 5);
    EXPECT_EQ(equipped(troop, 1), -1);
    EXPECT_EQ(troop.inventory[1].kind, 3);

    Troop keeper;
    keeper.flags = 0x20;
    give(keeper, {2});
    keeper.equipment[3].set_kind(1);
    keeper.choose_equipment();
    EXPECT_EQ(equipped(keeper, 3), 1);
    EXPECT_EQ(equipped(keeper, 0), -1);
}

TEST_F(Equipment_roll, RollingAgainGivesTheSameEquipment) {
    Troop troop;
    troop.flags = 0x4000000;
    give(troop, {0, 1, 2, 3, 4, 5});
    troop.choose_equipment();
    Item first[troop_equipment_size];
    std::copy(std::begin(troop.equipment), std::end(troop.equipment), first);
    troop.choose_equipment();
    for (int slot = 0; slot < troop_equipment_size; ++slot)
        EXPECT_EQ(troop.equipment[slot].kind, first[slot].kind) << slot;
}

TEST(Trigger_phase, TheLastCheckLiesADrawnFractionOfTheIntervalBack) {
    reset_clocks();
    // An hour is 100000 ticks here. A draw of 0.25 puts the two-hour trigger 50000 ticks back, at
    // 550000, and the 24-hour one 600000 back, at 0.
    Clocks[campaign_clock] = 600000;
    Trigger trigger;
    trigger.check_interval = 2.0f;
    trigger.set_clock(campaign_clock);
    Simple_trigger simple;
    simple.interval = 24.0f;
    simple.clock = campaign_clock;
    // The two draws are taken first to predict the result, then the seed is set again so the calls
    // below get the same numbers. This holds only while each call draws once and in this order.
    Random_seed = 77;
    const float r1 = random_float();
    const float r2 = random_float();
    Random_seed = 77;
    trigger.randomize_phase();
    simple.randomize_last_run();
    EXPECT_EQ(trigger.interval_timer.start, 600000 - static_cast<std::int64_t>(r1 * 2.0f * 100000.0f));
    EXPECT_EQ(simple.last_run, 600000 - static_cast<std::int64_t>(r2 * 24.0f * 100000.0f));
    EXPECT_LE(trigger.interval_timer.start, 600000);
    reset_clocks();
    reset_random_generators();
}

} // namespace
