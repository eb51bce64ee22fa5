// Scene records of scenes.txt, scene object files read and written, and the user's copies of scenes
// that a server names.
#include "Record_test_support.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorError.h"
#include "qor/scene/AI_mesh.h"

#include <clocale>
#include <cstring>
#include <memory>

namespace {

// Each list is preceded by its own count: "2 4 5" is two passages, 4 and 5, and "1 7" is one chest
// troop, 7. Without a count the reader could not tell where passages stop and chest troops begin.
// The user scene tests swap the id by replacing the first eight characters, so an id of another
// length here would break them.
const char* const record_text =
    "scn_farm Farm 256 0 0 -10 -20 30.5 40.25 -0.5 0x0000000130000500 2 4 5\n1 7\n "
    "outer_plain";

// Bytes of a scene file built field by field, as another writer would leave them.
struct Sco_bytes : qorIO_binary_stream {
    // Lays out one object record in file order: three leading words, three direction rows, the
    // position (x, 2, 3), a length-prefixed id and the variation. The version decides the tail: 2
    // adds a second variation, 3 adds three scale factors. The version passed here must agree with
    // the one in the header, otherwise the next record starts at the wrong byte.
    void record(std::uint32_t meta, std::uint32_t kind, const char* id, std::uint32_t version, float x = 0) {
        write_uint(meta);
        write_uint(kind);
        write_uint(0);
        for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, x, 2.0f, 3.0f})
            write_float(v);
        write_c_string(id);
        write_uint(5);
        if (version >= 2) write_uint(6);
        if (version >= 3)
            for (float v : {1.5f, 2.5f, 3.5f})
                write_float(v);
    }
    // Magic, version 4 and the count.
    void start(std::uint32_t count) {
        write_int(sco_magic);
        write_uint(4);
        write_uint(count);
    }
    std::string bytes() const {
        // The length is passed explicitly because the data is full of zero bytes; building the
        // string from the pointer alone would stop at the first of them.
        return std::string(buffer.c_str(), static_cast<std::size_t>(buffer.length()));
    }
};

class Site_files : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        current_module_path = "Modules/M/";
        // The kind table is global, so each test gets a new one of eight entries. Hit points are
        // 10 plus the index, which lets a test tell from an object's value which kind it resolved
        // to.
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(8);
        scene_prop_kind_count = 8;
        for (int i = 0; i < 8; ++i) {
            scene_prop_kinds[i].id = ("spr_kind" + std::to_string(i)).c_str();
            scene_prop_kinds[i].hit_points = 10 + static_cast<std::uint32_t>(i);
        }
        // Renames kind 1, so "spr_kind1" does not exist here and "spr_barrel" is found at index 1
        // with 11 hit points.
        scene_prop_kinds[1].id = "spr_barrel";
    }
    // Undoes the globals in SetUp before the base class cleans up. The count goes back to 0
    // together with the table, so that no later code walks eight entries of a table that is gone.
    void TearDown() override {
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        current_module_path.clear();
        Data_test::TearDown();
    }
    static void read_record(Site& site, const char* text = record_text) {
        Text_stream stream(text, "scenes.txt");
        site.read(stream);
    }
    // For bytes that must be refused: a successful read is itself a test failure. The returned
    // message lets the caller check the reason as well.
    std::string read_error(Site& site, const std::string& bytes) {
        std::string error;
        EXPECT_FALSE(read_scene_objects(site, nullptr, bytes.data(), bytes.size(), "x.sco", &error));
        return error;
    }
};

