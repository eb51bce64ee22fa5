/*
 * Tests the plants of a terrain from choice to rendering. Kinds are filtered by region and list,
 * picked into a list's selection and placed on dry triangles by draws from the shared Random_seed;
 * plants set by the scene join the same lists. The lists then feed collision bodies, merged
 * batches, far billboards and grass blocks, and lighting writes into the vertex ranges the batches
 * recorded. Kinds, options, resources and the effects switch are global, so the fixture sets them
 * up before a test and clears them afterwards.
 */
#include "qor/core/CCrc32Static.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/Scene_host.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Terrain_mesh_ops.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "tests/qor/scene/terrain_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>

namespace {

// The density is widened to 64 bits before the shift, since shifting a 32-bit int by 32 is
// undefined.
std::uint64_t with_density(std::uint64_t flags, int density) {
    return flags | static_cast<std::uint64_t>(density) << 32;
}

// Makes a kind whose variants have a box one unit wide and high. Mesh and body pointers are left
// for the tests that need them, and variant_count is kept equal to the size of the vector.
Terrain_flora_kind kind(const char* name, std::uint64_t flags, int variants = 2) {
    Terrain_flora_kind k;
    k.name = name;
    k.flags = flags;
    k.variant_count = variants;
    k.variants.resize(static_cast<std::size_t>(variants));
    for (Terrain_flora_variant& v : k.variants) {
        v.box_min = {-0.5f, -0.5f, 0.0f, 0.0f};
        v.box_max = {0.5f, 0.5f, 1.0f, 0.0f};
    }
    return k;
}

// Trees, bushes, a rock and grasses of the forest and the plain.
void fill_test_flora_kinds() {
    // Tests name kinds by their position here: 0 pine, 1 oak, 2 bush, 3 rock, 4 grass, 5
    // tall_grass, 6 stump, 7 broken. Append new kinds at the end, and expect the golden checksum
    // to depend on the table.
    terrain_flora_kinds().clear();
    terrain_flora_kinds().push_back(kind("pine", with_density(flora_tree | flora_region_forest, 900)));
    terrain_flora_kinds().push_back(
        kind("oak", with_density(flora_tree | flora_region_forest | flora_region_plain, 700)));
    terrain_flora_kinds().push_back(
        kind("bush", with_density(flora_on_plane | flora_region_forest | flora_region_plain, 800)));
    terrain_flora_kinds().push_back(
        kind("rock", with_density(flora_on_plane | flora_on_slope | flora_region_forest, 300)));
    terrain_flora_kinds().push_back(
        kind("grass", with_density(flora_grass | flora_region_forest | flora_region_plain, 1000)));
    terrain_flora_kinds().push_back(
        kind("tall_grass", with_density(flora_grass | flora_region_forest, 1000)));
    terrain_flora_kinds().push_back(kind("stump", with_density(flora_guaranteed | flora_region_forest, 500)));
    terrain_flora_kinds().push_back(kind("broken", with_density(flora_region_forest, 500), 0)); // no variants
}

// Registers an otherwise empty resource under the given name, so that a lookup by name finds
// something. TearDown() empties the manager again.
template <class T> void keep_resource(const char* name) {
    T* r = resource_manager.allocate_block<T>(1);
    r->name = name;
    resource_manager.register_resource(r, "flora_test", 0);
}

struct Flora_test : ::testing::Test {
    void SetUp() override {
        Engine_log.reset();
        keep_resource<qorShader>("def_shader");
        keep_resource<qorShader>("tree_billboards_flora");
        keep_resource<qorShader>("tree_billboards_bark");
        keep_resource<qorMaterial>("grass");
        keep_resource<qorMaterial>("grass_no_shadow");
        reset_scene_options();
        fill_test_ground_specs();
        fill_test_flora_kinds();
        effects_enabled = false;
    }
    void TearDown() override {
        resource_manager.clear();
        terrain_flora_kinds().clear();
        effects_enabled = false;
        reset_scene_options();
        Engine_log.reset();
    }
};

// Generates the code on a scene of its own.
struct Generated {
    // Members are destroyed in reverse order, so the scene goes before the generator that was
    // given a pointer to it.
    std::unique_ptr<Terrain_generator> g = std::make_unique<Terrain_generator>();
    std::unique_ptr<qorScene> scene;
    explicit Generated(const Terrain_code& code) {
        // The code must be in place before generate(), which grows the terrain from it. The scene
        // reaches to 1100 m so that the longest side a code can hold, 1023 m, fits.
        g->code = code;
        scene = std::make_unique<qorScene>(-10.0f, -10.0f, 1100.0f, 1100.0f, 6, 6, 0);
        g->generate(scene.get(), nullptr, false);
    }
};

// Folds a list into a running checksum, which the caller passes on to chain several lists. It
// takes the fields one by one rather than the raw struct, so padding, batch pointers and the
// entity mark do not affect the result.
std::uint32_t crc_of_list(const Flora_list& list, std::uint32_t crc) {
    for (const Flora_instance& i : list.instances) {
        const std::int32_t ints[5] = {i.kind, i.cell_x, i.cell_y, i.triangle, i.variant};
        for (std::int32_t v : ints)
            for (int b = 0; b < 4; ++b)
                CCrc32Static::update_byte(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)),
                                          crc);
        // Floats enter by their exact bits: a difference in the last place changes the checksum,
        // and the order of the plants counts too.
        const float floats[15] = {i.frame.x_axis.x, i.frame.x_axis.y, i.frame.x_axis.z, i.frame.y_axis.x,
                                  i.frame.y_axis.y, i.frame.y_axis.z, i.frame.z_axis.x, i.frame.z_axis.y,
                                  i.frame.z_axis.z, i.frame.o.x,      i.frame.o.y,      i.frame.o.z,
                                  i.scale.x,        i.scale.y,        i.scale.z};
        for (float f : floats) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            for (int b = 0; b < 4; ++b)
                CCrc32Static::update_byte(static_cast<std::uint8_t>(bits >> (8 * b)), crc);
        }
    }
    return crc;
}

} // namespace

