#include "program/src/multiplayer/Message_dispatch.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Scene_download.h"
#include "program/src/multiplayer/Session_scenes.h"
#include "tests/support/Loopback_peers.h"
#include "tests/support/Message_delivery.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/multiplayer/Session_game.h"
#include "tests/program/src/services/Test_windows.h"

#include "platform/system/User_folders.h"
#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 450) & 0xFF);
    return bytes;
}

Network_message chunk(int index, const std::string& bytes) {
    Network_message m;
    m.init();
    Network_manager::build_s2c_scene_file_chunk(m, index, bytes.data(), static_cast<int>(bytes.size()));
    return m;
}

class Scene_download_test : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        set_network_clock(100.0);
        host.manager.mode = network_mode_server;
        host_slot = host.session.add_player_slot(9, 0x0100007F, 7300);
        Player_join_data join;
        join.name = "Joiner";
        ASSERT_TRUE(host.session.admit_player(1, join, host_slot));

        client.manager.mode = network_mode_client;
        client.session.client_mode = true;
        client.manager.active = true;
        ASSERT_EQ(client.session.add_player_slot(9, 0x0100007F, 7240), 0);
        client.session.next_map = 3;
    }
    void TearDown() override {
        clear_test_windows();
        reset_clocks();
    }
    void host_file(const std::string& bytes) { scenes.set_objects(3, bytes); }
    // One exchange: the client's requests reach the host, the host's answers reach the client.
    void exchange() {
        Network_client(client).queue_scene_file_requests();
        std::vector<Network_message> requests;
        requests.swap(client.session.slot(0).outgoing);
        for (const Network_message& r : requests)
            ASSERT_TRUE(deliver_message(host, host_slot, r, true));
        std::vector<Network_message> answers;
        answers.swap(host.session.slot(host_slot).outgoing);
        for (const Network_message& a : answers)
            ASSERT_TRUE(deliver_message(client, 0, a, false));
    }
    std::vector<int> requests() {
        std::vector<int> list;
        Network_client(client).collect_scene_file_requests(list);
        return list;
    }
    Scene_download& download() { return client.manager.client.download; }
    // The host's scene 3, which the client fetches into its scene folder.
    Module_scenes scenes{{"scn_0", "scn_1", "scn_2", "scn_ford"}};
    Test_module_identity host_module;
    Test_module_identity client_module;
    Shown_message_log shown;
    Network_context host;
    Network_context client;
    int host_slot = -1;
};

TEST_F(Scene_download_test, a_900_byte_file_arrives_in_two_chunks_and_loads_from_the_user_folder) {
    const std::string objects = loadable_scene_file(900);
    host_file(objects);
    begin_scene_download(client, "scn_ford");
    ASSERT_TRUE(client.manager.client.download_running);
    exchange();
    EXPECT_EQ(download().chunk_count, 2) << "chunk 2 is empty: the end";
    EXPECT_FALSE(client.manager.client.download_running);
    EXPECT_EQ(client.manager.server_count, static_cast<int>(900 + scenes.record_text(3).size() + 1));
    const std::string target = user_scene_file("scn_ford", ".sco");
    EXPECT_EQ(download().target_path, target);
    EXPECT_EQ(file_bytes(target), objects);
    EXPECT_EQ(file_bytes(user_scene_file("scn_ford", ".txt")), scenes.record_text(3));
    EXPECT_EQ(client.session.next_map, 4) << "the user's copy, loaded into the table's spare record";
    EXPECT_TRUE(client.session.map_change_pending);
    EXPECT_EQ(client.manager.result_code, 0);
}

TEST_F(Scene_download_test, requests_keep_18_open_and_ask_again_after_3_seconds) {
    begin_scene_download(client, "scn_ford");
    std::vector<int> first = {-1};
    for (int i = 0; i <= 16; ++i)
        first.push_back(i);
    EXPECT_EQ(requests(), first);
    EXPECT_TRUE(requests().empty()) << "all 18 are open";
    set_network_clock(102.0);
    EXPECT_TRUE(requests().empty()) << "not late yet";
    set_network_clock(103.5);
    EXPECT_EQ(requests(), first) << "every late one asked again";

    // Once the end is known no further index is added; late ones below it are still asked again.
    Network_client(client).note_scene_file_end(7);
    set_network_clock(107.0);
    const std::vector<int> again = requests();
    EXPECT_EQ(again.size(), 18u);
    EXPECT_EQ(again.back(), 16);
    EXPECT_EQ(download().chunk_request_times.size(), 17u);
}

