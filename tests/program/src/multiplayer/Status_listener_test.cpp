/*
 * Checks the XML status page a host hands out: first the text write_server_stats makes from a
 * session filled by hand, then its delivery over real loopback TCP. The text tests fill a
 * Network_context through fixture_session, run with or without the probe scripts that answer for
 * map names and settings, and compare or search the string. The delivery test calls receive_step
 * by hand with the network clock set to chosen seconds, because accepting and freeing connections
 * depend on it. That clock is shared, so the test resets it before and after.
 */
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Status_listener.h"
#include "tests/support/Loopback_peers.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/multiplayer/Session_game.h"

#include "platform/net/Net_platform.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The name holds an ampersand, an apostrophe and both angle brackets, so the document is well
// formed only if the writer escapes them. player_limit[1] is the entry that comes out as
// MaxNumberOfPlayers.
void fixture_session(Network_context& net) {
    net.session.server_name() = "Tom & Jerry's <Fort>";
    net.session.current_map = 3;
    net.session.current_map_type = 5;
    net.session.player_limit[1] = 32;
}

TEST(Status_document, ServerStatsTextOfAFixtureSession) {
    Test_module_identity module;
    Session_module_scripts scripts;
    // The probe script gives no result at index 3, which ends the rows after ModuleSetting2. The
    // values include a negative number and one too large for 32 bits, so a narrowing on the way
    // would show.
    scripts.settings = {7, -1, 5000000000};
    Network_context net;
    fixture_session(net);
    std::string doc;
    write_server_stats(net, doc);
    EXPECT_EQ(doc, "<ServerStats>\n"
                   "<Name>Tom &amp; Jerry&apos;s &lt;Fort&gt;</Name>\n"
                   "<ModuleName>Duzeza</ModuleName>\n"
                   "<MultiplayerVersionNo>800</MultiplayerVersionNo>\n"
                   "<ModuleVersionNo>7</ModuleVersionNo>\n"
                   "<MapID>3</MapID>\n"
                   "<MapName>map 3</MapName>\n"
                   "<MapTypeID>5</MapTypeID>\n"
                   "<MapTypeName>type 5</MapTypeName>\n"
                   "<NumberOfActivePlayers>0</NumberOfActivePlayers>\n"
                   "<MaxNumberOfPlayers>32</MaxNumberOfPlayers>\n"
                   "<HasPassword>No</HasPassword>\n"
                   "<IsDedicated>No</IsDedicated>\n"
                   "<ModuleSetting0>7</ModuleSetting0>\n"
                   "<ModuleSetting1>-1</ModuleSetting1>\n"
                   "<ModuleSetting2>5000000000</ModuleSetting2>\n"
                   "</ServerStats>");
}

// A dedicated host says so, and its own slot (the server's, with no player behind it) is not counted
// among the players; a host that plays counts itself.
TEST(Status_document, ADedicatedHostSaysSoAndDoesNotCountItself) {
    for (const bool dedicated : {true, false}) {
        SCOPED_TRACE(dedicated);
        Test_module_identity module;
        Network_context net;
        ASSERT_TRUE(host_on_loopback(net, dedicated ? network_mode_dedicated : network_mode_server));
        fixture_session(net);
        const int guest = net.session.add_player_slot(5, 0x0100007F, 7300);
        Player_join_data join;
        join.name = "Guest";
        ASSERT_TRUE(net.session.admit_player(1, join, guest));
        // Two slots are active in both rounds, the host's own and the guest's. The dedicated round
        // must therefore report 2 - 1 = 1, and the playing host 2.
        ASSERT_EQ(net.session.active_count, 2);
        std::string doc;
        write_server_stats(net, doc);
        EXPECT_NE(doc.find(dedicated ? "<NumberOfActivePlayers>1</NumberOfActivePlayers>"
                                     : "<NumberOfActivePlayers>2</NumberOfActivePlayers>"),
                  std::string::npos)
            << doc;
        EXPECT_NE(doc.find(dedicated ? "<IsDedicated>Yes</IsDedicated>" : "<IsDedicated>No</IsDedicated>"),
                  std::string::npos)
            << doc;
    }
}

