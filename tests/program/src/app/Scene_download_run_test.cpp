#include "platform/net/Net_platform.h"
#include "platform/system/User_folders.h"
#include "program/src/multiplayer/Network_manager.h"
#include "tests/program/src/app/Program_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The program copy's module folder becomes a folder of its own whose scenes.txt gives the marsh field
// another water level: the same scene name with another record, which a joining client lacks.
void change_hosted_scene(const std::string& executable) {
    const fs::path folder = fs::path(executable).parent_path();
    const fs::path modules = folder / "Modules";
    const fs::path original = fs::read_symlink(modules);
    fs::remove(modules);
    fs::create_directory(modules);
    for (const fs::directory_entry& m : fs::directory_iterator(original)) {
        if (m.path().filename() != "Duzeza") {
            fs::create_symlink(m.path(), modules / m.path().filename());
            continue;
        }
        fs::create_directory(modules / "Duzeza");
        for (const fs::directory_entry& e : fs::directory_iterator(m.path()))
            if (e.path().filename() != "scenes.txt")
                fs::create_symlink(e.path(), modules / "Duzeza" / e.path().filename());
        std::string scenes = read_file(m.path() / "scenes.txt");
        const std::string line = "scn_marsh_field Marsh_Field 256 none none 0 0 168 128 -0.5";
        const std::size_t at = scenes.find(line);
        ASSERT_NE(at, std::string::npos);
        scenes.replace(at + line.size() - 4, 4, "-0.75");
        std::ofstream(modules / "Duzeza" / "scenes.txt", std::ios::binary) << scenes;
    }
}

// A dedicated host on a changed copy of the module, and a client on the bundled one: the client fetches
// the host's scene into its user scene folder, loads it and becomes ready.
TEST(Program, AJoiningClientDownloadsTheHostsChangedSceneAndBecomesReady) {
    const int probe = platform::open_datagram_socket(0, default_game_port);
    if (probe < 0) GTEST_SKIP() << "port 7240 is taken on this machine";
    platform::close_socket(probe);
    const std::string host_program = private_program_copy("mp_scene_host");
    const std::string client_program = private_program_copy("mp_scene_join");
    change_hosted_scene(host_program);
    if (HasFatalFailure()) return;
    // The client's own home holds the scenes it fetches.
    const fs::path user_scenes = fs::path(home_of(client_program)) / "Documents" / "Sorvantel!" / "SceneObj";
    fs::remove(user_scenes / "scn_marsh_field.txt");
    fs::remove(user_scenes / "scn_marsh_field.sco");
    const Host_and_client_run run = run_host_and_joining_client(host_program, client_program);
    if (run.port_taken) GTEST_SKIP() << "port 7240 was taken by another program as the host started";
    ASSERT_TRUE(run.host_started) << log_text(host_program);
    ASSERT_TRUE(run.client_ready) << log_text(client_program) << "\n----\n" << log_text(host_program);
    expect_in_order(log_text(client_program), {"Joining 127.0.0.1:7240.", "Network stage 7",
                                               "Network stage 9", "Network stage 8", "Ready in slot 1."});
    EXPECT_NE(read_file(user_scenes / "scn_marsh_field.txt").find("-0.75"), std::string::npos);
    EXPECT_FALSE(read_file(user_scenes / "scn_marsh_field.sco").empty());
    EXPECT_EQ(run.host.exit_status, 0) << run.host.output;
    EXPECT_EQ(run.client.exit_status, 0) << run.client.output;
}

} // namespace
