// The server browser's frame: refresh and source choices, the favourites, Back while a map is
// announced, the status line of each stage, and a join that waited for its module.
#include "tests/program/src/screens/screens_test_support.h"
#include "tests/program/src/script/script_test_support.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Multiplayer_client_window.h"
#include "platform/net/Net_platform.h"
#include "program/src/shell/Pending_join.h"
#include "qor/core/qorThread.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorTable_widget.h"

#include <mutex>
#include <string>

namespace {

// Drives the multiplayer client window frame by frame through the shared window manager and the
// one network context, then checks what each frame left behind. SetUp brings the module name,
// versions, profile and server lists into a known state; TearDown stops the network thread and
// puts the module values back. A test typically opens the window, sets an event bit or a widget
// value, runs frame() and reads the request fields, the table rows or the network state. The
// context outlives a test, so whatever a test leaves in it would reach the next one.
class Server_browser : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        for (const char* piece : {"mp_ui_bg", "ui_server_filter_button", "ui_server_filter_panel",
                                  "mp_dedicated_server", "mp_server_lock"})
            add_piece(piece, 0.1f, 0.1f);
        saved_module = current_module_name;
        saved_versions[0] = module_version;
        saved_versions[1] = compatible_module_version;
        // The same module name and version that server() gives its entries, so a listed server
        // agrees with the running game unless a test changes it.
        current_module_name = "Duzeza";
        module_version = compatible_module_version = 1010;
        net().session.profiles.clear();
        // profile() reads index 0 without a check, so one profile has to exist before a test calls
        // it.
        net().session.profiles.emplace_back(qorString("Ayla"), 0);
        net().session.current_profile = 0;
        net().browser.query_list.clear();
        net().browser.browse_passes = 0;
        probe(window_profile);
        // Short texts with the %d kept where the status line puts its number, so that a test can
        // compare the whole string.
        for (const auto& [key, text] :
             std::map<std::string, std::string>{{"ui_retrieving_server_infos", "asking %d"},
                                                {"ui_downloading_map", "map %d KB"},
                                                {"ui_scanning_lan", "lan"},
                                                {"ui_loading", "loading"}})
            language_string_table.set_text(qorString(key.c_str()), qorString(text.c_str()));
    }
    void TearDown() override {
        Network_context& n = net();
        // The thread is told to stop and waited for before the network is closed and the lists are
        // cleared; a thread still running could use them while they go.
        Network_manager::signal_stop(n);
        if (n.thread.valid()) wait_for_thread(n.thread);
        close_network(n);
        n.manager.mode = network_mode_none;
        n.manager.result_code = 0;
        n.manager.stage = 0;
        n.session.profiles.clear();
        // The profile list is empty by now, so no index may point into it.
        n.session.current_profile = -1;
        n.browser.query_list.clear();
        pending_join.clear();
        current_module_name = saved_module;
        module_version = saved_versions[0];
        compatible_module_version = saved_versions[1];
        Screens_test::TearDown();
    }
    static Network_context& net() { return network_context(); }
    static Multiplayer_profile& profile() { return net().session.profiles[0]; }
    Multiplayer_client_window& browser() {
        return *static_cast<Multiplayer_client_window*>(window_manager.window(window_multiplayer_client));
    }
    // The window opened without starting the browse its build asks for.
    void open() {
        window_manager.switch_to_window(window_multiplayer_client);
        // The tests use -1 for no request pending, so a value found later must come from the step
        // under test.
        browser().browse_request = -1;
    }
    void frame() { window_manager.update_current_window(0.016f); }
    void click(qorWidget_base* widget) {
        // The assertion leaves only this helper: after a null widget the calling test goes on, but
        // no frame has run.
        ASSERT_NE(widget, nullptr);
        // The bit is set by hand and the frame that handles it runs at once, so the window has
        // already reacted when click() returns.
        widget->event_bits |= widget_event_activated;
        frame();
    }
    // The address doubles as the server's name, and the multiplayer version is the program's own,
    // so a test that only needs a joinable server can use the entry as it is.
    static Server_entry server(const char* address, int port) {
        Server_entry s;
        s.address = address;
        s.port = port;
        s.server_name = address;
        s.module_name = "Duzeza";
        s.multiplayer_version = multiplayer_game_version;
        s.module_version = 1010;
        return s;
    }

    // Values from before the test, for TearDown to put back; in saved_versions index 0 is
    // module_version and 1 is compatible_module_version.
    qorString saved_module;
    int saved_versions[2] = {};
};

TEST_F(Server_browser, RefreshSoonAfterABrowseAsksTheListedServersAgainLaterTheSource) {
    open();
    browser().list_type_combo->set_int_value(browse_saved_list);
    // Five seconds after a browse the button gives a refresh although the combo names the saved
    // list; at 25 seconds, below, the combo's own value becomes the request. The limit lies
    // between the two.
    browser().last_browse_time = network_now() - 5.0;
    click(browser().search_button);
    EXPECT_EQ(browser().browse_request, browse_refresh);

    browser().browse_request = -1;
    browser().last_browse_time = network_now() - 25.0;
    click(browser().search_button);
    EXPECT_EQ(browser().browse_request, browse_saved_list);
}

