// Troop counts of spawn records, the spawn rounds, the choice of party, stack and troop, and what the
// mission makes of each agent it creates.
#include "tests/program/src/missions/Spawn_fixture.h"

#include <cmath>

using namespace spawn_test;

namespace {

class Spawning : public Spawn_fixture {};

// Tells how many draws lie between two generator states by stepping the first until it equals the
// second. Equal states give 0, and -1 means that 9999 steps did not reach it.
int count_draws(std::uint32_t from, std::uint32_t to) {
    for (int n = 0; n < 10000; ++n, from = seed_after(from, 1))
        if (from == to) return n;
    return -1;
}

} // namespace

// Each row starts a fresh record, adds troops once and compares the count. The advantage gives a
// factor of (x + 15) / 15 held between 0.2 and 2.5: for 30 it would be 3, so 2.5 applies, and 10 x
// 2.5 x 1.25 = 31.25 becomes 31. For the enemy the advantage counts the other way, which ends at
// 0.2.
TEST_F(Spawning, TroopCountsFollowTheBattleSizeAdvantageAndFlags) {
    const struct {
        float battle_size;
        int advantage;
        int attacker_side;
        std::uint32_t flags;
        // The high bits of the value carry options. 0x5000000A leaves out 0x20000000, the bit that
        // asks for a random count, so that row still expects no draw.
        std::int32_t value;
        int expected;
    } cases[] = {
        {0.0f, 0, 0, 0x0, 10, 12},         // B = 1.25: 12.5 rounds down
        {0.0f, -15, 0, 0x0, 10, 2},        // (x + 15) / 15 = 0 is clamped to 0.2: 2.5 rounds down
        {0.0f, 30, 0, 0x0, 10, 31},        // the player's side: 2.5 x B
        {0.0f, 30, 0, 0x1, 10, 2},         // the enemy side: 0.2 x B
        {0.0f, -15, 0, 0x0, 1, 1},         // at least one
        {0.5f, 0, 0, 0x0, 10, 32},         // B = 3.25
        {0.0f, 0, 0, 0x8, 10, 1},          // exactly one
        {0.0f, 30, 0, 0x4, 10, 10},        // a hero's count is exact
        {0.0f, -15, 0, 0x2000000, 10, 10}, // exact
        {0.0f, 0, 0, 0x0, 0x5000000A, 12}, // only the low 28 bits count
        {0.0f, 30, 0, 0x40, 10, 31},       // attacker with the attacker at side 0: the player's side
        {0.0f, 30, 0, 0x80, 10, 2},        // defender: the enemy
        {0.0f, 30, 2, 0x40, 10, 31},       // both sides attack: 0x40 goes with player side code 1
        {0.0f, 30, 0, 0x0, 0, 0},          // nothing to add
    };
    for (const auto& c : cases) {
        // Installed again for each row, because add_spawn_troops adds to agents_left and the
        // comparison below needs it to start from zero.
        use_template({{0, c.flags}});
        config.battle_size = c.battle_size;
        mission->battle_advantage = c.advantage;
        mission->attacker_side = c.attacker_side;
        // Marked exhausted beforehand so that the last check can see the mark being taken away.
        // Adding troops clears it, while adding none leaves it at 1.
        mission->spawn_exhausted[0] = 1;
        const std::uint32_t seed = Random_seed;
        EXPECT_EQ(mission->add_spawn_troops(0, c.value), c.expected) << c.flags << " " << c.advantage;
        EXPECT_EQ(Random_seed, seed) << "no draw";
        EXPECT_EQ(record(0).agents_left, c.expected);
        EXPECT_EQ(mission->spawn_exhausted[0], c.value == 0 ? 1 : 0);
    }
    // The template has a single record, so number 5 is out of range and yields 0 troops.
    EXPECT_EQ(mission->add_spawn_troops(5, 10), 0) << "no such record";
}

