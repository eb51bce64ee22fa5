// The master-server client against an HTTP server of the test's own on 127.0.0.1, and the server
// browser against an in-process host. The test thread is the main thread: it runs the frame steps.
#include "program/src/multiplayer/Master_server.h"
#include "tests/platform/http/Http_test_server.h"
#include "tests/support/Loopback_peers.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"

#include "platform/http/Http_client.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

// Fields are split at the bar and a host without a port gets 7240. A reply of fewer than two
// characters names no server and leaves no log line, while "ab" already counts as a host.
TEST(Master_list, AddressesPortsAndTheRepliesThatNameNoServer) {
    const std::vector<Master_list_address> two = parse_master_list("a:7300|b");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].host, "a");
    EXPECT_EQ(two[0].port, 7300);
    EXPECT_EQ(two[1].host, "b");
    EXPECT_EQ(two[1].port, 7240);

    Engine_log.clear();
    EXPECT_TRUE(parse_master_list("x").empty());
    EXPECT_TRUE(parse_master_list("").empty());
    EXPECT_EQ(std::string(Engine_log.buffer.c_str()), "");
    const std::string notice = "The list is closed for the night";
    // A single field this long, 32 characters, is taken as a message from the master server and
    // logged; the 30 characters further down still pass as a host name.
    EXPECT_TRUE(parse_master_list(notice).empty());
    EXPECT_EQ(std::string(Engine_log.buffer.c_str()).rfind("Main server search response:" + notice + "\n", 0),
              0u);
    Engine_log.clear();
    EXPECT_EQ(parse_master_list("ab").size(), 1u);
    EXPECT_EQ(parse_master_list(std::string(30, 'h')).size(), 1u);

    // Hostile fields are skipped, the rest kept.
    const std::vector<Master_list_address> mixed =
        parse_master_list("10.0.0.1:0|10.0.0.2:65536|10.0.0.3:7a|a/b:7240||10.0.0.4:65535|h:1");
    // Of the seven fields, five drop out: port 0, port 65536, a port with a letter, a host with a
    // slash and the empty field. The two kept sit at the ends of the port range, 65535 and 1.
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].host, "10.0.0.4");
    EXPECT_EQ(mixed[0].port, 65535);
    EXPECT_EQ(mixed[1].port, 1);

    // All 5000 entries are well formed, with ports 1000 to 5999, so only the cap on the number of
    // addresses can shorten the list.
    std::string huge;
    for (int i = 0; i < 5000; ++i)
        huge += "10.1.2.3:" + std::to_string(1000 + i) + "|";
    EXPECT_EQ(parse_master_list(huge).size(), max_master_list_addresses);
}

TEST(Master_list, LocalNetworkAddressesAndDottedText) {
    const struct {
        const char* text;
        bool lan;
    } cases[] = {{"192.168.1.4", true},  {"10.9.8.7", true},    {"169.254.0.1", true},  {"127.0.0.1", true},
                 {"172.16.0.1", true},   {"172.20.5.5", true},  {"172.31.255.1", true}, {"172.15.0.1", false},
                 {"172.32.0.1", false},  {"8.8.8.8", false},    {"127.0.0.2", false},   {"", false},
                 {"1720.16.0.1", false}, {"192.169.0.1", false}};
    for (const auto& c : cases)
        EXPECT_EQ(is_lan_address(c.text), c.lan) << c.text;
    const std::uint8_t bytes[4] = {192, 168, 0, 255};
    std::uint32_t address = 0;
    // Copying the bytes keeps them in network order in memory whatever the machine's byte order,
    // and the formatter must print them in that order.
    std::memcpy(&address, bytes, 4);
    EXPECT_EQ(format_dotted_address(address), "192.168.0.255");
    EXPECT_EQ(format_dotted_address(platform::loopback_address()), "127.0.0.1");

    std::uint32_t addresses[20];
    std::uint32_t masks[20];
    const int count = platform::get_local_interface_addresses(addresses, masks, 20);
    bool loopback = false;
    for (int i = 0; i < count; ++i)
        loopback = loopback || addresses[i] == platform::loopback_address();
    EXPECT_TRUE(loopback) << "the loopback interface is listed";
}

