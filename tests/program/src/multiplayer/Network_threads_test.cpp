// The network threads over 127.0.0.1: a client's network thread joins an in-process host whose frame
// step (and, standing in for the client-messages work, a join handler) the test runs. The test thread
// is the main thread: it alone advances the application clock. Every wait has a deadline.
#include "program/src/multiplayer/Net_datagrams.h"
#include "program/src/multiplayer/Server_messages.h"
#include "tests/support/Loopback_peers.h"
#include "tests/program/src/multiplayer/Test_module_identity.h"
#include "tests/program/src/multiplayer/Session_game.h"
#include "program/src/multiplayer/Session_scenes.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

namespace {

using Steady = std::chrono::steady_clock;

// The host's answer to a join request: admit and answer with the given reply.
// admit_silently and slot_zero keep the link alive (the player is admitted) but never let the client in.
enum class Answer { none, refuse_4, accept, admit_silently, slot_zero };
Answer answer = Answer::none;
// The accepting answer names the module's scene (1 unless set) with its own hashes, so the client has
// it; or, when set, a copy of it that the client lacks (no hashes), which the client fetches.
bool host_copy_differs = false;
int announced_scene = 1;
Player_join_data received_join;
std::string received_password;
int joined_slot = -1;

bool read_join_request(Message_context& m) {
    Bit_stream& s = m.stream;
    Player_join_data join;
    join.player_id = read_raw64(s);
    char name[short_text_limit];
    char password[short_text_limit];
    if (!s.read_string(name, sizeof name) || !s.read_string(password, sizeof password)) return false;
    join.name = name;
    join.gender = static_cast<int>(s.read_uint(1));
    join.banner = static_cast<int>(s.read_uint(10, -1));
    for (std::int64_t& f : join.face_code)
        f = read_raw64(s);
    join.blood_stain_level = static_cast<int>(s.read_uint(2));
    join.particles = static_cast<int>(s.read_uint(1));
    if (s.read_failed()) return false;
    if (!m.is_new || answer == Answer::none) return true;
    received_join = join;
    received_password = password;
    joined_slot = m.slot;
    Network_message reply;
    reply.init();
    if (answer == Answer::refuse_4) {
        Network_manager::build_s2c_join_refused(reply, 4);
    } else if (answer == Answer::admit_silently || answer == Answer::slot_zero) {
        m.net.session.admit_player(1, join, m.slot);
        if (answer == Answer::admit_silently) return true;
        Scene_announcement scene;
        scene.scene_name = "scn_marsh_field";
        m.net.manager.build_s2c_join_accepted(reply, 0, 1, 99, scene);
    } else {
        m.net.session.admit_player(1, join, m.slot);
        Scene_announcement scene;
        scene.scene_id = announced_scene;
        scene.scene_name = "scn_marsh_field";
        if (!host_copy_differs) scene_identity(1, scene.scene_name, scene.text_hash, scene.objects_hash);
        m.net.manager.build_s2c_join_accepted(reply, m.slot, 1, 99, scene);
    }
    m.net.session.slot(m.slot).queue_message(reply);
    return true;
}

class Threads : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_clocks();
        start_ = Steady::now();
        saved_reader_ = server_message_reader(c2s_join_request);
        set_server_message_reader(c2s_join_request, read_join_request);
        answer = Answer::accept;
        host_copy_differs = false;
        announced_scene = 1;
        joined_slot = -1;
        client.player_id = 0x0123456789abcdefll;
        use_profile(client, "Tamsin", 0x1234);
        host.net.manager.id_counts.factions = 1;
        client.manager.id_counts.factions = 1;
    }
    void TearDown() override {
        Network_manager::signal_stop(client);
        wait_until([&] { return !Network_manager::is_thread_running(client); }, 10.0);
        set_server_message_reader(c2s_join_request, saved_reader_);
    }
    // The main thread's part: the application clock, the host's frame and receive pass, the client's
    // frame step.
    void frame() {
        set_network_clock(clock_offset_ + std::chrono::duration<double>(Steady::now() - start_).count());
        if (host_running) {
            host.thread_pass();
            host.frame();
        }
        Network_client c(client);
        c.receive_step(true);
        process_kick_list(client);
        process_drop_list(client);
        c.send_packets();
        flush_pending_datagrams(client);
    }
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
    bool connect() {
        return host.start() && Network_manager::connect_to_server(client, "127.0.0.1", host.port(), "pass");
    }
    bool thread_ended() {
        return wait_until([&] { return !Network_manager::is_thread_running(client); }, 10.0);
    }
    // A joined client's link ends by the server's kick, or by 20 s of silence.
    void end_the_link(bool kick, int result) {
        ASSERT_TRUE(connect());
        ASSERT_TRUE(wait_until([&] { return client.manager.stage == 8; }, 10.0));
        if (kick) {
            host.net.session.kick_player(joined_slot, false);
            ASSERT_TRUE(wait_until([&] { return client.manager.client.kicked; }, 10.0));
            EXPECT_EQ(client.manager.result_code, 0) << "the link still runs";
        } else {
            host_running = false;
            clock_offset_ += 20.5;
        }
        // The leaving client's slot lasts 3 s at most; the clock runs ahead to the end of it.
        clock_offset_ += 3.5;
        ASSERT_TRUE(thread_ended());
        EXPECT_EQ(client.manager.result_code, result);
        EXPECT_EQ(client.manager.stage, 0);
        EXPECT_FALSE(client.manager.active);
    }

    // A host that keeps the link alive but never completes the join: the clock runs on in steps the
    // link's keep-alives span, and the client ends its attempt with 14 once join_time_limit has
    // passed, not before.
    void join_never_completed(Answer kind) {
        answer = kind;
        ASSERT_TRUE(connect());
        ASSERT_TRUE(wait_until([&] { return client.manager.stage >= 7; }, 10.0));
        wait_until([] { return false; }, 0.3);
        for (double run = 0.0; run < join_time_limit - 5.0; run += 5.0) {
            clock_offset_ += 5.0;
            wait_until([] { return false; }, 0.03);
        }
        EXPECT_TRUE(client.manager.active);
        EXPECT_EQ(client.manager.result_code, 0);
        clock_offset_ += 6.0;
        ASSERT_TRUE(thread_ended());
        EXPECT_EQ(client.manager.result_code, join_timed_out_code);
        EXPECT_EQ(client.manager.stage, 0);
        EXPECT_NE(
            std::string(Engine_log.buffer.c_str()).find("The server did not complete the join within 120 s"),
            std::string::npos);
    }

    // The module's scenes, which host and client share; scene 1 is the one the host names.
    Module_scenes scenes{{"scn_plain", "scn_marsh_field"}};
    Test_module_identity host_module; // outlives the host's last frames in TearDown
    Loopback_host host;
    Network_context client;
    Test_module_identity module;
    bool host_running = true;
    double clock_offset_ = 0.0;

    void use_the_real_join_handler() { set_server_message_reader(c2s_join_request, saved_reader_); }

  private:
    Steady::time_point start_;
    Message_reader saved_reader_ = nullptr;
};

