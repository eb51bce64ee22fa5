/*
 * Checks the table that ties 52 game keys to a primary and a secondary input code each, from its
 * defaults through its file to its use and its display. Most tests change a few codes by index and
 * then look at the table, the bytes on disk, the engine log or a text made from it. A code of -1
 * means unbound, and index 5 ("ui_jump") with code 17 (W) serves as the usual example. The fixture
 * installs an application host that answers with English texts and gives each test a folder of its
 * own. Host, log and text map are global, so what a test changes there has to be put back.
 */
#include "platform/window/Null_window.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "tests/support/test_support.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <fstream>
#include <map>
#include <string>

namespace {

// The game's English interface texts, as the bundled language folder has them.
std::map<std::string, std::string>& english_texts() {
    // Read from disk once, at the first call, and then shared by all tests of the program. The map
    // is handed out for writing, so a test that alters a text must restore it.
    static std::map<std::string, std::string> texts = [] {
        std::map<std::string, std::string> t;
        const std::string fixtures = SORV_FIXTURES_DIR;
        // The fixtures folder lies somewhere below "/tests/"; cutting at the last such part leaves
        // the project's root.
        const std::string root = fixtures.substr(0, fixtures.rfind("/tests/"));
        std::ifstream in(root + "/data/languages/en/ui.csv");
        std::string line;
        while (std::getline(in, line)) {
            // The first bar splits the line, so further bars belong to the text: "a|b|c" gives key
            // "a" and text "b|c". Lines without a bar are skipped.
            const auto bar = line.find('|');
            if (bar != std::string::npos) t[line.substr(0, bar)] = line.substr(bar + 1);
        }
        return t;
    }();
    return texts;
}

// The pointer leads into the shared map and holds until that entry is changed. An unknown key
// gives null, which tells the caller that there is no translation.
const char* english_text(const char* key) {
    const auto& t = english_texts();
    const auto it = t.find(key);
    return it == t.end() ? nullptr : it->second.c_str();
}

// Writes the low byte first whatever the machine's own order, so 52 becomes 34 00 00 00. The cast
// to unsigned makes the shift well defined for negative values; -1 becomes four FF bytes.
std::string le32(std::int32_t v) {
    std::string s;
    for (int shift = 0; shift < 32; shift += 8)
        s.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> shift) & 0xFF));
    return s;
}

// Builds the bytes of a controls file without the code under test. The count in front and the
// number of pairs are separate arguments, so a test can make them disagree.
std::string controls_file(std::int32_t count, const Key_bindings& keys, int pairs = game_key_count) {
    std::string bytes = le32(count);
    for (int k = 0; k < pairs; ++k)
        bytes += le32(keys.codes[k][0]) + le32(keys.codes[k][1]);
    return bytes;
}

struct English_texts : Null_app_host {
    const char* find_translation(const char* key) override { return english_text(key); }
};

class Key_bindings_test : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host is a member of the fixture, so TearDown takes it out again before it is
        // destroyed. The log is emptied so that a search in it finds this test's messages alone.
        set_app_host(english);
        dir = make_temp_dir("controls");
        path = dir + "/controls.dat";
        Engine_log.reset();
    }
    void TearDown() override {
        reset_app_host();
        Engine_log.reset();
    }
    std::string log_text() {
        std::string text(Engine_log.buffer.c_str());
        return text;
    }

    English_texts english;
    std::string dir;
    std::string path;
    // The tag makes an object with every code unbound. A value found later must then have come
    // from set_defaults, assign or a file, and not from construction.
    Key_bindings keys{Key_bindings::Unread{}};
};

