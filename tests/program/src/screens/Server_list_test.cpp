// The server browser's table: rows from the browser's entries, the filter and its summary, and the
// checks before a join.
#include "tests/program/src/screens/screens_test_support.h"
#include "tests/program/src/script/script_test_support.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/multiplayer/Server_entry.h"
#include "program/src/screens/Multiplayer_client_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/shell/Pending_join.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorTable_widget.h"

#include <memory>

namespace {

// Runs the table code of the multiplayer client window on an instance of its own that is never
// opened, so SetUp builds by hand the widgets this code reads. Tests fill the table with entries
// from server(), change a filter widget, and read the rows, the summary or the question that
// check_join puts up in the shared window manager. The table is deleted directly in TearDown,
// while the other widgets are held by owned. The last test needs no window and checks
// favourite_is_stale on plain numbers.
class Server_list : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        // The manager's array holds raw pointers, so the old window is deleted before its slot is
        // reused. question() casts this slot to Yes_no_window without a check, so it must hold
        // one.
        delete window_manager.windows[window_question];
        window_manager.windows[window_question] = new Yes_no_window;
        saved_module = current_module_name;
        saved_versions[0] = module_version;
        saved_versions[1] = compatible_module_version;
        current_module_name = "Duzeza";
        module_version = compatible_module_version = 1010;
        // The hidden servers are counted first, then the players on them.
        language_string_table.set_text(qorString("ui_filter_info"), qorString("%d hidden, %d players"));
        language_string_table.set_text(qorString("ui_download_module_new_version_question"),
                                       qorString("New %d.%d.%d.%d here %d.%d.%d.%d"));
        language_string_table.set_text(qorString("ui_download_module_old_version_question"),
                                       qorString("Old %d.%d.%d.%d here %d.%d.%d.%d"));
        language_string_table.set_text(qorString("ui_download_module_question"), qorString("Download?"));
        window.server_table = new qorTable_widget(qorString("servers_list"));
        window.server_table->set_size(1.0f, 0.5f);
        window.add_server_columns();
        window.filter_toggle = own(new qorWidget_base);
        window.has_players_box = own(new qorCheck_box_widget);
        window.password_free_box = own(new qorCheck_box_widget);
        window.version_compatible_box = own(new qorCheck_box_widget);
        auto* ping_limit = own(new qorCombo_button);
        // The filter works with the item's index, so the order counts: 2 stands for 100 ms and 3
        // for 150 ms.
        for (const char* item : {"off", "75", "100", "150", "200"})
            ping_limit->add_item(qorString(item));
        window.ping_limit_choice = ping_limit;
        window.filter_summary_text = own(new qorWidget_base);
    }
    void TearDown() override {
        delete window.server_table;
        owned.clear();
        current_module_name = saved_module;
        module_version = saved_versions[0];
        compatible_module_version = saved_versions[1];
        Screens_test::TearDown();
    }
    // Gives the widget to owned, which deletes it in TearDown, and returns the plain pointer in
    // its own type for the window to use.
    template <class W> W* own(W* widget) {
        owned.emplace_back(widget);
        return widget;
    }
    // The entries share one address and port, so a test that has to tell servers apart changes the
    // address itself.
    static Server_entry server(const char* name, int ping, int players = 3) {
        Server_entry s;
        s.address = "10.0.0.1";
        s.port = 7240;
        s.server_name = name;
        s.module_name = "Duzeza";
        s.multiplayer_version = multiplayer_game_version;
        s.module_version = 1010;
        s.ping = ping;
        s.players = players;
        s.max_players = 16;
        return s;
    }
    Yes_no_window& question() { return *static_cast<Yes_no_window*>(window_manager.window(window_question)); }

    Multiplayer_client_window window;
    std::vector<std::unique_ptr<qorWidget_base>> owned;
    qorString saved_module;
    int saved_versions[2] = {};
};

