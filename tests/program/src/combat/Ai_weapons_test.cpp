/*
 * Puts AI agents on a small field and checks the weapon they choose, the reach of a gun, the edge
 * they flee to and what one agent's tick leaves to the next. The weapon tests arm an agent by
 * kinds, set an enemy at a chosen distance, call choose_weapon_for_situation and read back the
 * wielded slot and the action flags. The flight tests call flee directly and read the saved
 * destination and the state. Agents, item kinds, skills and the battle are shared globals, so
 * loops empty the field between rounds. The closing test runs the whole update_ai on two agents in
 * turn.
 */
#include "Ai_think_fixture.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class Ai_weapons : public Ai_think_fixture {
  protected:
    void SetUp() override {
        Ai_think_fixture::SetUp();
        // Or-ed in after the base set-up, so the flags it leaves in these kinds stay.
        item_kinds[kind_sword].flags |= 0x400000;
        item_kinds[kind_mace].flags |= 0x400000;
    }
    // Carries the kinds in slots 0.. and wields none yet; its enemy stands d metres ahead.
    Agent& carrier(std::initializer_list<int> kinds, float d, int state = 1) {
        // The reference is still used after the enemy is made, so the agent pool must not move its
        // agents when another is added.
        Agent& a = soldier(0.0f, 0.0f);
        // -1 is an empty hand; with both empty, whatever is wielded afterwards was put there by
        // the code under test.
        a.wielded_item[0] = a.wielded_item[1] = -1;
        int slot = 0;
        for (int k : kinds)
            a.items[slot++].set_kind(k);
        Agent& x = soldier(0.0f, d, 1);
        a.ai.fight_target = x.id;
        a.ai.state = state;
        return a;
    }
    int wielded_kind(const Agent& a) const { return a.get_wielded_item(0).kind; }
    void clear_agents() {
        // Pool and grid are emptied together, or the grid could still lead to freed agents.
        // References taken before this call are dead afterwards.
        battle.agents.free_all();
        battle.agent_grid.clear();
    }
};

TEST_F(Ai_weapons, TheBowWinsAtThirtyMetresTheSwordUpClose) {
    Agent& probe = carrier({kind_bow, kind_sword, kind_arrows}, 30.0f);
    const float bow = probe.rate_weapon(probe.items[0], 30.0f, false, false);
    const float sword = probe.rate_weapon(probe.items[1], 30.0f, false, false);
    // A precondition rather than the result: the bow's bare rating need not beat the sword's, but
    // ten times it must. If changed item data broke this, the choice below would prove nothing.
    ASSERT_GT(10.0f * bow, sword);
    clear_agents();
    for (float d : {30.0f, 2.0f}) {
        SCOPED_TRACE(d);
        Agent& a = carrier({kind_bow, kind_sword, kind_arrows}, d);
        a.choose_weapon_for_situation();
        EXPECT_EQ(wielded_kind(a), d > 3.0f ? kind_bow : kind_sword);
        EXPECT_EQ(a.ai_weapon_mode, d > 3.0f ? 2 : 1);
        // The choice leaves this bit in the delayed flags; the tick test at the end uses the same
        // bit to look for a leak between agents.
        EXPECT_TRUE(a.ai.delayed_action_flags & 0x20000);
        // The next check waits 10 to 30 s.
        EXPECT_LE(a.ai.weapon_choice_timer.get_elapsed_time(), -10.0f);
        // Elapsed time is negative because the timer is set into the future: -10 means ten seconds
        // still to run.
        EXPECT_GE(a.ai.weapon_choice_timer.get_elapsed_time(), -30.0f);
        clear_agents();
    }
}

TEST_F(Ai_weapons, UpCloseTheSwordGainsAndThePolearmLoses) {
    // The spear alone outrates the sword (its type byte holds bit 0x4: x 0.5 on foot); at 2 m the
    // sword's x 2.49 and the spear's x 0.4 turn it.
    item_kinds[kind_spear].thrust_damage = 50 | 0x100;
    for (float d : {10.0f, 2.0f}) {
        SCOPED_TRACE(d);
        Agent& a = carrier({kind_spear, kind_sword}, d);
        const float spear = a.rate_weapon(a.items[0], d, false, false);
        const float sword = a.rate_weapon(a.items[1], d, false, false);
        ASSERT_GT(spear, sword);
        // 5.01 / 2.01 is the sword's 2.49 at 2 m. Both bounds are tested on the bare ratings in
        // either round, so the change of weapon between 10 m and 2 m comes from the distance
        // factors and not from the ratings.
        ASSERT_LT(spear * 0.4f, sword * 5.01f / 2.01f);
        a.choose_weapon_for_situation();
        EXPECT_EQ(wielded_kind(a), d > 5.0f ? kind_spear : kind_sword);
        clear_agents();
    }
}

