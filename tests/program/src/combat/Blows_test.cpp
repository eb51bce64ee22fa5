// Raw damage of weapons and missiles, the armour step and who takes a blow.
#include "Combat_fixture.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/combat/Blows.h"
#include "program/src/data/Ini_pair_table.h"

#include <cmath>

namespace {

// Checks the arithmetic of a blow without running a fight: agents are placed by hand, one rule
// function is called, and its result is compared with a formula written out from the weapon's
// numbers. SetUp stages a single swing, melee_raw sends it through compute_blow_damage, and the
// later tests pass a Blow to apply_armour or resolve_blow. Speeds, positions, skills, module
// settings and the fixture's friendly-fire values steer the outcome. Random_seed is shared with
// the code under test, so tests that compare random results set it just before the call.
class Blows : public Combat_fixture {
  protected:
    // A player's swordsman at the origin facing +y, swinging from the right, and a victim 1.5 m ahead.
    Agent* attacker = nullptr;
    Agent* victim = nullptr;

    void SetUp() override {
        Combat_fixture::SetUp();
        make_enemies();
        attacker = &armed(kind_sword, -1, 0);
        victim = &armed(kind_sword, -1, 1);
        attacker->position = {0.0f, 0.0f, 0.0f, 0.0f};
        victim->position = {0.0f, 1.5f, 0.0f, 0.0f};
        attacker->attack.direction = 1;
        attacker->attack.cur_sword_frame.y_axis = {0.0f, 1.0f, 0.0f, 0.0f};
        battle.player_agent = attacker->id;
    }