TEST_F(Threads, a_client_joins_with_its_request_and_an_accepted_reply_names_its_slot) {
    answer = Answer::accept;
    client.typed_name = "Wren";
    ASSERT_TRUE(connect());
    EXPECT_TRUE(Network_manager::is_thread_running(client));
    ASSERT_TRUE(wait_until([&] { return client.manager.stage == 8; }, 10.0));
    const int connection = host.net.session.slot(joined_slot).connection_id;
    EXPECT_GE(connection, 1);
    EXPECT_LE(connection, 4000);
    EXPECT_STREQ(received_join.name.c_str(), "Wren") << "the typed name wins over the profile's";
    EXPECT_EQ(received_join.player_id, 0x0123456789abcdefll);
    EXPECT_EQ(received_join.face_code[0], 0x1234);
    EXPECT_EQ(received_password, "pass");
    EXPECT_EQ(host.net.session.slot(joined_slot).state, slot_active);
    std::lock_guard<std::recursive_mutex> lock(client.session_lock);
    EXPECT_EQ(client.session.own_slot, joined_slot);
    EXPECT_EQ(client.session.slot(0).random_word[0], 99);
    EXPECT_EQ(client.session.next_map, 1) << "the module's own copy of the named scene";
}

TEST_F(Threads, a_refused_join_ends_with_its_code) {
    answer = Answer::refuse_4;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(wait_until([&] { return joined_slot >= 0; }, 10.0));
    ASSERT_TRUE(wait_until([&] { return !client.manager.active; }, 10.0));
    EXPECT_EQ(client.manager.result_code, 4);
    ASSERT_TRUE(thread_ended());
    EXPECT_EQ(client.manager.stage, 0);
    EXPECT_EQ(client.manager.result_code, 4);
    EXPECT_EQ(client.session.in_use_count, 0);
    EXPECT_EQ(client.session.own_slot, -1);
    EXPECT_FALSE(client.socket);
}