// Record 0 has the exact-count flag, which keeps battle size and advantage out of the result and
// leaves only the random factor. Mind the digits: 0x2000000 is a flag of the record, 0x20000000 a
// bit of the value.
TEST_F(Spawning, TheRandomCountBitTakesOneDrawAndVisitorsCountTheirQueue) {
    use_template({{0, 0x2000000}, {1, 0x10}});
    const std::uint32_t seed = Random_seed;
    // Repeats the calculation with the first draw after the seed. The fraction is at least 0 and
    // below 1, so the factor runs from 0.6 to just under 1.4 and a count of 10 becomes something
    // from 6 to 14.
    const float r = static_cast<float>(draw_at(seed_after(seed, 1)) % 15817) / 15817.0f;
    EXPECT_EQ(mission->add_spawn_troops(0, 0x20000000 | 10), round_to_int((0.6f + 0.8f * r) * 10.0f));
    EXPECT_EQ(Random_seed, seed_after(seed, 1));

    // The queue is found by the number of the record, not by its entry point. The 50 asked for
    // below is ignored in favour of the three who wait.
    game->scenes[0].entries[1].troops = {footman, archer, rider};
    EXPECT_EQ(mission->add_spawn_troops(1, 50), 3);
}

// Choosing is not a pure query: it marks the soldier as moved in and the hero as spawned, which is
// why a second call gives someone else.
TEST_F(Spawning, ThePlayersTroopComesFirstBeforeAnyDraw) {
    use_template({{2, 0x0}});
    const std::uint32_t seed = Random_seed;
    const Spawn_choice choice = mission->choose_spawn_troop(0);
    // The seed must not have moved, since the player is taken without a draw; a draw here would
    // shift the choices of all that follow.
    EXPECT_EQ(Random_seed, seed);
    EXPECT_EQ(choice.party, player_party);
    EXPECT_EQ(choice.stack, 0);
    EXPECT_EQ(choice.troop, player);
    EXPECT_EQ(choice.face_seed, -1) << "a hero";
    EXPECT_EQ(choice.team, 0);
    EXPECT_EQ(party(player_party).stacks[0].moved_in, 1);
    EXPECT_EQ(game->troops[player].spawned, 1);

    // The next comes from the stacks, with a draw.
    const Spawn_choice next = mission->choose_spawn_troop(0);
    // The player's stack of one is used up, so the footmen are the only stack left to pick,
    // whatever the draw gives.
    EXPECT_EQ(next.troop, footman);
    EXPECT_EQ(next.stack, 1);
    EXPECT_NE(Random_seed, seed);
}

// The limit is on rounds, not on agents: 100 rounds give record 0 its 100 agents, and record 1
// gets its 3 in the first three of them, 103 in all.
TEST_F(Spawning, RoundsPlaceOneAgentPerRecordAndStopAfterAHundred) {
    // Brings the footmen to 300, more than the 253 agents asked for, so it is the round limit that
    // ends the spawning and not an empty party.
    party(player_party).add_troops(*game, footman, 295, 0, 0, true);
    use_template({{0, 0x2}, {1, 0x2}});
    record(0).agents_left = 250;
    record(1).agents_left = 3;
    mission->spawn_reinforcement_rounds();
    EXPECT_EQ(record(0).agents_placed, 100);
    EXPECT_EQ(record(0).agents_left, 150);
    EXPECT_EQ(record(1).agents_placed, 3);
    EXPECT_EQ(record(1).agents_left, 0);
    EXPECT_EQ(static_cast<int>(live_agents().size()), 103);
    // Of the 103 agents one is the player, who comes from stacks[0]; the other 102 are footmen.
    EXPECT_EQ(party(player_party).stacks[1].moved_in, 102);
    // Made in turns while both records have agents left, the player first.
    ASSERT_EQ(spawn_events().size(), 103u);
    EXPECT_EQ(spawn_events()[0].first, mission->player_agent);
    for (std::size_t i = 0; i < spawn_events().size(); ++i) {
        const Agent& a = *mission->agents.record_at(spawn_events()[i].first);
        // Records take turns, so the first six agents go 0, 1, 0, 1, 0, 1. After that record 1 has
        // nothing left and the rest belong to record 0.
        EXPECT_EQ(a.spawn_record, i < 6 ? static_cast<int>(i % 2) : 0) << i;
        EXPECT_EQ(spawn_events()[i].second, a.spawn_record) << "entries 0 and 1";
        EXPECT_EQ(a.team, 0);
    }
    // The entry hands out spots in ranks of eleven.
    EXPECT_EQ(mission->entry_points[0].rank_count, 9);
}