TEST_F(Flora_test, KindsAllowedByListAndRegion) {
    struct Case {
        std::uint64_t flags;
        int region;
        int list;
        float allowed;
    };
    // A tree is refused by the other list and grass by all but the grass list in these cases,
    // while a kind of the fourth list is also taken by the other list. Region 11 asks for the
    // forest flag, and regions 3, 7 and 15 share the plain flag.
    const Case cases[] = {
        {flora_tree | flora_region_forest, 11, flora_list_trees, 1.0f},
        {flora_tree | flora_region_forest, 3, flora_list_trees, 0.0f},
        {flora_tree | flora_region_forest, 11, flora_list_other, 0.0f},
        {flora_tree, 1, flora_list_trees, 1.0f},  // mountains ask nothing of a kind
        {flora_tree, 14, flora_list_trees, 1.0f}, // nor do the unnamed types
        {flora_region_plain, 7, flora_list_other, 1.0f},
        {flora_region_plain, 15, flora_list_other, 1.0f},
        {flora_region_plain, 2, flora_list_other, 0.0f},
        {flora_region_steppe, 2, flora_list_other, 1.0f},
        {flora_region_snow, 4, flora_list_other, 1.0f},
        {flora_region_desert, 5, flora_list_other, 1.0f},
        {flora_region_steppe_forest, 10, flora_list_other, 1.0f},
        {flora_region_snow_forest, 12, flora_list_other, 1.0f},
        {flora_region_13, 13, flora_list_other, 1.0f},
        {flora_grass | flora_region_plain, 3, flora_list_other, 0.0f},
        {flora_grass | flora_region_plain, 3, flora_list_grass, 1.0f},
        {flora_region_plain, 3, flora_list_grass, 0.0f},
        {flora_fourth, 0, flora_list_fourth, 1.0f},
        {flora_fourth, 0, flora_list_other, 1.0f},
        {0, 0, flora_list_fourth, 0.0f},
    };
    for (const Case& c : cases) {
        Terrain_flora_kind k = kind("k", c.flags);
        EXPECT_EQ(Terrain_generator::is_flora_kind_allowed(k, c.region, c.list), c.allowed)
            << std::hex << c.flags << std::dec << " region " << c.region << " list " << c.list;
    }
}

TEST_F(Flora_test, ForestGrowsItsKindsInTheirListsAndNotInWater) {
    Terrain_code code = make_code(11, 300, 300, 0, 30, 60, 50, true, false, 5);
    code.set_vegetation(0.5f);
    Generated forest(code);
    const Terrain_generator& g = *forest.g;
    ASSERT_FALSE(g.tree_list.instances.empty());
    ASSERT_FALSE(g.other_list.instances.empty());
    ASSERT_FALSE(g.grass_list.instances.empty());
    // No kind in the test table carries the flag for the fourth list, so nothing can be chosen for
    // it.
    EXPECT_TRUE(g.fourth_list.instances.empty());
    // The guaranteed kind is picked first in the other list; the kind without variants never.
    EXPECT_EQ(g.other_list.selection.front().kind, 6);
    for (const Flora_selection& e : g.other_list.selection)
        EXPECT_NE(e.kind, 7);
    // The flags in must are alternatives, of which one is enough, and 0 asks for none; no flag in
    // must_not may be present. A failing ASSERT leaves only this lambda, so the checks of the
    // other lists still run.
    auto check = [&](const Flora_list& list, std::uint64_t must, std::uint64_t must_not) {
        for (const Flora_instance& i : list.instances) {
            const Terrain_flora_kind& k = terrain_flora_kinds()[static_cast<std::size_t>(i.kind)];
            ASSERT_TRUE(must == 0 || (k.flags & must)) << k.name.c_str();
            ASSERT_FALSE(k.flags & must_not) << k.name.c_str();
            ASSERT_GE(i.variant, 0);
            ASSERT_LT(i.variant, k.variant_count);
            // All four corners of the plant's cell have to be above -0.3, not just those of its
            // own triangle.
            for (int dx = 0; dx <= 1; ++dx)
                for (int dy = 0; dy <= 1; ++dy)
                    ASSERT_GT(g.vertex(i.cell_x + dx, i.cell_y + dy).position.z, -0.3f);
            // Plants stand only on triangles whose ground layer is 1 or 2, the main and the
            // secondary ground.
            const int layer = g.cell(i.cell_x, i.cell_y).triangle_layers[i.triangle];
            ASSERT_TRUE(layer == 1 || layer == 2);
            // Two factors multiply into the scale, so the limits are 0.65 x 0.9 = 0.585 and 1.35 x
            // 1.15 = 1.5525; the small addition allows for float rounding.
            ASSERT_GE(i.scale.x, 0.65f * 0.9f);
            ASSERT_LE(i.scale.z, 1.35f * 1.15f + 1e-5f);
        }
    };
    check(g.tree_list, flora_tree, 0);
    check(g.other_list, 0, flora_tree | flora_grass);
    check(g.grass_list, flora_grass, 0);
    // The same code grows the same flora, whatever the shared seed was before.
    Random_seed = 12345;
    Generated third(code);
    EXPECT_EQ(crc_of_list(third.g->tree_list, 0), crc_of_list(g.tree_list, 0));
    EXPECT_EQ(crc_of_list(third.g->grass_list, 0), crc_of_list(g.grass_list, 0));
}

