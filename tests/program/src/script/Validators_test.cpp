#include "program/src/data/Game_session.h"
#include "program/src/services/Null_providers.h"
#include "script_test_support.h"

#include "program/src/data/Action_set.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Postfx_params_table.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/script/Script_validators.h"
#include "program/src/shell/Music_track.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Config.h"
#include "qor/ui/Presentation_runtime.h"

#include <cstdio>

namespace {

Game& game() {
    // Relies on set_game pointing current_game at the new game, since the next line dereferences
    // it. Table entries that write a count in the game therefore work even after
    // clear_current_game.
    if (!current_game) game_session().set_game(std::make_unique<Game>());
    return *current_game;
}

// State the hook-backed validators read.
int network_role = 0;
// Slots 0 to 250, so that 250, the highest id the tests expect to pass as a group, is still a
// legal index.
bool active_players[251] = {};

// The running presentation whose overlays the overlay ids name; made once, never ended (the program's
// context may still mark it when the process ends).
Presentation_runtime& overlay_runtime() {
    static Presentation_runtime* runtime = new Presentation_runtime;
    return *runtime;
}

// n overlays shown; none: no presentation runs.
void show_overlays(int n) {
    // The runtime is shared by all tests in the process, so the old overlays go first; otherwise a
    // second call with 3 would leave 6.
    overlay_runtime().clear_overlays();
    for (int i = 0; i < n; ++i)
        overlay_runtime().add_overlay(nullptr);
    // With n at 0 the pointer is left as it is: a runtime made current earlier stays current, with
    // no overlays in it.
    if (n > 0) current_presentation_runtime = &overlay_runtime();
}
int agents_in_pool = 0;
int objects_in_pool = 0;

// A table of n valid ids for each validator, or its fixed range.
struct Validator_case {
    const char* name;
    // A plain function pointer, so only lambdas without captures fit. The string entries use one
    // to fix the tag that check_string_id takes as its second argument.
    bool (*check)(int id);
    void (*make_table)(int n); // null: the range is fixed
    // Half-open: first_valid passes and end_valid is the first id refused. Trigger parameters with
    // 1 and 9 accept 1 to 8 and refuse 0 and 9. Where make_table is set, end_valid has to equal
    // the 3 that the bounds test passes to it.
    int first_valid, end_valid;
    const char* message; // filled with the opcode and the id
};

// Most of the table functions set only a count, with no records behind it, so a validator that
// began to read the record itself would need one made here. The agent entry has to stay last in
// meaning, not in place: the bounds test looks for its message for id 3 in the log.
const Validator_case validator_cases[] = {
    {"trigger parameter", check_trigger_parameter_id, nullptr, 1, 9,
     "SCRIPT ERROR ON OPCODE %d: Invalid Trigger Parameter ID: %d"},
    {"register", check_register_id, nullptr, 0, 128, "SCRIPT ERROR ON OPCODE %d: Invalid Register ID: %d"},
    {"presentation", check_presentation_id, [](int n) { presentation_table.count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Presentation ID: %d"},
    {"game string", [](int id) { return check_string_id(id, tag_game_string); },
     [](int n) { string_tables.game_string_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid String ID: %d"},
    {"quick string", [](int id) { return check_string_id(id, tag_quick_string); },
     [](int n) { string_tables.quick_string_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Quick String ID: %d"},
    {"string register", [](int id) { return check_string_id(id, tag_literal); }, nullptr, 0, 128,
     "SCRIPT ERROR ON OPCODE %d: Invalid String Register ID: %d"},
    {"overlay", check_overlay_id, show_overlays, 0, 3, "SCRIPT ERROR ON OPCODE %d: Invalid Overlay ID: %d"},
    {"mesh", check_mesh_id, [](int n) { module_mesh_table.count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Mesh ID: %d"},
    {"menu", check_menu_id, [](int n) { game_menu_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Menu ID: %d"},
    {"troop", check_troop_id, [](int n) { game().troop_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Troop ID: %d"},
    {"quest", check_quest_id, [](int n) { game().quest_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Quest ID: %d"},
    {"info page", check_info_page_id, [](int n) { game().info_page_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Info_page ID: %d"},
    {"faction", check_faction_id, [](int n) { game().faction_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Faction ID: %d"},
    {"item kind", check_item_kind_id, [](int n) { item_kind_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Item Kind ID: %d"},
    {"scene", check_scene_id, [](int n) { game().scene_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Scene ID: %d"},
    {"mission template", check_mission_template_id, [](int n) { mission_template_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Mission Template ID: %d"},
    {"party template", check_party_template_id, [](int n) { party_template_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Party Template ID: %d"},
    {"map icon", check_map_icon_id, [](int n) { map_icon_count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Map Icon ID: %d"},
    {"particle system", check_particle_system_id, [](int n) { particle_system_table.count = n; }, 0, 3,
     "SCRIPT WARNING ON OPCODE %d: Invalid particle_system ID: %d"},
    {"scene prop", check_scene_prop_id, [](int n) { scene_prop_kind_count = n; }, 0, 3,
     "SCRIPT WARNING ON OPCODE %d: Invalid Scene_prop ID: %d"},
    {"sound", check_sound_id, [](int n) { sound_kind_table.count = n; }, 0, 3,
     "SCRIPT WARNING ON OPCODE %d: Invalid Sound ID: %d"},
    {"postfx", check_postfx_param_id, [](int n) { postfx_params_count = n; }, 0, 3,
     "SCRIPT WARNING ON OPCODE %d: Invalid Postfx_param ID: %d"},
    {"tableau", check_tableau_id, [](int n) { tableau_material_table.count = n; }, 0, 3,
     "SCRIPT WARNING ON OPCODE %d: Invalid Tableau ID: %d"},
    {"animation", check_animation_id, [](int n) { action_set.count = n; }, 0, 3,
     "SCRIPT ERROR ON OPCODE %d: Invalid Animation ID: %d"},
    {"group (single player)", check_group_id, nullptr, 0, 8,
     "SCRIPT ERROR ON OPCODE %d: Invalid Group ID: %d"},
    {"track", check_track_id, [](int n) { music_track_count = n; }, 0, 3,
     "SCRIPT WARNING ON OPCODE %d: Invalid Track ID: %d"},
    {"prop instance", check_prop_instance_id, [](int n) { objects_in_pool = n; }, 0, 3,
     "SCRIPT WARNING ON OPCODE %d: Invalid Scene_prop Instance ID: %d"},
    {"agent", check_agent_id, [](int n) { agents_in_pool = n; }, 0, 3,
     "SCRIPT WARNING ON OPCODE %d: Invalid Agent ID: %d"},
};

// Agent 1 of a pool of 4 is not in use; every object is.
class Validator_pools : public Null_mission_service {
  public:
    int agent_count() override { return agents_in_pool; }
    // The size test keeps agent 1 valid in the pool of 3 that the bounds test uses, where ids 0 to
    // 2 must all pass.
    bool is_agent_in_use(int agent) override { return agent != 1 || agents_in_pool != 4; }
    int mission_object_count() override { return objects_in_pool; }
    bool is_mission_object_in_use(int) override { return true; }
};

// The role the test gives and the players it makes active.
class Validator_network : public Null_network_service {
  public:
    // The qualifier is needed: inside the class the bare name means this method, not the variable.
    int network_role() override { return ::network_role; }
    // The index is not checked here, so only 0 to 250 may be passed.
    bool is_player_active(int player) override { return active_players[player]; }
};

class Validators : public Script_test {
  protected:
    Validator_pools pools;
    Validator_network network;

    void SetUp() override {
        // Runs first because it resets the virtual machine; the opcode and statement set below
        // would otherwise not be sure to last.
        Script_test::SetUp();
        network_role = 0;
        for (bool& active : active_players)
            active = false;
        show_overlays(0);
        agents_in_pool = 0;
        objects_in_pool = 0;
        program_context().set_network(network);
        program_context().set_mission(pools);
        vm_current_opcode = 1234;
        vm_current_statement = 7;
    }
    void TearDown() override {
        // Comes before the base teardown because the entries that go through game() create a game
        // when none is current, as after the test that clears it. The base then clears that game
        // too.
        for (const Validator_case& c : validator_cases)
            if (c.make_table) c.make_table(0);
        Script_test::TearDown();
    }

    // Repeats the opcode 1234 and statement 7 planted in SetUp, so the two places must change
    // together. An agent warning for id 3 becomes "SCRIPT WARNING ON OPCODE 1234: Invalid Agent
    // ID: 3; LINE NO: 7:".
    static std::string expected(const char* format, int id) {
        char text[600];
        std::snprintf(text, sizeof text, format, 1234, id);
        return std::string(text) + "; LINE NO: 7:";
    }
};

TEST_F(Validators, BoundsAndMessages) {
    for (const Validator_case& c : validator_cases) {
        SCOPED_TRACE(c.name);
        if (c.make_table) {
            // Before the table exists nothing is valid.
            shown.clear();
            // For the troop entry, the first that uses game(), this runs with no current game at
            // all; the later game entries find the one it made.
            EXPECT_FALSE(c.check(0));
            c.make_table(3);
        }
        for (int id = c.first_valid; id < c.end_valid; ++id)
            ASSERT_TRUE(c.check(id)) << id;
        shown.clear();
        // The refusal above or the previous entry may have left the flag set, so it is cleared to
        // make the check after the loop count for this entry.
        vm_error_flag = 0;
        // Both neighbours of the range and the lowest int, written as a subtraction because
        // 2147483648 does not fit an int. For registers the ids are -1, 128 and that minimum.
        for (int id : {c.first_valid - 1, c.end_valid, -2147483647 - 1}) {
            EXPECT_FALSE(c.check(id)) << id;
            // Must stop the test here, since back() on an empty list is undefined.
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back().text, expected(c.message, id));
            EXPECT_EQ(shown.back().colour, 0xFFFF5555u);
        }
        // Holds for the entries worded as warnings as well as for the errors.
        EXPECT_EQ(vm_error_flag, 1);
    }
    EXPECT_NE(log_text().find(expected("SCRIPT WARNING ON OPCODE %d: Invalid Agent ID: %d", 3) + "\n"),
              std::string::npos);
}

TEST_F(Validators, UnusedRecordsAreInvalid) {
    agents_in_pool = 4; // agent 1 is out of use while the pool holds more than 3
    EXPECT_TRUE(check_agent_id(0));
    EXPECT_FALSE(check_agent_id(1));

    Game& g = game();
    for (int i = 0; i < 4; ++i)
        g.parties.allocate();
    // Of the four parties, 1 is now removed and 2 is marked, which leaves 0 and 3 valid; 4 and -1
    // lie outside.
    g.parties.remove(1);
    g.parties.get(2).in_use = 2; // marked for removal
    EXPECT_TRUE(check_party_id(0));
    EXPECT_TRUE(check_party_id(3));
    shown.clear();
    for (int id : {1, 2, 4, -1})
        EXPECT_FALSE(check_party_id(id));
    EXPECT_EQ(shown.back().text, expected("SCRIPT ERROR ON OPCODE %d: Invalid Party ID: %d", -1));
    // The reference g is dead from here on. Party 0 passed a moment ago, so the next refusal comes
    // from the missing game alone.
    clear_current_game();
    EXPECT_FALSE(check_party_id(0));

    // The second argument is the number of parameters: with 3 the last valid id is 2, and with 0
    // not even id 0 passes.
    EXPECT_TRUE(check_script_parameter_id(2, 3));
    EXPECT_FALSE(check_script_parameter_id(3, 3));
    EXPECT_FALSE(check_script_parameter_id(0, 0));
    EXPECT_EQ(shown.back().text, expected("SCRIPT ERROR ON OPCODE %d: Invalid Script Parameter ID: %d", 0));
    // Tags other than strings, quick strings and string registers pass unchecked.
    EXPECT_TRUE(check_string_id(-5, 4));
}

TEST_F(Validators, SoundAndMusicChecksAreSilentWhileDisabled) {
    sound_kind_table.count = 3;
    music_track_count = 3;
    config.disable_sound = 1;
    EXPECT_FALSE(check_sound_id(99999));
    // Disabling sound silences the track check too, while disabling music, further down, affects
    // tracks only.
    EXPECT_FALSE(check_track_id(3));
    config.disable_sound = 0;
    config.disable_music = 1;
    EXPECT_FALSE(check_track_id(3));
    EXPECT_TRUE(check_sound_id(2));
    // Covers the three refusals so far and must come before the one below, which does post a line.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(vm_error_flag, 0);
    EXPECT_FALSE(check_sound_id(3)); // music off does not silence sounds
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(Validators, NetworkRoleDecidesPlayersTeamsAndGroups) {
    active_players[5] = true;
    // Single player: no player or team id is valid, groups are the 8 teams.
    EXPECT_FALSE(check_player_id(5));
    EXPECT_FALSE(check_team_id(0));
    EXPECT_TRUE(check_group_id(7));
    EXPECT_FALSE(check_group_id(250));
    EXPECT_EQ(shown[0].text, expected("SCRIPT WARNING ON OPCODE %d: Invalid Player ID: %d", 5));
    EXPECT_EQ(shown[1].text, expected("SCRIPT WARNING ON OPCODE %d: Invalid Team ID: %d", 0));
    for (int role : {1, 2, 3}) {
        network_role = role;
        EXPECT_TRUE(check_player_id(5));
        EXPECT_FALSE(check_player_id(6)); // not connected
        EXPECT_FALSE(check_player_id(250));
        EXPECT_TRUE(check_team_id(1));
        EXPECT_FALSE(check_team_id(2));
        EXPECT_TRUE(check_group_id(5));
        // Passes although slot 250 is not active, and although the same number was refused as a
        // player id above.
        EXPECT_TRUE(check_group_id(250));
        // The same id passed as a group in single player, where the range is 0 to 7.
        EXPECT_FALSE(check_group_id(7)); // no player in slot 7
        EXPECT_FALSE(check_group_id(251));
    }
}

} // namespace