// Once a record finds nobody to take, it is skipped until add_spawn_troops clears its mark.
// Refilling the party alone is not enough.
TEST_F(Spawning, ARecordWithoutTroopsStaysExhaustedUntilTroopsAreAdded) {
    Party& enemies = party(enemy_party);
    enemies.stack_count = 0;
    use_template({{1, 0x1 | 0x2000000}});
    // Set directly and not through add_spawn_troops, so the full count of 5 is known and the
    // exhausted mark is left as the mission start made it.
    record(0).agents_left = 5;
    mission->spawn_reinforcement_rounds();
    EXPECT_EQ(mission->spawn_exhausted[0], 1);
    EXPECT_TRUE(live_agents().empty());

    enemies.add_troops(*game, archer, 2, 0, 0, true);
    mission->spawn_reinforcement_rounds();
    EXPECT_TRUE(live_agents().empty()) << "not tried again";
    // This raises agents_left from 5 to 7 and clears the mark. The two archers then arrive, which
    // leaves 5, and the next attempt finds the party empty and sets the mark again.
    EXPECT_EQ(mission->add_spawn_troops(0, 2), 2);
    mission->spawn_reinforcement_rounds();
    EXPECT_EQ(live_agents().size(), 2u);
    EXPECT_EQ(record(0).agents_left, 5);
    EXPECT_EQ(mission->spawn_exhausted[0], 1) << "the party ran dry again";
}

// Bit 0x40000 prefers riders, 0x20000 archers and 0x10000 foot. When the party has nobody of the
// class, the choice falls back to the whole party, so a record still gets a soldier.
TEST_F(Spawning, ClassPreferencesPickTheirClassAndFallBackWhenTheCensusFoundNone) {
    const struct {
        std::vector<std::pair<int, int>> stacks;
        std::uint32_t flags;
        std::uint32_t alter;
        int expected;
    } cases[] = {
        // The expected stack always passes its draw: its share is at least 0.75.
        {{{archer, 1}, {rider, 9}}, 0x40000, 0, rider},
        {{{archer, 12}, {footman, 4}}, 0x40000, 0, archer}, // no riders: any troop
        {{{rider, 1}, {archer, 9}}, 0x20000, 0, archer},
        {{{archer, 9}, {rider, 1}}, 0x10000, 0, archer}, // no plain foot: any troop
        {{{archer, 1}, {rider, 1}, {footman, 9}}, 0x10000, 0, footman},
        {{{archer, 1}, {rider, 9}, {footman, 1}}, 0x10000, 0x100, rider}, // riders count as foot
        {{{rider, 1}, {archer, 9}}, 0x1000000, 0, archer},                // from the last stack
        {{{lord, 1}, {rider, 9}}, 0x100, 0, rider},                       // not the leader
        {{{rider, 9}, {lord, 1}}, 0x400, 0, lord},                        // heroes only
    };
    for (const auto& c : cases) {
        Party& enemies = party(enemy_party);
        // The party is emptied and filled again for each row, so stack numbers and shares are
        // those of the row alone.
        enemies.stack_count = 0;
        for (const auto& [troop, count] : c.stacks)
            enemies.add_troops(*game, troop, count, 0, 0, true);
        // Choosing a hero marks him as spawned, and a marked lord could no longer be expected in a
        // row that wants him.
        game->troops[lord].spawned = 0;
        use_template({{1, 0x1 | c.flags, c.alter}});
        const Spawn_choice choice = mission->choose_spawn_troop(0);
        EXPECT_EQ(choice.troop, c.expected) << std::hex << c.flags << " " << c.alter;
        EXPECT_EQ(choice.team, 1);
        EXPECT_EQ(choice.party, enemy_party);
    }
}

