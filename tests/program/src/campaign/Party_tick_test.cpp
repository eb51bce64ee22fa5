// The party tick: movement targets, paths, steps, turning, terrain and arrivals.
#include "Map_fixture.h"

#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Script.h"
#include "program/src/data/Script_variables.h"
#include "tests/program/src/script/script_test_support.h"
#include "qor/core/qorClock.h"

#include <array>
#include <cmath>

namespace {

// Drives parties over small grid maps and checks where they stop, how they turn and what they
// start. A test places parties, gives an order and runs ticks; each tick moves the global campaign
// clock first and then updates the parties. Map, clock, scripts and random seed are global, so the
// fixture sets noon and a known map before a test and empties the script table after it. Tests
// that isolate one party or one decision call update or choose_movement_target directly, and there
// the clock stands unless the test moves it.
constexpr float step_hours = 0.01f;

struct Battle_start {
    int attacker, defender;
};

// The battles standing on the map, as their events name the sides.
std::vector<Battle_start> map_battles(Game& game) {
    std::vector<Battle_start> found;
    for (int slot = 0; slot < game.map_events.slot_count; ++slot) {
        // The walk includes free slots, so in_use has to be tested along with the type.
        const Map_event& event = game.map_events.record_of_slot(slot);
        if (event.in_use && event.type == Map_event::battle_type)
            found.push_back({event.attacker, event.defender});
    }
    return found;
}

// Water in the left column and in row 4 from column 4 on, plains elsewhere: 8 x 8 unit quads.
std::string plains_map() {
    // Codes go row by row with x running fastest: quad (i, j) is entry j * 8 + i. Row 4 leaves
    // columns 1 to 3 dry, so (6.5, 4.5) is water while (2.5, 4.5) is plains and joins the two
    // halves.
    std::vector<int> codes;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            codes.push_back(i == 0 || (j == 4 && i >= 4) ? 0 : 3);
    return grid_map_text(8, 8, codes);
}

// A script that answers the engine's call with this result.
void answer_game_script(int code, std::int64_t value) {
    // The one script sits at index 0 and the code's entry points to it. Codes answered by a second
    // call would share that script, so they can't have different answers.
    script_table.resize(1);
    load_ops(script_table.scripts[0].block, {{op_set_result, {value}}}, "script: answer");
    script_table.game_script_codes[code] = 0;
}

class Party_tick : public Campaign_test {
  protected:
    void SetUp() override {
        Campaign_test::SetUp();
        // Loaded before any party is placed, since a placed party needs a face under it. Noon
        // keeps the night factor out of the speeds.
        load_map_text(plains_map());
        game->main_party_id = -1;
        Clocks[campaign_clock] = 12 * ticks_per_unit; // noon
    }
    void TearDown() override {
        // The table is global: left filled, its scripts would still answer the engine in the next
        // test.
        script_table.resize(0);
        Campaign_test::TearDown();
    }

    // A party on the map at (x, y) walking speed map units an hour, its decisions far off.
    Party& placed(float x, float y, float speed = 2.0f) {
        // Tests keep this reference while they place more parties, so the container must not move
        // its records when it grows.
        Party& p = game->parties.get(add_party(x, y, 5));
        p.place_on_map();
        p.base_speed = speed;
        p.changed = 0;
        p.think_interval = 1e9f;
        return p;
    }

    // Fills the fields before apply_behaviour, which is passed nothing but the game and has to
    // read the order from the party.
    void order(Party& p, int behaviour, int target = -1, float x = 0, float y = 0) {
        p.behaviour = behaviour;
        p.behaviour_target = target;
        p.behaviour_point[0] = x;
        p.behaviour_point[1] = y;
        p.apply_behaviour(*game);
    }

    // Every party ticks steps times, the campaign clock running dt a tick.
    void ticks(int steps, float dt) {
        for (int k = 0; k < steps; ++k) {
            // The clock moves before the updates, so a timer can fall due in this same tick. A dt
            // of 0 leaves the clock where it is.
            Clocks[campaign_clock] += std::llround(dt * ticks_per_unit);
            for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
                 game->parties.next_valid_id(id))
                game->parties.get(id).update(*game, dt);
        }
    }
    // Rounded, because a float quotient can fall just below the whole number and truncation would
    // drop a tick. run(0.1f) makes 10 ticks, run(step_hours) one.
    void run(float hours, float dt = step_hours) { ticks(static_cast<int>(std::lround(hours / dt)), dt); }