TEST_F(Scene_download_test, end_markers_keep_the_smallest_index) {
    begin_scene_download(client, "scn_ford");
    Network_client c(client);
    c.note_scene_file_end(5);
    c.note_scene_file_end(3);
    EXPECT_EQ(download().chunk_count, 3);
    c.note_scene_file_end(4);
    EXPECT_EQ(download().chunk_count, 3);
}

TEST_F(Scene_download_test, a_chunk_answered_twice_counts_twice_and_keeps_its_bytes) {
    begin_scene_download(client, "scn_ford");
    requests();
    const std::string bytes = pattern(450);
    ASSERT_TRUE(deliver_message(client, 0, chunk(1, bytes), false));
    ASSERT_TRUE(deliver_message(client, 0, chunk(1, bytes), false));
    EXPECT_EQ(client.manager.server_count, 900);
    ASSERT_EQ(download().received.size(), 900u);
    EXPECT_EQ(std::string(download().received.begin() + 450, download().received.end()), bytes);
    EXPECT_EQ(download().received[0], 0) << "chunk 0 not here yet";
}

TEST_F(Scene_download_test, a_600_character_record_arrives_as_449_and_its_terminator) {
    scenes.game().scenes[3].name = std::string(600, 'r').c_str();
    const std::string record = scenes.record_text(3);
    ASSERT_GT(record.size(), 600u);
    Network_message request;
    request.init();
    Network_manager::build_c2s_scene_file_request(request, 3, -1);
    ASSERT_TRUE(deliver_message(host, host_slot, request, true));
    ASSERT_EQ(host.session.slot(host_slot).outgoing.size(), 1u);
    const Network_message& answer = host.session.slot(host_slot).outgoing[0];
    EXPECT_EQ(answer.type, s2c_scene_file_chunk);
    Bit_stream s;
    s.write_bits(answer.payload, answer.payload_bits);
    s.set_cursor(0);
    EXPECT_EQ(s.read_s16(16, -1), -1);
    char bytes[450];
    ASSERT_EQ(s.read_byte_block(bytes, 450), 450);
    EXPECT_EQ(std::string(bytes, 449), record.substr(0, 449));
    EXPECT_EQ(bytes[449], '\0');

    begin_scene_download(client, "scn_ford");
    requests();
    ASSERT_TRUE(deliver_message(client, 0, answer, false));
    EXPECT_EQ(file_bytes(user_scene_file("scn_ford", ".txt")), record.substr(0, 449));
    EXPECT_EQ(client.manager.server_count, 450);
}

TEST_F(Scene_download_test, progress_is_first_shown_past_20480_bytes) {
    test_windows().shows_messages = true;
    begin_scene_download(client, "scn_ford");
    requests();
    client.manager.server_count = 20481 - 450 - 1;
    ASSERT_TRUE(deliver_message(client, 0, chunk(0, pattern(450)), false));
    EXPECT_TRUE(shown.lines().empty()) << "20480 bytes: not yet";
    client.manager.server_count = 20481 - 450;
    ASSERT_TRUE(deliver_message(client, 0, chunk(1, pattern(450)), false));
    ASSERT_EQ(shown.lines().size(), 1u);
    EXPECT_EQ(shown.lines()[0].text, "Downloading map (20 KB)");
    ASSERT_TRUE(deliver_message(client, 0, chunk(2, pattern(450)), false));
    EXPECT_EQ(shown.lines().size(), 1u) << "the next line after another 20 KB";
}

