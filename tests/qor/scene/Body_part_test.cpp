/*
 * Checks the collision shapes that make up a body (sphere, capsule, face, composite, manifold) by
 * building small ones by hand and comparing their fields with worked-out values. Two states recur
 * in the tests: local geometry, which scaling edits, and a world copy with a bounding box, which
 * may lag behind until a transform or a box query. A two-triangle manifold built by one helper
 * feeds the flag, cloning and pack tests. The pack tests write parts to a stream, rewind it and
 * read them back, or feed it broken records and compare the fatal message raised.
 */
#include "qor/scene/qorBody_part.h"

#include "qor/core/qorIO_Stream.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Runs the action and turns its fatal error into text that can be compared. An action that returns
// normally yields a marker string, so a missing error shows up as a readable mismatch. Other
// exception types pass through.
std::string fatal_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    return "(no fatal error)";
}

qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// Leaves w out of the comparison; a test that cares about w has to check it separately.
void expect_vec(const qorVector& a, float x, float y, float z) {
    EXPECT_FLOAT_EQ(a.x, x);
    EXPECT_FLOAT_EQ(a.y, y);
    EXPECT_FLOAT_EQ(a.z, z);
}

// The bytes a writer produced, ready to be read back.
template <class Stream> void rewind_for_reading(Stream& s) {
    s.rewind();
    // The reader's fatal messages quote this name, so the expected texts of the malformed-record
    // test depend on it.
    s.file_name = "test_pack.brf";
}

// Builds triangles 0-1-2 and 0-2-3 over four vertices, the last one raised to z 1, which makes the
// box's top 1. The result is a raw pointer that the caller must hand on, as the tests do to a
// unique_ptr or a composite.
qorManifold_body* two_triangle_manifold() {
    auto* m = new qorManifold_body;
    m->local_vertices = {v(0, 0, 0), v(2, 0, 0), v(2, 2, 0), v(0, 2, 1)};
    // The world vertices start equal to the local ones, as if an identity frame had placed the
    // manifold, so tests can use it without a transform.
    m->vertices = m->local_vertices;
    qorManifold_face a;
    a.flags = 0x100;
    a.num_corners = 3;
    a.corner_vertices[0] = 0;
    a.corner_vertices[1] = 1;
    a.corner_vertices[2] = 2;
    a.face_id = 7;
    // Copying the first face keeps its flags 0x100, corner count 3 and corner 0; the tag, corners
    // 1 and 2 and the id are then replaced.
    qorManifold_face b = a;
    b.tag = 0xABCD;
    b.corner_vertices[1] = 2;
    b.corner_vertices[2] = 3;
    b.face_id = 8;
    m->faces = {a, b};
    m->owner_id = 42;
    m->flags = 0x8;
    m->update_bounds();
    return m;
}

} // namespace

TEST(Body_part, DefaultsOfEachKind) {
    // The position in this array must equal the part's type number, because the loop compares
    // get_type() with the index and uses it for both name tables.
    std::unique_ptr<qorBody_part> parts[] = {
        std::make_unique<qorSphere>(), std::make_unique<qorCapsule>(), std::make_unique<qorQuad>(),
        std::make_unique<qorComposite_body>(), std::make_unique<qorManifold_body>()};
    const char* names[] = {"sphere", "capsule", "face", "composite_body", "manifold"};
    // The words used in packs differ from the type names at index 3, "composite" against
    // "composite_body". create_body_part takes the pack word, hence the null expected below for
    // the longer name.
    const char* words[] = {"sphere", "capsule", "face", "composite", "manifold"};
    for (int type = 0; type < 5; ++type) {
        SCOPED_TRACE(names[type]);
        const qorBody_part& p = *parts[type];
        EXPECT_EQ(p.get_type(), type);
        EXPECT_STREQ(p.get_type_name(), names[type]);
        EXPECT_STREQ(body_part_pack_word(p), words[type]);
        EXPECT_EQ(p.id, -1);
        EXPECT_EQ(p.flags, 8u);
        EXPECT_EQ(p.owner_id, -1);
        // A fresh part covers no cells: its minimum lies above its maximum on both axes.
        EXPECT_GT(p.cell_min_x, p.cell_max_x);
        EXPECT_GT(p.cell_min_y, p.cell_max_y);
        EXPECT_EQ(p.parent, nullptr);
        std::unique_ptr<qorBody_part> made(create_body_part(words[type]));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->get_type(), type);
    }
    EXPECT_EQ(create_body_part("composite_body"), nullptr);
    const auto& quad = static_cast<const qorQuad&>(*parts[2]);
    EXPECT_EQ(quad.num_edges, 0);
    EXPECT_EQ(quad.manifold_face, -1);

    // The box of an empty composite or manifold is inside out.
    for (int type : {3, 4}) {
        parts[type]->update_bounds();
        expect_vec(parts[type]->bounds_min, 1000000, 1000000, 1000000);
        expect_vec(parts[type]->bounds_max, -1000000, -1000000, -1000000);
    }
}

