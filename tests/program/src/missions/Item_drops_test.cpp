// Agents taking items from the ground and dropping them: the slot a picked item goes to, what a drop
// takes with it, the requests of the pick-up and drop keys, and what the player is told.
#include "program/src/agents/Agent_equipment.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/missions/Item_drops.h"
#include "tests/program/src/missions/Spawn_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace spawn_test;

// Two more kinds for the launcher rules: the axe becomes a crossbow, the battle helm its bolts.
constexpr int crossbow = axe;
// Both names reuse kinds of the fixture, whose flags SetUp overwrites, so the axe and the battle
// helm cannot serve as themselves in these tests.
constexpr int bolts = battle_helm;

// The low byte of word holds the spent count, so item_of(arrows, 12) writes 0x0C there and leaves
// the higher bits as set_kind made them. The count has to fit in that byte; 0 leaves the word
// untouched.
Item item_of(int kind, int used = 0) {
    Item item;
    item.set_kind(kind);
    if (used > 0) item.word = (item.word & ~0xFFu) | static_cast<std::uint32_t>(used);
    return item;
}

// Holds one player agent with emptied slots and a known position. A test fills the slots with
// give, acts, and reads the result from the agent, from objects for the ground, from messages for
// the log and from fired for the events.
class Item_drops_test : public Spawn_fixture {
  protected:
    int player_id = -1;
    // The interface's history outlives a test, so its length at the start marks where this test's
    // lines begin.
    std::size_t history_before = 0;

    // The watched events since the last clear, in order: the event, then trigger parameters 1-3.
    std::vector<std::vector<std::int64_t>> fired() const {
        std::vector<std::vector<std::int64_t>> out;
        for (const Event_triggers::Run& run : triggers->log())
            out.push_back({run.event, run.parameters[0], run.parameters[1], run.parameters[2]});
        return out;
    }

    void SetUp() override {
        // Comes first, because everything below alters the kinds, the mission and the triggers
        // that the base fixture provides.
        Spawn_fixture::SetUp();
        watch_events({-25, -53, -54}); // spawns, items picked up and dropped
        // Assigned, not or-ed, so that nothing of the axe's own type remains.
        item_kinds[crossbow].flags = item_type_crossbow | kind_right_hand;
        item_kinds[bolts].flags = item_type_bolts;
        // A stack with 12 spent therefore has 8 bolts left.
        item_kinds[bolts].max_ammo = 20;
        item_kinds[shield].hit_points = 100;
        // The texts the drops show (the fixture's tear-down empties the table).
        language_string_table.set_text(qorString("ui_dropping"), qorString("Dropping %s."));
        language_string_table.set_text(qorString("ui_picking_up"), qorString("Picking up %s."));
        language_string_table.set_text(qorString("ui_unable_to_take"), qorString("No room."));
        UI_manager.ui_enabled = true;
        history_before = UI_manager.history.size();
        module_settings.mission_object_prune_time = 60;
        Agent_spawn spawn;
        spawn.frame = &mission->entry_points[0].current;
        spawn.from.troop = player;
        player_id = mission->spawn_agent_with_horse(spawn);
        mission->player_agent = player_id;
        // Whatever the spawn equipped is thrown away, so a test knows that the slots it does not
        // fill are empty.
        for (Item& item : agent().items)
            item = Item{};
        // Away from the origin and above height 0, so a drop that ignored the agent's place would
        // show. The position is kept equal to the movement frame.
        agent().movement_frame.o = {4.0f, 5.0f, 2.0f, 1.0f};
        agent().position = agent().movement_frame.o;
    }
    // Looked up afresh on each call instead of being kept as a pointer into the pool.
    Agent& agent() { return *mission->agents.record_at(player_id); }
    // Fills from slot 0 upwards and leaves the slots past the list as they are, so a later,
    // shorter call would not clear them.
    void give(std::initializer_list<Item> items) {
        int slot = 0;
        for (const Item& item : items)
            agent().items[slot++] = item;
    }
    // The pointers lead into the mission's pool and are of use only until an object is removed.
    std::vector<const Mission_object_record*> objects() const {
        std::vector<const Mission_object_record*> out;
        for (int id = mission->mission_objects.first_used(); id < mission->mission_objects.count;
             mission->mission_objects.next_used(id))
            out.push_back(mission->mission_objects.record_at(id));
        return out;
    }
    // The message log's lines since the test began.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (std::size_t i = history_before; i < UI_manager.history.size(); ++i)
            out.push_back(UI_manager.history[i].c_str());
        return out;
    }
};