// What a hostile or broken server can do to a download, and what a hostile client can ask of a host.
TEST_F(Scene_download_test, hostile_servers_end_the_download_or_are_ignored) {
    // A name that would leave the scene folder.
    begin_scene_download(client, "../../evil");
    EXPECT_FALSE(client.manager.client.download_running);
    EXPECT_EQ(client.manager.result_code, 8);
    ASSERT_EQ(shown.lines().size(), 2u);
    EXPECT_EQ(shown.lines()[0].text, "Unable to load scene!");
    EXPECT_EQ(shown.lines()[1].text, "../../evil");
    EXPECT_EQ(shown.lines()[1].colour, 0xFFFF0000u);

    // Chunks nobody asked for are dropped, whatever their index.
    client.manager.result_code = 0;
    begin_scene_download(client, "scn_ford");
    ASSERT_TRUE(deliver_message(client, 0, chunk(-1, "text"), false));
    ASSERT_TRUE(deliver_message(client, 0, chunk(0, pattern(450)), false));
    EXPECT_EQ(client.manager.drops.refused_messages, 2) << "nothing asked yet";
    requests();
    ASSERT_TRUE(deliver_message(client, 0, chunk(20, pattern(450)), false));
    ASSERT_TRUE(deliver_message(client, 0, chunk(32766, pattern(450)), false));
    EXPECT_EQ(client.manager.drops.refused_messages, 4);
    EXPECT_TRUE(download().received.empty());
    // A count above 450 makes the message malformed.
    Network_message big;
    big.init();
    big.type = s2c_scene_file_chunk;
    Bit_stream s;
    s.write_s16(0, 16, -1);
    const std::string bytes = pattern(451);
    s.write_byte_block(bytes.data(), 451);
    big.append_stream(s);
    EXPECT_FALSE(deliver_message(client, 0, big, false));

    // An empty chunk 0: the server has no file to give.
    shown.clear();
    ASSERT_TRUE(deliver_message(client, 0, chunk(0, ""), false));
    EXPECT_FALSE(client.manager.client.download_running);
    EXPECT_EQ(client.manager.result_code, 8);
    EXPECT_EQ(client.manager.stage, 0);
    EXPECT_FALSE(client.manager.active);
    EXPECT_EQ(shown.lines().size(), 2u);

    // Nothing new for 30 s.
    client.manager.result_code = 0;
    begin_scene_download(client, "scn_ford");
    requests();
    set_network_clock(129.0);
    Network_client(client).queue_scene_file_requests();
    EXPECT_TRUE(client.manager.client.download_running);
    set_network_clock(130.5);
    Network_client(client).queue_scene_file_requests();
    EXPECT_FALSE(client.manager.client.download_running);
    EXPECT_EQ(client.manager.result_code, 8);
}

// A server that drips a chunk every 20 s (under the stall limit) is left once the whole download has
// run scene_download_limit, with the join's time-out code; the record text it wrote is removed.
TEST_F(Scene_download_test, a_server_dripping_a_chunk_every_20_s_is_left_at_the_download_limit) {
    begin_scene_download(client, "scn_ford");
    Network_client(client).queue_scene_file_requests();
    client.session.slot(0).outgoing.clear();
    ASSERT_TRUE(deliver_message(client, 0, chunk(-1, scenes.record_text(3)), false));
    const std::string text_path = user_scene_file("scn_ford", ".txt");
    ASSERT_TRUE(std::filesystem::exists(text_path));
    double t = 100.0;
    int next = 0;
    while (client.manager.client.download_running && t < 100.0 + 2 * scene_download_limit) {
        t += 20.0;
        set_network_clock(t);
        Network_client(client).queue_scene_file_requests();
        client.session.slot(0).outgoing.clear();
        if (client.manager.client.download_running) {
            ASSERT_TRUE(deliver_message(client, 0, chunk(next++, pattern(scene_chunk_bytes)), false));
        }
    }
    EXPECT_FALSE(client.manager.client.download_running);
    EXPECT_GT(t, 100.0 + scene_download_limit);
    EXPECT_LE(t, 100.0 + scene_download_limit + 20.0);
    EXPECT_EQ(client.manager.result_code, join_timed_out_code);
    EXPECT_FALSE(client.manager.active);
    EXPECT_FALSE(std::filesystem::exists(text_path));
    ASSERT_EQ(shown.lines().size(), 2u);
    EXPECT_EQ(shown.lines()[0].text, "Unable to load scene!");
}