TEST_F(Key_bindings_test, DefaultTable) {
    for (const auto& pair : keys.codes) {
        EXPECT_EQ(pair[0], -1);
        EXPECT_EQ(pair[1], -1);
    }
    keys.set_defaults();
    // Each row is one game key, primary code first, in the order of the key indexes. That order is
    // also the order in the file, so moving a row would give existing files another meaning.
    const std::int32_t expected[game_key_count][2] = {
        {17, -1},  {31, -1},  {30, -1}, {32, -1},  {33, 243}, {57, 240},  {224, 253}, {225, 252}, {18, 242},
        {45, 245}, {79, -1},  {80, -1}, {81, -1},  {75, -1},  {238, 250}, {239, 251}, {34, 241},  {43, -1},
        {15, 249}, {42, 254}, {41, -1}, {19, 255}, {14, -1},  {59, -1},   {60, -1},   {61, -1},   {62, -1},
        {63, -1},  {64, -1},  {11, -1}, {2, -1},   {3, -1},   {4, -1},    {5, -1},    {6, -1},    {7, -1},
        {8, -1},   {9, -1},   {10, -1}, {13, -1},  {12, -1},  {20, -1},   {21, -1},   {46, -1},   {23, -1},
        {25, -1},  {16, 244}, {38, -1}, {88, -1},  {44, -1},  {65, -1},   {66, -1},
    };
    for (int k = 0; k < game_key_count; ++k) {
        EXPECT_EQ(keys.codes[k][0], expected[k][0]) << k;
        EXPECT_EQ(keys.codes[k][1], expected[k][1]) << k;
    }
}

