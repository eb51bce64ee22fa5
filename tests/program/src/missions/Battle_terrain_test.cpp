// The battlefield varied from the campaign map: terrain weights around the party and the code.
#include "program/src/data/Game.h"
#include "program/src/data/Party.h"
#include "program/src/missions/Battle_terrain.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/qorClock.h"
#include "qor/scene/Terrain_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Checks how a battlefield is varied from the campaign map: faces near the party become terrain
// weights, game state becomes a set of inputs, and both go into varying a Terrain_code. The
// expected values come from replaying the second generator from the same seed, so the number and
// order of draws are part of what is tested. One extra or missing draw shifts the later values and
// the state left in Random_seed_2. The varying call also works on the caller's terrain, and in
// multiplayer on its weights, so the tests check those after the call too.
struct Face {
    float centre[3];
    int terrain;
};

// The second generator as the variation runs it.
struct Generator {
    // Unsigned, so the recurrence wraps modulo 2^32 without undefined behaviour.
    std::uint32_t s;
    std::uint32_t step() { return s = s * 31313759u + 485863250u; }
    // Uses up one step and gives a multiple of 1/15817 from 0 up to, but not including, 1.
    float draw() { return static_cast<float>(step() % 15817u) / 15817.0f; }
};

// Builds a fresh code for each use, because varying changes it in place.
Terrain_code site_code() {
    Terrain_code code;
    code.parse("0x0000000000000000000200a800003c8f80004d2600002b1c");
    code.words[3] |= 1u << 30; // cleared by the variation
    return code;
}

// A face adds 10 / max(d^2, 1) to its terrain's weight, so the two near faces of terrain 3 give 10
// + 10 = 20 and the one at d^2 = 9 + 16 gives 0.4. The limit is strict: 18^2 = 324 is left out,
// 17.9^2 = 320.41 still counts.
TEST(Battle_terrain, WeightsFallWithTheSquaredDistanceAndStopAtEighteenUnits) {
    const std::vector<Face> faces = {
        {{10.0f, 10.0f, 0.0f}, 3},  // under the party: d^2 counts as 1
        {{10.5f, 10.0f, 0.0f}, 3},  // d^2 0.25 counts as 1 too
        {{13.0f, 14.0f, 0.0f}, 8},  // d^2 25
        {{10.0f, 28.0f, 0.0f}, 5},  // d^2 324: skipped
        {{10.0f, 27.9f, 0.0f}, 5},  // just inside
        {{10.0f, 10.0f, 0.0f}, 16}, // no such terrain
        {{10.0f, 10.0f, 0.0f}, -1},
    };
    // Left uninitialised on purpose: the sum below comes out right only if the call itself clears
    // the entries no face reaches.
    float w[16];
    compute_terrain_weights(&faces, 10.0f, 10.0f, w);
    EXPECT_FLOAT_EQ(w[3], 20.0f);
    EXPECT_FLOAT_EQ(w[8], 10.0f / 25.0f);
    EXPECT_FLOAT_EQ(w[5], 10.0f / (17.9f * 17.9f));
    // The total shows that terrains 16 and -1 were dropped and not added to some other entry.
    float total = 0.0f;
    for (float v : w)
        total += v;
    EXPECT_FLOAT_EQ(total, w[3] + w[8] + w[5]);

    // Without a map every terrain weighs 0.2.
    compute_terrain_weights<std::vector<Face>>(nullptr, 10.0f, 10.0f, w);
    for (float v : w)
        EXPECT_FLOAT_EQ(v, 0.2f);
}