TEST(Body_part, MirroringAFaceSwapsCornersAndTurnsItsNormal) {
    qorQuad tri;
    tri.num_edges = 3;
    tri.local_corners[0] = v(0, 0, 0);
    tri.local_corners[1] = v(1, 0, 0);
    tri.local_corners[2] = v(0, 1, 0);
    tri.transform(qorFrame{});
    expect_vec(tri.normal, 0, 0, 1);
    // Edge normals point into the face, with the squared length of the product in w.
    expect_vec(tri.edge_normals[0], 0, 1, 0);
    // Edge 1 runs from (1,0,0) to (0,1,0), that is (-1,1,0), so its squared length is 1 + 1 = 2.
    EXPECT_FLOAT_EQ(tri.edge_normals[1].w, 2.0f);

    // One negative factor makes this an odd mirror. The corners become (0,0,0), (-1,0,0), (0,1,0),
    // then the first and last trade places and the normal changes sign.
    tri.scale(v(-1, 1, 1));
    expect_vec(tri.local_corners[0], 0, 1, 0);
    expect_vec(tri.local_corners[1], -1, 0, 0);
    expect_vec(tri.local_corners[2], 0, 0, 0);
    expect_vec(tri.normal, 0, 0, -1);
    EXPECT_EQ(tri.normal.w, 0.0f);

    qorQuad quad(v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0));
    quad.transform(qorFrame{});
    // Two negative factors cancel out, so the corners keep their order and the normal stays at +z.
    quad.scale(v(-1, -1, 1));
    expect_vec(quad.local_corners[1], -1, 0, 0);
    expect_vec(quad.local_corners[3], 0, -1, 0);
    expect_vec(quad.normal, 0, 0, 1);

    // An odd mirror of a four-corner face swaps corners 1 and 3.
    quad.scale(v(1, 1, -1));
    expect_vec(quad.local_corners[1], 0, -1, 0);
    expect_vec(quad.local_corners[3], -1, 0, 0);
    expect_vec(quad.normal, 0, 0, -1);
}

TEST(Body_part, ScalingSpheresCapsulesAndComposites) {
    qorSphere sphere(v(1, 2, 3), 2.0f);
    // The radius follows the size of the x factor alone: 2 * |-3| = 6, whatever y and z are. The
    // centre is scaled on each axis with its sign, giving (-3, 20, 30).
    sphere.scale(v(-3, 10, 10));
    EXPECT_FLOAT_EQ(sphere.radius, 6.0f);
    expect_vec(sphere.local_centre, -3, 20, 30);
    expect_vec(sphere.centre, 1, 2, 3); // the world copy waits for transform

    qorCapsule capsule(1.0f, v(0, 0, 0), v(0, 0, 2));
    capsule.scale(v(-0.5f, 4, 4));
    EXPECT_FLOAT_EQ(capsule.radius, 0.5f);
    expect_vec(capsule.local_b, 0, 0, 8);

    // Within a millionth of 1 the children are left alone; the box is refreshed either way.
    for (float sx : {1.0000005f, 1.00001f}) {
        SCOPED_TRACE(sx);
        qorComposite_body composite;
        composite.add_part(new qorSphere(v(1, 0, 0), 1.0f));
        composite.transform(qorFrame{});
        // A deliberately wrong box, so that the check of bounds_min.y can tell a refreshed box
        // from one left alone.
        composite.bounds_min = v(9, 9, 9);
        composite.scale(v(sx, 1, 1));
        auto& child = static_cast<qorSphere&>(*composite.parts[0]);
        const float applied = sx == 1.0000005f ? 1.0f : sx;
        // Exact comparison is needed here: 1.0000005f is four float steps from 1, which
        // EXPECT_FLOAT_EQ would accept as equal, hiding whether the child was scaled.
        EXPECT_EQ(child.local_centre.x, applied);
        EXPECT_EQ(child.radius, applied);
        EXPECT_FLOAT_EQ(composite.bounds_min.y, -applied); // refreshed either way
    }
}

