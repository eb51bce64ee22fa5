// The edited scene written back: the props the mission holds go into the scene's record, the record
// into the module's scene file, byte for byte as the scene loader reads it.
#include "platform/system/Path_resolver.h"
#include "platform/system/User_folders.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/missions/Scene_save.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/Terrain_layers.h"
#include "tests/program/src/missions/Spawn_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace spawn_test;
using Bytes = std::vector<unsigned char>;

// Shifting the value takes the low byte first whatever the host's own byte order: 0xFF4AD1A6 goes
// out as A6 D1 4A FF.
void put_int(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Passes the bit pattern on unrounded, so floats are compared exactly: 1.0f is 0x3F800000 and goes
// out as 00 00 80 3F.
void put_float(Bytes& out, float f) {
    put_int(out, std::bit_cast<std::uint32_t>(f));
}
// A four-byte length, then the characters without their terminating zero: "grass" takes 4 + 5 = 9
// bytes.
void put_string(Bytes& out, const char* s) {
    put_int(out, static_cast<std::uint32_t>(std::strlen(s)));
    out.insert(out.end(), s, s + std::strlen(s));
}
// The length comes from the buffer, since binary data holds zero bytes that would end a string
// search early.
Bytes bytes_of(const qorIO_Stream& stream) {
    const auto* p = reinterpret_cast<const unsigned char*>(stream.buffer.c_str());
    return Bytes(p, p + stream.buffer.length());
}

// Runs each test inside its own temporary folder, so that the relative module path
// "Modules/Marsh/" leads there and the saves touch no real module.
class Scene_save_test : public Spawn_fixture {
  protected:
    // The member initialisers run at construction, before SetUp changes the directory and the
    // module path, so they hold the values TearDown puts back.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path folder = make_temp_dir("scene_save");
    qorString module_path_before = current_module_path;

    void SetUp() override {
        Spawn_fixture::SetUp();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Modules" / "Marsh");
        std::filesystem::current_path(folder);
        // Must follow the change of directory: a path resolved under the previous one must not
        // answer for the new one.
        platform::clear_path_cache();
        current_module_path = "Modules/Marsh/";
        game->module_name = "Marsh";
        // The id becomes the file's name: SceneObj/scn_field.sco under the module path.
        game->scenes[0].id = "scn_field";
        use_template({{0, 0x1}});
        mission->site = 0;
        mission->terrain_layers = std::make_unique<Terrain_layers>();
    }
    void TearDown() override {
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        // Leave the folder before removing it; some systems refuse to delete the current
        // directory.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        platform::clear_path_cache();
        current_module_path = module_path_before;
        Spawn_fixture::TearDown();
    }
    Site& site() { return game->scenes[0]; }

    // A prop placed by the author (its record entry 0 says kind 9 "prop_hut"), an entry point, and an
    // object spawned while the mission ran (never saved).
    int prop = -1, entry = -1;
    void place_objects() {
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(10);
        scene_prop_kind_count = 10;
        scene_prop_kinds[9].id = "spr_prop_hut";
        Mission_object placed;
        placed.kind = 9;
        placed.id = "spr_prop_hut";
        site().objects.push_back(placed);
        qorFrame at;
        at.o = {1.0f, 2.0f, 3.0f, 1.0f};
        prop = mission->add_mission_object(0, 4, 7, at, 0);
        // The word is the object's place in the site's record. The prop was added as kind 4 but
        // points at entry 0, so the file must show that entry's kind 9 and its name.
        mission->mission_objects.record_at(prop)->word = 0; // its kind changed while the mission ran
        // This value and the scale below are set on the live object only, so finding them in the
        // file shows that the save reads them from there.
        mission->mission_objects.record_at(prop)->variation_2 = 5;
        mission->mission_objects.record_at(prop)->scale[2] = 2.0f;
        at.o = {-4.0f, 0.5f, 0.0f, 1.0f};
        entry = mission->add_mission_object(1, 0, 0, at, 0);
        mission->add_mission_object(6, 1, 0, at, 0);
    }
};

TEST_F(Scene_save_test, WritesTheSceneFileByteForByte) {
    place_objects();
    site().flags = site_flag_outdoor_terrain;
    // One layer of 3 x 2 cells, painted nowhere: its header, has-data 1 and one empty run of 6.
    Terrain_layers& paint = *mission->terrain_layers;
    paint.layer_count = 1;
    paint.size_x = 3;
    paint.size_y = 2;
    paint.layers[0].ground_spec = 2;
    paint.layers[0].name = "grass";
    paint.layers[0].allocate();
    store_edited_scene_data(*mission);
    // The writer below is called on the site, so what the mission holds has to be stored there
    // first.
    mission->store_props_in_site();
    qorIO_binary_stream out;
    site().write_scene_objects(out, 0);

    Bytes expected = {0x33, 0xFD, 0xFF, 0xFF};
    put_int(expected, 4);
    // Two records for three objects in the mission: the one of type 6 is left out.
    put_int(expected, 2);
    // Appends one object as the file holds it: 84 bytes plus the name's characters, so 96 for the
    // prop with its 12-letter name.
    auto record = [&](int meta, int kind, const char* name, float x, float y, float z, int v1, int v2,
                      float sz) {
        put_int(expected, static_cast<std::uint32_t>(meta));
        put_int(expected, static_cast<std::uint32_t>(kind));
        put_int(expected, 0); // reserved
        // The three axes of an unturned frame, three floats each; the fourth component of an axis
        // is not written.
        for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
            put_float(expected, f);
        put_float(expected, x);
        put_float(expected, y);
        put_float(expected, z);
        put_string(expected, name);
        put_int(expected, static_cast<std::uint32_t>(v1));
        put_int(expected, static_cast<std::uint32_t>(v2));
        for (float f : {1.0f, 1.0f, sz})
            put_float(expected, f);
    };
    // In pool order.
    const Mission_object_record& point = *mission->mission_objects.record_at(entry);
    // The records follow the pool's slots, not the order of the add calls, so the test walks the
    // pool instead of assuming which object comes first. The spawned object matches neither id and
    // adds nothing.
    for (int id = mission->mission_objects.first_used(); id < mission->mission_objects.count;
         mission->mission_objects.next_used(id)) {
        if (id == prop) record(0, 9, "spr_prop_hut", 1.0f, 2.0f, 3.0f, 7, 5, 2.0f);
        if (id == entry) record(1, 0, point.name.c_str(), -4.0f, 0.5f, 0.0f, point.variation_id, 0, 1.0f);
    }
    const Bytes ai = bytes_of(site().ai_mesh_stream);
    // The size is written even when the mesh stream is empty; then a zero stands here and no bytes
    // follow.
    put_int(expected, static_cast<std::uint32_t>(ai.size()));
    expected.insert(expected.end(), ai.begin(), ai.end());
    put_int(expected, 0xFF4AD1A6u);
    // Built apart because its size goes before it: four ints, the name and two ints make 16 + 9 +
    // 8 = 33 bytes.
    Bytes block;
    put_int(block, 1);
    put_int(block, 3);
    put_int(block, 2);
    put_int(block, 2);
    put_string(block, "grass");
    put_int(block, 1);
    // The run covers all 3 x 2 = 6 cells, and no cell values follow it.
    put_int(block, 6);
    put_int(expected, static_cast<std::uint32_t>(block.size()));
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(bytes_of(out), expected);
    EXPECT_EQ(site().saved, 1);
    // The objects of the scene took their new places in the record.
    const int first = prop < entry ? prop : entry;
    // The lower slot is visited first and gets place 0, the other place 1, whichever of the two is
    // the prop.
    EXPECT_EQ(mission->mission_objects.record_at(first)->word, 0);
    EXPECT_EQ(mission->mission_objects.record_at(prop == first ? entry : prop)->word, 1);

    // Without ground paint the file ends after the navigation mesh.
    site().flags = 0;
    site().ground_paint_stream.clear();
    qorIO_binary_stream bare;
    site().write_scene_objects(bare, 0);
    const Bytes without = bytes_of(bare);
    // Stops the test here if the bare file is longer, since the comparison below would then read
    // past the end of the expected bytes.
    ASSERT_GE(expected.size(), without.size());
    EXPECT_TRUE(std::equal(without.begin(), without.end(), expected.begin()));
    // The 8 bytes are the marker and the block's size; with the 33 of the block the file is 41
    // shorter.
    EXPECT_EQ(without.size(), expected.size() - 8 - block.size());
}

// Each case breaks one limit alone, and the refusal has to come before the first byte is written,
// so the stream stays empty.
TEST_F(Scene_save_test, RefusesGroundPaintPastThirteenLayersOrFourHundredTwentyCells) {
    Terrain_layers paint;
    for (const auto& [layers, a, b] : {std::tuple{14, 3, 3}, std::tuple{1, 421, 3}, std::tuple{1, 3, 421}}) {
        paint.layer_count = layers;
        paint.size_x = a;
        paint.size_y = b;
        qorIO_binary_stream out;
        EXPECT_FALSE(write_ground_paint(out, paint));
        EXPECT_EQ(out.buffer.length(), 0);
    }
    // The limits themselves are still allowed: 13 layers and 420 cells each way.
    paint.layer_count = 13;
    paint.size_x = paint.size_y = 420;
    qorIO_binary_stream out;
    EXPECT_TRUE(write_ground_paint(out, paint));
}

TEST_F(Scene_save_test, TheSavedFileReadsBackAndAFailureKeepsTheOldFile) {
    place_objects();
    ASSERT_TRUE(save_edited_scene(*mission));
    const std::string path = "Modules/Marsh/SceneObj/scn_field.sco";
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::vector<Mission_object> written = site().objects;
    Site read;
    // The id is all the fresh site is given, so whatever it holds after the load came from the
    // file.
    read.id = "scn_field";
    ASSERT_EQ(load_scene_objects(read, game.get(), false), Scene_file_status::loaded);
    // Fatal on a mismatch, because the loop indexes the loaded objects by the count of the written
    // ones.
    ASSERT_EQ(read.objects.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(read.objects[i].meta_type, written[i].meta_type);
        EXPECT_EQ(read.objects[i].kind, written[i].kind);
        EXPECT_EQ(read.objects[i].id, written[i].id);
        EXPECT_EQ(read.objects[i].frame.o.x, written[i].frame.o.x);
        EXPECT_EQ(read.objects[i].variation_2, written[i].variation_2);
    }

    // A file that cannot be replaced: the old one stays, the record is not marked saved, the log names it.
    std::ifstream before_stream(path, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(before_stream)), {});
    // The save writes to this name first and renames it over the old file; a directory standing
    // there makes that first step fail.
    std::filesystem::create_directory(path + ".tmp");
    // The save above left the mark at 1, which would hide whether the failed one sets it.
    site().saved = 0;
    // With the record emptied, a save that got through would change the file, so equal bytes prove
    // the old one was kept.
    site().objects.clear();
    const bool warnings_before = warning_lines_enabled();
    // The log is searched below, so warning lines must be on during the save; the earlier setting
    // is restored right after it.
    set_warning_lines_enabled(true);
    EXPECT_FALSE(save_scene_objects(0));
    set_warning_lines_enabled(warnings_before);
    EXPECT_EQ(site().saved, 0);
    std::ifstream after_stream(path, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(after_stream)), {});
    EXPECT_EQ(after, before);
    const std::string log(Engine_log.buffer.c_str(), static_cast<std::size_t>(Engine_log.buffer.length()));
    EXPECT_NE(log.find("Could not write the scene file Modules/Marsh/SceneObj/scn_field.sco"),
              std::string::npos)
        << log;
    // The directory would block the later saves too, and would trip the check that no temporary
    // file is left.
    std::filesystem::remove(path + ".tmp");

    // A disk that fails part way, a sync or a rename that fails, a close that reports a lost write: the
    // old file stays whole and no temporary file is left beside it.
    for (const platform::File_step step : {platform::File_step::write, platform::File_step::fsync,
                                           platform::File_step::close, platform::File_step::rename}) {
        platform::fail_file_step(step);
        EXPECT_FALSE(save_scene_objects(0)) << static_cast<int>(step);
        // Cleared before the next step is armed, and so that the last save below runs without a
        // fault.
        platform::clear_file_step_fault();
        std::ifstream kept_stream(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept_stream)), {}), before)
            << static_cast<int>(step);
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << static_cast<int>(step);
    }
    // The same call succeeds once the faults are gone, so none of the failures leaves anything
    // behind that blocks a later save.
    EXPECT_TRUE(save_scene_objects(0)) << "the next save goes through";
}

} // namespace