TEST_F(Item_drops_test, PickedItemsChooseTheirSlot) {
    struct Case {
        const char* name;
        std::vector<Item> held;
        int right; // wielded slot of the right hand, -1 none
        Item picked;
        int slot;         // where the item lands, -1 refused
        int spent_after;  // spent count of that slot afterwards (merges)
        int dropped_kind; // the item put on the ground for it, -1 none
    };
    // A quiver here holds 30 arrows, so 20 spent means ten left. Ten fit into a quiver with 12
    // spent, leaving 12 - 10 = 2 spent. With 5 spent they do not fit and go to free slot 3, still
    // at 20. With no free slot they fill the quiver to 0 spent and five are lost. Of two exhausted
    // stacks in slots 1 and 3, slot 3 gives way. A single arrow left, 29 spent, is refused.
    const Case cases[] = {
        {"ten arrows merge into a quiver with 12 spent",
         {item_of(bow), item_of(arrows, 12), item_of(sword)},
         0,
         item_of(arrows, 20),
         1,
         2,
         -1},
        {"ten arrows with 5 spent take the free slot",
         {item_of(bow), item_of(arrows, 5), item_of(sword)},
         0,
         item_of(arrows, 20),
         3,
         20,
         -1},
        {"no free slot: the quiver with a spent count takes them, surplus lost",
         {item_of(bow), item_of(arrows, 5), item_of(sword), item_of(shield)},
         2,
         item_of(arrows, 20),
         1,
         0,
         -1},
        {"an exhausted stack is replaced, the last one found",
         {item_of(bow), item_of(arrows, 30), item_of(sword), item_of(arrows, 30)},
         2,
         item_of(javelin),
         3,
         0,
         -1},
        {"a sword replaces the wielded weapon",
         {item_of(bow), item_of(arrows), item_of(sword), item_of(shield)},
         2,
         item_of(pike),
         2,
         0,
         sword},
        {"nothing in the right hand: no room",
         {item_of(bow), item_of(arrows), item_of(sword), item_of(javelin)},
         -1,
         item_of(pike),
         -1,
         0,
         -1},
        {"arrows for the wielded bow without a second bow are refused",
         {item_of(bow), item_of(bolts), item_of(sword), item_of(shield)},
         0,
         item_of(arrows, 10),
         -1,
         0,
         -1},
        {"almost empty ammunition is refused",
         {item_of(bow), item_of(bolts), item_of(sword), item_of(shield)},
         2,
         item_of(arrows, 29),
         -1,
         0,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one mission, so what an earlier case put on the ground is cleared before
        // this one is counted.
        for (int id = mission->mission_objects.first_used(); id < mission->mission_objects.count;
             mission->mission_objects.next_used(id))
            mission->remove_mission_object(id, false);
        for (Item& item : agent().items)
            item = Item{};
        for (std::size_t i = 0; i < c.held.size(); ++i)
            agent().items[i] = c.held[i];
        // Set directly and not by wielding, so the hands are exactly as the case says, whatever
        // the one before left.
        agent().wielded_item[0] = c.right;
        agent().wielded_item[1] = -1;
        agent().two_handed = 0;
        const bool taken = mission->agent_pick_up_item(player_id, c.picked);
        // A slot of -1 stands for a refusal, and then the call has to return false.
        EXPECT_EQ(taken, c.slot >= 0);
        if (c.slot >= 0) {
            EXPECT_EQ(agent().items[c.slot].kind, c.picked.kind);
            EXPECT_EQ(agent().items[c.slot].get_used_count(), c.spent_after);
        }
        const auto on_ground = objects();
        if (c.dropped_kind >= 0) {
            ASSERT_EQ(on_ground.size(), 1u);
            EXPECT_EQ(on_ground[0]->sub_kind_id, c.dropped_kind);
            // The same type that spawn_dropped_item is given for dropped items further down.
            EXPECT_EQ(on_ground[0]->meta_type, 6);
        } else {
            EXPECT_TRUE(on_ground.empty());
        }
    }
}

// Picking up rounds that go into the quiver changes no hand, yet it stops a reload under way: the
// reload would otherwise finish with nothing credited.
TEST_F(Item_drops_test, APickUpStopsAReload) {
    give({item_of(crossbow, 1), item_of(bolts, 12)});
    agent().wielded_item[0] = 0;
    agent().refresh_wielded_items(); // the hands as they were shown
    Action_channel& upper = agent().action_channels[upper_channel];
    // Current and next action are both set, so the channel stands in the middle of the reload.
    upper.action = upper.next_action = 184; // a crossbow reload
    upper.held_flags = 70;
    // The picked stack has 20 - 15 = 5 bolts left, which brings the 12 spent down to 7.
    ASSERT_TRUE(mission->agent_pick_up_item(player_id, item_of(bolts, 15)));
    EXPECT_EQ(agent().items[1].get_used_count(), 7) << "merged: no hand changed";
    EXPECT_EQ(agent().wielded_item[0], 0);
    // The next action falls to -1 although the crossbow is still in hand, which is how the stopped
    // reload shows.
    EXPECT_EQ(upper.next_action, -1);
}

TEST_F(Item_drops_test, ABowForABowKeepsTheArrowsAndIsWielded) {
    give({item_of(bow), item_of(arrows, 3), item_of(sword), item_of(shield)});
    agent().wielded_item[0] = 0;
    Item better = item_of(bow);
    // The modifier tells the new bow from the old one, as both are of the same kind.
    better.set_modifier(2);
    ASSERT_TRUE(mission->agent_pick_up_item(player_id, better));
    const auto on_ground = objects();
    ASSERT_EQ(on_ground.size(), 1u);
    EXPECT_EQ(on_ground[0]->sub_kind_id, bow);
    // Dropping a launcher can take its ammunition along, as the drop rules below show; in an
    // exchange for another bow the arrows have to stay with their count.
    EXPECT_EQ(agent().items[1].kind, arrows);
    EXPECT_EQ(agent().items[1].get_used_count(), 3);
    EXPECT_EQ(agent().items[0].get_modifier(), 2);
    EXPECT_EQ(agent().wielded_item[0], 0);
    // The player hears of the drop, then of the pick-up.
    const auto lines = messages();
    ASSERT_EQ(lines.size(), 2u);
    // Searching from position 0 only makes rfind a test for the beginning; the item's name after
    // it is left open.
    EXPECT_EQ(lines[0].rfind("Dropping ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Picking up ", 0), 0u);
}

TEST_F(Item_drops_test, AShieldReplacesTheHeldShieldOrStaysSlungOnHorseback) {
    give({item_of(sword), item_of(shield), item_of(bow), item_of(arrows)});
    agent().wielded_item[0] = 0;
    agent().wielded_item[1] = 1;
    Item whole = item_of(shield);
    // Marks the new shield, so that slot 1 can be seen to hold it and not the old one.
    whole.set_modifier(3);
    ASSERT_TRUE(mission->agent_pick_up_item(player_id, whole));
    EXPECT_EQ(agent().items[1].get_modifier(), 3);
    EXPECT_EQ(agent().wielded_item[1], 1);
    // The one object is the shield that was given up; sword, bow and arrows stay with the agent.
    ASSERT_EQ(objects().size(), 1u);

    // A rider cannot hold a shield of that kind: it goes into the free slot, the hand stays empty.
    item_kinds[shield].flags |= kind_not_on_horseback;
    // The first half left a shield in slot and hand, so both are emptied to give the second
    // pick-up a free slot.
    agent().items[1] = Item{};
    agent().wielded_item[1] = -1;
    agent().horse_id = player_id; // any agent id in use counts as a mount here
    ASSERT_TRUE(mission->agent_pick_up_item(player_id, item_of(shield)));
    EXPECT_EQ(agent().items[1].kind, shield);
    EXPECT_EQ(agent().wielded_item[1], -1);
    // Undone at the end, so the agent is not left as its own mount.
    agent().horse_id = -1;
}

TEST_F(Item_drops_test, NoRoomTellsThePlayer) {
    // All four slots are full, nothing held can take in a pike and the right hand is empty, so
    // there is no weapon to exchange.
    give({item_of(bow), item_of(arrows), item_of(sword), item_of(javelin)});
    agent().wielded_item[0] = -1;
    EXPECT_FALSE(mission->agent_pick_up_item(player_id, item_of(pike)));
    // Comparing the whole list also shows that no line about a drop or a pick-up came with it.
    EXPECT_EQ(messages(), std::vector<std::string>{"No room."});
}

TEST_F(Item_drops_test, WhatMayBePickedUp) {
    item_kinds[javelin].flags |= kind_cannot_be_picked_up;
    item_kinds[pike].difficulty = 30; // the player troop's strength is 10
    item_kinds[pike].flags |= 0x1000; // its requirement is strength
    // Ammunition is allowed only beside a launcher of its own type: a sword alone does not admit
    // arrows, and a bow does not admit bolts.
    const struct {
        int kind;
        std::vector<Item> held;
        bool allowed;
    } cases[] = {
        {sword, {}, true},
        {javelin, {}, false},
        {arrows, {item_of(sword)}, false},
        {arrows, {item_of(sword), item_of(bow)}, true},
        {bolts, {item_of(bow)}, false},
        {bolts, {item_of(crossbow)}, true},
        {helmet, {}, false}, // no weapon slot takes armour
    };
    for (const auto& c : cases) {
        for (Item& item : agent().items)
            item = Item{};
        for (std::size_t i = 0; i < c.held.size(); ++i)
            agent().items[i] = c.held[i];
        // Asks only whether the item may be taken; nothing is picked up, so the slots need no
        // check afterwards.
        EXPECT_EQ(agent().can_pick_up(item_of(c.kind)), c.allowed) << "kind " << c.kind;
    }
}

TEST_F(Item_drops_test, TheRawDropLaysTheItemAtTheFeetAndEmptiesTheSlot) {
    give({item_of(sword), item_of(arrows, 4)});
    agent().wielded_item[0] = 0;
    // Set to a value other than 0, so that the reset by the drop can be seen.
    agent().item_alternative_usages[0] = 1;
    // The last argument is the spread: 0 puts the item straight at the agent's place.
    const int object = drop_slot_to_ground(agent(), 0, 0.0f);
    ASSERT_TRUE(mission->mission_objects.is_valid(object));
    const Mission_object_record& record = *mission->mission_objects.record_at(object);
    EXPECT_EQ(record.meta_type, 6);
    EXPECT_EQ(record.do_prune, 1);
    EXPECT_FLOAT_EQ(record.frame.o.x, 4.0f);
    EXPECT_FLOAT_EQ(record.frame.o.z, 2.1f); // no ground found: 0.1 over the feet
    EXPECT_EQ(agent().items[0].kind, -1);
    // The whole word has to be cleared with the kind, or the next item in this slot could inherit
    // a spent count.
    EXPECT_EQ(agent().items[0].word, 0u);
    EXPECT_EQ(agent().item_alternative_usages[0], 0);
    // The hand pointed at slot 0, and a wielded slot must not name an emptied one.
    EXPECT_EQ(agent().wielded_item[0], -1);
    ASSERT_FALSE(fired().empty());
    // The event carries the agent, the kind and the new object. Only the last entry is compared,
    // because spawns are watched too and may come before it.
    EXPECT_EQ(fired().back(), (std::vector<std::int64_t>{-54, player_id, sword, object}));

    // A spread lands the item that far off, in a direction of two draws.
    const int spread = drop_slot_to_ground(agent(), 1, 1.0f);
    const qorVector& o = mission->mission_objects.record_at(spread)->frame.o;
    // The direction is random, so only the distance from (4, 5) is fixed, within rounding.
    EXPECT_NEAR(std::hypot(o.x - 4.0f, o.y - 5.0f), 1.0f, 1e-5f);
    // The spread drop has just emptied slot 1; an empty slot gives -1 and no object.
    EXPECT_EQ(drop_slot_to_ground(agent(), 1, 0.0f), -1); // nothing left there
}

TEST_F(Item_drops_test, DropRulesByItem) {
    // The kept column is the launcher type whose ammunition must stay, or -1 for none. A crossbow
    // takes its bolts along unless another crossbow is held or its type is named there. Ammunition
    // dropped on its own falls while one round is left: 29 of 30 spent falls, 30 of 30 stays.
    const struct {
        const char* name;
        std::vector<Item> held;
        int slot;
        int kept;
        std::vector<int> on_ground; // kinds
    } cases[] = {
        {"a crossbow takes its bolts",
         {item_of(crossbow), item_of(bolts), item_of(sword)},
         0,
         -1,
         {crossbow, bolts}},
        {"a second crossbow keeps them",
         {item_of(crossbow), item_of(bolts), item_of(crossbow)},
         0,
         -1,
         {crossbow}},
        {"a kept launcher type keeps them",
         {item_of(crossbow), item_of(bolts)},
         0,
         item_type_crossbow,
         {crossbow}},
        {"a spent quiver stays", {item_of(bow), item_of(arrows, 30)}, 1, -1, {}},
        {"arrows with some left fall", {item_of(bow), item_of(arrows, 29)}, 1, -1, {arrows}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int id = mission->mission_objects.first_used(); id < mission->mission_objects.count;
             mission->mission_objects.next_used(id))
            mission->remove_mission_object(id, false);
        for (Item& item : agent().items)
            item = Item{};
        for (std::size_t i = 0; i < c.held.size(); ++i)
            agent().items[i] = c.held[i];
        drop_item(agent(), c.slot, c.kept);
        std::vector<int> kinds;
        for (const Mission_object_record* r : objects())
            kinds.push_back(r->sub_kind_id);
        // Both lists are sorted, since the order in which crossbow and bolts reach the ground is
        // not part of the rule.
        std::sort(kinds.begin(), kinds.end());
        std::vector<int> expected = c.on_ground;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kinds, expected);
    }
    // A shield with a single hit point left is not worth dropping.
    for (Item& item : agent().items)
        item = Item{};
    Item broken = item_of(shield);
    // The low 24 bits are cleared and set to 1, a single hit point out of the shield's 100, while
    // the top byte stays as it was.
    broken.word = (broken.word & 0xFF000000u) | 1u;
    agent().items[0] = broken;
    drop_item(agent(), 0, -1);
    // A refused drop leaves the item in its slot.
    EXPECT_EQ(agent().items[0].kind, shield);
}

