/*
 * Fills a context with pointers to one shared set of null providers, so that its getters have
 * something to dereference before a real provider is installed. The constructor goes through
 * reset(), which therefore serves both a new context and one that must drop whatever the setters
 * installed. Contexts share the same null objects instead of owning copies.
 */
#include "program/src/services/Program_context.h"

#include "program/src/services/Null_providers.h"

namespace {

// Built on first use, so that a context made during static initialisation finds them; they live as long
// as the process, since any context may fall back on them at any time.
struct Null_providers {
    Null_edit_mode_service edit_mode;
    Null_module_service module;
    Null_session_module_service session_module;
    Null_driver_service driver;
    Null_head_builder_service head_builder;
    Null_mission_service mission;
    Null_campaign_service campaign;
    Null_game_script_service game_scripts;
    Null_combat_rule_service combat_rules;
    Null_game_window_service game_windows;
    Null_program_start_service program_start;
    Null_session_service session;
    Null_session_script_service session_scripts;
    Null_host_message_service host_messages;
    Null_client_link_service client_link;
    Null_battle_mission_service battle_mission;
    Null_combat_service combat;
};

Null_providers& null_providers() {
    static Null_providers providers;
    return providers;
}

} // namespace

Program_context::Program_context() {
    reset();
}

// The class gives its pointers no initialisers, so each must be assigned here: a service added
// without its line would leave its getter dereferencing an indeterminate pointer.
void Program_context::reset() {
    Null_providers& null = null_providers();
    edit_mode_ = &null.edit_mode;
    module_ = &null.module;
    session_module_ = &null.session_module;
    driver_ = &null.driver;
    head_builder_ = &null.head_builder;
    mission_ = &null.mission;
    campaign_ = &null.campaign;
    game_scripts_ = &null.game_scripts;
    combat_rules_ = &null.combat_rules;
    game_windows_ = &null.game_windows;
    program_start_ = &null.program_start;
    session_ = &null.session;
    session_scripts_ = &null.session_scripts;
    host_messages_ = &null.host_messages;
    client_link_ = &null.client_link;
    battle_mission_ = &null.battle_mission;
    combat_ = &null.combat;
}

// Built on the first call, so code that runs during static initialisation can already use it.
Program_context& program_context() {
    static Program_context context;
    return context;
}