TEST_F(Threads, a_join_never_answered_ends_with_14) {
    join_never_completed(Answer::admit_silently);
}

TEST_F(Threads, a_join_answered_with_slot_0_ends_with_14) {
    join_never_completed(Answer::slot_zero);
}

// Let in, but no world ever makes the player ready.
TEST_F(Threads, a_join_whose_player_never_becomes_ready_ends_with_14) {
    join_never_completed(Answer::accept);
}

TEST_F(Threads, a_kicked_client_ends_with_12) {
    end_the_link(true, 12);
}

TEST_F(Threads, a_client_whose_server_falls_silent_ends_with_9) {
    end_the_link(false, 9);
}

// The player leaves the join while the scene downloads: the client thread ends, and the record text the
// download had written is gone from the scene folder.
TEST_F(Threads, leaving_a_join_during_its_download_removes_what_the_download_wrote) {
    // Far more chunks than one exchange asks for: the download is still running when the player leaves.
    scenes.set_objects(1, loadable_scene_file(200000));
    host_copy_differs = true;
    const std::string text_path = user_scene_file("scn_marsh_field", ".txt");
    std::filesystem::remove(text_path);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(text_path); }, 10.0));
    host_running = false;
    EXPECT_TRUE(client.manager.client.download_running);
    Network_manager::signal_stop(client);
    ASSERT_TRUE(thread_ended());
    EXPECT_FALSE(client.manager.client.download_running);
    EXPECT_FALSE(std::filesystem::exists(text_path));
    EXPECT_FALSE(std::filesystem::exists(user_scene_file("scn_marsh_field", ".sco")));
}

// A host that names a scene the client lacks every 25 s, and never sends a piece of it, restarts the
// download before it stalls, again and again. The download, and with it the join, still ends: with 14
// once scene_download_limit has passed since the first download began, within join_whole_limit.
TEST_F(Threads, a_host_restarting_the_download_every_25_s_is_left_with_14) {
    // A scene the host's table lacks: it never has a piece to send.
    host_copy_differs = true;
    announced_scene = 7;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(wait_until([&] { return client.manager.client.download_running; }, 10.0));
    wait_until([] { return false; }, 0.3);
    double run = 0.0;
    int restarts = 0;
    while (client.manager.active && run < join_whole_limit + 30.0) {
        run += 5.0;
        clock_offset_ += 5.0;
        if (static_cast<int>(run) % 25 == 0) {
            Network_message load;
            load.init();
            Scene_announcement scene;
            scene.scene_id = announced_scene;
            scene.scene_name = "scn_marsh_field";
            host.net.manager.build_s2c_load_scene(load, scene);
            host.net.session.slot(joined_slot).queue_message(load);
            ++restarts;
        }
        wait_until([] { return false; }, 0.03);
        if (run < scene_download_limit - 10.0) {
            ASSERT_TRUE(client.manager.active) << "ended after " << run << " s";
        }
    }
    EXPECT_GT(restarts, 60);
    EXPECT_LE(run, join_whole_limit);
    ASSERT_TRUE(thread_ended());
    EXPECT_EQ(client.manager.result_code, join_timed_out_code);
    EXPECT_EQ(client.manager.stage, 0);
}

