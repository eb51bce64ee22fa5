// Battles and ships on the map, parties placed on it, and the tracks they leave.
#include "Map_fixture.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Script_variables.h"
#include "tests/program/src/script/script_test_support.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>
#include <cmath>

namespace {

// Sea in the left column, plains elsewhere: 4 x 4 unit quads.
std::string coast_map() {
    // Each row comes out as 0 3 3 3, so a point with x below 1 lies on sea and one with x from 1
    // to 4 on plains, whatever its y. The tests pick their water and land points by this.
    std::vector<int> codes;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            codes.push_back(i == 0 ? 0 : 3);
    return grid_map_text(4, 4, codes);
}

// Gives the number that the next random_float call will return, by drawing it once and then
// putting the seed back. It holds only if the tested code makes that call before any other draw.
float first_draw_from(std::uint32_t seed) {
    Random_seed = seed;
    const float r = random_float();
    Random_seed = seed;
    return r;
}

// Puts each test on the coast map and supplies battles that are already linked to both of their
// parties, so a test can go straight to update, simulate_round or finish.
class Map_events : public Campaign_test {
  protected:
    void SetUp() override {
        Campaign_test::SetUp();
        load_map_text(coast_map());
    }

    // A battle at (x, y) between two parties; its round is due.
    Map_event& battle(int attacker, int defender, float x = 2.5f, float y = 2.5f) {
        // The slot number is the link between the two sides: the event names its parties by id,
        // and each party names the event by this slot. The record is reset before it is filled, so
        // nothing from an earlier use of the slot remains.
        const int slot = game->map_events.allocate();
        Map_event& event = game->map_events.record_of_slot(slot);
        event.reset();
        event.type = 1;
        event.attacker = attacker;
        event.defender = defender;
        event.position[0] = x;
        event.position[1] = y;
        // Comes after the position is set, because placing looks up the map face under that
        // position.
        event.place();
        // A negative id stands for a side without a party and is passed over.
        for (int side : {attacker, defender})
            if (side >= 0) game->parties.get(side).map_event = slot;
        return event;
    }
};

} // namespace

// The interval of 0 and a timer set back by a whole hour make a round due at once. A round would
// draw a new interval of at least 0.36, so an interval still at 0 shows that update ran none.
TEST_F(Map_events, ABattleOfTheMainPartyIsNeverSimulatedOnTheMap) {
    const int main = add_party(2.5f, 2.5f, 5);
    game->main_party_id = main;
    Map_event& event = battle(main, add_party(2.5f, 2.5f, 3));
    event.round_interval = 0;
    event.round_timer.start -= 100000;
    event.update(*game);
    EXPECT_EQ(event.round_interval, 0.0f);
    EXPECT_EQ(event.in_use, 1);
}

TEST_F(Map_events, RoundsComeEveryThirdToTwoThirdsOfAnHourAndClearEmptyStacks) {
    game->main_party_id = add_party(3.5f, 3.5f, 1);
    const int a = add_party(2.5f, 2.5f, 4);
    const int d = add_party(2.5f, 2.5f, 3);
    Map_event& event = battle(a, d);
    event.round_timer.start -= 20000; // 0.2 h ago, more than the first interval of 0.1
    game->parties.get(d).stacks[0].count = 0;
    // A value that no round leaves behind, so the 0 found at the end must have come from the
    // rounds themselves.
    script_result() = 77;
    // One round per seed. The timer goes back by 100000 ticks, one hour, which is more than the
    // longest interval of 0.72, so each update finds its round due whatever the round before it
    // drew.
    for (std::uint32_t seed : {1u, 99u, 123456789u}) {
        const float r = first_draw_from(seed);
        event.round_timer.start -= 100000;
        event.update(*game);
        // The draw r lies from 0 up to but not including 1. A draw of 0.5, for instance, gives
        // 0.36 + 0.18 = 0.54 hours until the next round.
        EXPECT_FLOAT_EQ(event.round_interval, 0.36f + 0.36f * r);
        EXPECT_GE(event.round_interval, 0.36f);
        EXPECT_LT(event.round_interval, 0.72f);
        // The round restarts the timer, so the new interval counts from now and not from when the
        // old one ran out.
        EXPECT_NEAR(event.round_timer.get_elapsed_time(), 0.0f, 1e-6f);
    }
    // The round preset the result to 0 and no script ended the battle.
    EXPECT_EQ(script_result(), 0);
    EXPECT_EQ(event.in_use, 1);
    EXPECT_EQ(game->parties.get(d).stack_count, 0) << "the emptied stack went";
    EXPECT_EQ(game->parties.get(d).changed, 1);
}

