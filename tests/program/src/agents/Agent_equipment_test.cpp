/*
 * Checks how an agent takes items from its four slots into its right hand (0) and left hand (1),
 * and what follows from that: wield triggers, stance, actions, sounds, carried weight and mesh
 * state. The fixture fills the shared item kind table, logs two trigger events and records sounds.
 * Tests then write slots directly, call a wield method and read the agent and both logs back.
 * Trigger counts and action codes build up within a test, so the order of calls matters. Switching
 * the fixture's role to client turns local wield calls into requests for the host.
 */
#include "Battle_fixture.h"
#include "Event_triggers.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script_variables.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "tests/support/Recorded_sounds.h"

#include <memory>
#include <vector>

namespace {

// The values index the item kind table, so their order is data: the alternate mode of switching is
// found as the kind right after it. kind_count sizes the table and is also the first kind a peer
// may not send.
enum Kind {
    sword,
    shield_a,
    shield_b,
    foot_shield, // cannot be used on horseback
    javelins,
    arrows,
    bow,
    greatsword,
    crossbow,
    switching, // alternate mode: the next kind plays the switch animation
    switched,
    kind_count
};

// A trigger run cut down to its event number and first two parameters, which is enough to compare
// order, agent and item kind.
struct Fired {
    int event;
    std::int64_t agent, item;
};

// Places the code at bit 28 and the variant at bit 32, so a code must stay below 16 or it spills
// into the variant. For example carry(5, 1) is 0x150000000. The casts come before the shifts
// because shifting a 32-bit int by 32 is undefined.
std::uint64_t carry(int code, int variant) {
    return (static_cast<std::uint64_t>(code) << 28) | (static_cast<std::uint64_t>(variant) << 32);
}

class Agent_equipment : public Battle_fixture {
  protected:
    std::unique_ptr<Event_triggers> triggers; // wielding (-57) and unwielding (-58)
    Recorded_sounds recorder;

    // The engine codes that played, in order.
    std::vector<int> sounds() const {
        std::vector<int> codes;
        // Module sounds are left out, so the expected lists hold engine codes alone.
        for (const Recorded_sounds::Played& p : recorder.played)
            if (!p.module_sound) codes.push_back(p.code);
        return codes;
    }

    // The base fixture comes first because the triggers are built on its battle. The kind table
    // must exist before a test puts an item in a slot.
    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(670);
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        item_kind_count = kind_count;
        // Fields the lambda does not take keep their value-initialised state from make_unique; hit
        // points and ammunition are filled in below for the kinds that need them.
        auto set = [](int k, std::uint64_t flags, float weight, std::uint64_t capabilities = 0) {
            item_kinds[k].flags = flags;
            item_kinds[k].weight = weight;
            item_kinds[k].capabilities = capabilities;
        };
        set(sword, item_type_one_handed | kind_right_hand, 1.5f, carry(1, 0));
        set(shield_a, item_type_shield, 3.0f);
        set(shield_b, item_type_shield, 4.0f);
        set(foot_shield, item_type_shield | kind_not_on_horseback, 5.0f);
        set(javelins, item_type_thrown | kind_right_hand, 2.0f);
        set(arrows, item_type_arrows, 3.0f);
        set(bow, item_type_bow | kind_right_hand | kind_two_handed, 1.0f, carry(11, 0));
        set(greatsword, item_type_two_handed | kind_right_hand | kind_two_handed, 3.0f, carry(1, 1));
        set(crossbow, item_type_crossbow | kind_right_hand, 3.0f, carry(5, 1));
        set(switching, item_type_one_handed | kind_right_hand | kind_has_alternate, 2.0f);
        set(switched, item_type_two_handed | kind_right_hand | kind_two_handed | kind_switch_animation, 2.0f,
            capability_reload_classes & (0x10ull << 32));
        // The maximum equals the default in give_shield, so a shield given without a figure is
        // undamaged.
        for (int k : {shield_a, shield_b, foot_shield})
            item_kinds[k].hit_points = 100;
        // An item's word counts ammunition spent, not left: a javelin stack with word 3 is empty,
        // and with word 1 has two to throw.
        item_kinds[javelins].max_ammo = 3;
        item_kinds[arrows].max_ammo = 20;

        triggers = std::make_unique<Event_triggers>(battle, std::initializer_list<int>{-57, -58});
        recorder.install();
    }