TEST_F(Site_files, RecordReadsEveryFieldAndWritesTheSameTextBack) {
    Site site;
    read_record(site);
    EXPECT_EQ(site.id, "scn_farm");
    EXPECT_EQ(site.flags, 256u);
    EXPECT_FLOAT_EQ(site.max_corner[1], 40.25f);
    ASSERT_EQ(site.passage_count, 2);
    EXPECT_EQ(site.passages[1], 5u);
    ASSERT_EQ(site.chest_troop_count, 1);
    EXPECT_EQ(site.chest_troops[0], 7u);
    EXPECT_EQ(site.outer_terrain, "outer_plain");
    // The text is normalised and not echoed: reals come out with six decimals, so -10 becomes
    // -10.000000, and the line breaks sit before the passage count, the chest count and the outer
    // terrain wherever they stood in the input.
    EXPECT_STREQ(site.write_text().c_str(), "scn_farm Farm 256 0 0 -10.000000 -20.000000 30.500000 40.250000 "
                                            "-0.500000 0x0000000130000500\n2 4 5\n1 7\nouter_plain");
    // A fresh record carries an empty AI mesh: three zero counts.
    EXPECT_EQ(site.ai_mesh_stream.buffer.length(), 12);
}

TEST_F(Site_files, TextCrcIsStableAndIndependentOfTheLocale) {
    Site site;
    read_record(site);
    const std::uint64_t crc = site.text_crc();
    EXPECT_NE(crc, 0u);
    // The checksum travels in a 64-bit integer, but its upper half must stay zero.
    EXPECT_EQ(crc >> 32, 0u);
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because the pointer from setlocale may be overwritten by the next
    // setlocale call, and the name is needed to restore the locale below.
    const std::string saved = previous ? previous : "C";
    const bool comma_locale =
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    // A second site is read while the comma locale is active, so parsing is covered as well as
    // writing. If "30.5" were read with the locale's rules it would stop at the point, and the
    // checksum would differ.
    Site other;
    read_record(other);
    EXPECT_EQ(other.text_crc(), crc);
    EXPECT_EQ(std::strchr(other.write_text().c_str(), ','), nullptr);
    // Restored before the skip, since GTEST_SKIP returns from the test and would leave the changed
    // locale to the tests that follow. With neither locale installed the checks above have still
    // run, just without a decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma_locale) GTEST_SKIP() << "no locale with a decimal comma is installed";
}

TEST_F(Site_files, TooManyPassagesOrChestTroopsIsFatal) {
    // The last number is the passage count, one more than the limit of 16. Seventeen values really
    // follow, so the count is what gets refused and not a text that ends early.
    std::string passages = "s n 0 m b 0 0 1 1 0 0 17";
    for (int i = 0; i < 17; ++i)
        passages += " 1";
    passages += " 0 o";
    Site site;
    EXPECT_EQ(fatal_message([&] { read_record(site, passages.c_str()); }),
              "scenes.txt: Number of passages for site s exceeds 16.");
    // Here the passage count is 0 and the 17 after it counts chest troops, which takes the reader
    // past the first limit and on to the second.
    std::string chests = "s n 0 m b 0 0 1 1 0 0 0 17";
    for (int i = 0; i < 17; ++i)
        chests += " 1";
    chests += " o";
    EXPECT_EQ(fatal_message([&] { read_record(site, chests.c_str()); }),
              "scenes.txt: Number of chest troops for site s exceeds 16.");
}

// A file without the magic has no version word either: its first word, 3, is already the object
// count. The records are the short form, so the second variation must come out as 0 and the scale
// as 1.
TEST_F(Site_files, FirstWordOtherThanTheMagicIsTheCountOfAVersionZeroFile) {
    Sco_bytes file;
    file.write_int(3);
    for (int i = 0; i < 3; ++i)
        file.record(meta_type_entry_point, static_cast<std::uint32_t>(i), "", 0, static_cast<float>(i));
    Site site;
    read_record(site);
    // Keeps the 12 bytes of the empty AI mesh that reading the record created. A version 0 file
    // has no mesh block, so loading it must leave them as they are.
    const std::string before(site.ai_mesh_stream.buffer.c_str(), 12);
    const std::string bytes = file.bytes();
    ASSERT_TRUE(read_scene_objects(site, nullptr, bytes.data(), bytes.size(), "v0.sco", nullptr));
    ASSERT_EQ(site.objects.size(), 3u);
    EXPECT_FLOAT_EQ(site.objects[2].frame.o.x, 2.0f);
    // The position is stored once in the file but fills both the current and the starting frame; y
    // is 2 in every record this builder writes.
    EXPECT_FLOAT_EQ(site.objects[2].start_frame.o.y, 2.0f);
    EXPECT_EQ(site.objects[1].variation_2, 0);
    EXPECT_FLOAT_EQ(site.objects[1].scale[0], 1.0f);
    EXPECT_EQ(std::string(site.ai_mesh_stream.buffer.c_str(), 12), before) << "no AI block in version 0";
    EXPECT_EQ(site.objects_loaded, 1);
    EXPECT_EQ(log_text().find("ground_paint"), std::string::npos);
}