TEST_F(Map_events, EachRoundFiresTheSimulateBattleEventWithTheTwoSides) {
    game->main_party_id = add_party(3.5f, 3.5f, 1);
    const int a = add_party(2.5f, 2.5f, 4);
    const int d = add_party(2.5f, 2.5f, 3);
    Map_event& event = battle(a, d);
    // A trigger of event -5 counts in register 0; one of event -6 must not run.
    qorIO_text_stream stream;
    // The leading 2 is the number of triggers. Each then has its interval, where a negative number
    // names an event, followed by its block of operations.
    const std::string text =
        "2 -5.0 " + block_text({ops::add(reg(0), 1)}) + " -6.0 " + block_text({ops::add(reg(0), 100)});
    // The stream only points at the characters of text, so text has to live until the load is
    // done.
    stream.buffer = text.c_str();
    ASSERT_EQ(game->simple_triggers.load(stream, "Simple trigger"), 2);
    game_session().registers[0] = 0;
    script_result() = 5;
    // Called directly, so neither the round timer nor the main party's check in update has a say.
    // Two calls add 1 twice; a single run of the other trigger would push the register past 100.
    event.simulate_round(*game);
    event.simulate_round(*game);
    EXPECT_EQ(game_session().registers[0], 2);
    // The defender comes first in the parameters and the attacker second, the reverse of the order
    // in which battle takes them.
    EXPECT_EQ(trigger_parameters()[0], d);
    EXPECT_EQ(trigger_parameters()[1], a);
    EXPECT_EQ(script_result(), 0) << "preset to 0; nothing ended the battle";
    EXPECT_EQ(event.in_use, 1);
}

TEST_F(Map_events, FinishingABattleSendsBothSidesBackToThinkingAndDetachesEscorts) {
    game->main_party_id = add_party(3.5f, 3.5f, 1);
    const int a = add_party(2.5f, 2.5f, 5);
    const int d = add_party(2.5f, 2.5f, 3);
    const int escort_1 = add_party(2.5f, 2.5f, 2);
    const int escort_2 = add_party(2.5f, 2.5f, 2);
    const int follower = add_party(2.5f, 2.5f, 2);
    for (int e : {escort_1, escort_2, follower})
        game->attach_party(e, a);
    // Two of the three attached parties are escorts and stand next to each other in the list.
    // Detaching while walking the list must not skip the second one after the first is taken out.
    game->parties.get(escort_1).attached_as_escort = 1;
    game->parties.get(escort_2).attached_as_escort = 1;
    // Any behaviour other than 0 would do; it lets the later check see that detaching puts the
    // escort back to 0.
    game->parties.get(escort_1).behaviour = 5;
    Map_event& event = battle(a, d);
    event.start_troops = 8; // both main parties, no loss
    // Kept apart because finish gives the event's slot back, and the record is looked at again
    // afterwards through the pool.
    const int slot = event.slot;
    event.finish(*game);
    const Party& attacker = game->parties.get(a);
    const Party& defender = game->parties.get(d);
    EXPECT_FLOAT_EQ(attacker.think_interval, 0.4f);
    EXPECT_FLOAT_EQ(defender.think_interval, 0.1f);
    EXPECT_EQ(attacker.map_event, -1);
    EXPECT_EQ(defender.map_event, -1);
    EXPECT_EQ(attacker.attached, std::vector<std::int32_t>{follower});
    EXPECT_EQ(game->parties.get(escort_1).attached_to, -1);
    EXPECT_EQ(game->parties.get(escort_1).behaviour, 0);
    EXPECT_EQ(game->parties.get(follower).attached_to, a);
    EXPECT_EQ(game->map_events.record_of_slot(slot).in_use, 0);
    EXPECT_TRUE(game->map_tracks.empty()) << "no troop was lost";
}