// Neither transform nor update_bounds fills a capsule's box; the getters compute it and store it
// in the fields. Code reading bounds_min or bounds_max directly may therefore see zeros or the box
// of an earlier position.
TEST(Body_part, CapsuleBoxIsComputedOnlyWhenAskedFor) {
    qorCapsule capsule(0.5f, v(0, 0, 0), v(0, 0, 2));
    capsule.transform(qorFrame{});
    expect_vec(capsule.bounds_min, 0, 0, 0);
    capsule.update_bounds();
    expect_vec(capsule.bounds_max, 0, 0, 0);
    // The axis ends at z 2 and the radius is 0.5, so the box reaches 0.5 sideways and 2.5 upwards.
    expect_vec(capsule.get_bounds_max(), 0.5f, 0.5f, 2.5f);
    expect_vec(capsule.bounds_max, 0.5f, 0.5f, 2.5f);
    expect_vec(capsule.get_bounds_min(), -0.5f, -0.5f, -0.5f);

    qorFrame moved;
    moved.o = {10, 0, 0, 1};
    capsule.transform(moved);
    // Still the box from before the move, since no getter has been called after the transform.
    expect_vec(capsule.bounds_min, -0.5f, -0.5f, -0.5f);

    // A composite asks its children, so a capsule's box is fresh there.
    qorComposite_body composite;
    // The clone is placed from its local geometry, so the shift of 10 counts once although the
    // source was already moved: 10 - 0.5 = 9.5.
    composite.add_part(capsule.clone());
    composite.transform(moved);
    expect_vec(composite.bounds_min, 9.5f, -0.5f, -0.5f);
}

