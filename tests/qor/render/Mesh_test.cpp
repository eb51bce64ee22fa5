#include "qor/render/qorMesh.h"

#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorShader.h"
#include "tests/qor/render/render_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

void expect_vec(const qorVector& a, float x, float y, float z) {
    EXPECT_NEAR(a.x, x, 1e-5f);
    EXPECT_NEAR(a.y, y, 1e-5f);
    EXPECT_NEAR(a.z, z, 1e-5f);
}

// A unit square in the xy plane: four positions, four vertices, two faces.
void build_square(qorMesh& mesh, float x = 0.0f) {
    mesh.add_rectangle(v(x, 0, 0), 1, 1, 0, 1, 1, 1, 0xFFFFFFFF);
    mesh.compute_bounding_box();
}

// A mesh of n separate vertices (one position each) without faces.
void build_points(qorMesh& mesh, int n) {
    mesh.positions.resize(n);
    mesh.vertices.resize(n);
    for (int i = 0; i < n; ++i)
        mesh.vertices[i].position = static_cast<std::uint16_t>(i);
}

class Mesh : public Render_test {
  protected:
    void SetUp() override {
        Render_test::SetUp();
        add_shader("def_shader", 0x20000000);
        material = add_material("default");
    }
    qorMaterial* material = nullptr;
};

} // namespace

TEST_F(Mesh, CopiesShareGeometryUntilEdited) {
    qorMesh* pack = add_mesh("rock_a");
    build_square(*pack);
    pack->owned_by_pack = 1;
    pack->set_material(material);
    ASSERT_EQ(material->reference_count, 1);

    std::unique_ptr<qorMesh> a(qorMesh::create_copy(*pack));
    std::unique_ptr<qorMesh> b(qorMesh::create_copy(*pack));
    EXPECT_EQ(material->reference_count, 3);
    EXPECT_EQ(a->source, pack);
    EXPECT_FALSE(a->owns_geometry);
    EXPECT_TRUE(a->positions.empty()); // nothing of its own
    EXPECT_EQ(&a->get_positions(), &pack->positions);
    EXPECT_EQ(&a->get_faces(), &pack->faces);

    a->translate(v(5, 0, 0));
    a->scale(v(-1, 1, 1)); // turns the faces over: a's own copy
    EXPECT_TRUE(a->owns_geometry);
    EXPECT_TRUE(a->owns_faces);
    expect_vec(a->get_positions()[1].base, -6, 0, 0);
    expect_vec(pack->positions[1].base, 1, 0, 0);
    expect_vec(b->get_positions()[1].base, 1, 0, 0);
    EXPECT_EQ(pack->faces[0].v[0], 0);
    EXPECT_EQ(a->faces[0].v[0], 2);

    // A copy of the edited copy shows the edits and still shares nothing with the edited one.
    std::unique_ptr<qorMesh> c(qorMesh::create_copy(*a));
    EXPECT_EQ(c->source, pack);
    expect_vec(c->get_positions()[1].base, -6, 0, 0);
    EXPECT_EQ(c->get_faces()[0].v[0], 2);
    a.reset();
    expect_vec(c->get_positions()[1].base, -6, 0, 0);

    c.reset();
    b.reset();
    EXPECT_EQ(material->reference_count, 1);
}

TEST_F(Mesh, OddNumberOfMirroredAxesFlipsTheWinding) {
    struct Case {
        qorVector s;
        bool flips;
    } cases[] = {{v(-1, 1, 1), true}, {v(-1, -1, 1), false}, {v(-1, -1, -1), true}, {v(2, 2, 2), false}};
    for (const Case& c : cases) {
        qorMesh mesh;
        build_square(mesh);
        mesh.scale(c.s);
        EXPECT_EQ(mesh.faces[0].v[0], c.flips ? 2 : 0) << c.s.x << c.s.y << c.s.z;
        EXPECT_EQ(mesh.faces[0].v[2], c.flips ? 0 : 2);
        // The normal is scaled and brought back to unit length; the box stays ordered.
        expect_vec(mesh.vertices[0].current_normal, 0, 0, c.s.z < 0 ? -1 : 1);
        EXPECT_LE(mesh.bounding_box.min.x, mesh.bounding_box.max.x);
    }
    // The uv flag on a four-vertex mesh pulls the top edge's v toward the bottom's.
    qorMesh panel;
    build_square(panel); // v: 0, 0, 1, 1
    panel.scale(v(1, 0.5f, 1), true, 0.5f);
    EXPECT_FLOAT_EQ(panel.vertices[0].v, 0.5f);
    EXPECT_FLOAT_EQ(panel.vertices[1].v, 0.5f);
}

