// The profile screen: its character picture (the shadow, the module's tableau, the fit to the screen),
// the name dialog, deletions, the buttons a state allows, the results it reports and where it leads.
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Server_entry.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/shell/Pending_join.h"
#include "program/src/screens/Profile_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Script_meshes.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

namespace {

// These tests call refresh_character_image and fit_tableau_image directly on a Profile_window of
// the fixture's own, without window_manager. The window therefore gets its root by hand, and the
// global tableau table is swapped for a small one until TearDown.
class Profile_picture : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        add_piece("character_window_shadow", 0.3f, 0.45f);
        // The entries are moved aside, not copied. The clear that follows is still needed, because
        // a moved-from vector is valid but its contents are unspecified.
        saved_table = std::move(tableau_material_table.materials);
        tableau_material_table.materials.clear();
        saved_codes = tableau_material_table.engine_codes[4];
        // Every tableau shows a 0.4 x 0.6 rectangle.
        tableaus.emplace(0, 4);
        for (Tableau_material& entry : tableau_material_table.materials)
            entry.rectangle[3] = 0.6f;
        // A code of -1 means that the module lacks the tableau. A test that wants it drawn sets
        // the code to 0, the first entry of the table.
        tableau_material_table.engine_codes[4] = -1;
        window.root = add_window_root("profile", false);
        UI_manager.scaled_layout_option = 0;
    }
    // The tableaus are destroyed while the test's own entries are still in the table, and only
    // then do the saved ones return. In the other order that destruction would meet the restored
    // entries.
    void TearDown() override {
        tableaus.reset();
        tableau_material_table.materials = std::move(saved_table);
        // The count is kept apart from the vector, so moving the materials back does not correct
        // it.
        tableau_material_table.count = static_cast<int>(tableau_material_table.materials.size());
        tableau_material_table.engine_codes[4] = saved_codes;
        UI_manager.scaled_layout_option = 1;
        UI_manager.screen_width = 1024;
        UI_manager.screen_height = 768;
        Screens_test::TearDown();
    }
    // Returns the mesh's extent in x and writes its left edge to left. The box is computed again
    // on each call, because a fit changes the mesh between two measurements and a stored box would
    // describe the old shape.
    static float mesh_width(qorWidget_base* w, float& left) {
        qorVector lo, hi;
        w->mesh_at(0)->compute_bounding_box();
        w->mesh_at(0)->get_bounding_box(lo, hi, false);
        left = lo.x;
        return hi.x - lo.x;
    }

    Profile_window window;
    std::optional<Module_tableaus> tableaus;
    std::vector<Tableau_material> saved_table;
    int saved_codes = -1;
};

TEST_F(Profile_picture, NoProfileHidesTheShadowAndAModuleWithoutTheTableauShowsOnlyIt) {
    window.refresh_character_image(nullptr, -1);
    ASSERT_NE(window.character_shadow, nullptr);
    EXPECT_TRUE(window.character_shadow->state_flags & widget_hidden);
    EXPECT_EQ(window.character_image, nullptr);

    const Multiplayer_profile profile(qorString("Ayla"), 1);
    window.refresh_character_image(&profile, 0);
    EXPECT_FALSE(window.character_shadow->state_flags & widget_hidden);
    EXPECT_EQ(window.character_image, nullptr);

    tableau_material_table.engine_codes[4] = 0;
    window.refresh_character_image(&profile, 0);
    ASSERT_NE(window.character_image, nullptr);
    // The module's tableau draws the profile's picture: twice its index plus its gender.
    EXPECT_EQ(Module_tableaus::drawn(*window.character_image), (std::pair<int, int>{0, 0 * 2 + 1}));
    // The index comes from the argument: the same profile with index 2 and gender 1 gives 2 * 2 +
    // 1 = 5, where index 0 gave 1.
    window.refresh_character_image(&profile, 2);
    ASSERT_NE(window.character_image, nullptr);
    EXPECT_EQ(Module_tableaus::drawn(*window.character_image), (std::pair<int, int>{0, 2 * 2 + 1}));
}