TEST_F(Ai_weapons, BluntWeaponsOnlyWithCuttingSwordsEmptiesTheHand) {
    division(0).weapon_order = 2;
    Agent& a = carrier({kind_sword}, 2.0f);
    // The sword starts in the hand, so the -1 below shows that a forbidden weapon is put away, not
    // merely left undrawn.
    a.wielded_item[0] = 0;
    a.choose_weapon_for_situation();
    EXPECT_EQ(a.wielded_item[0], -1);
    clear_agents();
    // A mace is blunt: it is drawn.
    Agent& b = carrier({kind_sword, kind_mace}, 2.0f);
    // The order of the division still holds here. The sword sits in the earlier slot, so taking
    // the first weapon found would fail.
    b.choose_weapon_for_situation();
    EXPECT_EQ(wielded_kind(b), kind_mace);
}

TEST_F(Ai_weapons, APoorHorseArcherDrawsNoBowUnderFifteenMetres) {
    skills[23].max_level = 10;
    for (int skill : {1, 2}) {
        SCOPED_TRACE(skill);
        // Levels 1 and 2 lie on either side of the limit. At 10 m, inside the fifteen, level 1
        // falls back on the sword and level 2 still draws the bow.
        game.troops[1].set_skill(23, skill);
        Agent& a = carrier({kind_bow, kind_sword, kind_arrows}, 10.0f);
        Agent& horse = spawn(true);
        // This link is what makes the agent a rider, so it must be set before the choice is made.
        a.horse_id = horse.id;
        a.choose_weapon_for_situation();
        EXPECT_EQ(wielded_kind(a), skill < 2 ? kind_sword : kind_bow);
        clear_agents();
    }
}

TEST_F(Ai_weapons, AGunReachesTwiceItsSpeedTimesTheDefaultMultiplier) {
    set_missile_speed(kind_pistol, 125); // 150 m/s
    item_kinds[kind_pistol].leg_armor = 100;
    Agent& a = soldier(0.0f, 0.0f, 0, kind_pistol);
    // 150 m/s doubled is 300, and 165 is 0.55 of that.
    EXPECT_NEAR(get_ranged_attack_range(a.items[0], a), 165.0f, 1e-3f);
    Agent& horse = spawn(true);
    a.horse_id = horse.id;
    EXPECT_NEAR(get_ranged_attack_range(a.items[0], a), 148.5f, 1e-3f) << "x 0.9 on horseback";
    item_kinds[kind_pistol].leg_armor = 50;
    // Halving leg_armor from 100 to 50 quarters the reach: 148.5 x 0.25 = 37.125 m. The agent is
    // still on the horse, so the 0.9 stays in.
    EXPECT_NEAR(get_ranged_attack_range(a.items[0], a), 148.5f * 0.25f, 1e-3f);
    set_missile_speed(kind_pistol, 0);
    EXPECT_EQ(get_ranged_attack_range(a.items[0], a), 0.0f) << "no speed, no reach";
}

TEST_F(Ai_weapons, AThrownWeaponWithAMeleeFormTogglesItsAlternateMode) {
    // The crossbow entry becomes a stack of three thrown weapons whose alternate form is the next kind
    // (the spear).
    item_kinds[kind_crossbow].flags = item_type_thrown | 0x20000000u | 0x400000u;
    item_kinds[kind_crossbow].max_ammo = 3;
    Agent& a = carrier({kind_crossbow}, 2.0f, 4); // state 4: melee only
    a.choose_weapon_for_situation();
    EXPECT_EQ(a.wielded_item[0], 0);
    // The choice wields slot 0 and raises bit 0x800 as a request; the change of form itself is not
    // made here.
    EXPECT_EQ(a.ai.immediate_action_flags & 0x800, 0x800);
    // Already in its melee form: no toggle.
    clear_agents();
    Agent& b = carrier({kind_crossbow}, 2.0f, 4);
    b.item_alternative_usages[0] = 1;
    // Raised beforehand, so the check below shows that the choice clears a stale request and does
    // not just refrain from adding one.
    b.ai.immediate_action_flags = 0x800;
    b.choose_weapon_for_situation();
    EXPECT_EQ(b.ai.immediate_action_flags & 0x800, 0);
}