TEST(Status_document, PasswordAndModuleSettingsRows) {
    struct Case {
        const char* password;
        bool endless;
        std::vector<std::int64_t> settings;
        const char* has_password;
        int setting_rows;
    };
    // In the last row the script answers for any index, so the 64 is the writer's own limit;
    // without one the rows would never end. The row before it has one setting and stops at index
    // 1.
    const Case cases[] = {
        {"", false, {}, "<HasPassword>No</HasPassword>", 0},
        {"secret", false, {}, "<HasPassword>Yes</HasPassword>", 0},
        {"", false, {4}, "<HasPassword>No</HasPassword>", 1},
        {"", true, {}, "<HasPassword>No</HasPassword>", 64},
    };
    for (const Case& c : cases) {
        Test_module_identity module;
        Session_module_scripts scripts; // a module setting script that never says it is done, when endless
        scripts.settings = c.settings;
        scripts.endless = c.endless;
        Network_context net;
        net.session.texts[3] = c.password;
        std::string doc;
        write_server_stats(net, doc);
        EXPECT_NE(doc.find(c.has_password), std::string::npos) << doc;
        int rows = 0;
        // Matches opening tags only, since a closing tag has a slash after its bracket; at + 1
        // moves the search past the tag just counted.
        for (std::size_t at = doc.find("<ModuleSetting"); at != std::string::npos;
             at = doc.find("<ModuleSetting", at + 1))
            ++rows;
        EXPECT_EQ(rows, c.setting_rows) << c.password;
        EXPECT_EQ(doc.find("secret"), std::string::npos) << "the password itself never shows";
    }
}

// Returns a connected socket the caller must close, or -1 with the descriptor already closed. The
// kernel completes the connection into the listen queue, so this can return before the host has
// accepted anything.
int connect_to(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = platform::loopback_address();
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Everything the host sent until it shut its side, or what came within the wait.
std::string read_all(int s, int wait_ms) {
    std::string text;
    char buffer[1024];
    for (;;) {
        pollfd p{s, POLLIN, 0};
        // The wait starts again for each chunk, so wait_ms bounds the silence between chunks and
        // not the whole read. A timeout and a poll error both end the loop with the text so far.
        if (::poll(&p, 1, wait_ms) <= 0) break;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(Status_listener, TenConnectionsAtOnceOverTcpAndTheEleventhWhenOneHasClosed) {
    reset_clocks();
    set_network_clock(50.0);
    Test_module_identity module;
    Network_context host;
    host.manager.mode = network_mode_server;
    host.socket = Net_socket::create(platform::loopback_address(), 0);
    ASSERT_TRUE(host.socket);
    ASSERT_TRUE(platform::listen_stream_socket(host.socket->stream_socket, 0));
    const std::uint16_t port_number = platform::bound_port(host.socket->stream_socket);
    fixture_session(host);

    int clients[11];
    for (int& c : clients) {
        c = connect_to(port_number);
        ASSERT_GE(c, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Network_server(host).receive_step(); // the frame step's receive step runs the service
    EXPECT_EQ(host.manager.status.open_count, 10);
    for (int i = 0; i < 10; ++i) {
        const std::string doc = read_all(clients[i], 2000);
        EXPECT_EQ(doc.rfind("<ServerStats>\n", 0), 0u) << i;
        EXPECT_NE(doc.find("</ServerStats>"), std::string::npos) << i;
    }
    EXPECT_EQ(read_all(clients[10], 100), "") << "the eleventh waits in the listen queue";

    Network_server(host).receive_step();
    EXPECT_EQ(host.manager.status.open_count, 10) << "at most once a second";
    ::close(clients[0]);
    // One peer has closed and a second has passed since the accepting step, so this step may free
    // records; the test requires at least one to go, not a fixed number.
    set_network_clock(51.0);
    Network_server(host).receive_step();
    EXPECT_LT(host.manager.status.open_count, 10) << "closed peers and finished answers free their records";
    set_network_clock(52.0);
    Network_server(host).receive_step();
    EXPECT_NE(read_all(clients[10], 2000).find("<MaxNumberOfPlayers>32</MaxNumberOfPlayers>"),
              std::string::npos);

    // Whatever the peer does, a record is freed 10 s after its accept at the latest.
    set_network_clock(63.5);
    // The eleventh client was accepted at 52.0 at the latest, so at 63.5 even its record is at
    // least 11.5 s old, although clients 1 to 10 still hold their ends open.
    Network_server(host).receive_step();
    EXPECT_EQ(host.manager.status.open_count, 0);
    for (int i = 1; i < 11; ++i)
        ::close(clients[i]);
    close_network(host);
    reset_clocks();
}

} // namespace
