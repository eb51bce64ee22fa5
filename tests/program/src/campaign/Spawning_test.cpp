// New parties from templates and troops, the random points they are placed at, and a party
// following its path.
#include "Map_fixture.h"

#include "program/src/data/Game.h"
#include "program/src/data/Party_template.h"
#include "qor/core/qorClock.h"

#include <algorithm>
#include <cmath>

namespace {

// Checks where random placement puts a party and what a spawned party holds, then how a party
// moves along its waypoints. Several random results are tested by setting Random_seed, repeating
// the arithmetic here and comparing the outcome or the seed left behind, which also counts the
// draws. The seed is global, so it is set once for the expected run and again for the real one.
// The path test uses maps of a single row, where distances and face counts follow from the
// waypoint index.
class Spawning : public Campaign_test {};

// Tells what random_float returns from this seed and puts the global seed back, so it can be used
// in the middle of a replay.
float first_draw(std::uint32_t seed) {
    const std::uint32_t before = Random_seed;
    Random_seed = seed;
    const float r = random_float();
    Random_seed = before;
    return r;
}

// n is the number of quads and must match width times height: 16 for a 4 x 4 map.
std::vector<int> plains(int n) {
    return std::vector<int>(static_cast<std::size_t>(n), 3);
}

} // namespace

TEST_F(Spawning, WithoutAFaceOrARadiusThePointStaysWhereItStarted) {
    load_map_text(grid_map_text(4, 4, plains(16)));
    float out[2] = {};
    Random_seed = 5;
    game->random_point_in_region(-3, 2, 10, out);
    EXPECT_EQ(out[0], -3.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(Random_seed, 5u) << "no face under the start: nothing drawn";
    game->random_point_in_region(1.5f, 1.5f, 0, out);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], 1.5f);
    // Set again, so that the check after the loop covers the calls in the loop alone.
    Random_seed = 5;
    // NaN compares false with everything, so a plain test for radius <= 0 would let it through,
    // and infinity as well.
    for (float bad : {-1.0f, NAN, INFINITY}) {
        game->random_point_in_region(1.5f, 1.5f, bad, out);
        EXPECT_EQ(out[0], 1.5f);
        EXPECT_FALSE(game->random_point_on_terrain(1.5f, 1.5f, bad, out, false));
    }
    EXPECT_EQ(Random_seed, 5u);
}

TEST_F(Spawning, APointInTheRegionStaysOnTheStartsSideOfTheWater) {
    // Plains left, sea in the middle column, plains right: the right bank is another region.
    std::vector<int> codes;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            codes.push_back(i == 2 ? 0 : 3);
    load_map_text(grid_map_text(5, 5, codes));
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        Random_seed = seed;
        float out[2];
        // The circle reaches x = 1.0 + 2.5 = 3.5, half a unit onto the right bank. A candidate
        // there is on land and within the radius, so its region alone rules it out.
        game->random_point_in_region(1.0f, 2.5f, 2.5f, out);
        const int face = find_map_face(out[0], out[1]);
        ASSERT_GE(face, 0);
        EXPECT_TRUE(map_mesh.faces_connected(find_map_face(1.0f, 2.5f), face, false)) << seed;
        EXPECT_LE(std::hypot(out[0] - 1.0f, out[1] - 2.5f), 2.5f);
    }
}

TEST_F(Spawning, AfterFiveThousandFailedTriesThePointIsTheLastCandidateInTheCircle) {
    // The start lies in a face too small for any candidate; a mountain lies beside it.
    load_map_text("8\n0 0 0  0.0001 0 0  0.0001 0.0001 0  0 0.0001 0\n"
                  "1 0 0  4 0 0  4 3 0  1 3 0\n2\n3 0 4 0 1 2 3\n1 0 4 4 5 6 7\n");
    // The middle of the small face, whose side is 0.0001. The radius reaches the second face from
    // x = 1 on, but the two faces share no vertex.
    const float x = 0.00005f, y = 0.00005f, radius = 3;
    Random_seed = 31337;
    float expected[2] = {x, y};
    for (int i = 0; i < 5000; ++i) {
        // Each try steps the seed back once; its forward value gives dx, the stepped-back one dy.
        const std::uint32_t seed = Random_seed;
        // Modulo 2^32 this equals two steps of s * 214013 + 2531011: 214013 squared leaves
        // 2851891209, which is -1443076087, and 2531011 x 214014 leaves 505908858. A try therefore
        // uses two draws, u from the old seed and v from the new one.
        Random_seed = 505908858u - seed * 1443076087u;
        const float u = first_draw(seed);
        const float v = static_cast<float>(((Random_seed >> 16) & 0x7fff) % 15817) / 15817.0f;
        const float dx = radius * (2.0f * u - 1.0f);
        const float dy = radius * (2.0f * v - 1.0f);
        // A candidate outside the circle still uses up its try and its draws; the last one inside
        // stays in expected.
        if (std::sqrt(dx * dx + dy * dy) > radius) continue;
        expected[0] = x + dx;
        expected[1] = y + dy;
    }
    const std::uint32_t seed_after = Random_seed;
    Random_seed = 31337;
    float out[2];
    game->random_point_in_region(x, y, radius, out);
    // Compared exactly, so the float operations of the replay must keep their order and types.
    EXPECT_EQ(out[0], expected[0]);
    EXPECT_EQ(out[1], expected[1]);
    EXPECT_EQ(Random_seed, seed_after) << "one step back a try, 5,000 in all";
}