TEST_F(Server_list, TheFilterAppliesOnlyWhileOpenAndCountsWhatItHides) {
    // An empty list must still write the summary, with both numbers at 0.
    window.fill_server_table({}, 1);
    EXPECT_STREQ(window.filter_summary_text->display_text.c_str(), "0 hidden, 0 players");

    std::vector<Server_entry> servers = {server("a", 120, 4), server("b", 40, 0)};
    // With these settings "a" fails on its ping, 120 over 100, and "b" on having no players, so
    // both would be hidden if the filter were open.
    window.has_players_box->set_int_value(1);
    window.ping_limit_choice->set_int_value(2);
    window.fill_server_table(servers, 2);
    ASSERT_EQ(window.server_table->rows.size(), 2u);
    EXPECT_EQ(window.shown_list_revision, 2);
    EXPECT_STREQ(window.filter_summary_text->display_text.c_str(), "0 hidden, 0 players"); // closed

    window.filter_toggle->set_int_value(1);
    // The settings have not changed, only the filter is open now. The players are those of the
    // hidden servers, 4 + 0 = 4; further down, where nothing is hidden, the number is 0 although
    // "a" still has its 4.
    window.apply_filter_summary();
    EXPECT_STREQ(window.filter_summary_text->display_text.c_str(), "2 hidden, 4 players");
    window.has_players_box->set_int_value(0);
    window.ping_limit_choice->set_int_value(3); // 150 ms lets the 120 ms server through
    window.apply_filter_summary();
    EXPECT_EQ(window.server_table->rows[0]->shown, 1);
    EXPECT_STREQ(window.filter_summary_text->display_text.c_str(), "0 hidden, 0 players");
    window.ping_limit_choice->set_int_value(2);
    window.apply_filter_summary();
    EXPECT_EQ(window.server_table->rows[0]->shown, 0);

    // Rows are only added: a refresh with one more entry adds one row.
    servers.push_back(server("c", 10));
    window.fill_server_table(servers, 3);
    EXPECT_EQ(window.server_table->rows.size(), 3u);
}

// The module names a server's game type: the hook gets its two parameters.
TEST_F(Server_list, TheGameTypeNameHookRunsWithTwoParameters) {
    define_second_parameter_probe("game_get_mission_template_name");
    window.fill_server_table({server("a", 10)}, 1);
    EXPECT_EQ(game_session().registers[8], 1) << "the hook ran to its end";
    EXPECT_EQ(game_session().registers[9], 0);
    // The probe is taken out again, since the script table is shared with the tests that follow.
    script_table.resize(0);
    script_table.bind_game_script_codes();
}