TEST(Body_part, FlagsMapToCollisionLayers) {
    // Where several bits are set, the cases fix which one wins: 0x2 or 0x8000 over 0x100, then
    // 0x200000, 0x10000, 0x100000 and 0x20000. For instance 0x8102 gives 10 rather than 7. Flags
    // with none of these bits fall back to layer 4.
    struct Case {
        std::uint32_t flags;
        int layer;
    } cases[] = {{0, 4},        {8, 4},         {0x2, 10},      {0x8000, 10},   {0x8102, 10},
                 {0x100, 7},    {0x200100, 7},  {0x200000, 16}, {0x210000, 16}, {0x10000, 6},
                 {0x110000, 6}, {0x100000, 15}, {0x120000, 15}, {0x20000, 13},  {0x40000, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(collision_layer_for_flags(c.flags), c.layer) << std::hex << c.flags;
}

TEST(Body_part, FlagChangesReachFacesAndChildren) {
    qorComposite_body composite;
    composite.add_part(new qorSphere(v(0, 0, 0), 1.0f));
    composite.add_part(two_triangle_manifold());
    composite.add_flags(0x2, true);
    EXPECT_TRUE(composite.parts[0]->flags & 0x2u);
    composite.clear_flags(0x2, true);
    // Replaces the flags outright, dropping the default 8. Passing false does not keep the change
    // from the children or from the manifold's faces.
    composite.set_flags(0x100, false);

    const auto& manifold = static_cast<const qorManifold_body&>(*composite.parts[1]);
    EXPECT_EQ(composite.flags, 0x100u);
    EXPECT_EQ(composite.parts[0]->flags, 0x100u);
    EXPECT_EQ(manifold.flags, 0x100u);
    EXPECT_EQ(manifold.faces[1].flags, 0x100u);
    composite.add_flags(0x8000, false);
    EXPECT_EQ(manifold.faces[0].flags, 0x8100u);
}

TEST(Body_part, ManifoldBecomesACompositeOfFaces) {
    // Cloning a manifold yields a composite with one quad per face. Each quad takes its id and
    // flags from the face and its owner from the manifold, while the composite takes the
    // manifold's own flags, 0x8.
    std::unique_ptr<qorManifold_body> manifold(two_triangle_manifold());
    std::unique_ptr<qorBody_part> copy(manifold->clone());
    ASSERT_EQ(copy->get_type(), body_part_composite);
    auto& composite = static_cast<qorComposite_body&>(*copy);
    ASSERT_EQ(composite.num_parts, 2);
    EXPECT_EQ(composite.flags, 0x8u);
    for (int i = 0; i < 2; ++i) {
        const auto& quad = static_cast<const qorQuad&>(*composite.parts[i]);
        EXPECT_EQ(quad.id, 7 + i);
        EXPECT_EQ(quad.flags, 0x100u);
        EXPECT_EQ(quad.owner_id, 42);
        EXPECT_EQ(quad.parent, &composite);
        EXPECT_EQ(quad.num_edges, 3);
        EXPECT_EQ(quad.manifold_face, -1);
    }
    const auto& second = static_cast<const qorQuad&>(*composite.parts[1]);
    // The second face uses vertices 0, 2 and 3, so its corners 1 and 2 are the manifold's vertices
    // 2 and 3.
    expect_vec(second.corners[1], 2, 2, 0);
    expect_vec(second.corners[2], 0, 2, 1);
    EXPECT_GT(second.normal.z, 0.0f);
    expect_vec(composite.bounds_max, 2, 2, 1);

    // The copy an entity takes of a body's top part keeps the kind, except for manifolds.
    qorQuad face(v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0));
    face.owner_id = 5;
    std::unique_ptr<qorBody_part> face_copy(copy_body_part_tree(face));
    EXPECT_EQ(face_copy->owner_id, 5); // copy constructor, unlike clone
    // clone() puts the owner back to -1 for a face, although the quads made from a manifold above
    // carry its owner 42.
    std::unique_ptr<qorBody_part> face_clone(face.clone());
    EXPECT_EQ(face_clone->owner_id, -1);
    std::unique_ptr<qorBody_part> tree(copy_body_part_tree(*manifold));
    EXPECT_EQ(tree->get_type(), body_part_composite);
}

TEST(Body_part, PackFormRoundTripsInBothForms) {
    auto make_composite = [] {
        auto* composite = new qorComposite_body;
        composite->add_part(new qorSphere(v(1, 2, 3), 0.25f));
        composite->add_part(new qorCapsule(0.5f, v(0, 0, 0), v(0, 0, 1.5f)));
        // The constructor takes four corners; lowering num_edges to 3 makes the last one filler.
        auto* tri = new qorQuad(v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), v(0, 0, 0));
        tri->num_edges = 3;
        tri->flags = 0x10004;
        composite->add_part(tri);
        composite->add_part(two_triangle_manifold());
        return composite;
    };
    std::unique_ptr<qorComposite_body> original(make_composite());
    qorIO_binary_stream binary;
    qorIO_text_stream text;
    for (qorIO_Stream* stream : {static_cast<qorIO_Stream*>(&binary), static_cast<qorIO_Stream*>(&text)}) {
        SCOPED_TRACE(stream->binary_form ? "binary" : "text");
        original->write(*stream);
        rewind_for_reading(*stream);
        qorComposite_body read;
        read.read(*stream);
        ASSERT_EQ(read.num_parts, 4);
        for (qorBody_part* part : read.parts)
            EXPECT_EQ(part->parent, &read);
        EXPECT_EQ(static_cast<qorSphere&>(*read.parts[0]).radius, 0.25f);
        expect_vec(static_cast<qorSphere&>(*read.parts[0]).centre, 1, 2, 3); // world copy follows
        EXPECT_EQ(static_cast<qorQuad&>(*read.parts[2]).num_edges, 3);
        EXPECT_EQ(read.parts[2]->flags, 0x10004u);
        const auto& manifold = static_cast<qorManifold_body&>(*read.parts[3]);
        ASSERT_EQ(manifold.faces.size(), 2u);
        EXPECT_EQ(manifold.faces[1].tag, 0xABCDu);
        // The pack does not carry face ids: this face had 8 before writing and comes back with 0,
        // unlike its tag.
        EXPECT_EQ(manifold.faces[1].face_id, 0);
        // The manifold sets x to 2; the sphere at (1,2,3) with radius 0.25 sets y to 2.25 and z to
        // 3.25.
        expect_vec(read.bounds_max, 2, 2.25f, 3.25f);

        // Never transformed: written again, the same values come out.
        qorIO_binary_stream again;
        qorIO_binary_stream first;
        original->write(first);
        read.write(again);
        EXPECT_EQ(std::string(first.buffer.c_str(), first.buffer.length()),
                  std::string(again.buffer.c_str(), again.buffer.length()));
    }
}