// Runs the host's heartbeat pass against a real HTTP server on this machine. The tests set the
// network clock by hand, so waits of minutes cost no time, and judge the pass by the requests that
// arrived and by the heartbeat state it left.
class Master_reports : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        set_network_clock(1000.0);
        set_master_server_address(server.base() + "/");
        net.manager.server_options[listed_option_word] = 1;
    }
    // The address outlives the fixture; cleared, it keeps later tests from sending to a server
    // that is gone.
    void TearDown() override { set_master_server_address(""); }
    std::vector<std::string> requests() {
        // A request line reads "GET /path HTTP/1.1". Dropping the first 4 characters and ending at
        // the last space leaves the path with its query.
        std::vector<std::string> out;
        for (const std::string& line : server.request_lines())
            out.push_back(line.substr(4, line.rfind(' ') - 4));
        return out;
    }
    Http_test_server server;
    Test_module_identity module;
    Network_context net;
};

// A heartbeat is two requests: the ping's reply holds a number up to the bar, and the confirmation
// sends it back as rand. Only a confirmation that is accepted sets the heartbeat time.
TEST_F(Master_reports, TheHeartbeatPingsThenConfirmsWithTheNumberItWasGiven) {
    server.answer_body("/handlerservers.ashx?type=ping", "4321|x");
    server.answer_body("/handlerservers.ashx?type=confirmping&rand=4321", "1");
    host_heartbeat_pass(net);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/handlerservers.ashx?type=ping",
                                                    "/handlerservers.ashx?type=confirmping&rand=4321"}))
        << "port 7240 sends no port";
    EXPECT_EQ(net.manager.server.last_heartbeat_time, 1000.0);
    EXPECT_EQ(server.user_agents()[0], "Drevanok HTTP");

    set_network_clock(1200.0);
    host_heartbeat_pass(net);
    EXPECT_EQ(requests().size(), 2u) << "not again within 300 s";

    // The module and the port show in every request.
    current_module_name = "Harrowgate Feud";
    net.manager.server.game_port = 7300;
    // 301 s after the last heartbeat, so the next one is due.
    set_network_clock(1301.0);
    server.answer_body("/handlerservers.ashx?type=ping&gametype=hf&port=7300", "77");
    server.answer_body("/handlerservers.ashx?type=confirmping&port=7300&gametype=hf&rand=77", "1");
    host_heartbeat_pass(net);
    EXPECT_EQ(requests().back(), "/handlerservers.ashx?type=confirmping&port=7300&gametype=hf&rand=77");
    EXPECT_EQ(net.manager.server.last_heartbeat_time, 1301.0);
}

// The heartbeat time stays at -1000, its value before any success, so a heartbeat remains due
// throughout and only the retry wait can hold it back. The loop covers a ping refused in three
// ways; after it the ping works and the confirmation is refused.
TEST_F(Master_reports, RefusedAndFailedRepliesChangeNothing) {
    double now = 1000.0;
    for (const char* reply : {"ERROR", "-1", ""}) {
        server.answer_body("/handlerservers.ashx?type=ping", reply);
        const std::size_t before = requests().size();
        set_network_clock(now += master_longest_retry + 1.0); // past the wait a failure leaves
        host_heartbeat_pass(net);
        EXPECT_EQ(requests().size(), before + 1) << "no confirmation after \"" << reply << "\"";
        EXPECT_EQ(net.manager.server.last_heartbeat_time, -1000.0);
    }
    server.answer_body("/handlerservers.ashx?type=ping", "5");
    server.answer_body("/handlerservers.ashx?type=confirmping&rand=5", "-1");
    set_network_clock(now += master_longest_retry + 1.0);
    host_heartbeat_pass(net);
    EXPECT_EQ(net.manager.server.last_heartbeat_time, -1000.0) << "a refused confirmation";

    // Without a master server nothing is sent at all.
    set_master_server_address("");
    const std::size_t before = requests().size();
    // With no address set, the request function itself answers "ERROR", the same text a failing
    // server gives, so callers need only one check.
    EXPECT_EQ(master_server_request("list", ""), "ERROR");
    host_heartbeat_pass(net);
    EXPECT_EQ(requests().size(), before);
}