TEST_F(Mesh, SkinWeightsFromSkinRecords) {
    qorMesh mesh;
    mesh.name = "arm_fem_a";
    build_points(mesh, 4);
    mesh.bone_count = 22;
    auto record = [](int bone, std::vector<qorSkin_pair> pairs) {
        qorSkin_record r;
        r.bone = bone;
        r.pairs = std::move(pairs);
        return r;
    };
    mesh.skin_records = {record(3, {{0, 0.25f}, {1, 0.6f}}),
                         record(21, {{0, 0.5f}}),
                         record(4, {{1, 0.8f}}),
                         record(5, {{2, 0.2f}}),
                         record(6, {{2, 0.2f}}),
                         record(7, {{2, 0.2f}}),
                         record(8, {{2, 0.2f}}),
                         record(9, {{2, 0.2f}})};
    mesh.build_skin_weights();
    EXPECT_EQ(mesh.bone_count, 20);
    ASSERT_EQ(mesh.skin_weights.size(), 4u);
    // Bone 21 is dropped; the shortfall goes to the first weight.
    EXPECT_FLOAT_EQ(mesh.skin_weights[0].weights[0], 1.0f);
    EXPECT_EQ(mesh.skin_weights[0].bones[0], 3);
    EXPECT_EQ(mesh.skin_weights[0].weights[1], 0.0f);
    // More than 1.0005 in all: divided by the sum.
    EXPECT_FLOAT_EQ(mesh.skin_weights[1].weights[0], 0.6f / 1.4f);
    EXPECT_FLOAT_EQ(mesh.skin_weights[1].weights[1], 0.8f / 1.4f);
    EXPECT_EQ(mesh.skin_weights[1].bones[1], 4);
    // A fifth weight is dropped (and the four left fall short of 1).
    EXPECT_EQ(mesh.skin_weights[2].bones[3], 8);
    EXPECT_FLOAT_EQ(mesh.skin_weights[2].weights[0], 0.4f);
    // A position without a weight gets 1 on bone 0.
    EXPECT_FLOAT_EQ(mesh.skin_weights[3].weights[0], 1.0f);
    EXPECT_EQ(mesh.skin_weights[3].bones[0], 0);

    qorMesh plain;
    plain.name = "arm_a";
    build_points(plain, 1);
    plain.bone_count = 22;
    plain.skin_records = {record(21, {{0, 1.0f}})};
    plain.ensure_skin_weights();
    EXPECT_EQ(plain.bone_count, 22);
    EXPECT_EQ(plain.skin_weights[0].bones[0], 21);
}

TEST_F(Mesh, AppendingPlacesTintsAndRefusesPast65535Vertices) {
    qorMesh target;
    build_square(target);
    qorMesh piece;
    build_square(piece);
    piece.vertices[2].colour = 0x80FF4020;
    qorFrame placement;
    placement.rotate_about_z(1.5707964f);
    placement.o = {10, 0, 0, 1};
    target.append_mesh(piece, placement, 2, 0xFF808080, true);
    ASSERT_EQ(target.vertices.size(), 8u);
    ASSERT_EQ(target.faces.size(), 4u);
    expect_vec(target.positions[5].base, 10, 1, 0);
    EXPECT_EQ(target.vertices[6].position, 6);
    EXPECT_EQ(target.vertices[6].colour, 0x80802010u);
    EXPECT_EQ(target.vertices[6].base_colour, 0x80802010u);
    EXPECT_EQ(target.faces[2].v[0], 4); // offset, second and third exchanged
    EXPECT_EQ(target.faces[2].v[1], 6);
    EXPECT_EQ(target.faces[2].v[2], 5);
    EXPECT_EQ(target.bone_count, 3);
    ASSERT_EQ(target.skin_weights.size(), 8u);
    EXPECT_EQ(target.skin_weights[5].bones[0], 2);
    EXPECT_FLOAT_EQ(target.skin_weights[5].weights[0], 1.0f);
    EXPECT_FLOAT_EQ(target.bounding_box.max.x, 10.0f);
    EXPECT_FLOAT_EQ(target.bounding_box.max.y, 1.0f);

    qorMesh big;
    build_points(big, 30000);
    big.draw_state.vertex_dynamic = 1;
    qorMesh bigger;
    build_points(bigger, 40000);
    big.append_mesh(bigger, qorFrame{}, -1, 0xFFFFFFFF, false);
    EXPECT_EQ(big.vertices.size(), 30000u);
    EXPECT_EQ(big.draw_state.vertex_dynamic, 1);
    qorMesh more;
    build_points(more, 1000);
    big.append_mesh(more, qorFrame{}, -1, 0xFFFFFFFF, false);
    EXPECT_EQ(big.vertices.size(), 31000u);
    EXPECT_EQ(big.draw_state.vertex_dynamic, 0); // past 30000 it is no longer rebuilt every frame
}