    // Undoes SetUp before the base class takes the battle down: the triggers refer to that battle,
    // so they go first. The kind table outlives the fixture object, so its count is zeroed
    // together with the table.
    void TearDown() override {
        triggers.reset();
        recorder.remove();
        item_kinds.reset();
        item_kind_count = 0;
        Battle_fixture::TearDown();
    }

    // The wield triggers' runs in order: the event, the agent and the item kind.
    std::vector<Fired> fired() const {
        std::vector<Fired> out;
        for (const Event_triggers::Run& run : triggers->log())
            out.push_back({run.event, run.parameters[0], run.parameters[1]});
        return out;
    }

    // Writes the slot directly, with no trigger and no refresh of the hands. The meaning of the
    // word depends on the kind: hit points for a shield, spent count for ammunition, and a
    // modifier in the top byte.
    static void give(Agent& a, int slot, int kind, std::uint32_t word = 0) {
        a.items[slot].kind = kind;
        a.items[slot].word = word;
    }
    // Zero hit points makes a broken shield, which no hand takes and which weighs nothing.
    static void give_shield(Agent& a, int slot, int kind, int hit_points = 100) {
        give(a, slot, kind, static_cast<std::uint32_t>(hit_points));
    }
    // Links just the rider to the horse; the horse's own rider field is not set here. Wielded
    // state is not refreshed either, so a test that needs it must call refresh_wielded_items.
    Agent& spawn_horse_for(Agent& rider) {
        Agent& horse = spawn(true);
        rider.horse_id = horse.id;
        return horse;
    }
};

} // namespace

TEST_F(Agent_equipment, WhichHandTakesAnItem) {
    Agent& a = spawn();
    give(a, 0, sword);
    give_shield(a, 1, shield_a, 0);
    give_shield(a, 2, foot_shield);
    give(a, 3, javelins, 3); // all three thrown
    EXPECT_EQ(a.get_hand_for_slot(0, false), 0);
    EXPECT_EQ(a.get_hand_for_slot(1, false), -1) << "a broken shield";
    EXPECT_EQ(a.get_hand_for_slot(2, false), 1);
    EXPECT_EQ(a.get_hand_for_slot(3, false), -1) << "nothing left to throw, despite the right-hand flag";
    // Two of three thrown leaves one, and the right hand takes the stack again.
    a.items[3].word = 2;
    EXPECT_EQ(a.get_hand_for_slot(3, false), 0);
    // Slots run from 0 to 3; an index on either side answers -1 rather than reading past the
    // array.
    EXPECT_EQ(a.get_hand_for_slot(-1, false), -1);
    EXPECT_EQ(a.get_hand_for_slot(4, false), -1);
    spawn_horse_for(a);
    EXPECT_EQ(a.get_hand_for_slot(2, false), -1) << "not on horseback";
    EXPECT_EQ(a.get_hand_for_slot(0, false), 0);

    // A rider's left shield of that kind makes the agent two-handed: the left hand answers none.
    a.horse_id = -1;
    a.wield_slots(0, 2);
    EXPECT_EQ(a.two_handed, 0);
    EXPECT_EQ(a.get_wielded_item(1).kind, foot_shield);
    // Mounting by writing the id leaves two_handed at its old value until the refresh below
    // recomputes it.
    spawn_horse_for(a);
    a.refresh_wielded_items();
    EXPECT_EQ(a.two_handed, 1);
    EXPECT_EQ(a.get_wielded_item(1).kind, -1);
    EXPECT_EQ(a.get_wielded_item_ptr(1), nullptr);
}

TEST_F(Agent_equipment, WieldChangesFireTriggersInOrder) {
    Agent& a = spawn();
    give(a, 0, sword);
    give(a, 1, greatsword);
    // The first call logs one event, the repeat none. The swap to the great sword then adds two,
    // the sword's -58 before the new weapon's -57, so indices 1 and 2 are the ones checked below.
    a.set_wielded_slot(0, 0);
    a.set_wielded_slot(0, 0);
    ASSERT_EQ(fired().size(), 1u) << "re-wielding fires nothing";
    a.set_wielded_slot(0, 1);
    ASSERT_EQ(fired().size(), 3u);
    EXPECT_EQ(fired()[1].event, -58);
    EXPECT_EQ(fired()[1].agent, a.id);
    EXPECT_EQ(fired()[1].item, sword);
    EXPECT_EQ(fired()[2].event, -57);
    EXPECT_EQ(fired()[2].item, greatsword);
    a.set_wielded_slot(0, 3); // an empty slot fires only the old item's event
    ASSERT_EQ(fired().size(), 4u);
    EXPECT_EQ(fired()[3].event, -58);
}