TEST(Body_part, MalformedPackRecordsAreFatalNamingTheFile) {
    // Each writer below lays out a composite record by hand: the part count, then a word naming
    // the kind, then that kind's data.
    auto read_composite = [](const std::function<void(qorIO_Stream&)>& write) {
        qorIO_binary_stream s;
        write(s);
        rewind_for_reading(s);
        return fatal_text([&] {
            qorComposite_body c;
            c.read(s);
        });
    };
    EXPECT_EQ(read_composite([](qorIO_Stream& s) { s.write_uint(1).write_c_string("box").write_float(1); }),
              "unrecognized body  box \n");
    // A composite inside a composite is refused on reading, even though create_body_part knows the
    // word.
    EXPECT_EQ(
        read_composite([](qorIO_Stream& s) { s.write_uint(1).write_c_string("composite").write_uint(0); }),
        "unrecognized body  composite \n");
    EXPECT_EQ(read_composite([](qorIO_Stream& s) { s.write_uint(1).write_c_string("face").write_uint(5); }),
              "Malformed resource pack \"test_pack.brf\": face with 5 corners (1 to 4 allowed)");
    EXPECT_EQ(read_composite([](qorIO_Stream& s) { s.write_uint(1).write_c_string("face").write_uint(0); }),
              "Malformed resource pack \"test_pack.brf\": face with 0 corners (1 to 4 allowed)");
    // The count is checked against its limit before the parts are read: 0x40000000 is 1073741824,
    // and just one word follows it.
    EXPECT_EQ(read_composite([](qorIO_Stream& s) { s.write_uint(0x40000000).write_c_string("face"); }),
              "Malformed resource pack \"test_pack.brf\": composite part count 1073741824 exceeds 65536");
    // A vertex count the rest of the file cannot hold sizes nothing.
    EXPECT_EQ(
        read_composite([](qorIO_Stream& s) {
            // A vertex takes three floats, so 1000 of them need 3000, while a single one follows.
            s.write_uint(1).write_c_string("manifold").write_uint(1000).write_float(0);
        }),
        "Malformed resource pack \"test_pack.brf\": manifold vertex count 1000 is more than the file holds");
    EXPECT_EQ(read_composite([](qorIO_Stream& s) {
                  s.write_uint(1).write_c_string("manifold").write_uint(1);
                  s.write_float(0).write_float(0).write_float(0);
                  // One vertex allows index 0 alone, so the second of this triangle's corners, 1,
                  // is out of range.
                  s.write_uint(1).write_uint(0).write_uint(0).write_uint(3);
                  s.write_uint(0).write_uint(1).write_uint(0).write_uint(8);
              }),
              "Malformed resource pack \"test_pack.brf\": manifold face vertex 1 is out of range (count 1)");
    EXPECT_EQ(read_composite([](qorIO_Stream& s) {
                  // With no vertices, index 0 would be out of range as well; the message about 6
                  // corners shows that the corner count is checked first.
                  s.write_uint(1).write_c_string("manifold").write_uint(0);
                  s.write_uint(1).write_uint(0).write_uint(0).write_uint(6).write_uint(0);
              }),
              "Malformed resource pack \"test_pack.brf\": manifold face 0 with 6 corners (1 to 4 allowed)");

    // Writing a child of no known kind is fatal too.
    struct Odd : qorSphere {
        int get_type() const override { return 17; }
    };
    qorComposite_body c;
    c.add_part(new Odd);
    qorIO_binary_stream out;
    EXPECT_EQ(fatal_text([&] { c.write(out); }), "unrecognized body \n");
}