TEST_F(Mesh, VertexNormalsAverageTheirFacesOrFallBack) {
    qorMesh mesh;
    for (const qorVector& p : {v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)})
        mesh.add_vertex(mesh.add_position(p), 0, 0, 0xFFFFFFFF, v(0, 0, 1));
    mesh.add_vertex(mesh.add_position(v(0, 0, 1)), 0, 0, 0xFFFFFFFF, v(0, 0, 1));
    mesh.add_face(0, 1, 2);
    mesh.add_face(0, 2, 1); // the same triangle turned over: vertices 0-2 sum to nothing
    mesh.add_face(0, 1, 3);
    mesh.recompute_vertex_normals();
    expect_vec(mesh.vertices[2].current_normal, 0, -1, 0); // degenerate sum
    expect_vec(mesh.vertices[3].current_normal, 0, -1, 0); // the one face (0, 1, 3) faces -y
    expect_vec(mesh.vertices[0].current_normal, 0, -1, 0);
    mesh.faces.resize(1);
    mesh.recompute_vertex_normals();
    expect_vec(mesh.vertices[1].current_normal, 0, 0, 1);
}

TEST_F(Mesh, SortKeyBitLayout) {
    qorShader* shader = add_shader("sorted_shader", 0x20000000);
    shader->id = 3;
    qorMaterial* m = add_material("sorted", "sorted_shader");
    m->shader = shader;
    m->id = 7;
    m->flags = 0x0A000100; // layer byte 10; one blend bit: translucent
    qorMesh mesh;
    build_square(mesh);
    mesh.set_material(m);
    mesh.draw_state.vertex_format = 2;
    mesh.draw_state.index_dynamic = 1;
    mesh.draw_state.vertex_buffer = 1;
    mesh.update_sort_key();
    // ((10 - 8) mod 16) << 24 | translucent << 26 | 128 << 22, format 2 << 19 OR-ed, dynamic << 20,
    // buffer << 18, shader 3 << 10, material 7.
    EXPECT_EQ(mesh.sort_key, 0x26240C07u);

    // The key is cached until invalidated; a sort order of 512 makes a negative term that is
    // sign-extended into the high word.
    mesh.sort_order = 512;
    mesh.update_sort_key();
    EXPECT_EQ(mesh.sort_key, 0x26240C07u);
    mesh.invalidate_sort_key();
    mesh.update_sort_key();
    EXPECT_EQ(mesh.sort_key, 0xFFFFFFFF86240C07u);

    // All blend bits: translucent only with a mesh colour below full alpha.
    m->flags = 0x08000700;
    mesh.sort_order = 0;
    mesh.draw_state.vertex_format = 0;
    mesh.draw_state.index_dynamic = 0;
    mesh.draw_state.vertex_buffer = 0;
    mesh.invalidate_sort_key();
    mesh.update_sort_key();
    EXPECT_EQ(mesh.sort_key, 0xC07u);
    mesh.set_color(0xFEFFFFFF); // invalidates the key
    mesh.update_sort_key();
    EXPECT_EQ(mesh.sort_key, 0x4000C07u);

    // Instancing shaders add the base vertex modulo 8 and the shader id times 100.
    shader->flags |= shader_uses_instancing;
    mesh.draw_state.base_vertex = 13;
    mesh.invalidate_sort_key();
    mesh.update_sort_key();
    EXPECT_EQ(mesh.sort_key, 0x4000C07u + 5 + 300);

    // The layer is a true modulo: byte 0, most materials' (terrain ground among them), is 8, so an
    // opaque ground layer of sort order 10 sorts before a translucent blob laid on it.
    shader->flags &= ~shader_uses_instancing;
    mesh.set_color(0xFFFFFFFF);
    m->flags = 0;
    mesh.sort_order = 10;
    mesh.invalidate_sort_key();
    mesh.update_sort_key();
    EXPECT_EQ(mesh.sort_key, 0x0A800C07u);
    const std::uint64_t ground = mesh.sort_key;
    m->flags = 0x100;
    mesh.sort_order = 128;
    mesh.invalidate_sort_key();
    mesh.update_sort_key();
    EXPECT_EQ(mesh.sort_key, 0x2C000C07u);
    EXPECT_LT(ground, mesh.sort_key);

    m->flags = 0x10000; // never sorted
    mesh.invalidate_sort_key();
    mesh.update_sort_key();
    EXPECT_EQ(mesh.sort_key, 0u);
}