TEST_F(Key_bindings_test, FileRoundTripAndTheFilesThatGiveTheDefaults) {
    keys.set_defaults();
    // Makes the table differ from the defaults in three places before it is written: key 0 loses
    // W, key 5 gains it, and key 30 gets a secondary code. A reader that fell back to the defaults
    // would be noticed.
    keys.assign(5, 17);
    keys.codes[30][1] = 246;
    ASSERT_TRUE(keys.write_to(path));
    const std::string bytes = read_file(path);
    // 4 bytes of count and 52 pairs of 8 bytes make 420. The pair of key k begins at byte 4 + 8k,
    // so that of key 5 at byte 44.
    ASSERT_EQ(bytes.size(), 420u);
    EXPECT_EQ(bytes.substr(0, 4), le32(52));
    EXPECT_EQ(bytes.substr(4, 8), le32(-1) + le32(-1)) << "W left move forward";
    EXPECT_EQ(bytes.substr(4 + 5 * 8, 8), le32(17) + le32(240));
    Key_bindings back{Key_bindings::Unread{}};
    ASSERT_TRUE(back.read_from(path));
    for (int k = 0; k < game_key_count; ++k) {
        EXPECT_EQ(back.codes[k][0], keys.codes[k][0]);
        EXPECT_EQ(back.codes[k][1], keys.codes[k][1]);
    }

    Key_bindings defaults{Key_bindings::Unread{}};
    defaults.set_defaults();
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The damaged files are built from the changed table, where key 0 is unbound. Keeping the part
    // that could be read would leave -1 there; the test wants 17, so one fault rejects the whole
    // file. A count of 51 or 53 is refused even though 420 bytes are present.
    const Case cases[] = {
        {"count 51", controls_file(51, keys)},
        {"count 53", controls_file(53, keys)},
        {"cut after 10 keys", controls_file(52, keys, 10)},
        {"cut inside a code", controls_file(52, keys).substr(0, 419)},
        {"two bytes", "\x34\x00"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        // Without this the message of the case before could satisfy the searches below.
        Engine_log.reset();
        write_file(path, c.bytes);
        Key_bindings read{Key_bindings::Unread{}};
        EXPECT_FALSE(read.read_from(path)) << c.what;
        for (int k = 0; k < game_key_count; ++k) {
            EXPECT_EQ(read.codes[k][0], defaults.codes[k][0]) << c.what << " " << k;
            EXPECT_EQ(read.codes[k][1], defaults.codes[k][1]) << c.what << " " << k;
        }
        EXPECT_NE(log_text().find("The controls file " + path), std::string::npos)
            << c.what << ": " << log_text();
        // The damaged file waits beside the place the next write takes, byte for byte.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        EXPECT_EQ(read_file(path + ".damaged"), c.bytes) << c.what;
        EXPECT_NE(log_text().find("was moved to " + path + ".damaged"), std::string::npos) << c.what;
        // Clears the way, so that the next case cannot pass on the file this one left.
        std::filesystem::remove(path + ".damaged");
    }
    // Something other than a file in its place (a FIFO would hold the start up for ever).
    for (const bool fifo : {false, true}) {
        Engine_log.reset();
        std::filesystem::remove_all(path);
        if (fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(path);
        Key_bindings read{Key_bindings::Unread{}};
        EXPECT_FALSE(read.read_from(path));
        EXPECT_EQ(read.codes[0][0], defaults.codes[0][0]);
        // The reader has to look at the kind of the entry before it opens it, since opening a FIFO
        // for reading waits for a writer. The warning names what it found.
        EXPECT_NE(log_text().find("WARNING: The file " + path + " is a " + (fifo ? "FIFO" : "folder") +
                                  ", not a regular file; it is treated as missing."),
                  std::string::npos)
            << log_text();
        std::filesystem::remove_all(path);
    }

    Key_bindings missing{Key_bindings::Unread{}};
    // A missing file also returns false and gives the defaults. The result alone does not tell it
    // from a damaged one.
    EXPECT_FALSE(missing.read_from(dir + "/none.dat"));
    EXPECT_EQ(missing.codes[0][0], 17);
}

// A bad code costs that one binding and not the file: read_from still succeeds. Valid are -1 to
// 255, so 256 and -2 are the nearest values outside and 255 has to survive.
TEST_F(Key_bindings_test, CodesOutsideTheCodeSpaceReadAsUnbound) {
    keys.set_defaults();
    keys.codes[0][0] = 256;
    keys.codes[1][1] = -2;
    keys.codes[2][0] = 0x7FFFFFFF;
    keys.codes[3][1] = 255;
    // Written by the helper and not by write_to, so the bad codes are sure to be in the file as
    // they stand.
    write_file(path, controls_file(52, keys));
    Key_bindings read{Key_bindings::Unread{}};
    ASSERT_TRUE(read.read_from(path));
    EXPECT_EQ(read.codes[0][0], -1);
    EXPECT_EQ(read.codes[1][1], -1);
    EXPECT_EQ(read.codes[2][0], -1);
    EXPECT_EQ(read.codes[3][1], 255);
    EXPECT_EQ(read.codes[4][0], 33);
}

TEST_F(Key_bindings_test, AFailedWriteKeepsWhatWasThereAndSaysSo) {
    keys.set_defaults();
    // A folder in the file's place: nothing can be renamed over it, whoever runs the test.
    const std::string blocked = dir + "/blocked";
    // The file inside makes the folder non-empty, and its content shows afterwards that the failed
    // write left everything in place.
    write_file(blocked + "/keep", "old");
    EXPECT_FALSE(keys.write_to(blocked));
    EXPECT_EQ(read_file(blocked + "/keep"), "old");
    EXPECT_NE(log_text().find("Unable to write the controls file " + blocked), std::string::npos)
        << log_text();
}

TEST_F(Key_bindings_test, WriteGoesToTheApplicationDataFolder) {
    keys.set_defaults();
    EXPECT_NE(Key_bindings::file_path().find("/.local/share/"), std::string::npos);
    ASSERT_TRUE(keys.write());
    // Starts unbound, so the 253 checked below can come from nowhere but read().
    Key_bindings read{Key_bindings::Unread{}};
    EXPECT_TRUE(read.read());
    EXPECT_EQ(read.codes[6][1], 253);
}

// The user's file is the program start's to read: a new object has the default keys, whatever the file says.
TEST_F(Key_bindings_test, ANewObjectHasTheDefaultsUntilTheFileIsRead) {
    keys.set_defaults();
    keys.assign(5, 17);
    ASSERT_TRUE(keys.write());
    const Key_bindings made;
    EXPECT_EQ(made.codes[5][0], 57) << "the jump key of the defaults, not the file's";
    EXPECT_EQ(made.codes[0][0], 17);
    // Reading replaces the defaults the constructor gave, unbound keys included: key 0 goes from
    // 17 to -1.
    Key_bindings read_later;
    EXPECT_TRUE(read_later.read());
    EXPECT_EQ(read_later.codes[5][0], 17);
    EXPECT_EQ(read_later.codes[0][0], -1);
    // The path is the same for every object, so the file would still be there for a later test.
    std::filesystem::remove(Key_bindings::file_path());
}

// A code belongs to at most one game key. assign puts it in the primary place and clears it
// wherever another key had it, primary or secondary; the other code of that key stays.
TEST_F(Key_bindings_test, AssignTakesTheCodeFromEveryOtherKey) {
    keys.set_defaults();
    EXPECT_EQ(keys.assign(5, 17), 5); // W to "ui_jump"
    EXPECT_EQ(keys.codes[0][0], -1) << "ui_move_forward lost W";
    EXPECT_EQ(keys.codes[5][0], 17);
    EXPECT_EQ(keys.codes[5][1], 240) << "Gamepad A stays";
    // The code was a secondary one and becomes a primary one here. Key 4 loses just that half and
    // keeps 33.
    keys.assign(0, 243); // Gamepad Y, the secondary of "ui_action"
    EXPECT_EQ(keys.codes[4][1], -1);
    EXPECT_EQ(keys.codes[4][0], 33);
    EXPECT_EQ(keys.codes[0][0], 243);
    // Clearing the code everywhere after setting it would unbind the key that was just assigned.
    keys.assign(1, 31); // already its own primary: stays bound
    EXPECT_EQ(keys.codes[1][0], 31);
}

TEST_F(Key_bindings_test, UnboundKeysTheModuleDoesNotUseDoNotCount) {
    // All settings are zero, so the module has neither crouching nor advanced formations, and the
    // three keys unbound below belong to those two features.
    Module_settings settings{};
    keys.set_defaults();
    EXPECT_FALSE(keys.has_unbound_key(settings));
    keys.codes[game_key_crouch][0] = -1;
    keys.codes[game_key_order_7][0] = -1;
    keys.codes[game_key_order_8][0] = -1;
    EXPECT_FALSE(keys.has_unbound_key(settings)) << "no crouching, no advanced formations";
    settings.can_crouch = 1;
    EXPECT_TRUE(keys.has_unbound_key(settings));
    // Each setting is tried alone: with crouching off again, the next positive answer has to come
    // from the order keys.
    settings.can_crouch = 0;
    settings.use_advanced_formation = 1;
    EXPECT_TRUE(keys.has_unbound_key(settings));
    settings.use_advanced_formation = 0;
    // Both settings are off at this point, so key 12 is the one that counts. It has a secondary
    // code and no primary one.
    keys.codes[12][1] = 5;
    keys.codes[12][0] = -1;
    EXPECT_TRUE(keys.has_unbound_key(settings)) << "a secondary code does not make up for the primary";
}

TEST_F(Key_bindings_test, GameKeysFollowEitherCodeAndTheCaptureTakesTheHighestCode) {
    platform::Null_window_system windows;
    qorInput_manager input;
    // This test has its own window system and manager beside the fixture, so it also has to
    // release the devices itself at the end.
    input.create_devices(&windows.input());
    keys.set_defaults();
    auto key = [&](platform::Event_kind kind, int scancode) {
        platform::Window_event e;
        e.kind = kind;
        e.scancode = scancode;
        windows.push_event(e);
    };
    auto frame = [&] {
        platform::Window_event e;
        while (windows.poll_event(e)) {
        }
        input.update(0.02f);
    };
    key(platform::Event_kind::key_down, SDL_SCANCODE_A);
    key(platform::Event_kind::key_down, SDL_SCANCODE_D);
    frame();
    // Both keys went down in the same frame, A as 30 and D as 32, and the capture reports one
    // code, the highest. In the next frame they are merely held and it reports -1, so a key held
    // from before is not captured again.
    EXPECT_EQ(captured_key_code(input), 32) << "D, the higher code";
    EXPECT_TRUE(keys.went_down(3, input));
    frame();
    EXPECT_EQ(captured_key_code(input), -1);
    EXPECT_TRUE(keys.is_down(2, input));
    EXPECT_FALSE(keys.went_down(2, input));
    key(platform::Event_kind::key_up, SDL_SCANCODE_A);
    frame();
    EXPECT_TRUE(keys.released(2, input));
    windows.input().gamepad_connected = true;
    windows.input().gamepad.buttons = platform::gamepad_a;
    frame();
    EXPECT_TRUE(keys.went_down(5, input)) << "ui_jump by its secondary, Gamepad A";
    // D is still held here but is not new, so the capture sees the controller button alone.
    EXPECT_EQ(captured_key_code(input), 240);
    EXPECT_FALSE(keys.is_down(0, input));
    keys.codes[0][0] = -1;
    EXPECT_FALSE(keys.is_down(0, input)) << "an unbound code never matches";
    // Index 52 lies just past the last game key and answers false.
    EXPECT_FALSE(keys.is_down(52, input));
    input.release_devices();
}

TEST_F(Key_bindings_test, NamesOfGameKeysAndMapControls) {
    struct Case {
        int index;
        const char* name;
    };
    // Groups are numbered from their index: 30 is "Group 1" and 38 is "Group 9", so the number is
    // the index less 29. An index outside the table gives "unknown" and not an empty text.
    const Case game[] = {{0, "Move Forward"}, {9, "Use Ranged Weapon as Melee"},
                         {29, "Everyone"},    {30, "Group 1"},
                         {38, "Group 9"},     {39, "Others"},
                         {51, "Order 8"},     {52, "unknown"},
                         {-1, "unknown"}};
    for (const Case& c : game)
        EXPECT_STREQ(game_key_name(c.index).c_str(), c.name) << c.index;
    for (int k = 0; k < game_key_count; ++k)
        EXPECT_EQ(std::string(game_key_name(k).c_str()).find("STR NOT FOUND"), std::string::npos) << k;

    // The format is the language file's: a stray conversion prints as it stands.
    english_texts()["ui_group_value_control"] = "Group %d %s";
    // Key 33 is group 33 - 29 = 4. One number is filled in and the "%s" stays, since a printf with
    // this format would look for an argument that nobody passed.
    EXPECT_STREQ(game_key_name(33).c_str(), "Group 4 %s");
    // Puts the text back, because the map outlives this test.
    english_texts()["ui_group_value_control"] = "Group %d";
    // With no translations at hand the name shows which key was looked up, so a missing text can
    // be traced. The English host returns below, as the map controls need it.
    reset_app_host();
    EXPECT_STREQ(game_key_name(0).c_str(), "STR NOT FOUND: ui_move_forward");
    set_app_host(english);

    keys.set_defaults();
    const char* names[map_control_count] = {"Move Forward", "Move Backward", "Move Left",
                                            "Move Right",   "Zoom In",       "Zoom Out",
                                            "Wait",         "Select",        "Context Menu"};
    const char* texts[map_control_count] = {
        "W", "S", "A", "D", "Numpad +", "Numpad -", "Space", "Left Mouse Btn", "Right Mouse Btn"};
    for (int a = 0; a < map_control_count; ++a) {
        EXPECT_STREQ(map_control_name(a).c_str(), names[a]) << a;
        EXPECT_STREQ(map_control_key_text(a, keys).c_str(), texts[a]) << a;
    }
    // The map has no bindings of its own: "Move Left" shows the primary code of game key 2, so
    // taking A from that key empties the text here too.
    keys.assign(5, 30); // A away from "ui_move_left"
    EXPECT_STREQ(map_control_key_text(2, keys).c_str(), "No key assigned");
    EXPECT_STREQ(map_control_name(9).c_str(), "unknown");
}

// The text size is 0.65 of the row height unless the width that needs is more than the row has.
// The last check uses a room of 0.025 for two characters that need 0.02535, so both texts shrink
// to about 0.032; counting the four bytes of the accented text would halve that.
TEST_F(Key_bindings_test, RowTextShrinksOnlyWhenItDoesNotFit) {
    // h 0.05: size 0.0325; 4 characters need 4 x 0.0325 x 0.39 = 0.0507.
    Row_text_fit fit = fit_row_text("Ctrl", 0.05f, 10.0f, 2.0f, 1.0f); // room 0.475
    EXPECT_FLOAT_EQ(fit.size, 0.0325f);
    EXPECT_FLOAT_EQ(fit.x, 0.0f);
    // The vertical place depends on the size: 0.025 - 0.3 x 0.0325 = 0.01525.
    EXPECT_FLOAT_EQ(fit.y, 0.025f - 0.3f * 0.0325f);
    fit = fit_row_text("Ctrl", 0.05f, 1.5f, 2.0f, 1.0f); // room 0.05 x 1.5 - 0.05 / 2 = 0.05
    // 0.0507 is just over the room of 0.05, so the size drops in that proportion to about 0.03205,
    // and y follows the smaller size.
    const float w = 4 * 0.0325f * 0.39f;
    EXPECT_FLOAT_EQ(fit.size, 0.0325f * 0.05f / w);
    EXPECT_FLOAT_EQ(fit.y, 0.025f - 0.3f * fit.size);
    // Characters, not bytes, are counted.
    EXPECT_FLOAT_EQ(fit_row_text("\xC3\x9C\xC3\x9C", 0.05f, 1.0f, 2.0f, 1.0f).size,
                    fit_row_text("UU", 0.05f, 1.0f, 2.0f, 1.0f).size);
}

} // namespace
