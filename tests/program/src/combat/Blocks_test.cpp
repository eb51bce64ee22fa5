// Blocks, parries and chambers, and the wear and breaking of shields.
#include "Combat_fixture.h"
#include "program/src/combat/Blocks.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <cmath>

namespace {

void advance(float seconds) {
    // The clock moves by hand, so timers stand still between calls. The product is cut to whole
    // ticks.
    Clocks[mission_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
}

// Sets two enemies face to face and reads the result of check_block: 0 is no block, 5 a plain
// block, 6 a parry and 7 a chamber. SetUp leaves a pairing that parries, and a test then changes
// the angle, the defence or its age.
class Blocks : public Combat_fixture {
  protected:
    Agent* attacker = nullptr;
    Agent* defender = nullptr;
    float extent = 0.0f;

    void SetUp() override {
        Combat_fixture::SetUp();
        make_enemies();
        defender = &armed(kind_sword, -1, 0);
        attacker = &armed(kind_sword, -1, 1);
        place_attacker(0.0f);
        attacker->horse_id = 60; // rated by its swing's progress, not by its facing
        attacker->action_channels[upper_channel].progress = 0.6f;
        defend(354, 0.5f);
        // Makes the default defence a second old, well past its block time.
        advance(1.0f);
    }

    // The attacker 1.5 m away at the heading angle from the defender, who faces +y.
    void place_attacker(float angle) {
        // Angle 0 is straight ahead at (0, 1.5). Positive angles turn to the defender's left: 1.5
        // rad gives about (-1.5, 0.1).
        attacker->position = {-std::sin(angle) * 1.5f, std::cos(angle) * 1.5f, 0.0f, 0.0f};
    }
    void defend(int code, float progress) {
        defender->action_channels[upper_channel].action = code;
        defender->action_channels[upper_channel].progress = progress;
        // The defence counts as just begun, so a test that expects a block has to advance the
        // clock after this.
        defender->defence_family_timer.restart();
    }
    int block(int direction) {
        attacker->attack.direction = direction;
        float recoil = 1.0f;
        return check_block(attacker->id, defender->id, nullptr, {}, {}, attacker->attack, extent, recoil);
    }
};

TEST_F(Blocks, AngleWindowsByAttackAndDefenceDirection) {
    struct Row {
        int attack, defence;
        float angle;
        int expected;
    };
    // The windows are lopsided. Attack 2 against 354 is met at 1.5 rad but not at -1.3. Against
    // 359 the attacker must stand well to the left: 2.0 gives a plain block, 0.5 nothing. Attack 1
    // shows the same pattern with the sides swapped.
    const Row rows[] = {
        {2, 354, 1.5f, 6},  {2, 354, -1.3f, 0}, {2, 359, 2.0f, 5},  {2, 359, 0.5f, 0},
        {1, 359, -1.5f, 6}, {1, 354, -2.0f, 5}, {1, 354, -0.5f, 0}, {3, 349, 1.3f, 6},
        {3, 349, 1.5f, 0},  {0, 344, -1.3f, 6}, {0, 354, 0.6f, 0},  {0, 354, 0.8f, 0},
    };
    for (const Row& row : rows) {
        place_attacker(row.angle);
        defend(row.defence, 0.5f);
        advance(1.0f);
        EXPECT_EQ(block(row.attack), row.expected) << row.attack << " " << row.defence << " " << row.angle;
    }
}

TEST_F(Blocks, ADefenceNeedsItsBlockTime) {
    defend(354, 0.5f);
    advance(0.04f);
    EXPECT_EQ(block(2), 0) << "T = 0.05 s at speed 100";
    advance(0.02f);
    // The defence was not restarted, so its age is 0.04 + 0.02 = 0.06 s, just past the 0.05
    // needed.
    EXPECT_EQ(block(2), 6);
    // A host forgives the defender's player 0.8 of the ping.
    fixture_role = 2;
    fixture_ping_seconds = 0.05f;
    defend(354, 0.5f);
    advance(0.02f);
    // 0.8 x 0.05 s of ping forgives 0.04 s, so 0.01 s is enough and 0.02 passes. Without the ping
    // this defence would be too young.
    EXPECT_EQ(block(2), 6);
}

TEST_F(Blocks, ParriesNeedTheRightDirectionAndTheMiddleOfTheDefence) {
    for (float progress : {0.1f, 0.2f, 0.5f, 0.89f, 0.9f, 0.95f}) {
        defend(354, progress);
        advance(1.0f);
        // The window includes 0.2 and excludes 0.9. Outside it the defence still works, but as a
        // plain block.
        EXPECT_EQ(block(2), progress >= 0.2f && progress < 0.9f ? 6 : 5) << progress;
    }
    defend(355, 0.5f); // the keep code only blocks
    advance(1.0f);
    EXPECT_EQ(block(2), 5);
    defend(359, 0.5f); // the left defence against a swing from the left, which it faces
    advance(1.0f);
    // At angle 0 this defence would not meet the swing at all; its window lies to the left.
    place_attacker(1.0f);
    EXPECT_EQ(block(2), 5);
    place_attacker(0.0f);
    defend(319, 0.5f); // a shield meets everything
    advance(1.0f);
    EXPECT_EQ(block(3), 6);
    defend(311, 0.5f); // fists stop only fists
    advance(1.0f);
    EXPECT_EQ(block(2), 0);
    // Takes the sword away, so the same defence now faces a fist and blocks it. No new defend is
    // needed, as the old one is still old enough.
    attacker->items[0] = Item{};
    EXPECT_EQ(block(2), 5);
}

TEST_F(Blocks, AMirroredReadyChambersInTheMiddleOfItsAnimation) {
    for (float progress : {0.29f, 0.3f, 0.5f, 0.69f, 0.7f}) {
        // Set directly and not through defend: a chamber comes from a readied attack, and no
        // defence timer is involved.
        defender->action_channels[upper_channel].action = 265; // readying an overhead
        defender->action_channels[upper_channel].progress = progress;
        EXPECT_EQ(block(3), progress >= 0.3f && progress < 0.7f ? 7 : 0) << progress;
    }
    defender->action_channels[upper_channel].action = 255; // readying a swing from the right
    defender->action_channels[upper_channel].progress = 0.5f;
    EXPECT_EQ(block(2), 7);
    EXPECT_EQ(block(1), 0);
}

TEST_F(Blocks, ShieldsWearByTheBlowAboveTheirResistanceAndBreakAtNothing) {
    qorStrategic_entity body;
    body.skeleton = new qorSkeleton;
    body.skeleton->channels.resize(2);
    Agent& a = armed(kind_sword, kind_shield);
    a.body_entity = &body;
    a.slot_from_troop[1] = 1;
    game.troops[1].set_skill(26, 2);
    // This 180 is the time a dropped shield stays on the field. It merely equals the shield's 180
    // hit points and has nothing to do with them.
    module_settings.mission_object_prune_time = 180;
    const float weight = a.get_equipment_weight();
    EXPECT_EQ(a.items[1].get_hit_points(), 180);
    // The resistance takes 10 off, leaving 30.5, cut to 30. Then 0.84 x 30 = 25.2, cut to 25, so
    // 155 remain.
    damage_shield(a, 40.5f, {}, {});
    EXPECT_EQ(a.items[1].get_hit_points(), 180 - 25) << "int(0.84 x int(30.5))";
    damage_shield(a, 10.0f, {}, {});
    EXPECT_EQ(a.items[1].get_hit_points(), 155) << "nothing above the resistance";
    a.items_unbreakable = 1;
    damage_shield(a, 100.0f, {}, {});
    EXPECT_EQ(a.items[1].get_hit_points(), 155);
    a.items_unbreakable = 0;

    // The low 16 bits hold the hit points. They are set to 25, exactly what the next blow takes,
    // and the upper bits are kept.
    a.items[1].word = (a.items[1].word & ~0xFFFFu) | 25u;
    damage_shield(a, 40.5f, {}, {0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(a.items[1].kind, -1) << "exactly its last hit points";
    EXPECT_EQ(a.items[1].word, 0u);
    EXPECT_EQ(a.slot_from_troop[1], 0);
    EXPECT_EQ(a.wielded_item[1], -1);
    EXPECT_EQ(a.action_channels[upper_channel].next_action, 390);
    EXPECT_EQ(played_sounds(), std::vector<std::uint32_t>{94});
    EXPECT_EQ(battle_rules.item_objects,
              (std::vector<std::pair<int, float>>{{static_cast<int>(kind_shield), 180.0f}}))
        << "one broken shield left for the prune time";
    // The weight was read while the shield was still carried, so this shows that breaking it
    // updates the load.
    EXPECT_LT(a.carried_weight, weight);
    // The body is a local, while the agent stays in the pool after the test returns.
    a.body_entity = nullptr;
}

TEST_F(Blocks, ThePlayersOwnShieldWearsInTheCampaign) {
    Agent& a = armed(kind_sword, kind_shield);
    battle.player_agent = a.id;
    a.slot_from_troop[1] = 1;
    game.troops[1].equipment[1].set_kind(kind_shield);
    run_field_battle_template();
    language_string_table.set_text("ui_shield_deformed", "Your shield is deformed.");
    // Draw until the 0.2 chance comes up: the shield deforms (modifier 5) in the troop's equipment.
    int tries = 0;
    for (; tries < 100 && game.troops[1].equipment[1].get_modifier() == 0; ++tries) {
        // Breaking a shield clears the item, the hand and the troop link, so a fresh shield with
        // one hit point is set up in full before the next blow. At a chance of 0.2, a hundred
        // misses in a row have odds of about 2 in 10 billion.
        a.items[1].set_kind(kind_shield);
        a.items[1].word = (a.items[1].word & ~0xFFFFu) | 1u;
        a.wielded_item[1] = 1;
        a.slot_from_troop[1] = 1;
        damage_shield(a, 30.0f, {}, {});
    }
    EXPECT_EQ(game.troops[1].equipment[1].get_modifier(), 5);
    EXPECT_EQ(messages(), std::vector<std::string>{"Your shield is deformed."});
}

TEST_F(Blocks, ABlockedHeavySwingStaggersTheDefender) {
    Blow blow;
    blow.weapon = kind_greatsword;
    blow.damage_type = 2;
    Attack_record attack;
    attack.direction = 3;
    attack.hold_time = 0.55f; // the factor is 1.5
    attack.damage_factor = 1.5f;
    attack.blocked = 1;
    defend(354, 0.5f);
    react_to_blocked_blow(*defender, blow, attack, 5);
    EXPECT_EQ(defender->action_channels[upper_channel].next_action, 358) << "the third parry";
    Agent& other = armed(kind_sword, kind_shield);
    other.action_channels[upper_channel].action = 320;
    // damage_factor is still 1.5 here, so the missing push follows from hold_time. The shield's
    // defence goes from 320 to 321 instead of staggering.
    attack.hold_time = 0.0f; // the factor 1.0 pushes nothing
    react_to_blocked_blow(other, blow, attack, 6);
    EXPECT_EQ(other.action_channels[upper_channel].next_action, 321);
}

} // namespace