// For a visitor record the queue decides when to stop, not agents_left. The count starts at 0 and
// still goes down by one for each visitor, so two visitors leave it at -2.
TEST_F(Spawning, VisitorsComeFromTheBackOfTheirQueueAndTheCountGoesNegative) {
    use_template({{4, 0x10}, {5, 0x10}});
    Site_entry& slot = game->scenes[0].entries[0];
    slot.troops = {footman, rider};
    // A face key on the entry is used as it stands; the archer's entry has none and gets the
    // computed number.
    slot.face_key = 777;
    game->scenes[0].entries[1].troops = {archer};
    game->visitor_face_word = 3;
    mission->spawn_reinforcement_rounds();
    EXPECT_TRUE(slot.troops.empty());
    EXPECT_EQ(record(0).agents_left, -2);
    EXPECT_EQ(record(0).agents_placed, 2);
    std::vector<int> troops;
    for (const Agent* a : made())
        if (!a->is_horse_agent()) troops.push_back(a->troop_no);
    // The records take turns and each takes its last visitor first: rider from record 0, archer
    // from record 1, then footman from record 0.
    EXPECT_EQ(troops, (std::vector<int>{rider, archer, footman}));
    const Agent* first = made()[0];
    EXPECT_EQ(first->face_variant, 777);
    // Without a face key: game word x 147 + placed x 19 + site x 79 + record x 37.
    for (const Agent* a : live_agents())
        if (a->troop_no == archer) {
            // 441 from the game's word and 37 from record number 1 make 478; the placed and site
            // terms are both zero here.
            EXPECT_EQ(a->face_variant, 3 * 147 + 0 * 19 + 0 * 79 + 1 * 37);
        }
}

// The table is indexed by stack, then by the soldier's number in it, and is used only for the
// player's party. The fresh seed is drawn even when the table replaces it, so the generator moves
// on equally in both cases.
TEST_F(Spawning, FaceSeedsComeFromThePlayersSeedTableWithinItsBounds) {
    party(player_party).stacks[0].moved_in = 1; // the player is in
    game->stack_random_table[1][0] = 4242;
    use_template({{0, 0x0}});
    // Read after use_template, so that draws made while the mission starts are not counted.
    std::uint32_t seed = Random_seed;
    Spawn_choice choice = mission->choose_spawn_troop(0);
    EXPECT_EQ(choice.face_seed, 4242);
    EXPECT_EQ(count_draws(seed, Random_seed), 2) << "the stack's draw and a fresh seed, then the table";

    party(player_party).stacks[1].count = 40;
    party(player_party).stacks[1].moved_in = 32; // soldier 32: outside the table
    seed = Random_seed;
    choice = mission->choose_spawn_troop(0);
    // With no table value for soldier 32, the last of the three draws is itself the face seed.
    EXPECT_EQ(choice.face_seed, draw_at(seed_after(seed, 3)));
    EXPECT_EQ(Random_seed, seed_after(seed, 3));

    // 30 riders against 4 archers, a share of about 0.88, lets the first stack draw succeed, so
    // the second draw is the face seed.
    party(enemy_party).stacks[0].count = 30; // the riders always pass their draw
    use_template({{1, 0x1}});                // another party: the fresh draw stays
    seed = Random_seed;
    choice = mission->choose_spawn_troop(0);
    EXPECT_EQ(choice.troop, rider);
    EXPECT_EQ(choice.face_seed, draw_at(seed_after(seed, 2)));
}