TEST_F(Server_list, ServerTextsAreCutToTheirColumnAndShownWithoutMarkup) {
    Server_entry s = server("", 10);
    // Far wider than the column, so the text has to be cut.
    s.server_name = std::string(300, 'w').c_str();
    s.module_name = "Other";
    // The tag has to disappear as a whole while the text behind it stays.
    s.map_name = "<img=mp_server_lock>Marsh";
    window.fill_server_table({s}, 1);
    const auto* name =
        dynamic_cast<qorTable_string_cell*>(window.server_table->rows[0]->cell(column_server_name));
    ASSERT_NE(name, nullptr);
    // The cut is looked for in display_text, the text as shown; the map check below reads the
    // cell's value, which must already be free of the tag.
    const std::string shown = name->display_text.c_str();
    EXPECT_LT(shown.size(), 300u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const auto* map =
        dynamic_cast<qorTable_string_cell*>(window.server_table->rows[0]->cell(column_map_name));
    EXPECT_STREQ(map->value.c_str(), "Marsh");
}

// The players, the ping and the flags show as texts in their columns; a cleared flag shows nothing.
TEST_F(Server_list, NumbersAndFlagsShowTheirValues) {
    Server_entry s = server("Ford", 120, 5);
    s.has_password = true;
    window.fill_server_table({s}, 1);
    const qorTable_row& row = *window.server_table->rows[0];
    const auto shown = [&](int column) { return std::string(row.cell(column)->display_text.c_str()); };
    EXPECT_EQ(shown(column_players), "5/16");
    EXPECT_EQ(shown(column_ping), "120");
    EXPECT_EQ(shown(column_password), "X");
    EXPECT_EQ(shown(column_dedicated), "");
    EXPECT_EQ(shown(column_server_name), "Ford");
    // A correct display text does not prove that anything is drawn, so the text mesh must exist
    // and have vertices.
    ASSERT_NE(row.cell(column_ping)->meshes[widget_slot_text], nullptr);
    EXPECT_FALSE(row.cell(column_ping)->meshes[widget_slot_text]->get_vertices().empty()) << "drawn";
}

TEST_F(Server_list, ARefreshKeepsTheChosenServerSelected) {
    std::vector<Server_entry> servers = {server("a", 10), server("b", 20)};
    // Without its own address the second entry would be the same server as the first, and the
    // remembered address could not point to row 1.
    servers[1].address = "10.0.0.2";
    window.remembered_ip = "10.0.0.2";
    window.remembered_port = 7240;
    window.fill_server_table(servers, 1);
    EXPECT_EQ(window.server_table->int_value, 1);
}

TEST_F(Server_list, TheJoinCheckComparesModuleAndVersions) {
    // The checks below pick rows by index, so this order has to stay: equal, newer module, older
    // module, other module, later program.
    std::vector<Server_entry> servers = {server("same", 10), server("newer", 10), server("older", 10),
                                         server("elsewhere", 10), server("later program", 10)};
    servers[1].module_version = 1011;
    servers[4].multiplayer_version = multiplayer_game_version + 1;
    servers[2].module_version = 1009;
    servers[3].module_name = "../x";
    window.fill_server_table(servers, 1);
    const auto& rows = window.server_table->rows;
    // A join waiting from before a module switch goes on only with the server it can join at once.
    pending_join.address = "10.0.0.1:7240";

    pending_join.active = 1;
    // The matching server gets its join at once without a question, and the pending join stays
    // active because it is still being carried out.
    window.check_join(*rows[0]);
    EXPECT_EQ(window.join_requested, 1);
    EXPECT_EQ(window.join_state, 0);
    EXPECT_NE(window_manager.current_window_id(), window_question);
    EXPECT_EQ(pending_join.active, 1);

    // Set again before each case, since a check that ends in a question switches it off and the
    // next case could not show that it does.
    pending_join.active = 1;
    window.check_join(*rows[1]);
    EXPECT_STREQ(question().text.c_str(), "New 1.0.1.1 here 1.0.1.0");
    // The question writes its answer straight into this field of the window, which is how a yes
    // would reach the download.
    EXPECT_EQ(question().answer, &window.download_module_answer);
    EXPECT_EQ(pending_join.active, 0);
    // The question is taken away so that the next case starts without one on top.
    window_manager.pop_window();

    pending_join.active = 1;
    window.check_join(*rows[2]);
    EXPECT_STREQ(question().text.c_str(), "Old 1.0.0.9 here 1.0.1.0");
    // No field to write to: for the older server the text is only a notice and leads to no
    // download.
    EXPECT_EQ(question().answer, nullptr);
    EXPECT_EQ(pending_join.active, 0);
    window_manager.pop_window();

    // A module name that is no plain folder name is never looked up or switched to.
    pending_join.active = 1;
    window.check_join(*rows[3]);
    // The name is stored as the server sent it, even though it is not used as a folder.
    EXPECT_STREQ(window.join_server_module.c_str(), "../x");
    EXPECT_STREQ(question().text.c_str(), "Download?");
    EXPECT_EQ(question().answer, &window.download_module_answer);
    EXPECT_EQ(pending_join.active, 0);
    window_manager.pop_window();

    pending_join.active = 1;
    // The module agrees here and only the program's version is one higher, so the download offered
    // is the game's and not the module's.
    window.check_join(*rows[4]);
    EXPECT_EQ(question().answer, &window.download_game_answer);
    EXPECT_EQ(pending_join.active, 0);
    // TearDown leaves pending_join alone, so the address has to be cleared here.
    pending_join.clear();
}

TEST_F(Server_list, APingLimitLetsItsOwnValueThroughAndHidesOneMore) {
    window.filter_toggle->set_int_value(1);
    window.ping_limit_choice->set_int_value(2); // 100 ms
    // 100 is not over the limit of 100 and stays; 101 is the first value to be hidden.
    window.fill_server_table({server("at", 100), server("over", 101)}, 1);
    EXPECT_EQ(window.server_table->rows[0]->shown, 1);
    EXPECT_EQ(window.server_table->rows[1]->shown, 0);
}

TEST(Favourites, OnlyAServerSilentOnMoreThanSevenQueriesAndForMoreThanAWeekIsStale) {
    // A week is 7 * 24 * 3600 = 604800 s. Both limits must be passed, not just reached: 7 queries
    // are too few, exactly 604800 s is too short, and 1e7 s of silence means nothing if no query
    // was sent.
    struct Case {
        int queries;
        double silent_seconds;
        bool stale;
    } cases[] = {{8, 604801.0, true}, {7, 604801.0, false}, {8, 604800.0, false}, {0, 1e7, false}};
    for (const Case& c : cases) {
        Server_entry favourite;
        favourite.query_count = c.queries;
        // A float holds 1000 exactly, so the one second that separates the cases is not lost to
        // rounding.
        favourite.last_answer_time = 1000.0f;
        EXPECT_EQ(favourite_is_stale(favourite, 1000.0 + c.silent_seconds), c.stale)
            << c.queries << " " << c.silent_seconds;
    }
}

} // namespace
