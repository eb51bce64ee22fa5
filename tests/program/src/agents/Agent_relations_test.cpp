#include "Battle_fixture.h"

#include "program/src/agents/Relation_by_team.h"

namespace {

class Agent_relations : public Battle_fixture {
  protected:
    void SetUp() override {
        Battle_fixture::SetUp();
        battle.team_relation = [](const Battle_context&, int own, int other) {
            if (own == 0 && other == 2) return 0;
            return own == other ? 1 : -1;
        };
    }
};

} // namespace

TEST_F(Agent_relations, TeamsHorsesAndOverrides) {
    Agent& red = spawn(false, 0);
    Agent& blue = spawn(false, 1);
    Agent& red_friend = spawn(false, 0);
    Agent& grey = spawn(false, 2);
    Agent& loose_horse = spawn(true, 1);
    Agent& ridden = spawn(true, 5);
    ridden.rider_id = blue.id;
    Agent& stranger = spawn(false, 9); // outside the table

    const struct {
        const Agent* self;
        const Agent* other;
        bool enemy, ally;
    } cases[] = {
        {&red, &blue, true, false},         {&red, &red_friend, false, true},
        {&red, &grey, false, false},        {&loose_horse, &red, false, false},
        {&red, &loose_horse, false, false}, {&ridden, &red, true, false},
        {&red, &ridden, true, false},       {&ridden, &blue, false, true},
        {&red, &stranger, false, false},    {&stranger, &red, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.self->is_enemy_of(*c.other), c.enemy) << c.self->id << " to " << c.other->id;
        EXPECT_EQ(c.self->is_ally_of(*c.other), c.ally) << c.self->id << " to " << c.other->id;
        EXPECT_EQ(c.self->is_neutral_to(*c.other), !c.enemy && !c.ally);
    }

    // A dead rider: its horse speaks for nobody, but as the other side still counts as the rider's team.
    blue.life_state = life_killed;
    EXPECT_FALSE(ridden.is_enemy_of(red));
    EXPECT_TRUE(red.is_enemy_of(ridden));
    blue.in_use = 0;
    EXPECT_FALSE(red.is_enemy_of(ridden)) << "a rider no longer in use leaves the horse without a team";
    blue.in_use = 1;
    blue.life_state = life_alive;

    // Overrides answer first, also for teams outside the table, and travel with the rider.
    stranger.has_relation_overrides = 1;
    stranger.relation_override_agents = {red.id, blue.id};
    stranger.relation_override_values = {1, -1};
    EXPECT_TRUE(stranger.is_ally_of(red));
    EXPECT_TRUE(stranger.is_enemy_of(ridden)) << "the horse is named by its rider's id";
    red.has_relation_overrides = 1;
    red.relation_override_agents = {blue.id};
    red.relation_override_values = {1};
    EXPECT_TRUE(red.is_ally_of(blue));
    EXPECT_FALSE(red.is_enemy_of(blue));
    EXPECT_TRUE(red.is_enemy_of(grey) == false);

    EXPECT_TRUE(are_agents_neutral(red.id, grey.id));
    EXPECT_FALSE(are_agents_neutral(red.id, red_friend.id));
    EXPECT_FALSE(are_agents_neutral(red.id, -1));
    EXPECT_FALSE(are_agents_neutral(red.id, 900));

    red.set_team(8);
    EXPECT_EQ(red.team, 0);
    red.set_team(-1);
    EXPECT_EQ(red.team, -1);
}

// The per-team answers that scans over every agent use agree with the relation asked agent by agent,
// whichever side asks: a rider, a horse with a living or a dead rider, an agent with overrides, a
// team outside the table.
TEST_F(Agent_relations, PerTeamAnswersAgreeWithTheRelation) {
    Agent& red = spawn(false, 0);
    Agent& blue = spawn(false, 1);
    Agent& red_friend = spawn(false, 0);
    Agent& grey = spawn(false, 2);
    Agent& stranger = spawn(false, 9);
    Agent& unspawned = spawn(false, 1);
    unspawned.is_horse = -1;
    Agent& ridden = spawn(true, 5);
    ridden.rider_id = blue.id;
    Agent& loose_horse = spawn(true, 1);
    Agent& overriding = spawn(false, 1);
    overriding.has_relation_overrides = 1;
    overriding.relation_override_agents = {red.id, grey.id};
    overriding.relation_override_values = {1, -1};
    const Agent* others[] = {&red, &blue, &red_friend, &grey, &stranger, &unspawned, &overriding};

    const auto check_all = [&](const char* when) {
        for (const Agent* self : {&red, &blue, &grey, &stranger, &ridden, &loose_horse, &overriding}) {
            Relation_by_team enemies(*self, -1);
            Relation_by_team allies(*self, 1);
            for (int pass = 0; pass < 2; ++pass) // the second pass answers from what the first asked
                for (const Agent* other : others) {
                    EXPECT_EQ(enemies.holds(*other), self->is_enemy_of(*other))
                        << when << ": " << self->id << " to " << other->id;
                    EXPECT_EQ(allies.holds(*other), self->is_ally_of(*other))
                        << when << ": " << self->id << " to " << other->id;
                }
        }
    };
    check_all("riders alive");
    blue.life_state = life_killed;
    check_all("the horse's rider dead");
}