TEST_F(Mesh, VertexAnimationBlendsKeysIntoTheCurrentCopy) {
    qorMesh* pack = add_mesh("flag_a");
    pack->owned_by_pack = 1;
    build_square(*pack);
    qorVertex_anim_key k0, k1;
    for (int i = 0; i < 4; ++i) {
        k0.positions.push_back(v(0, 0, 0));
        k1.positions.push_back(v(0, 0, 2));
        k0.normals.push_back(v(0, 0, 1));
        k1.normals.push_back(v(0, 1, 0));
    }
    pack->anim_keys.times = {0, 10};
    pack->anim_keys.keys = {k0, k1};
    std::unique_ptr<qorMesh> copy(qorMesh::create_copy(*pack));
    copy->set_vertex_anim_time(25.0f);
    EXPECT_EQ(copy->anim_time, 10.0f); // capped at the last key
    copy->set_vertex_anim_time(2.5f);
    copy->apply_vertex_animation();
    EXPECT_TRUE(copy->owns_geometry);
    expect_vec(copy->positions[3].current, 0, 0, 0.5f);
    expect_vec(copy->positions[3].base, 0, 1, 0); // the base copy is untouched
    expect_vec(pack->positions[3].current, 0, 1, 0);
    copy->set_vertex_anim_time(9.995f);
    copy->apply_vertex_animation();
    expect_vec(copy->vertices[0].current_normal, 0, 1, 0); // past 0.999: the second key as it is

    qorMesh no_keys;
    no_keys.set_vertex_anim_time(3.0f);
    EXPECT_EQ(no_keys.anim_time, -1.0f);
}

TEST_F(Mesh, RenderQueuesBatchesAndHonoursTheMask) {
    static std::vector<qorMesh*> queued;
    queued.clear();
    struct Queue : No_draw_item_sink {
        void add_draw_item(Render_context&, qorMesh* m) override { queued.push_back(m); }
    } sink;
    const Scoped_draw_item_sink installed(sink);
    Render_context context;
    qorMesh mesh;
    build_square(mesh);
    mesh.mesh_frame.o = {0, 0, 1, 1};
    qorFrame world;
    world.o = {5, 0, 0, 1};

    mesh.visibility_mask = 0x2;
    mesh.render(context, world);
    EXPECT_TRUE(queued.empty());
    mesh.visibility_mask = 0x3;
    mesh.render(context, world);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(mesh.material, material); // the default material, for good
    expect_vec(mesh.world_frame.o, 5, 0, 1);

    // A small mesh of a batching material goes into the context's batch mesh instead, placed by the
    // world frame alone and tinted by the mesh colour.
    qorMaterial* small = add_material("small_batch");
    small->flags = 0x80000;
    qorMesh pebble;
    build_square(pebble);
    pebble.set_material(small);
    pebble.set_color(0xFF808080);
    pebble.render(context, world);
    pebble.render(context, world);
    EXPECT_EQ(queued.size(), 1u);
    ASSERT_EQ(context.temporary_meshes.size(), 1u);
    const qorMesh& batch = *context.temporary_meshes[0];
    EXPECT_EQ(batch.material, small);
    ASSERT_EQ(batch.positions.size(), 8u);
    expect_vec(batch.positions[5].current, 6, 0, 0);
    EXPECT_EQ(batch.vertices[5].position, 5);
    EXPECT_EQ(batch.faces[2].v[0], 4);
    EXPECT_EQ(batch.vertices[5].colour, 0xFF808080u);
    context.reset_after_frame();
    EXPECT_TRUE(context.temporary_meshes[0]->positions.empty());
}

