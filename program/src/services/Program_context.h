// The providers that the layers below the program reach the higher ones through. The context starts
// with the null providers (a headless run, a test); program/src/app installs the real ones once at
// start-up. Code that is given a context uses it; program_context() is for code that has no way to
// take one.
#pragma once

#include "program/src/services/Campaign_service.h"
#include "program/src/services/Combat_rule_service.h"
#include "program/src/services/Edit_mode_service.h"
#include "program/src/services/Game_script_service.h"
#include "program/src/services/Game_window_service.h"
#include "program/src/services/Mission_service.h"
#include "program/src/services/Session_service.h"
#include "program/src/services/Session_script_service.h"
#include "program/src/services/Host_message_service.h"
#include "program/src/services/Client_link_service.h"
#include "program/src/services/Module_service.h"
#include "program/src/services/Session_module_service.h"
#include "program/src/services/Driver_service.h"
#include "program/src/services/Head_builder_service.h"
#include "program/src/services/Program_start_service.h"
#include "program/src/services/Battle_mission_service.h"
#include "program/src/services/Combat_service.h"

class Program_context {
  public:
    Program_context(); // every provider the null one

    Edit_mode_service& edit_mode() const { return *edit_mode_; }
    Module_service& module() const { return *module_; }
    Session_module_service& session_module() const { return *session_module_; }
    Driver_service& driver() const { return *driver_; }
    Head_builder_service& head_builder() const { return *head_builder_; }
    Mission_service& mission() const { return *mission_; }
    Campaign_service& campaign() const { return *campaign_; }
    Game_script_service& game_scripts() const { return *game_scripts_; }
    Combat_rule_service& combat_rules() const { return *combat_rules_; }
    Game_window_service& game_windows() const { return *game_windows_; }
    Program_start_service& program_start() const { return *program_start_; }
    Session_service& session() const { return *session_; }
    Session_script_service& session_scripts() const { return *session_scripts_; }
    Host_message_service& host_messages() const { return *host_messages_; }
    Client_link_service& client_link() const { return *client_link_; }
    Battle_mission_service& battle_mission() const { return *battle_mission_; }
    Combat_service& combat() const { return *combat_; }

    // A provider lives at least as long as it is installed: a test that installs its own puts the
    // null providers back (reset) before it ends.
    void set_edit_mode(Edit_mode_service& provider) { edit_mode_ = &provider; }
    void set_module(Module_service& provider) { module_ = &provider; }
    void set_session_module(Session_module_service& provider) { session_module_ = &provider; }
    void set_driver(Driver_service& provider) { driver_ = &provider; }
    void set_head_builder(Head_builder_service& provider) { head_builder_ = &provider; }
    void set_mission(Mission_service& provider) { mission_ = &provider; }
    void set_campaign(Campaign_service& provider) { campaign_ = &provider; }
    void set_game_scripts(Game_script_service& provider) { game_scripts_ = &provider; }
    void set_combat_rules(Combat_rule_service& provider) { combat_rules_ = &provider; }
    void set_game_windows(Game_window_service& provider) { game_windows_ = &provider; }
    void set_program_start(Program_start_service& provider) { program_start_ = &provider; }
    void set_session(Session_service& provider) { session_ = &provider; }
    void set_session_scripts(Session_script_service& provider) { session_scripts_ = &provider; }
    void set_host_messages(Host_message_service& provider) { host_messages_ = &provider; }
    void set_client_link(Client_link_service& provider) { client_link_ = &provider; }
    // A provider of the whole multiplayer session (the program's, a test's) on its four parts.
    template <class Network> void set_network(Network& provider) {
        set_session(provider);
        set_session_scripts(provider);
        set_host_messages(provider);
        set_client_link(provider);
    }
    void set_battle_mission(Battle_mission_service& provider) { battle_mission_ = &provider; }
    void set_combat(Combat_service& provider) { combat_ = &provider; }

    void reset(); // the null providers back

  private:
    Edit_mode_service* edit_mode_;
    Module_service* module_;
    Session_module_service* session_module_;
    Driver_service* driver_;
    Head_builder_service* head_builder_;
    Mission_service* mission_;
    Campaign_service* campaign_;
    Game_script_service* game_scripts_;
    Combat_rule_service* combat_rules_;
    Game_window_service* game_windows_;
    Program_start_service* program_start_;
    Session_service* session_;
    Session_script_service* session_scripts_;
    Host_message_service* host_messages_;
    Client_link_service* client_link_;
    Battle_mission_service* battle_mission_;
    Combat_service* combat_;
};

// The program's one context, for code that is not given one.
Program_context& program_context();