TEST_F(Site_files, ScenePropIdsGetThePrefixAndUnknownIdsTheStoredKind) {
    Sco_bytes file;
    file.write_int(sco_magic);
    file.write_uint(3);
    file.write_uint(3);
    // The id wins over the stored number: "barrel" is stored with kind 0, gains the prefix and is
    // found as "spr_barrel" at index 1. Its value then comes from that kind's hit points, 10 + 1 =
    // 11.
    file.record(meta_type_scene_prop, 0, "barrel", 3);
    // No kind has this id, but the stored 7 is a valid index in a table of eight, so kind 7 is
    // kept and the id is rewritten to match it. The next record's 99 is outside the table and ends
    // at kind 0.
    file.record(meta_type_scene_prop, 7, "spr_nothing", 3);
    file.record(meta_type_scene_prop, 99, "nothing", 3);
    Site site;
    const std::string bytes = file.bytes();
    ASSERT_TRUE(read_scene_objects(site, &site, bytes.data(), bytes.size(), "p.sco", nullptr));
    EXPECT_EQ(site.objects[0].id, "spr_barrel");
    EXPECT_EQ(site.objects[0].kind, 1);
    EXPECT_FLOAT_EQ(site.objects[0].value, 11.0f);
    EXPECT_EQ(site.objects[1].kind, 7);
    EXPECT_EQ(site.objects[1].id, "spr_kind7");
    EXPECT_EQ(site.objects[2].kind, 0) << "an invalid stored kind falls back to 0";
    EXPECT_EQ(site.objects[2].id, "spr_kind0");
    EXPECT_EQ(site.objects[2].owner, &site);
    EXPECT_EQ(site.objects[2].file_index, 2);
    EXPECT_FLOAT_EQ(site.objects[2].scale[2], 3.5f);
}

TEST_F(Site_files, VersionFourWriterPutsAnEmptyAiMeshAndGroundPaintOnlyWhenThereIsSome) {
    Site site;
    read_record(site);
    Mission_object object;
    object.meta_type = meta_type_entry_point;
    object.kind = 3;
    site.objects.push_back(object);
    // The same object is pushed again with another origin, so the site holds two objects while the
    // file must count one.
    object.origin = 1; // spawned at run time: never written
    site.objects.push_back(object);
    qorIO_binary_stream out;
    site.write_scene_objects(out, 0);
    EXPECT_EQ(site.saved, 1);
    const std::string bytes(out.buffer.c_str(), static_cast<std::size_t>(out.buffer.length()));
    // Bytes of one version 4 record with an empty id: three words, twelve floats, the id's length,
    // two variations and three scale factors, 84 in all. The file is then 12 + 84 + 16 = 112
    // bytes, where 16 is the mesh length word plus the 12 bytes of an empty mesh.
    const std::uint32_t one_record = 3 * 4 + 12 * 4 + 4 + 4 + 4 + 12;
    ASSERT_EQ(bytes.size(), 12 + one_record + 16);
    std::int32_t head[3];
    std::memcpy(head, bytes.data(), sizeof head);
    EXPECT_EQ(head[0], -717);
    EXPECT_EQ(head[1], 4);
    EXPECT_EQ(head[2], 1);
    std::uint32_t tail[4];
    std::memcpy(tail, bytes.data() + 12 + one_record, sizeof tail);
    EXPECT_EQ(tail[0], 12u);
    // Joining the three counts with OR gives zero exactly when each of them is zero.
    EXPECT_EQ(tail[1] | tail[2] | tail[3], 0u);

    site.ground_paint_stream.write_uint(42);
    qorIO_binary_stream painted;
    site.write_scene_objects(painted, 0);
    std::uint32_t magic = 0;
    // The painted file must match the first one up to its end, so the ground paint magic is looked
    // for right where that one stopped. Magic, length and one word of paint add 12 bytes: 112
    // becomes 124.
    std::memcpy(&magic, painted.buffer.c_str() + bytes.size(), 4);
    EXPECT_EQ(magic, ground_paint_saved_magic);
    EXPECT_EQ(painted.buffer.length(), static_cast<int>(bytes.size()) + 4 + 4 + 4);
}