// Each word has its own multipliers and keeps the low 23 bits of its sum. In the first case X =
// 12, Y = -40, G = 77 and r = 0, so word 0 is 8971 x -40 + 6923 x 77 + 17 x 12 = 174435.
TEST(Battle_terrain, SeedsComeFromThePlaceTheCampaignAndTheVariation) {
    struct Case {
        float x, y;
        std::int32_t g;
        std::int32_t variation;
    } cases[] = {
        {12.7f, -40.2f, 77, 0},
        {-3.9f, 5.5f, 123456, 4},
        {1.0e6f, 2.0e6f, -2000000000, 2}, // the products wrap
    };
    for (const Case& c : cases) {
        Terrain_code code = site_code();
        float w[16] = {};
        int terrain = 4;
        Battle_terrain_inputs in;
        in.party_x = c.x;
        in.party_y = c.y;
        in.campaign_seed = c.g;
        in.variation = c.variation;
        vary_battle_terrain_code(code, w, terrain, in);
        // The signed cast drops the fraction towards zero (-40.2 gives -40, -3.9 gives -3); the
        // unsigned one then lets the products wrap instead of overflowing.
        const std::uint32_t X = static_cast<std::uint32_t>(static_cast<std::int32_t>(c.x));
        const std::uint32_t Y = static_cast<std::uint32_t>(static_cast<std::int32_t>(c.y));
        const std::uint32_t G = static_cast<std::uint32_t>(c.g);
        // Only the remainder enters the sums: variation 4 counts as 1.
        const std::uint32_t r = static_cast<std::uint32_t>(c.variation % 3);
        // Bit 31 is masked off because it is not part of the seed; for word 1 it is checked
        // separately below.
        EXPECT_EQ(code.words[0] & 0x7FFFFFFFu, (8971u * Y + r + 6923u * G + 17u * X) & 0x7FFFFFu);
        EXPECT_EQ(code.words[2] & 0x7FFFFFFFu, (5793u * Y + r + 3917u * G + 19u * X) & 0x7FFFFFu);
        EXPECT_EQ(code.words[1] & 0x7FFFFFFFu, (6601u * Y + r + 7791u * G + 31u * X) & 0x7FFFFFu);
        EXPECT_EQ(code.words[1] >> 31, 1u) << "the deep-water bit is kept";
        EXPECT_EQ(code.region_type(), 4);
        EXPECT_FALSE(code.shade_occluded());
        // Six draws (no river step, no forest step): the global second generator keeps the last state.
        Generator gen{r + 19131u * G + 177u * Y + 23u * X};
        for (int i = 0; i < 6; ++i)
            gen.step();
        EXPECT_EQ(Random_seed_2, gen.s);
    }
}

// Variations 0, 3 and 6 all leave remainder 0. Variation 1 adds one to the sum behind word 0, so
// at least that word must differ.
TEST(Battle_terrain, VariationsThreeApartGiveTheSameCode) {
    auto vary = [](int variation) {
        Terrain_code code = site_code();
        float w[16] = {};
        w[1] = 12.0f;
        int terrain = 3;
        Battle_terrain_inputs in;
        in.party_x = 55.5f;
        in.party_y = 66.6f;
        in.campaign_seed = 9;
        in.variation = variation;
        vary_battle_terrain_code(code, w, terrain, in);
        return code;
    };
    const Terrain_code a = vary(0), b = vary(3), c = vary(6), d = vary(1);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(a.words[k], b.words[k]);
        EXPECT_EQ(a.words[k], c.words[k]);
    }
    EXPECT_NE(a.words[0], d.words[0]);
}

TEST(Battle_terrain, ARiverCrossingBecomesPlainGroundWithARiver) {
    Terrain_code code = site_code();
    float w[16] = {};
    int terrain = 7;
    // The campaign seed and variation keep their defaults, which the expected seed below counts as
    // 0: 177 x 4 + 23 x 3 = 777.
    Battle_terrain_inputs in;
    in.party_x = 3.0f;
    in.party_y = 4.0f;
    vary_battle_terrain_code(code, w, terrain, in);
    // The terrain is passed by reference and rewritten, while the region stored in the code is
    // still the 7 that came in.
    EXPECT_EQ(terrain, 3);
    EXPECT_TRUE(code.place_river());
    EXPECT_EQ(code.region_type(), 7) << "the code keeps the crossing's region";
    // The draw a is still made, and the river adds a valley draw: seven in all.
    Generator gen{0u + 177u * 4u + 23u * 3u};
    for (int i = 0; i < 7; ++i)
        gen.step();
    EXPECT_EQ(Random_seed_2, gen.s);
}

