// Golden results of whole generations. Peers and stored scenes rely on them: a change here must be
// deliberate and named when it lands.
#include "qor/core/CCrc32Static.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"
#include "tests/qor/scene/terrain_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

namespace {

// Continues a running checksum in place, so one sum can span many calls: the caller starts it at
// 0xFFFFFFFF and inverts it at the end. It reads raw memory, so values are compared bit for bit
// (0.0 and -0.0 differ), and types passed in should have no padding.
void crc_bytes(const void* data, std::size_t size, std::uint32_t& crc) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        CCrc32Static::update_byte(bytes[i], crc);
}

// The checksum tells that something changed; the other fields help to find where. The goldens fill
// it by position, so the order of the fields matters.
struct Summary {
    std::uint32_t crc = 0;
    std::uint32_t seed = 0;
    // Heights are kept as their float bits, which makes the comparison exact.
    std::uint32_t z[4] = {};
    int bed = 0;
    int count_x = 0;
};

// Reduces a generated ground to a few numbers. The order of the loops is part of the pinned
// result, as a checksum depends on the order of its bytes.
Summary summarise(const Terrain_generator& g) {
    Summary s;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (int y = 0; y <= g.count_y; ++y)
        for (int x = 0; x <= g.count_x; ++x) {
            const Terrain_vertex& v = g.vertex(x, y);
            crc_bytes(&v.position.z, 4, crc);
            crc_bytes(v.layer_weights, sizeof v.layer_weights, crc);
            crc_bytes(&v.flags, 4, crc);
            if (v.flags & vertex_flag_river_bed) ++s.bed;
        }
    // Cells stop one short of the vertex loops above: count_x cells lie between count_x + 1
    // vertices.
    for (int y = 0; y < g.count_y; ++y)
        for (int x = 0; x < g.count_x; ++x)
            crc_bytes(&g.cell(x, y).diagonal, 4, crc);
    s.crc = ~crc;
    // Taken from the generator, not from Random_seed, which later steps of generate move on.
    s.seed = g.seed_after_jitter;
    // Two opposite corners and two inner vertices. For 100 by 80 cells the second is (50, 26);
    // (20, 17) is inside any decoded grid, as a side has at least 40 cells.
    const int at[4][2] = {{0, 0}, {g.count_x / 2, g.count_y / 3}, {20, 17}, {g.count_x, g.count_y}};
    for (int i = 0; i < 4; ++i)
        s.z[i] = std::bit_cast<std::uint32_t>(g.vertex(at[i][0], at[i][1]).position.z);
    s.count_x = g.count_x;
    return s;
}

// Builds a block of 60 by 60 cells, the same size as the golden that uses it: 300 / 5 = 60. Layers
// are allocated before the loops write to them.
void fill_stored_block(Terrain_layers& block) {
    block.init_default_for_editing(60, 60);
    for (int i = 0; i < 13; ++i)
        block.layers[i].allocate();
    for (int x = 0; x < 61; ++x)
        for (int y = 0; y < 61; ++y) {
            // The patterns vary along x, y or both, so a mix-up of the axes or of the layers would
            // change the result. Layer 11 runs through 0, 0.25 and so on up to 1.5, then starts
            // again.
            if ((x + y) % 5 == 0) block.layers[0].set_value(x, y, 0.6f);
            if (x > 30) block.layers[4].set_value(x, y, 1.0f);
            block.layers[11].set_value(x, y, static_cast<float>(x % 7) * 0.25f);
            // Written directly, with x choosing the stride: neighbours in y are adjacent in
            // memory.
            block.layers[12].data[x * terrain_block_side + y] = 0xFF808080u;
        }
}

struct Golden {
    const char* name;
    Terrain_code code;
    bool stored_block;
    Summary expected;
};

} // namespace

// Runs each code twice from unrelated seeds and expects one result, so a golden fails both when
// the ground changes and when a leftover seed leaks into it.
TEST(Terrain_golden, FourCodesGiveTheirPinnedResultsWhateverTheSeedWas) {
    fill_test_ground_specs();
    reset_scene_options();
    const Golden goldens[] = {
        {"plain",
         make_code(3, 200, 160, 0, 30, 60, 40, false, false, 12345),
         false,
         {0x5b7f55c6, 0x174764e4, {0x4058744a, 0x41758277, 0x41ad983a, 0x418fdbb6}, 0, 100}},
        {"river, deep water",
         make_code(8, 240, 240, 0, 50, 80, 60, true, true, 777),
         false,
         {0x64272347, 0x68cd59c7, {0x41bd99d2, 0x4205b869, 0x41f8f374, 0x41d381d8}, 297, 120}},
        {"forest",
         make_code(11, 600, 500, 3, 20, 127, 99, false, false, 4242),
         false,
         {0x7a2906bb, 0xbd7a30d1, {0x431492a1, 0x42ef2c71, 0x42a74c4b, 0x42313242}, 0, 120}},
        {"region 13, stored block",
         make_code(13, 300, 300, 3, 60, 90, 30, false, false, 99),
         true,
         {0x8cdc7999, 0x915856e2, {0x40877ec6, 0x4220c244, 0x4224a6c8, 0x4064797f}, 0, 60}},
    };
    // One generator serves the eight runs in turn, so state that a run leaves behind and generate
    // fails to reset would show as a mismatch.
    auto g = std::make_unique<Terrain_generator>();
    for (const Golden& golden : goldens) {
        for (std::uint32_t before : {1u, 0xDEADBEEFu}) {
            Random_seed = before;
            // Made and filled anew for each run, so that nothing a generation might write into it
            // reaches the next.
            Terrain_layers block;
            if (golden.stored_block) fill_stored_block(block);
            g->code = golden.code;
            g->generate(nullptr, golden.stored_block ? &block : nullptr, false);
            const Summary s = summarise(*g);
            const Summary& e = golden.expected;
            EXPECT_EQ(s.crc, e.crc) << golden.name << " from seed " << before;
            EXPECT_EQ(s.seed, e.seed) << golden.name;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(s.z[i], e.z[i]) << golden.name << " vertex " << i;
            EXPECT_EQ(s.bed, e.bed) << golden.name;
            EXPECT_EQ(s.count_x, e.count_x) << golden.name;
        }
    }
}