    static float distance(const Party& a, const Party& b) {
        return std::hypot(a.position[0] - b.position[0], a.position[1] - b.position[1]);
    }
};

} // namespace

TEST_F(Party_tick, TravelsAroundWaterOnAPathAndStopsAtThePoint) {
    Party& p = placed(6.5f, 2.5f);
    order(p, behaviour_travel_to_point, -1, 6.5f, 6.5f); // across the water of row 4, round its west end
    // Gives up after 100 hours. Each round walks about 2 x 0.1 = 0.2 units, a fifth of a quad, so
    // a walk straight across row 4 would be caught on the water.
    for (int k = 0; k < 1000 && p.behaviour != behaviour_hold; ++k) {
        run(0.1f);
        ASSERT_NE(map_mesh.faces[static_cast<std::size_t>(p.current_face)].terrain, 0) << "stepped on water";
    }
    EXPECT_EQ(p.behaviour, behaviour_hold);
    EXPECT_NEAR(p.position[0], 6.5f, 0.01f);
    EXPECT_NEAR(p.position[1], 6.5f, 0.01f);
    EXPECT_GE(p.heading, 0.0f);
    EXPECT_LE(p.heading, 6.2831855f);
}

TEST_F(Party_tick, TimeStandingNobodyMovesAndNoEncounterStarts) {
    Party& hunter = placed(2.5f, 2.5f);
    Party& prey = placed(2.7f, 2.5f);
    order(hunter, behaviour_attack, prey.id);
    // Fifty updates of no duration with the two parties 0.2 units apart: being close is not enough
    // to meet while no time passes. The single tick of 0.01 hours below starts the battle.
    ticks(50, 0.0f);
    EXPECT_FLOAT_EQ(hunter.position[0], 2.5f);
    EXPECT_TRUE(map_battles(*game).empty());
    run(step_hours);
    const std::vector<Battle_start> battles = map_battles(*game);
    ASSERT_EQ(battles.size(), 1u);
    EXPECT_EQ(battles[0].attacker, hunter.id);
    EXPECT_EQ(battles[0].defender, prey.id);
    EXPECT_EQ(hunter.behaviour, behaviour_in_battle);
    EXPECT_EQ(prey.behaviour, behaviour_in_battle);
    EXPECT_EQ(hunter.move_mode, 0);
    EXPECT_EQ(prey.move_mode, 0);
}

TEST_F(Party_tick, TheMainPartyHuntedByItsPreyIsTheDefender) {
    Party& main = placed(2.5f, 2.5f);
    game->main_party_id = main.id;
    Party& other = placed(2.7f, 2.5f);
    order(other, behaviour_attack, main.id);
    order(main, behaviour_attack, other.id);
    // Main alone is updated. ticks() would also update the other party, whose own hunt could then
    // account for the battle.
    main.update(*game, step_hours);
    // The player's encounter: the other party attacked, the battle standing between the two.
    EXPECT_EQ(game->encounter_party, other.id);
    EXPECT_EQ(game->encounter_player_attacked, 1);
    ASSERT_EQ(map_battles(*game).size(), 1u);
}

TEST_F(Party_tick, AHunterWithoutAPathStopsShortOfItsTarget) {
    Party& hunter = placed(2.1f, 2.5f);
    hunter.radius = 0.5f;
    Party& prey = placed(2.9f, 2.5f);
    prey.radius = 0.0f; // the sum of the radii lies inside the stop
    // Both stand in the same quad, so the hunter walks straight without a path. It starts 0.8 away
    // and stops at 1.2 x 0.5 = 0.6. Contact would need 0.5, the sum of the radii, so no battle
    // starts.
    order(hunter, behaviour_attack, prey.id);
    run(1.0f);
    EXPECT_EQ(hunter.path_valid, 0);
    EXPECT_NEAR(distance(hunter, prey), 1.2f * 0.5f, 1e-3f);
    EXPECT_TRUE(map_battles(*game).empty());
}