// The draws come in a fixed order: a, the valley, an extra valley draw for a river or forest, the
// ruggedness base, e, the hill height, the vegetation. The replay below must keep that order,
// including draws whose value goes unused.
TEST(Battle_terrain, ShapeValuesFollowTheWeightsAndTheTerrain) {
    // Plain ground, a hilly mix, forest, steppe forest and wet ground (a river from W[8]).
    struct Case {
        int terrain;
        float w1;
        float w8;
    } cases[] = {{4, 0.0f, 0.0f}, {4, 40.0f, 0.0f}, {11, 0.0f, 0.0f}, {12, 0.0f, 0.0f}, {4, 0.0f, 28.0f}};
    for (const Case& c : cases) {
        Terrain_code code = site_code();
        float w[16] = {};
        w[1] = c.w1;
        w[8] = c.w8;
        int terrain = c.terrain;
        Battle_terrain_inputs in;
        in.party_x = 21.0f;
        in.party_y = 8.0f;
        in.campaign_seed = 5;
        vary_battle_terrain_code(code, w, terrain, in);
        Generator gen{19131u * 5u + 177u * 8u + 23u * 21u};
        gen.draw(); // a
        // The river threshold is a weight above 27, which only the last case, with 28, passes.
        const bool river = c.w8 > 27.0f;
        EXPECT_EQ(code.place_river(), river);
        // With W[1] = 40 this gives 0.55 to 0.85, and the 0.2 for hilly ground lifts it to as much
        // as 1.05, hence the clamp below.
        float v = 0.3f * gen.draw() + 0.15f + 0.01f * c.w1;
        if (river)
            v += 0.1f * gen.draw() + 0.25f;
        else if (c.terrain == 11 || c.terrain == 12)
            v -= 0.2f * gen.draw() + 0.25f;
        else if (c.w1 > 30.0f)
            v += 0.2f;
        // The expected value goes through the same setter and getter, so any rounding in the
        // code's storage affects both sides alike.
        Terrain_code expected;
        expected.set_valley(std::clamp(v, 0.0f, 1.0f));
        EXPECT_EQ(code.valley(), expected.valley()) << c.terrain << " " << c.w1;
        // A whole number from 12 to 31. It is drawn for the forests too, although they do not use
        // it.
        const int base = static_cast<int>(20.0f * gen.draw() + 12.0f);
        const float e = gen.draw();
        int rugged = 0;
        if (c.terrain == 11) {
            // Terrain 11 ends between 30 and 59, terrain 12 between 25 and 49, whatever W[1] is.
            rugged = static_cast<int>(std::floor(30.0f * e)) + 30;
        } else if (c.terrain == 12) {
            rugged = static_cast<int>(std::floor(25.0f * e)) + 25;
        } else {
            const float t = (e + 0.4f) * 0.45f * c.w1;
            // Rounds to the nearest whole number, but a fraction of exactly one half adds nothing.
            rugged = base + static_cast<int>(std::floor(t)) + (t - std::floor(t) > 0.5f ? 1 : 0);
        }
        EXPECT_EQ(code.ruggedness(), std::min(rugged, 65));
        // W[1] = 40 gives heights from 50 to just under 65; the river case, with W[1] = 0, scales
        // 10 to 25 down to 6 to 15.
        float h = 15.0f * gen.draw() + 10.0f + std::clamp(c.w1, 0.0f, 50.0f);
        if (river) h *= 0.6f;
        EXPECT_EQ(code.hill_height(), static_cast<int>(std::floor(h)));
        Terrain_code veg;
        veg.set_vegetation(0.2f * gen.draw() + 0.8f);
        EXPECT_EQ(code.vegetation(), veg.vegetation());
    }
}

TEST(Battle_terrain, RuggednessRoundsAHalfDown) {
    // W[1] chosen so that t = (e + 0.4) * 0.45 * W[1] is 2.5 for the draw e: 2 is added, not 3.
    Battle_terrain_inputs in;
    // Default inputs give seed 0. The draws are made here first because the weight has to be
    // fitted to e.
    Generator g2{0};
    g2.draw();                                                    // a
    g2.draw();                                                    // b
    const int base = static_cast<int>(20.0f * g2.draw() + 12.0f); // d
    const float e2 = g2.draw();                                   // e
    // The weight nearest the quotient whose product is exactly 2.5 in single precision.
    float w1 = 2.5f / ((e2 + 0.4f) * 0.45f);
    // Moves one representable float at a time, up when the product is too small and down when it
    // is too large.
    for (int i = 0; i < 64 && (e2 + 0.4f) * 0.45f * w1 != 2.5f; ++i)
        w1 = std::nextafter(w1, (e2 + 0.4f) * 0.45f * w1 < 2.5f ? 100.0f : 0.0f);
    // An exact comparison, and fatal: without a true tie the last check would say nothing about
    // rounding.
    ASSERT_EQ((e2 + 0.4f) * 0.45f * w1, 2.5f);
    float w[16] = {};
    w[1] = w1;
    int terrain = 4;
    Terrain_code code = site_code();
    vary_battle_terrain_code(code, w, terrain, in);
    EXPECT_EQ(code.ruggedness(), std::min(base + 2, 65));
}