TEST_F(Map_events, ALostTroopLeavesABattleMarkUnlessTheTerrainTakesNoTracks) {
    for (bool no_tracks : {false, true}) {
        game->map_tracks.clear();
        module_settings.no_tracks_on_region.clear();
        // The battle lies on plains, terrain 3. That code stands second in the list, so the search
        // has to go beyond the first entry.
        if (no_tracks) module_settings.no_tracks_on_region = {5, 3};
        game->main_party_id = add_party(3.5f, 3.5f, 1);
        Map_event& event = battle(add_party(2.5f, 1.5f, 5), add_party(2.5f, 1.5f, 3), 2.5f, 1.5f);
        // One more than the 5 + 3 = 8 troops still standing, so the battle counts as having cost
        // one troop.
        event.start_troops = 9;
        Random_seed = 4242;
        // Drawn after both parties and the battle are made, so that whatever they draw cannot
        // shift the number finish will get.
        const float r = first_draw_from(4242);
        event.finish(*game);
        if (no_tracks) {
            EXPECT_TRUE(game->map_tracks.empty());
            continue;
        }
        ASSERT_EQ(game->map_tracks.size(), 1u);
        const Map_track& mark = game->map_tracks[0];
        // The low bits hold the 9 troops the battle started with, not the 8 left or the 1 lost,
        // and the battle flag is set on top.
        EXPECT_EQ(mark.info, 9u | map_track_battle);
        // The draw is spread over a full turn of 2 pi, so the mark lies at a random angle.
        EXPECT_FLOAT_EQ(mark.angle, r * 6.2831855f);
        EXPECT_FLOAT_EQ(mark.position[0], 2.5f);
        EXPECT_FLOAT_EQ(mark.position[1], 1.5f);
    }
}

TEST_F(Map_events, EmptyPartiesGoAndCountAsDestroyedByThePlayersSide) {
    struct Case {
        const char* what;
        int main_side; // 0 attacker, 1 defender, 2 neither
        int attacker_troops, defender_troops;
        bool defender_static;
        int attacker_template_count, defender_template_count;
    };
    // A party counts for its template only if it was emptied, is removed and had the main party
    // against it. In the third case both sides go but neither counts; in the fourth the static
    // defender is empty, yet stays and is not counted.
    const Case cases[] = {
        {"the player attacks and empties the defender", 0, 5, 0, false, 0, 1},
        {"the player defends and empties the attacker", 1, 0, 5, false, 1, 0},
        {"two other parties", 2, 0, 0, false, 0, 0},
        {"a static place stays", 0, 5, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        // The templates outlive the cases, so their counters start again from 0 each time.
        party_templates[1].emptied_count = 0;
        party_templates[2].emptied_count = 0;
        const int a = add_party(2.5f, 2.5f, c.attacker_troops);
        const int d = add_party(2.5f, 2.5f, c.defender_troops);
        game->parties.get(a).party_template = 1;
        game->parties.get(d).party_template = 2;
        if (c.defender_static) game->parties.get(d).flags |= party_flag_static;
        // For a battle of two others the main party is a third one, standing elsewhere with one
        // troop.
        game->main_party_id = c.main_side == 0 ? a : c.main_side == 1 ? d : add_party(0.5f, 0.5f, 1);
        battle(a, d).finish(*game);
        EXPECT_EQ(game->parties.is_valid_id(a), c.attacker_troops > 0) << c.what;
        EXPECT_EQ(game->parties.is_valid_id(d), c.defender_troops > 0 || c.defender_static) << c.what;
        EXPECT_EQ(party_templates[1].emptied_count, c.attacker_template_count) << c.what;
        EXPECT_EQ(party_templates[2].emptied_count, c.defender_template_count) << c.what;
    }
}

TEST_F(Map_events, ShipsWarnWhenTheirPositionsLieOnTheWrongTerrain) {
    struct Case {
        float water[2], land[2];
        std::vector<std::string> warnings;
    };
    // Only the column with x below 1 is water, so 2.5 is a wrong ship position and 0.5 a wrong
    // land position. The last case has both wrong and expects both warnings, the water one first.
    const Case cases[] = {
        {{0.5f, 1.5f}, {1.5f, 1.5f}, {}},
        {{2.5f, 1.5f}, {1.5f, 1.5f}, {"Ship position not in water"}},
        {{0.5f, 1.5f}, {0.5f, 2.5f}, {"Ship land position not on land"}},
        {{2.5f, 1.5f}, {0.5f, 2.5f}, {"Ship position not in water", "Ship land position not on land"}},
    };
    for (const Case& c : cases) {
        // The boxes pile up from case to case, so each case compares only those added since this
        // count.
        const int before = static_cast<int>(boxes().size());
        Map_event& ship = game->map_events.record_of_slot(game->map_events.allocate());
        ship.reset();
        ship.type = 2;
        ship.position[0] = c.water[0];
        ship.position[1] = c.water[1];
        ship.land_position[0] = c.land[0];
        ship.land_position[1] = c.land[1];
        ship.place();
        const std::vector<std::string> all = boxes();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), c.warnings);
        // A warning does not stop the placing: both faces are stored even where the terrain is
        // wrong.
        EXPECT_EQ(ship.water_face, find_map_face(c.water[0], c.water[1]));
        EXPECT_EQ(ship.land_face, find_map_face(c.land[0], c.land[1]));
        EXPECT_FLOAT_EQ(ship.round_interval, 0.1f);
        EXPECT_EQ(ship.visibility, -10000.0f);
    }
}

