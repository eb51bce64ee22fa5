// Party decisions: what a party sees, how strong the sides are, and the behaviour it takes.
#include "Map_fixture.h"

#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <cmath>

namespace {

constexpr int outlaws = 0;
constexpr int villagers = 1;
constexpr int guards = 2;

// Aggression 15 and hostility 1 for the deciding parties, so that an attack can pass the score floor.
class Party_ai : public Campaign_test {
  protected:
    void SetUp() override {
        Campaign_test::SetUp();
        load_map_text(grid_map_text(20, 20, std::vector<int>(400, 3)));
        game->main_party_id = -1;
        Clocks[campaign_clock] = 12 * ticks_per_unit;
        game->factions = std::make_unique<Faction[]>(3);
        game->faction_count = 3;
        game->factions[outlaws].relations = {1.0f, -0.6f, -0.6f};
        game->factions[villagers].relations = {-0.6f, 1.0f, 0.5f};
        game->factions[guards].relations = {-0.6f, 0.5f, 1.0f};
        game->troops[1].level = 8; // a soldier weighs (8 + 12)^2 / 100 = 4
        game->troops[2].hit_points = 100;
        module_settings.seeing_range = 6.5f;
    }
    void TearDown() override {
        module_settings.set_defaults();
        Campaign_test::TearDown();
    }

    Party& party(float x, float y, int count, int faction, int ai_bits = 0x1F) {
        Party& p = game->parties.get(add_party(x, y, count));
        p.place_on_map();
        p.faction = faction;
        p.ai_bits = ai_bits;
        p.base_speed = 4.0f;
        return p;
    }
};

} // namespace

TEST_F(Party_ai, StrengthCountsHealthySoldiersHeroesAndAttachedPartiesOnce) {
    Party& lord = party(5, 5, 10, guards);
    lord.stacks[0].wounded = 4;               // 6 x 4
    lord.add_troops(*game, 2, 1, 0, 0, true); // a hero of level 1: 1.69
    lord.add_troops(*game, 1, 7, 1, 0, true); // prisoners count nothing
    Party& escort = party(5, 5, 2, guards);   // 2 x 4
    game->attach_party(escort.id, lord.id);
    lord.terrain_bonus = 3;
    lord.bonus_terrain = lord.terrain;
    EXPECT_NEAR(game->party_strength(lord.id), 24.0f + 1.69f + 8.0f + 3.0f, 1e-4f);
    // A damaged save's cycle: the walk still counts each party once.
    escort.attached.push_back(lord.id);
    EXPECT_NEAR(game->party_strength(lord.id), 24.0f + 1.69f + 8.0f + 3.0f, 1e-4f);
    EXPECT_EQ(game->party_strength(9999), 0.0f);
}

TEST_F(Party_ai, NobodyInSightTheDefaultBehaviourAndAQuarterOfPatrolsRest) {
    Party& p = party(5, 5, 10, guards);
    p.default_behaviour = behaviour_patrol_point;
    p.default_point[0] = 6;
    p.default_point[1] = 7;
    int resting = 0;
    constexpr int runs = 2000;
    for (int k = 0; k < runs; ++k) {
        p.think(*game);
        ASSERT_TRUE(p.behaviour == behaviour_patrol_point || p.behaviour == behaviour_hold);
        EXPECT_FLOAT_EQ(p.behaviour_point[0], 6.0f);
        resting += p.behaviour == behaviour_hold;
    }
    EXPECT_NEAR(static_cast<float>(resting) / runs, 0.25f, 0.03f);

    // A default hunt of a party gone inside another: patrol where it stands.
    Party& town = party(15, 15, 0, villagers);
    town.behaviour = behaviour_inside;
    p.default_behaviour = behaviour_attack;
    p.default_target = town.id;
    p.think(*game);
    EXPECT_EQ(p.behaviour, behaviour_patrol_point);
    EXPECT_FLOAT_EQ(p.behaviour_point[0], 5.0f);
}

TEST_F(Party_ai, AttacksWeakerEnemiesAndFleesStrongerHostileOnes) {
    struct Case {
        int own, other, other_ai_bits;
        std::uint32_t own_flags;
        int expected;
    };
    for (const Case& c : std::vector<Case>{
             {20, 3, 0x11, 0, behaviour_attack},
             {20, 3, 0x11, party_flag_keeps_default, behaviour_hold}, // keeps its default
             {3, 30, 0x11, 0, behaviour_flee},
             {3, 30, 0x01, 0, behaviour_hold}, // no hostility: nothing to flee from
         }) {
        game->parties.clear();
        Party& self = party(5, 5, c.own, villagers);
        self.flags |= c.own_flags;
        Party& other = party(6, 5, c.other, outlaws, c.other_ai_bits);
        self.think(*game);
        EXPECT_EQ(self.behaviour, c.expected) << c.own << " v " << c.other;
        if (c.expected != behaviour_hold) {
            EXPECT_EQ(self.behaviour_target, other.id);
        }
    }
}

TEST_F(Party_ai, NeverJoinsABattleAgainstAnEnemyOfItsOwnFaction) {
    Party& self = party(5, 5, 20, guards);
    Party& robbers = party(6, 5, 3, outlaws);
    Party& villagers_party = party(6, 5, 3, villagers);
    const int slot = game->map_events.allocate();
    Map_event& event = game->map_events.record_of_slot(slot);
    event.reset();
    event.type = Map_event::battle_type;
    event.attacker = robbers.id;
    event.defender = villagers_party.id;
    robbers.map_event = villagers_party.map_event = slot;
    self.think(*game);
    // The robbers fight the guards' friends: the guards may join against them; the villagers fight the
    // guards' enemy: they are never attacked.
    EXPECT_EQ(self.behaviour, behaviour_attack);
    EXPECT_EQ(self.behaviour_target, robbers.id);
}

TEST_F(Party_ai, SightHalvesAtNightAndSmallPartiesAreSeenCloser) {
    Party& self = party(5, 5, 20, guards);
    EXPECT_FLOAT_EQ(self.spotting_range(*game), 6.5f);
    Clocks[campaign_clock] = 22 * ticks_per_unit;
    EXPECT_FLOAT_EQ(self.spotting_range(*game), 3.25f);
    Clocks[campaign_clock] = 12 * ticks_per_unit;

    Party& lone = party(5, 5, 0, outlaws); // no troops: spotting size 0.4
    EXPECT_FLOAT_EQ(lone.spotting_size(*game), 0.4f);
    int ids[32];
    for (float d : {2.5f, 2.65f}) {
        lone.position[0] = 5 + d;
        EXPECT_EQ(self.collect_visible_parties(*game, ids, 32), d < 0.4f * 6.5f ? 1 : 0) << d;
    }
}

TEST_F(Party_ai, AtMostThirtyTwoVisibleInSlotOrder) {
    Party& self = party(10, 10, 20, guards);
    std::vector<int> made;
    for (int k = 0; k < 40; ++k)
        made.push_back(party(10.5f, 10.5f, 30, outlaws).id);
    game->parties.get(made[3]).flags |= party_flag_static; // towns are not weighed
    // Slots, not ids, give the order: a page hands out its slots from the highest.
    std::vector<int> expected;
    for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
         game->parties.next_valid_id(id))
        if (id != self.id && id != made[3] && expected.size() < 32) expected.push_back(id);
    int ids[32];
    ASSERT_EQ(self.collect_visible_parties(*game, ids, 32), 32);
    EXPECT_EQ(std::vector<int>(ids, ids + 32), expected);
}