// The picture is divided by the screen's aspect relative to 4:3. For 1920 x 1080 that is 1.7778 *
// 0.75 = 1.3333, so a width of 0.4 shrinks to 0.3 and the left edge moves to 0.2 - 0.15 = 0.05,
// which keeps the middle at 0.2.
TEST_F(Profile_picture, AWideScreenNarrowsAndCentresThePicture) {
    float left = 0.0f;
    auto* picture = new qorWidget_base;
    window.root->add_child(picture);
    picture->set_mesh(create_tableau_mesh(0, 0), 0);
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    fit_tableau_image(picture, 0, true);
    EXPECT_NEAR(mesh_width(picture, left), 0.4f, 1e-5f); // 4:3 keeps its width
    EXPECT_NEAR(left, 0.0f, 1e-5f);

    UI_manager.screen_width = 1920;
    UI_manager.screen_height = 1080;
    fit_tableau_image(picture, 0, true);
    const float narrowed = 0.4f / (1920.0f / 1080.0f * 0.75f);
    EXPECT_NEAR(mesh_width(picture, left), narrowed, 1e-5f);
    EXPECT_NEAR(left, 0.2f - narrowed / 2.0f, 1e-5f);

    // No assertion follows these two calls; the test passes if they return without using the null
    // widget or reading past the table.
    fit_tableau_image(nullptr, 0, true);
    fit_tableau_image(picture, 5, true); // outside the table: nothing
}

} // namespace

// The profile screen's frame: the name dialog's answers, deletions, the buttons a state allows, the
// network results it reports and where each button leads.
class Profile_screen : public Screens_test {
  protected:
    // The session, the network manager and the presentation table are globals that outlive a test,
    // so they are brought to a known state here and again in TearDown.
    void SetUp() override {
        Screens_test::SetUp();
        add_piece("mp_ui_profile", 1.0f, 0.75f);
        session().profiles.clear();
        session().current_profile = -1;
        network_context().manager.result_code = 0;
        network_context().manager.mode = network_mode_none;
        // This entry decides whether hosting is offered: 0 allows it, and one test sets -1 to see
        // the host button disabled.
        saved_admin_panel = presentation_table.engine_codes[4];
        presentation_table.engine_codes[4] = 0;
        Game& game = *current_game;
        // A profile's troop is its gender + 1, so genders 0 and 1 need troops 1 and 2, and three
        // entries are the least that hold them. The different face words, 0x1111 and 0x2222, let a
        // test tell which troop a face was copied from.
        game.troops = std::make_unique<Troop[]>(3);
        game.troop_count = 3;
        game.troops[1].face_codes[0][0] = 0x1111;
        game.troops[2].face_codes[0][0] = 0x2222;
        game.troops[2].flags = 1;
        language_string_table.set_text(qorString("ui_invalid_username"), qorString("Bad name"));
        for (int id : {window_loading, window_multiplayer_client, window_multiplayer_server, window_face_gen})
            probe(id);
    }
    void TearDown() override {
        session().profiles.clear();
        session().current_profile = -1;
        network_context().manager.result_code = 0;
        network_context().manager.mode = network_mode_none;
        presentation_table.engine_codes[4] = saved_admin_panel;
        Screens_test::TearDown();
    }
    static Multiplayer_session& session() { return network_context().session; }
    Profile_window& screen() { return *static_cast<Profile_window*>(window_manager.window(window_profile)); }
    Yes_no_window& question() { return *static_cast<Yes_no_window*>(window_manager.window(window_question)); }
    // current is stored without a range check, which one test uses to start with index 5 in a list
    // of one.
    void add_profiles(std::initializer_list<const char*> names, int current) {
        for (const char* name : names)
            session().profiles.emplace_back(qorString(name), 0);
        session().current_profile = current;
    }
    void open() { window_manager.switch_to_window(window_profile); }
    void frame() { window_manager.update_current_window(0.016f); }
    // Sets the activation bit on the widget itself, with no pointer position involved, and runs
    // one frame for the window to act on it. A failed ASSERT_NE leaves only this helper: the test
    // is marked as failed, but the caller goes on with its next line.
    void click(qorWidget_base* widget) {
        ASSERT_NE(widget, nullptr);
        widget->event_bits |= widget_event_activated;
        frame();
    }
    // The name dialog answered OK with a text and a gender.
    void answer_name(std::int32_t& answer, const char* name, int gender) {
        // The fields are filled in as the dialog would leave them, with 0 for its first button.
        // The pop must come before the frame, because the update goes to the current window and
        // the profile screen has to be that window to see the answer.
        screen().entered_name = name;
        screen().chosen_gender = gender;
        answer = 0;
        window_manager.pop_window(); // the question window goes; the screen below stays as it was
        frame();
    }
    static bool disabled(const qorWidget_base* w) { return (w->state_flags & widget_disabled) != 0; }
    // Searches the whole history, so a message from an earlier step counts too; a test that
    // repeats its steps has to clear the history first.
    static bool logged(const char* text) {
        for (const qorString& line : UI_manager.history)
            if (line == text) return true;
        return false;
    }