TEST_F(Agent_equipment, CyclingTheLeftHandPassesThroughNone) {
    Agent& a = spawn();
    give(a, 0, sword);
    give_shield(a, 1, shield_a);
    give_shield(a, 2, shield_b);
    // Starting from an empty hand, the cycle visits both shields, then the empty hand, then the
    // first shield again. The sword in slot 0 is never offered to the left hand.
    const int expected[] = {1, 2, -1, 1};
    for (int want : expected) {
        a.wield_next_item(1);
        EXPECT_EQ(a.wielded_item[1], want);
    }
    // No shield at all: the left hand stays empty rather than taking a weapon.
    Agent& b = spawn();
    give(b, 0, sword);
    give(b, 3, bow);
    b.wield_next_item(1);
    EXPECT_EQ(b.wielded_item[1], -1);
    b.wield_next_item(0);
    EXPECT_EQ(b.wielded_item[0], 0);
    // From slot 0 the right hand passes over the empty slots 1 and 2 and takes the bow in slot 3.
    b.wield_next_item(0);
    EXPECT_EQ(b.wielded_item[0], 3);
}

TEST_F(Agent_equipment, CyclingSkipsIdenticalStacks) {
    Agent& a = spawn();
    // Same kind and same word, so both stacks have two javelins left and count as one choice when
    // cycling.
    give(a, 0, javelins, 1);
    give(a, 1, javelins, 1);
    give(a, 2, sword);
    a.wield_next_item(0);
    ASSERT_EQ(a.wielded_item[0], 0);
    a.wield_next_item(0);
    EXPECT_EQ(a.wielded_item[0], 2) << "the second identical stack is skipped";
    // Different kinds with the same counts both count; a second sword of another modifier too.
    give(a, 3, sword, 5u << 24);
    a.wield_next_item(0);
    EXPECT_EQ(a.wielded_item[0], 3);
}

TEST_F(Agent_equipment, EquipmentWeight) {
    Agent& a = spawn();
    give_shield(a, 0, shield_a);
    give_shield(a, 1, shield_b);
    give(a, 2, sword);
    give(a, 3, arrows, 10); // half spent
    // Two intact shields come to 35, five times their 3 + 4. The sword adds 1.5, and the arrows
    // add 1.5 because 10 of 20 remain and a full stack weighs 3.
    EXPECT_FLOAT_EQ(a.get_equipment_weight(), 35.0f + 1.5f + 1.5f);
    a.items[1].word = 0; // broken: weighs nothing, and one intact shield is counted once
    EXPECT_FLOAT_EQ(a.get_equipment_weight(), 3.0f + 1.5f + 1.5f);
    // Spending 30 of 20 counts as none left, not as a negative weight: 3 for the shield and 1.5
    // for the sword remain.
    a.items[3].word = 30; // overspent
    EXPECT_FLOAT_EQ(a.get_equipment_weight(), 4.5f);
    // A stack size of zero must not lead to a division by zero; the arrows simply add nothing.
    item_kinds[arrows].max_ammo = 0;
    EXPECT_FLOAT_EQ(a.get_equipment_weight(), 4.5f);
    // Modifier 42 enlarges the stack: 20 arrows allow 22.
    item_kinds[arrows].max_ammo = 20;
    a.items[3].word = 42u << 24;
    EXPECT_EQ(a.count_remaining_ammo(), 22);
}

