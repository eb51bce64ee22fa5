// The game scripts the engine calls at its hooks, by code: the only place a game script code is written.
// A module script of the name in game_script_names (Script.cpp, in this order) is bound to each code
// when the module loads; call_game_script_* (Game_scripts.h) runs it by code.
#pragma once

enum Game_script_code : int {
    script_game_start = 0,                              // a new game is set up
    script_game_quick_start = 1,                        // a quick battle or multiplayer game is set up
    script_game_set_multiplayer_mission_end = 2,        // a multiplayer mission ends
    script_game_get_console_command = 3,                // a console command typed in the map window
    script_game_enable_cheat_menu = 4,                  // the cheat menu is asked for
    script_game_event_party_encounter = 5,              // the main party meets another party
    script_game_event_simulate_battle = 6,              // a battle between two parties is simulated
    script_game_get_item_buy_price_factor = 7,          // the factor of an item's buying price
    script_game_get_item_sell_price_factor = 8,         // the factor of an item's selling price
    script_game_event_buy_item = 9,                     // the player bought an item
    script_game_event_sell_item = 10,                   // the player sold an item
    script_game_get_troop_wage = 11,                    // the weekly wage of one troop
    script_game_get_total_wage = 12,                    // the weekly wage of the main party
    script_game_get_join_cost = 13,                     // the cost of hiring one troop
    script_game_get_prisoner_price = 14,                // the price a prisoner sells for
    script_game_check_prisoner_can_be_sold = 15,        // whether a prisoner may be sold
    script_game_event_detect_party = 16,                // the main party spots a party
    script_game_event_undetect_party = 17,              // the main party loses sight of a party
    script_game_get_statistics_line = 18,               // one line of the statistics window
    script_game_get_date_text = 19,                     // the text of a campaign date
    script_game_get_money_text = 20,                    // the text of an amount of money
    script_game_get_party_companion_limit = 21,         // the number of companions a party may have
    script_game_get_party_prisoner_limit = 22,          // the number of prisoners a party may hold
    script_game_get_item_extra_text = 23,               // an extra line of an item's information
    script_game_on_disembark = 24,                      // the main party lands from the sea
    script_game_context_menu_get_buttons = 25,          // the buttons of a map context menu
    script_game_event_context_menu_button_clicked = 26, // a context menu button was clicked
    script_game_get_skill_modifier_for_troop = 27,      // the bonus added to a troop's skill
    script_game_reset_player_party_name = 28,           // the player's party is named again
    script_game_check_party_sees_party = 29,            // whether one party sees another
    script_game_get_party_speed_multiplier = 30,        // the factor of a party's speed
    script_game_event_battle_end = 31,                  // a battle has ended
    script_game_get_troop_note = 32,                    // a troop's note page
    script_game_get_center_note = 33,                   // a centre's note page
    script_game_get_faction_note = 34,                  // a faction's note page
    script_game_get_quest_note = 35,                    // a quest's note page
    script_game_get_info_page_note = 36,                // an info page's note
    script_game_get_scene_name = 37,                    // the name of a multiplayer scene
    script_game_get_mission_template_name = 38,         // the name of a multiplayer mission template
    script_game_receive_network_message = 39,           // a script message arrived from the network
    script_game_get_multiplayer_server_option_for_mission_template =
        40, // a server option of a mission template
    script_game_multiplayer_server_option_for_mission_template_to_string = 41, // the text of a server option
    script_game_get_use_string = 42,                             // the prompt for using a scene prop
    script_game_get_upgrade_xp = 43,                             // the experience a troop needs to upgrade
    script_game_get_upgrade_cost = 44,                           // the money an upgrade costs
    script_game_get_morale_of_troops_from_faction = 45,          // the morale of a faction's troops
    script_game_multiplayer_get_game_type_mission_template = 46, // the mission template of a game type
    script_game_get_multiplayer_game_type_enum = 47,             // the game types the server list offers
    script_game_receive_url_response = 48,                       // the answer of a web request
    script_game_get_cheat_mode = 49,                             // whether cheats are on
    script_game_multiplayer_event_duel_offered = 50,             // a player offers a duel
    script_game_missile_launch = 51,                             // a missile leaves its weapon
    script_game_missile_dives_into_water = 52,                   // a missile hits water
    script_game_initial_window_start = 53,                       // the initial window opens
    script_game_party_screen_requested = 54,                     // the party window is asked for
    script_game_launch = 55,                                     // the program has loaded the module
    script_game_troop_level_up = 56,                             // a troop gains a level
    script_game_get_party_seeing_range = 57,                     // how far a party sees
    script_game_perks_button_clicked = 58,    // the character window's perks button was clicked
    script_game_is_perks_button_enabled = 59, // whether the perks button is enabled
    game_script_code_count = 60,              // how many codes there are
};