TEST_F(Master_reports, BansAreReportedAndRetriedAtMostThreeTimesEach) {
    net.manager.server.last_heartbeat_time = 1000.0; // no heartbeat due
    Network_manager::add_temporary_ban(net, 12345, 5000.0);
    net.session.ban_queue.push_back(678);
    // The queue and its flags are parallel lists: each key pushed needs its flag pushed too.
    net.session.ban_temporary.push_back(false);
    server.answer_body("/handlerservers.ashx?type=addban&key=12345&temp=1", "ERROR");
    server.answer_body("/handlerservers.ashx?type=addban&key=678&temp=0", "1");
    host_heartbeat_pass(net);
    const std::vector<std::string> sent = requests();
    // The number of tries is a budget for the whole pass, three times the queue's length, and not
    // a count kept for each ban. An entry stays at the front until it succeeds, so a failing first
    // one uses up all 6.
    ASSERT_EQ(sent.size(), 6u) << "3 x 2 entries, all spent on the failing first";
    for (const std::string& line : sent)
        EXPECT_EQ(line, "/handlerservers.ashx?type=addban&key=12345&temp=1");
    EXPECT_TRUE(net.session.ban_queue.empty());

    server.answer_body("/handlerservers.ashx?type=addban&key=12345&temp=1", "1");
    net.session.ban_queue = {12345, 678};
    net.session.ban_temporary = {true, false};
    set_network_clock(1000.0 + master_first_retry); // the failed pass's wait is over
    host_heartbeat_pass(net);
    // Six from the failed pass and one for each of the two bans now accepted.
    EXPECT_EQ(requests().size(), 8u);
    EXPECT_EQ(requests().back(), "/handlerservers.ashx?type=addban&key=678&temp=0");
}

TEST_F(Master_reports, AnUnlistedHostIsRemovedOnceUnlessTheRemovalFails) {
    net.manager.server_options[listed_option_word] = 0;
    host_heartbeat_pass(net);
    EXPECT_TRUE(requests().empty()) << "never listed";

    // A heartbeat time other than -1000 is what marks the host as listed, and so gives it
    // something to remove.
    net.manager.server.last_heartbeat_time = 900.0;
    net.manager.server.heartbeat_index = 3;
    server.answer_body("/handlerservers.ashx?type=remove", "ERROR");
    host_heartbeat_pass(net);
    // The failed removal keeps the time, so a later pass tries again; success puts it back to
    // -1000, and the pass after that sends nothing.
    EXPECT_EQ(net.manager.server.last_heartbeat_time, 900.0);
    server.answer_body("/handlerservers.ashx?type=remove", "1");
    set_network_clock(1000.0 + master_first_retry);
    host_heartbeat_pass(net);
    EXPECT_EQ(net.manager.server.last_heartbeat_time, -1000.0);
    EXPECT_EQ(net.manager.server.heartbeat_index, 0);
    host_heartbeat_pass(net);
    EXPECT_EQ(requests().size(), 2u);
}

