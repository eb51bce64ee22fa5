// The test display: which server a test's windows reach, and what happens when that server does not answer.
#include "tests/platform/gfx/Virtual_display.h"
#include "tests/support/Child_process.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using test_display::X_answer;

// A listener on the abstract socket of display `number` in this network namespace, standing in for an X
// server; -1 when the number is taken here.
int listen_as_display(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A display number far above those X servers take, free in this namespace, with its listener when asked.
int free_display(int& listener) {
    for (int number = 50000 + ::getpid() % 5000; number < 60000; ++number) {
        listener = listen_as_display(number);
        if (listener >= 0) return number;
    }
    return -1;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Virtual_display, LocalDisplayNumbersAreReadAndRemoteOnesAreNot) {
    const struct {
        const char* display;
        int number;
    } cases[] = {{":0", 0},
                 {":12", 12},
                 {":12.0", 12},
                 {"unix:3", 3},
                 {"unix:3.1", 3},
                 {"localhost:10.0", -1},
                 {"host.example:0", -1},
                 {"", -1},
                 {":", -1},
                 {":x", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(test_display::local_display_number(c.display), c.number) << '"' << c.display << '"';
}

TEST(Virtual_display, AServerThatIsNotListeningInThisNamespaceIsNotHere) {
    int listener = -1;
    const int number = free_display(listener);
    ASSERT_GE(number, 0);
    ::close(listener); // nothing listens under the number any more
    EXPECT_EQ(test_display::probe_x_server(number, 5000), X_answer::not_here);
}

TEST(Virtual_display, AServerThatTakesTheConnectionAndNeverAnswersIsSilentInsteadOfAHang) {
    int listener = -1;
    const int number = free_display(listener);
    ASSERT_GE(number, 0);
    // The listener never accepts: the connection waits in its backlog as with a stopped server.
    EXPECT_EQ(test_display::probe_x_server(number, 300), X_answer::silent);
    ::close(listener);
}

TEST(Virtual_display, AServerThatAnswersTheSetUpAnswersWhateverItSays) {
    for (const unsigned char status : {0, 1, 2}) { // refused, accepted, authorise
        int listener = -1;
        const int number = free_display(listener);
        ASSERT_GE(number, 0);
        std::string request;
        std::thread server([&] {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) return;
            char bytes[12];
            std::size_t got = 0;
            while (got < sizeof bytes) {
                const ssize_t n = ::recv(client, bytes + got, sizeof bytes - got, 0);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            request.assign(bytes, got);
            ::send(client, &status, 1, MSG_NOSIGNAL);
            ::close(client);
        });
        EXPECT_EQ(test_display::probe_x_server(number, 60000), X_answer::answers) << int(status);
        server.join();
        ::close(listener);
        // An X connection set-up: little-endian, protocol 11.0, no authorisation.
        EXPECT_EQ(request, std::string("l\0\x0b\0\0\0\0\0\0\0\0\0", 12));
    }
}

TEST(Virtual_display, ADisplayNumberIsClaimedOnceAndALockWhoseOwnerIsGoneIsTakenOver) {
    int listener = -1;
    const int number = free_display(listener);
    ::close(listener);
    ASSERT_GE(number, 0);
    ::unlink(test_display::lock_path(number).c_str());
    ASSERT_TRUE(test_display::claim_display(number));
    EXPECT_EQ(read_whole(test_display::lock_path(number)),
              std::string(10 - std::to_string(::getpid()).size(), ' ') + std::to_string(::getpid()) + "\n");
    EXPECT_FALSE(test_display::claim_display(number)) << "a running owner keeps its number";
    test_display::release_display(number);

    // A lock left by a process that has ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    {
        char owner[16];
        std::snprintf(owner, sizeof owner, "%10ld\n", static_cast<long>(gone));
        std::ofstream(test_display::lock_path(number)) << owner;
    }
    EXPECT_TRUE(test_display::claim_display(number));
    EXPECT_NE(read_whole(test_display::lock_path(number)).find(std::to_string(::getpid())),
              std::string::npos);
    test_display::release_display(number);
    EXPECT_NE(::access(test_display::lock_path(number).c_str(), F_OK), 0);
}

// A test program whose DISPLAY names a server of another network namespace (or none) starts its own Xvfb
// instead: reached through /tmp/.X11-unix, that name leads to whichever server holds it now.
const bool foreign_display_registered = register_child_body("foreign_display", [](const std::string& named) {
    ::setenv("DISPLAY", named.c_str(), 1);
    const std::string reason = test_display::ensure_display();
    const char* display = std::getenv("DISPLAY");
    const int number = test_display::local_display_number(display ? display : "");
    std::printf("%s|%s|%d\n", reason.c_str(), display ? display : "",
                number >= 0 && test_display::probe_x_server(number, 60000) == X_answer::answers);
    test_display::stop_server();
});

TEST(Virtual_display, ADisplayWhoseServerIsNotInThisNamespaceIsReplacedByOneOfTheTestsOwn) {
    if (test_display::find_program("Xvfb").empty()) GTEST_SKIP() << "no Xvfb to start";
    int listener = -1;
    const int number = free_display(listener);
    ASSERT_GE(number, 0);
    ::close(listener);
    const std::string named = ":" + std::to_string(number);
    const Child_result run = run_in_child_process("foreign_display", named);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::size_t bar = run.out.find('|');
    ASSERT_NE(bar, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(0, bar), "");
    const std::string rest = run.out.substr(bar + 1);
    EXPECT_NE(rest.substr(0, rest.find('|')), named);
    EXPECT_EQ(rest.substr(rest.find('|') + 1), "1\n") << "the display given answers";
}

// A DISPLAY whose server takes the connection and never answers ends the program with a message naming it.
const bool silent_display_registered = register_child_body("silent_display", [](const std::string& named) {
    ::setenv("DISPLAY", named.c_str(), 1);
    test_display::ensure_display(300);
    std::printf("went on\n");
});

TEST(Virtual_display, ADisplayThatNeverAnswersEndsTheTestProgramWithAMessageInsteadOfAHang) {
    int listener = -1;
    const int number = free_display(listener);
    ASSERT_GE(number, 0);
    const std::string named = ":" + std::to_string(number);
    const Child_result run = run_in_child_process("silent_display", named);
    ::close(listener);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "DISPLAY=" + named + ": its X server took the connection and did not answer in 300 ms\n");
}

} // namespace