namespace {

// The texture coordinates at the rebuilt quad's lower-left and upper-right corners.
void expect_corner_uvs(const qorMesh& mesh, float ul, float vb, float ur, float vt) {
    const auto& vertices = mesh.get_vertices();
    const auto& positions = mesh.get_positions();
    ASSERT_EQ(vertices.size(), 4u);
    for (const qorMesh_vertex& vx : vertices) {
        const qorVector& p = positions[vx.position].base;
        const bool right = p.x > 0.5f, top = p.y > 0.25f;
        EXPECT_FLOAT_EQ(vx.u, right ? ur : ul);
        EXPECT_FLOAT_EQ(vx.v, top ? vt : vb);
    }
}

} // namespace

TEST_F(Mesh, StretchingRebuildsAPieceOverTheRectangleKeepingItsTextureRange) {
    qorMesh piece;
    // u 0.25..0.5, v 0.8 at the bottom and 0.6 at the top, on a shared copy.
    piece.add_quad(v(3, 3, 0), v(4, 5, 0), 0.25f, 0.8f, 0.5f, 0.6f, 0xFF123456);
    std::unique_ptr<qorMesh> copy(qorMesh::create_copy(piece));

    copy->stretch_horizontally(v(0, 0, 0), v(1, 0.5f, 0));
    copy->compute_bounding_box();
    qorVector lo, hi;
    copy->get_bounding_box(lo, hi, false);
    expect_vec(lo, 0, 0, 0);
    expect_vec(hi, 1, 0.5f, 0);
    expect_corner_uvs(*copy, 0.25f, 0.8f, 0.5f, 0.6f);
    EXPECT_EQ(copy->get_vertices()[0].colour, 0xFF123456u);
    EXPECT_EQ(piece.get_vertices().size(), 4u) << "the source keeps its geometry";
    EXPECT_EQ(copy->get_faces().size(), 2u);

    copy->stretch_horizontally(v(0, 0, 0), v(1, 0.5f, 0), true);
    expect_corner_uvs(*copy, 0.5f, 0.8f, 0.25f, 0.6f);
    copy->stretch_horizontally(v(0, 0, 0), v(1, 0.5f, 0), true);
    copy->stretch_vertically(v(0, 0, 0), v(1, 0.5f, 0), true);
    expect_corner_uvs(*copy, 0.25f, 0.6f, 0.5f, 0.8f);
}

// Two vertices on one position push it by the sum of their normals; a copy's source stays put.
TEST_F(Mesh, InflatingAlongNormalsMovesSharedPositionsByTheSum) {
    qorMesh mesh;
    const int shared = mesh.add_position(v(1, 2, 3));
    const int alone = mesh.add_position(v(0, 0, 0));
    mesh.add_vertex(shared, 0, 0, 0xFFFFFFFF, v(0, 0, 1));
    mesh.add_vertex(shared, 0, 0, 0xFFFFFFFF, v(1, 0, 0));
    mesh.add_vertex(alone, 0, 0, 0xFFFFFFFF, v(0, 1, 0));
    std::unique_ptr<qorMesh> copy(qorMesh::create_copy(mesh));
    copy->inflate_along_normals(0.5f);
    expect_vec(copy->get_positions()[shared].base, 1.5f, 2.0f, 3.5f);
    expect_vec(copy->get_positions()[shared].current, 1.5f, 2.0f, 3.5f);
    expect_vec(copy->get_positions()[alone].base, 0.0f, 0.5f, 0.0f);
    expect_vec(mesh.get_positions()[shared].base, 1.0f, 2.0f, 3.0f);
    qorVector lo, hi;
    copy->get_bounding_box(lo, hi, false);
    EXPECT_NEAR(hi.z, 3.5f, 1e-5f);
}