TEST_F(Site_files, WrittenFileReadsBackToTheSameObjectsBlocksAndBytes) {
    Site site;
    read_record(site);
    const char* ids[] = {"spr_barrel", "ent", "itm", "plant", "pass"};
    const std::uint32_t metas[] = {meta_type_scene_prop, meta_type_entry_point, meta_type_item,
                                   meta_type_plant, meta_type_passage};
    for (int i = 0; i < 5; ++i) {
        Mission_object object;
        object.meta_type = metas[i];
        // Items and plants resolve to kind 0 with no item or flora kinds loaded.
        object.kind = metas[i] == meta_type_item || metas[i] == meta_type_plant ? 0 : 1;
        object.id = ids[i];
        object.frame.rotate_about_z(0.25f * static_cast<float>(i));
        // The fourth component must be 1. The record stores three floats per row, and the frames
        // are later compared byte for byte, including the parts the reader has to fill in itself.
        object.frame.o = {static_cast<float>(i), -2.0f, 0.5f, 1.0f};
        object.variation = i;
        object.variation_2 = 10 + i;
        object.scale[1] = 2.0f;
        site.objects.push_back(object);
    }
    AI_mesh mesh;
    // The arrays have four slots although the face has three corners; the unused last slot is
    // null. Edge i joins corner i to corner (i + 1) % 3, so the last edge closes the triangle from
    // 2 back to 0.
    AI_mesh_vertex* corners[4] = {mesh.new_vertex(), mesh.new_vertex(), mesh.new_vertex(), nullptr};
    corners[1]->position.x = corners[2]->position.y = 1.0f;
    AI_mesh_edge* sides[4] = {mesh.new_edge(), mesh.new_edge(), mesh.new_edge(), nullptr};
    for (int i = 0; i < 3; ++i) {
        sides[i]->vertex_a = corners[i];
        sides[i]->vertex_b = corners[(i + 1) % 3];
    }
    mesh.new_face(3, corners, sides)->group = 9;
    // Reading the record left an empty mesh in this stream. Without the clear the triangle would
    // be appended after those 12 bytes, and the length checked below would not be 144.
    site.ai_mesh_stream.clear();
    mesh.write(site.ai_mesh_stream);
    EXPECT_EQ(site.ai_mesh_stream.buffer.length(), 4 + 36 + 4 + 3 * 20 + 4 + 4 + 12 + 12 + 8);
    site.ground_paint_stream.write_int(13);

    const std::string path = folder + "/Modules/M/SceneObj/scn_farm.sco";
    ASSERT_TRUE(save_scene_objects_file(site, path.c_str(), 0));
    Site loaded;
    read_record(loaded);
    ASSERT_EQ(load_scene_objects(loaded, &site, false), Scene_file_status::loaded);
    ASSERT_EQ(loaded.objects.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const Mission_object& a = site.objects[static_cast<std::size_t>(i)];
        const Mission_object& b = loaded.objects[static_cast<std::size_t>(i)];
        EXPECT_EQ(b.meta_type, a.meta_type);
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.variation_2, a.variation_2);
        EXPECT_EQ(std::memcmp(&b.frame, &a.frame, sizeof a.frame), 0) << i;
        EXPECT_FLOAT_EQ(b.scale[1], 2.0f);
    }
    EXPECT_EQ(loaded.ai_mesh_stream.buffer, site.ai_mesh_stream.buffer);
    EXPECT_EQ(loaded.ground_paint_stream.buffer, site.ground_paint_stream.buffer);
    // Writing the loaded site again and comparing whole files also covers what the loop does not
    // look at, such as the first variation and the kind.
    qorIO_binary_stream again;
    loaded.write_scene_objects(again, 0);
    EXPECT_EQ(std::string(again.buffer.c_str(), static_cast<std::size_t>(again.buffer.length())),
              read_file(path));
    EXPECT_NE(loaded.file_crc(), 0u);
    EXPECT_EQ(loaded.file_crc(), site.file_crc()) << "the writer's site loads its own file";
}