TEST_F(Agent_equipment, RequestBitsComeFromTheActionWord) {
    Agent& a = spawn();
    give(a, 0, sword);
    give_shield(a, 1, shield_a);
    // The same bit values mean something else in this word, so a mix-up of the two words would
    // draw the sword here.
    a.control.movement_flags = 0x20 | 0x40 | 0x200;
    a.update_wielding();
    EXPECT_EQ(a.wielded_item[0], -1) << "movement keys are not wield requests";
    a.control.movement_flags = 0;
    // Bits 0x20 and 0x40 ask for slots 0 and 1; further down, 0x200 empties the right hand and
    // 0x400 the left.
    a.control.action_flags = 0x20 | 0x40;
    a.update_wielding();
    EXPECT_EQ(a.wielded_item[0], 0);
    EXPECT_EQ(a.wielded_item[1], 1);
    EXPECT_EQ(a.stance_flags, 0x1002);
    // A request for what is held changes nothing, not even the weapon state.
    a.weapon_action_state = 2;
    a.update_wielding();
    EXPECT_EQ(a.weapon_action_state, 2);
    a.control.action_flags = 0x200 | 0x400;
    a.update_wielding();
    EXPECT_EQ(a.wielded_item[0], -1);
    EXPECT_EQ(a.wielded_item[1], -1);
}

TEST_F(Agent_equipment, ClientOnlySetsRequestBits) {
    Agent& a = spawn();
    give(a, 0, sword);
    give_shield(a, 1, shield_a);
    // Written directly so that the shield is already in hand without logging a trigger or setting
    // a request bit.
    a.wielded_item[1] = 1;
    fixture_role = role_client;
    // Neither call touches the hands. The first asks for slot 0 (0x20); the second asks for it
    // again and for an empty left hand (0x400), and the bits add up in one word.
    a.toggle_wield_slot(0);
    a.wield_slots(0, -1);
    EXPECT_EQ(a.wielded_item[0], -1);
    EXPECT_EQ(a.wielded_item[1], 1);
    EXPECT_EQ(a.control.action_flags, 0x20 | 0x400);
    EXPECT_TRUE(fired().empty());

    // The host's values arrive; out-of-range peer values are dropped.
    EXPECT_TRUE(a.receive_wielded_slot(0, 0));
    EXPECT_EQ(a.wielded_item[0], 0);
    // Each refused value lies just outside its range: slot 4 of 0 to 3, -2 where -1 means empty,
    // and kind_count as a kind. The refusals leave slot 0 as it was, which the check on its kind
    // confirms.
    EXPECT_FALSE(a.receive_wielded_slot(0, 4));
    EXPECT_FALSE(a.receive_wielded_slot(1, -2));
    EXPECT_FALSE(a.receive_item_kind(0, kind_count));
    EXPECT_FALSE(a.receive_item_kind(4, sword));
    EXPECT_FALSE(a.receive_item_flags(0, 43u << 24));
    EXPECT_FALSE(a.receive_alternative_usage(-1, 1));
    EXPECT_EQ(a.items[0].kind, sword);
    EXPECT_TRUE(a.receive_item_kind(0, -1));
    EXPECT_EQ(a.wielded_item[0], -1) << "an emptied slot leaves the hand";
}

// A weapon's mesh keeps the tint and trail of its last swing until it is drawn again: every refresh
// clears the drawn weapon's, and the host's new right-hand slot clears the one put away.
TEST_F(Agent_equipment, DrawingAWeaponClearsItsSwingTintAndTrail) {
    effects_enabled = true;
    Agent& a = spawn();
    give(a, 0, sword);
    give(a, 2, greatsword);
    qorMeta_mesh meshes[2];
    qorMesh* first[2] = {new qorMesh, new qorMesh};
    for (int i = 0; i < 2; ++i) {
        meshes[i].add_mesh(0, first[i]);
        // Index 0 stands for slot 0 and index 1 for slot 2, which is why the great sword was given
        // to slot 2.
        a.body_meshes[item_mesh_entry + 2 * i] = &meshes[i];
    }
    // Leaves a half-transparent tint and a trail as a swing would; clear() expects opaque white
    // and no trail.
    auto swung = [&](int i) {
        first[i]->set_color(0x80FFFFFFu);
        first[i]->swing_trail = 1;
    };
    auto clear = [&](int i) { return first[i]->colour == 0xFFFFFFFFu && first[i]->swing_trail == 0; };

    a.wield_slots(0, -1);
    swung(1); // the great sword's mesh was left from an earlier swing
    a.wield_slots(2, -1);
    EXPECT_TRUE(clear(1)) << "the refresh after drawing it";

    swung(1);
    fixture_role = role_client;
    EXPECT_TRUE(a.receive_wielded_slot(0, 0));
    EXPECT_TRUE(clear(1)) << "the host's new slot: the one put away";
    // The meta meshes are locals of this test, so the agent must drop its pointers before they go
    // out of scope.
    for (qorMeta_mesh*& mesh : a.body_meshes)
        mesh = nullptr;
    effects_enabled = false;
}

