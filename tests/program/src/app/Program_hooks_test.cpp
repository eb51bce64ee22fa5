// The hooks the program installs before its start: which services each lower subsystem gets.
#include "program/src/driver/Main_loop.h"
#include "platform/window/Message_box.h"
#include "platform/window/Null_window.h"
#include "platform/system/Settings_store.h"
#include "platform/system/User_folders.h"
#include "qor/core/Engine_log.h"
#include "tests/support/test_support.h"
#include "platform/dialogs/Dialog.h"
#include "program/src/app/Program_hooks.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/String_tables.h"
#include "program/src/driver/Configuration_dialog.h"
#include "program/src/driver/Language_question.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game_session.h"
#include "program/src/multiplayer/Chat_history.h"
#include "program/src/shell/Config.h"
#include "program/src/data/Module_folders.h"
#include "program/src/screens/Pending_actions.h"
#include "qor/render/Graphics_frame.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include <algorithm>
#include <filesystem>
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/data/Statement_block.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Script_vm.h"
#include "program/src/script/Slot_lookup.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/driver/Application.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/driver/Program_entry.h"
#include "program/src/services/Null_providers.h"
#include "tests/support/Service_reset.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/Render_to_texture.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Scene_host.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Ui_host.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/qorUI_manager.h"

#include "tests/program/src/script/script_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Each test here runs install_program_hooks on a Null_window_system of its own and then looks at
// what the lower subsystems can reach. Some checks ask whether a null provider has gone. Others
// change the game's own data and read it back through an installed service, or the other way
// round. The hosts, the program context, the session and the mission are shared by the whole
// process, so each test ends by resetting the program services and by hand puts back what else it
// touched. The window system ends with its test, so nothing may go on using it afterwards.
TEST(Program_hooks, GiveTheResourcesTheirDeviceWorkAndTheStartUpItsTextureLoader) {
    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
    platform::Null_window_system windows;
    install_program_hooks(windows);

    // A dynamic_cast of the host's address to its null class gives nullptr only when the object
    // behind the reference is of another class. That shows a real host is in place without naming
    // its type.
    EXPECT_EQ(dynamic_cast<Null_render_host*>(&render_host()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_message_log*>(&message_log()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_ui_host*>(&ui_host()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_presentation_host*>(&presentation_host()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_ai_mesh_host*>(&ai_mesh_host()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_scene_host*>(&scene_host()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_tableau_scenes*>(&tableau_scenes()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_app_host*>(&app_host()), nullptr);

    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
}

// The core's templates and console reach the game through the program's host: the session's registers,
// the live cheat option and the chat history the arrow keys walk.
TEST(Program_hooks, GiveTheCoreTheSessionsRegistersAndTheChatHistory) {
    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
    platform::Null_window_system windows;
    install_program_hooks(windows);
    start_game_session();
    // The session is started before the registers are written, so the values the template reads
    // are the ones set here: {s1} takes string register 1 and {reg2} takes number register 2 in
    // decimal.
    game_session().string_registers[1] = "reeds";
    game_session().registers[2] = 6;
    qorString out;
    app_globals.expand_template(out, "{s1} {reg2}");
    EXPECT_STREQ(out.c_str(), "reeds 6");

    // The history is shared with other tests; it is emptied first so that the count of two further
    // down covers only this test's lines.
    chat_history() = Console_history();
    config.cheat_mode = 0;
    app_globals.run_console_line("first");
    EXPECT_FALSE(app_globals.has_history()) << "cheats off";
    // The option is changed after the hooks are installed, so the host has to read it at each
    // line. "first" is run twice, but only the run with cheats on is kept, which leaves two lines
    // and not three.
    config.cheat_mode = 1;
    app_globals.run_console_line("first");
    app_globals.run_console_line("second");
    ASSERT_EQ(chat_history().lines.size(), 2u);
    // The walk starts at the newest line and each call goes one line further back.
    EXPECT_STREQ(app_globals.next_history_entry().c_str(), "second");
    EXPECT_STREQ(app_globals.next_history_entry().c_str(), "first");

    config.cheat_mode = 0;
    chat_history() = Console_history();
    start_game_session();
    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
}

// The start-up replaces every null provider of the program context with the program's own, and the
// reset of the services puts the null ones back.
TEST(Program_hooks, GiveTheProgramContextItsRealProviders) {
    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
    platform::Null_window_system windows;
    install_program_hooks(windows);

    // The reference is kept across the reset at the end. The getters are called again there, so
    // the same context has to give the real provider now and the null one later.
    const Program_context& context = program_context();
    EXPECT_EQ(dynamic_cast<Null_edit_mode_service*>(&context.edit_mode()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_module_service*>(&context.module()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_session_module_service*>(&context.session_module()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_driver_service*>(&context.driver()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_head_builder_service*>(&context.head_builder()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_mission_service*>(&context.mission()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_campaign_service*>(&context.campaign()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_game_script_service*>(&context.game_scripts()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_combat_rule_service*>(&context.combat_rules()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_game_window_service*>(&context.game_windows()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_program_start_service*>(&context.program_start()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_session_service*>(&context.session()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_session_script_service*>(&context.session_scripts()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_host_message_service*>(&context.host_messages()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_client_link_service*>(&context.client_link()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_battle_mission_service*>(&context.battle_mission()), nullptr);
    EXPECT_EQ(dynamic_cast<Null_combat_service*>(&context.combat()), nullptr);
    // The module data makes the module current; the resources' folder is the switch's to point.
    {
        // The switch changes these globals, so their texts are copied into std::string first; a
        // kept c_str() pointer could dangle or show the new module.
        const std::string name = current_module_name.c_str(), path = current_module_path.c_str();
        const std::string folder = resource_manager.module_folder.c_str();
        ASSERT_TRUE(context.module().set_current_module("Native"));
        EXPECT_STREQ(current_module_name.c_str(), "Native");
        EXPECT_STREQ(resource_manager.module_folder.c_str(), folder.c_str());
        EXPECT_NE(std::string(current_module_path.c_str()).find("Native"), std::string::npos);
        // The accepted name becomes part of current_module_path, so a name with a step to the
        // parent could lead to another folder. The call before it left "Native" as the name, which
        // is what must still stand after the refusal.
        EXPECT_FALSE(context.module().set_current_module("../Native"));
        EXPECT_STREQ(current_module_name.c_str(), "Native")
            << "a name that is no plain folder changes nothing";
        current_module_name = name.c_str();
        current_module_path = path.c_str();
        resource_manager.module_folder = folder.c_str();
    }

    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
    // The sense of the check turns round here: a cast that succeeds means the null provider is
    // back.
    EXPECT_NE(dynamic_cast<Null_module_service*>(&context.module()), nullptr);
    EXPECT_NE(dynamic_cast<Null_session_module_service*>(&context.session_module()), nullptr);
    EXPECT_NE(dynamic_cast<Null_driver_service*>(&context.driver()), nullptr);
    EXPECT_NE(dynamic_cast<Null_head_builder_service*>(&context.head_builder()), nullptr);
    EXPECT_NE(dynamic_cast<Null_mission_service*>(&context.mission()), nullptr);
    EXPECT_NE(dynamic_cast<Null_campaign_service*>(&context.campaign()), nullptr);
    EXPECT_NE(dynamic_cast<Null_game_script_service*>(&context.game_scripts()), nullptr);
    EXPECT_NE(dynamic_cast<Null_combat_rule_service*>(&context.combat_rules()), nullptr);
    EXPECT_NE(dynamic_cast<Null_game_window_service*>(&context.game_windows()), nullptr);
    EXPECT_NE(dynamic_cast<Null_program_start_service*>(&context.program_start()), nullptr);
    EXPECT_NE(dynamic_cast<Null_session_service*>(&context.session()), nullptr);
    EXPECT_NE(dynamic_cast<Null_session_script_service*>(&context.session_scripts()), nullptr);
    EXPECT_NE(dynamic_cast<Null_host_message_service*>(&context.host_messages()), nullptr);
    EXPECT_NE(dynamic_cast<Null_client_link_service*>(&context.client_link()), nullptr);
    EXPECT_NE(dynamic_cast<Null_battle_mission_service*>(&context.battle_mission()), nullptr);
    EXPECT_NE(dynamic_cast<Null_combat_service*>(&context.combat()), nullptr);
}

// The dialogs the program opens before the game speak the language tables' texts.
TEST(Program_hooks, TheDialogsBeforeTheGameSpeakTheLanguageTables) {
    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
    platform::Null_window_system windows;
    install_program_hooks(windows);
    // The whole hash bucket of each key is kept, so the restore works whether or not the key had a
    // text before. Both copies are made before the first set_text, so even two keys sharing one
    // bucket would get the original back.
    const char* keys[] = {"ui_switch_to_turkish_no", "ui_configure_caption"};
    std::vector<Language_string_table::Bucket> kept;
    for (const char* key : keys)
        kept.push_back(language_string_table.bucket(Language_string_table::hash_key(key)));
    language_string_table.set_text("ui_switch_to_turkish_no", "Hayir");
    language_string_table.set_text("ui_configure_caption", "Options");
    platform::Scripted_dialog_backend backend;
    set_program_dialogs(&backend);

    // The scripted backend needs its action before the dialog is opened, because the call returns
    // only once the dialog is answered. The same id names the button that is pressed, the result
    // and the control whose text is looked up.
    backend.script.push_back({platform::Dialog_action_kind::pressed, language_question_no, -1});
    EXPECT_EQ(ask_language_question(&backend), language_question_no);
    ASSERT_FALSE(backend.shown_forms.empty());
    EXPECT_EQ(backend.shown_forms.front().find(language_question_no)->text, "Hayir");
    // Without this, front() would still be the language question's form and the title check below
    // would read the wrong dialog.
    backend.shown_forms.clear();
    backend.script.push_back({platform::Dialog_action_kind::pressed, configure::cancel, -1});
    EXPECT_FALSE(run_program_configuration_dialog());
    ASSERT_FALSE(backend.shown_forms.empty());
    EXPECT_EQ(backend.shown_forms.front().title, "Options");

    // The backend is a local object, so the program must let go of it before the test ends.
    set_program_dialogs(nullptr);
    for (std::size_t i = 0; i < kept.size(); ++i)
        language_string_table.bucket(Language_string_table::hash_key(keys[i])) = kept[i];
    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
}

// The mode is set straight on the shared network manager, without starting a server, and the role
// is read through the session service. The service has to work the role out at each call, as the
// mode changes between the checks while the hooks stay the same.
TEST(Program_hooks, ConnectTheFrameStepAndTheScriptsToTheNetwork) {
    platform::Null_window_system windows;
    install_program_hooks(windows);
    Network_context& net = network_context();
    // A host whose user plays is role 3, a dedicated one role 2: the scripts and the battle read these
    // numbers.
    net.manager.mode = network_mode_server;
    EXPECT_EQ(program_context().session().network_role(), network_role_host);
    EXPECT_EQ(program_context().session().network_role(), 3);
    net.manager.mode = network_mode_dedicated;
    EXPECT_EQ(program_context().session().network_role(), network_role_dedicated_host);
    EXPECT_EQ(program_context().session().network_role(), 2);
    // Back to a host whose user plays: the active slot and the frame step below are both checked
    // in this mode.
    net.manager.mode = network_mode_server;
    net.session.slot(3).set_state(slot_active);
    EXPECT_TRUE(program_context().session().is_player_active(3));
    // The frame step's host stages count one packet serial per frame and survive a missing socket.
    const std::uint32_t before = net.session.packet_counter;
    game_frame_step(0.016);
    EXPECT_EQ(net.session.packet_counter, before + 1);
    close_network(net);
    net.manager.mode = network_mode_none;
    reset_program_services();
}

// A multiplayer settings file over 1 MiB is read as far as it goes and never written again: the start-up
// keeps the player id bans compare and the password in it; an id past the limit makes a new one for
// the run, the file stays byte for byte, and the log names it.
TEST(Program_hooks, AMultiplayerSettingsFileOverTheLimitKeepsItsIdAndIsNotRewritten) {
    // This store is the test's own handle on the settings the start-up reads: it gives the path to
    // write the file to and later reads the password back. Its message callback does nothing.
    platform::Settings_store store("Software\\Multiplayer", [](const std::string&) {});
    platform::make_folders(platform::settings_folder() + "/sorvantel");
    std::string padding;
    // Comment lines are added until the text reaches the limit. One line is 35 bytes, so 29960
    // lines make 1048600 bytes, just over 1048576. A setting placed before the padding is
    // therefore inside the limit and one placed after it is wholly past it.
    while (padding.size() < platform::Settings_store::max_settings_bytes)
        padding += "# a note the user kept in the file\n";
    for (const bool id_first : {true, false}) {
        SCOPED_TRACE(id_first ? "the id in the first megabyte" : "the id past it");
        // The password comes before the padding in both texts, so it must be read in both rounds;
        // only the id changes sides.
        const std::string text = id_first ? "player_id=8128\nserver_password=sesame\n" + padding
                                          : "server_password=sesame\n" + padding + "player_id=8128\n";
        write_file(store.file_path(), text);
        // The log is emptied in each round, so a warning found below comes from this round's
        // start-up.
        Engine_log.clear();
        reset_render_hooks();
        reset_program_services();
        reset_start_up_state();
        platform::Null_window_system windows;
        install_program_hooks(windows);
        if (id_first) {
            EXPECT_EQ(network_context().player_id, 8128);
        } else {
            // The new id is not known beforehand, so the test can only check that it is not the
            // one lying past the limit.
            EXPECT_NE(network_context().player_id, 8128);
            EXPECT_NE(std::string(Engine_log.buffer.c_str())
                          .find("WARNING: The settings file " + store.file_path() +
                                " is larger than 1048576 bytes"),
                      std::string::npos)
                << Engine_log.buffer.c_str();
        }
        EXPECT_EQ(store.read("server_password").value_or("?"), "sesame");
        // Comparing inside EXPECT_TRUE keeps a failure short: EXPECT_EQ would print two texts of
        // more than a megabyte each.
        EXPECT_TRUE(read_file(store.file_path()) == text) << "the file was written again";
    }
    reset_render_hooks();
    reset_program_services();
    reset_start_up_state();
    // A file left behind would give its player id to the start-up of later tests that use the same
    // settings folder.
    std::filesystem::remove(store.file_path());
    Engine_log.clear();
}

// Once a second the statistics step puts the local player's ping on the graph.
TEST(Program_hooks, PutTheLocalPlayersPingOnTheGraph) {
    platform::Null_window_system windows;
    install_program_hooks(windows);
    Network_context& net = network_context();
    net.session.own_slot = 3;
    net.session.slot(3).ping = 140;
    app_globals.show_ping_samples = true;
    // The index is taken before the sample because add_ping_sample moves it on. The samples form a
    // ring: the value goes to at % ui_frame_time_samples, and after the last place the index goes
    // back to 0.
    const int at = UI_manager.frame_time_index;
    add_ping_sample();
    EXPECT_EQ(UI_manager.frame_time_samples[at % ui_frame_time_samples], 140.0f);
    EXPECT_EQ(UI_manager.frame_time_index, (at + 1) % ui_frame_time_samples);
    EXPECT_FALSE(UI_manager.frame_time_graph->get_positions().empty()) << "the graph is redrawn";
    net.session.own_slot = -1; // no local player: a zero sample
    add_ping_sample();
    // Slot 3 still holds its ping of 140, so the zero can only come from there being no own slot.
    EXPECT_EQ(UI_manager.frame_time_samples[(at + 1) % ui_frame_time_samples], 0.0f);

    app_globals.show_ping_samples = false;
    net.session.reset();
    reset_program_services();
}

namespace {

// Registers 1-7 after a block reading slot 1 of agent a, b (freed), team 3, team 8 (a record past
// the single-player teams), prop p and q (freed), and testing agent a's slot 1 against 7 and 8.
std::vector<std::int64_t> battle_slot_reads(int a, int b, int p, int q) {
    // Destinations are register operands with their tag, while the ids and the slot number are
    // plain constants. A read is written as the opcode, the operand count 3, the destination, the
    // id and slot 1.
    auto reg = [](int n) { return std::to_string(make_operand(tag_register, n)); };
    auto get = [&](int opcode, int dest, int id) {
        return " " + std::to_string(opcode) + " 3 " + reg(dest) + " " + std::to_string(id) + " 1";
    };
    // The leading 9 is the number of statements: six reads, an assignment, the slot test and a
    // last assignment. Register 7 is set to 1 before the test and to 2 after it, so a 2 there
    // means the test passed and the block went on.
    const std::string text =
        "9" + get(op_agent_get_slot, 1, a) + get(op_agent_get_slot, 2, b) + get(op_team_get_slot, 3, 3) +
        get(op_team_get_slot, 4, 8) + get(op_scene_prop_get_slot, 5, p) + get(op_scene_prop_get_slot, 6, q) +
        " " + std::to_string(op_assign) + " 2 " + reg(7) + " 1 " + std::to_string(op_agent_slot_eq) + " 3 " +
        std::to_string(a) + " 1 7 " + std::to_string(op_assign) + " 2 " + reg(7) + " 2";
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    Statement_block block;
    block.load(stream, "battle slots");
    // The registers start at -1, so a statement that writes nothing can be told from a read that
    // was refused and gave 0.
    for (int r = 1; r <= 7; ++r)
        game_session().registers[r] = -1;
    block.run(0);
    // The end of the range is not included, so registers 1 to 7 are copied. The copy keeps the
    // first run's results when the second run writes the same registers.
    return {game_session().registers + 1, game_session().registers + 8};
}

} // namespace

// The slot statements the runner takes inline find the battle's records in one call; they read what
// the opcodes' bodies read, which check the id first: nothing of a freed agent or prop, nor of a
// team record past the single-player teams.
TEST(Program_hooks, LetTheRunnerReadTheBattlesSlotsAsTheBodiesDo) {
    reset_program_services();
    platform::Null_window_system windows;
    install_program_hooks(windows);
    Mission& mission = current_mission();
    const int a = mission.agents.allocate();
    mission.agents.record_at(a)->reset();
    const int b = mission.agents.allocate();
    mission.agents.record_at(b)->reset();
    const int p = mission.mission_objects.allocate();
    const int q = mission.mission_objects.allocate();
    // Each record gets a number of its own, so a read of the wrong record shows which one it hit.
    // The 11, 17 and 23 belong to the freed agent, team 8 and the freed prop, and must never turn
    // up in the results.
    mission.agents.record_at(a)->slots.set(1, 7);
    mission.agents.record_at(b)->slots.set(1, 11);
    mission.teams[3].slots.set(1, 13);
    mission.teams[8].slots.set(1, 17);
    mission.mission_objects.record_at(p)->slots.set(1, 19);
    mission.mission_objects.record_at(q)->slots.set(1, 23);
    // The two records are freed only after their slots are filled. A read that skipped the check
    // of the id could still find the old values there.
    mission.agents.free(b);
    mission.mission_objects.free(q);

    const std::vector<std::int64_t> inline_reads = battle_slot_reads(a, b, p, q);
    // The switch is shared by the whole process and has to be on while the block is loaded and
    // run, both of which battle_slot_reads does. It goes off again before the checks, so a failed
    // one cannot leave it on.
    set_reference_decoding(true);
    const std::vector<std::int64_t> body_reads = battle_slot_reads(a, b, p, q);
    set_reference_decoding(false);
    // In register order: agent a's 7, the freed agent's 0, team 3's 13, team 8's 0, prop p's 19,
    // the freed prop's 0, and 2 for the passed slot test. The numbers are spelled out because
    // comparing the two runs alone would also pass if both were wrong in the same way.
    EXPECT_EQ(inline_reads, (std::vector<std::int64_t>{7, 0, 13, 0, 19, 0, 2}));
    EXPECT_EQ(inline_reads, body_reads);

    // The teams are fixed records that are not allocated or freed, so their slots are emptied by
    // hand.
    mission.teams[3].slots = Slot_array();
    mission.teams[8].slots = Slot_array();
    mission.agents.free(a);
    mission.mission_objects.free(p);
    reset_program_services();
}

// Agents, teams and prop instances keep their script slots on the Mission's records.
TEST(Program_hooks, GiveTheSlotOpcodesTheBattlesRecords) {
    reset_program_services();
    platform::Null_window_system windows;
    install_program_hooks(windows);
    ASSERT_EQ(dynamic_cast<Null_mission_service*>(&program_context().mission()), nullptr);
    Mission& mission = current_mission();
    const int agent = mission.agents.allocate();
    mission.agents.record_at(agent)->reset();
    const int object = mission.mission_objects.allocate();
    // Addresses are compared, not values: the service must hand out the record's own slot array,
    // since a script's write to a copy would be lost.
    EXPECT_EQ(program_context().mission().object_slots(slot_agent, agent),
              &mission.agents.record_at(agent)->slots);
    EXPECT_EQ(program_context().mission().object_slots(slot_team, 3), &mission.teams[3].slots);
    EXPECT_EQ(program_context().mission().object_slots(slot_prop_instance, object),
              &mission.mission_objects.record_at(object)->slots);
    // No agent was allocated under this id, and troops are not kept by the mission; in both cases
    // the caller gets nullptr and has to be ready for it.
    EXPECT_EQ(program_context().mission().object_slots(slot_agent, agent + 1), nullptr);
    EXPECT_EQ(program_context().mission().object_slots(slot_troop, 0), nullptr);
    mission.agents.free(agent);
    mission.mission_objects.free(object);
    reset_program_services();
}

// A player's script slots are its session slot's, whether a battle runs or not; the mission keeps none.
TEST(Program_hooks, GiveThePlayerSlotOpcodesTheSessionsSlots) {
    reset_program_services();
    platform::Null_window_system windows;
    install_program_hooks(windows);
    Session_script_service& scripts = program_context().session_scripts();
    Multiplayer_session& session = network_context().session;
    EXPECT_EQ(scripts.player_slots(0), &session.slot(0).slots);
    EXPECT_EQ(scripts.player_slots(multiplayer_slot_count - 1),
              &session.slot(multiplayer_slot_count - 1).slots);
    // The valid ids run from 0 to multiplayer_slot_count - 1. Both ends are checked above, and the
    // first id beyond each end gives nullptr.
    EXPECT_EQ(scripts.player_slots(-1), nullptr);
    EXPECT_EQ(scripts.player_slots(multiplayer_slot_count), nullptr);
    EXPECT_EQ(program_context().mission().object_slots(slot_player, 0), nullptr);
    reset_program_services();
}

// An error report shows the cursor over its box and puts it back after: the cursor of the application's
// window system, never of a window system that has gone (each test here installs the hooks with one of
// its own, which ends with the test).
// A game string and a quick string show in the player's language, and in the new one after the
// language files are loaded again.
TEST(Program_hooks, ScriptMessagesShowTheGameStringsInTheLanguageAlsoAfterAReload) {
    namespace fs = std::filesystem;
    reset_program_services();
    platform::Null_window_system windows;
    install_program_hooks(windows);
    const qorString saved_module_path = current_module_path;
    const fs::path module = fs::path(testing::TempDir()) / "strings_language_module";
    fs::remove_all(module);
    current_module_path = (module.string() + "/").c_str();
    // The folder for the translations is named after the language's code, so the code has to be
    // known before the files can be written. The texts themselves come in with the second load,
    // after they are written.
    reload_language_files(); // the language's code
    const fs::path texts = module / "languages" / language_string_table.language_code().c_str();
    fs::create_directories(texts);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next reload. Writing the same name again replaces the old file.
    const auto write = [&](const char* name, const char* text) { std::ofstream(texts / name) << text; };
    write("game_strings.csv", "str_gate|The gate, translated\n");
    write("quick_strings.csv", "qstr_Rain|Rain, translated\n");
    reload_language_files();

    fs::create_directories(module / "in");
    // The first line is the count; then come an id and its text, with underscores standing for
    // spaces. A string's number is its place in the list, so str_none is 0 and str_gate is 1,
    // which the operands below use.
    std::ofstream(module / "in" / "strings.txt") << "2\nstr_none NO_STRING!\nstr_gate The_gate_opens\n";
    std::ofstream(module / "in" / "quick_strings.txt") << "1\nqstr_Rain Rain\n";
    qorInput_text_file_stream strings, quick;
    ASSERT_TRUE(strings.open((module / "in" / "strings.txt").c_str()));
    ASSERT_TRUE(quick.open((module / "in" / "quick_strings.txt").c_str()));
    string_tables.read_strings(strings);
    string_tables.read_quick_strings(quick);

    const bool saved_ui = UI_manager.ui_enabled;
    UI_manager.ui_enabled = true;
    // The history is emptied before each message, so its last line belongs to this call; an empty
    // result means that nothing was shown.
    const auto shown = [](std::int64_t string) {
        UI_manager.history.clear();
        Statement_block block;
        load_ops(block, {{op_show_message, {string, 0, 0}}});
        block.run(0);
        return UI_manager.history.empty() ? std::string() : std::string(UI_manager.history.back().c_str());
    };
    const std::int64_t gate = make_operand(tag_game_string, 1);
    const std::int64_t rain = make_operand(tag_quick_string, 0);
    EXPECT_EQ(shown(gate), "The gate, translated");
    EXPECT_EQ(shown(rain), "Rain, translated");
    EXPECT_EQ(shown(make_operand(tag_game_string, 0)), "NO STRING!") << "no translation: the module's text";

    // The string tables are not read again and the operands stay the same, so the new text can
    // only have come through the reload of the language files.
    write("game_strings.csv", "str_gate|The gate, again\n");
    fs::remove(texts / "quick_strings.csv");
    reload_language_files();
    EXPECT_EQ(shown(gate), "The gate, again");
    EXPECT_EQ(shown(rain), "Rain") << "the translation is gone";

    UI_manager.ui_enabled = saved_ui;
    UI_manager.history.clear();
    string_tables.game_strings.reset();
    string_tables.game_string_count = 0;
    string_tables.quick_strings.reset();
    string_tables.quick_string_count = 0;
    current_module_path = saved_module_path;
    // The table is shared by the whole process; clearing it drops the translations of the test's
    // module, whose folder is deleted next.
    language_string_table.clear();
    fs::remove_all(module);
    reset_program_services();
}

TEST(Program_hooks, LetTheErrorReportsShowOnlyTheApplicationsCursor) {
    // The state of the cursor has to be noted while the box is up, because the report has put it
    // back by the time show_warning returns.
    struct Cursor_at_box : platform::Message_box_backend {
        std::vector<int> cursor_shown; // -1: no window system to ask
        void show(const platform::Message_box_request&) override {
            platform::Window_system* w = application ? application->window_system : nullptr;
            cursor_shown.push_back(w ? (w->cursor_visible() ? 1 : 0) : -1);
        }
    } boxes;
    platform::Message_box_backend* const earlier_boxes = platform::set_message_box_backend(&boxes);
    // The application of an earlier test, or one of this test's own.
    std::unique_ptr<Application> own_application;
    // The application may already exist from an earlier test. One is made only when there is none,
    // and the pointer to its window system is kept so that it can be put back at the end.
    if (!application) own_application = std::make_unique<Application>();
    platform::Window_system* const earlier_windows = application->window_system;
    {
        // The inner block ends this window system while the hooks installed with it stay in place.
        // A hook that had kept its address would use a dead object at the next warning.
        platform::Null_window_system gone;
        install_program_hooks(gone);
    }
    application->window_system = nullptr;
    show_warning("%s", "no window system"); // nothing may reach the one that has gone
    platform::Null_window_system windows;
    // The cursor starts hidden, so the 1 noted by the box proves that the report showed it. The
    // first warning, given with no window system, noted -1.
    windows.set_cursor_visible(false);
    application->window_system = &windows;
    show_warning("%s", "over the game");
    EXPECT_EQ(boxes.cursor_shown, (std::vector<int>{-1, 1}));
    EXPECT_FALSE(windows.cursor_visible()) << "hidden again after the box";
    // This comes before own_application.reset(), because the application may be that very object.
    // An application that lives on must not keep pointing at the local window system.
    application->window_system = earlier_windows;
    own_application.reset();
    // The recording backend is a local object too, so the earlier one is put back before the test
    // ends.
    platform::set_message_box_backend(earlier_boxes);
    reset_render_hooks();
    reset_program_services();
}