TEST_F(Flora_test, NoVegetationGrowsNoTreeYetDrawsOncePerTriangleAndEntry) {
    Terrain_code code = make_code(11, 200, 200, 1, 0, 40, 40, false, false, 9);
    code.set_vegetation(0.6f);
    // Shows that this terrain does grow trees, so the empty lists below come from the vegetation
    // value and not from the ground.
    Generated green(code);
    EXPECT_FALSE(green.g->tree_list.instances.empty());
    code.set_vegetation(0.0f);
    Generated bare(code);
    Terrain_generator& g = *bare.g;
    EXPECT_TRUE(g.tree_list.instances.empty());
    EXPECT_TRUE(g.other_list.instances.empty());
    // Grass does not depend on the vegetation share and still grows at 0.
    EXPECT_FALSE(g.grass_list.instances.empty());
    // One draw for every entry on every dry triangle of the main or secondary ground.
    int eligible = 0;
    for (int y = 0; y < g.count_y; ++y)
        for (int x = 0; x < g.count_x; ++x) {
            bool dry = true;
            // The corners are visited in the order (0,0), (1,0), (1,1), (0,1); one of them under
            // water rules out both triangles of the cell.
            for (int d = 0; d < 4; ++d)
                dry = dry && g.vertex(x + (d == 1 || d == 2), y + (d >= 2)).position.z > -0.3f;
            if (!dry) continue;
            // The two triangles are counted separately because they can lie on different layers.
            for (int t = 0; t < 2; ++t)
                if (g.cell(x, y).triangle_layers[t] == 1 || g.cell(x, y).triangle_layers[t] == 2) ++eligible;
        }
    Random_seed = 4242;
    g.place_flora(g.tree_list);
    // The final seed reveals the number of draws: 100 eligible triangles and 3 entries would be
    // 300 steps of the generator. A skipped draw would change what later placements get from the
    // shared seed.
    EXPECT_EQ(Random_seed, lcg(4242, eligible * static_cast<int>(g.tree_list.selection.size())));
    EXPECT_TRUE(g.tree_list.instances.empty());
    // Disabled grass: the first draw of each entry fails.
    code.set_disable_grass(1);
    Generated no_grass(code);
    EXPECT_TRUE(no_grass.g->grass_list.instances.empty());
}

TEST_F(Flora_test, LowGrassDensityChoosesNoGrassOutsideMultiplayer) {
    Terrain_code code = make_code(3, 120, 120, 1, 0, 40, 40, false, false, 3);
    code.set_vegetation(0.5f);
    // The limit is 10, so 9 is the highest value that still turns grass off.
    scene_options.grass_density = 9;
    Generated single(code);
    EXPECT_TRUE(single.g->grass_list.selection.empty());
    EXPECT_TRUE(single.g->grass_list.instances.empty());
    struct Client_host : Null_scene_host {
        int network_role() override { return 1; }
    } client_host;
    // The host is installed until the end of the scope and has to be there before generate() runs,
    // because the grass is chosen during that call.
    Scoped_scene_host installed(client_host);
    Generated client(code);
    // A client keeps its grass at the same low density. Region 3 allows only kind 4, since
    // tall_grass has just the forest flag, so the four entries repeat one kind.
    EXPECT_EQ(client.g->grass_list.selection.size(), 4u);
}

// Instances of the list in each quarter of the grid: [left/right + 2 x near/far].
std::array<int, 4> quarters(const Terrain_generator& g, const Flora_list& list) {
    // Whole-number division gives 0 for the first half and 1 for the second: of 250 columns, 124
    // yields 0 and 125 yields 1. A cell index equal to the count would yield 2 and fall outside
    // the scheme, so the indices must be within the grid.
    std::array<int, 4> q{};
    for (const Flora_instance& i : list.instances)
        ++q[static_cast<std::size_t>(i.cell_x * 2 / g.count_x + 2 * (i.cell_y * 2 / g.count_y))];
    return q;
}

TEST_F(Flora_test, LargestForestGrowsTreesAllOverTheGrid) {
    // The benchmark's forest, 250 x 250 cells: at full density its kinds would grow some 50000 trees
    // and 10000 others.
    scene_options.grass_density = 100;
    Terrain_code code = make_code(11, 1023, 1023, 0, 50, 127, 99, true, false, 20231);
    code.set_river_seed(777);
    code.set_flora_seed(31);
    code.set_vegetation(0.99f);
    Generated forest(code);
    const Terrain_generator& g = *forest.g;
    for (const Flora_list* list : {&g.tree_list, &g.other_list}) {
        // The list has to be well used but not full: with a capacity of 2048 that means 1639 to
        // 2047 plants.
        const std::size_t n = list->instances.size();
        EXPECT_GT(n, list->capacity * 8 / 10) << list->list_kind;
        EXPECT_LT(n, list->capacity) << list->list_kind << ": room is left for the scene's own plants";
        // Placement runs row by row, so a list that simply stopped when full would leave the far
        // quarters empty. An even spread would put about a quarter of the plants in each; a tenth
        // is asked.
        const std::array<int, 4> q = quarters(g, *list);
        for (int i = 0; i < 4; ++i)
            EXPECT_GT(static_cast<std::size_t>(q[static_cast<std::size_t>(i)]), n / 10)
                << "list " << list->list_kind << " quarter " << i;
    }
    // The last plant stored comes from the last row reached, so this shows that placement got to
    // the far edge.
    EXPECT_GE(g.tree_list.instances.back().cell_y, g.count_y - 10);
}