    // Raw starts at -1 so that a call that leaves it untouched cannot pass for a blow of 0. The
    // null missile makes this a melee blow, struck with whatever the attacker has in its first
    // slot at that moment.
    float melee_raw(bool messages = false) {
        float raw = -1.0f;
        std::int32_t thrust = -1;
        compute_blow_damage(attacker->items[0], nullptr, raw, thrust, attacker->id, victim->id,
                            attacker->attack, messages);
        return raw;
    }
};

TEST_F(Blows, SwingTimingRisesHoldsAndFalls) {
    struct Row {
        int direction;
        bool riding;
        float progress;
        float expected;
    };
    // The mounted rows for direction 1 outline a ramp: 0 up to progress 0.2, 1 from 0.45 to 0.7, 0
    // again at 0.9. Halfway up, (0.325 - 0.2) / 0.25 = 0.5; halfway down, (0.9 - 0.8) / 0.2 = 0.5.
    const Row rows[] = {
        {1, true, 0.1f, 0.0f},   {1, true, 0.2f, 0.0f},  {1, true, 0.325f, 0.5f},  {1, true, 0.45f, 1.0f},
        {1, true, 0.7f, 1.0f},   {1, true, 0.8f, 0.5f},  {1, true, 0.9f, 0.0f},    {3, false, 0.375f, 0.5f},
        {3, false, 0.95f, 1.0f}, {0, false, 0.0f, 0.0f}, {0, false, 0.775f, 0.5f}, {0, false, 0.9f, 0.0f},
    };
    for (const Row& row : rows) {
        attacker->attack.direction = row.direction;
        attacker->horse_id = row.riding ? 50 : -1;
        attacker->action_channels[upper_channel].progress = row.progress;
        EXPECT_NEAR(swing_timing_factor(attacker->id, victim->id, false), row.expected, 1e-5f)
            << row.direction << " " << row.progress;
    }
    // On foot a side swing is rated by how squarely the attacker faces the victim.
    attacker->horse_id = -1;
    attacker->attack.direction = 2;
    attacker->movement_dir = {0.0f, 1.0f, 0.0f, 0.0f};
    // With the attacker facing +y, a victim straight ahead rates 1 and one directly beside it 0.
    // The third lies at distance 1 with 0.3 of it along the facing, which rates 0.5; its rounded
    // coordinates are why the tolerance is wider here.
    const struct {
        qorVector at;
        float expected;
    } facing[] = {{{0.0f, 2.0f, 0.0f, 0.0f}, 1.0f},
                  {{2.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
                  {{0.954f, 0.3f, 0.0f, 0.0f}, 0.5f}};
    for (const auto& row : facing) {
        victim->position = row.at;
        EXPECT_NEAR(swing_timing_factor(attacker->id, victim->id, false), row.expected, 2e-3f);
    }
    // Both fields get the code, so the result does not depend on whether the playing or the next
    // action is consulted.
    attacker->action_channels[upper_channel].action = attacker->action_channels[upper_channel].next_action =
        132;
    attacker->action_channels[upper_channel].progress = 0.5f;
    EXPECT_EQ(swing_timing_factor(attacker->id, -1, false), 1.0f) << "a couched lance";
    // Without an attacker there is no swing to rate, and the neutral factor 1 leaves the damage as
    // it is.
    EXPECT_EQ(swing_timing_factor(-1, victim->id, false), 1.0f);
}

TEST_F(Blows, RelativeSpeedScalesTheSwingWithinZeroToThreeTimes) {
    attacker->action_channels[upper_channel].progress = 0.5f;
    // The weapon moves along -x at the hit (a swing from the right): a victim coming along +x meets it.
    victim->speed[0] = 3.0f;
    // 22.5 / 19.5 is about 1.154 and its square 1.331, so the sword's 25 becomes 33.28, times 0.85
    // plus 2 gives 30.29. The message rounds the gain of 33.1 % to "+33%".
    const float ratio = (19.5f + 3.0f) / 19.5f;
    const float m = ratio * ratio;
    EXPECT_NEAR(melee_raw(true), 25.0f * m * 0.85f + 2.0f, 1e-3f);
    const int bonus = static_cast<int>(std::floor(100.0f * (m - 1.0f) + 0.5f));
    EXPECT_EQ(messages(), std::vector<std::string>{"Speed bonus: +" + std::to_string(bonus) + "%"});

    victim->speed[0] = 1000.0f;
    EXPECT_FLOAT_EQ(melee_raw(), 25.0f * 9.0f * 0.85f + 2.0f) << "the ratio stops at 3";
    victim->speed[0] = -1000.0f;
    EXPECT_FLOAT_EQ(melee_raw(), 2.0f) << "the ratio stops at 0; strength still adds";

    // The speed goes back to 0 so that the victim's place alone accounts for the lost damage.
    victim->speed[0] = 0.0f;
    victim->position = {2.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(melee_raw(), 2.0f) << "a side swing at a victim beside the attacker misses its window";
}

TEST_F(Blows, ACouchedLanceIgnoresTheSwingAndGivesNoSpeedMessage) {
    Action_channel& upper = attacker->action_channels[upper_channel];
    // The action code makes this a couched lance; the item in hand is still the sword from SetUp.
    upper.action = upper.next_action = 132;
    upper.progress = 0.05f;
    attacker->attack.direction = 0;
    attacker->speed[1] = 10.0f; // charging at the victim
    module_settings.couched_lance_damage_multiplier = 0.65f;
    upper.progress = 0.5f;
    // Ten to the power 1.8 is 63.1, so the product comes to about 246 and the expected blow to
    // about 211, well below the cap of 500.
    const float lance = (20.0f + 5.0f) * std::pow(10.0f, 1.8f) * (0.2f + 1.0f) * 0.2f * 0.65f;
    EXPECT_NEAR(melee_raw(true), std::min(lance * 0.85f + 2.0f, 500.0f), 1e-2f);
    EXPECT_TRUE(messages().empty());
}

TEST_F(Blows, WeaponRulesBySkillTypeAndGrip) {
    // Skill 8 is above the bow's limit and counts as 6: 17 * 1.84 + 2 = 33.28. Skill 3 below
    // counts in full: 17 * 1.42 + 2 = 26.14.
    game.troops[1].set_skill(33, 8);
    Missile arrow;
    arrow.launch_speed = 50.0f;
    arrow.base_damage = 20.0f;
    arrow.trajectory[0] = {0.0f, 0.0f, 1.0f, 0.0f};
    arrow.trajectory[1] = {0.0f, 1.0f, 1.0f, 0.0f};
    Item bow;
    bow.set_kind(kind_bow);
    float raw = 0.0f;
    std::int32_t thrust = 0;
    // Power draw counts only up to the bow's difficulty + 4.
    compute_blow_damage(bow, &arrow, raw, thrust, attacker->id, victim->id, arrow.attack, false);
    EXPECT_NEAR(raw, 20.0f * 0.85f * (6 * 0.14f + 1.0f) + 2.0f, 1e-3f);
    EXPECT_EQ(thrust, 1);
    game.troops[1].set_skill(33, 3);
    compute_blow_damage(bow, &arrow, raw, thrust, attacker->id, victim->id, arrow.attack, false);
    EXPECT_NEAR(raw, 20.0f * 0.85f * (3 * 0.14f + 1.0f) + 2.0f, 1e-3f);

    Item crossbow;
    crossbow.set_kind(kind_crossbow);
    battle.environment.rain_kind = rain_kind_rain;
    // Rain leaves three quarters of the 20. The crossbow gets neither the 0.85 factor, the added 2
    // nor the skill that the bow above was given.
    compute_blow_damage(crossbow, &arrow, raw, thrust, attacker->id, victim->id, arrow.attack, false);
    EXPECT_FLOAT_EQ(raw, 15.0f) << "rain alone";

    // A missile flying along with its victim does nothing.
    victim->speed[1] = 50.0f;
    victim->movement_frame = {};
    // The victim moves along +y at 50, the launch speed of the arrow, so nothing is left of the
    // relative speed.
    compute_blow_damage(crossbow, &arrow, raw, thrust, attacker->id, victim->id, arrow.attack, false);
    EXPECT_FLOAT_EQ(raw, 0.0f);

    attacker->items[0].set_kind(kind_spear);
    attacker->attack.direction = 0;
    attacker->action_channels[upper_channel].progress = 0.5f;
    // The speed left over from the missile case would otherwise enter the thrust's relative speed.
    victim->speed[1] = 0.0f;
    const float on_foot = 30.0f * 0.85f + 2.0f;
    EXPECT_NEAR(melee_raw(), on_foot, 1e-3f);
    attacker->horse_id = 77; // riding a horse this battle does not hold
    EXPECT_NEAR(melee_raw(), on_foot * 0.85f * 0.85f * 0.9f, 1e-3f) << "a polearm twice, a both-hands grip";
}

TEST_F(Blows, ZeroSpeedsInTheModuleDataGiveNoDamageRatherThanInfinity) {
    Missile stone;
    // Damage depends on speed relative to the launch speed, so a launch speed of 0 must not be
    // divided by. The expected result is exactly 0, not merely a finite number.
    stone.launch_speed = 0.0f;
    stone.base_damage = 10.0f;
    stone.trajectory[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    Item none;
    float raw = -1.0f;
    std::int32_t thrust = 0;
    compute_blow_damage(none, &stone, raw, thrust, -1, victim->id, stone.attack, false);
    EXPECT_EQ(raw, 0.0f);
    // The same hazard for a swing: with no speed of its own, a victim approaching at 3 would give
    // a ratio of 3 / 0.
    item_kinds[kind_sword].speed_rating = 0;
    attacker->action_channels[upper_channel].progress = 0.5f;
    victim->speed[0] = 3.0f;
    EXPECT_TRUE(std::isfinite(melee_raw()));
}

TEST_F(Blows, ArmourDrawsThreeTimesInOrderAndAFourthForPowerDraw) {
    Blow blow;
    blow.raw_damage = 40.0f;
    blow.bone = 12;
    Random_seed = 123;
    // The declarators draw from left to right, so u2 is the second draw, the one that scales the
    // damage. Seeding again with 123 makes apply_armour meet the same three numbers.
    const float u1 = random_float(), u2 = random_float(), u3 = random_float();
    const std::uint32_t after_three = Random_seed;
    (void)u1;
    (void)u3;
    Random_seed = 123;
    apply_armour(*victim, blow);
    EXPECT_EQ(Random_seed, after_three);
    // The draw spreads the blow over its top tenth, here from 36 to 40.
    EXPECT_FLOAT_EQ(blow.damage, 40.0f * (0.9f + 0.1f * u2)) << "every factor 0: armour takes nothing";
    EXPECT_EQ(blow.absorbed, 0);

    // The factor depends on the bone struck, and a bow multiplies it further: on bone 9 it gives
    // 1.2 * 1.75 = 2.1, or 75.6 to 84 from a blow of 40.
    const struct {
        int bone;
        int weapon;
        float factor;
    } parts[] = {{9, -1, 1.2f}, {9, kind_bow, 1.2f * 1.75f}, {1, -1, 0.9f}, {3, -1, 1.0f}};
    for (const auto& part : parts) {
        blow.bone = part.bone;
        blow.weapon = part.weapon;
        Random_seed = 123;
        apply_armour(*victim, blow);
        EXPECT_FLOAT_EQ(blow.damage, 40.0f * (0.9f + 0.1f * u2) * part.factor) << part.bone;
    }

    // Armour 100 at a soak factor of 1 absorbs more than the 40 of the blow, and the damage must
    // not turn negative.
    module_settings.armor_soak_factor_against_cut = 1.0f;
    victim->armour[1] = 100;
    blow.bone = 12;
    blow.weapon = -1;
    Random_seed = 123;
    apply_armour(*victim, blow);
    EXPECT_EQ(blow.damage, 0.0f) << "absorbed above the blow: clamped";

    game.troops[1].set_skill(33, 1);
    blow.attacker = attacker->id;
    // One more draw from the state after three gives the state expected after four. The attacker
    // has to be named in the blow, since the skill belongs to its troop.
    Random_seed = after_three;
    random_float();
    const std::uint32_t after_four = Random_seed;
    Random_seed = 123;
    apply_armour(*victim, blow);
    EXPECT_EQ(Random_seed, after_four) << "power draw adds the critical draw";
}

TEST_F(Blows, FriendlyFireFollowsTheRulesOfTheGame) {
    Agent& friend_ai = armed(kind_sword, -1, 1);
    friend_ai.controller = controller_ai;
    Blow blow;
    blow.raw_damage = 20.0f;
    blow.attacker = friend_ai.id;
    module_settings.no_friendly_fire_for_bots = 1;
    EXPECT_EQ(resolve_blow(friend_ai.id, victim->id, blow), 0.0f);
    EXPECT_EQ(victim->has_stored_blow, 0) << "single player too";
    module_settings.no_friendly_fire_for_bots = 0;
    EXPECT_GT(resolve_blow(friend_ai.id, victim->id, blow), 0.0f);
    // A stored blow stays until something clears it, so the flag is reset before the next outcome
    // is read.
    victim->has_stored_blow = 0;

    battle.is_multiplayer = 1;
    friend_ai.controller = controller_player;
    // The ally takes its full share and the attacker none, so 20 lands as 18 to 20. A second
    // armour pass would make the stored damage differ from the returned one.
    fixture_friendly_fire = true;
    fixture_ally_share = 100;
    fixture_attacker_share = 0;
    Random_seed = 9;
    const float taken = resolve_blow(friend_ai.id, victim->id, blow);
    EXPECT_GE(taken, 18.0f);
    EXPECT_LE(taken, 20.0f);
    EXPECT_EQ(victim->stored_blow.damage, taken) << "armoured once, stored without a second pass";
    EXPECT_EQ(friend_ai.has_stored_blow, 0);

    // The attacker's share of a blow on an allied horse: onto its own horse, or a tenth onto itself.
    Agent& horse = spawn(true, 1);
    Agent& own_horse = spawn(true, 1);
    horse.rider_id = victim->id; // a horse takes its rider's side
    fixture_ally_share = 0;
    fixture_attacker_share = 50;
    friend_ai.horse_id = own_horse.id;
    // The seed is set again before both blows, so they draw alike and differ only in who bears the
    // share.
    Random_seed = 9;
    resolve_blow(friend_ai.id, horse.id, blow);
    EXPECT_EQ(own_horse.has_stored_blow, 1);
    const float half = own_horse.stored_blow.damage;
    EXPECT_EQ(horse.has_stored_blow, 0);
    friend_ai.horse_id = -1;
    Random_seed = 9;
    resolve_blow(friend_ai.id, horse.id, blow);
    EXPECT_NEAR(friend_ai.stored_blow.damage, half * 0.1f, 1e-4f);

    fixture_friendly_fire = false;
    victim->has_stored_blow = 0;
    EXPECT_EQ(resolve_blow(friend_ai.id, victim->id, blow), 0.0f);
}

TEST_F(Blows, AttackerIdsThatNameNoAgentCountAsNone) {
    // The agent was on the victim's side, so a freed id that still counted would make this
    // friendly fire.
    Agent& gone = armed(kind_sword, -1, 1);
    const int id = gone.id;
    battle.agents.free(id);
    Blow blow;
    blow.raw_damage = 10.0f;
    // A freed slot, an id beyond the agents and a negative one: the blow must land for each
    // without an attacker being looked up.
    for (int attacker_id : {id, 5000, -7}) {
        victim->has_stored_blow = 0;
        blow.attacker = attacker_id;
        EXPECT_GT(resolve_blow(attacker_id, victim->id, blow), 0.0f) << attacker_id;
        EXPECT_EQ(victim->has_stored_blow, 1);
    }
}

} // namespace
