#include "program/src/multiplayer/Session_scenes.h"

#include "program/src/data/Game.h"
#include "tests/program/src/multiplayer/Session_module.h"

#include <gtest/gtest.h>

namespace {

// The scene id a server names or a command-line host asks for, looked up in the module's scene table:
// the whole id must match, and nothing is found without a game.
TEST(Session_scenes, FindsASceneByItsWholeIdAndNothingWithoutAGame) {
    struct Case {
        const char* id;
        int index;
    };
    {
        Module_scenes scenes{{"scn_0", "scn_ford", "scn_ford_2"}};
        for (const Case& c : {Case{"scn_0", 0}, Case{"scn_ford", 1}, Case{"scn_ford_2", 2},
                              Case{"scn_for", -1}, Case{"scn_nowhere", -1}, Case{"", -1}})
            EXPECT_EQ(find_scene_id(c.id), c.index) << c.id;
    }
    const Scoped_current_game no_game(nullptr);
    ASSERT_EQ(current_game, nullptr);
    EXPECT_EQ(find_scene_id("scn_ford"), -1);
}

} // namespace