TEST_F(Item_drops_test, PickUpRequestsNeedASpawnedItemWithinReach) {
    give({item_of(sword)});
    agent().wielded_item[0] = 0;
    agent().position = {0.0f, 0.0f, 0.0f, 1.0f};
    // Both items lie at head height with the agent at the origin, so their distance from the head
    // is just x: 3.4 is within reach and 3.6 is not.
    const float head = agent().get_head_height();
    qorFrame near_frame, far_frame;
    near_frame.o = {3.4f, 0.0f, head, 1.0f};
    far_frame.o = {3.6f, 0.0f, head, 1.0f};
    const int near_item = mission->spawn_dropped_item(item_of(javelin), near_frame, 0, 6);
    const int far_item = mission->spawn_dropped_item(item_of(javelin), far_frame, 0, 6);
    // Shares the near item's frame, so reach cannot be the reason it is refused; it is simply not
    // a dropped item.
    const int prop = mission->spawn_mission_object(0, 0, 0, near_frame, 0, -1.0f);

    EXPECT_FALSE(handle_pick_up_item(*mission, player_id, far_item));
    EXPECT_FALSE(handle_pick_up_item(*mission, player_id, prop));
    // An id that is not in use has to be turned down before any record is read.
    EXPECT_FALSE(handle_pick_up_item(*mission, player_id, 999));
    EXPECT_TRUE(mission->mission_objects.is_valid(far_item));
    // Empties the log, so the events read below come from the successful pick-up alone.
    triggers->clear();
    EXPECT_TRUE(handle_pick_up_item(*mission, player_id, near_item));
    // The object leaves the ground as its item enters the slot, so the same javelin cannot be
    // taken twice.
    EXPECT_FALSE(mission->mission_objects.is_valid(near_item));
    // Slot 0 holds the sword, so the javelin goes to the first free slot.
    EXPECT_EQ(agent().items[1].kind, javelin);
    ASSERT_FALSE(fired().empty());
    EXPECT_EQ(fired().back(), (std::vector<std::int64_t>{-53, player_id, javelin, near_item}));

    // The dead take nothing.
    agent().life_state = life_killed;
    EXPECT_FALSE(handle_pick_up_item(*mission, player_id, far_item));
}

TEST_F(Item_drops_test, TheDropKeyLetsGoOfTheRightHandFirst) {
    give({item_of(sword), item_of(shield)});
    agent().wielded_item[0] = 0;
    agent().wielded_item[1] = 1;
    // With both hands full the sword goes and the shield stays; one call lets go of one item.
    handle_drop_weapon(*mission, player_id);
    EXPECT_EQ(agent().items[0].kind, -1);
    EXPECT_EQ(agent().items[1].kind, shield);
    // The right hand is empty now, so this call reaches the shield in the left.
    handle_drop_weapon(*mission, player_id);
    EXPECT_EQ(agent().items[1].kind, -1);
    EXPECT_EQ(objects().size(), 2u);
    handle_drop_weapon(*mission, player_id); // empty hands: nothing
    EXPECT_EQ(objects().size(), 2u);
}

} // namespace