// What a failed download wrote is gone from the scene folder: the record text of one that stalled,
// both files of one whose objects do not load.
TEST_F(Scene_download_test, a_failed_download_leaves_no_file_behind) {
    const std::string text_path = user_scene_file("scn_ford", ".txt");
    const std::string objects_path = user_scene_file("scn_ford", ".sco");
    begin_scene_download(client, "scn_ford");
    Network_client(client).queue_scene_file_requests();
    client.session.slot(0).outgoing.clear();
    ASSERT_TRUE(deliver_message(client, 0, chunk(-1, scenes.record_text(3)), false));
    ASSERT_TRUE(std::filesystem::exists(text_path));
    set_network_clock(131.0);
    Network_client(client).queue_scene_file_requests();
    EXPECT_EQ(client.manager.result_code, 8);
    EXPECT_FALSE(std::filesystem::exists(text_path));

    client.manager.result_code = 0;
    host_file(pattern(900)); // no scene file the loader takes
    begin_scene_download(client, "scn_ford");
    exchange();
    EXPECT_FALSE(client.manager.client.download_running);
    EXPECT_EQ(client.manager.result_code, 8);
    const std::vector<Shown_message_log::Line> lines = shown.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].text, "Unable to load scene!") << "the objects did not load";
    EXPECT_EQ(lines.back().text, "scn_ford");
    EXPECT_FALSE(std::filesystem::exists(text_path));
    EXPECT_FALSE(std::filesystem::exists(objects_path));
}

