// The command line read as the program reads it: each bad argument named with what is wrong, and a few
// good ones read into their options.
#include "program/src/app/Program_options.h"
#include "program/src/app/Window_options.h"
#include "program/src/missions/Battle_weather.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads the arguments after the program's name; the complaint, empty when they were read.
std::string read_options(std::vector<std::string> arguments, Program_options& options) {
    // parse_options gets the list in the shape main receives it, so element 0 must be the
    // program's name. The insert has to come before the pointers are taken, since growing the
    // vector may move its strings and leave earlier pointers dangling.
    arguments.insert(arguments.begin(), "sorvantel");
    std::vector<char*> argv;
    // The pointers reach into the strings of the by-value parameter, so they hold until this
    // function returns. Looping by reference matters: a copy would die at the end of each pass.
    for (std::string& a : arguments)
        argv.push_back(a.data());
    std::string error;
    const bool read = parse_options(static_cast<int>(argv.size()), argv.data(), options, error);
    // The result and the text must agree: true with no text, or false with some. Without this
    // check, a refusal that gave no reason would return an empty string and pass for a good read.
    EXPECT_EQ(read, error.empty()) << error;
    return read ? std::string() : error;
}

class Program_options_test : public ::testing::Test {
  protected:
    // A --window or --weather argument is handed on as it is read: the next test starts without it.
    void TearDown() override {
        clear_window_request();
        battle_weather_request = Battle_weather_request{};
    }
};

} // namespace

// Each row is a whole command line with its exact complaint, so rewording a message in the parser
// means changing it here too. Some rows pin down where a value ends: in "-sm --headless" the
// second word is not taken as a module name, and in "--battle --scene" it is not taken as a scene
// id but counts as a second view.
TEST_F(Program_options_test, NamesEachBadArgumentWithWhatIsWrong) {
    const struct {
        std::vector<std::string> arguments;
        const char* said;
    } bad[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"foo"}, "unexpected argument 'foo'"},
        {{"-sm"}, "-sm needs a module name"},
        {{"-sm", "--headless"}, "-sm needs a module name"},
        {{"--scene", "../etc"}, "--scene needs a scene id of letters, digits, '_' and '-', not '../etc'"},
        {{"--headless", "--ai-mesh"}, "--ai-mesh shows the mesh of the scene --scene views"},
        {{"--headless", "--quit-after-frames=0"},
         "--quit-after-frames needs a whole number from 1 to 1000000000, not '0'"},
        {{"--quit-after-frames", "100"},
         "--quit-after-frames takes its value after '=': write --quit-after-frames=100"},
        {{"--screenshot"}, "--screenshot takes its value after '=': write --screenshot=FILE"},
        {{"--window", "6"}, "window 6 opens with --campaign"},
        {{"--window", "22"}, "window 22 opens with --presentation"},
        {{"--window", "24"},
         "--window needs the id of a window in the table (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "
         "12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, "
         "23, 25, 26, 27, 28, 29, 30, 31), "
         "not '24'"},
        {{"--menu", "../town"}, "--menu needs a menu id of letters, digits, '_' and '-', not '../town'"},
        {{"--menu", "town", "--window", "0"},
         "--scene, --widgets, --presentation, --window, --menu and --battle each open their own "
         "view: give one"},
        {{"--battle", "../scn_marsh_field"},
         "--battle needs a scene id of letters, digits, '_' and '-', not '../scn_marsh_field'"},
        {{"--battle", "--scene"},
         "--scene, --widgets, --presentation, --window, --menu and --battle each open their own "
         "view: give one"},
        {{"--window", "10"}, "window 10 opens with --battle"},
        {{"--edit", "../scn_reed_village"},
         "--edit needs a scene id of letters, digits, '_' and '-', not '../scn_reed_village'"},
        {{"--host=../x,mp_skirmish"},
         "--host takes a scene id and a mission template id: --host=<scene>,<template>, not "
         "'../x,mp_skirmish'"},
        {{"--join=127.0.0.1:70000"}, "--join needs a port from 1 to 65535 after ':', not '70000'"},
        {{"--join=:7240"}, "--join needs a server address: --join=<address>[:<port>]"},
        {{"--join=127.0.0.1", "--name=a b"},
         "--name needs at most 49 letters, digits and _ [ ] * - ~, not 'a b'"},
        {{"--name=Wren"}, "--name is the name --join joins with"},
        {{"--host", "--join=127.0.0.1"}, "--host and --join each start their own session: give one"},
        {{"--host", "--battle"}, "--host and --join open the battle screen themselves: give no other view"},
    };
    for (const auto& c : bad) {
        // Several rows begin with the same argument, such as --window, so the trace alone may not
        // single out the row; the expected text printed on failure does.
        SCOPED_TRACE(c.arguments.front());
        // Fresh options for each row keep a view set by one row from clashing with the view of the
        // next.
        Program_options options;
        EXPECT_EQ(read_options(c.arguments, options), c.said);
        // TearDown runs once, after the whole table, so a window requested by one row has to be
        // dropped here before the next is read.
        clear_window_request();
    }
}

TEST_F(Program_options_test, ReadsTheOptionsAUserGives) {
    Program_options options;
    // A failed read stops the test here, as the checks below mean nothing on half-filled options.
    ASSERT_EQ(read_options({"--headless", "--quit-after-frames=620", "-sm", "Duzeza", "--battle",
                            "scn_marsh_field", "--weather=21,rain"},
                           options),
              "");
    EXPECT_TRUE(options.headless);
    EXPECT_TRUE(options.skip_launcher) << "--headless needs no launcher";
    EXPECT_EQ(options.quit_after_frames, 620);
    EXPECT_EQ(options.module, "Duzeza");
    EXPECT_TRUE(options.battle);
    EXPECT_EQ(options.battle_scene, "scn_marsh_field");
    // The weather lands in the shared request, not in the options: "21,rain" splits at the comma
    // into hour 21 and the rain flag.
    EXPECT_EQ(battle_weather_request.hour, 21.0f);
    EXPECT_TRUE(battle_weather_request.rain);
    // The arguments are joined by single spaces, with the program's name in front.
    EXPECT_EQ(
        options.arguments,
        "sorvantel --headless --quit-after-frames=620 -sm Duzeza --battle scn_marsh_field --weather=21,rain");

    Program_options join;
    // The address and port part at the colon. --name is accepted here because --join is given too;
    // alone it is refused in the table above.
    ASSERT_EQ(read_options({"--join=10.0.0.7:7300", "--name=Wren"}, join), "");
    EXPECT_EQ(join.join_address, "10.0.0.7");
    EXPECT_EQ(join.join_port, 7300);
    EXPECT_EQ(join.name, "Wren");
    EXPECT_TRUE(join.skip_launcher);

    Program_options host;
    ASSERT_EQ(read_options({"--host=scn_reed_village,mp_skirmish"}, host), "");
    EXPECT_TRUE(host.host);
    EXPECT_EQ(host.host_scene, "scn_reed_village");
    EXPECT_EQ(host.host_template, "mp_skirmish");

    Program_options edit;
    ASSERT_EQ(
        read_options({"--edit=scn_reed_village", "--screenshot=/tmp/x.png", "--quit-after-frames=3"}, edit),
        "");
    // --edit also switches the battle on and puts its scene id in battle_scene, so code that reads
    // battle alone sees an edit run as well.
    EXPECT_TRUE(edit.battle);
    EXPECT_TRUE(edit.edit);
    EXPECT_EQ(edit.battle_scene, "scn_reed_village");
    EXPECT_EQ(edit.screenshot, "/tmp/x.png");
}
