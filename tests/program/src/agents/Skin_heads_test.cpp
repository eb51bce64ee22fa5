/*
 * Checks how a character's head is built from a skin: mirroring a half head, moving positions by
 * weighted face keys, fitting hair, beards and helmets to the moved head, and colouring the
 * result. The first tests call the single steps on a three-point mesh whose results can be worked
 * out by hand. The later ones run build_head and its relatives on Head_skin, a small complete
 * skin. That skin points at meshes held beside it and its materials go into the global resource
 * manager, so the fixture must outlive every use of the skin.
 */
#include "program/src/agents/Skin_heads.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Skin.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/core/Engine_log.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// A half head: two centre-line points and one off it, one face.
void make_half_head(qorMesh& mesh) {
    // Position 2 has x 0.0005, not zero but within the 0.001 that counts as the centre line, so
    // position 1 is the one that gets a mirror image.
    mesh.add_position({0.0f, 0.0f, 0.0f, 1.0f});
    mesh.add_position({0.5f, 0.0f, 0.0f, 1.0f});
    mesh.add_position({0.0005f, 1.0f, 0.0f, 1.0f});
    // The normal leans off the centre plane and u lies past the middle of the texture, so this
    // vertex shows both the straightened normal and the duplicate made for texture mirroring.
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
    // (0.6, 0.8) loses its x and becomes (0, 0.8), which is then brought back to length 1.
    EXPECT_FLOAT_EQ(mesh.vertices[0].normal.y, 1.0f);
    EXPECT_EQ(mesh.vertices[3].position, 0) << "u 0.6 is duplicated on the centre line";
    // Mirrored u is 1 - u: 0.6 gives 0.4 here, and 0.8 gives 0.2 for the mirror of vertex 1.
    EXPECT_FLOAT_EQ(mesh.vertices[3].u, 0.4f);
    EXPECT_EQ(mesh.vertices[4].position, 3);
    EXPECT_FLOAT_EQ(mesh.vertices[4].normal.x, -1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[4].u, 0.2f);
    ASSERT_EQ(mesh.faces.size(), 2u);
    // Face (0, 1, 2) maps to (3, 4, 2), since vertex 2 has no mirror, and swapping the last two
    // corners gives (3, 2, 4). Without the swap the mirrored half would face inwards.
    EXPECT_EQ(mesh.faces[1].v[0], 3);
    EXPECT_EQ(mesh.faces[1].v[1], 2) << "winding reversed; a corner without mirror keeps its vertex";
    EXPECT_EQ(mesh.faces[1].v[2], 4);

    qorMesh plain;
    make_half_head(plain);
    mirror_head_mesh(plain, false);
    EXPECT_EQ(plain.vertices.size(), 4u) << "no duplicate without texture mirroring";
    // Vertex 3 is now the mirror of vertex 1 and keeps its u, because the texture is not mirrored.
    EXPECT_FLOAT_EQ(plain.vertices[3].u, 0.8f);
}