TEST_F(Flora_test, OnlyAListThatWouldOverflowIsThinned) {
    Terrain_code code = make_code(11, 200, 200, 0, 20, 60, 50, false, false, 8);
    code.set_vegetation(0.8f);
    Generated forest(code);
    Terrain_generator& g = *forest.g;
    const std::uint32_t seed = 777;
    // Repeats the placement from the same seed with another capacity. The pair it returns covers
    // both the plants and the number of draws, so equal pairs mean that nothing was thinned. It
    // relies on place_flora() starting the list afresh.
    auto place_trees = [&](std::size_t capacity) {
        g.tree_list.capacity = capacity;
        Random_seed = seed;
        g.place_flora(g.tree_list);
        return std::make_pair(crc_of_list(g.tree_list, 0), Random_seed);
    };
    const auto unbounded = place_trees(1u << 30);
    // Taken at once, because the next call of place_trees() replaces the instances.
    const std::size_t all = g.tree_list.instances.size();
    ASSERT_GT(all, 400u);
    // Room for all of them and a fifth more: every draw of the unthinned placement.
    EXPECT_EQ(place_trees(all * 12 / 10), unbounded);
    // Room for a fifth: a fifth's worth spread over the whole grid, not the first rows.
    for (std::size_t capacity : {all / 5, all / 20}) {
        place_trees(capacity);
        // With 1000 plants unthinned, a capacity of 200 has to give between 141 and 199: thinning
        // may not waste the room, nor fill it completely.
        const std::size_t n = g.tree_list.instances.size();
        EXPECT_LT(n, capacity) << capacity;
        EXPECT_GT(n, capacity * 7 / 10) << capacity;
        const std::array<int, 4> q = quarters(g, g.tree_list);
        for (int i = 0; i < 4; ++i)
            EXPECT_GT(q[static_cast<std::size_t>(i)], 0) << capacity << " quarter " << i;
    }
}

TEST_F(Flora_test, GoldenListsOfTwoCodes) {
    Terrain_code forest = make_code(11, 260, 240, 0, 20, 70, 60, true, false, 17);
    forest.set_vegetation(0.7f);
    Terrain_code plain = make_code(3, 400, 180, 2, 50, 30, 20, false, false, 23);
    plain.set_vegetation(0.4f);
    std::uint32_t crc = 0;
    // One checksum runs through both codes and their three lists, so the order of codes and lists
    // is part of the expected value. A change in the draws, the kinds table or float results shows
    // up here.
    for (const Terrain_code& code : {forest, plain}) {
        Generated gen(code);
        for (const Flora_list* list : {&gen.g->tree_list, &gen.g->other_list, &gen.g->grass_list})
            crc = crc_of_list(*list, crc);
    }
    // Both tree lists would overflow and are thinned (1846 and 1926 trees over every row); the other
    // and grass lists fit and keep every draw of the rules.
    EXPECT_EQ(crc, 3517826054u) << crc;
}

TEST_F(Flora_test, SceneFloraGoesToItsListUnlessFullOrUnshowable) {
    auto g = grid_generator(40, 2.0f);
    qorFrame at;
    // With 2 m cells x = 13 falls in column 6; y = -5 lies off the grid and is held at row 0.
    at.o = {13.0f, -5.0f, 0.0f, 1.0f};
    // The variant wraps round instead of being clamped: with two variants -3 + 2 x 2 = 1.
    g->add_flora_instance(0, at, {1, 1, 1, 0}, -3, true);
    ASSERT_EQ(g->tree_list.instances.size(), 1u);
    const Flora_instance& tree = g->tree_list.instances[0];
    EXPECT_EQ(tree.variant, 1); // -3 into 0..1
    EXPECT_EQ(tree.cell_x, 6);
    EXPECT_EQ(tree.cell_y, 0);
    EXPECT_EQ(tree.has_entity, 1);
    g->add_flora_instance(0, at, {1, 1, 1, 0}, -1000001, false); // far below -30 variants
    EXPECT_EQ(g->tree_list.instances.back().variant, 1);
    g->add_flora_instance(4, at, {1, 1, 1, 0}, 0, false);
    g->add_flora_instance(2, at, {1, 1, 1, 0}, 0, false);
    EXPECT_EQ(g->grass_list.instances.size(), 1u);
    EXPECT_EQ(g->other_list.instances.size(), 1u);
    g->add_flora_instance(7, at, {1, 1, 1, 0}, 0, false); // no variants: never added
    // Kind 99 is beyond the end of the table and has to be ignored, not looked up.
    g->add_flora_instance(99, at, {1, 1, 1, 0}, 0, false);
    EXPECT_EQ(g->other_list.instances.size(), 1u);
    // The list is now full of plants set by the scene, so one more finds no generated plant to
    // give way and the size stays at 2048.
    while (!g->tree_list.full())
        g->add_flora_instance(0, at, {1, 1, 1, 0}, 0, false);
    g->add_flora_instance(0, at, {1, 1, 1, 0}, 0, false);
    EXPECT_EQ(g->tree_list.instances.size(), 2048u);
}

TEST_F(Flora_test, SceneFloraDisplacesTheFarthestGeneratedPlantFromAFullList) {
    auto g = grid_generator(40, 2.0f);
    // Pushed straight into the list and not through add_flora_instance(), these stand for plants
    // the generator placed itself.
    Flora_instance generated;
    generated.kind = 0;
    for (int i = 0; i < 2048; ++i) {
        // Fills a lattice of 40 columns, x from 0 to 39 and y from 0 to 51, so every plant has a
        // place of its own.
        generated.frame.o = {static_cast<float>(i % 40), static_cast<float>(i / 40), 0.0f, 1.0f};
        g->tree_list.instances.push_back(generated);
    }
    qorFrame at;
    at.o = {30.0f, 30.0f, 0.0f, 1.0f};
    g->add_flora_instance(0, at, {1, 1, 1, 0}, 0, false);
    ASSERT_EQ(g->tree_list.instances.size(), 2048u);
    // The newcomer is found at the end, and the front is now (1, 0): the farthest plant was taken
    // out and the rest moved up in their order. From (30, 30) the corner (0, 0) is about 42.4 m
    // away, (0, 51) only about 36.6 m.
    EXPECT_EQ(g->tree_list.instances.back().frame.o.x, 30.0f);
    EXPECT_EQ(g->tree_list.instances.back().frame.o.y, 30.0f);
    EXPECT_EQ(g->tree_list.instances.front().frame.o.x, 1.0f); // (0, 0) was the farthest
    for (const Flora_instance& inst : g->tree_list.instances)
        EXPECT_FALSE(inst.frame.o.x == 0.0f && inst.frame.o.y == 0.0f);
}