// One soldier asked for gives two agents, as the horse is not counted in agents_left. The enemy
// party has 3 riders and 4 archers and the record states no preference, so getting a rider depends
// on the generator state from SetUp; an added draw before this point could bring an archer.
TEST_F(Spawning, ARiderGetsItsHorseAtTheSameFrameLinkedBothWays) {
    fixture_role = 2;
    use_template({{3, 0x1}});
    record(0).agents_left = 1;
    mission->spawn_reinforcement_rounds();
    const std::vector<Agent*> agents = made();
    ASSERT_EQ(agents.size(), 2u);
    const Agent& rider_agent = *agents[0];
    const Agent& horse = *agents[1];
    EXPECT_EQ(rider_agent.troop_no, rider);
    EXPECT_EQ(rider_agent.horse_id, horse.id);
    EXPECT_EQ(horse.is_horse, 1);
    EXPECT_EQ(horse.rider_id, rider_agent.id);
    EXPECT_EQ(horse.horse_owner_id, rider_agent.id);
    // A horse belongs to no team, group or division of its own; its tie to the rider is kept in
    // rider_id and horse_owner_id.
    EXPECT_EQ(horse.team, -1);
    EXPECT_EQ(horse.group_no, -1);
    EXPECT_EQ(horse.division, -1);
    EXPECT_EQ(horse.horse_item.kind, pony);
    EXPECT_EQ(horse.hit_points, 90.0f);
    EXPECT_EQ(horse.armour[1], 12);
    // Slot 8 of the agent's items holds the horse, although the troop carries the pony in
    // inventory slot 0.
    EXPECT_EQ(rider_agent.items[8].kind, pony);
    EXPECT_EQ(created_agents, (std::vector<int>{rider_agent.id, horse.id})) << "rider, then horse";
    EXPECT_EQ(spawn_events(), (std::vector<std::pair<int, int>>{{rider_agent.id, 3}, {horse.id, 3}}));
    EXPECT_EQ(mission->player_horse, -1);

    // The player's own horse is the mission's player_horse.
    game->troops[player].equipment[8].set_kind(pony);
    // Under role 2 the player's troop would be an ordinary AI agent; player_agent and player_horse
    // need the single-player role.
    fixture_role = 0;
    use_template({{0, 0x0}});
    record(0).agents_left = 1;
    mission->spawn_reinforcement_rounds();
    ASSERT_GE(mission->player_agent, 0);
    EXPECT_EQ(mission->player_horse, mission->agents.record_at(mission->player_agent)->horse_id);
    EXPECT_GE(mission->player_horse, 0);
}

// While the agent loop runs the scans read the scan table: its lines follow spawning (a rider and its
// horse), a move, a death, a removal and the reuse of the freed id.
TEST_F(Spawning, TheScanTableKeepsInStepThroughSpawnDeathRemovalAndReuse) {
    fixture_role = 2;
    Agent_scan_table& table = mission->scan_table;
    table.activate(mission->agents);
    // Compares every line with its agent: -1 means all agree, otherwise the result is the first id
    // that differs.
    const auto in_step = [&] { return table.first_out_of_step(mission->agents); };
    use_template({{3, 0x1}});
    record(0).agents_left = 1;
    mission->spawn_reinforcement_rounds();
    std::vector<Agent*> agents = made();
    ASSERT_EQ(agents.size(), 2u);
    Agent& rider_agent = *agents[0];
    const int rider_id = rider_agent.id;
    const int horse_id = agents[1]->id;
    EXPECT_EQ(in_step(), -1) << "spawned";
    EXPECT_TRUE(table.line(rider_id).living_human());
    EXPECT_FALSE(table.line(horse_id).living_human()) << "a horse";

    // Changing the field alone tells the table nothing. The comparison comes after set_position,
    // which has to bring the new place into the line.
    rider_agent.position.x += 3.0f;
    rider_agent.set_position(false, 1);
    EXPECT_EQ(in_step(), -1) << "placed";
    EXPECT_EQ(table.line(rider_id).x, rider_agent.position.x);

    const std::int32_t cells[3] = {};
    rider_agent.die(-1, 0, cells, qorVector{}, nullptr);
    EXPECT_EQ(in_step(), -1) << "dead";
    EXPECT_FALSE(table.line(rider_id).living_human());

    // Only the rider goes. The horse keeps its id, so the rider's is the one that has become free.
    mission->remove_agent(rider_id, false);
    EXPECT_EQ(in_step(), -1) << "removed";

    // Forgets the first rider and horse, so that made() returns only what the next round creates.
    triggers->clear();
    record(0).agents_left = 1;
    mission->spawn_reinforcement_rounds();
    agents = made();
    // The next soldier may be an archer without a horse, so the number of agents is left open
    // here.
    ASSERT_FALSE(agents.empty());
    EXPECT_EQ(agents[0]->id, rider_id) << "the freed id is taken again";
    EXPECT_EQ(in_step(), -1) << "reused";
    EXPECT_TRUE(table.line(rider_id).living_human());
    table.deactivate();
}