TEST_F(Site_files, MissingGroundPaintMagicIsLoggedAndAMissingFileLeavesTheSceneEmpty) {
    Sco_bytes file;
    file.write_int(sco_magic);
    file.write_uint(4);
    file.write_uint(0);
    qorIO_binary_stream mesh;
    AI_mesh().write(mesh);
    file.write_stream(mesh);
    // A word follows the mesh block but is not the ground paint magic. That is a logged warning
    // and not a malformed file: the load still succeeds, and the paint already in the site is
    // dropped so that it does not outlive the load. The warning names the scene by its name, not
    // its id.
    file.write_uint(0x12345678);
    Site site;
    read_record(site);
    site.name = "Old farm";
    site.ground_paint_stream.write_int(1);
    write("Modules/M/SceneObj/scn_farm.sco", file.bytes());
    EXPECT_EQ(load_scene_objects(site, nullptr, false), Scene_file_status::loaded);
    EXPECT_NE(log_text().find("WARNING unable to find ground_paint_saved_magic for sco file Old farm"),
              std::string::npos);
    EXPECT_EQ(site.ground_paint_stream.buffer.length(), 0);

    Site other;
    read_record(other);
    other.id = "scn_none";
    // An absent file is an ordinary result with its own status, unlike a malformed one, which is
    // fatal.
    EXPECT_EQ(load_scene_objects(other, nullptr, false), Scene_file_status::missing);
    EXPECT_EQ(other.objects_loaded, 0);
    EXPECT_EQ(other.file_crc_value, 0u);
}

TEST_F(Site_files, MalformedFilesAreRejectedWithTheRecordNamed) {
    Sco_bytes huge;
    // The file consists of its 12-byte header alone, so the claimed count has to be refused by
    // comparing it with the bytes at hand.
    huge.start(50000000);
    Sco_bytes meta;
    meta.start(2);
    meta.record(meta_type_entry_point, 0, "", 4);
    meta.record(9, 0, "", 4);
    Sco_bytes entry;
    entry.start(1);
    entry.record(meta_type_entry_point, 128, "", 4);
    Sco_bytes short_id;
    short_id.start(1);
    short_id.record(meta_type_entry_point, 0, "a_long_identifier_that_the_cut_runs_into", 4);
    Sco_bytes no_ai;
    no_ai.start(1);
    no_ai.record(meta_type_entry_point, 0, "", 4);
    // Announces 400 bytes of mesh and supplies none. The next file passes this point with a mesh
    // length of 0 and fails in the same way one block later, with 9 bytes of paint announced.
    no_ai.write_uint(400);
    Sco_bytes short_paint;
    short_paint.start(0);
    short_paint.write_uint(0);
    short_paint.write_uint(ground_paint_saved_magic);
    short_paint.write_uint(9);
    Sco_bytes negative;
    // Not the magic, so it is taken as the object count of a version 0 file, and a count below
    // zero is refused.
    negative.write_int(-5);
    std::string cut = short_id.bytes();
    // Takes off exactly what follows the id: two variations of 4 bytes and 12 bytes of scale. The
    // file then ends inside the record although its id is complete.
    cut.resize(cut.size() - 20);

    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {huge.bytes(), "object count 50000000 does not fit"},
        {meta.bytes(), "object record 1 of 2: unknown meta type 9"},
        {entry.bytes(), "object record 0 of 1: entry point 128 is out of range (0-127)"},
        {cut, "object record 0 of 1: the file ends inside it"},
        {no_ai.bytes(), "the AI mesh block ends early"},
        {short_paint.bytes(), "the ground paint block ends early"},
        {negative.bytes(), "object count -5 is negative"},
        {"", "the header ends early"},
    };
    for (const auto& c : cases) {
        Site site;
        read_record(site);
        const std::string ai_before = site.ai_mesh_stream.buffer.c_str();
        const std::string error = read_error(site, c.bytes);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test; a message may go on after the expected words.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "[" << error << "] expected " << c.error;
        EXPECT_TRUE(site.objects.empty());
        EXPECT_EQ(site.objects_loaded, 0);
        // A refused file must change nothing. This matters most for the ground paint case, where
        // the objects and the mesh block have already been passed when the error appears, yet the
        // site keeps its old 12-byte mesh.
        EXPECT_EQ(site.ai_mesh_stream.buffer.length(), 12);
    }

    write("Modules/M/SceneObj/scn_farm.sco", meta.bytes());
    Site site;
    read_record(site);
    // The same damage that read_scene_objects reports by its result becomes fatal in
    // load_scene_objects, with the path put in front of the reason.
    EXPECT_EQ(
        fatal_message([&] { load_scene_objects(site, nullptr, false); }),
        "Malformed scene object file Modules/M/SceneObj/scn_farm.sco: object record 1 of 2: unknown meta "
        "type 9");
}