TEST_F(Flora_test, FloraBodiesTakeTheirFlags) {
    install_body_part_io();
    qorBody body;
    // Centre at height 0.5 and radius 0.5 put the top of the unscaled sphere at 1.
    body.top_part = new qorSphere({0, 0, 0.5f, 0}, 0.5f);
    for (Terrain_flora_variant& v : terrain_flora_kinds()[0].variants)
        v.body = &body;
    for (Terrain_flora_variant& v : terrain_flora_kinds()[2].variants)
        v.body = &body;
    auto g = grid_generator(40, 2.0f);
    qorScene scene(-10, -10, 90, 90, 4, 4, 0);
    g->scene = &scene;
    qorFrame at;
    at.o = {20.0f, 20.0f, 1.0f, 1.0f};
    g->add_flora_instance(0, at, {2, 2, 2, 0}, 5, false); // a tree: flag 0x200
    g->add_flora_instance(2, at, {1, 1, 1, 0}, 0, false); // on the plane: its own flags
    // Forces a variant out of range behind the back of add_flora_instance(), to show that
    // registering wraps it too: 5 with two variants becomes 1.
    g->tree_list.instances[0].variant = 5;
    // With false the variants are still brought into range, but no body reaches the scene.
    g->register_flora_bodies(g->tree_list, false);
    EXPECT_EQ(g->tree_list.instances[0].variant, 1);
    EXPECT_TRUE(scene.body_parts.empty());
    g->register_flora_bodies(g->tree_list, true);
    // Trees were registered first, so body part 0 belongs to the tree and part 1 to the bush.
    g->register_flora_bodies(g->other_list, true);
    ASSERT_EQ(scene.body_parts.size(), 2u);
    EXPECT_EQ(scene.body_parts[0]->flags & 0x200u, 0x200u);
    EXPECT_EQ(scene.body_parts[1]->flags & 0x200u, 0u);
    // Scaled and placed: the sphere's top stands at 1 + 2 x 1.
    EXPECT_NEAR(scene.body_parts[0]->get_bounds_max().z, 3.0f, 1e-4f);
}

// ---- batches and grass blocks

namespace {

// Builds a mesh with one position per vertex and one triangle per three vertices; vertices left
// over get no face. The grey 0x80 is the base of the colours expected after lighting. The caller
// owns the mesh.
qorMesh* strip_mesh(qorMaterial* material, int vertices) {
    auto* mesh = new qorMesh;
    mesh->set_material(material);
    for (int i = 0; i < vertices; ++i) {
        const int p =
            mesh->add_position({static_cast<float>(i % 3), static_cast<float>(i / 3) * 0.01f, 0.2f, 1.0f});
        mesh->add_vertex(p, 0, 0, 0xFF808080u, {0, 0, 1, 0});
    }
    for (int i = 0; i + 2 < vertices; i += 3)
        mesh->add_face(i, i + 1, i + 2);
    return mesh;
}

// Sets up a generator of 40 x 40 cells with its pieces and two sets of meshes: meta for kind 2,
// which a test fills itself, and tree_meta for kind 0 with a near and a far level. Constructing
// one points the global kinds at its own meshes, so with two in a test only the later one can
// build batches.
struct Batch_fixture {
    qorMaterial materials[6];
    std::unique_ptr<Terrain_generator> g = grid_generator(40, 2.0f);
    std::unique_ptr<qorScene> owned_scene = std::make_unique<qorScene>(-10, -10, 90, 90, 4, 4, 0);
    qorScene& scene = *owned_scene;
    qorMeta_mesh meta;
    qorMeta_mesh tree_meta;

    Batch_fixture() {
        g->scene = &scene;
        // The pieces have to exist before a batch is built, because their entities receive the
        // batch meshes.
        g->create_pieces();
        for (int i = 0; i < 6; ++i)
            materials[i].name = i == 0 ? "leaves" : "bark";
        meta.level_count = 1;
        tree_meta.level_count = 2;
        // The levels differ in vertex count, 30 near and 6 far, and in material, so a test can
        // tell from a result which level went into it.
        tree_meta.levels[0].push_back(strip_mesh(&materials[0], 30));
        tree_meta.levels[1].push_back(strip_mesh(&materials[1], 6));
        for (Terrain_flora_variant& v : terrain_flora_kinds()[0].variants)
            v.meta_mesh = &tree_meta;
        for (Terrain_flora_variant& v : terrain_flora_kinds()[2].variants)
            v.meta_mesh = &meta;
    }
    ~Batch_fixture() {
        owned_scene.reset(); // the copies of the meshes go before their sources
        // The fixture owns the source meshes. The lists are emptied after the deletion so that no
        // stale pointers are left in them.
        for (qorMesh*& m : meta.levels[0])
            delete m;
        meta.levels[0].clear();
        for (auto& level : tree_meta.levels) {
            for (qorMesh* m : level)
                delete m;
            level.clear();
        }
    }
    void add(int kind, float x, float y, bool has_entity = false) {
        qorFrame at;
        at.o = {x, y, 0.0f, 1.0f};
        g->add_flora_instance(kind, at, {1, 1, 1, 0}, 0, has_entity);
    }
};

} // namespace