    int saved_admin_panel = -1;
};

TEST_F(Profile_screen, TheNameDialogAcceptsOnlyValidNamesAndANewProfileTakesItsTroopsFace) {
    // Blank input is dropped without a message, while an inner space or a length of 50 is refused
    // with one. Spaces around a name are trimmed off, and the brackets and signs of the last case
    // are allowed.
    struct Case {
        const char* name;
        int gender;
        bool accepted;
        bool refused_in_log;
    } cases[] = {
        {"   ", 0, false, false},
        {"a b", 0, false, true},
        {"  New_Player  ", 1, true, false},
        {"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij", 0, false, true}, // 50 characters
        {"[Clan]~x*-_9", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case leaves a profile and a refused one may leave a log line; without this
        // reset the checks of the next round would count them again.
        session().profiles.clear();
        session().current_profile = -1;
        UI_manager.history.clear();
        open();
        click(screen().create_button);
        ASSERT_EQ(window_manager.current_window_id(), window_question);
        EXPECT_EQ(question().open_mode, question_text_and_choice);
        EXPECT_EQ(question().initial_text, "New_Player");
        answer_name(screen().create_answer, c.name, c.gender);
        EXPECT_EQ(screen().create_answer, -1);
        EXPECT_EQ(logged("Bad name"), c.refused_in_log);
        ASSERT_EQ(session().profiles.size(), c.accepted ? 1u : 0u);
        if (!c.accepted) {
            EXPECT_EQ(window_manager.current_window_id(), window_profile);
            continue;
        }
        const Multiplayer_profile& made = session().profiles[0];
        EXPECT_EQ(session().current_profile, 0);
        EXPECT_EQ(made.gender, c.gender);
        // Of the accepted cases only the one with gender 1 has a name that differs from its input,
        // by the trimmed spaces, so the gender serves to pick the expected text.
        EXPECT_EQ(std::string(made.profile_name.c_str()), c.gender ? "New_Player" : c.name);
        EXPECT_EQ(made.face_code[0], c.gender ? 0x2222u : 0x1111u) << "the face of troop gender + 1";
        EXPECT_EQ(window_manager.current_window_id(), window_face_gen);
        const Game_window& faces = *window_manager.window(window_face_gen);
        EXPECT_EQ(faces.open_mode, 1);
        EXPECT_EQ(faces.subject_troop, c.gender + 1);
        EXPECT_EQ(faces.return_window, window_profile);
    }
}

TEST_F(Profile_screen, EditingRenamesTheCurrentProfileAndOpensTheFacesInEditMode) {
    add_profiles({"Ayla", "Berk"}, 1);
    open();
    click(screen().edit_button);
    EXPECT_EQ(question().initial_text, "Berk");
    answer_name(screen().edit_answer, "Cem", 1);
    EXPECT_EQ(std::string(session().profiles[1].profile_name.c_str()), "Cem");
    EXPECT_EQ(session().profiles[1].gender, 1);
    EXPECT_EQ(session().profiles.size(), 2u);
    EXPECT_EQ(window_manager.window(window_face_gen)->open_mode, 2);
    EXPECT_EQ(window_manager.window(window_face_gen)->subject_troop, 2);
}

TEST_F(Profile_screen, DeletingKeepsTheIndexInTheListAndTheLastOneLeavesOnlyCreateAndBack) {
    add_profiles({"A", "B", "C"}, 2);
    open();
    // Setting the answer directly skips the question window; 0 is its first button. The current
    // index was 2 in a list of three, and with two left it has to fall to 1 to stay inside.
    screen().delete_answer = 0;
    frame();
    ASSERT_EQ(session().profiles.size(), 2u);
    EXPECT_EQ(session().current_profile, 1) << "the new last profile";
    EXPECT_EQ(screen().delete_answer, -1);
    // The deletion is in the file at once.
    std::vector<Multiplayer_profile> read;
    std::int32_t current = -1;
    std::ifstream file(profiles_file_path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(read_profiles(bytes, read, current), Profiles_read::read);
    EXPECT_EQ(read.size(), 2u);

    session().profiles.resize(1);
    session().current_profile = 0;
    open();
    EXPECT_FALSE(disabled(screen().host_button));
    screen().delete_answer = 0;
    frame();
    EXPECT_TRUE(session().profiles.empty());
    EXPECT_EQ(session().current_profile, -1);
    for (qorWidget_base* w :
         {screen().join_button, screen().host_button, screen().edit_button, screen().delete_button})
        EXPECT_TRUE(disabled(w));
    EXPECT_FALSE(disabled(screen().create_button));
    EXPECT_FALSE(disabled(screen().exit_button));
    EXPECT_TRUE(screen().character_shadow->state_flags & widget_hidden);
}

// Both conditions are set before the screen opens. With one profile the index 5 becomes 0, and the
// missing panel turns off hosting while joining stays available.
TEST_F(Profile_screen, WithoutTheAdminPanelHostingIsNotOfferedAndAFileIndexPastTheListIsNotUsed) {
    add_profiles({"A"}, 5);
    presentation_table.engine_codes[4] = -1;
    open();
    EXPECT_EQ(session().current_profile, 0);
    EXPECT_TRUE(disabled(screen().host_button));
    EXPECT_FALSE(disabled(screen().join_button));
}

TEST_F(Profile_screen, EachResultCodeShowsItsTextOnceAndIsCleared) {
    const std::map<int, const char*> texts = {{2, "ui_error_server_full"},
                                              {3, "ui_error_server_full_for_non_private"},
                                              {4, "ui_error_server_password_incorrect"},
                                              {7, "ui_error_username_taken"},
                                              {8, "ui_unable_to_connect_to_server"},
                                              {9, "ui_connection_to_server_is_lost"},
                                              {10, "ui_unable_to_connect_to_server"},
                                              {11, "ui_error_banned_from_server"},
                                              {12, "ui_kicked_from_server"},
                                              {13, "ui_error_too_many_joins_from_address"},
                                              {14, "ui_error_join_timed_out"},
                                              {5, "ui_error_join_refused"}};
    for (const auto& [code, key] : texts) {
        SCOPED_TRACE(code);
        // Codes 8 and 10 share one key, so the text is set afresh in each round: when code 10 is
        // reached, that key reads "text of 10". The map runs in key order, so 5 comes right after
        // 4 although it is listed last.
        language_string_table.set_text(qorString(key),
                                       qorString(("text of " + std::to_string(code)).c_str()));
        open();
        network_context().manager.result_code = code;
        frame();
        EXPECT_EQ(network_context().manager.result_code, 0);
        ASSERT_EQ(window_manager.current_window_id(), window_question);
        EXPECT_EQ(std::string(question().text.c_str()), "text of " + std::to_string(code));
        EXPECT_EQ(question().open_mode, question_message);
        // The screen is opened again with the code already 0. A second question here would mean
        // that the result had been kept.
        open();
        frame();
        EXPECT_EQ(window_manager.current_window_id(), window_profile) << "shown once";
    }
}

TEST_F(Profile_screen, JoinAndHostSetTheRoleWriteTheFileAndComeBackHere) {
    struct Case {
        bool join;
        int window;
        int role;
    } cases[] = {{true, window_multiplayer_client, network_mode_client},
                 {false, window_multiplayer_server, network_mode_server}};
    for (const Case& c : cases) {
        // Without the removal, a file from an earlier round or test could satisfy the existence
        // check at the end.
        std::remove(profiles_file_path().c_str());
        session().profiles.clear();
        add_profiles({"Ayla"}, 0);
        window_manager.window(c.window)->return_window = 0;
        open();
        click(c.join ? screen().join_button : screen().host_button);
        EXPECT_EQ(window_manager.current_window_id(), c.window);
        EXPECT_EQ(window_manager.window(c.window)->return_window, window_profile);
        EXPECT_EQ(network_context().manager.mode, c.role);
        EXPECT_TRUE(std::ifstream(profiles_file_path()).good());
    }
}

TEST_F(Profile_screen, BackReloadsTheModuleForTheMainMenuWithoutTheGame) {
    ASSERT_NE(current_game, nullptr); // the fixture's, which its session owns
    open();
    click(screen().exit_button);
    EXPECT_EQ(current_game, nullptr);
    EXPECT_EQ(window_manager.current_window_id(), window_loading);
    EXPECT_EQ(window_manager.window(window_loading)->open_mode, loading_main_menu);
}

TEST_F(Profile_screen, ThePendingJoinLeadsToTheBrowserOnlyWithAProfile) {
    // The flag is set once for both calls, so the first, which has no profile to join with, must
    // leave it standing for the second.
    pending_join.active = 1;
    open_multiplayer_screens();
    EXPECT_EQ(window_manager.current_window_id(), window_profile);
    add_profiles({"Ayla"}, 0);
    open_multiplayer_screens();
    EXPECT_EQ(window_manager.current_window_id(), window_multiplayer_client);
    EXPECT_EQ(window_manager.window(window_multiplayer_client)->return_window, window_profile);
    EXPECT_EQ(network_context().manager.mode, network_mode_client);
    pending_join.clear();
}

// While the screen shows a profile, its profile troop (gender + 1) wears the profile's face for the
// module's tableau to draw; another profile lends its own instead, and leaving the screen or creating a
// profile gives the troop its own face back.
TEST_F(Profile_screen, TheShownProfilesTroopWearsItsFaceUntilTheScreenCloses) {
    // Swaps in a table with one default entry, and code 0 points at it, so that the module counts
    // as having the tableau.
    std::vector<Tableau_material> saved = std::move(tableau_material_table.materials);
    const int saved_code = tableau_material_table.engine_codes[4];
    tableau_material_table.materials.clear();
    tableau_material_table.materials.emplace_back();
    tableau_material_table.engine_codes[4] = 0;
    add_profiles({"Aylin", "Berk"}, 0);
    session().profiles[0].gender = 1;
    session().profiles[0].face_code[0] = 0xA;
    session().profiles[1].face_code[0] = 0xB;
    const Troop* troops = current_game->troops.get();
    open();
    EXPECT_EQ(troops[2].face_codes[0][0], 0xAu) << "the woman's troop wears Aylin's face";
    EXPECT_EQ(troops[1].face_codes[0][0], 0x1111u);
    // The combo is moved to Berk and its event raised by hand. Berk has gender 0, so troop 2 gets
    // its 0x2222 back and troop 1 wears 0xB.
    screen().profiles_combo->set_int_value(1);
    screen().profiles_combo->event_bits |= widget_event_activated;
    frame();
    EXPECT_EQ(troops[2].face_codes[0][0], 0x2222u) << "given back";
    EXPECT_EQ(troops[1].face_codes[0][0], 0xBu) << "the man's troop wears Berk's face";
    click(screen().create_button);
    // Cem has gender 0 as well and starts from troop 1, which has been wearing Berk's 0xB. Its own
    // face must return before the copy, or Cem would begin with 0xB instead of 0x1111.
    answer_name(screen().create_answer, "Cem", 0);
    EXPECT_EQ(session().profiles.back().face_code[0], 0x1111u) << "a new profile starts from the troop's own";
    EXPECT_EQ(troops[1].face_codes[0][0], 0x1111u) << "the face generator edits the troop's own face";
    open();
    window_manager.switch_to_window(window_loading);
    EXPECT_EQ(troops[1].face_codes[0][0], 0x1111u) << "leaving gives it back";
    EXPECT_EQ(troops[2].face_codes[0][0], 0x2222u);
    tableau_material_table.materials = std::move(saved);
    tableau_material_table.engine_codes[4] = saved_code;
}