TEST_F(Threads, an_unresolvable_address_ends_with_8_and_sends_nothing) {
    // A label longer than 63 bytes is not a name at all: the resolver turns it down itself and no query
    // leaves the machine, so the outcome does not depend on a name server.
    const std::string unresolvable = std::string(64, 'a') + ".invalid";
    ASSERT_TRUE(Network_manager::connect_to_server(client, unresolvable.c_str(), 7240, ""));
    ASSERT_TRUE(thread_ended());
    EXPECT_EQ(client.manager.result_code, 8);
    EXPECT_EQ(client.manager.stage, 0);
    EXPECT_EQ(client.manager.bytes_sent, 0);
}

// The join's bound, checked each pass of the client thread: the join's own time without its finished
// downloads, and the whole join, a download running or not.
TEST(Join_limit, a_join_ends_past_its_own_time_or_past_the_whole_limit_while_a_download_runs) {
    struct Case {
        const char* what;
        bool downloading;
        double finished_downloads; // seconds
        double joining;            // seconds since the join began
        bool ends;
        const char* line; // the limit the log names
    } cases[] = {
        {"within its own time", false, 0.0, join_time_limit - 1.0, false, ""},
        {"past its own time", false, 0.0, join_time_limit + 1.0, true, "within 120 s"},
        {"its finished downloads left out", false, 600.0, 600.0 + join_time_limit - 1.0, false, ""},
        {"a download running", true, 0.0, join_whole_limit - 1.0, false, ""},
        {"a download running past the whole limit", true, 0.0, join_whole_limit + 1.0, true, "within 1920 s"},
        {"finished downloads past the whole limit", false, join_whole_limit, join_whole_limit + 1.0, true,
         "within 1920 s"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        reset_clocks();
        set_network_clock(50.0);
        Network_context net;
        net.manager.active = true;
        net.manager.client.join_started_at = 50.0;
        net.manager.client.download_running = k.downloading;
        net.manager.client.download_seconds = k.finished_downloads;
        set_network_clock(50.0 + k.joining);
        Engine_log.clear();
        EXPECT_EQ(end_overdue_join(net), k.ends);
        EXPECT_EQ(net.manager.result_code, k.ends ? join_timed_out_code : 0);
        EXPECT_EQ(net.manager.active, !k.ends);
        if (k.ends) {
            EXPECT_NE(std::string(Engine_log.buffer.c_str()).find(k.line), std::string::npos)
                << Engine_log.buffer.c_str();
        }
    }
    reset_clocks();
}

TEST_F(Threads, closing_a_client_whose_link_never_opened_returns_at_once) {
    client.manager.mode = network_mode_client;
    client.socket = Net_socket::create(0, 0);
    const Steady::time_point before = Steady::now();
    Network_manager::close_session(client);
    EXPECT_LT(std::chrono::duration<double>(Steady::now() - before).count(), 1.0) << "no 1.5 s pump";
    EXPECT_FALSE(client.socket);
}

TEST_F(Threads, hosting_opens_the_own_slot_and_a_taken_port_starts_nothing) {
    const Player_event_mission mission;
    Network_context net;
    Test_module_identity host_module;
    use_profile(net, "Tamsin");
    net.manager.mode = network_mode_dedicated;
    net.manager.server.game_port = 0; // any free port
    ASSERT_TRUE(Network_manager::start_hosting(net));
    EXPECT_TRUE(Network_manager::is_thread_running(net));
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        const int own = net.session.own_slot;
        ASSERT_TRUE(Multiplayer_session::valid_slot(own));
        const Multiplayer_player& p = net.session.slot(own);
        EXPECT_EQ(p.admission_kind, 3);
        EXPECT_EQ(p.connection_id, 0);
        EXPECT_EQ(p.player_id, 0);
        EXPECT_EQ(p.ready, 1);
        EXPECT_STREQ(p.name.c_str(), "Tamsin");
        EXPECT_EQ(mission.slots(Player_event_mission::ready_event), std::vector<int>{own})
            << "the template's triggers of a ready player ran for the own slot";
    }

    Network_context second;
    second.manager.server.game_port = net.socket->local_port();
    EXPECT_FALSE(Network_manager::start_hosting(second));
    EXPECT_FALSE(second.thread.valid());
    EXPECT_FALSE(second.manager.active);

    Network_manager::signal_stop(net);
    ASSERT_EQ(wait_for_thread(net.thread), Wait_result::signalled);
    EXPECT_FALSE(Network_manager::is_thread_running(net));
    EXPECT_EQ(net.session.own_slot, -1);
    EXPECT_FALSE(net.socket);
}

