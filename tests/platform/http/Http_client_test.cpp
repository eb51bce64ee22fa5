/*
 * Checks platform::http_get against an Http_test_server on loopback, over real sockets. The first
 * two tests register canned replies, fetch them by address and look at the return code, at what
 * was added to the output string and at what the server recorded of the request. The last test
 * uses a bare listening socket instead, so that a connection is made but no reply comes.
 */
#include "platform/http/Http_client.h"
#include "tests/platform/http/Http_test_server.h"

#include <gtest/gtest.h>

TEST(Http_client, GetAppendsTheBodyWithTheGamesUserAgentOnTheAddressesPort) {
    Http_test_server server;
    server.answer_body("/handler/list?x=1", "a:7300|b");
    // Starts non-empty, so a reply that replaced the string instead of being appended would show.
    std::string out = "kept ";
    ASSERT_EQ(platform::http_get(server.base() + "/handler/list?x=1", out, false), 0);
    EXPECT_EQ(out, "kept a:7300|b");
    ASSERT_EQ(server.request_lines().size(), 1u);
    EXPECT_EQ(server.request_lines()[0], "GET /handler/list?x=1 HTTP/1.1");
    EXPECT_EQ(server.user_agents()[0], "Drevanok HTTP");

    // Any answer of the server is a success: its body is the reply.
    out.clear();
    EXPECT_EQ(platform::http_get(server.base() + "/missing", out, false), 0);
    EXPECT_EQ(out, "");
}

TEST(Http_client, FailuresLeaveTheOutputAlone) {
    Http_test_server server;
    server.answer_body("/big", std::string((1 << 20) + 1, 'x'));
    server.answer_body("/exact", std::string(1 << 20, 'y'));
    server.answer("/to-file",
                  "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
    // A chain in which /loop0 leads to /loop1 and so on up to /loop7, so the starting point
    // chooses the number of redirects: 7 from /loop0, but 4 from /loop3 before the 3 bytes of
    // "end".
    for (int i = 0; i < 7; ++i)
        server.answer("/loop" + std::to_string(i), "HTTP/1.1 302 Found\r\nLocation: /loop" +
                                                       std::to_string(i + 1) +
                                                       "\r\nContent-Length: 0\r\n\r\n");
    server.answer_body("/loop7", "end");
    server.answer("/hop", "HTTP/1.1 302 Found\r\nLocation: /exact\r\nContent-Length: 0\r\n\r\n");
    struct Case {
        std::string address;
        bool ok;
        std::size_t size;
    };
    const Case cases[] = {
        {server.base() + "/big", false, 0},        // past 1 MiB
        {server.base() + "/exact", true, 1 << 20}, // 1 MiB exactly
        {server.base() + "/hop", true, 1 << 20},   // a redirect is followed
        {server.base() + "/to-file", false, 0},    // a redirect to another scheme
        {server.base() + "/loop0", false, 0},      // more than 5 redirects
        {server.base() + "/loop3", true, 3},       // 4 of them
        {"file:///etc/passwd", false, 0},          // only http and https
        {"ftp://127.0.0.1/", false, 0},
        {"http://127.0.0.1:1/", false, 0}, // nothing listens
    };
    for (const Case& c : cases) {
        std::string out = "kept";
        EXPECT_EQ(platform::http_get(c.address, out, false) == 0, c.ok) << c.address;
        // "kept" is 4 bytes: /loop3 gives 4 + 3 = 7, while a failure must leave exactly 4, with
        // nothing of a reply that broke off midway.
        EXPECT_EQ(out.size(), c.ok ? 4 + c.size : 4u) << c.address;
    }
}

TEST(Http_client, TimesOutOnAServerThatNeverAnswers) {
    int port = 0;
    const int silent = open_loopback_listener(port); // accepts nothing, answers nothing
    platform::Http_limits limits;
    limits.total_timeout_ms = 300;
    std::string out;
    // The system completes the connection from the listen backlog, so it is the wait for a reply
    // that the 300 ms limit ends; a timeout returns 1.
    EXPECT_EQ(platform::http_get("http://127.0.0.1:" + std::to_string(port) + "/", out, false, limits), 1);
    ::close(silent);
}
