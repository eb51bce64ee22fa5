#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Skin.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"

#include <gtest/gtest.h>

namespace {

// A half head: two centre-line points and one off it, one face.
void make_half_head(qorMesh& mesh) {
    mesh.add_position({0.0f, 0.0f, 0.0f, 1.0f});
    mesh.add_position({0.5f, 0.0f, 0.0f, 1.0f});
    mesh.add_position({0.0005f, 1.0f, 0.0f, 1.0f});
    mesh.add_vertex(0, 0.6f, 0.0f, 0xFFFFFFFF, {0.6f, 0.8f, 0.0f, 0.0f});
    mesh.add_vertex(1, 0.8f, 0.0f, 0xFFFFFFFF, {1.0f, 0.0f, 0.0f, 0.0f});
    mesh.add_vertex(2, 0.4f, 1.0f, 0xFFFFFFFF, {0.0f, 1.0f, 0.0f, 0.0f});
    mesh.add_face(0, 1, 2);
}

Face_key key(float minimum, float maximum, std::vector<qorVector> offsets) {
    Face_key k;
    k.minimum = minimum;
    k.maximum = maximum;
    k.offsets = std::move(offsets);
    return k;
}

} // namespace

TEST(Skin_heads, MirroringMakesAWholeHead) {
    qorMesh mesh;
    make_half_head(mesh);
    mirror_head_mesh(mesh, true);
    ASSERT_EQ(mesh.positions.size(), 4u) << "only x above 0.001 is mirrored";
    EXPECT_FLOAT_EQ(mesh.positions[3].base.x, -0.5f);
    ASSERT_EQ(mesh.vertices.size(), 5u);
    EXPECT_FLOAT_EQ(mesh.vertices[0].normal.x, 0.0f) << "centre-line normals lose x";
    EXPECT_FLOAT_EQ(mesh.vertices[0].normal.y, 1.0f);
    EXPECT_EQ(mesh.vertices[3].position, 0) << "u 0.6 is duplicated on the centre line";
    EXPECT_FLOAT_EQ(mesh.vertices[3].u, 0.4f);
    EXPECT_EQ(mesh.vertices[4].position, 3);
    EXPECT_FLOAT_EQ(mesh.vertices[4].normal.x, -1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[4].u, 0.2f);
    ASSERT_EQ(mesh.faces.size(), 2u);
    EXPECT_EQ(mesh.faces[1].v[0], 3);
    EXPECT_EQ(mesh.faces[1].v[1], 2) << "winding reversed; a corner without mirror keeps its vertex";
    EXPECT_EQ(mesh.faces[1].v[2], 4);

    qorMesh plain;
    make_half_head(plain);
    mirror_head_mesh(plain, false);
    EXPECT_EQ(plain.vertices.size(), 4u) << "no duplicate without texture mirroring";
    EXPECT_FLOAT_EQ(plain.vertices[3].u, 0.8f);
}

TEST(Skin_heads, FaceKeysAndAge) {
    qorMesh mesh;
    make_half_head(mesh);
    std::vector<Face_key> keys{key(-1.0f, 1.0f, {{0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0.5f, 0}}),
                               key(0.0f, 2.0f, {{1, 0, 0, 0}})}; // shorter than the mesh
    const float values[] = {1.0f, 0.25f};
    apply_face_keys(mesh, keys, values, 2);
    EXPECT_FLOAT_EQ(mesh.positions[0].base.z, 1.0f);
    EXPECT_FLOAT_EQ(mesh.positions[0].current.x, 0.5f);
    EXPECT_FLOAT_EQ(mesh.positions[1].base.x, 0.5f);
    EXPECT_FLOAT_EQ(mesh.positions[2].base.z, 0.5f);

    for (auto [age, alpha] : {std::pair{1.0f, 255u}, {0.5f, 63u}, {0.0f, 0u}}) {
        set_head_age(mesh, age);
        EXPECT_EQ(mesh.vertices[1].colour >> 24, alpha) << age;
    }
}

TEST(Skin_heads, FitRecordsFollowTheHead) {
    qorMesh head;
    make_half_head(head);
    qorMeta_mesh helmet;
    helmet.name = "helmet_a";
    auto* shell = new qorMesh;
    shell->name = "helmet_a_shell";
    shell->add_position({-0.45f, 0.0f, 0.0f, 1.0f}); // nearest to head position 1 by |x|
    shell->add_position({0.0f, 0.9f, 0.0f, 1.0f});   // nearest to position 2
    helmet.add_mesh(0, shell);

    std::vector<Fit_record> records;
    Fit_record& first = find_fit_record(records, helmet, head);
    ASSERT_EQ(first.mappings.size(), 1u);
    EXPECT_EQ(first.mappings[0].rows[0], (std::vector<std::int32_t>{1, 2}));
    find_fit_record(records, helmet, head);
    EXPECT_EQ(records.size(), 1u) << "one record per name";

    std::vector<Face_key> keys{key(0.0f, 1.0f, {{0, 0, 0, 0}, {0.1f, 0.2f, 0, 0}, {0, 0, 0.3f, 0}})};
    const float full[] = {1.0f};
    morph_fitted_meta_mesh(helmet, records[0], keys, full, 1);
    EXPECT_FLOAT_EQ(shell->positions[0].base.x, -0.55f) << "the mirrored side moves outward too";
    EXPECT_FLOAT_EQ(shell->positions[0].base.y, 0.2f);
    EXPECT_FLOAT_EQ(shell->positions[1].base.z, 0.3f);

    // A mesh matching no row, and a row pointing past the key's offsets, are left alone.
    shell->add_position({0.0f, 0.0f, 0.0f, 1.0f});
    morph_fitted_meta_mesh(helmet, records[0], keys, full, 1);
    EXPECT_FLOAT_EQ(shell->positions[0].base.x, -0.55f);
    Fit_mapping wild;
    wild.rows[0] = {7, 1, 0};
    morph_fitted_mesh(*shell, wild, keys, full, 1);
    EXPECT_FLOAT_EQ(shell->positions[0].base.x, -0.55f);
    EXPECT_FLOAT_EQ(shell->positions[1].base.x, 0.1f);
}