// The map covers 0 to 4 both ways, so both points miss it. Each gets a face of -1 and a line in
// the log, and the height stays 0. Without a face there is no terrain to judge, so the ship
// warnings do not appear.
TEST_F(Map_events, AnEventOffTheMapHasNoFacesAndSaysSo) {
    Map_event& event = game->map_events.record_of_slot(game->map_events.allocate());
    event.reset();
    event.type = 2;
    event.position[0] = -5;
    event.position[1] = -5;
    event.land_position[0] = 9;
    event.land_position[1] = 9;
    event.place();
    EXPECT_EQ(event.water_face, -1);
    EXPECT_EQ(event.land_face, -1);
    EXPECT_EQ(event.height, 0.0f);
    const std::string log = Engine_log.buffer.c_str();
    const std::string name = "Map event " + std::to_string(event.slot);
    EXPECT_NE(log.find("WARNING: " + name + " at (-5.00, -5.00) lies on no map face"), std::string::npos)
        << log;
    EXPECT_NE(log.find(name + ": its land position (9.00, 9.00) lies on no map face"), std::string::npos);
    EXPECT_TRUE(boxes().empty()) << "nothing about its terrain";
}

TEST_F(Map_events, APartyIsPlacedOnTheFaceUnderItOrTheGameEnds) {
    const int id = add_party(2.5f, 1.5f, 1);
    Party& p = game->parties.get(id);
    // These three hold stale values on purpose: placing has to drop the old path goal and patrol
    // point, and take the height from the ground in place of the 40.
    p.path_goal_face_id = 7;
    p.patrol_point_set = 1;
    p.position[2] = 40;
    p.place_on_map();
    EXPECT_EQ(p.current_face, find_map_face(2.5f, 1.5f));
    EXPECT_EQ(p.terrain, 3);
    EXPECT_FLOAT_EQ(p.position[2], 0.0f);
    EXPECT_EQ(p.path_goal_face_id, -1);
    EXPECT_EQ(p.patrol_point_set, 0);
    // The points for steering, for the path's end and for the last track all start at the party
    // itself, so it has no leftover place to head for.
    for (const float* point : {p.steer_point, p.path_end_point, p.last_track_position})
        EXPECT_FLOAT_EQ(point[0], 2.5f);
    EXPECT_FLOAT_EQ(p.move_target_point[1], 1.5f);

    Party& lost = game->parties.get(add_party(-5, 3, 1));
    lost.name = "Lost Band";
    std::string error;
    // With a string to write to, a failed placing returns false and explains itself there. Without
    // one, the same text is raised as a fatal error.
    EXPECT_FALSE(lost.place_on_map(error));
    EXPECT_EQ(error,
              "Unable to position party Lost Band at (-5.00, 3.00). No face of the map map.txt lies there.");
    try {
        lost.place_on_map();
        ADD_FAILURE() << "no fatal error";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(
            e.what(),
            "Unable to position party Lost Band at (-5.00, 3.00). No face of the map map.txt lies there.");
    }
}