TEST_F(Flora_test, BatchesSplitPastTheLimitAndRecordFourEntries) {
    Batch_fixture f;
    f.meta.levels[0].push_back(strip_mesh(&f.materials[0], 9000));
    for (int i = 0; i < 6; ++i)
        f.add(2, 10.0f, 10.0f);
    f.g->build_flora_batches(f.g->other_list);
    // Piece 0 covers the corner of the terrain where the plants at (10, 10) stand.
    qorEntity* piece = f.g->piece_entities[0];
    ASSERT_NE(piece, nullptr);
    // 4 x 9000 fill the first batch past 32000; the next batch takes the last two parts.
    ASSERT_EQ(piece->meshes.size(), 2u);
    // The limit is tested before a part is added: three parts make 27000, still below 32000, so
    // the fourth goes in and the batch ends at 36000.
    EXPECT_EQ(piece->meshes[0]->vertices.size(), 36000u);
    EXPECT_EQ(piece->meshes[1]->vertices.size(), 18000u);
    EXPECT_EQ(f.g->other_list.instances[5].batch_meshes[0], piece->meshes[1]);
    // Plants 4 and 5 are in the second batch, so the last one starts after 9000 vertices; the
    // offset counts from the start of its own batch.
    EXPECT_EQ(f.g->other_list.instances[5].batch_first_vertex[0], 9000);
    EXPECT_EQ(piece->meshes[0]->visibility_mask, 0x1FFFFu);
    const Flora_instance& third = f.g->other_list.instances[2];
    EXPECT_EQ(third.batch_count, 1);
    // Plant 2 follows two parts of 9000 vertices, hence 18000 up to but not including 27000.
    EXPECT_EQ(third.batch_first_vertex[0], 18000);
    EXPECT_EQ(third.batch_end_vertex[0], 27000);

    // Six mesh parts of six materials: only four recorded.
    Batch_fixture six;
    // Six separate material objects keep the parts apart although five of them have the same name.
    for (int i = 0; i < 6; ++i)
        six.meta.levels[0].push_back(strip_mesh(&six.materials[i], 3));
    six.add(2, 10.0f, 10.0f);
    six.g->build_flora_batches(six.g->other_list);
    // A plant has room for four batch entries. The remaining parts are still built and drawn, but
    // the plant does not know where they are, so work that goes through its entries cannot reach
    // them.
    EXPECT_EQ(six.g->other_list.instances[0].batch_count, 4);
    EXPECT_EQ(six.g->piece_entities[0]->meshes.size(), 6u);
}

TEST_F(Flora_test, WithEffectsTreesBecomeFloraEntitiesAndFarBillboards) {
    effects_enabled = true;
    Batch_fixture f;
    f.add(0, 10.0f, 10.0f);
    f.add(0, 30.0f, 10.0f, true); // shown by an entity of its own already
    // Compared as a difference, so the test does not depend on what the scene already holds.
    const std::size_t flora_before = f.scene.flora_entities.size();
    f.g->build_flora_batches(f.g->tree_list);
    // Only the first tree gets a new entity, as the second is marked as having one.
    EXPECT_EQ(f.scene.flora_entities.size(), flora_before + 1);
    for (const Flora_instance& i : f.g->tree_list.instances)
        EXPECT_EQ(i.batch_count, 0);
    ASSERT_NE(f.g->far_flora_entity, nullptr);
    EXPECT_EQ(f.scene.far_flora_entity, f.g->far_flora_entity);
    ASSERT_EQ(f.g->far_flora_entity->meshes.size(), 1u);
    const qorMesh& billboard = *f.g->far_flora_entity->meshes[0];
    // The name ends in that of the far level's material, bark, and not in leaves from the near
    // level.
    EXPECT_STREQ(billboard.material_name.c_str(), "nt_low_materialbark");
    // Two trees of 6 far vertices each: a tree with its own entity still needs its billboard in
    // the distance.
    EXPECT_EQ(billboard.vertices.size(), 12u); // both trees' far level
    EXPECT_EQ(billboard.sort_order, 10);
    // With effects the trees are drawn from entities and billboards, so nothing may be merged into
    // the piece as well.
    EXPECT_TRUE(f.g->piece_entities[0]->meshes.empty());

    // Without effects the full level goes into the piece's batch.
    effects_enabled = false;
    Batch_fixture plain;
    plain.add(0, 10.0f, 10.0f);
    plain.g->build_flora_batches(plain.g->tree_list);
    EXPECT_EQ(plain.g->tree_list.instances[0].batch_count, 1);
    ASSERT_EQ(plain.g->piece_entities[0]->meshes.size(), 1u);
    // 30 vertices identify the near level; the far one would have given 6.
    EXPECT_EQ(plain.g->piece_entities[0]->meshes[0]->vertices.size(), 30u);
}

TEST_F(Flora_test, FarBillboardsPast16BitIndicesStartAnotherMesh) {
    effects_enabled = true;
    Batch_fixture f;
    f.tree_meta.levels[1][0]->clear_geometry();
    delete f.tree_meta.levels[1][0];
    // Replaces the small far level with one of 30000 vertices. The fixture's destructor deletes
    // the replacement like the mesh before it.
    f.tree_meta.levels[1][0] = strip_mesh(&f.materials[1], 30000);
    for (int i = 0; i < 3; ++i)
        f.add(0, 10.0f, 10.0f, true);
    f.g->build_flora_batches(f.g->tree_list);
    ASSERT_NE(f.g->far_flora_entity, nullptr);
    ASSERT_EQ(f.g->far_flora_entity->meshes.size(), 2u);
    // Two trees give 60000 vertices, which 16-bit indices can still address; a third would make
    // 90000, beyond 65535, and so opens a new mesh. The limit of 32000 for piece batches does not
    // apply here.
    EXPECT_EQ(f.g->far_flora_entity->meshes[0]->vertices.size(), 60000u);
    EXPECT_EQ(f.g->far_flora_entity->meshes[1]->vertices.size(), 30000u);
}