TEST_F(Server_browser, TheFavouritesDropTheLongSilentOnesAndARemovedOneLeavesTheTable) {
    profile().server_source = browse_saved_list;
    profile().favourites = {server("10.0.0.1", 7240), server("10.0.0.2", 7240)};
    // Eight queries and 700000 s of silence, more than the 604800 s of a week, make the second
    // favourite stale, so opening the window drops it.
    profile().favourites[1].query_count = 8;
    profile().favourites[1].last_answer_time = static_cast<float>(network_now() - 700000.0);
    profile().last_shown = {server("10.0.0.1", 7240)}; // only the first answered
    open();
    ASSERT_EQ(profile().favourites.size(), 1u);
    EXPECT_EQ(profile().favourites[0].address, "10.0.0.1");
    EXPECT_EQ(profile().favourites[0].query_count, 0);
    ASSERT_EQ(browser().server_table->rows.size(), 1u);

    frame(); // the first row becomes selected
    // The selected server is already a favourite, so adding it is not offered.
    EXPECT_TRUE(browser().add_to_fav_button->state_flags & widget_hidden);
    // The profile loses the favourite in the click's own frame, but the table catches up one frame
    // later, hence the extra frame() before its rows are read.
    click(browser().remove_from_fav_button);
    EXPECT_TRUE(profile().favourites.empty());
    frame();
    EXPECT_TRUE(browser().server_table->rows.empty()) << "gone in the next frame";
}

// The module's game types name their mission templates: the filter panel asks for each type's when it
// lists the types, and the filter asks for the chosen type's at each row it weighs; each time the hook
// gets its two parameters.
TEST_F(Server_browser, TheGameTypesMissionTemplateHookRunsWithTwoParametersAtBothSites) {
    // One game type, number 0.
    define_second_parameter_probe(
        "game_multiplayer_get_game_type_mission_template",
        {{"game_get_multiplayer_game_type_enum", {ops::assign(reg(0), 0), ops::assign(reg(1), 1)}}});
    profile().server_source = browse_saved_list;
    profile().favourites = {server("10.0.0.1", 7240)};
    // The copy in last_shown gives the table its row without a browse having to run.
    profile().last_shown = profile().favourites;
    open(); // the filter panel lists the game types
    EXPECT_EQ(game_session().registers[8], 1) << "the hook ran to its end";
    EXPECT_EQ(game_session().registers[9], 0);
    ASSERT_EQ(browser().server_table->rows.size(), 1u);

    // Both registers get values the probe does not leave, 0 and -1, so the checks below can pass
    // only if the hook runs a second time.
    game_session().registers[8] = 0;
    game_session().registers[9] = -1;
    browser().filter_toggle->set_int_value(1);
    browser().game_type_choice->set_int_value(1); // the first game type
    browser().game_type_choice->event_bits |= widget_event_activated;
    frame(); // the filter weighs the row
    EXPECT_EQ(game_session().registers[8], 1) << "the hook ran to its end";
    EXPECT_EQ(game_session().registers[9], 0);
    // The script table outlives the test, so it is emptied and bound again to take the probe out.
    script_table.resize(0);
    script_table.bind_game_script_codes();
}

TEST_F(Server_browser, BackWaitsWhileTheServerHasAnnouncedAMap) {
    open();
    // A click made while the flag is set is dropped, not kept for later: back_requested stays 0,
    // and Back has to be pressed again once the flag is cleared.
    net().session.map_change_pending = true;
    click(browser().exit_button);
    EXPECT_EQ(browser().back_requested, 0);
    net().session.map_change_pending = false;
    click(browser().exit_button);
    EXPECT_EQ(browser().back_requested, 1);
    // The click only notes the request; one more frame is run before the window change is checked.
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_profile);
}