TEST_F(Agent_equipment, ToggleAndTwoHandedWeapons) {
    Agent& a = spawn();
    give(a, 0, greatsword);
    give_shield(a, 1, shield_a);
    a.toggle_wield_slot(0);
    EXPECT_EQ(a.two_handed, 1);
    EXPECT_EQ(a.get_hand_for_slot(1, true), -1);
    a.toggle_wield_slot(1);
    EXPECT_EQ(a.wielded_item[1], -1) << "no shield beside a two-handed weapon";
    // The first call only empties the right hand. It takes a second call to bring up the shield in
    // slot 1.
    a.wield_next_item(1); // cycling the left hand puts the great weapon away first
    EXPECT_EQ(a.wielded_item[0], -1);
    a.wield_next_item(1);
    EXPECT_EQ(a.wielded_item[1], 1);
    // Toggling a slot that is already in hand puts the item away.
    a.toggle_wield_slot(1);
    EXPECT_EQ(a.wielded_item[1], -1);
}

TEST_F(Agent_equipment, AlternateModeSwitchAnimation) {
    qorEntity body; // a body without a character model: the switch has no model to rebuild
    // Two switch actions, 464 into the alternate mode and 465 back, and the same two with 30
    // added.
    for (int i : {464, 465, 494, 495})
        actions.actions[i].master_flags = 1;
    Agent& a = spawn();
    a.body_entity = &body;
    give(a, 0, switching);
    a.wield_slots(0, -1);
    a.set_alternative_usage(0, 1);
    EXPECT_EQ(a.get_wielded_item(0).kind, switched);
    EXPECT_EQ(a.two_handed, 1);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 494) << "a reload class adds 30";
    // Without a reload class the way back uses plain 465 instead of 495.
    item_kinds[switched].capabilities = 0;
    a.set_alternative_usage(0, 0);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 465);
    // The body is a local, so the agent must let go of it before the test returns.
    a.body_entity = nullptr;
}

TEST_F(Agent_equipment, WieldActionsAndSounds) {
    Agent& a = spawn();
    give(a, 0, sword);
    give(a, 1, bow);
    give_shield(a, 2, shield_a);
    give(a, 3, crossbow);
    a.wield_slots(0, -1);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 145);
    EXPECT_TRUE(sounds().empty()) << "silent in the mission's first second";

    // Moves the clock past the silent first second, so that the next draw can be heard.
    Clocks[mission_clock] = 2 * ticks_per_unit;
    a.wield_slots(1, -1);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 173);
    EXPECT_EQ(sounds(), std::vector<int>{84}) << "the bow's draw, no sword put-back";
    EXPECT_EQ(a.stance_flags, 16);

    // A shield taken out during a crossbow reload stops the reload first.
    a.wield_slots(3, -1);
    // Fakes a reload in progress by writing the channel directly. The recorder is emptied
    // afterwards so that only the sound from taking the shield is left to compare.
    a.action_channels[upper_channel].action = 473;
    a.action_channels[upper_channel].held_flags = 70;
    a.action_channels[upper_channel].next_action = 473;
    recorder.played.clear();
    a.wield_slots(3, 2);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 169);
    EXPECT_EQ(sounds(), std::vector<int>{86});

    // Each row puts its kind in slot 0; left is 2 for the shield still in slot 2, or -1 for none.
    // The sword with the shield gives 0x1002, and the rows without a shield lack the 0x1000 bit.
    struct Case {
        int kind;
        int right, left;
        int stance;
    } cases[] = {{greatsword, 0, -1, 4}, {sword, 0, 2, 0x1002}, {bow, 0, -1, 16}, {crossbow, 0, -1, 32}};
    for (const Case& c : cases) {
        // Both hands are emptied before slot 0 changes kind; otherwise the next call would ask for
        // a slot already held and might change nothing.
        a.wield_slots(-1, -1);
        give(a, 0, c.kind);
        a.wield_slots(c.right, c.left);
        EXPECT_EQ(a.stance_flags, c.stance) << c.kind;
    }
    // Put back: the greatsword's row.
    a.wield_slots(-1, -1);
    give(a, 0, greatsword);
    a.wield_slots(0, -1);
    a.wield_slots(-1, -1);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 148);
}