TEST_F(Flora_test, GrassBlocksCoverTheTerrainInTwentyMetreSquares) {
    auto g = grid_generator(250, 4.0f); // 1000 m
    // Shortens the terrain to 40 rows of 4 m, so 160 / 20 = 8 blocks are expected that way. Count
    // and size are changed together to stay consistent.
    g->count_y = 40;
    g->size_y = 160.0f;
    qorScene scene(-10, -10, 1010, 1010, 6, 6, 0);
    g->scene = &scene;
    qorFrame at;
    at.o = {990.0f, 15.0f, 0.0f, 1.0f};
    g->add_flora_instance(4, at, {1, 1, 1, 0}, 0, false);
    at.o = {30.0f, 45.0f, 0.0f, 1.0f};
    g->add_flora_instance(4, at, {1, 1, 1, 0}, 0, false);
    g->build_grass_blocks();
    // 1000 / 20 would be 50 blocks, but the grid ends at 48.
    EXPECT_EQ(g->grass_blocks_x, 48);
    EXPECT_EQ(g->grass_blocks_y, 8);
    // 990 / 20 = 49 lies past the last column, so the plant goes into column 47 and is not lost.
    const Grass_block& last = g->grass_blocks[47 * grass_block_grid + 0];
    EXPECT_FALSE(last.bounds.is_empty());
    // The bounds follow the plants and not the nominal square: column 47 would span 940 to 960 m,
    // yet the centre is at 990.
    EXPECT_EQ(last.bounds.centre.x, 990.0f);
    EXPECT_NE(last.entity, nullptr);
    EXPECT_FALSE(g->grass_blocks[1 * grass_block_grid + 2].bounds.is_empty());
    EXPECT_TRUE(g->grass_blocks[0].bounds.is_empty());
    // Below density 10 the grid is reset and no grass entity is made.
    scene_options.grass_density = 9;
    // Building again also has to clear the entity pointers of the earlier grid, which the last
    // check confirms for a block that had one.
    g->build_grass_blocks();
    EXPECT_EQ(g->grass_blocks_x, 0);
    EXPECT_EQ(g->grass_blocks[47 * grass_block_grid].entity, nullptr);
}

TEST_F(Flora_test, RenderDataWritesTheSizeBackIntoTheCode) {
    Terrain_code code = make_code(11, 1023, 200, 3, 0, 40, 40, false, false, 4);
    code.set_vegetation(0.3f);
    Generated gen(code);
    for (Ground_layer& layer : gen.g->layers)
        layer.material = layer.detail_material = nullptr; // the test specs' materials are fakes
    gen.g->build_render_data(false, true, true);
    // 1023 m holds 204 whole cells of 5 m, and the code takes over the length really built, 204 x
    // 5 = 1020. The other side divides evenly and keeps its 200 m.
    EXPECT_EQ(gen.g->code.size_x(), 1020); // 204 cells of 5 m
    EXPECT_EQ(gen.g->code.size_y(), 200);
    int meshes = 0;
    // Piece entities are stored with a fixed stride of 4 per row, even when the terrain has fewer
    // pieces across, so the running number is split into row and column first.
    for (int p = 0; p < gen.g->pieces_x * gen.g->pieces_y; ++p)
        meshes += static_cast<int>(
            gen.g->piece_entities[(p / gen.g->pieces_x) * 4 + p % gen.g->pieces_x]->meshes.size());
    EXPECT_GT(meshes, gen.g->pieces_x * gen.g->pieces_y); // ground layers and the overlay in each
}

TEST_F(Flora_test, LowPlantInShadowKeepsATenth) {
    auto g = grid_generator(40, 2.0f);
    // Raises a ridge 12 m high along column 20, which is x = 40 m with 2 m cells.
    for (int x = 0; x <= 40; ++x)
        for (int y = 0; y <= 40; ++y)
            Terrain_generator::set_height(g->vertex(x, y), x == 20 ? 12.0f : 0.0f);
    g->compute_normals();
    qorMaterial lit;
    lit.flags = 0x40;
    qorScene scene(-10, -10, 90, 90, 4, 4, 0);
    g->scene = &scene;
    // Has to follow the heights, so that the ridge is part of the ground that casts the shadow.
    g->build_collision_ground();
    // Light travels towards +x and drops 0.2 m per metre, so the 12 m ridge can shade up to 60 m
    // behind it. The plant at x = 50 is only 10 m behind.
    g->sun_direction = {1.0f, 0.0f, -0.2f, 0.0f};
    g->sun_direction.normalize();
    // Without ambient light the colours come from the sun alone, which makes the tenth left in
    // shadow directly measurable.
    g->ambient_colour = {0.0f, 0.0f, 0.0f, 0.0f};
    g->sun_colour = {0.5f, 0.5f, 0.5f, 0.0f};
    g->create_pieces();
    qorMeta_mesh meta;
    meta.level_count = 1;
    meta.levels[0].push_back(strip_mesh(&lit, 3));
    for (Terrain_flora_variant& v : terrain_flora_kinds()[2].variants)
        v.meta_mesh = &meta;
    qorFrame at;
    at.o = {50.0f, 40.0f, 0.0f, 1.0f}; // behind the ridge
    g->add_flora_instance(2, at, {1, 1, 1, 0}, 0, false);
    at.o = {10.0f, 40.0f, 0.0f, 1.0f}; // before it
    g->add_flora_instance(2, at, {1, 1, 1, 0}, 0, false);
    // Batches come first: lighting finds the vertices to colour through the ranges they record in
    // the instances.
    g->build_flora_batches(g->other_list);
    g->light_flora_list(g->other_list, false);
    const Flora_instance& shaded = g->other_list.instances[0];
    const Flora_instance& sunny = g->other_list.instances[1];
    ASSERT_EQ(shaded.batch_count, 1);
    const std::uint32_t dark = shaded.batch_meshes[0]->vertices[0].colour;
    // Both plants can share one batch, so the sunny one is read at its own first vertex and not at
    // 0.
    const std::uint32_t bright =
        sunny.batch_meshes[0]->vertices[static_cast<std::size_t>(sunny.batch_first_vertex[0])].colour;
    // 0.5 x 128 / 255 x 256 = 64.25 is cut to 64; in shadow the sun's 0.5 becomes 0.05 and the
    // result 6.
    EXPECT_EQ(bright & 0xFF, static_cast<std::uint32_t>(0.5f * 128.0f / 255.0f * 256.0f));
    EXPECT_EQ(dark & 0xFF, static_cast<std::uint32_t>(0.05f * 128.0f / 255.0f * 256.0f));
    // With effects and plant shadows left to the shaders nothing is baked.
    effects_enabled = true;
    // An arbitrary colour that the lighting would not produce: if it is still there afterwards,
    // nothing was written.
    shaded.batch_meshes[0]->vertices[0].colour = 0x12345678u;
    g->light_flora_list(g->other_list, false);
    EXPECT_EQ(shaded.batch_meshes[0]->vertices[0].colour, 0x12345678u);
    effects_enabled = false;
    // The scene's entities and their batch meshes go before the source mesh they were built from.
    scene.delete_all_entities();
    delete meta.levels[0][0];
    meta.levels[0].clear();
}

