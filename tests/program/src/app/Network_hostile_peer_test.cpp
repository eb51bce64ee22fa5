// A hostile peer against a host process on 127.0.0.1 while a real client plays: datagrams under the
// client's slot with every connection id from another port, a flood of ten thousand datagrams of
// garbage from one address, and datagrams whose length field runs past their end. The host runs on and
// drops them, counting; the client keeps its slot and its name, and its chat line after the attack
// still reaches the host; both end with exit 0.
#include "platform/net/Net_platform.h"
#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Network_manager.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

namespace {

const std::string plan_client = SORV_PLAN_CLIENT_PATH;

// The count the run's output gives for a drop counter, -1 when it does not print it.
long long drop_count(const std::string& output, const std::string& name) {
    const std::string key = "Dropped " + name + ": ";
    const std::size_t at = output.find(key);
    return at == std::string::npos ? -1 : std::stoll(output.substr(at + key.size()));
}

void attack(int socket, std::uint16_t host_port) {
    const std::uint32_t host = platform::loopback_address();
    std::mt19937 random(20261214);
    std::uint8_t bytes[max_datagram_bytes];
    // Under the player's slot with each connection id there is: one is the player's, from another port.
    Bit_stream body;
    for (int i = 0; i < 24; ++i)
        body.write_int(static_cast<std::int32_t>(random() & 0xff), 8);
    for (std::int32_t id = 1; id <= 4000; ++id) {
        const int n = frame_datagram_bytes(body, 1, id, bytes);
        ASSERT_GT(n, 0);
        platform::send_datagram(socket, bytes, n, host, host_port);
    }
    // Ten thousand datagrams of garbage.
    for (int i = 0; i < 10000; ++i) {
        const int n = 1 + static_cast<int>(random() % 1400);
        for (int b = 0; b < n; ++b)
            bytes[b] = static_cast<std::uint8_t>(random());
        platform::send_datagram(socket, bytes, n, host, host_port);
    }
    // Length fields past the datagram's end, at every length below a framed one.
    const int framed = frame_datagram_bytes(body, 1, 77, bytes);
    for (int n = 1; n < framed; ++n)
        platform::send_datagram(socket, bytes, n, host, host_port);
}

TEST(Network_hostile_peer, AHostRunsOnThroughSpoofingFloodsAndCutDatagramsAndItsPlayerStays) {
    if (game_port_taken()) GTEST_SKIP() << "port 7240 is taken on this machine";
    const std::string host_program = private_program_copy("hostile_host", plan_client);
    const std::string alice_program = private_program_copy("hostile_alice", plan_client);
    const auto home = [](const char* tag) { return "SORVANTEL_HOME=" + make_temp_dir(tag); };

    const Started_program host =
        start_program({"--headless", "--host", "-sm", "Duzeza"}, {home("hostile_host_home")}, host_program);
    ASSERT_TRUE(wait_for_log_text(host_program, "Hosting on port 7240 (dedicated)."))
        << log_text(host_program);

    // Alice waits for the attack to be over (the test tells her through a file), speaks, and leaves.
    const std::string plan_dir = make_temp_dir("hostile_alice_plan");
    const std::string plan = plan_dir + "/plan.txt";
    std::ofstream(plan) << "0 chat before\n1 wait_for_file " << plan_dir
                        << "/attacked\n2 chat still here\n4 leave\n";
    const Started_program alice =
        start_program({"--plan=" + plan, "--headless", "--join=127.0.0.1", "--name=Alice", "-sm", "Duzeza"},
                      {home("hostile_alice_home")}, alice_program);
    ASSERT_TRUE(wait_for_log_text(alice_program, "Ready in slot 1.")) << log_text(alice_program);
    ASSERT_TRUE(wait_for_log_text(host_program, "Shown: [Alice] before")) << log_text(host_program);

    const int socket = platform::open_datagram_socket(0, 0);
    ASSERT_GE(socket, 0);
    ASSERT_NO_FATAL_FAILURE(attack(socket, default_game_port));
    platform::close_socket(socket);
    std::ofstream(plan_dir + "/attacked") << "done\n";

    const Program_run alice_run = wait_for(alice, 120);
    // Her slot and name outlived the attack.
    ASSERT_TRUE(wait_for_log_text(host_program, "Shown: [Alice] still here", 10)) << log_text(host_program);
    kill(host.pid, SIGINT);
    const Program_run host_run = wait_for(host);
    EXPECT_EQ(alice_run.exit_status, 0) << alice_run.output;
    EXPECT_EQ(host_run.exit_status, 0) << host_run.output;

    EXPECT_GE(drop_count(host_run.output, "wrong sender"), 1) << host_run.output;
    EXPECT_GE(
        drop_count(host_run.output, "short datagrams") + drop_count(host_run.output, "malformed packets"), 1)
        << host_run.output;
}

} // namespace