// A master server that answers every request badly: the host asks again ever more slowly (the wait
// doubles up to 5 minutes), follows no redirect, sends no confirmation for a reply that is not a
// number, and logs what it was told cut short and with its control bytes escaped.
TEST_F(Master_reports, BadRepliesAreAskedAgainEverMoreSlowlyAndNeverFollowed) {
    const std::string ping = "/handlerservers.ashx?type=ping";
    auto redirect_to = [](const std::string& where) {
        return "HTTP/1.1 302 Found\r\nLocation: " + where +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    struct Case {
        const char* what;
        std::string raw; // the whole reply to every ping
    };
    // One byte more than the HTTP client's default limit for a body.
    const std::string too_big(platform::Http_limits{}.max_body_bytes + 1, '7');
    // Pasted into the confirmation's query, this would add parameters of its own, so the reply
    // must be a plain number before any of it is sent back.
    const std::string injected = "1&type=remove&port=1#";
    const Case cases[] = {
        {"a body over the limit", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(too_big.size()) +
                                      "\r\nConnection: close\r\n\r\n" + too_big},
        {"a redirect to a file", redirect_to("file:///etc/passwd")},
        {"a redirect to dict", redirect_to("dict://127.0.0.1:11111/d:x")},
        {"a redirect loop", redirect_to(ping)},
        {"a redirect on the same host", redirect_to(server.base() + ping + "&again=1")},
        {"a malformed number", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(injected.size() + 2) +
                                   "\r\nConnection: close\r\n\r\n" + injected + "|x"},
    };
    double start = 1000.0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        server.answer(ping, k.raw);
        // The redirect's target answers as well, so a client that followed it would show up in the
        // request list with a different path.
        server.answer(ping + "&again=1", k.raw);
        const std::size_t before = requests().size();
        start += 2000.0;
        // Each case starts without the wait the previous one built up, so all of them can expect
        // the same count.
        net.manager.server.reset_master_state();
        // 30 s of the heartbeat thread's passes, 10 a second.
        for (int pass = 0; pass < 300; ++pass) {
            set_network_clock(start + pass * 0.1);
            host_heartbeat_pass(net);
        }
        const std::vector<std::string> sent = requests();
        // Asked at 0, 0.1, 0.3, 0.7, 1.5, 3.1, 6.3, 12.7 and 25.5 s.
        EXPECT_EQ(sent.size() - before, 9u);
        for (std::size_t i = before; i < sent.size(); ++i)
            EXPECT_EQ(sent[i], ping) << "no redirect followed, no confirmation sent";
        EXPECT_EQ(net.manager.server.last_heartbeat_time, -1000.0);
        // The wait starts at 0.1 s and doubles with each failure after the first: nine failures
        // give 0.1 x 2^8 = 25.6. Added to the last try at 25.5 s, that lies past the 29.9 s of the
        // loop.
        EXPECT_DOUBLE_EQ(net.manager.server.master_retry_delay, 25.6);
    }
    // The wait stops doubling at 5 minutes.
    for (int i = 0; i < 20; ++i) {
        // Steps of 1000 s outlast any wait, so every pass asks and fails. From 25.6 the wait goes
        // to 51.2, 102.4 and 204.8, then stops at the limit.
        set_network_clock(start += 1000.0);
        host_heartbeat_pass(net);
    }
    EXPECT_DOUBLE_EQ(net.manager.server.master_retry_delay, master_longest_retry);
    // An answer that works ends the waiting at once.
    server.answer_body(ping, "4321");
    server.answer_body("/handlerservers.ashx?type=confirmping&rand=4321", "1");
    set_network_clock(start += master_longest_retry + 1.0);
    host_heartbeat_pass(net);
    EXPECT_EQ(net.manager.server.last_heartbeat_time, start);
    EXPECT_EQ(net.manager.server.master_retry_delay, 0.0);
}

// A number is an optional minus and 1 to 18 digits, with nothing before or after; 19 digits are
// refused. In the log, bytes outside printable text become \x and two hex digits, so a reply
// cannot start a log line of its own.
TEST(Master_replies, OnlyANumberConfirmsAndTheLogGetsItsTextCutAndEscaped) {
    for (const char* number : {"0", "4321", "-17", "123456789012345678"})
        EXPECT_TRUE(is_confirmation_number(number)) << number;
    for (const char* other :
         {"", "-", "1&type=remove&port=1#", "12 ", "+5", "0x10", "1234567890123456789", "1e5"})
        EXPECT_FALSE(is_confirmation_number(other)) << other;

    EXPECT_EQ(log_safe_text("plain"), "plain");
    EXPECT_EQ(log_safe_text("a\nPlayer Admin is ready\r\n\x7f\xe9"),
              "a\\x0APlayer Admin is ready\\x0D\\x0A\\x7F\\xE9");
    const std::string flood = std::string(524 * 1024, 'A');
    // The cut is at 200 characters, with three dots to show that there was more.
    EXPECT_EQ(log_safe_text(flood), std::string(200, 'A') + "...");

    // A list reply of one long field is logged that way: one line, whatever it holds.
    Engine_log.clear();
    // The line break comes after 250 characters, past the cut at 200, so the text behind it never
    // reaches the log.
    parse_master_list(std::string(250, 'x') + "\nPlayer Admin is ready");
    const std::string log = Engine_log.buffer.c_str();
    EXPECT_EQ(log.rfind("Main server search response:" + std::string(200, 'x') + "...\n", 0), 0u);
    EXPECT_EQ(log.find("Player Admin"), std::string::npos);
    Engine_log.clear();
}

