// Skins of skins.txt resolved against the resource manager, and the face codes decoded and encoded
// against them.
#include "Record_test_support.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "program/src/services/Null_providers.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Loads skins from text built in the tests and compares the skin table with a resource manager
// stocked by hand, then decodes and encodes face codes against small hand-built skins. Skin_text
// holds one complete record whose parts a test may replace before load() hands it to load_skins.
// The Skins fixture supplies the meshes, skeleton and sounds the record names, and Face_codes
// builds on it but swaps in skins that have list sizes and little else. The skin table, sound
// table, resource manager and current face parameters are globals, so the fixtures fill them
// before a test and the tables are emptied again afterwards.
std::string names(const char* stem, int count) {
    std::string text = std::to_string(count);
    for (int i = 0; i < count; ++i)
        text += " " + std::string(stem) + std::to_string(i);
    return text;
}

// One skin record in the order load_skins reads it. The members are the parts that tests replace;
// the rest is fixed inside text(). A replaced part must bring its own leading count, or the reader
// takes the following words for the wrong fields.
struct Skin_text {
    std::string head = "head_a";
    // Two face keys of six words each: the name, four numbers starting with the morph time, and
    // the shown name with underscores for spaces.
    std::string keys = "2 key_a 14 0 0.0 1.0 Key_A key_b 16 0 0.0 1.0 Key_B";
    // 70 names are more than the 64 hair meshes a skin keeps, so the plain record already
    // exercises that cut.
    std::string hair = names("hair", 70);
    std::string beards = "2 beard_a accessory_pipe";
    // One constraint with bound 0.5, a sign written as unsigned 4294967295, and two pairs of a
    // coefficient and a key index: 1.0 for key 0 and 1.0 for key 1.
    std::string constraints = "1 0.5 4294967295 2 1.0 0 1.0 1";
    std::string text() const {
        return "skin_a 3 body calf_l hand_L " + head + " " + keys + " " + hair + " " + beards +
               " 2 hairtex_a hairtex_b 1 beardtex_a"
               " 1 face_mat 2 2 2 7 -16777216 16777215 hairtex_b nothing -1 255"
               " 3 0 snd_known 9 snd_known 1 snd_unknown"
               " skel_human 1.25 4 5 " +
               constraints;
    }
};

// Stocks the resource manager and the sound table with what Skin_text names, leaving out some
// names on purpose so that the handling of missing ones shows.
class Skins : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        resource_manager.clear();
        qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
        material->name = "default";
        resource_manager.register_resource(material, "test_pack", 0);
        qorSkeleton_model* skeleton = resource_manager.allocate_block<qorSkeleton_model>(1);
        skeleton->name = "skel_human";
        resource_manager.register_resource(skeleton, "test_pack", 0);
        // Just two of the 70 hair names get a mesh, so hair2 and those after it stay unresolved.
        for (const char* name : {"battle_track", "body", "calf_l", "calf_r", "hand_L", "hand_R", "beard_a",
                                 "accessory_pipe", "hair0", "hair1"})
            add_mesh(name);
        qorMesh* head = add_mesh("head_a");
        // Three morph frames at times 0, 10 and 20. Frame n moves every vertex by n in x and 3n in
        // z and leaves y alone, so an offset tells which frame it came from.
        head->anim_keys.times = {0, 10, 20};
        for (float step : {0.0f, 1.0f, 2.0f}) {
            qorVertex_anim_key key;
            for (const qorMesh_position& p : head->positions)
                key.positions.push_back({p.base.x + step, p.base.y, p.base.z + 3 * step, 0});
            head->anim_keys.keys.push_back(key);
        }
        // The known sound sits at index 4 rather than 0, so a voice that resolved to it cannot be
        // mistaken for a zeroed field.
        sound_kind_table.kinds.resize(5);
        sound_kind_table.kinds[4].name = "snd_known";
        sound_kind_table.count = 5;
    }
    void TearDown() override {
        sound_kind_table.kinds.clear();
        sound_kind_table.count = 0;
        // The skins go before the resource manager is cleared, because they point to meshes and a
        // skeleton that it holds.
        skin_table = Skin_table();
        resource_manager.clear();
        Data_test::TearDown();
    }
    // Registers a one-rectangle mesh under the given name and returns the registered object
    // itself, which lets SetUp add morph frames to the head afterwards.
    qorMesh* add_mesh(const char* name) {
        qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
        mesh->name = name;
        mesh->owned_by_pack = 1;
        mesh->add_rectangle({0, 0, 0, 0}, 1, 1, 0, 1, 1, 1, 0xFFFFFFFF);
        resource_manager.register_resource(mesh, "test_pack", 0);
        return mesh;
    }
    // The stream's name matters as well as its text: the fatal messages compared below quote
    // skins.txt.
    static void load(const std::string& skins) {
        Text_stream stream(skins, "skins.txt");
        load_skins(stream);
    }
};