TEST_F(Party_tick, LandAndWaterPartiesKeepToTheirFaces) {
    Party& land = placed(1.5f, 1.5f);
    order(land, behaviour_travel_to_point, -1, 0.5f, 1.5f); // onto the sea
    Party& ship = placed(0.5f, 6.5f);
    ship.flags |= party_flag_on_water;
    order(ship, behaviour_travel_to_point, -1, 1.5f, 6.5f); // onto the shore, not connected
    run(2.0f);
    EXPECT_GE(land.position[0], 1.0f);
    // The shore is the line x = 1. A land step is 2 x 0.01 = 0.02 units, so a party that halts at
    // the edge ends inside the 0.05 allowed.
    EXPECT_LT(land.position[0], 1.05f);
    EXPECT_LE(ship.position[0], 1.0f);
    EXPECT_GT(ship.position[0], 0.95f);
}

TEST_F(Party_tick, TheMainPartyOnWaterDisembarksAtMostEveryTwentiethOfAnHour) {
    Party& main = placed(0.5f, 2.5f, 20.0f);
    game->main_party_id = main.id;
    main.flags |= party_flag_on_water;
    script_table.resize(1);
    load_ops(script_table.scripts[0].block, {{op_set_result, {1}}}, "script: disembark");
    script_table.game_script_codes[24] = 0;
    const std::int64_t start = Clocks[campaign_clock];
    int calls_seen = 0;
    for (int k = 0; k < 100; ++k) {
        // Pushed at the shore every tick: the coast timer alone holds the script back.
        main.set_move_target_point(std::array<float, 2>{1.5f, 2.5f}.data());
        // The script counts nothing itself, so a changed start of the coast timer is the sign that
        // it was called.
        const std::int64_t before = game->coast_timer.start;
        run(step_hours, step_hours);
        if (game->coast_timer.start != before) {
            ++calls_seen;
            EXPECT_EQ(main.move_mode, 0);
            EXPECT_GT(position_registers()[0].o.x, 1.0f); // the shore point it touched
        }
    }
    const float hours = static_cast<float>(Clocks[campaign_clock] - start) / ticks_per_unit;
    EXPECT_GE(calls_seen, 1);
    // One hour of ticks holds 1 / 0.05 = 20 intervals, and the first call may come without a wait,
    // so 21 is the limit.
    EXPECT_LE(calls_seen, static_cast<int>(hours / 0.05f) + 1);
    EXPECT_LE(main.position[0], 1.0f);
}

TEST_F(Party_tick, AVanishedTargetEndsTheBehaviourAtTheNextTargetStep) {
    for (int behaviour : {behaviour_travel_to_party, behaviour_attack, behaviour_follow}) {
        Party& p = placed(2.5f, 2.5f);
        Party& target = placed(5.5f, 6.5f);
        order(p, behaviour, target.id);
        // The target is 5 units away and 0.3 hours cover about 0.6, so the order is still running
        // when the target goes.
        run(0.3f);
        ASSERT_EQ(p.behaviour, behaviour);
        target.in_use = 2; // marked for removal: it resolves, but is gone
        // A huge interval on a fresh timer puts off the target step, which shows that no other
        // part of the tick ends the behaviour. An interval of 0 then makes the step due at the
        // next tick.
        p.target_interval = 1e9f;
        p.target_timer.restart();
        run(0.1f);
        EXPECT_EQ(p.behaviour, behaviour) << "before the target step";
        p.target_interval = 0;
        run(step_hours);
        EXPECT_EQ(p.behaviour, behaviour_hold) << behaviour;
    }
}