// In multiplayer the caller's weights and terrain are replaced by values drawn from the scene
// seed, so peers that arrive with terrains 11 and 7 still agree.
TEST(Battle_terrain, MultiplayerPeersBuildOneCodeFromTheSceneSeed) {
    auto vary = [](std::uint32_t seed, int terrain_in, int& terrain_out, float(&w)[16]) {
        Terrain_code code = site_code();
        // A non-zero fill, so the zeros expected at the end prove the old weights were
        // overwritten.
        for (float& v : w)
            v = 5.0f;
        terrain_out = terrain_in;
        Battle_terrain_inputs in;
        in.multiplayer = true;
        in.scene_seed = seed;
        in.party_x = 99.0f; // not read
        vary_battle_terrain_code(code, w, terrain_out, in);
        return code;
    };
    float w1[16], w2[16];
    int t1 = 0, t2 = 0;
    const Terrain_code a = vary(4242u, 11, t1, w1);
    const Terrain_code b = vary(4242u, 7, t2, w2);
    EXPECT_EQ(t1, 3);
    EXPECT_EQ(t2, 3);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(a.words[k], b.words[k]);
    EXPECT_EQ(a.region_type(), 0) << "the site's region stays";
    Generator gen{4242u};
    // Each check advances the generator, so the order of words 0, 2, 1 must stay.
    EXPECT_EQ(a.words[0] & 0x7FFFFFFFu, gen.step() & 0x7FFFFFu);
    EXPECT_EQ(a.words[2] & 0x7FFFFFFFu, gen.step() & 0x7FFFFFu);
    EXPECT_EQ(a.words[1] & 0x7FFFFFFFu, gen.step() & 0x7FFFFFu);
    // W[1] squares this single draw, whereas W[11] multiplies two separate ones.
    const float u = gen.draw();
    const float u5 = gen.draw(), u6 = gen.draw();
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(w1[k], k == 1 ? 40.0f * u * u : k == 11 ? 30.0f * u5 * u6 : 0.0f) << k;
}

// The scene set-up's inputs: the main party's place, the campaign's seed and the mission number; in
// any multiplayer role the session's map word seeds the battle instead, its bits taken as they are.
// Single player does not ask the session at all.
TEST(Battle_terrain, InputsComeFromTheGameAndInMultiplayerFromTheMapWord) {
    // Counts the queries as well as answering them, so that a needless read in single player is
    // caught.
    struct Map_word : Null_session_service {
        std::int32_t word = 0;
        int asked = 0;
        std::int32_t map_seed_word() override {
            ++asked;
            return word;
        }
    } session;
    Session_service& before = program_context().session();
    program_context().set_session(session);

    Game game;
    game.parties.allocate(); // the main party is not the first record
    game.main_party_id = game.parties.allocate();
    game.parties.get(game.main_party_id).position[0] = -12.25f;
    game.parties.get(game.main_party_id).position[1] = 300.5f;
    // Above the largest signed 32-bit value, so it must arrive as a negative number with the same
    // bits.
    game.campaign_seed = 0x80000007u;
    struct Case {
        int role;
        std::int32_t map_word;
        std::int32_t mission_number;
        bool multiplayer;
        std::uint32_t scene_seed;
    } cases[] = {
        {0, 999, 4, false, 0u},        // single player: the word is not read
        {1, 4242, 5, true, 4242u},     // a client
        {2, -5, 6, true, 0xFFFFFFFBu}, // a host; a negative word keeps its bits
        {3, 0x7FFFFFFF, 7, true, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        session.word = c.map_word;
        session.asked = 0;
        const Battle_terrain_inputs in = battle_terrain_inputs(game, c.mission_number, c.role);
        EXPECT_FLOAT_EQ(in.party_x, -12.25f) << c.role;
        EXPECT_FLOAT_EQ(in.party_y, 300.5f) << c.role;
        EXPECT_EQ(in.campaign_seed, static_cast<std::int32_t>(0x80000007u)) << c.role;
        EXPECT_EQ(in.variation, c.mission_number) << c.role;
        EXPECT_EQ(in.multiplayer, c.multiplayer) << c.role;
        EXPECT_EQ(in.scene_seed, c.scene_seed) << c.role;
        EXPECT_EQ(session.asked, c.multiplayer ? 1 : 0) << c.role;
    }
    // The replacement session is local to this test, so the earlier one goes back before it is
    // destroyed.
    program_context().set_session(before);
}

} // namespace