// A download that has not completed leaves nothing behind however it ends: the link closing (the
// client thread's last step, whether the server went, the player left or the join ran out of time) or
// another download beginning over it. A completed download's files stay when the link closes.
TEST_F(Scene_download_test, a_download_cut_short_by_the_link_or_another_download_removes_its_files) {
    const std::string text_path = user_scene_file("scn_ford", ".txt");
    const std::string objects_path = user_scene_file("scn_ford", ".sco");
    struct Case {
        const char* what;
        bool another_download; // else the link closes
    } cases[] = {{"the link closes", false}, {"another download begins", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        client.manager.active = true;
        client.manager.result_code = 0;
        begin_scene_download(client, "scn_ford");
        Network_client(client).queue_scene_file_requests();
        client.session.slot(0).outgoing.clear();
        ASSERT_TRUE(deliver_message(client, 0, chunk(-1, scenes.record_text(3)), false));
        ASSERT_TRUE(std::filesystem::exists(text_path));
        if (k.another_download) {
            begin_scene_download(client, "scn_bridge");
            EXPECT_TRUE(client.manager.client.download_running);
            EXPECT_EQ(download().scene_name, "scn_bridge");
        } else {
            close_network(client);
            EXPECT_FALSE(client.manager.client.download_running);
            ASSERT_EQ(client.session.add_player_slot(9, 0x0100007F, 7240), 0);
        }
        EXPECT_FALSE(std::filesystem::exists(text_path)) << "the first scene's record text";
        EXPECT_FALSE(std::filesystem::exists(objects_path));
        close_network(client);
        ASSERT_EQ(client.session.add_player_slot(9, 0x0100007F, 7240), 0);
        client.session.next_map = 3;
    }

    // A completed download is the client's copy of the scene from then on.
    client.manager.active = true;
    client.manager.result_code = 0;
    host_file(loadable_scene_file(900));
    begin_scene_download(client, "scn_ford");
    exchange();
    ASSERT_FALSE(client.manager.client.download_running);
    ASSERT_EQ(client.manager.result_code, 0);
    close_network(client);
    EXPECT_EQ(file_bytes(objects_path), loadable_scene_file(900));
    EXPECT_EQ(file_bytes(text_path), scenes.record_text(3));
    begin_scene_download(client, "scn_bridge");
    EXPECT_TRUE(std::filesystem::exists(objects_path)) << "a new download leaves a completed one";
    EXPECT_TRUE(std::filesystem::exists(text_path));
}

TEST_F(Scene_download_test, a_host_answers_admitted_answered_players_with_at_most_18_waiting) {
    host_file(pattern(20000));
    auto ask = [&](int slot, int index) {
        Network_message request;
        request.init();
        Network_manager::build_c2s_scene_file_request(request, 3, index);
        EXPECT_TRUE(deliver_message(host, slot, request, true));
    };
    Multiplayer_player& p = host.session.slot(host_slot);
    for (int i = 0; i < 25; ++i)
        ask(host_slot, i);
    EXPECT_EQ(p.outgoing.size(), 18u);
    EXPECT_EQ(host.manager.drops.refused_messages, 7);
    p.outgoing.clear();

    // A slot still connecting (no join accepted: a password server's scene stays there).
    const int stranger = host.session.add_player_slot(11, 0x0200007F, 7301);
    ask(stranger, 0);
    EXPECT_TRUE(host.session.slot(stranger).outgoing.empty());
    // An admitted slot whose peer never answered.
    p.answered = false;
    ask(host_slot, 0);
    EXPECT_TRUE(p.outgoing.empty());
    p.answered = true;
    // A scene id outside the table.
    Network_message request;
    request.init();
    Network_manager::build_c2s_scene_file_request(request, 4, 0);
    EXPECT_TRUE(deliver_message(host, host_slot, request, true));
    EXPECT_TRUE(p.outgoing.empty());
    // Past the end, and a file that cannot be opened: empty chunks.
    ask(host_slot, 45);
    std::filesystem::remove(scenes.objects_path(3));
    ask(host_slot, 0);
    ASSERT_EQ(p.outgoing.size(), 2u);
    for (const Network_message& m : p.outgoing) {
        Bit_stream s;
        s.write_bits(m.payload, m.payload_bits);
        s.set_cursor(16);
        EXPECT_EQ(s.read_uint(10), 0u);
    }
}

// A host whose scene hashes do not match the file it sends answers each confirmation with "load
// scene" again. The client tries 3 times, then the join ends with the mismatch lines, and the files
// it fetched for that scene are gone. Map changes (each a new map) are never counted as tries.
TEST(Scene_mismatch, a_host_that_keeps_sending_load_scene_is_left_after_3_tries) {
    reset_clocks();
    set_network_clock(100.0);
    // Host and client share one scene table here. The client's copy of scn_3 is scene 0, which it
    // finds first by that name and which never matches the host's scene 3: another record.
    Module_scenes scenes({"scn_3", "scn_1", "scn_2", "scn_3"});
    scenes.game().scenes[0].name = "another_copy";
    Test_module_identity host_module;
    Test_module_identity client_module;
    Shown_message_log shown;
    Network_context host;
    Network_context client;
    host.manager.mode = network_mode_server;
    host.session.current_map = 3;
    host.session.current_map_word = 77;
    host.session.current_map_type = 2;
    const int slot = host.session.add_player_slot(9, 0x0100007F, 7300);
    Player_join_data join;
    join.name = "Joiner";
    ASSERT_TRUE(host.session.admit_player(1, join, slot));
    client.manager.mode = network_mode_client;
    client.session.client_mode = true;
    client.manager.active = true;
    client.manager.stage = 8;
    client.manager.id_counts.factions = 4;
    ASSERT_EQ(client.session.add_player_slot(9, 0x0100007F, 7240), 0);

    // The client confirms the scene it loaded; the host answers what it has queued.
    auto confirm_and_answer = [&] {
        client.session.current_map = 0;
        client.session.current_map_word = host.session.current_map_word;
        client.session.current_map_type = 2;
        Network_manager::confirm_loaded_scene(client);
        std::vector<Network_message> sent;
        sent.swap(client.session.slot(0).outgoing);
        for (const Network_message& m : sent)
            ASSERT_TRUE(deliver_message(host, slot, m, true));
        std::vector<Network_message> answers;
        answers.swap(host.session.slot(slot).outgoing);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].type, s2c_load_scene);
        ASSERT_TRUE(deliver_message(client, 0, answers[0], false));
    };
    const std::string objects = user_scene_file("scn_3", ".sco");
    const std::string text = user_scene_file("scn_3", ".txt");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        confirm_and_answer();
        EXPECT_TRUE(client.manager.active) << attempt;
        EXPECT_TRUE(client.manager.client.download_running) << "fetched again after answer " << attempt;
    }
    // What the last download wrote.
    std::ofstream(objects, std::ios::binary | std::ios::trunc) << "objects";
    std::ofstream(text, std::ios::trunc) << "record";
    confirm_and_answer();
    EXPECT_FALSE(client.manager.active);
    EXPECT_EQ(client.manager.stage, 0);
    EXPECT_EQ(client.manager.result_code, 8);
    EXPECT_FALSE(client.manager.client.download_running);
    ASSERT_GE(shown.lines().size(), 2u);
    EXPECT_EQ(shown.lines()[shown.lines().size() - 2].text,
              "The server's scene does not match the files it sent:");
    EXPECT_EQ(shown.lines().back().text, "scn_3");
    EXPECT_EQ(shown.lines().back().colour, 0xFFFF0000u);
    EXPECT_FALSE(std::ifstream(objects).good()) << "the fetched objects file is removed";
    EXPECT_FALSE(std::ifstream(text).good()) << "and its record";

    // Map changes: a new map word each time is a new map, never a repeated answer.
    client.manager.active = true;
    client.manager.result_code = 0;
    for (int change = 0; change < 5; ++change) {
        host.session.current_map_word = 1000 + change;
        confirm_and_answer();
        EXPECT_TRUE(client.manager.active) << change;
    }
    reset_clocks();
}

