/*
 * Holds the identifiers that bind_engine_codes looks up in the module's tables, and writes the log
 * line for an identifier it cannot find. A name's position is its engine code, so reordering a
 * table changes which record each code gets.
 */
#include "program/src/data/Engine_code_binding.h"

#include "qor/core/Engine_log.h"

#include <cstdio>

// The first and last entries are the same name, so codes 0 and 10 bind to the same record, or both
// get -1.
const char* const engine_particle_system_names[engine_particle_code_count] = {"psys_game_rain",
                                                                              "psys_game_snow",
                                                                              "psys_game_blood",
                                                                              "psys_game_blood_2",
                                                                              "psys_game_hoof_dust",
                                                                              "psys_game_hoof_dust_snow",
                                                                              "psys_game_hoof_dust_mud",
                                                                              "psys_game_water_splash_1",
                                                                              "psys_game_water_splash_2",
                                                                              "psys_game_water_splash_3",
                                                                              "psys_game_rain"};

const char* const engine_presentation_names[engine_presentation_code_count] = {
    "prsnt_game_start",
    "prsnt_game_escape",
    "prsnt_game_credits",
    "prsnt_game_before_quit",
    "prsnt_game_multiplayer_admin_panel",
    "prsnt_game_profile_banner_selection",
    "prsnt_game_custom_battle_designer"};

// tableau_code_character_sheet (0) and tableau_code_party_window (2) index this table and must
// move with their entries.
const char* const engine_tableau_names[engine_tableau_code_count] = {
    "tab_game_character_sheet", "tab_game_inventory_window", "tab_game_party_window",
    "tab_game_troop_label_banner", "tab_game_profile_window"};

// Nothing is put between the two texts, so the warning has to end with its own blank or colon.
void log_unbound_engine_code(const char* warning, const char* name) {
    char line[256];
    std::snprintf(line, sizeof line, "%s%s\n", warning, name);
    Engine_log.write_c_string(line);
}