// The browser against a host in the same process.
class Browser : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        // The clock follows real time here, unlike in the heartbeat tests, because the browser's
        // own thread and real sockets are at work.
        start_ = Steady::now();
        host.net.session.server_name() = "Marsh host";
    }
    void TearDown() override {
        Network_manager::signal_stop(browser);
        // Waiting goes on running frames, so the browser's thread can finish its exchange. The
        // master address is cleared only afterwards, when no browse can still be using it.
        wait_until([&] { return !Network_manager::is_thread_running(browser); }, 10.0);
        set_master_server_address("");
    }
    // One main-thread step for both sides. The host goes first, so an answer it sends can be
    // picked up by the browser in the same frame. The browser then receives, handles kicks and
    // drops, and sends last, so packets queued on the way leave at once.
    void frame() {
        set_network_clock(std::chrono::duration<double>(Steady::now() - start_).count());
        if (host_running) {
            host.thread_pass();
            host.frame();
        }
        Network_client c(browser);
        c.receive_step(true);
        process_kick_list(browser);
        process_drop_list(browser);
        c.send_packets();
        flush_pending_datagrams(browser);
    }
    // Runs frames until the condition holds or the time is up. The frame comes before the check,
    // so at least one is run, and the condition gets a last look after the deadline.
    bool wait_until(const std::function<bool()>& done, double seconds) {
        const Steady::time_point deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                                                std::chrono::duration<double>(seconds));
        while (Steady::now() < deadline) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // A browse has ended when its thread has; false means it still ran after 10 s.
    bool browse_ends() {
        return wait_until([&] { return !Network_manager::is_thread_running(browser); }, 10.0);
    }
    std::string host_address() const { return "127.0.0.1:" + std::to_string(host.port()); }

    Test_module_identity host_module;
    Loopback_host host;
    Test_module_identity module;
    Network_context browser;
    bool host_running = true;

  private:
    Steady::time_point start_;
};

// A browse of one typed address stops by itself after a single pass and leaves the context as if
// idle: not browsing, not active and with no slot in use.
TEST_F(Browser, OneAddressFindsTheHostAndEnds) {
    ASSERT_TRUE(host.start());
    browser.browser.typed_address = host_address();
    ASSERT_TRUE(Network_manager::start_browsing(browser, browse_one_address));
    ASSERT_TRUE(browse_ends());
    ASSERT_EQ(browser.manager.server_list.size(), 1u);
    const Server_entry& e = browser.manager.server_list[0];
    EXPECT_STREQ(e.server_name.c_str(), "Marsh host");
    EXPECT_STREQ(e.address.c_str(), "127.0.0.1");
    EXPECT_EQ(e.port, host.port());
    EXPECT_EQ(browser.browser.browse_passes, 1);
    EXPECT_FALSE(browser.session.browsing);
    EXPECT_FALSE(browser.manager.active);
    EXPECT_EQ(browser.session.in_use_count, 0);
}