TEST_F(Flora_test, AppendOnSlopeShearsOntoTheGroundPlane) {
    qorMesh source;
    const int a = source.add_position({1.0f, 0.0f, 0.0f, 1.0f});
    const int b = source.add_position({0.0f, 0.0f, 2.0f, 1.0f});
    const int c = source.add_position({0.0f, 1.0f, 0.0f, 1.0f});
    source.add_vertex(a, 0, 0, 0xFF808080u, {0, 0, 1, 0});
    source.add_vertex(b, 0, 0, 0xFF808080u, {0, 0, 1, 0});
    source.add_vertex(c, 0, 0, 0xFF808080u, {0, 0, 1, 0});
    source.add_face(0, 1, 2);
    qorMesh target;
    qorFrame f;
    f.o = {10.0f, 20.0f, 3.0f, 1.0f};
    // This normal belongs to a plane that rises 0.5 per unit of x. Normalizing keeps the ratio of
    // x to z, and the ratio alone sets the slope.
    f.z_axis = {-0.5f, 0.0f, 1.0f, 0.0f}; // the ground rises along +x
    f.z_axis.normalize();
    f.x_axis = {2.0f, 0.0f, 0.0f, 0.0f}; // scale is not applied
    append_mesh_on_slope(target, source, f, 0xFF808080u);
    ASSERT_EQ(target.positions.size(), 3u);
    // 10 + 1 = 11; had the x axis of length 2 been applied as a scale, this would be 12.
    EXPECT_NEAR(target.positions[0].base.x, 11.0f, 1e-6f);
    // One unit along x adds 0.5 to the origin's height of 3; a vertex directly above the origin is
    // not shifted sideways, which keeps plants upright.
    EXPECT_NEAR(target.positions[0].base.z, 3.5f, 1e-6f); // lifted by the slope
    EXPECT_NEAR(target.positions[1].base.z, 5.0f, 1e-6f); // upright above the origin
    EXPECT_NEAR(target.positions[2].base.z, 3.0f, 1e-6f); // along the level direction
    // The colours are multiplied per channel: 0x80 x 0x80 / 256 = 0x40, while alpha stays at 0xFF.
    EXPECT_EQ(target.vertices[0].colour, 0xFF404040u);
    EXPECT_EQ(target.faces.size(), 1u);
}

TEST_F(Flora_test, MergeMetaMeshFillsMissingLevels) {
    qorMaterial m;
    qorMeta_mesh target;
    target.level_count = 1;
    target.levels[0].push_back(strip_mesh(&m, 3));
    qorMeta_mesh source;
    source.level_count = 3;
    // Levels of 3, 6 and 9 vertices let the checks below tell which source level was merged into
    // which target level.
    for (int level = 0; level < 3; ++level)
        source.levels[level].push_back(strip_mesh(&m, 3 * (level + 1)));
    qorFrame moved;
    moved.o = {0.0f, 0.0f, 5.0f, 1.0f};
    merge_meta_mesh(target, source, 2, moved, 0xFFFFFFFFu);
    EXPECT_EQ(target.level_count, 3);
    ASSERT_EQ(target.levels[1].size(), 2u); // target's level 0 shared, then source's level 1
    EXPECT_EQ(target.levels[1][0]->get_vertices().size(), 3u);
    EXPECT_EQ(target.levels[1][1]->vertices.size(), 6u);
    EXPECT_EQ(target.levels[2][1]->vertices.size(), 9u);
    // The strip lies at height 0.2 and the frame lifts it by 5.
    EXPECT_EQ(target.levels[1][1]->positions[0].base.z, 5.2f);
    // A source with fewer levels feeds the target's extra levels from its last.
    qorMeta_mesh small;
    small.level_count = 1;
    small.levels[0].push_back(strip_mesh(&m, 3));
    // The target now has three levels of two meshes each, and the single source level is added to
    // all of them, which makes three.
    merge_meta_mesh(target, small, 0, qorFrame{}, 0xFFFFFFFFu);
    EXPECT_EQ(target.levels[2].size(), 3u);
    EXPECT_EQ(target.levels[0].size(), 3u);
    // The test deletes the meshes of all three sets, so a merge has to put mesh objects of its own
    // into the target; a pointer shared with a source would be deleted twice.
    for (qorMeta_mesh* meta : {&target, &source, &small})
        for (auto& level : meta->levels) {
            for (qorMesh* mesh : level)
                delete mesh;
            level.clear();
        }
}