// Three sources are told apart: the player keeps the hit points stored in his troop, 33; a footman
// of his party starts at 0.8 of his maximum, with the party's saved_float at 0.7; an enemy starts
// at full health.
TEST_F(Spawning, HealthComesFromTheTroopAndThePlayersPartyWounds) {
    party(player_party).saved_float = 0.7f;
    game->troops[player].hit_points = 33.0f;
    use_template({{0, 0x0}, {1, 0x1}});
    record(0).agents_left = 2;
    record(1).agents_left = 1;
    mission->spawn_reinforcement_rounds();
    for (const Agent* a : live_agents()) {
        if (a->is_horse_agent()) continue;
        const float max = static_cast<float>(game->troops[a->troop_no].get_max_hit_points());
        EXPECT_EQ(a->max_hit_points, max);
        const float expected = a->troop_no == player ? 33.0f : a->troop_no == footman ? 0.8f * max : max;
        EXPECT_FLOAT_EQ(a->hit_points, expected) << a->troop_no;
        EXPECT_FLOAT_EQ(a->base_hit_points, expected);
        EXPECT_EQ(a->life_state, life_alive);
    }
}

// In single player either bit 0x1 of the mission flags or bit 0x2 of the template flags is enough
// for the player to start with a weapon in hand, and neither does anything for the others.
TEST_F(Spawning, OnlyThePlayerWieldsInSinglePlayerAndOnlyWhenTheMissionSaysSo) {
    const struct {
        int role;
        std::int32_t mission_flags;
        std::uint32_t template_flags;
        bool player_wields;
        bool others_wield;
    } cases[] = {
        {0, 0x0, 0x0, false, false},
        {0, 0x1, 0x0, true, false},
        {0, 0x0, 0x2, true, false},
        {2, 0x0, 0x0, true, true}, // a server arms everyone
    };
    for (const auto& c : cases) {
        // The agents of the last row are removed and its marks on the stacks and the player taken
        // back, so each row again gets the player first and one footman after him.
        mission->clear();
        party(player_party).stacks[0].moved_in = 0;
        party(player_party).stacks[1].moved_in = 0;
        game->troops[player].spawned = 0;
        fixture_role = c.role;
        use_template({{0, 0x0, 0, 0x10}}, c.template_flags);
        // Set after use_template, so that starting the mission cannot overwrite it.
        mission->mission_flags = c.mission_flags;
        record(0).agents_left = 2;
        mission->spawn_reinforcement_rounds();
        ASSERT_EQ(live_agents().size(), 2u);
        for (const Agent* a : live_agents()) {
            const bool is_player = a->troop_no == player;
            const bool wields = is_player ? c.player_wields : c.others_wield;
            EXPECT_EQ(a->wielded_item[0] >= 0, wields)
                << c.role << " " << c.mission_flags << " " << is_player;
            EXPECT_EQ(a->ai_flag_marked, 1);
            EXPECT_EQ(a->ai.first_word, 0x10);
            EXPECT_EQ(a->horse_id, -1);
            // Only under role 0 does the player's troop become the player's agent. On the server
            // the same troop is left to the AI like any other.
            if (is_player && c.role == 0) {
                EXPECT_EQ(a->id, mission->player_agent);
                EXPECT_EQ(a->controller, controller_player);
                EXPECT_EQ(a->agent_flags & 1, 1);
            } else {
                EXPECT_EQ(a->controller, controller_ai);
            }
        }
    }
}