// A scene whose name makes a file name the file system cannot hold is refused before anything is
// asked for.
TEST_F(Scene_download_test, a_scene_name_too_long_for_a_file_name_is_refused_before_the_download) {
    const std::string name(300, 'n');
    begin_scene_download(client, name.c_str());
    EXPECT_FALSE(client.manager.client.download_running);
    EXPECT_EQ(client.manager.result_code, 8);
    EXPECT_FALSE(client.manager.active);
    EXPECT_EQ(download().text_request_time, -1.0) << "nothing was asked for";
    EXPECT_TRUE(download().chunk_request_times.empty());
    // A name that fits is fetched as before.
    client.manager.active = true;
    client.manager.result_code = 0;
    begin_scene_download(client, std::string(49, 'n').c_str());
    EXPECT_TRUE(client.manager.client.download_running);
}

// A whole download over loopback sockets through a relay that loses a fifth of the datagrams.
TEST(Scene_download_loopback, a_200_kb_scene_arrives_whole_through_loss) {
    reset_clocks();
    set_network_clock(10.0);
    Module_scenes scenes({"scn_0", "scn_1", "scn_2", "scn_loop"});
    Test_module_identity host_module;
    Test_module_identity client_module;
    const std::string objects = loadable_scene_file(200 * 1024);
    scenes.set_objects(3, objects);
    Loopback_host host;
    ASSERT_TRUE(host.start());
    Lossy_relay relay(host.port(), 0.2, 0.05, 777);
    Loopback_client client;
    ASSERT_TRUE(client.connect(relay.port(), 41));
    client.net.session.next_map = 3;
    begin_scene_download(client.net, "scn_loop");
    bool admitted = false;
    for (int frame = 0; frame < 20000 && client.net.manager.client.download_running; ++frame) {
        set_network_clock(network_now() + 1.0 / 60.0);
        client.frame();
        client.thread_pass();
        relay.pump();
        host.frame();
        host.thread_pass();
        relay.pump();
        const int slot = client.server_slot().peer_slot_number;
        if (!admitted && slot > 0) {
            Player_join_data join;
            ASSERT_TRUE(host.net.session.admit_player(1, join, slot));
            admitted = true;
        }
    }
    EXPECT_FALSE(client.net.manager.client.download_running);
    EXPECT_EQ(client.net.manager.result_code, 0);
    EXPECT_GT(relay.dropped, 10);
    EXPECT_EQ(file_bytes(user_scene_file("scn_loop", ".sco")), objects);
    EXPECT_TRUE(client.net.session.map_change_pending);
    reset_clocks();
}

} // namespace