TEST_F(Browser, TheInternetListIsFetchedAndEveryServerOnItQueried) {
    Http_test_server master;
    set_master_server_address(master.base() + "/");
    current_module_name = "Harrowgate Feud";
    ASSERT_TRUE(host.start());
    // The list holds the port the host really got, so the query goes to it and not to the default
    // port.
    master.answer_body("/handlerservers.ashx?type=list&gametype=hf", host_address());
    ASSERT_TRUE(Network_manager::start_browsing(browser, browse_internet));
    ASSERT_TRUE(browse_ends());
    EXPECT_EQ(master.request_lines().size(), 1u);
    EXPECT_EQ(browser.manager.result_code, 0);
    ASSERT_EQ(browser.manager.server_list.size(), 1u);
    EXPECT_EQ(browser.manager.server_list[0].port, host.port());
    // The raw reply is kept after a browse that found a list.
    EXPECT_EQ(browser.browser.cached_master_reply, host_address());
}

// Result 10 stands for a list that could not be fetched, whether no address is set or the server
// keeps failing. A reply that came but names no server is no failure: the code stays 0 and nothing
// is cached.
TEST_F(Browser, AnInternetBrowseWithoutAListEndsWithTen) {
    // No master server set: nothing is fetched.
    ASSERT_TRUE(Network_manager::start_browsing(browser, browse_internet));
    ASSERT_TRUE(browse_ends());
    EXPECT_EQ(browser.manager.result_code, 10);
    EXPECT_EQ(browser.manager.stage, 0);

    // A master server that fails is asked three times.
    Http_test_server master;
    set_master_server_address(master.base() + "/");
    master.answer_body("/handlerservers.ashx?type=list", "ERROR");
    // Cleared before each browse, so that the value checked afterwards was set by that browse.
    browser.manager.result_code = 0;
    ASSERT_TRUE(Network_manager::start_browsing(browser, browse_internet));
    ASSERT_TRUE(browse_ends());
    EXPECT_EQ(master.request_lines().size(), 3u);
    EXPECT_EQ(browser.manager.result_code, 10);

    // A one-character reply names no server.
    master.answer_body("/handlerservers.ashx?type=list", "0");
    browser.manager.result_code = 0;
    ASSERT_TRUE(Network_manager::start_browsing(browser, browse_internet));
    ASSERT_TRUE(browse_ends());
    EXPECT_EQ(browser.manager.result_code, 0);
    EXPECT_EQ(browser.manager.server_count, 0);
    EXPECT_TRUE(browser.browser.cached_master_reply.empty());
}

// The saved entry starts at 4 queries and must stand at 5 in the session's own profile, since the
// local one was only copied in.
TEST_F(Browser, TheSavedListCountsEveryQuery) {
    ASSERT_TRUE(host.start());
    Multiplayer_profile profile;
    Server_entry saved;
    saved.address = "127.0.0.1";
    saved.port = host.port();
    saved.query_count = 4;
    profile.favourites.push_back(saved);
    browser.session.profiles.push_back(profile);
    browser.session.current_profile = 0;
    ASSERT_TRUE(Network_manager::start_browsing(browser, browse_saved_list));
    ASSERT_TRUE(browse_ends());
    EXPECT_EQ(browser.session.profiles[0].favourites[0].query_count, 5);
    ASSERT_EQ(browser.manager.server_list.size(), 1u);

    // A refresh queries the servers found last time.
    browser.browser.query_list.clear();
    browser.browser.query_list.emplace_back();
    browser.browser.query_list.back().assign(browser.manager.server_list[0]);
    browser.manager.server_list.clear();
    ASSERT_TRUE(Network_manager::start_browsing(browser, browse_refresh));
    ASSERT_TRUE(browse_ends());
    EXPECT_EQ(browser.manager.server_list.size(), 1u);
    EXPECT_TRUE(browser.browser.query_list.empty());
}