TEST_F(Spawning, NewArrivalsAreAnnouncedOnceBySide) {
    UI_manager.ui_enabled = true;
    language_string_table.set_text("ui_new_enemies_have_arrived", "Enemies!");
    language_string_table.set_text("ui_reinforcements_have_arrived", "Friends!");
    use_template({{0, 0x0}, {1, 0x1}});
    record(0).agents_left = 1;
    mission->spawn_reinforcement_rounds(); // the player: nobody to tell
    EXPECT_EQ(UI_manager.pending_count, 0);
    // These requests are spent by the first arrival on each side. One friend and two enemies come
    // below, yet only two messages are queued, not three.
    mission->announce_new_enemies = 1;
    mission->announce_reinforcements = 1;
    record(0).agents_left = 1;
    record(1).agents_left = 2;
    mission->spawn_reinforcement_rounds();
    ASSERT_EQ(UI_manager.pending_count, 2);
    EXPECT_STREQ(UI_manager.pending_texts[UI_manager.pending_first].c_str(), "Friends!");
    // The pending texts form a ring, so the place after the first has to wrap around at
    // ui_pending_messages.
    EXPECT_STREQ(UI_manager.pending_texts[(UI_manager.pending_first + 1) % ui_pending_messages].c_str(),
                 "Enemies!");
    EXPECT_EQ(mission->announce_new_enemies, 0);
    EXPECT_EQ(mission->announce_reinforcements, 0);
    // TearDown empties the message queue but does not touch this switch, so the test turns it off
    // itself.
    UI_manager.ui_enabled = false;
}

// The check for free ids has to come before anything is chosen: the seed, the stack counts,
// agents_left and the visitor's queue must all be as they were.
TEST_F(Spawning, AFullAgentPoolMakesNothingLosesNobodyAndWarnsOnce) {
    // Allocates until the pool has grown to its limit and the free list is empty as well; either
    // condition alone would still leave ids to hand out.
    while (mission->agents.capacity < agent_id_limit || !mission->agents.free_ids.empty())
        mission->agents.allocate();
    use_template({{1, 0x1}, {4, 0x10}});
    record(0).agents_left = 3;
    game->scenes[0].entries[1].troops = {archer};
    const std::uint32_t seed = Random_seed;
    mission->spawn_reinforcement_rounds();
    mission->spawn_reinforcement_rounds();
    EXPECT_EQ(Random_seed, seed);
    EXPECT_EQ(record(0).agents_left, 3);
    EXPECT_EQ(party(enemy_party).stacks[0].moved_in, 0);
    EXPECT_EQ(game->scenes[0].entries[1].troops.size(), 1u) << "the visitor waits";
    const std::string log = Engine_log.buffer.c_str();
    // First and last occurrence at the same place means there is only one, though two rounds were
    // run. Both searches would also agree if the text were absent, which the next line rules out.
    EXPECT_EQ(log.find("agent ids are in use"), log.rfind("agent ids are in use"));
    EXPECT_NE(log.find("WARNING: all 1024 agent ids are in use; spawning waits."), std::string::npos);

    // Once ids come free the soldiers arrive.
    mission->agents.free(5);
    mission->agents.free(6);
    mission->agents.free(7);
    mission->spawn_reinforcement_rounds();
    EXPECT_EQ(record(0).agents_placed + record(1).agents_placed, 2)
        << "a rider and its horse, then a visitor";
}

// An id set in the request is taken as given, and the call returns -1 if it is in use or out of
// range. The agent who holds it must be left untouched.
TEST_F(Spawning, APeersIdInUseIsRefused) {
    use_template({{0, 0x0}});
    Agent_spawn spawn;
    spawn.frame = &mission->entry_points[0].current;
    spawn.from.troop = footman;
    spawn.id = 7;
    Item horse;
    EXPECT_EQ(mission->spawn_agent(spawn, horse, -1), 7);
    const float x = mission->agents.record_at(7)->position.x;
    spawn.from.troop = archer;
    // Entry 9 lies at x = -30 and entry 0 at x = -40, so a second spawn that wrongly moved agent 7
    // would show in the position check.
    spawn.frame = &mission->entry_points[9].current;
    EXPECT_EQ(mission->spawn_agent(spawn, horse, -1), -1);
    EXPECT_EQ(mission->agents.record_at(7)->troop_no, footman);
    EXPECT_EQ(mission->agents.record_at(7)->position.x, x);
    // Ids run from 0 to agent_id_limit - 1, so this is the first one out of range.
    spawn.id = agent_id_limit;
    EXPECT_EQ(mission->spawn_agent(spawn, horse, -1), -1);
}