namespace {

// Everything the ground's render data and collision hold, in build order.
std::uint32_t ground_crc(const Terrain_generator& g, const qorScene& scene, const qorEntity* river) {
    // Needs a scene that generate has filled, since the height grid is dereferenced unchecked. The
    // river may be null and is then left out.
    std::uint32_t crc = 0xFFFFFFFFu;
    // Takes the bytes of the object itself, so passing a pointer would add an address that differs
    // from run to run.
    auto bytes = [&crc](const auto& v) { crc_bytes(&v, sizeof v, crc); };
    for (const qorVector& v : g.collision_vertices)
        bytes(v);
    for (std::int32_t i : g.collision_indices)
        bytes(i);
    const Terrain_height_grid& grid = *scene.terrain_height_grid;
    // The samples are indexed by column first, so x is the outer loop here, unlike the vertex
    // loops.
    for (int x = 0; x <= grid.columns; ++x)
        for (int y = 0; y <= grid.rows; ++y)
            bytes(grid.samples[x][y]);
    for (int y = 0; y <= g.count_y; ++y)
        for (int x = 0; x <= g.count_x; ++x)
            bytes(g.vertex(x, y).sun_visibility);
    auto mesh_bytes = [&](const qorMesh& m) {
        for (const qorMesh_position& p : m.positions)
            bytes(p.base);
        for (const qorMesh_vertex& v : m.vertices) {
            bytes(v.normal);
            bytes(v.u);
            bytes(v.v);
            bytes(v.position);
            bytes(v.colour);
            bytes(v.base_colour);
        }
        for (const qorMesh_face& f : m.faces)
            bytes(f);
        bytes(m.colour);
        bytes(m.sort_order);
    };
    // A piece has slots for several meshes and some may be empty, so null ones are skipped.
    for (const auto& piece : g.piece_meshes)
        for (const qorMesh* m : piece)
            if (m) mesh_bytes(*m);
    if (river)
        for (const qorMesh* m : river->meshes)
            mesh_bytes(*m);
    bytes(sun_shadow.bounds_min);
    bytes(sun_shadow.bounds_max);
    return ~crc;
}

} // namespace

// Covers what is built from a ground after its heights are settled. Generation must come before
// build_render_data, whose result is the river entity.
TEST(Terrain_golden, GroundMeshesCollisionAndSunVisibilityArePinned) {
    fill_test_ground_specs();
    // The meshes link their materials: real ones.
    static qorMaterial materials[2 * terrain_ground_spec_count];
    // The first half of the array serves the ground materials and the second half the detail ones;
    // a spec without a detail material keeps none. The array is static because the shared table
    // still points into it after the test returns.
    for (int i = 0; i < terrain_ground_spec_count; ++i) {
        Terrain_ground_spec& spec = terrain_ground_specs()[i];
        spec.material = &materials[i];
        if (spec.detail_material) spec.detail_material = &materials[terrain_ground_spec_count + i];
    }
    auto* water = resource_manager.allocate_block<qorMaterial>(1);
    water->name = "river";
    resource_manager.register_resource(water, "golden_test", 0);
    reset_scene_options();
    // The same ground gives different render data with effects on and off, so each setting has its
    // own checksum.
    const struct {
        bool effects;
        std::uint32_t crc;
    } cases[] = {{false, 0x7a62e9f4u}, {true, 0xc5e0d0d8u}};
    auto g = std::make_unique<Terrain_generator>();
    for (const auto& c : cases) {
        effects_enabled = c.effects;
        // The sun shadow bounds are global and part of the checksum, so what the previous case
        // left must be cleared first.
        reset_sun_shadow();
        auto scene = std::make_unique<qorScene>(-10.0f, -10.0f, 250.0f, 250.0f, 5, 5, 0);
        g->code = make_code(11, 240, 240, 0, 50, 80, 60, true, false, 777);
        g->generate(scene.get(), nullptr, false);
        const qorEntity* river = g->build_render_data(false, true, true);
        ASSERT_NE(river, nullptr);
        EXPECT_EQ(ground_crc(*g, *scene, river), c.crc) << "effects " << c.effects;
    }
    // The switch is global too, so it goes back to false for tests that run later.
    effects_enabled = false;
    resource_manager.clear();
}