TEST(Skin_heads, FaceKeysAndAge) {
    qorMesh mesh;
    make_half_head(mesh);
    std::vector<Face_key> keys{key(-1.0f, 1.0f, {{0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0.5f, 0}}),
                               key(0.0f, 2.0f, {{1, 0, 0, 0}})}; // shorter than the mesh
    const float values[] = {1.0f, 0.25f};
    // A value becomes a weight by its place between minimum and maximum: 1.0 in -1..1 gives 1, and
    // 0.25 in 0..2 is read as 0.25 x 2 = 0.5. Position 0 therefore gains z 1.0 and x 0.5. The
    // second key has a single offset, so positions 1 and 2 get nothing from it.
    apply_face_keys(mesh, keys, values, 2);
    EXPECT_FLOAT_EQ(mesh.positions[0].base.z, 1.0f);
    EXPECT_FLOAT_EQ(mesh.positions[0].current.x, 0.5f);
    EXPECT_FLOAT_EQ(mesh.positions[1].base.x, 0.5f);
    EXPECT_FLOAT_EQ(mesh.positions[2].base.z, 0.5f);

    // Alpha does not grow evenly with age: half gives 63 and not 127, which fits the square, 0.25
    // x 255 = 63.75 cut to a whole number.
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
    // A row holds, for each position of the fitted mesh, the index of the head position it
    // follows.
    EXPECT_EQ(first.mappings[0].rows[0], (std::vector<std::int32_t>{1, 2}));
    find_fit_record(records, helmet, head);
    EXPECT_EQ(records.size(), 1u) << "one record per name";

    std::vector<Face_key> keys{key(0.0f, 1.0f, {{0, 0, 0, 0}, {0.1f, 0.2f, 0, 0}, {0, 0, 0.3f, 0}})};
    const float full[] = {1.0f};
    morph_fitted_meta_mesh(helmet, records[0], keys, full, 1);
    // The head point moves by x 0.1, and on the negative side the x offset changes sign: -0.45 -
    // 0.1 = -0.55. The y and z offsets are added as they are.
    EXPECT_FLOAT_EQ(shell->positions[0].base.x, -0.55f) << "the mirrored side moves outward too";
    EXPECT_FLOAT_EQ(shell->positions[0].base.y, 0.2f);
    EXPECT_FLOAT_EQ(shell->positions[1].base.z, 0.3f);

    // A mesh matching no row, and a row pointing past the key's offsets, are left alone.
    shell->add_position({0.0f, 0.0f, 0.0f, 1.0f});
    // The mesh now has three positions and the row two entries, so the whole mesh is skipped; a
    // second morph would have brought x to -0.65.
    morph_fitted_meta_mesh(helmet, records[0], keys, full, 1);
    EXPECT_FLOAT_EQ(shell->positions[0].base.x, -0.55f);
    Fit_mapping wild;
    // The row has three entries again to match the mesh. Entry 7 is past the key's three offsets,
    // so position 0 stays, while position 1 now follows head position 1 and moves to x 0.1.
    wild.rows[0] = {7, 1, 0};
    morph_fitted_mesh(*shell, wild, keys, full, 1);
    EXPECT_FLOAT_EQ(shell->positions[0].base.x, -0.55f);
    EXPECT_FLOAT_EQ(shell->positions[1].base.x, 0.1f);
}

namespace {

// A skin whose half head has one vertex per position, with a hair and a beard worn on it.
struct Head_skin {
    // The skin below keeps plain pointers to these three, so they must stay at the same address
    // for as long as the skin is used, even after the skin itself has been moved elsewhere.
    qorMeta_mesh head;
    qorMeta_mesh hair;
    qorMeta_mesh beard;
    Skin skin;