TEST_F(Skins, RightMeshNamesComeFromTheLeftOnes) {
    // The last letter decides the side: a final l becomes r, while L and the unrelated x become R.
    // An empty name stays empty instead of having a letter written into it.
    const struct {
        const char* left;
        const char* right;
    } cases[] = {{"calf_l", "calf_r"}, {"hand_L", "hand_R"}, {"foot_x", "foot_R"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(right_mesh_name(qorString(c.left)), c.right) << c.left;
}

TEST_F(Skins, SkinResolvesItsMeshesKeysHairVoicesAndConstraints) {
    load("1 " + Skin_text().text());
    ASSERT_EQ(skin_table.count, 1);
    // Loading puts the face sliders at 0.5, their middle position.
    EXPECT_FLOAT_EQ(skin_table.face_sliders[62], 0.5f);
    const Skin& skin = skin_table.skins[0];
    EXPECT_EQ(skin.flags, 3);
    // The record names just calf_l and hand_L; the right-hand meshes at index 1 are found through
    // the derived names.
    EXPECT_EQ(skin.calf_meshes[1], resource_manager.find_mesh("calf_r"));
    EXPECT_EQ(skin.hand_meshes[1], resource_manager.find_mesh("hand_R"));
    // The text has Key_A, because a blank would end the word; the underscore becomes a space on
    // reading.
    EXPECT_EQ(skin.face_keys[0].name, "Key A");
    EXPECT_EQ(skin.hair_meshes.size(), 64u);
    ASSERT_NE(skin.hair_meshes[1].prepared, nullptr);
    EXPECT_EQ(skin.hair_meshes[2].prepared, nullptr) << "no mesh of that name";
    EXPECT_EQ(skin.beard_meshes[0].accessory, 0);
    EXPECT_EQ(skin.beard_meshes[1].accessory, 1);
    ASSERT_EQ(skin.face_textures.size(), 1u);
    const Face_texture& texture = skin.face_textures[0];
    // The face texture lists hairtex_b and nothing. The first is entry 1 of the skin's hair
    // textures, and the second matches no entry and is dropped, which leaves one index.
    EXPECT_EQ(texture.hair_textures, (std::vector<std::int32_t>{1}));
    // The text's -16777216 is the same 32 bits as 0xFF000000, so signed numbers in the file serve
    // as packed colours.
    EXPECT_EQ(texture.hair_colours[0], 0xFF000000u);
    EXPECT_EQ(texture.colour_count, 2u);
    ASSERT_EQ(texture.skin_colours.size(), 2u);
    // Colour bytes turn into floats from 0 to 1: a byte of 255 reads as 1.0 and a zero byte as
    // 0.0.
    EXPECT_FLOAT_EQ(texture.skin_colours[1][2], 1.0f);
    EXPECT_FLOAT_EQ(texture.skin_colours[1][3], 0.0f);
    // The record's voice entries are for voices 0, 9 and 1. Voice 0 gets the index of snd_known,
    // the entry for voice 9 must leave the voices checked here alone, and voice 2 has no entry and
    // keeps -1.
    EXPECT_EQ(skin.voices[0], 4);
    EXPECT_EQ(skin.voices[1], -1) << "an unknown sound leaves the voice at -1";
    EXPECT_EQ(skin.voices[2], -1);
    EXPECT_EQ(skin.skeleton, resource_manager.get_skeleton_model("skel_human"));
    EXPECT_FLOAT_EQ(skin.scale, 1.25f);
    EXPECT_EQ(skin.blood_particle_kinds[1], 5u);
    ASSERT_EQ(skin.constraints.size(), 1u);
    // 4294967295 in the text is -1 once taken as a signed 32-bit number.
    EXPECT_EQ(skin.constraints[0].sign, -1);
    EXPECT_EQ(skin.constraints[0].keys[1], 1);
}

TEST_F(Skins, FaceKeyOffsetsComeFromTheNearerMorphFrame) {
    load("1 " + Skin_text().text());
    const Skin& skin = skin_table.skins[0];
    const qorMesh* head = resource_manager.find_mesh("head_a");
    // There is one offset for each vertex of the head mesh, so key offsets and vertices share
    // their index.
    ASSERT_EQ(skin.face_keys[0].offsets.size(), head->vertices.size());
    // Time 14 lies nearer frame 10 (step 1), time 16 nearer frame 20 (step 2).
    EXPECT_FLOAT_EQ(skin.face_keys[0].offsets[0].x, 1.0f);
    // The nearer frame is taken whole, with no mixing: time 14 is 4 away from frame 10 and 6 from
    // frame 20, so z moves by 3 x 1 = 3, where interpolation would give 4.2.
    EXPECT_FLOAT_EQ(skin.face_keys[0].offsets[0].z, 3.0f);
    EXPECT_FLOAT_EQ(skin.face_keys[1].offsets[2].x, 2.0f);
    EXPECT_FLOAT_EQ(skin.face_keys[1].offsets[2].y, 0.0f);
}

TEST_F(Skins, OverlongListsAreCutAndImpossibleCountsAreFatal) {
    Skin_text text;
    // 65 keys against a limit of 63. The surplus entries must still be read through, since the
    // hair, textures and constraints that follow in the record would otherwise be parsed from the
    // middle of the key list.
    text.keys = "65";
    for (int i = 0; i < 65; ++i)
        text.keys += " k" + std::to_string(i) + " 0 0 0 1 K";
    // The 70 pairs carry their own number as key index, so the value in the last place shows which
    // pair was written there.
    text.constraints = "1 0.5 1 70";
    for (int i = 0; i < 70; ++i)
        text.constraints += " 1.0 " + std::to_string(i);
    load("1 " + text.text());
    const Skin& skin = skin_table.skins[0];
    EXPECT_EQ(skin.face_keys.size(), 63u);
    EXPECT_EQ(skin.constraints[0].count, 63);
    EXPECT_EQ(skin.constraints[0].keys[62], 69) << "pairs past the last place land in it";

    // A count this large is refused with a message instead of being cut like 65 was. No keys
    // follow it, so the refusal has to come from the count alone.
    Skin_text huge;
    huge.keys = "100000000";
    // rfind with position 0 compares just the start of the message, leaving its ending open.
    EXPECT_EQ(fatal_message([&] {
                  load("1 " + huge.text());
              }).rfind("Invalid count of face keys in file skins.txt", 0),
              0u);
    Skin_text pairs;
    pairs.constraints = "1 0.5 1 100000000 1.0 0";
    EXPECT_EQ(fatal_message([&] { load("1 " + pairs.text()); }),
              "Invalid count 100000000 of constraint pairs of skin skin_a in file skins.txt");
}

// Heads and beards are required, unlike hair: a hair name without a mesh leaves its entry
// unprepared and the load goes on, as the plain record shows.
TEST_F(Skins, MissingHeadOrBeardMeshIsFatal) {
    Skin_text head;
    head.head = "head_none";
    EXPECT_EQ(fatal_message([&] { load("1 " + head.text()); }),
              "skins.txt: Unable to find face mesh: head_none");
    Skin_text beard;
    beard.beards = "1 beard_none";
    EXPECT_EQ(fatal_message([&] { load("1 " + beard.text()); }), "Unable to find beard mesh: beard_none");
}

// ---- face codes

class Face_codes : public Skins {
  protected:
    // The base SetUp still runs for the shared tables. One skin with 10 hair meshes then takes the
    // place of any loaded ones, and the current face parameters start from their defaults.
    void SetUp() override {
        Skins::SetUp();
        skin_table.skins.clear();
        skin_table.skins.push_back(test_skin(10));
        skin_table.count = 1;
        current_face_params = Face_params();
    }
    // Decoding checks indices against list sizes, so empty entries are enough. The sizes set the
    // limits used below: 5 beards, 4 hair textures, 3 face textures with 2 skin colours each, and
    // as many hair meshes as asked for.
    static Skin test_skin(int hair_meshes) {
        Skin skin;
        skin.hair_meshes.resize(static_cast<std::size_t>(hair_meshes));
        skin.beard_meshes.resize(5);
        skin.hair_textures.resize(4);
        skin.face_textures.resize(3);
        for (Face_texture& t : skin.face_textures)
            t.skin_colours.resize(2);
        // 45 keys are more than a code can carry: words 1 and 2 hold 21 three-bit keys each and
        // one spare bit goes to key 42, which leaves keys 43 and 44 without storage.
        skin.face_keys.resize(45);
        return skin;
    }
    // Packs word 0 from six-bit fields, with the beard in the lowest bits and the skin colour from
    // bit 36. Beard and hair are stored one higher than their index, so 0 means none. The
    // arguments must lie in 0 to 63, since a larger one would spill into the next field. They are
    // widened before shifting because bits 30 and up do not fit a 32-bit int.
    static Face_code code(int beard, int hair, int texture, int material, int hair_colour, int age,
                          int colour) {
        Face_code c;
        c.words[0] = static_cast<std::uint64_t>(beard) | static_cast<std::uint64_t>(hair) << 6 |
                     static_cast<std::uint64_t>(texture) << 12 | static_cast<std::uint64_t>(material) << 18 |
                     static_cast<std::uint64_t>(hair_colour) << 24 | static_cast<std::uint64_t>(age) << 30 |
                     static_cast<std::uint64_t>(colour) << 36;
        return c;
    }
};

TEST_F(Face_codes, DecodingAndEncodingReturnsEveryInRangeCode) {
    // A fixed seed makes failures repeatable. The low bits of such a generator have short cycles,
    // so next() drops the lowest eight before taking the remainder.
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    // 64 rounds take the hair colour through every six-bit value upwards and the age downwards.
    // The drawn fields stay within the test skin's sizes, because an index out of range would
    // decode to a fallback and not encode back to the same code.
    for (int round = 0; round < 64; ++round) {
        Face_code c = code(static_cast<int>(next(6)), static_cast<int>(next(11)), static_cast<int>(next(3)),
                           static_cast<int>(next(4)), round, 63 - round, static_cast<int>(next(2)));
        for (int k = 0; k < 21; ++k) {
            c.words[1] |= static_cast<std::uint64_t>(next(8)) << (3 * k);
            c.words[2] |= static_cast<std::uint64_t>(next(8)) << (3 * k);
        }
        // 21 keys of three bits fill bits 0 to 62; the last bit of word 2 belongs to key 42.
        c.words[2] |= static_cast<std::uint64_t>(next(2)) << 63;
        Face_params params;
        params.decode(c);
        EXPECT_EQ(encode_face_key(params), c) << round;
    }
}

TEST_F(Face_codes, OutOfRangeIndicesFallBack) {
    Face_params params;
    params.decode(code(0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(params.hair, -1);
    EXPECT_EQ(params.beard, -1);
    // One past the end in each indexed field: beard 6 means index 5 of 5 and hair 11 means index
    // 10 of 10, so both become none, while texture, material and skin colour fall back to 0. Age
    // has no list behind it, and 63 / 63 gives 1.0.
    params.decode(code(6, 11, 3, 4, 63, 63, 2));
    EXPECT_EQ(params.beard, -1);
    EXPECT_EQ(params.hair, -1);
    EXPECT_EQ(params.face_texture, 0);
    EXPECT_EQ(params.hair_material, 0);
    EXPECT_EQ(params.skin_colour, 0);
    EXPECT_FLOAT_EQ(params.age, 1.0f);
    // The largest values that are still in range: stored beard 5 is index 4 and stored hair 10 is
    // index 9.
    params.decode(code(5, 10, 2, 3, 0, 0, 1));
    EXPECT_EQ(params.beard, 4);
    EXPECT_EQ(params.hair, 9);
    EXPECT_EQ(params.skin_colour, 1);

    Face_code keys;
    // With every bit set, a three-bit key reads 7 / 7 = 1.0, but key 42 has a single bit and
    // reaches just 1 / 7.
    keys.words[2] = ~std::uint64_t{0};
    params.decode(keys);
    EXPECT_FLOAT_EQ(params.keys[41], 1.0f);
    EXPECT_FLOAT_EQ(params.keys[42], 1.0f / 7.0f) << "key 42 keeps its lowest bit";
    EXPECT_FLOAT_EQ(params.keys[43], 0.0f);
}

TEST_F(Face_codes, BlendIsRepeatableAndASelfBlendKeepsTheCode) {
    Face_code a = code(2, 3, 1, 2, 30, 10, 1);
    a.words[1] = 0x123456789ull;
    const Face_code b = code(4, 9, 2, 0, 60, 50, 0);
    get_face_params(0, 0, a, b);
    const Face_params first = current_face_params;
    // The second call must leave the generator where the first one did. That holds if the blend
    // seeds it from its arguments, not if it carries on from the previous state.
    const std::uint32_t after = Random_seed_2;
    get_face_params(0, 0, a, b);
    EXPECT_EQ(std::memcmp(first.keys, current_face_params.keys, sizeof first.keys), 0);
    EXPECT_EQ(first.hair, current_face_params.hair);
    EXPECT_EQ(Random_seed_2, after);
    EXPECT_GE(first.hair, 3);
    EXPECT_LE(first.hair, 9);

    get_face_params(5, 77, a, a);
    EXPECT_EQ(current_face_params.skin, 0) << "the skin index is clamped";
    EXPECT_EQ(encode_face_key(current_face_params), a);
    // With -1 as the second argument the first code comes back unblended, even though the two
    // codes differ.
    get_face_params(0, -1, b, a);
    EXPECT_EQ(encode_face_key(current_face_params), b);
}

TEST_F(Face_codes, TroopFaceAgeReencodesCodeZeroForTheTroopsOwnSkin) {
    // A second skin with more hair meshes: hair 15 only survives decoding against it.
    skin_table.skins.push_back(test_skin(20));
    skin_table.count = 2;
    // Stored hair 16 is index 15, which exists among the 20 hair meshes of skin 1 but not among
    // the 10 of skin 0. Decoding against the wrong skin would lose the hair.
    Face_code original = code(3, 16, 2, 1, 40, 7, 1);
    for (int k = 0; k < 21; ++k)
        original.words[1] |= static_cast<std::uint64_t>((k * 5) % 8) << (3 * k);
    original.words[2] = 0x0123456789ABCDEull;
    constexpr std::uint64_t age_bits = std::uint64_t{0x3F} << 30;
    const float inf = std::numeric_limits<float>::infinity();
    // The age is cut down to a whole step of 63: 0.5 x 63 = 31.5 stores 31, and 0.999 x 63 =
    // 62.937 stores 62. Values beyond 0 and 1, infinities included, stop at the nearer end, and
    // NaN stores 0.
    const struct {
        float fraction;
        std::uint64_t stored; // the code's 6-bit age field
    } cases[] = {{0.5f, 31},         {0.0f, 0}, {1.0f, 63}, {-1.0f, 0},  {2.0f, 63},
                 {std::nanf(""), 0}, {inf, 63}, {-inf, 0},  {0.999f, 62}};
    for (const auto& c : cases) {
        Troop troop;
        troop.flags = 0x10 | 1; // a hero on skin 1
        std::copy(std::begin(original.words), std::end(original.words), troop.face_codes[0]);
        troop.face_codes[1][0] = 77;
        troop.set_face_age(c.fraction);
        EXPECT_EQ((troop.face_codes[0][0] & age_bits) >> 30, c.stored) << c.fraction;
        // Changing the age decodes and re-encodes the whole code, so the other fields and words
        // are compared too.
        EXPECT_EQ(troop.face_codes[0][0] & ~age_bits, original.words[0] & ~age_bits) << c.fraction;
        for (int w = 1; w < 4; ++w)
            EXPECT_EQ(troop.face_codes[0][w], original.words[w]) << c.fraction << " word " << w;
        EXPECT_EQ(troop.flags, 0x10u | 1u) << "the skin stays in the flags";
        EXPECT_EQ(troop.face_codes[1][0], 77u) << "only face code 0 changes";
    }

    Troop troop;
    troop.flags = 1;
    std::copy(std::begin(original.words), std::end(original.words), troop.face_codes[0]);
    troop.set_face_age(0.5f);
    Face_params params;
    // The skin must be set before decode, which checks the indices against it. The stored age 31
    // reads back as 31 / 63 = 0.492, within one step of 0.5.
    params.skin = 1;
    Face_code stored;
    std::copy(std::begin(troop.face_codes[0]), std::end(troop.face_codes[0]), stored.words);
    params.decode(stored);
    EXPECT_NEAR(params.age, 0.5f, 1.0f / 63.0f) << "within the code's resolution";
    EXPECT_EQ(params.hair, 15) << "decoded against the troop's skin, not skin 0";
}

TEST_F(Face_codes, ConstraintsPullKeysBackIntoTheirBound) {
    Skin& skin = skin_table.skins[0];
    Morph_constraint c;
    c.sign = 1;
    c.bound = 1.0f;
    c.count = 2;
    c.keys[0] = 0;
    c.keys[1] = 1;
    c.coefficients[0] = 1.0f;
    c.coefficients[1] = 1.0f;
    skin.constraints.push_back(c);
    // Keys 0 and 1 add up to 1.8 against a bound of 1.0. With no key held (-1), the excess of 0.8
    // is shared equally and both drop by 0.4 to 0.5.
    float keys[max_face_keys] = {0.9f, 0.9f};
    Face_keys::compute_morph_weights(skin, -1, keys);
    EXPECT_NEAR(keys[0] + keys[1], 1.0f, 1e-5f);
    EXPECT_NEAR(keys[0], 0.5f, 1e-5f);
    float fixed[max_face_keys] = {0.9f, 0.9f};
    // With key 0 held at 0.9, key 1 has to take the whole excess: 0.9 - 0.8 = 0.1.
    Face_keys::compute_morph_weights(skin, 0, fixed);
    EXPECT_FLOAT_EQ(fixed[0], 0.9f);
    EXPECT_NEAR(fixed[1], 0.1f, 1e-5f);
}

} // namespace

namespace {

// The head builder's calls, with the skins there are at each.
class Head_builder : public Null_head_builder_service {
  public:
    // Both hooks note the size of the skin table at the moment of the call, which is how the test
    // sees whether they ran before or after the table was replaced.
    void release_heads() override { calls.push_back("release with " + std::to_string(skin_table.count)); }
    void build_generator_head() override {
        calls.push_back("build with " + std::to_string(skin_table.count) + " at " +
                        std::to_string(skin_table.face_sliders[0]));
    }
    std::vector<std::string> calls;
};

} // namespace

TEST_F(Skins, HeadBuilderHooksFrameEveryLoad) {
    Head_builder builder;
    // The context refers to the builder and does not copy it, so the earlier service is put back
    // before the local builder goes out of scope.
    Head_builder_service& before = program_context().head_builder();
    program_context().set_head_builder(builder);
    load("1 " + Skin_text().text());
    // The second load is the one that finds an old skin, so its release must still see a count of
    // 1.
    load("1 " + Skin_text().text());
    program_context().set_head_builder(before);
    const std::vector<std::string>& hook_calls = builder.calls;
    // The old heads go while their skins still exist; the new head is built from the reset sliders.
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"release with 0", "build with 1 at 0.500000",
                                                    "release with 1", "build with 1 at 0.500000"}));
}