TEST_F(Map_events, APartyTrackPacksItsTroopsTemplateAndADrawAndLiesOnTheGround) {
    const int id = add_party(2.5f, 2.5f, 300);
    game->parties.get(id).party_template = 0x1203;
    Random_seed = 777;
    const int draw = random_draw();
    Random_seed = 777;
    const float point[3] = {2.5f, 2.5f, 0.0f};
    game->add_party_track(id, point, 0.0f);
    ASSERT_EQ(game->map_tracks.size(), 1u);
    const Map_track& track = game->map_tracks[0];
    // The troop count is capped, 300 becoming 255 in the low byte. Of the template 0x1203 only the
    // low byte 0x03 is kept, shifted up to 0x0300, and four bits of the draw go in from bit 16.
    EXPECT_EQ(track.info, 255u | 0x0300u | (static_cast<std::uint32_t>(draw & 15) << 16));
    EXPECT_FLOAT_EQ(track.age, 0.0f);
    // The track lies 0.01 above the ground at height 0.
    EXPECT_FLOAT_EQ(track.frame.o.z, 0.01f);
    // Flat ground, angle 0: forward is +y, so axis 0 is +x; every axis scaled to the cap of 2.5.
    EXPECT_FLOAT_EQ(track.frame.x_axis.x, 2.5f);
    EXPECT_FLOAT_EQ(track.frame.y_axis.y, 2.5f);
    EXPECT_FLOAT_EQ(track.frame.z_axis.z, 2.5f);
    // Off the map the axes stay the identity's, scaled.
    Map_track off;
    off.position[0] = -3;
    // Ten troops give a scale of 0.6, well under the cap that the 300 above ran into.
    off.info = 10;
    off.orient_on_map();
    EXPECT_FLOAT_EQ(off.frame.x_axis.x, 0.6f);
    EXPECT_FLOAT_EQ(off.frame.o.x, -3.0f);
}

TEST_F(Map_events, FreeingLowersTheHighWaterMarkAndAFreeSlotOnlyWarns) {
    Map_event_pool& pool = game->map_events;
    int slots[3] = {pool.allocate(), pool.allocate(), pool.allocate()};
    // The pool may hand out slots in any order, so they are sorted before lowest, middle and
    // highest are told apart.
    std::sort(std::begin(slots), std::end(slots));
    EXPECT_EQ(pool.used_slot_end(), slots[2] + 1);
    // The mark is one past the highest slot in use. Freeing the highest lowers it to just past the
    // middle one, and freeing the lowest leaves it there. Freeing the middle one then takes it
    // down to 0, past the lowest slot that was already free.
    pool.free(slots[2]);
    EXPECT_EQ(pool.used_slot_end(), slots[1] + 1);
    pool.free(slots[0]);
    EXPECT_EQ(pool.used_slot_end(), slots[1] + 1);
    pool.free(slots[1]);
    EXPECT_EQ(pool.used_slot_end(), 0);
    const std::size_t free_count = pool.free_slots.size();
    // A slot freed twice, a negative one and one that is not in use must all leave the free list
    // as it was. A second entry for the same slot would let two events share one record.
    pool.free(slots[1]);
    pool.free(-4);
    pool.free(1000);
    EXPECT_EQ(pool.free_slots.size(), free_count) << "a slot is never handed out twice";
    const std::string log = Engine_log.buffer.c_str();
    EXPECT_NE(log.find("Map event " + std::to_string(slots[1]) + " is not in use"), std::string::npos) << log;
    EXPECT_NE(log.find("Map event 1000 is not in use"), std::string::npos);
}