TEST_F(Spawning, PartySpawnCountsReset) {
    party(enemy_party).stacks[1].moved_in = 3;
    mission->reset_party_spawn_counts(enemy_party);
    EXPECT_EQ(party(enemy_party).stacks[1].moved_in, 0);
    // A party number of -1 stands for no party and must simply be passed over; the test is that
    // the call returns.
    mission->reset_party_spawn_counts(-1);
}

// A frame spawns only when all conditions hold together: the caller allows it, the role is 0 or 2,
// the session has no map change pending and the game has no next template. Each refusing row
// breaks a single one of them.
TEST_F(Spawning, TheFrameSpawnsReinforcementsOnlyWhenAllowedAndNoNextMissionWaits) {
    party(player_party).add_troops(*game, footman, 10, 0, 0, true);
    use_template({{0, 0x2}});
    struct Case {
        int role;
        bool allow;
        bool pending;      // the session's next map
        int next_template; // the game's own next mission
        bool spawns;
    };
    const Case cases[] = {
        {0, false, false, 0, false}, {0, true, true, 0, false}, {1, true, false, 0, false},
        {0, true, false, 0, true},   {2, true, false, 0, true}, {0, true, false, 1, false},
        {2, true, false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.role << c.allow << c.pending << c.next_template);
        fixture_role = c.role;
        network.next_pending = c.pending;
        game->screen_template = c.next_template;
        // Assigned and not added to, because a refused row leaves its soldier waiting and he would
        // otherwise be spawned in a later row.
        record(0).agents_left = 1;
        // Agents stay from row to row, so each row is measured by the difference. The player's
        // party has no horses, which makes one soldier exactly one agent.
        const std::size_t before = live_agents().size();
        mission->update_frame(0.0f, c.allow);
        EXPECT_EQ(live_agents().size(), before + (c.spawns ? 1 : 0));
    }
    fixture_role = 0;
    game->screen_template = 0;
}

// The player's agent made or removed starts the prediction rings afresh: removed and made again in one
// frame, the new agent replays nothing of the old one's. Another agent leaves them.
TEST_F(Spawning, ThePlayersAgentMadeOrRemovedEmptiesThePredictionRings) {
    use_template({{0, 0x0}});
    // Names the troop directly and so goes around choose_spawn_troop; that the player was already
    // spawned once does not prevent him from being made again.
    const auto spawn_troop = [&](int troop) {
        Agent_spawn spawn;
        spawn.frame = &mission->entry_points[0].current;
        spawn.from.troop = troop;
        spawn.from.team = spawn.from.team_record = 0;
        return mission->spawn_agent_with_horse(spawn);
    };
    // Cleared after the mission has started, so that the counts below come only from the agents
    // made and removed here.
    network.rings_emptied = 0;
    const int first = spawn_troop(player);
    ASSERT_GE(first, 0);
    ASSERT_EQ(mission->player_agent, first);
    EXPECT_EQ(network.rings_emptied, 1);
    const int soldier = spawn_troop(footman);
    ASSERT_GE(soldier, 0);
    mission->remove_agent(soldier, false);
    EXPECT_EQ(network.rings_emptied, 1) << "another agent's coming and going";
    // Removing the player also resets player_agent to -1, and making him again counts a third
    // time, so making and removing each empty the rings by themselves.
    mission->remove_agent(first, false);
    EXPECT_EQ(mission->player_agent, -1);
    EXPECT_EQ(network.rings_emptied, 2);
    const int second = spawn_troop(player);
    ASSERT_GE(second, 0);
    EXPECT_EQ(mission->player_agent, second);
    EXPECT_EQ(network.rings_emptied, 3);
}