TEST_F(Browser, ALocalNetworkBrowseReachesAHostOnThisMachineUntilStopped) {
    // The host listens on every address at the game port, as a real one does.
    host.net.manager.mode = network_mode_server;
    host.net.session.client_mode = false;
    // Address 0 binds every interface, which a broadcast needs in order to arrive. The setup is
    // done by hand here because the browse asks at the default game port.
    host.net.socket = Net_socket::create(0, default_game_port);
    if (!host.net.socket) GTEST_SKIP() << "the game port is taken on this machine";
    host.net.session.reset();
    host.net.session.reset_for_hosting(true);
    // The host's own player takes a slot first, with the loopback address; it is the one player
    // the browser later counts.
    const int own = host.net.session.add_player_slot(0, platform::loopback_address(), default_game_port);
    Player_join_data join;
    join.name = "Host";
    host.net.session.admit_player(3, join, own);
    host.net.session.own_slot = own;
    host.net.manager.active = true;

    browser.browser.look_on_this_machine = true;
    ASSERT_TRUE(Network_manager::start_browsing(browser, browse_local_network));
    // The loopback interface's broadcast address reaches the host, which opens a slot for the browser.
    const auto heard_from_loopback = [&] {
        // The search starts at slot 1, because the host's own slot holds the loopback address too
        // and would match without any browser.
        for (int i = 1; i < multiplayer_slot_count; ++i)
            if (host.net.session.slot(i).in_use() &&
                host.net.session.slot(i).peer_address == platform::loopback_address())
                return true;
        return false;
    };
    ASSERT_TRUE(wait_until(heard_from_loopback, 10.0));
    EXPECT_EQ(browser.manager.stage, 3);
    // Its answer comes from 127.0.0.1, not from the broadcast address asked: it is still a server. (The
    // machine's other interfaces may show the same host under their own addresses.)
    const auto found = [&] {
        // The browser's thread fills this list while the test reads it, so the lock is held for
        // the whole search.
        std::lock_guard<std::recursive_mutex> lock(browser.session_lock);
        return std::any_of(browser.manager.server_list.begin(), browser.manager.server_list.end(),
                           [](const Server_entry& e) { return e.address == "127.0.0.1"; });
    };
    ASSERT_TRUE(wait_until(found, 10.0));
    {
        // The block ends the lock before the next wait; held any longer, it would keep the
        // browser's thread from going on.
        std::lock_guard<std::recursive_mutex> lock(browser.session_lock);
        // The wait above has already seen this address in the list, so the iterator is used
        // without comparing it to the end.
        const auto e = std::find_if(browser.manager.server_list.begin(), browser.manager.server_list.end(),
                                    [](const Server_entry& s) { return s.address == "127.0.0.1"; });
        EXPECT_STREQ(e->server_name.c_str(), "Marsh host");
        EXPECT_EQ(e->port, default_game_port);
        EXPECT_EQ(e->players, 1);
        EXPECT_GE(e->ping, 0);
    }
    // A pass later the screen's list holds it too.
    const auto listed = [&] {
        std::lock_guard<std::recursive_mutex> lock(browser.session_lock);
        return std::any_of(browser.browser.query_list.begin(), browser.browser.query_list.end(),
                           [](const Server_entry& e) { return e.address == "127.0.0.1"; });
    };
    EXPECT_TRUE(wait_until(listed, 10.0));
    // Another pass lists each server once still: the screen's list is the server list, not a list
    // growing by it every pass.
    int passes = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(browser.session_lock);
        passes = browser.browser.browse_passes;
    }
    ASSERT_TRUE(wait_until(
        [&] {
            std::lock_guard<std::recursive_mutex> lock(browser.session_lock);
            // The count has to go past the value read before, which proves that a further pass has
            // run since then.
            return browser.browser.browse_passes > passes;
        },
        10.0));
    {
        std::lock_guard<std::recursive_mutex> lock(browser.session_lock);
        // Equal sizes show that the list was replaced and not added to, however many interfaces
        // the machine has.
        EXPECT_EQ(browser.browser.query_list.size(), browser.manager.server_list.size());
        const auto loopback =
            std::count_if(browser.browser.query_list.begin(), browser.browser.query_list.end(),
                          [](const Server_entry& e) { return e.address == "127.0.0.1"; });
        EXPECT_EQ(loopback, 1);
    }
    EXPECT_TRUE(Network_manager::is_thread_running(browser)) << "a local browse goes on until stopped";
    // A local browse does not end by itself, so the test asks it to stop and then waits for the
    // thread.
    Network_manager::signal_stop(browser);
    ASSERT_TRUE(browse_ends());
}

} // namespace