namespace {

// The collision ground as queries and physics see it: the manifold with its adjacency, the face
// parts made for its faces and the order each grid cell lists them in.
std::uint32_t collision_crc(const qorScene& scene) {
    // Ids, flags and list order are included on purpose: two scenes with the same shapes filed in
    // another order give different sums.
    std::uint32_t crc = 0xFFFFFFFFu;
    auto bytes = [&crc](const auto& v) { crc_bytes(&v, sizeof v, crc); };
    const qorManifold& m = *scene.collision_manifold;
    for (const Manifold_vertex& v : m.vertices) {
        bytes(v.position);
        bytes(v.normal);
        bytes(v.light);
    }
    for (const Manifold_face& f : m.faces) {
        bytes(f.corner_count);
        bytes(f.vertices);
        bytes(f.edges);
        bytes(f.flags);
        bytes(f.neighbours);
        bytes(f.side_weights);
        bytes(f.normal);
        bytes(f.area);
        bytes(f.centre);
        // Records which face the part refers back to, not its address, which would change between
        // runs. A face without a part gives -2.
        bytes(f.part ? f.part->manifold_face : -2);
    }
    for (const Manifold_edge& e : m.edges) {
        bytes(e.face_count);
        bytes(e.first_face);
        bytes(e.second_face);
        bytes(e.first_vertex);
        bytes(e.second_vertex);
        bytes(e.midpoint);
    }
    bytes(m.bounds_min);
    bytes(m.bounds_max);
    for (const qorBody_part* part : scene.body_parts) {
        // The cast below is valid only for face parts, so other kinds must be passed over first.
        if (part->get_type() != body_part_face) continue;
        const auto* quad = static_cast<const qorQuad*>(part);
        bytes(quad->id);
        bytes(quad->flags);
        bytes(quad->cell_min_x);
        bytes(quad->cell_min_y);
        bytes(quad->cell_max_x);
        bytes(quad->cell_max_y);
        bytes(quad->bounds_min);
        bytes(quad->bounds_max);
        bytes(quad->corners);
        bytes(quad->local_corners);
        bytes(quad->normal);
        bytes(quad->edge_normals);
        bytes(quad->num_edges);
        bytes(quad->manifold_face);
    }
    for (const Grid_cell& cell : scene.cells) {
        // The length keeps the cells apart: without it the lists 1, 2 and 3 would add the same
        // bytes as 1 and 2, 3. Its type is the container's size type, so the width of that type
        // enters the pinned value.
        bytes(cell.part_list.size());
        for (const qorBody_part* part : cell.part_list)
            bytes(part->id);
    }
    return ~crc;
}

} // namespace

// Pins the collision ground, then checks that it is filed in the right cells, survives being
// generated again and goes away with the scene. No seed is set, as decode takes it from the code.
TEST(Terrain_golden, CollisionManifoldAdjacencyAndFacePartsArePinned) {
    fill_test_ground_specs();
    reset_scene_options();
    auto g = std::make_unique<Terrain_generator>();
    auto scene = std::make_unique<qorScene>(-10.0f, -10.0f, 250.0f, 250.0f, 5, 5, 0);
    g->code = make_code(11, 240, 240, 0, 50, 80, 60, true, false, 777);
    g->generate(scene.get(), nullptr, false);
    ASSERT_NE(scene->collision_manifold, nullptr);
    // The grid has 240 / 2 = 120 cells a side, so two triangles per cell would make 28800 faces
    // and 43440 edges. Both counts here are 2959 lower, which fits 2959 cells with one
    // four-cornered face, as each of those saves one face and one inner edge.
    EXPECT_EQ(scene->collision_manifold->faces.size(), 25841u);
    EXPECT_EQ(scene->collision_manifold->edges.size(), 40481u);
    EXPECT_EQ(collision_crc(*scene), 0xed17ab86u);
    // Every face part lies in the cells of its box.
    for (qorBody_part* part : scene->body_parts)
        for (int c = part->cell_min_x; c <= part->cell_max_x; ++c)
            for (int r = part->cell_min_y; r <= part->cell_max_y; ++r) {
                // The binary search relies on the list being sorted by filing value and part, so a
                // part that is present but out of order can fail here too.
                const auto& sorted = scene->cell_at(c, r).sorted_parts;
                ASSERT_TRUE(
                    std::binary_search(sorted.begin(), sorted.end(), Filed_part{part->filing.value, part}));
            }
    // The same ground generated again into the scene replaces the first: its faces filed once.
    const std::size_t parts = scene->body_parts.size();
    g->generate(scene.get(), nullptr, false);
    EXPECT_EQ(scene->body_parts.size(), parts);
    // The checksum includes the ids of the parts, so the second generation must hand out the same
    // ids as well as the same shapes.
    EXPECT_EQ(collision_crc(*scene), 0xed17ab86u);
    scene->clear();
    EXPECT_TRUE(scene->body_parts.empty());
}