TEST_F(Ai_weapons, NoAmmunitionNoBow) {
    struct Case {
        const char* name;
        std::vector<int> kinds;
        int used; // arrows shot from the quiver in slot 2
        bool bow;
    };
    const Case cases[] = {
        {"no quiver", {kind_bow, kind_sword}, 0, false},
        {"an empty quiver", {kind_bow, kind_sword, kind_arrows}, 20, false},
        {"bolts are no arrows", {kind_bow, kind_sword, kind_bolts}, 0, false},
        {"one arrow left", {kind_bow, kind_sword, kind_arrows}, 19, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& a = soldier(0.0f, 0.0f);
        a.wielded_item[0] = a.wielded_item[1] = -1;
        // Filled by hand because carrier takes an initializer_list, which a case's vector cannot
        // be passed as.
        for (std::size_t slot = 0; slot < c.kinds.size(); ++slot)
            a.items[slot].set_kind(c.kinds[slot]);
        // The quiver holds 20 arrows: using 20 empties it, using 19 leaves the one that still
        // allows the bow.
        if (c.used > 0) a.items[2].use_quantity(c.used);
        Agent& x = soldier(0.0f, 30.0f, 1);
        a.ai.fight_target = x.id;
        a.ai.state = 1;
        // Asked before the choice, so the ammunition test is checked by itself as well as through
        // the weapon drawn. Mode 2 is the one the bow gave in the first test.
        EXPECT_EQ(a.has_weapon_for_mode(2), c.bow);
        a.choose_weapon_for_situation();
        EXPECT_EQ(wielded_kind(a), c.bow ? kind_bow : kind_sword);
        clear_agents();
    }
}

// ---- Flight ----

class Ai_flee : public Ai_think_fixture {};

TEST_F(Ai_flee, AnAgentFleesToTheNearFreeEdge) {
    // The west edge, x = 0, is 10 m away. The enemy beyond it weighs too little to turn the agent
    // to another edge.
    Agent& a = soldier(10.0f, 150.0f);
    soldier(-20.0f, 150.0f, 1); // 30 m to its west
    a.speed[0] = 1.0f;
    a.speed[1] = 3.0f;
    a.flee({});
    EXPECT_EQ(a.ai.state, 15);
    EXPECT_EQ(a.is_retreating, 1);
    EXPECT_EQ(a.ai.saved_destination.x, 0.0f) << "west";
    EXPECT_EQ(a.ai.saved_destination.y, 150.0f);
    EXPECT_EQ(a.ai.movement_mode, 1);
    EXPECT_TRUE(a.ai.goal_kind & 0x20);
    EXPECT_FLOAT_EQ(a.speed[1], 3.0f * 1.333f);
    // A second flight changes nothing: no second burst.
    a.flee({});
    // Applied twice, the burst would give 3 x 1.333 x 1.333, about 5.33 instead of 4.
    EXPECT_FLOAT_EQ(a.speed[1], 3.0f * 1.333f);
}

TEST_F(Ai_flee, EnemiesWeighByDistanceUpToEightyMetres) {
    // In the middle of the field every edge totals 6 and ties go south; an enemy to the south that
    // weighs anything takes south below 6 and sends the agent north.
    struct Case {
        const char* name;
        float distance;
        bool rides;
        float expected_y;
    };
    const Case cases[] = {
        {"60 m weighs 0.5", 60.0f, false, 300.0f},
        {"100 m weighs nothing", 100.0f, false, 0.0f},
        {"a rider at 100 m counts as 50 m", 100.0f, true, 300.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& a = soldier(150.0f, 150.0f);
        // Due south of the agent: 60 m puts the enemy at y = 90, 100 m at y = 50. The south edge
        // is y = 0 and the north edge y = 300.
        Agent& e = soldier(150.0f, 150.0f - c.distance, 1);
        if (c.rides) e.horse_id = spawn(true, 1).id;
        a.flee({});
        EXPECT_EQ(a.ai.saved_destination.y, c.expected_y);
        EXPECT_EQ(a.ai.saved_destination.x, 150.0f);
        // An enemy left over from one case would add its weight to the next.
        battle.agents.free_all();
        battle.agent_grid.clear();
    }
}

TEST_F(Ai_flee, TheZeroPointOnThePlayerDoesNothingAGivenPointAlwaysWorks) {
    Agent& a = soldier(50.0f, 50.0f);
    battle.player_agent = a.id;
    // An all-zero point asks flee to find an edge itself, and that is refused for the player's
    // agent. The explicit point further down is obeyed.
    a.flee({});
    EXPECT_EQ(a.ai.state, 0);
    EXPECT_EQ(a.is_retreating, 0);
    a.flee({60.0f, 70.0f, 0.0f, 0.0f});
    EXPECT_EQ(a.ai.state, 15);
    EXPECT_EQ(a.ai.saved_destination.y, 70.0f);
}

// ---- The tick ----

TEST_F(Ai_weapons, NothingOfOneAgentsTickReachesTheNextAgents) {
    item_kinds[kind_crossbow].flags = item_type_thrown | 0x20000000u | 0x400000u;
    item_kinds[kind_crossbow].max_ammo = 3;
    Agent& a = carrier({kind_crossbow}, 2.0f, 4);
    a.controller = controller_ai;
    Agent& b = soldier(20.0f, 20.0f);
    b.controller = controller_ai;
    b.ai.goal_kind = 1;
    // Its goal is where it already stands, so b has no reason of its own to raise an action flag.
    b.ai.goal_position = b.position;
    // a has noticed its enemy 2 m off: its decision keeps the melee state and, asked to, chooses
    // again the weapon, one that needs the alternate toggle.
    a.ai.alarm_flags |= 1;
    a.ai.rechoose_weapon = 1;
    float dt = 0.02f;
    advance(0.2f);
    // The order matters: a goes first and raises its flags, so anything kept outside the agent
    // would show up in b's tick.
    a.update_ai(dt);
    ASSERT_EQ(a.ai.state, 4);
    EXPECT_EQ(a.ai.control.action_flags & 0x800, 0x800);
    b.update_ai(dt);
    EXPECT_EQ(b.ai.control.action_flags, 0);
    EXPECT_EQ(b.ai.delayed_action_flags & 0x20000, 0) << "a's delayed word stays a's";
}

} // namespace