TEST_F(Server_browser, TheStatusLineFollowsTheStage) {
    open();
    // A negative count shows as 0, as {5, -3} does. Bytes become whole KB, rounded down: 3071 /
    // 1024 gives 2 and 1023 / 1024 gives 0.
    struct Case {
        int stage;
        int server_count;
        std::size_t downloaded;
        const char* text; // null: hidden
    } cases[] = {{0, 0, 0, nullptr},      {3, 0, 0, "lan"},     {5, 12, 0, "asking 12"},
                 {5, -3, 0, "asking 0"},  {8, 0, 0, "loading"}, {9, 0, 3071, "map 2 KB"},
                 {9, 0, 1023, "map 0 KB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        net().manager.stage = c.stage;
        net().manager.server_count = c.server_count;
        // Only the length of the received buffer matters to the status line, so it is filled with
        // zeros.
        net().manager.client.download.received.assign(c.downloaded, 0);
        frame();
        if (!c.text) {
            EXPECT_TRUE(browser().info_text->state_flags & widget_hidden);
            continue;
        }
        EXPECT_FALSE(browser().info_text->state_flags & widget_hidden);
        EXPECT_STREQ(browser().info_text->display_text.c_str(), c.text);
    }
    net().manager.stage = 0;
}

TEST_F(Server_browser, AJoinThatWaitedForItsModuleGoesOnAndForgetsItsPassword) {
    // The pending join is filled in before the window opens, because opening is what turns it into
    // a typed address and a browse of that one address.
    pending_join.active = 1;
    pending_join.address = "no-such-host.invalid:7240";
    pending_join.password = "secret";
    window_manager.switch_to_window(window_multiplayer_client);
    EXPECT_EQ(browser().browse_request, browse_one_address);
    EXPECT_EQ(net().browser.typed_address, "no-such-host.invalid:7240");
    // The request is dropped and the server listed by hand, so the join can be tested without a
    // browse that would have to find the host.
    browser().browse_request = -1;
    net().browser.query_list = {server("no-such-host.invalid", 7240)};
    frame(); // the row
    frame(); // the join
    // Back at 0, the request has been taken up: address and password have moved to the network
    // context, and the pending join is emptied so that no later join can use it.
    EXPECT_EQ(browser().join_requested, 0);
    EXPECT_EQ(net().server_address, "no-such-host.invalid");
    EXPECT_EQ(net().server_password, "secret");
    EXPECT_EQ(pending_join.active, 0);
    EXPECT_TRUE(pending_join.password.is_empty());
    // No stop is signalled here: the thread has to end by itself, and a name under .invalid is
    // reserved never to resolve.
    ASSERT_TRUE(net().thread.valid());
    wait_for_thread(net().thread);
}

// A double click's second press reaches the table too, which reports its selection in the same frame as
// the row's double click: the row is joined all the same.
TEST_F(Server_browser, ADoubleClickedRowIsJoinedThoughTheTableReportsItsSelectionToo) {
    open();
    {
        // The network thread shares the list, so it is replaced under the session lock; the inner
        // block lets go of the lock before the frame runs.
        std::lock_guard<std::recursive_mutex> lock(net().session_lock);
        net().browser.query_list = {server("127.0.0.1", 7299)};
    }
    frame();
    ASSERT_EQ(browser().server_table->rows.size(), 1u);
    browser().server_table->set_int_value(0);
    // A selection alone must not ask for a join, which is why join_requested is still 0 after this
    // click.
    click(browser().server_table); // the first press picks the row
    EXPECT_EQ(browser().join_requested, 0);
    browser().server_table->event_bits |= widget_event_activated;
    browser().server_table->rows[0]->event_bits |= widget_event_double_click;
    frame();
    EXPECT_EQ(browser().join_requested, 1);
}

TEST_F(Server_browser, AJoinWhileTheBrowseRunsStopsItFirstThenJoins) {
    // A server that never answers keeps the browse waiting for it until it is called off.
    const int silent = platform::open_datagram_socket(platform::loopback_address(), 0);
    ASSERT_GE(silent, 0);
    // Port 0 let the system choose a free port, so the number has to be read back from the socket.
    const int port = platform::bound_port(silent);
    open();
    // Emptied first, so that finding it still empty further down proves no join has begun.
    net().server_address.clear();
    net().browser.typed_address = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(Network_manager::start_browsing(net(), browse_one_address));
    {
        std::lock_guard<std::recursive_mutex> lock(net().session_lock);
        // The silent socket never answers, so the browse itself would not bring this row.
        net().browser.query_list = {server("127.0.0.1", port)};
    }
    frame(); // the row
    ASSERT_EQ(browser().server_table->rows.size(), 1u);
    click(browser().server_table); // the player picks it
    browser().join_requested = 1;
    frame();
    // The request is kept, not dropped: it stays 1 until a frame finds the browse's thread gone.
    EXPECT_EQ(browser().join_requested, 1) << "no join while the browse holds the socket";
    EXPECT_FALSE(net().session.browsing) << "the browse was told to stop";
    EXPECT_TRUE(net().server_address.empty());
    ASSERT_TRUE(net().thread.valid());
    // Waiting here makes the outcome certain: the next frame finds the thread ended and carries
    // out the same request without another click.
    wait_for_thread(net().thread);
    frame();
    EXPECT_EQ(browser().join_requested, 0);
    EXPECT_EQ(net().server_address, "127.0.0.1");
    EXPECT_EQ(net().server_port, port);
    EXPECT_EQ(net().manager.mode, network_mode_client);
    EXPECT_TRUE(Network_manager::is_thread_running(net())) << "the client's thread";
    // The client's thread is stopped and waited for before the socket it was pointed at is closed.
    Network_manager::signal_stop(net());
    wait_for_thread(net().thread);
    platform::close_socket(silent);
}

} // namespace