    Head_skin() {
        // Each Head_skin registers the same five material names, so the manager is emptied first
        // to keep those of an earlier one from piling up.
        resource_manager.clear();
        for (const char* name : {"default", "hair_blond", "hair_black", "beard_blond", "beard_black"}) {
            qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
            material->name = name;
            resource_manager.register_resource(material, "test_pack", 0);
        }
        auto* face = new qorMesh;
        face->name = "head_a";
        make_half_head(*face);
        head.name = "head_a";
        head.add_mesh(0, face);
        auto* strands = new qorMesh;
        strands->name = "hair_a";
        // Closest to head position 1, so the strand follows the key that lifts that point; its x
        // of 0.4 is off the centre line, so it is mirrored as well.
        strands->add_position({0.4f, 0.1f, 0.0f, 1.0f});
        strands->add_vertex(0, 0.5f, 0.5f, 0xFFFFFFFF, {1.0f, 0.0f, 0.0f, 0.0f});
        strands->add_face(0, 0, 0);
        hair.name = "hair_a";
        hair.add_mesh(0, strands);
        auto* whiskers = new qorMesh;
        whiskers->name = "beard_a";
        // Closest to head position 0, which neither face key moves.
        whiskers->add_position({0.0f, -0.1f, 0.0f, 1.0f});
        beard.name = "beard_a";
        beard.add_mesh(0, whiskers);

        skin.id = "test_skin";
        skin.head_mesh = &head;
        // The last key lifts position 1 by z 1 at full weight.
        skin.face_keys = {key(0.0f, 1.0f, {{0, 0, 0, 0}, {0.1f, 0, 0, 0}, {0, 0, 0, 0}}),
                          key(0.0f, 1.0f, {{0, 0, 0, 0}, {0, 0, 1.0f, 0}, {0, 0, 0, 0}})};
        skin.hair_meshes.resize(1);
        skin.hair_meshes[0].mesh = &hair;
        skin.beard_meshes.resize(1);
        skin.beard_meshes[0].mesh = &beard;
        skin.hair_textures = {"hair_blond", "hair_black"};
        skin.beard_textures = {"beard_blond", "beard_black"};
        skin.face_textures.resize(1);
        Face_texture& texture = skin.face_textures[0];
        texture.hair_colours = {0xFF000000u, 0xFFFF8000u};
        // An index into the skin's list of hair material names, so the one allowed entry is
        // hair_black.
        texture.hair_textures = {1};
        texture.word = 0x123456;
        // As a vertex colour this is 0xFF8000, with 0.5 x 255 = 127.5 rounded up to 0x80.
        texture.skin_colours = {{1.0f, 0.5f, 0.0f, 1.0f}};
    }
};

std::size_t log_count(const char* text) {
    const std::string log = Engine_log.buffer.c_str();
    std::size_t n = 0;
    // The search goes on one character after each hit, so the count includes overlapping matches.
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// build_head hands its meta meshes to the caller, and this deletes them at the end of the scope. A
// part that was left out is null, and deleting null does nothing.
struct Owned_head : Head_meshes {
    ~Owned_head() {
        delete head;
        delete hair;
        delete beard;
    }
};

} // namespace

TEST(Skin_heads, BuildHeadMakesTheWholeHeadHairAndBeard) {
    Head_skin s;
    Face_params params;
    params.hair = 3; // wraps to the only hair
    params.beard = 0;
    params.hair_material = 1;
    params.age = 1.0f;
    params.hair_colour = 0.5f;
    Owned_head out;
    // The call also writes to params: the test never sets keys[1], yet finds the last key at full
    // weight afterwards.
    build_head(s.skin, params, false, out);
    EXPECT_FLOAT_EQ(params.keys[1], 1.0f) << "the last key is at full weight";
    ASSERT_TRUE(out.head && out.hair && out.beard);
    const qorMesh& face = *out.head->levels[0][0];
    ASSERT_EQ(face.get_positions().size(), 4u) << "mirrored";
    // Position 1 starts at z 0 and the last key adds 1.0 at weight 1.
    EXPECT_FLOAT_EQ(face.get_positions()[1].base.z, 1.0f);
    EXPECT_FLOAT_EQ(face.get_positions()[3].base.x, -0.5f);
    EXPECT_FLOAT_EQ(s.head.levels[0][0]->get_positions()[1].base.z, 0.0f) << "the skin's head is untouched";
    for (const qorMesh_vertex& v : face.get_vertices())
        EXPECT_EQ(v.colour, 0xFFFF8000u) << "skin colour with the age alpha 255";

    const qorMesh& strands = *out.hair->levels[0][0];
    EXPECT_FLOAT_EQ(strands.get_positions()[0].base.z, 1.0f) << "follows head position 1";
    EXPECT_EQ(strands.get_positions().size(), 2u) << "hair is mirrored too";
    EXPECT_EQ(strands.colour, hair_colour_from_ramp(s.skin.face_textures[0], 0.5f));
    EXPECT_EQ(strands.colour_2, 0xFF123456u) << "the texture's colour with the age alpha";
    EXPECT_EQ(strands.material_name, qorString("hair_black")) << "hair material 1";
    const qorMesh& whiskers = *out.beard->levels[0][0];
    EXPECT_EQ(whiskers.colour_2, 0xFF123456u);
    EXPECT_EQ(whiskers.material_name, qorString("beard_black"));

    // Hair and beard numbers are treated differently: hair 3 wrapped round to the only hair above,
    // while a beard number past the list means no beard. A negative hair number means no hair.
    params.beard = 1; // past the beard count
    params.hair = -1;
    Owned_head bare;
    build_head(s.skin, params, false, bare);
    EXPECT_TRUE(bare.head);
    EXPECT_FALSE(bare.hair);
    EXPECT_FALSE(bare.beard);
}

TEST(Skin_heads, PerVertexKeyOffsetsMoveTheirPositions) {
    // The loader keeps one offset per vertex. Here the vertices list the positions backwards and
    // vertex 3 shares position 1 with vertex 1 (a texture seam).
    Head_skin s;
    qorMesh& face = *s.head.levels[0][0];
    face.vertices.clear();
    face.faces.clear();
    for (int p : {2, 1, 0, 1})
        face.add_vertex(p, 0.4f, 0.0f, 0xFFFFFFFF, {1.0f, 0.0f, 0.0f, 0.0f});
    face.add_face(2, 1, 0);
    // Four offsets for three positions, listed by vertex: entry 0 belongs to position 2, entries 1
    // and 3 both to position 1, and entry 2 to position 0. As the skin's last key it gets full
    // weight.
    s.skin.face_keys = {key(0.0f, 1.0f, {{0, 0.2f, 0, 0}, {0, 0, 0.4f, 0}, {0, 0, 0, 0}, {0, 0, 0.4f, 0}})};
    Face_params params;
    Owned_head out;
    build_head(s.skin, params, false, out);
    ASSERT_TRUE(out.head);
    const std::vector<qorMesh_position>& positions = out.head->levels[0][0]->get_positions();
    // The seam's two equal offsets count once, giving 0.4 and not 0.8. Reading the list by
    // position would instead have moved position 0 by y 0.2.
    EXPECT_FLOAT_EQ(positions[1].base.z, 0.4f);
    EXPECT_FLOAT_EQ(positions[2].base.y, 1.2f);
    EXPECT_FLOAT_EQ(positions[0].base.y, 0.0f);
}

TEST(Skin_heads, HairColourRamp) {
    Face_texture texture;
    EXPECT_EQ(hair_colour_from_ramp(texture, 0.5f), 0xFFFFFFFFu) << "no keys";
    texture.hair_colours = {0x00000000u, 0x00FF0000u, 0x000000FFu};
    effects_enabled = true;
    struct Case {
        float fraction;
        std::uint32_t colour;
    };
    // Three keys make two segments, so fraction 0.25 is halfway along the first: 127.5, cut to
    // 0x7F. Fractions outside the range are limited, but the upper end stops just short of the
    // last key: 2.0 gives 0.02 x 255 = 5 of red and 0.98 x 255 = 249 of blue.
    for (const Case& c : {Case{0.0f, 0xFF000000u}, Case{0.25f, 0xFF7F0000u}, Case{0.5f, 0xFFFF0000u},
                          Case{2.0f, 0xFF0500F9u}, Case{-1.0f, 0xFF000000u}})
        EXPECT_EQ(hair_colour_from_ramp(texture, c.fraction), c.colour) << c.fraction;
    effects_enabled = false;
    render_options.gamma = 2.0f;
    // Half red squared is about a quarter of 255, which is 0x3F; with effects on the same fraction
    // gave 0x7F.
    EXPECT_EQ(hair_colour_from_ramp(texture, 0.25f), 0xFF3F0000u) << "raised to the display gamma";
    render_options.gamma = 2.2f;
    texture.hair_colours = {0x00808080u};
    effects_enabled = true;
    EXPECT_EQ(hair_colour_from_ramp(texture, 0.7f), 0xFF808080u) << "a single key";
}

TEST(Skin_heads, EmptyListsLeaveThePartOutWithOneWarning) {
    struct Case {
        const char* name;
        void (*spoil)(Skin&);
        bool limit;
        // Null means that the case must log no warning at all.
        const char* warning;
        // The parts expected to exist, and whether the skin colour 0xFF8000 reaches the head's
        // vertices or they stay white.
        bool hair, beard, tinted;
    };
    const Case cases[] = {
        {"no face textures", [](Skin& s) { s.face_textures.clear(); }, true, "no face textures", true, true,
         false},
        {"no skin colours", [](Skin& s) { s.face_textures[0].skin_colours.clear(); }, false,
         "without skin colours", true, true, false},
        {"no allowed hair materials", [](Skin& s) { s.face_textures[0].hair_textures.clear(); }, true,
         "without allowed hair materials", true, true, true},
        {"no hair materials",
         [](Skin& s) {
             s.hair_textures.clear();
             s.beard_textures.clear();
         },
         true, "no hair materials", true, false, true},
        {"no hairs", [](Skin& s) { s.hair_meshes.clear(); }, false, nullptr, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Head_skin s;
        c.spoil(s.skin);
        // The log is global, so it is emptied here to count this case's messages alone.
        Engine_log.reset();
        // The second build repeats the same fault in the data, which shows that the warning is not
        // logged again.
        for (int round = 0; round < 2; ++round) {
            Face_params params;
            params.hair = 0;
            params.beard = 0;
            // Past both the two material names and the single allowed entry, so the choice has to
            // be brought into range.
            params.hair_material = 5;
            params.skin_colour = 9; // past the list: the first entry
            Owned_head out;
            build_head(s.skin, params, c.limit, out);
            ASSERT_TRUE(out.head);
            EXPECT_EQ(out.hair != nullptr, c.hair);
            EXPECT_EQ(out.beard != nullptr, c.beard);
            // The mask drops the alpha, which carries the age and is not under test here.
            EXPECT_EQ(out.head->levels[0][0]->get_vertices()[0].colour & 0xFFFFFF,
                      c.tinted ? 0xFF8000u : 0xFFFFFFu);
        }
        if (c.warning) {
            EXPECT_EQ(log_count(c.warning), 1u) << "one warning";
            EXPECT_EQ(log_count("skin test_skin"), 1u) << "naming the skin";
        } else {
            EXPECT_EQ(log_count("WARNING"), 0u);
        }
    }
}

TEST(Skin_heads, HeadArmourIsFittedOncePerName) {
    Head_skin s;
    qorMeta_mesh helmet;
    helmet.name = "helmet_b";
    auto* shell = new qorMesh;
    shell->name = "helmet_b";
    shell->add_position({0.5f, 0.0f, 0.2f, 1.0f});
    helmet.add_mesh(0, shell);
    const float keys[] = {0.0f, 1.0f};
    fit_mesh_to_head(s.skin, helmet, keys, 2);
    // The shell lies closest to head position 1, which the second key lifts by 1.0 at full weight:
    // 0.2 + 1.0 = 1.2.
    EXPECT_FLOAT_EQ(shell->positions[0].base.z, 1.2f);
    // Moved to another head position, the record made the first time still maps it to position 1.
    shell->positions[0].base = {0.0f, 1.0f, 0.0f, 1.0f};
    fit_mesh_to_head(s.skin, helmet, keys, 2);
    // A new fit would have chosen head position 2, which no key moves, and left z at 0. The result
    // 1.0 comes from the old mapping.
    EXPECT_FLOAT_EQ(shell->positions[0].base.z, 1.0f);
}

TEST(Skin_heads, GeneratorHeadOfSkinZero) {
    Head_skin s;
    skin_table.skins.clear();
    // The moved skin still points at the meshes inside s, so s must live until the table is
    // cleared at the end of the test.
    skin_table.skins.push_back(std::move(s.skin));
    skin_table.reset_face_generator();
    build_generator_head();
    ASSERT_TRUE(generator_head().head);
    EXPECT_FALSE(generator_head().hair) << "the generator starts without hair";
    // Slider 0.5 on the last key: z 0.5 at head position 1.
    EXPECT_FLOAT_EQ(generator_head().head->levels[0][0]->get_positions()[1].base.z, 0.5f);
    release_generator_head();
    EXPECT_FALSE(generator_head().head);
    // Empties the global table while s still exists, so that no later test finds a skin pointing
    // at destroyed meshes.
    skin_table.skins.clear();
}