TEST_F(Threads, closing_a_host_says_goodbye_to_every_client_then_resets_every_slot) {
    Network_context net;
    Test_module_identity host_module;
    net.manager.server.game_port = 0;
    ASSERT_TRUE(Network_manager::start_hosting(net));
    const std::uint16_t port_number = net.socket->local_port();
    // The host's frame step runs here too.
    host_running = false;
    ASSERT_TRUE(Network_manager::connect_to_server(client, "127.0.0.1", port_number, ""));
    auto both = [&] {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        Network_server s(net);
        s.receive_step();
        s.expire_sent_packets();
        process_kick_list(net);
        ++net.session.packet_counter;
        s.send_packets();
        return net.session.in_use_count == 2 && client.manager.stage == 8;
    };
    ASSERT_TRUE(wait_until(both, 10.0)) << "the client's slot opened on the host";
    Network_manager::signal_stop(net);
    // The host's thread pumps its goodbye for 1.5 s; the client's frame step reads it meanwhile.
    ASSERT_TRUE(wait_until([&] { return !Network_manager::is_thread_running(net); }, 10.0));
    EXPECT_EQ(net.session.in_use_count, 0);
    EXPECT_EQ(net.session.own_slot, -1);
    EXPECT_EQ(net.manager.stage, 0);
    clock_offset_ += 3.5;
    ASSERT_TRUE(thread_ended());
    EXPECT_EQ(client.manager.result_code, 9) << "the link ended";
}

} // namespace

// The real join handler: a client thread with the right password is admitted, confirms the scene it
// found and becomes ready; one with a wrong password ends with 4.
TEST_F(Threads, the_host_validates_a_join_and_the_confirmed_scene_makes_the_player_ready) {
    const Player_event_mission mission;
    use_the_real_join_handler();
    ASSERT_TRUE(host.start());
    host.net.session.texts[3] = "pass";
    host.net.session.current_map = 1;
    host.net.session.current_map_type = 2;
    host.net.session.current_map_word = 31;
    host.net.session.teams[0].faction = 0;
    host.net.session.teams[1].faction = 0;
    // The client has the announced scene: the module's own.
    client.typed_name = "Wren";
    ASSERT_TRUE(Network_manager::connect_to_server(client, "127.0.0.1", host.port(), "pass"));
    ASSERT_TRUE(wait_until([&] { return client.manager.stage == 8; }, 10.0));
    {
        std::lock_guard<std::recursive_mutex> lock(client.session_lock);
        EXPECT_EQ(client.session.next_map, 1);
        EXPECT_EQ(client.session.next_map_word, 31);
        // What the battle start does before the mission runs, then the confirmation.
        client.session.reset_for_hosting(false);
    }
    Network_manager::confirm_loaded_scene(client);
    const int slot = client.session.own_slot;
    ASSERT_TRUE(Multiplayer_session::valid_slot(slot));
    ASSERT_TRUE(wait_until([&] { return host.net.session.slot(slot).ready == 1; }, 10.0));
    EXPECT_STREQ(host.net.session.slot(slot).name.c_str(), "Wren");
    EXPECT_EQ(mission.slots(Player_event_mission::ready_event), std::vector<int>{slot});
    // The player's own info comes back: the client's slot is ready too.
    ASSERT_TRUE(wait_until([&] { return client.session.slot(slot).ready == 1; }, 10.0));
    // Changed display options reach the host's record of the player.
    for (const std::pair<int, int>& wanted : {std::pair{3, 1}, std::pair{1, 0}}) {
        const int blood = wanted.first, particles = wanted.second;
        Network_manager::send_display_preferences(client, blood, particles);
        ASSERT_TRUE(wait_until(
            [&] {
                std::lock_guard<std::recursive_mutex> lock(host.net.session_lock);
                const auto& record = host.net.session.slot(slot);
                return record.blood_stain_level == blood && record.particles == particles;
            },
            10.0))
            << blood << " " << particles;
    }
    // The host itself sends nothing of the kind.
    Network_manager::send_display_preferences(host.net, 1, 1);
}