TEST_F(Party_tick, TheMainPartyFollowingCloselyNeverOutrunsItsTarget) {
    Party& main = placed(2.5f, 2.5f, 5.0f);
    game->main_party_id = main.id;
    Party& led = placed(2.5f, 3.5f, 1.0f);
    order(led, behaviour_travel_to_point, -1, 2.5f, 7.5f);
    order(main, behaviour_follow, led.id);
    float closest = distance(main, led);
    for (int k = 0; k < 300; ++k) {
        const float before = distance(main, led);
        const float main_x = main.position[0], main_y = main.position[1];
        run(step_hours);
        const float walked = std::hypot(main.position[0] - main_x, main.position[1] - main_y);
        // At its own speed main would walk 5 x 0.01 = 0.05 units a tick; close behind the other
        // party it is held to that party's 1 x 0.01 = 0.01. The distance is taken before the tick,
        // since the step changes it.
        if (before < 1.6f) {
            EXPECT_LE(walked, led.get_speed() * step_hours + 1e-4f);
        }
        closest = std::min(closest, distance(main, led));
    }
    EXPECT_LT(closest, 1.6f);
}

TEST_F(Party_tick, ThinkIntervalsAndTheirTenfoldForFastFlight) {
    Party& hunter = placed(2.5f, 2.5f);
    hunter.faction = 1;
    Party& p = placed(3.0f, 2.5f);
    for (int behaviour : {behaviour_hold, behaviour_flee_fast}) {
        p.default_behaviour = behaviour;
        p.default_target = hunter.id;
        p.flags |= party_flag_keeps_default;
        for (int k = 0; k < 50; ++k) {
            // An interval of 0 makes a decision due at each update although the clock stands.
            // Fifty rounds sample the new interval: 0.25 to 0.4 hours, or 0.025 to 0.04 for fast
            // flight.
            p.think_interval = 0;
            p.update(*game, step_hours);
            const float low = behaviour == behaviour_flee_fast ? 0.025f : 0.25f;
            EXPECT_GE(p.think_interval, low);
            EXPECT_LE(p.think_interval, low * 1.6f);
        }
    }
}

TEST_F(Party_tick, SpeedByWaterTerrainAndNight) {
    Party& p = placed(2.5f, 2.5f, 4.0f);
    // Terrain 10, 11 and 13 leave 0.7 of the base speed of 4, and hours 20, 23 and 3 leave 0.6;
    // together 4 x 0.7 x 0.6 = 1.68. Hour 4 is day again, and on water hour 2 is as fast as noon.
    struct Case {
        std::uint32_t flags;
        int terrain;
        int hour;
        float speed;
    };
    for (const Case& c : std::vector<Case>{{0, 3, 12, 4.0f},
                                           {party_flag_on_water, 0, 12, 15.0f},
                                           {party_flag_on_water, 0, 2, 15.0f},
                                           {0, 10, 12, 2.8f},
                                           {0, 13, 12, 2.8f},
                                           {0, 14, 12, 4.0f},
                                           {0, 3, 20, 2.4f},
                                           {0, 3, 3, 2.4f},
                                           {0, 3, 4, 4.0f},
                                           {0, 11, 23, 4.0f * 0.7f * 0.6f}}) {
        p.flags = c.flags;
        p.terrain = c.terrain;
        // Two whole days come first, so the hour has to be taken modulo 24: hour 20 is clock hour
        // 68.
        Clocks[campaign_clock] = (48 + c.hour) * ticks_per_unit;
        EXPECT_FLOAT_EQ(p.get_speed(), c.speed) << c.terrain << " at " << c.hour;
    }
}

TEST_F(Party_tick, TheHeadingTurnsByFiftyTimesTheStepAtMost) {
    Party& p = placed(4.5f, 2.5f);
    p.heading_offset[0] = p.heading_offset[1] = 0;       // the heading of the walk itself
    order(p, behaviour_travel_to_point, -1, 4.5f, 1.5f); // south: heading pi
    p.heading = 0;
    // update does not move the clock, so the test has to push it by hand.
    Clocks[campaign_clock] += 1000; // the movement target is due
    p.update(*game, 0.002f);
    // 50 x 0.002 = 0.1, so the heading goes a tenth of the way from 0 to pi, about 0.314. With a
    // step of 0.05 the product is 2.5, held to 1, so the next update reaches pi without passing
    // it.
    EXPECT_NEAR(p.heading, 0.1f * 3.1415927f, 1e-4f);
    p.heading = -0.5f; // normalised first: 2 pi - 0.5, turning the short way
    p.update(*game, 0.05f);
    EXPECT_NEAR(p.heading, 3.1415927f, 1e-4f);
}