TEST_F(Spawning, APointOnTerrainTakesWaterOrLandByTheTerrainClass) {
    struct Case {
        int code;
        bool water, land;
    };
    // Code 7 counts as both water and land, while 1, 15 and 23 count as neither.
    const Case cases[] = {{0, true, false},  {8, true, false},  {7, true, true},   {3, false, true},
                          {10, false, true}, {21, false, true}, {22, false, true}, {23, false, false},
                          {1, false, false}, {15, false, false}};
    for (const Case& c : cases) {
        // The map is one unit quad and the circle of 0.4 around its middle stays inside it, so the
        // terrain code alone decides.
        load_map_text(grid_map_text(1, 1, {c.code}));
        for (bool water : {true, false}) {
            Random_seed = 9;
            float out[2];
            const bool found = game->random_point_on_terrain(0.5f, 0.5f, 0.4f, out, water);
            EXPECT_EQ(found, water ? c.water : c.land) << c.code << (water ? " water" : " land");
            if (found) {
                EXPECT_GE(find_map_face(out[0], out[1]), 0);
                continue;
            }
            // 50,000 tries of one step back each.
            std::uint32_t expected = 9;
            for (int i = 0; i < 50000; ++i)
                expected = 505908858u - expected * 1443076087u;
            EXPECT_EQ(Random_seed, expected) << c.code;
        }
    }
}

TEST_F(Spawning, ATemplatePartyTakesTheTemplatesWordsAndCounts) {
    load_map_text(grid_map_text(4, 4, plains(16)));
    // The direction is the draw after the party's own four.
    Random_seed = 3;
    // A second game makes a party just to move the global seed past those draws, which leaves it
    // where the direction is drawn.
    Game replay;
    replay.create_party();
    const float angle = first_draw(Random_seed) * 6.2831855f;
    Random_seed = 3;
    const int id = game->spawn_party_from_template(2, 3, 1);
    ASSERT_TRUE(game->parties.is_valid_id(id));
    const Party& p = game->parties.get(id);
    EXPECT_EQ(p.party_template, 1);
    EXPECT_STREQ(p.name.c_str(), "Template_1");
    EXPECT_STREQ(p.string_id.c_str(), "pt_1");
    EXPECT_EQ(p.name_set, 1);
    EXPECT_EQ(p.flags, 0x42u);
    EXPECT_EQ(p.flags2, 0x2u);
    EXPECT_EQ(p.template_value, 17);
    EXPECT_EQ(p.faction, 2);
    EXPECT_EQ(p.ai_bits, 0x21);
    EXPECT_EQ(p.default_behaviour, 2);
    EXPECT_FLOAT_EQ(p.default_point[0], 2.0f);
    EXPECT_FLOAT_EQ(p.position[1], 3.0f);
    EXPECT_FLOAT_EQ(p.direction[0], std::cos(angle));
    EXPECT_FLOAT_EQ(p.direction[1], std::sin(angle));
    EXPECT_EQ(p.num_troops(), 5);
    EXPECT_EQ(party_templates[1].created_count, 1);
    // A template without troops still makes a party, and counts it.
    const int empty = game->spawn_party_from_template(1, 1, 0);
    ASSERT_TRUE(game->parties.is_valid_id(empty));
    EXPECT_EQ(game->parties.get(empty).num_troops(), 0);
    EXPECT_EQ(party_templates[0].created_count, 1);
    // Indices 0 to 3 are in use, so 4 and -1 lie just outside both ends.
    EXPECT_EQ(game->spawn_party_from_template(1, 1, 4), -1) << "no such template";
    EXPECT_EQ(game->spawn_party_from_template(1, 1, -1), -1);
}

TEST_F(Spawning, ATroopPartyIsNamedAfterTheTroopAndHoldsIt) {
    load_map_text(grid_map_text(4, 4, plains(16)));
    const int id = game->spawn_troop_party(2, 1.5f, 1.5f);
    ASSERT_TRUE(game->parties.is_valid_id(id));
    const Party& p = game->parties.get(id);
    EXPECT_EQ(p.party_template, 3);
    EXPECT_STREQ(p.name.c_str(), "Hero_Stored_Name");
    EXPECT_EQ(p.faction, 3);
    ASSERT_EQ(p.stack_count, 1);
    EXPECT_EQ(p.stacks[0].troop, 2);
    EXPECT_EQ(p.stacks[0].count, 1);
    EXPECT_EQ(party_templates[3].created_count, 1);
}