class User_scenes : public Site_files {
  protected:
    void SetUp() override {
        Site_files::SetUp();
        game = std::make_unique<Game>();
        // Two records are allocated but one is counted. The second is the spare that a user's copy
        // is loaded into, so the table does not grow while the game uses it.
        game->scenes = std::make_unique<Site[]>(2);
        game->scene_count = 1;
        read_record(game->scenes[0]);
        Sco_bytes file;
        file.write_int(sco_magic);
        file.write_uint(4);
        file.write_uint(1);
        file.record(meta_type_entry_point, 0, "", 4);
        file.write_uint(0);
        sco = file.bytes();
        write("Modules/M/SceneObj/scn_farm.sco", sco);
    }
    // A user scene is a pair of files, a text record and an object file, that share the id as
    // their base name.
    void put_user_files(const char* id, const std::string& text, const std::string& objects) {
        write_file(user_scene_path((std::string(id) + ".txt").c_str()), text);
        write_file(user_scene_path((std::string(id) + ".sco").c_str()), objects);
    }
    std::unique_ptr<Game> game;
    std::string sco;
};

TEST_F(User_scenes, MatchingSceneAnswersItsIndexAndOtherwiseTheUserCopyIsLoaded) {
    int index = 0;
    const std::uint64_t text_crc = game->scenes[0].text_crc();
    const std::uint64_t file_crc = game->scenes[0].file_crc();
    // Both checksums agree with the game's own scene, so its index is answered and no user file is
    // needed.
    EXPECT_EQ(game->find_or_load_user_scene(index, "scn_farm", text_crc, file_crc), 0);

    // The server's copy differs: without the user's files there is nothing to load.
    EXPECT_EQ(game->find_or_load_user_scene(index, "scn_farm", text_crc + 1, file_crc), -1);

    const std::string text = std::string(record_text).replace(0, 8, "scn_user");
    put_user_files("scn_user", text, sco);
    index = 0;
    // Loading fills the spare record: the answer and the index become 1 and the scene count goes
    // from 1 to 2, with the objects already read in.
    EXPECT_EQ(game->find_or_load_user_scene(index, "scn_user", 0, 0), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(game->scene_count, 2);
    EXPECT_EQ(game->scenes[1].objects.size(), 1u);
    const std::uint64_t user_text_crc = game->scenes[1].text_crc();
    // The checksum of the farm's file fits here because the user's object file was written from
    // the same bytes; the texts differ by their ids. Now the scene is found in the table instead
    // of being loaded.
    EXPECT_EQ(game->find_or_load_user_scene(index, "scn_user", user_text_crc, file_crc), 1);
    // The user's files still exist, but the spare is taken, so a checksum that does not match has
    // nowhere to load to. The assignment in the argument resets the index and still passes the
    // variable itself.
    EXPECT_EQ(game->find_or_load_user_scene(index = 0, "scn_user", user_text_crc + 1, file_crc), -1);
    EXPECT_EQ(game->scene_count, 2) << "the spare record is taken once";
}

TEST_F(User_scenes, DamagedOrUnsafeUserScenesFailWithoutKeepingAnything) {
    int index = -1;
    // Leaves 70 of the 100 bytes, which ends inside the one object record. The text half is valid,
    // so by the time the objects fail there is a record to discard: the spare must be empty again
    // and keep no id.
    put_user_files("scn_bad", std::string(record_text).replace(0, 8, "scn_bad"),
                   sco.substr(0, sco.size() - 30));
    EXPECT_EQ(game->find_or_load_user_scene(index, "scn_bad", 0, 0), -2);
    EXPECT_TRUE(game->scenes[1].objects.empty());
    EXPECT_TRUE(game->scenes[1].id.is_empty());

    // The 17 passages that are fatal in the module's own scenes.txt give -2 here. The answer -2
    // stands for files that were found but are damaged, while -1 means that nothing was loaded.
    put_user_files("scn_cut", "scn_cut n 0 m b 0 0 1 1 0 0 17 1 1", sco);
    EXPECT_EQ(game->find_or_load_user_scene(index, "scn_cut", 0, 0), -2);

    // Complete, valid files are put at the place the first id points to. If that id were turned
    // into a path and opened, the scene would load, so -1 shows that it was refused beforehand.
    write_file(folder + "/Modules/M/evil.txt", record_text);
    write_file(folder + "/Modules/M/evil.sco", sco);
    for (const char* id : {"../../Modules/M/evil", "a/b", "", "dot.name"})
        EXPECT_EQ(game->find_or_load_user_scene(index, id, 0, 0), -1) << id;
    EXPECT_TRUE(is_safe_scene_id("Scene_01-b"));
}

TEST(Game_paths, ModuleAndSceneObjectPathsAreReturnedByValue) {
    Game game;
    game.module_name = "Duzeza";
    // Both paths are fetched before either is checked. With a shared buffer behind them, the
    // second call would have overwritten the first result.
    const std::string first = game.get_module_file_path("scenes.txt");
    const std::string second = game.get_module_file_path("skins.txt");
    EXPECT_EQ(first, "Modules/Duzeza/scenes.txt");
    EXPECT_EQ(second, "Modules/Duzeza/skins.txt");
    game.scenes = std::make_unique<Site[]>(2);
    game.scene_count = 1;
    game.scenes[0].id = "scn_farm";
    EXPECT_EQ(game.get_scene_objects_path(0), "SceneObj/scn_farm.sco");
    // Index 1 is allocated but equals the scene count, so it is the spare and has no path.
    EXPECT_EQ(game.get_scene_objects_path(1), "");
}

// The scene id a server names, a command-line host or the scene viewer asks for: the whole id must match,
// and the spare record after the table is not one of its scenes.
TEST(Game_scenes, FindsASceneByItsWholeId) {
    Game game;
    EXPECT_EQ(game.find_scene_id("scn_ford"), -1) << "no scene table";
    game.scenes = std::make_unique<Site[]>(4);
    game.scene_count = 3;
    // "scn_ford" is the beginning of "scn_ford_2", and "scn_for" the beginning of both, so a
    // comparison by prefix would give wrong answers. The fourth id lies past the count of 3 and
    // must not be found.
    const char* const ids[] = {"scn_0", "scn_ford", "scn_ford_2", "scn_spare"};
    for (int i = 0; i < 4; ++i)
        game.scenes[i].id = ids[i];
    struct Case {
        const char* id;
        int index;
    };
    for (const Case& c : {Case{"scn_0", 0}, Case{"scn_ford", 1}, Case{"scn_ford_2", 2}, Case{"scn_for", -1},
                          Case{"scn_nowhere", -1}, Case{"", -1}, Case{"scn_spare", -1}})
        EXPECT_EQ(game.find_scene_id(c.id), c.index) << c.id;
}

} // namespace