TEST_F(Threads, the_host_refuses_a_wrong_password_with_4) {
    use_the_real_join_handler();
    ASSERT_TRUE(host.start());
    host.net.session.texts[3] = "other";
    ASSERT_TRUE(Network_manager::connect_to_server(client, "127.0.0.1", host.port(), "pass"));
    ASSERT_TRUE(thread_ended());
    EXPECT_EQ(client.manager.result_code, 4);
}

// Two clients join one host through the real handlers and confirm the scene; each learns the other's
// player info, Alice's chat line reaches Bob and the host, and when Alice leaves Bob hears of it.
TEST_F(Threads, two_joined_players_see_each_other_chat_and_one_leaves) {
    Shown_message_log shown;
    use_the_real_join_handler();
    ASSERT_TRUE(host.start());
    host.net.session.current_map = 1;
    host.net.session.current_map_type = 2;
    host.net.session.teams[0].faction = 0;
    host.net.session.teams[1].faction = 0;
    Test_module_identity bob_module;
    Network_context bob;
    bob.manager.id_counts.factions = 1;
    bob.typed_name = "Bob";
    struct Stop_at_exit {
        Network_context& net;
        ~Stop_at_exit() {
            Network_manager::signal_stop(net);
            if (net.thread.valid()) wait_for_thread(net.thread);
        }
    } stop_bob{bob};
    client.typed_name = "Alice";
    ASSERT_TRUE(Network_manager::connect_to_server(client, "127.0.0.1", host.port(), ""));
    ASSERT_TRUE(Network_manager::connect_to_server(bob, "127.0.0.1", host.port(), ""));
    auto both = [&](const std::function<bool()>& done) {
        return wait_until(
            [&] {
                Network_client c(bob);
                c.receive_step(true);
                process_kick_list(bob);
                process_drop_list(bob);
                c.send_packets();
                flush_pending_datagrams(bob);
                return done();
            },
            10.0);
    };
    ASSERT_TRUE(both([&] { return client.manager.stage == 8 && bob.manager.stage == 8; }));
    for (Network_context* c : {&client, &bob}) {
        {
            std::lock_guard<std::recursive_mutex> lock(c->session_lock);
            c->session.reset_for_hosting(false);
        }
        Network_manager::confirm_loaded_scene(*c);
    }
    const int alice_slot = client.session.own_slot;
    const int bob_slot = bob.session.own_slot;
    ASSERT_NE(alice_slot, bob_slot);
    ASSERT_TRUE(both([&] {
        return client.session.slot(alice_slot).ready == 1 && bob.session.slot(bob_slot).ready == 1 &&
               bob.session.slot(alice_slot).ready == 1;
    })) << "each knows the other's player info";
    EXPECT_STREQ(bob.session.slot(alice_slot).name.c_str(), "Alice");
    {
        std::lock_guard<std::recursive_mutex> lock(client.session_lock);
        Network_message line;
        line.init();
        Network_manager::build_c2s_chat(line, "hello bob");
        client.session.slot(0).send_message(line);
    }
    // The host shows the line as it takes it, Bob and Alice herself as it comes back from the host.
    const auto shown_times = [&shown] {
        const std::vector<Shown_message_log::Line> lines = shown.lines();
        return std::count_if(lines.begin(), lines.end(), [](const Shown_message_log::Line& l) {
            return l.text == "*SPEC* [Alice] hello bob";
        });
    };
    ASSERT_TRUE(both([&] { return shown_times() == 3; })) << shown_times();

    // Alice leaves: her goodbye reaches the host while her thread closes, and Bob hears of it.
    Network_manager::signal_stop(client);
    ASSERT_TRUE(both([&] { return bob.session.slot(alice_slot).state == slot_free; })) << "s2c_player_left";
    EXPECT_EQ(bob.session.slot(bob_slot).state, slot_active);
    EXPECT_EQ(host.net.session.slot(bob_slot).state, slot_active);
    Network_manager::signal_stop(bob);
    ASSERT_TRUE(both([&] { return !Network_manager::is_thread_running(bob); }));
}