TEST_F(Party_tick, ArrivingInsideAPartyHidesAndBoardingAShipPutsItOnTheWater) {
    Party& traveller = placed(2.5f, 2.5f);
    Party& town = placed(3.5f, 2.5f);
    town.flags |= party_flag_static;
    order(traveller, behaviour_travel_to_party, town.id);
    run(1.0f);
    EXPECT_EQ(traveller.behaviour, behaviour_inside);
    EXPECT_EQ(traveller.move_mode, 0);

    const int slot = game->map_events.allocate();
    Map_event& ship = game->map_events.record_of_slot(slot);
    // Both points are filled in between reset and place: the ship lies on the water at x = 0.5 and
    // is boarded from the shore at x = 1.5.
    ship.reset();
    ship.type = Map_event::ship_type;
    ship.position[0] = 0.5f;
    ship.position[1] = 6.5f;
    ship.land_position[0] = 1.5f;
    ship.land_position[1] = 6.5f;
    ship.place();
    Party& sailor = placed(3.5f, 6.5f);
    // For this behaviour the target is a map event slot, not a party id.
    order(sailor, behaviour_board_ship, slot);
    run(2.0f);
    EXPECT_EQ(sailor.behaviour, behaviour_hold);
    EXPECT_TRUE(sailor.flags & party_flag_on_water);
    // The sailor is moved from the shore onto the ship's own position, so the current face has to
    // change with it. The event is given up in the same boarding.
    EXPECT_FLOAT_EQ(sailor.position[0], 0.5f);
    EXPECT_EQ(sailor.current_face, find_map_face(0.5f, 6.5f));
    EXPECT_EQ(ship.in_use, 0);
}

TEST_F(Party_tick, SevenPatrolAndFlightTriesThenTheTargetIsCleared) {
    // An island of one face: no try leaves it.
    std::vector<int> codes(9, 0);
    codes[4] = 3;
    load_map_text(grid_map_text(3, 3, codes));
    Party& p = placed(1.5f, 1.5f, 100.0f);
    Party& hunter = placed(1.6f, 1.5f);
    for (int behaviour : {behaviour_patrol_point, behaviour_flee}) {
        // Both start at 1 so that their clearing shows.
        p.move_mode = 1;
        p.path_valid = 1;
        p.behaviour = behaviour;
        p.behaviour_target = hunter.id;
        Random_seed = 1234;
        p.choose_movement_target(*game);
        std::uint32_t expected = 1234;
        // The seed is stepped by hand to count draws: seven tries take one draw each in flight and
        // three each on patrol, 21. One draw more or less would leave another seed.
        for (int k = 0; k < (behaviour == behaviour_flee ? 7 : 21); ++k)
            expected = expected * 214013u + 2531011u;
        EXPECT_EQ(Random_seed, expected) << behaviour;
        EXPECT_EQ(p.move_mode, 0);
        EXPECT_EQ(p.path_valid, 0);
    }
}

TEST_F(Party_tick, ASpeedMultiplierOfZeroMovesNothingAndMakesNothingNonFinite) {
    answer_game_script(30, 0);
    game->factions = std::make_unique<Faction[]>(2);
    game->faction_count = 2;
    game->factions[0].relations = {1.0f, -0.5f};
    game->factions[1].relations = {-0.5f, 1.0f};
    Party& a = placed(2.5f, 2.5f);
    Party& b = placed(3.5f, 2.5f);
    for (Party* p : {&a, &b}) {
        // Undoes what placed() switched off, so the parties decide for themselves while their
        // speed is 0. A division by that speed would show below as infinity or NaN.
        p->changed = 1;
        p->think_interval = 0;
        p->faction = p == &a ? 0 : 1;
        p->ai_bits = 0x11;
    }
    run(2.0f);
    for (const Party* p : {&a, &b}) {
        EXPECT_FLOAT_EQ(p->speed_multiplier, 0.0f);
        for (float v : {p->position[0], p->position[1], p->position[2], p->heading, p->steer_point[0]})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(p->behaviour, 0);
        EXPECT_LE(p->behaviour, behaviour_flee_fast);
    }
    EXPECT_FLOAT_EQ(a.position[0], 2.5f);
}
