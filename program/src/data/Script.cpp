/*
 * Loads the module's scripts and ties the engine's fixed script names to indexes in the loaded
 * table. Script_table::read() skips the header, sizes the table with resize(), loads the scripts
 * in file order while counting the timed ones, and binds the codes last, when all names are known.
 * A script's position in the file is its index, which is what game_script_codes holds.
 */
#include "program/src/data/Script.h"

#include "program/src/data/Module_file_counts.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorIO_Stream.h"

#include <cstdio>

// The position of a name is its code, so the order must agree with the codes in
// Game_script_codes.h. A list that is too short still compiles and leaves null pointers at its
// end, which the binding would then compare with.
const char* const game_script_names[game_script_code_count] = {
    "game_start",
    "game_quick_start",
    "game_set_multiplayer_mission_end",
    "game_get_console_command",
    "game_enable_cheat_menu",
    "game_event_party_encounter",
    "game_event_simulate_battle",
    "game_get_item_buy_price_factor",
    "game_get_item_sell_price_factor",
    "game_event_buy_item",
    "game_event_sell_item",
    "game_get_troop_wage",
    "game_get_total_wage",
    "game_get_join_cost",
    "game_get_prisoner_price",
    "game_check_prisoner_can_be_sold",
    "game_event_detect_party",
    "game_event_undetect_party",
    "game_get_statistics_line",
    "game_get_date_text",
    "game_get_money_text",
    "game_get_party_companion_limit",
    "game_get_party_prisoner_limit",
    "game_get_item_extra_text",
    "game_on_disembark",
    "game_context_menu_get_buttons",
    "game_event_context_menu_button_clicked",
    "game_get_skill_modifier_for_troop",
    "game_reset_player_party_name",
    "game_check_party_sees_party",
    "game_get_party_speed_multiplier",
    "game_event_battle_end",
    "game_get_troop_note",
    "game_get_center_note",
    "game_get_faction_note",
    "game_get_quest_note",
    "game_get_info_page_note",
    "game_get_scene_name",
    "game_get_mission_template_name",
    "game_receive_network_message",
    "game_get_multiplayer_server_option_for_mission_template",
    "game_multiplayer_server_option_for_mission_template_to_string",
    "game_get_use_string",
    "game_get_upgrade_xp",
    "game_get_upgrade_cost",
    "game_get_morale_of_troops_from_faction",
    "game_multiplayer_get_game_type_mission_template",
    "game_get_multiplayer_game_type_enum",
    "game_receive_url_response",
    "game_get_cheat_mode",
    "game_multiplayer_event_duel_offered",
    "game_missile_launch",
    "game_missile_dives_into_water",
    "game_initial_window_start",
    "game_party_screen_requested",
    "game_launch",
    "game_troop_level_up",
    "game_get_party_seeing_range",
    "game_perks_button_clicked",
    "game_is_perks_button_enabled",
};

// The name comes first because both the error context and the block's name are built from it. The
// block name is cut at 511 characters.
bool Script::load(qorIO_Stream& stream) {
    stream.read_string(name);
    qorRead_record::name_current(name.c_str());
    stream.read_float(interval);
    block.load(stream);
    char block_name[512];
    std::snprintf(block_name, sizeof block_name, "script: %s", name.c_str());
    block.name = block_name;
    return interval >= 0.0f;
}

// Index 0 is a real script, so an unbound code has to be -1.
Script_table::Script_table() {
    for (std::int32_t& code : game_script_codes)
        code = -1;
}

void Script_table::resize(int new_count) {
    scripts.reset();
    count = 0;
    timed_script_count = 0;
    for (std::int32_t& code : game_script_codes)
        code = -1;
    // The table is already empty and unbound here, so a count of 0 or less leaves it in that
    // state.
    if (new_count <= 0) return;
    scripts = std::make_unique<Script[]>(static_cast<std::size_t>(new_count));
    count = new_count;
}

void Script_table::read(qorIO_Stream& stream) {
    qorString word;
    stream.read_string(word); // kind
    stream.read_string(word); // version word
    std::uint32_t version = 0;
    stream.read_uint(version);
    // A script takes at least a name, an interval and an operation count.
    const std::uint32_t wanted = read_record_count(stream, 3, 12, "scripts");
    // resize() also sets timed_script_count to 0, so it has to come before the loop that counts.
    resize(static_cast<int>(wanted));
    for (int i = 0; i < count; ++i) {
        qorRead_record record(stream, "script", i);
        if (scripts[i].load(stream)) ++timed_script_count;
    }
    bind_game_script_codes();
}

void Script_table::bind_game_script_codes() {
    for (int code = 0; code < game_script_code_count; ++code) {
        game_script_codes[code] = -1;
        for (int i = 0; i < count; ++i) {
            if (scripts[i].name == game_script_names[code]) {
                game_script_codes[code] = i;
                // Stopping at the first match makes the earliest of several scripts with one name
                // win.
                break;
            }
        }
        if (game_script_codes[code] < 0) {
            // The fixed text takes 41 characters and the longest name in the list 61, so with the
            // line end 103 of the 127 usable characters are filled. A name over 85 characters
            // would lose the line end.
            char line[128];
            std::snprintf(line, sizeof line, "WARNING: UNABLE TO MAP GAME SCRIPT CODE: %s\n",
                          game_script_names[code]);
            Engine_log.write_c_string(line);
        }
    }
}