TEST_F(Spawning, APartyPlacedNearAPointStandsOnTheMapThere) {
    load_map_text(grid_map_text(4, 4, plains(16)));
    const int id = add_party(0.5f, 0.5f, 2);
    // The party starts about 2.1 units from (2, 2), so a distance of at most 1 afterwards shows
    // that it was moved.
    EXPECT_TRUE(game->place_party_near(2, 2, id, 1));
    const Party& p = game->parties.get(id);
    EXPECT_LE(std::hypot(p.position[0] - 2.0f, p.position[1] - 2.0f), 1.0f);
    EXPECT_EQ(p.current_face, find_map_face(p.position[0], p.position[1]));
    EXPECT_FALSE(game->place_party_near(2, 2, id + 100, 1)) << "no such party";
    EXPECT_FALSE(game->place_party_near(-9, -9, id, 1)) << "no face there";
    const int near = game->spawn_party_near(2, 2, 1, 1);
    EXPECT_LE(
        std::hypot(game->parties.get(near).position[0] - 2.0f, game->parties.get(near).position[1] - 2.0f),
        1.0f);
}

TEST_F(Spawning, APartySkipsTheNextWaypointWhenItIsNearAndStraightAhead) {
    // Faces 4 units long: waypoint i + 1 lies at x = 4 (i + 2), its node is face i + 1.
    load_map_text(grid_map_text(40, 1, plains(40), 0, 0, 4));
    const int ai = add_party(2, 2, 1);
    const int main = add_party(2, 2, 1);
    game->main_party_id = main;
    struct Case {
        int party;
        int path_index;
        bool advances;
    };
    // From x = 2, index 5 looks at waypoint 6 at x = 28, 26 away, and index 6 at x = 32, exactly
    // 30 away and no longer near. For the main party the limit is 150: index 35 sees x = 148, 146
    // away, and index 36 sees x = 152.
    const Case cases[] = {
        {ai, 0, true},   {ai, 5, true},    {ai, 6, false},    // 30 away: not within 30
        {main, 6, true}, {main, 35, true}, {main, 36, false}, // 150 away
    };
    for (const Case& c : cases) {
        Party& p = game->parties.get(c.party);
        p.position[0] = 2;
        // Needed after the change of position, so that the current face matches it when the path
        // is requested.
        p.place_on_map();
        const float goal[2] = {158, 2};
        ASSERT_TRUE(p.request_path(*game, 39, goal));
        ASSERT_EQ(p.path_count, 40);
        p.path_goal_face_id = 39;
        p.path_valid = 1;
        // The party stays at x = 2 while the index is set ahead by hand, so a higher index means a
        // more distant next waypoint.
        p.path_index = c.path_index;
        p.advance_along_path(*game);
        EXPECT_EQ(p.path_index, c.path_index + (c.advances ? 1 : 0)) << c.party << " " << c.path_index;
        // Waypoints take four floats each, x first.
        EXPECT_FLOAT_EQ(p.steer_point[0], p.path_points[4 * static_cast<std::size_t>(p.path_index)]);
        EXPECT_EQ(p.path_valid, 1);
    }
    // The straight walk of an AI party goes 10 faces at most: 11 faces of 2 units are out of reach.
    load_map_text(grid_map_text(40, 1, plains(40), 0, 0, 2));
    Party& p = game->parties.get(ai);
    p.position[0] = 1;
    p.position[1] = 1;
    p.place_on_map();
    const float goal[2] = {79, 1};
    ASSERT_TRUE(p.request_path(*game, 39, goal));
    // Waypoints 10 and 11 lie at x = 22 and 24, 21 and 23 units from the party. Both are nearer
    // than 30, so the face limit is what stops the second call.
    p.path_index = 9; // the next node is face 10
    p.advance_along_path(*game);
    EXPECT_EQ(p.path_index, 10);
    p.path_index = 10;
    p.advance_along_path(*game);
    EXPECT_EQ(p.path_index, 10);
    // Standing on the last node ends the path.
    p.position[0] = 79;
    p.place_on_map();
    ASSERT_EQ(p.current_face, 39);
    // Both are raised so that their clearing shows. path_index is still 10, so the end is
    // recognised by the face under the party and not by the index.
    p.path_valid = p.repath = 1;
    p.advance_along_path(*game);
    EXPECT_EQ(p.path_valid, 0);
    EXPECT_EQ(p.repath, 0);
}
