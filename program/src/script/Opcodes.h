// Every opcode the engine knows, by number: the only place an opcode number is written. A statement's
// opcode is the low 28 bits of its opcode word (Statement_block.h); "dest" is operand 0, fixed-point
// values are scaled by the multiplier that op_set_fixed_point_multiplier sets. Each new family adds its
// lines here, in number order.
#pragma once

#include <cstdint>

enum Opcode : std::int32_t {
    // Control statements, run by the block runner itself.
    op_call_script = 1,            // calls module script operand 0 with operands 1.. as its parameters
    op_try_end = 3,                // closes the innermost try block or loop
    op_try_begin = 4,              // opens a try block
    op_else_try = 5,               // runs its branch when no earlier branch of the try block ran
    op_loop_range = 6,             // loop dest = start, start + 1, ... while dest < end
    op_loop_range_backwards = 7,   // loop dest = end - 1, end - 2, ... while dest >= start
    op_loop_parties = 11,          // loop over the ids of the parties in use
    op_loop_agents = 12,           // loop over the agents in use [within radius of a position register]
    op_loop_attached_parties = 15, // loop over the parties attached to a party
    op_loop_prop_instances = 16,   // loop over the prop instances in use [of one scene prop kind]
    op_store_parameter_1 = 21,     // dest = script parameter 1
    op_store_parameter_2 = 22,     // dest = script parameter 2
    op_store_parameter = 23,       // dest = script parameter n
    op_first_no_op = 24,           // 24-29: nothing, the statement succeeds
    op_last_no_op = 29,            //

    // Conditions on plain values and on the caller of the run.
    op_greater_or_equal = 30,     // holds when a >= b
    op_equal = 31,                // holds when a == b
    op_greater = 32,              // holds when a > b
    op_in_range = 33,             // holds when low <= value < high
    op_main_party_at_target = 36, // holds when the main party visits party (behaviour 4) and is near it
    op_caller_id_bit_test = 37,   // holds when the run's id word has bit 0 set and bits 16-17 clear

    // Campaign, window and conversation tests and values.
    op_encounter_flag_set = 39,         // holds when the Game's encounter flag is set
    op_conversation_window_on_top = 42, // holds when the conversation window tops the window stack
    op_process_flag_set = 44,           // holds when the process-wide flag byte (never set) is set
    op_set_player_troop = 47,           // player troop = troop
    op_store_repeat_object = 50,        // dest = the conversation's repeat object
    op_cheat_mode_on = 53,              // holds when the cheat_mode option is on
    op_set_result_string = 60,          // script result string = the string's expanded text
    op_script_flag_set = 61,            // holds when the Game's script flag word is not 0
    op_set_script_flag_word = 62,       // script flag word = low 32 bits of value

    // Keys (input codes 0-255) and game keys (bindings 0-51).
    op_store_game_key_name = 65,   // string register = name of the game key's primary binding
    op_key_released = 68,          // holds when key went up this frame
    op_game_key_released = 69,     // holds when game key went up this frame
    op_key_down = 70,              // holds when key is down
    op_key_pressed = 71,           // holds when key went down this frame
    op_game_key_down = 72,         // holds when game key is down
    op_game_key_pressed = 73,      // holds when game key went down this frame
    op_store_cursor_position = 75, // position register origin = (cursor x, cursor y, 0)
    op_add_script_key = 77,        // appends key to the input manager's script keys
    op_clear_script_keys = 78,     // empties the script keys

    // Campaign weather values in hundredths (0-99).
    op_store_first_weather = 90,  // dest = first weather value x 100
    op_set_first_weather = 91,    // first weather value = value x 0.01
    op_store_second_weather = 92, // dest = second weather value x 100
    op_set_second_weather = 93,   // second weather value = value x 0.01

    // Party capacities, joining and behaviour tests; troop equipment, inventory and flag tests.
    op_party_has_member_room = 101,       // holds for a party other than 0, or room in the main party
    op_party_has_prisoner_room = 102,     // as 101 for prisoners
    op_conversation_party_can_join = 103, // the conversation party fits in the main party
    op_conversation_party_can_join_as_prisoners = 104, // ... as prisoners
    op_main_party_has_room_for = 105,                  // holds when count more members fit in the main party
    op_main_party_has_prisoner_room_for = 106,         // holds when count more prisoners fit
    op_party_can_join_party = 107,                     // holds when a fits in b [as prisoners]
    op_end_party_map_event = 108,      // the map event the party is in ends, its parties released
    op_main_party_has_troop = 110,     // holds when a main party stack has the troop
    op_party_is_inside_party = 130,    // holds when a has arrived inside b (behaviour 8)
    op_party_is_inside_a_party = 131,  // holds when the party's behaviour is 8
    op_party_is_active = 132,          // holds for a live party without flags 0x1080100
    op_player_has_item = 150,          // holds when the player troop's inventory holds the kind
    op_troop_has_item_equipped = 151,  // holds when one of the 10 equipment slots holds the kind
    op_troop_has_slot_8_item = 152,    // holds when equipment slot 8 holds an item
    op_troop_has_flag_0x4000000 = 153, // holds when bit 26 of the troop's flags is set
    op_troop_has_flag_0x1000000 = 154, // holds when bit 24 of the troop's flags is set

    // Quest status bits and the gameplay options scripts read and set.
    op_quest_started = 200,           // holds when bit 8 of the quest's status word is set
    op_quest_completed = 201,         // bit 9
    op_quest_succeeded = 202,         // bit 10
    op_quest_failed = 203,            // bit 11
    op_quest_concluded = 204,         // bit 12
    op_edit_mode_enabled = 255,       // holds when the enable_edit_mode option is on
    op_edit_mode_active = 256,        // holds when the Game's edit mode is on, its dialog flag clear
    op_store_combat_difficulty = 260, // dest = combat_difficulty
    op_set_combat_difficulty = 261,   // combat_difficulty = value in 0..2
    op_store_friend_combat_difficulty = 262,
    op_set_friend_combat_difficulty = 263,
    op_store_reduce_combat_ai = 264,
    op_set_reduce_combat_ai = 265,
    op_store_reduce_campaign_ai = 266,
    op_set_reduce_campaign_ai = 267,
    op_store_combat_speed = 268, // dest = combat_speed
    op_set_combat_speed = 269,   // combat_speed = value in 0..4
    op_store_battle_size = 270,  // dest = battle_size x 1000, truncated
    op_set_battle_size = 271,    // battle_size = value x 0.001 for value in 0..1000

    // Profiles, statistics, web requests and script events (game script 39 on the receiving side).
    op_store_profile_value = 350, // dest = value 2 of the current multiplayer profile
    op_set_profile_value = 351,
    op_store_stat = 370,         // dest = statistic (achievement, element)
    op_set_stat = 371,           // statistic (achievement, element) = value
    op_unlock_achievement = 372, // achievement 0-80
    op_send_web_request = 380,   // fetch of the expanded string; the answer goes to game script 48
    op_send_script_event = 388,  // 388-392: event with 0-4 integers (client: to the server)
    op_send_script_event_1 = 389,
    op_send_script_event_2 = 390,
    op_send_script_event_3 = 391,
    op_send_script_event_4 = 392,
    op_send_script_event_string = 393,
    op_send_player_event = 394, // 394-398: server to one player, event with 0-4 integers
    op_send_player_event_1 = 395,
    op_send_player_event_2 = 396,
    op_send_player_event_3 = 397,
    op_send_player_event_4 = 398,
    op_send_player_event_string = 399,

    // Multiplayer player slots, roles and team markers.
    op_store_player_slot_count = 400,
    op_player_is_active = 401,
    op_store_player_team = 402,
    op_store_player_troop = 404,
    op_store_player_slot_agent = 406, // -1 (and the slot forgets its agent) without a live one
    op_store_player_gold = 407,
    op_set_player_gold = 408, // player, value, limit (0 or less: 1000000000)
    op_set_player_item_choice = 410,
    op_store_local_team = 411,
    op_store_local_troop = 412,
    op_set_local_troop = 413,
    op_store_local_gold = 414,
    op_store_local_player = 415,
    op_clear_mission = 416,
    op_is_server = 417,
    op_is_dedicated_server = 418,
    op_is_multiplayer = 419,
    op_reset_team_relations = 420,
    op_set_player_slot_agent = 421,
    op_store_player_item_choice = 422,
    op_store_player_join_value_2 = 423,
    op_store_reduce_campaign_ai_again = 424, // as 266
    op_choose_entry_point = 425,             // dest = entry point for team by flags, -1 none
    op_set_team_marker_kind = 426,
    op_set_team_marker = 427,
    op_set_player_admin = 429,
    op_player_is_admin = 430,
    op_store_player_value_1 = 431,
    op_set_player_value_1 = 432,
    op_store_player_value_2 = 433,
    op_set_player_value_2 = 434,
    op_store_player_value_3 = 435,
    op_set_player_value_3 = 436,
    op_store_player_value_4 = 437,
    op_player_flag_is_set = 438,
    op_store_player_flag_a = 439,
    op_set_player_flag_a = 440, // player, value, mirror into flag b off a client
    op_store_player_address_bits = 441,
    op_store_player_join_value_1 = 442,

    // Multiplayer teams, kicks and bans, server settings.
    op_store_team_word_1 = 450,
    op_set_team_word_1 = 451,
    op_store_team_word_2 = 452,
    op_set_team_word_2 = 453,
    op_store_team_word_0 = 454,
    op_store_team_word_3 = 455,
    op_set_team_word_3 = 456,
    op_set_team_faction = 457,
    op_store_team_faction = 458,
    op_rebuild_player_items = 459,
    op_store_player_equipment_cost = 460,
    op_player_item_counted = 461,
    op_kick_player = 465,
    op_ban_player = 466, // player, temporary, banning player
    op_remember_ban = 467,
    op_ban_remembered = 468,
    op_next_mission_no_op = 473,
    op_store_server_option_8 = 475,
    op_store_server_option_9 = 476,
    op_set_server_option_11 = 477,
    op_store_server_option_7 = 478,
    op_set_server_option_7 = 479,
    op_store_server_option_2 = 480,
    op_set_server_option_2 = 481,
    op_store_server_option_5 = 482,
    op_set_server_option_5 = 483,
    op_set_server_password = 484,
    op_store_server_option_6 = 485,
    op_set_server_option_6 = 486,
    op_store_server_option_0 = 487,
    op_set_server_option_0 = 488,
    op_set_server_name = 489,
    op_store_player_limit = 490,
    op_set_player_limit = 491,
    op_set_welcome_text = 492,
    op_store_server_option_10 = 493,
    op_set_server_option_10 = 494,
    op_store_server_option_4 = 495,
    op_set_server_option_4 = 496,
    op_store_server_option_3 = 497,
    op_set_server_option_3 = 498,
    op_store_server_option_11 = 499,

    // Battle set-up flags, the campaign wait request, template sizes and notes.
    op_battle_won_after = 1003, // player agent, no hostile team with members, seconds since counts changed
    op_no_op_1004 = 1004,       // nothing; holds
    op_teams_with_members_at_most = 1005, // value >= the number of teams with members
    op_player_agent_not_alive = 1006,     // the player agent's life state is not alive
    op_clear_inventory_flag = 1019,       // the battle set-up's inventory flag = 0
    op_set_inventory_flag = 1020,         // ... = 1
    op_designate_party = 1021,            // the Game's designated party = party, its flag = 1
    op_set_pending_screen_action = 1025,  // the Game's pending screen action: a, b, code 5, pending
    op_request_wait = 1030,               // the wait request: hours, speed, interrupt flag; mode 0
    op_request_wait_mode_1 = 1031,        // as 1030 with mode 1
    op_add_troop_xp = 1062,               // quantity, troop: experience 0-29999 with its level-ups
    op_add_player_xp = 1063,              // quantity x (0.5 to 1.5) to the player troop
    op_share_main_party_xp = 1064,        // quantity shared over the main party's member stacks
    op_clear_party_counter = 1070,        // value, party: the party's counter byte = 0
    op_set_template_size_range = 1080,    // template stack sizes between low and high percent
    op_set_info_page_note_tableau = 1090,
    op_add_info_page_dialog_note = 1091, // note slot = the speaker's name and the conversation text
    op_add_info_page_note = 1092,        // note slot = the string's text
    op_set_troop_note_available = 1095,
    op_set_faction_note_available = 1096,
    op_set_party_note_available = 1097,
    op_set_quest_note_available = 1098,
    op_spawn_party_near_party = 1100, // party, template: register 0 = a new party within the spawn radius
    op_set_spawn_radius = 1103,       // spawn radius = value
    op_no_op_1104 = 1104,             // nothing; holds
    op_show_logged_message = 1105,    // message log line (timed for milliseconds > 0), copied to the game log
    op_show_message = 1106,           // as 1105 without the game log
    op_enable_messages = 1107,        // the message log takes lines while value != 0
    op_set_troop_note_tableau = 1108,
    op_set_faction_note_tableau = 1109,
    op_set_party_note_tableau = 1110,
    op_set_quest_note_tableau = 1111,
    op_add_quest_dialog_note = 1112,
    op_add_quest_note = 1113,
    op_add_troop_dialog_note = 1114,
    op_add_faction_dialog_note = 1115,
    op_add_party_dialog_note = 1116,
    op_add_troop_note = 1117,
    op_add_faction_note = 1118,
    op_add_party_note = 1119,
    op_show_message_box = 1120,         // string, title string or 0: the message window over the screen
    op_ask_question = 1121,             // string, yes string or 0, no string or 0: a yes/no question
    op_show_screen_text = 1122,         // screen text = string (none for -1) in colour for value seconds
    op_set_screen_text_position = 1123, // screen text position = (x, y) / 1000
    op_set_screen_text_size = 1124,     // screen text size = (x, y) / 1000
    op_set_screen_text_option = 1125,   // screen text option byte = (value != 0)
    op_set_screen_plane = 1126,         // the screen plane shown (value != 0) or emptied
    op_set_menu_option_tooltip = 1130,  // string: the tooltip of the game menu option being considered

    // Trade price factors of item kinds.
    op_reset_price_factors = 1170,   // every item kind's price factor = 1
    op_set_price_factor = 1171,      // the kind's price factor = value x 0.01
    op_set_type_price_factor = 1172, // ... of every kind of the item type

    // Joining and leaving the player's party, party flags, scene entry lists, factions and quests.
    op_join_conversation_party = 1201,          // the conversation party's troops join the main party
    op_take_conversation_party_prisoner = 1202, // ... as prisoners
    op_add_troop_to_main_party = 1203,          // one of the troop joins
    op_add_prisoner_to_main_party = 1204,       // one of the troop is taken prisoner
    op_remove_troop_from_party = 1210,          // one of the troop leaves the party (0: the main party)
    op_release_regular_prisoners = 1211,        // every non-hero prisoner stack of the main party goes
    op_remove_main_party_members = 1215,        // number of the troop leave the main party
    op_remove_main_party_prisoners = 1216,      // ... of its prisoners
    op_heal_main_party = 1225,                  // heroes to full health, no wounded soldiers
    op_disable_party = 1230,                    // party flags |= 0x100
    op_enable_party = 1231,                     // party flags &= ~0x100
    op_remove_party = 1232,                     // the party leaves the game
    op_create_troop_party = 1233,               // a party of the troop at the main party, moving as it does
    op_set_troop_scene_entry = 1250,            // troop's scene and entry word = a | (b & 0xFF) << 16
    op_clear_troop_scene_entry = 1251,          // ... = 0
    op_set_entry_scene = 1261,                  // the scene whose entry lists the next rows fill
    op_reset_entry_lists = 1262,                // every entry's troop list emptied
    op_add_entry_troop = 1263,                  // appends the troop to an entry (-1 empties it)
    op_add_entry_troops = 1264,                 // appends number of the troop to an entry
    op_add_entry_troops_with_team = 1265,       // entry, troop, number, team, group or -1 (in a mission)
    op_set_mission_time_of_day = 1266,          // hour mod 24 (-19 triggers only)
    op_set_faction_relation = 1270,             // relation of a and b = value / 100, both ways
    op_set_faction_name = 1275,
    op_set_faction_colour = 1276, // faction colour = colour | 0xFF000000
    op_store_faction_colour = 1277,
    op_start_quest = 1280, // the quest starts, given by the troop
    op_complete_quest = 1281,
    op_succeed_quest = 1282,
    op_fail_quest = 1283,
    op_cancel_quest = 1284,
    op_set_quest_status_byte = 1285, // low byte of the quest status word = value
    op_conclude_quest = 1286,
    op_expand_quest_texts = 1290,      // the shown name and description expanded now
    op_set_quest_text_override = 1291, // the quest's text override = string

    // Encounter set-up, trade factors and the troops' names, points, gold and items.
    op_begin_party_encounter = 1300,       // holds when the main party's encounter with the party began
    op_set_pending_encounter_flag = 1301,  // Game::pending_encounter_flags |= 0x1
    op_set_deferred_encounter_flag = 1302, // Game::deferred_encounter_flags |= 0x40
    op_set_casualty_step = 1303,     // value 0 or 1: the battle set-up's casualty step runs with 1 - value
    op_set_jump_menu = 1304,         // the battle set-up's jump menu = menu
    op_clear_menu_flag = 1305,       // the battle set-up's menu flag = 0
    op_set_battle_setup_flag = 1307, // the battle set-up's flags |= 0x1
    op_set_designated_encounter_party = 1320, // the party of the next encounter
    op_set_merchandise_quality = 1490,        // merchandise quality = value / 100 in 0..1000
    op_set_all_supply_factors = 1492,         // every kind's supply factor = value / 100 (0: 1)
    op_set_supply_factor = 1493,              // the kind's supply factor = value / 100
    op_set_troop_name = 1501,
    op_set_troop_plural_name = 1502,
    op_set_troop_face_from_local_player = 1503, // the troop's face keys = the local player's
    op_set_troop_skin = 1505,
    op_store_troop_skin = 1506,
    op_troop_is_hero = 1507,
    op_troop_is_wounded = 1508,
    op_set_merchant_block = 1509,      // troop flag 0x1000 set for 0, cleared otherwise
    op_remove_random_inventory = 1510, // random items go until number entries are empty
    op_sort_inventory = 1511,          // by value
    op_add_merchandise = 1512,         // number random items of the type
    op_add_faction_merchandise = 1513, // ... that the faction carries
    op_store_troop_xp = 1515,
    op_store_troop_counter = 1516,
    op_set_troop_counter = 1517,
    op_add_attribute_points = 1520,
    op_add_skill_points = 1521,
    op_add_proficiency_points = 1522, // through the troop's learning curve
    op_add_raw_proficiency = 1523,    // proficiency += value in 0..1000
    op_add_level_points = 1525,       // the troop's level points += value in 0..99
    op_add_gold = 1528,
    op_remove_gold = 1529,
    op_add_item = 1530,    // one item of the kind with the modifier
    op_remove_item = 1531, // one item of the kind, inventory first
    op_clear_inventory = 1532,
    op_choose_equipment = 1533,
    op_set_slot_quantity = 1534, // 0 or less empties the slot
    op_add_items = 1535,
    op_remove_items = 1536, // register 0 = their value
    op_store_slot_quantity = 1537,
    op_store_slot_max_quantity = 1538,
    op_copy_merchandise = 1539, // the source's trade goods and a percent share of its wares
    op_store_slot_count = 1540, // inventory capacity + 10
    op_store_slot_item = 1541,  // -1 for none
    op_store_slot_modifier = 1542,
    op_set_slot_item = 1543,
    op_set_slot_modifier = 1544,
    op_set_troop_faction = 1550,
    op_set_troop_face_age = 1555,     // value in 0..99 hundredths
    op_set_troop_health = 1560,       // absolute, or percent of the maximum
    op_store_troop_scene_word = 1561, // which 0: scene and entry, 1: its flag
    op_store_item_kind_type = 1570,
    op_store_troop_field_0 = 1579, // 1579, 1581 ... 1599: dest = troop field 0 ... 10
    op_set_troop_field_0 = 1580,   // 1580, 1582 ... 1598: troop field 0 ... 9 = value

    // Party stacks, fields, AI values and attachments.
    op_set_troop_strength_bonus = 1600, // troop field 10, added to strength for item requirements
    op_store_party_members = 1601,
    op_store_party_prisoners = 1602,
    op_set_party_flags = 1603, // set != 0: flags |= bits, else flags &= ~bits
    op_set_party_value_b = 1604,
    op_set_party_extra_text = 1605,
    op_set_party_ai_weight_a = 1606,
    op_set_party_ai_weight_b = 1607,
    op_store_party_terrain = 1608,
    op_store_party_value_a = 1609,
    op_add_party_troops = 1610,    // register 0 = the number added
    op_add_party_prisoners = 1611, // ...
    op_insert_party_top_stack = 1612,
    op_add_party_stack_if_absent = 1613,
    op_add_party_prisoner_stack_if_absent = 1614,
    op_remove_party_troops = 1615,    // register 0 = the number removed
    op_remove_party_prisoners = 1616, // ...
    op_remove_party_stacks = 1617,    // the main party keeps its first
    op_wound_party_troops = 1618,
    op_remove_party_wounded_first = 1619,
    op_set_party_faction = 1620,
    op_move_party_near_party = 1623,        // party, other party, radius
    op_store_party_position = 1625,         // position register = the party's place and facing
    op_move_party_to_register = 1626,       // party, register: place and facing
    op_store_random_reachable_point = 1627, // register a, register b, radius
    op_random_land_point = 1628,            // holds when register a got a land point near register b
    op_random_water_point = 1629,           // ... a water point
    op_store_party_troop_count = 1630,
    op_store_party_troop_members = 1631,
    op_store_party_troop_prisoners = 1632,
    op_store_party_member_room = 1633,   // never negative
    op_store_party_prisoner_room = 1634, // may be negative
    op_set_party_script_values = 1635,   // first = b, second = a
    op_store_party_ratio_c = 1638,
    op_set_party_ratio_c = 1639,
    op_set_party_script_ai_behaviour = 1640,
    op_set_party_script_ai_object = 1641,
    op_set_party_script_ai_target = 1642,
    op_set_party_script_ai_value = 1643,
    op_delay_party_decision = 1644, // party, hours: the next AI decision waits
    op_set_party_ratio_a = 1645,
    op_store_party_ratio_d = 1646,
    op_set_party_ratio_d = 1647, // 0-99.99
    op_set_party_third_script_value = 1648,
    op_store_party_third_script_value = 1649,
    op_store_party_member_stacks = 1650,
    op_store_party_prisoner_stacks = 1651,
    op_store_stack_troop = 1652,
    op_store_stack_count = 1653,
    op_store_stack_wounded = 1654,
    op_store_stack_seed = 1655,
    op_store_prisoner_stack_troop = 1656,
    op_store_prisoner_stack_count = 1657,
    op_store_prisoner_stack_seed = 1658,
    op_store_stack_xp = 1659,
    op_attach_party = 1660,
    op_detach_party = 1661,
    op_copy_party_troops = 1662,       // the other party gets the troops of the party's tree
    op_attach_to_special_party = 1663, // kind 0 main party, 1 and 2 the encounter's parties
    op_store_stack_upgrade_ready = 1664,
    op_store_party_visit_target = 1665,   // the party it is inside (behaviour 8), else -1
    op_party_leave_encounter = 1666,      // detached when escorting, else out of its map event
    op_set_map_event_script_value = 1667, // party, value: its map event's script value
    op_upgrade_party_stack = 1668,
    op_set_party_name = 1669,
    op_add_party_stack_xp = 1670,
    op_store_party_morale = 1671,        // dest, party: its morale in percent, rounded
    op_set_party_morale = 1672,          // party, percent: its morale (0-100)
    op_give_party_xp_and_upgrade = 1673, // experience shared, then ready soldiers upgraded along a path
    op_distribute_party_xp = 1674,       // experience shared over the member stacks
    op_add_party_template_troops = 1675,
    op_set_party_icon = 1676,               // party, map icon: the low 8 bits of the flags
    op_set_party_banner_icon = 1677,        // party, map icon
    op_add_party_particle_system = 1678,    // party, particle system kind (on its map entity)
    op_clear_party_particle_systems = 1679, // party
    op_store_party_event_opponent = 1680,   // dest, party: the other side of its top party's event
    op_store_party_icon = 1681,
    op_set_party_extra_icon = 1682, // party, icon, three offsets and a scale (fixed point, 0 or more)
    op_store_party_skill_level = 1685,
    op_store_attached_to = 1694,
    op_store_attached_count = 1695,
    op_store_attached_party = 1696,
    op_inflict_party_casualties = 1697, // party, count, party the losses are listed in (main: none)
    op_distribute_party_troops = 1698,  // regular troops spread over the other party's tree

    // The running battle: sounds and music, agents, teams and divisions, agent properties, and the
    // agent AI, combat and equipment rows. Agent rows take an agent id of the Mission's pool.
    op_play_sound_at_position = 599,       // sound at a position register's origin with flags
    op_play_sound = 600,                   // sound at the event subject's entity with flags
    op_play_track = 601,                   // requested next track with mode 0-2
    op_play_cue_track = 602,               // track for the second music channel
    op_set_music_situation = 603,          //
    op_set_music_culture = 604,            // 0: any track fits
    op_stop_all_sounds = 609,              // value != 0: every sound, else the looping ones
    op_store_last_sound_channel = 615,     // dest = channel of the last script-played sound
    op_stop_sound_channel = 616,           // channel >= 0
    op_store_agent_movement_vector = 1689, // register origin = (x, y, 0)
    op_store_spawn_balance = 1690,         // dest = the set-up record's spawn balance
    op_set_spawn_balance = 1691,           // clamped to -32..5
    op_refill_agent_shield = 1692,         // the shield in hand 1 gets its hit points back
    op_agent_has_scripted_destination = 1693,
    op_agent_post_update_flag_set = 1699,
    op_store_player_agent = 1700,
    op_store_player_kill_count = 1701, // which 0 kills, else knock-outs
    op_agent_is_alive = 1702,
    op_agent_is_wounded = 1703,
    op_agent_is_human = 1704,
    op_store_player_ally_kill_count = 1705, // which 0 kills of allies, else knock-outs of allies
    op_agent_is_ally = 1706,                // of the player agent
    op_agent_is_ai = 1707,
    op_agent_is_enemy = 1708,       // of the player agent, by the mission's side
    op_store_agent_position = 1709, // identity axes, the look vector as axis 1
    op_store_agent_frame = 1710,    // the body entity's frame
    op_set_agent_position = 1711,
    op_agent_is_valid = 1712,         // no message
    op_set_agent_target_agent = 1713, // AI agents
    op_store_agent_horse = 1714,
    op_store_agent_rider = 1715,
    op_store_agent_party = 1716,
    op_store_agent_spawn_record = 1717,
    op_store_agent_troop = 1718,
    op_store_agent_item_kind = 1719,
    op_store_agent_health = 1720, // unit 1 hit points, else percent
    op_set_agent_health = 1721,   // ...
    op_deal_agent_blow = 1722,
    op_store_agent_kill_count = 1723, // which 0 kills, else knock-outs
    op_store_agent_player_slot = 1724,
    op_set_agent_no_shield_damage = 1725,
    op_store_agent_wielded_item = 1726, // hand 0 or 1
    op_store_agent_ammo = 1727,         // which 0: every ammunition, else the wielded weapon's
    op_refill_agent_ammo = 1728,
    op_agent_has_item = 1729,
    op_set_agent_scripted_destination = 1730, // snap != 0: z on the ground inside the scene
    op_store_agent_scripted_destination = 1731,
    op_clear_agent_target_agent = 1732,
    op_set_agent_no_death = 1733,
    op_set_agent_speed_factor = 1734, // percent >= 0
    op_clear_agent_scripted_destination = 1735,
    op_set_agent_speed_limit = 1736, // km/h
    op_set_agent_order_value = 1737,
    op_store_agent_ai_state = 1738,
    op_store_agent_ai_mode = 1739,
    op_set_agent_action = 1740, // channel 0 or 1
    op_set_agent_stand_action = 1741,
    op_set_agent_walk_action = 1742,
    op_set_agent_action_progress = 1743, // fixed: only the fractional part counts
    op_set_agent_target_point = 1744,
    op_set_agent_scripted_attack = 1745,  // direction -2..3, hold 0..1
    op_set_agent_scripted_defence = 1746, // direction -2..3, milliseconds >= 0
    op_agent_wield_item = 1747,           // -1 puts both hands' items away
    op_set_agent_scripted_destination_4 = 1748,
    op_agent_leave_battle = 1749,
    op_agent_play_voice = 1750,
    op_agent_flee = 1751,
    op_agent_start_ai_state_4 = 1752,
    op_set_agent_ai_delay = 1753, // milliseconds
    op_set_agent_movement_switch = 1754,
    op_kill_agent = 1755,
    op_store_agent_carried_object = 1756,
    op_set_agent_carried_object = 1757,
    op_set_agent_carry_offset_x = 1758,
    op_set_agent_carry_offset_z = 1759,
    op_store_agent_life_time = 1760, // seconds since spawn or death
    op_store_agent_attacker_count = 1761,
    op_set_agent_update_switch = 1762,
    op_store_agent_attack_action = 1763,
    op_store_agent_defend_action = 1764,
    op_store_agent_team_record = 1765,
    op_set_agent_team_record = 1766,
    op_store_agent_attack_direction = 1767,
    op_store_agent_action = 1768, // channel 0 or 1
    op_agent_attack_was_blocked = 1769,
    op_store_agent_team = 1770,
    op_set_agent_team = 1771,
    op_store_agent_default_division = 1772,
    op_store_agent_division = 1773,
    op_remove_agent_item = 1774, // slot 1-4 or every slot holding the kind
    op_team_leader_is_player = 1775,
    op_set_agent_ammo_total = 1776,
    op_add_timed_agent = 1777, // milliseconds, 0 lasts 100000 s
    op_agent_has_timed_agent = 1778,
    op_give_agent_item = 1779, // slot 1-4 preferred
    op_store_entry_point = 1780,
    op_set_entry_point = 1781,
    op_entry_point_present = 1782,
    op_set_agent_division = 1783,
    op_store_division_formation = 1784,
    op_store_division_movement = 1785,
    op_store_division_riding = 1786,
    op_store_division_third_state = 1787,
    op_teams_are_enemies = 1788,
    op_start_order_flag_placement = 1789,
    op_give_division_order = 1790, // division 9 or more: all nine
    op_set_division_order_position = 1791,
    op_store_team_leader = 1792,
    op_team_leader_takes_divisions = 1793,
    op_store_division_position = 1794,
    op_team_player_leads_division = 1795,
    op_set_team_relation = 1796,
    op_set_weather = 1797,
    op_set_fog = 1798, // colour 0 keeps the skybox's
    op_store_playable_area = 1799,
    op_agent_stands_on_prop = 1801,
    op_clear_agent_relation_overrides = 1802,
    op_set_agent_relation_override = 1803, // relation -1..1
    op_store_agent_equipment_item = 1804,  // slot 0-7
    op_agent_ai_flag_set = 1806,
    op_set_agent_ai_flag = 1807,
    op_stop_agent_voice = 1808,
    op_set_agent_carry_offset_y = 1809,
    op_store_agent_slot_amount = 1825, // weapon slot 0-3
    op_agent_sees_point = 1826,
    op_deal_agent_blow_resolved = 1827, // dest = the damage the combat rules give
    op_store_division_word = 1828,
    op_launch_missile = 1829,
    op_store_agent_damage_factor = 2065, // x 100
    op_store_agent_factor_b = 2066,
    op_store_agent_factor_c = 2067,
    op_store_agent_factor_d = 2068,
    op_store_agent_factor_e = 2069,
    op_store_agent_ai_mesh_face = 2078,
    op_set_agent_flag_a = 2079,
    op_store_agent_ai_target = 2080,
    op_store_agent_counter_b = 2081,
    op_store_agent_counter_c = 2082,
    op_set_agent_flag_b = 2083,
    op_store_agent_channel_value = 2084, // x 100, channel 0 or 1
    op_set_agent_mode_a = 2085,          // 2 or 0
    op_store_agent_drive_speed = 2086,   // x 100
    op_set_agent_drive_speed = 2087,     // value x 0.01
    op_place_agent = 2088,               // turn first when the flag is set
    op_set_agent_factor_g = 2089,        // 0-1000
    op_set_agent_max_health = 2090,      // absolute 1, else percent
    op_set_agent_damage_factor = 2091,   // >= 0
    op_set_agent_factor_b = 2092,        // 0-1000; hosts tell their clients
    op_set_agent_factor_c = 2093,
    op_set_agent_factor_d = 2094,
    op_set_agent_factor_e = 2095,
    op_set_agent_companion_flag = 2096,
    op_store_agent_flag_c = 2097,
    op_set_agent_flag_c = 2098,   // a change plays action 123 or 124
    op_set_agent_factor_f = 2099, // >= 0

    // Multiplayer players: what the player's next agent is, and the request for it.
    op_player_set_team = 403,      // player, team 0-3
    op_player_set_troop = 405,     // player, troop or -1
    op_player_request_spawn = 409, // player, entry of the mission template 0-127
    // Multiplayer sessions.
    op_set_up_next_multiplayer_mission = 470, // mission template, scene, value: the session's next map

    // Object slots: set slot of object, by kind (troop, party, faction, scene, party template, agent,
    // quest, item kind, player, team, prop instance).
    op_troop_set_slot = 500,
    op_party_set_slot = 501,
    op_faction_set_slot = 502,
    op_scene_set_slot = 503,
    op_party_template_set_slot = 504,
    op_agent_set_slot = 505,
    op_quest_set_slot = 506,
    op_item_set_slot = 507,
    op_player_set_slot = 508,
    op_team_set_slot = 509,
    op_scene_prop_set_slot = 510,
    // dest = slot of object, by kind.
    op_troop_get_slot = 520,
    op_party_get_slot = 521,
    op_faction_get_slot = 522,
    op_scene_get_slot = 523,
    op_party_template_get_slot = 524,
    op_agent_get_slot = 525,
    op_quest_get_slot = 526,
    op_item_get_slot = 527,
    op_player_get_slot = 528,
    op_team_get_slot = 529,
    op_scene_prop_get_slot = 530,
    // Holds when slot of object == value, by kind.
    op_troop_slot_eq = 540,
    op_party_slot_eq = 541,
    op_faction_slot_eq = 542,
    op_scene_slot_eq = 543,
    op_party_template_slot_eq = 544,
    op_agent_slot_eq = 545,
    op_quest_slot_eq = 546,
    op_item_slot_eq = 547,
    op_player_slot_eq = 548,
    op_team_slot_eq = 549,
    op_scene_prop_slot_eq = 550,
    // Holds when slot of object >= value, by kind.
    op_troop_slot_ge = 560,
    op_party_slot_ge = 561,
    op_faction_slot_ge = 562,
    op_scene_slot_ge = 563,
    op_party_template_slot_ge = 564,
    op_agent_slot_ge = 565,
    op_quest_slot_ge = 566,
    op_item_slot_ge = 567,
    op_player_slot_ge = 568,
    op_team_slot_ge = 569,
    op_scene_prop_slot_ge = 570,

    // Vectors in the origins of position registers; fixed-point results.
    op_store_vector_length = 800, // dest = |a.origin| x multiplier
    op_store_dot_product = 801,   // dest = a.origin . b.origin x multiplier
    op_set_cross_product = 802,   // dest register's origin = a.origin x b.origin

    // Position registers: frames copied, composed, moved, turned and measured; distances in metres or
    // centimetres, angles in whole degrees, fixed-point values by the multiplier.
    op_copy_position = 700,             // register a = register b
    op_set_position_identity = 701,     // register
    op_store_spawn_position = 702,      // register = the Game's spawn frame
    op_store_relative_heading = 705,    // dest, a, b: heading of b in a, fixed degrees
    op_line_of_sight = 707,             // a, b: holds when the scene's line between the origins is clear
    op_store_distance_cm = 710,         // dest, a, b
    op_store_distance = 711,            // dest, a, b
    op_store_squared_distance_cm = 712, // dest, a, b
    op_store_squared_distance = 713,    // dest, a, b
    op_position_is_behind = 714,        // a, b: holds when a lies behind b
    op_store_squared_height_difference = 715, // dest, a, b: x 100
    op_transform_position = 716,              // dest, a, b: b in a's space into a's parent
    op_position_to_local = 717,               // dest, a, b: b expressed in a
    op_copy_position_rotation = 718,          // a, b: b's axes
    op_copy_position_origin = 719,            // a, b: b's origin
    op_move_position_x = 720,                 // register, centimetres, global: along axis 0 or world x
    op_move_position_y = 721,
    op_move_position_z = 722,
    op_rotate_position_x = 723, // register, degrees
    op_rotate_position_y = 724,
    op_rotate_position_z = 725, // register, degrees, global
    op_store_position_x = 726,  // dest = round(origin x x multiplier)
    op_store_position_y = 727,
    op_store_position_z = 728,
    op_set_position_x = 729, // origin x = value / multiplier
    op_set_position_y = 730,
    op_set_position_z = 731,
    op_rotate_position_z_fixed = 734, // register, fixed degrees, global
    op_store_axis_x = 735,            // dest = axis 0's x x multiplier
    op_store_axis_y = 736,            // axis 1's y
    op_store_axis_z = 737,            // axis 2's z
    op_rotate_position_x_fixed = 738, // register, fixed degrees
    op_rotate_position_y_fixed = 739,
    op_store_heading = 740,             // dest, register: degrees 0-359
    op_normalize_origin = 741,          // dest = |origin| x multiplier; the origin becomes a unit vector
    op_store_pitch = 742,               // dest, register: degrees 0-359
    op_store_roll = 743,                // dest, register: degrees 0-359
    op_set_axis_x = 744,                // axis 0's x = value / multiplier
    op_set_axis_y = 745,                // axis 1's y
    op_set_axis_z = 746,                // axis 2's z
    op_project_to_screen = 750,         // a, b: a's origin = b's origin on the battle screen (pixels)
    op_store_mouse_ray = 751,           // a, b: the mouse ray's near and far points on the battle screen
    op_set_to_ground = 791,             // register: origin z = the ground's height inside the scene
    op_store_height_above_grid = 792,   // dest, register: above the terrain grid, fixed point
    op_store_height_above_ground = 793, // dest, register: above the ground, fixed point

    // Presentations and their overlays. Creations store the new overlay id in dest when a
    // presentation runs; changes name an overlay id of the running presentation.
    op_start_presentation = 900,          // screen request (15, presentation)
    op_set_menu_presentation = 901,       // from a game menu's block: the Game's menu presentation
    op_set_presentation_duration = 902,   // duration = value x 0.01 s
    op_presentation_is_shown = 903,       // holds while the presentation is shown
    op_add_text_overlay = 910,            // dest, string, text flags
    op_add_image_overlay = 911,           // dest, module mesh
    op_add_button_overlay = 912,          // dest, string, text flags
    op_add_image_button_overlay = 913,    // dest, up mesh, down mesh
    op_add_slider_overlay = 914,          // dest, min, max
    op_add_progress_overlay = 915,        // dest, min, max
    op_add_combo_button_overlay = 916,    // dest
    op_add_text_box_overlay = 917,        // dest
    op_add_toggle_button_overlay = 918,   // dest, up mesh, down mesh
    op_add_simple_text_box_overlay = 919, // dest
    op_set_overlay_text = 920,
    op_set_overlay_color = 921,
    op_set_overlay_alpha = 922,
    op_set_overlay_highlight_color = 923,
    op_set_overlay_highlight_alpha = 924,
    op_set_overlay_size = 925,     // overlay, position register (origin x, y)
    op_set_overlay_position = 926, // overlay, position register (origin x, y)
    op_set_overlay_value = 927,
    op_set_overlay_range = 928,         // overlay, fixed min, fixed max
    op_set_overlay_view_size = 929,     // overlay, position register (origin x, y)
    op_set_overlay_mesh_rotation = 930, // overlay, position register (rotation)
    op_add_overlay_item = 931,          // overlay, string
    op_animate_overlay_color = 932,     // overlay, milliseconds, colour
    op_animate_overlay_alpha = 933,     // overlay, milliseconds, alpha
    op_animate_overlay_highlight_color = 934,
    op_animate_overlay_highlight_alpha = 935,
    op_animate_overlay_size = 936,         // overlay, milliseconds, position register
    op_animate_overlay_position = 937,     // overlay, milliseconds, position register
    op_add_tableau_button_overlay = 938,   // dest, module mesh or -1, tableau, value
    op_add_tableau_image_overlay = 939,    // dest, module mesh or -1, tableau, value
    op_add_game_button_overlay = 940,      // dest, string
    op_add_inventory_button_overlay = 941, // dest, string
    op_add_number_box_overlay = 942,       // dest, min, max
    op_add_listbox_overlay = 943,          // dest
    op_add_item_overlay = 944,             // dest, item kind
    op_set_current_container = 945,        // scroll area overlay, or -1 for the root
    op_store_overlay_position = 946,       // position register, overlay
    op_set_overlay_visible = 947,
    op_add_combo_label_overlay = 948, // dest
    op_focus_overlay = 949,
    op_set_overlay_tooltip = 950, // overlay, string
    op_move_overlay = 951,        // overlay, scroll area overlay or -1 for the root
    op_set_overlay_depth = 952,
    op_set_overlay_button_mode = 953, // overlay, a, b
    op_store_overlay_scroll = 954,    // dest, scroll area overlay (fixed point)
    op_set_overlay_scroll = 955,      // scroll area overlay, fixed value
    op_set_overlay_material = 956,    // overlay, string
    op_set_interface_shown = 960,     // the Game's interface-hidden switch = (value == 0)
    op_show_item_information = 970,   // item kind, position register, value
    op_reset_tooltip = 971,
    op_show_modified_item_information = 972, // item kind, modifier, position register, value
    op_add_map_info_line = 980,              // string, colour
    op_store_difficulty_average = 990,       // dest = the updated running difficulty average
    op_store_level_experience = 991,         // dest = experience of level 0..63

    // Scene prop instances of the running battle (meta types 0 and 10; placed items 2, dropped 6).
    op_set_prop_timer = 1800,                  // prop, hundredths: the timer reads -(value / 100) s
    op_switch_tagged_records = 1805,           // id, value: the mission's records of the id on or off
    op_store_prop_count = 1810,                // dest, scene prop kind
    op_store_prop_of_kind = 1811,              // dest, scene prop kind, n: false when none
    op_store_prop_shown = 1812,                // dest, prop
    op_set_prop_shown = 1813,                  // prop, value
    op_set_prop_hit_points_and_max = 1814,     // prop, value
    op_store_prop_hit_points = 1815,           // dest, prop
    op_store_prop_max_hit_points = 1816,       // dest, prop
    op_store_prop_script_word = 1817,          // dest, prop
    op_set_prop_script_word = 1818,            // prop, value
    op_set_prop_lifetime = 1819,               // prop, seconds: a timed prop only
    op_set_prop_hit_points = 1820,             // prop, value: the maximum rises to it
    op_fade_out_prop = 1822,                   // prop, fixed seconds: fades out and stays hidden
    op_fade_in_prop = 1823,                    // prop, fixed seconds: fades in
    op_store_placed_item_count = 1830,         // dest, item kind
    op_store_placed_item = 1831,               // dest, item kind, n: false when none
    op_store_dropped_item_count = 1832,        // dest, item kind
    op_store_dropped_item = 1833,              // dest, item kind, n: false when none
    op_scene_has_no_flag_0x800 = 1834,         // holds unless the battle's scene has flag 0x800
    op_set_game_text_slot = 1837,              // slot 0-8, string: the Game's text slot
    op_prop_instance_valid = 1838,             // prop: holds for a prop instance in use, silently
    op_store_prop_counter_a = 1840,            // dest, prop
    op_store_prop_counter_b = 1841,            // dest, prop
    op_store_prop_frame = 1850,                // position register, prop
    op_store_prop_initial_frame = 1851,        // position register, prop
    op_store_prop_scale = 1852,                // position register, prop: the axes scaled
    op_store_prop_kind = 1853,                 // dest, prop: false when negative
    op_set_prop_scale = 1854,                  // prop, fixed x, y, z
    op_store_prop_parent = 1856,               // dest, prop
    op_set_prop_parent = 1857,                 // prop, parent or -1
    op_place_prop = 1855,                      // prop, position register, quiet (0: clients hear)
    op_store_prop_local_frame = 1858,          // position register, prop: in its parent's frame
    op_place_prop_in_parent = 1859,            // prop, position register, quiet: relative to the parent
    op_move_prop = 1860,                       // prop, position register, hundredths
    op_stop_prop_move = 1861,                  // prop
    op_store_prop_moving = 1862,               // dest, prop: 1 while a timed move runs
    op_store_prop_target_frame = 1863,         // position register, prop
    op_set_prop_collision = 1864,              // prop, value: 0 switches collision off
    op_move_and_turn_prop = 1865,              // prop, position register, hundredths, hundredths of degrees
    op_clear_prop_rotation = 1866,             // prop
    op_restore_prop = 1870,                    // prop: full hit points, collision on
    op_set_prop_mass_and_friction = 1871,      // prop, position register: origin x the mass, y the friction
    op_set_prop_velocity = 1872,               // prop, position register: the origin (physics props)
    op_set_prop_spin = 1873,                   // prop, position register: the origin (physics props)
    op_push_prop = 1874,                       // prop, position register: an impulse at the prop
    op_damage_prop = 1877,                     // prop, agent or -1, damage
    op_props_touch = 1880,                     // prop, other prop or -1 (any other prop)
    op_play_prop_sound = 1881,                 // prop, sound, flags
    op_stop_prop_sound = 1882,                 // prop
    op_store_prop_sound_progress = 1883,       // dest, prop: percent played, -1 none
    op_remove_prop_extra_meshes = 1885,        // prop: the meshes stuck on it (missiles) go
    op_add_prop_particle_system = 1886,        // prop, particle system, position register
    op_stop_prop_particle_systems = 1887,      // prop
    op_remove_prop_particle_systems = 1888,    // prop, particle system (0 or less: all)
    op_set_prop_kind_in_setup = 1889,          // prop, scene prop kind (-19 and -20 only)
    op_replace_prop_kind_in_setup = 1890,      // kind a, kind b (-19 and -20 only)
    op_replace_items_by_props_in_setup = 1891, // item kind, scene prop kind (-19 and -20 only)

    // The mission a screen request starts next, the running battle's set-up and script spawning (at
    // the Game's spawn frame; what is made goes to register 0).
    op_cast_ray = 1900,                     // dest, register out, register ray (axis 1), fixed distance
    op_set_mission_result = 1906,           // value: above 0 won, below 0 lost
    op_start_mission_countdown = 1907,      // seconds
    op_set_next_mission_scene = 1910,       // scene
    op_set_next_mission_template = 1911,    // mission template: its spawn records restored
    op_set_next_mission_entry = 1912,       // entry point 0-127
    op_set_conversation_agent = 1920,       // troop: its highest-numbered agent talks (-1 none)
    op_add_reinforcements = 1930,           // spawn record, value: troops for the record
    op_prompt_enemies = 1935,               // the action prompt's enemy switch on, talk block off
    op_block_talk_prompt = 1936,            // the talk block on, the enemy switch off
    op_set_spawn_record_team = 1940,        // mission template, record, team word
    op_clear_spawn_record_items = 1941,     // mission template, record
    op_add_spawn_record_item = 1942,        // mission template, record, item kind (ten at most)
    op_store_water_level = 1945,            // dest (fixed point)
    op_set_script_light_colour = 1950,      // script light colour = (r, g, b) x 0.01
    op_add_particle_emitter = 1969,         // particle system, position register, count (0: 100); announced
    op_set_spawn_position = 1970,           // position register: light colour and offset kept
    op_spawn_item = 1971,                   // item kind, modifier, seconds (below 1: no lifetime)
    op_spawn_troop_agent = 1972,            // troop
    op_spawn_horse = 1973,                  // item kind, modifier
    op_spawn_prop = 1974,                   // scene prop kind, value
    op_add_quiet_particle_emitter = 1975,   // as 1969, not announced
    op_spawn_used_item = 1976,              // item kind, modifier, seconds: one unit used
    op_store_agent_equipment_amount = 1977, // dest, agent, slot 0-7: the amount left
    op_setup_scene_preview = 1979,          // scene (flag 0x100): its ground and objects into the tableau

    // Lights and particle systems on the event's subject (a prop being made, an agent's item).
    op_set_script_light_offset = 1955,   // script light offset = (x, y, z) x 0.01
    op_add_script_light = 1960,          // flicker a, b (hundredths), intensity: at the spawn frame
    op_add_attached_script_light = 1961, // as 1960, following the subject's entity
    op_set_subject_vertex_colour = 1962, // index, colour: mesh number index of each level (-50)
    op_add_subject_mesh_copies_with_material = 1963, // mesh name, material name, first level, end
    op_add_subject_mesh_copies = 1964,               // mesh name, first level, end level (-50)
    op_add_subject_particle_system = 1965,           // a system of the kind on the subject, at the offset
    op_remove_subject_particle_systems = 1966,       // removes the subject entity's own systems
    op_restart_subject_particle_system = 1968,       // restarts the subject's system of the kind with count
    op_set_subject_material = 1978,                  // material name, first level, end level (-50)

    // Tableau drawing: into the tableau scene being drawn (nothing while none is).
    op_add_tableau_mesh = 1980,           // tableau, value, position register, fixed scale (0: 1)
    op_set_item_tableau = 1981,           // tableau, value: on the item's meshes (-50)
    op_set_prop_tableau = 1982,           // tableau, value: on the prop's mesh (-40)
    op_set_map_icon_tableau = 1983,       // tableau, value: on the map icon's mesh (-70)
    op_set_tableau_no_depth = 1984,       // the renderer draws the tableau's character shadows
    op_set_tableau_clear_colour = 1985,   // colour
    op_set_agent_banner_tableau = 1986,   // tableau, value: on the banner of the agent in parameter 1
    op_set_tableau_ambient = 1987,        // fixed r, g, b
    op_set_tableau_camera = 1988,         // position register: the camera frame
    op_set_tableau_projection = 1989,     // orthographic, fixed width, height, near, far
    op_add_tableau_point_light = 1990,    // position register, fixed r, g, b
    op_add_tableau_sun_light = 1991,      // position register (shines along axis 1), fixed r, g, b
    op_add_tableau_module_mesh = 1992,    // module mesh, position register, fixed scale, fixed alpha
    op_add_tableau_coloured_mesh = 1993,  // module mesh, position register, fixed scale, alpha, colour
    op_add_tableau_map_icon = 1994,       // map icon, position register, fixed scale
    op_add_tableau_troop = 1995,          // troop, position register, action, face variant
    op_add_tableau_horse = 1996,          // item kind, position register, action
    op_set_tableau_equipment_mask = 1997, // mask
    op_clear_tableau_items = 1998,        //
    op_add_tableau_item = 1999,           // item kind (ten at most)

    // The scripted mission camera and the colour and value a battle fades; times in milliseconds.
    op_add_mesh_to_tableau = 2000,     // mesh, frame register, scale register, fixed alpha, colour
    op_set_camera_mode = 2001,         // mode 0-1, time, ease
    op_store_mission_value = 2002,     // dest (fixed point)
    op_set_mission_value = 2003,       // fixed value
    op_fade_mission_value = 2004,      // fixed value, time
    op_set_mission_flag = 2006,        // flag (multiplayer)
    op_set_mission_colour = 2008,      // colour
    op_fade_mission_colour = 2009,     // colour, time
    op_store_camera_frame = 2010,      // position register
    op_set_camera_frame = 2011,        // position register
    op_move_camera = 2012,             // position register, time, ease
    op_store_camera_fov = 2013,        // dest (degrees)
    op_set_camera_fov = 2014,          // degrees 37-149
    op_zoom_camera = 2015,             // degrees, time, ease
    op_move_and_zoom_camera = 2016,    // position register, degrees, time, ease
    op_set_camera_agent = 2017,        // agent, value
    op_clear_camera_agent = 2018,      //
    op_set_camera_follow_value = 2019, // value

    // Game windows and game scripts' answers. 2040-2058 push a pending screen action for the windows.
    op_set_conversation_value_a = 2020, // value
    op_set_conversation_value_b = 2021, // value
    op_set_conversation_text = 2022,    // index 0-4, string
    op_set_menu_mesh = 2031,            // module mesh: the current game menu's picture
    op_set_menu_tableau = 2032,         // tableau, value, position register
    op_leave_menu = 2040,
    op_change_screen_loot = 2041,             // troop
    op_change_screen_trade = 2042,            // troop
    op_change_screen_exchange_members = 2043, // flag, party
    op_change_screen_return = 2044,
    op_change_screen_return_to_map = 2045,
    op_change_screen_view_character = 2046, // troop
    op_change_screen_character = 2047,
    op_change_screen_mission = 2048,
    op_change_screen_mission_conversation = 2049, // troop
    op_change_screen_party = 2050,                // party
    op_change_screen_equip = 2051,                // troop
    op_change_screen_map = 2052,
    op_change_screen_notes = 2053,        // kind 1-5, id
    op_leave_game = 2055,                 // the game goes and the loading window opens
    op_change_screen_give_members = 2056, // party
    op_change_screen_controls = 2057,
    op_change_screen_options = 2058,
    op_open_group_window = 2059,         // troop
    op_jump_to_menu = 2060,              // current menu = menu, and the game windows are asked to show it
    op_disable_menu_option = 2061,       // from an option's condition: its button is shown disabled
    op_store_trigger_parameter = 2070,   // dest = trigger parameter n (1-8)
    op_store_trigger_parameter_1 = 2071, // dest = trigger parameter 1
    op_store_trigger_parameter_2 = 2072,
    op_store_trigger_parameter_3 = 2073,
    op_set_result = 2075, // the script result = value

    // Arithmetic on 64-bit values.
    op_shift_left = 2100,                 // dest = dest << value
    op_shift_right = 2101,                // dest = dest >> value (arithmetic)
    op_add = 2105,                        // dest = dest + value
    op_subtract = 2106,                   // dest = dest - value
    op_multiply = 2107,                   // dest = dest * value
    op_divide = 2108,                     // dest = dest / value (40000000 and a warning for 0)
    op_modulo = 2109,                     // dest = dest mod value (nothing for 0)
    op_minimum = 2110,                    // dest = min(dest, value)
    op_maximum = 2111,                    // dest = max(dest, value)
    op_clamp = 2112,                      // dest = dest clamped to [low, high - 1]
    op_absolute = 2113,                   // dest = |dest|
    op_or = 2114,                         // dest = dest | value
    op_and = 2115,                        // dest = dest & value
    op_or_of = 2116,                      // dest = a | b
    op_and_of = 2117,                     // dest = a & b
    op_modulo_of = 2119,                  // dest = a mod b when b > 0
    op_add_of = 2120,                     // dest = a + b
    op_subtract_of = 2121,                // dest = a - b
    op_multiply_of = 2122,                // dest = a * b
    op_divide_of = 2123,                  // dest = a / b (40000000 and a warning for 0)
    op_set_fixed_point_multiplier = 2124, // the multiplier = value when value > 0
    op_square_root = 2125,                // dest = sqrt(fixed) when fixed > 0
    op_power = 2126,                      // dest = base ^ exponent (fixed-point)
    op_sine = 2127,                       // dest = sin(fixed degrees)
    op_cosine = 2128,                     // dest = cos(fixed degrees)
    op_tangent = 2129,                    // dest = tan(fixed degrees)
    op_to_fixed_point = 2130,             // dest = dest * multiplier
    op_from_fixed_point = 2131,           // dest = dest / multiplier
    op_assign = 2133,                     // dest = value
    op_shuffle_registers = 2134,          // shuffles registers first .. end - 1
    op_random = 2135,                     // dest = random in [0, value)
    op_random_in_range = 2136,            // dest = random in [low, high)
    op_arc_sine = 2140,                   // dest = asin(fixed) in fixed degrees
    op_arc_cosine = 2141,                 // dest = acos(fixed) in fixed degrees
    op_arc_tangent = 2142,                // dest = atan(fixed) in fixed degrees
    op_arc_tangent_2 = 2143,              // dest = atan2(y, x) in fixed degrees

    // Troops, parties, quests and the conversation: queries and random picks.
    op_store_troop_money = 2149,                // dest, troop
    op_store_ten = 2154,                        // dest = 10
    op_store_ten_too = 2155,                    // dest = 10
    op_store_party_troop_total = 2156,          // dest, party: members and prisoners
    op_store_party_member_total = 2157,         // dest, party: members
    op_store_main_party_troop_count = 2158,     // dest, troop: in the main party's stacks
    op_store_main_party_prisoner_total = 2159,  // dest, party: by the main party's prisoner stacks
    op_store_party_troop_member_count = 2160,   // dest, troop, party
    op_store_party_troop_prisoner_count = 2161, // dest, troop, party
    op_store_troop_item_count = 2165,           // dest, item kind, troop: inventory and equipment
    op_store_troop_free_inventory = 2167,       // dest, troop: empty inventory entries
    op_store_troop_skill_level = 2170,          // dest, skill, troop (with the game script's modifier)
    op_store_troop_level = 2171,                // dest, troop
    op_store_troop_attribute = 2172,            // dest, troop, attribute 0-3
    op_store_troop_faction = 2173,              // dest, troop
    op_store_troop_health = 2175,               // dest, troop, absolute: hit points or percent of the maximum
    op_store_troop_proficiency = 2176,          // dest, troop, proficiency 0-6
    op_store_main_party_wound_total = 2180,     // dest
    op_store_faction_relation = 2190,           // dest, faction, faction: relation x 100
    op_set_speaker_troop = 2197,                // troop that speaks instead of the partner
    op_set_speaker_agent = 2198,                // agent that speaks instead of the partner
    op_store_partner_agent = 2199,              // dest
    op_store_partner_troop = 2200,              // dest
    op_store_partner_faction = 2201,            // dest
    op_store_encounter_party = 2202,            // dest
    op_store_encounter_party_2 = 2203,          // dest
    op_store_party_faction = 2204,              // dest, party
    op_set_encounter_party = 2205,              // party
    op_store_mission_scene = 2211,              // dest
    op_store_mission_script_value = 2220,       // dest (fixed point)
    op_set_mission_script_value = 2221,         // fixed value
    op_zoom_disabled = 2222,                    // holds when the module disables zooming
    op_store_item_kind_price = 2230,            // dest, item kind
    op_store_troop_join_cost = 2231,            // dest, troop
    op_store_partner_quest = 2240,              // dest: the newest repeatable started quest the partner gave
    op_store_random_quest = 2250,               // dest, first, end
    op_store_random_upgrade = 2251,             // dest, troop
    op_store_random_upgrade_too = 2252,         // dest, troop
    op_store_random_index = 2254,               // dest, first, end: not the encounter party
    op_store_two_random_indexes = 2255,         // first, end: into registers 0 and 1
    op_store_random_horse = 2257,               // dest
    op_store_random_melee_weapon = 2258,        // dest
    op_store_random_armour = 2259,              // dest
    op_store_quest_value_c = 2261,              // dest, quest
    op_store_quest_value_b = 2262,              // dest, quest
    op_store_quest_value_a = 2263,              // dest, quest
    op_store_handled_hours = 2270,              // dest
    op_store_hour_of_day = 2271,                // dest
    op_store_handled_days = 2272,               // dest
    op_is_night = 2273,                         // holds before 4:00 and from 20:00
    op_store_party_distance = 2281,             // dest, party, party
    op_swap_party_stacks = 2285,                // party, stack, stack
    op_store_party_script_ai_behaviour = 2290,  // dest, party
    op_store_party_script_ai_object = 2291,     // dest, party
    op_store_party_script_ai_target = 2292,     // position register, party
    op_store_party_ai_behaviour = 2293,         // dest, party
    op_store_party_ai_object = 2294,            // dest, party
    op_store_template_created_count = 2300,     // dest, party template
    op_store_template_removed_count = 2301,     // dest, party template
    op_store_template_emptied_count = 2302,     // dest, party template
    op_store_template_party_count = 2310,       // dest, party template
    op_store_random_template_party = 2311,      // dest, party template; holds when one was found

    // String registers: texts, names, hyperlinks and session texts.
    op_string_register_empty = 2318,          // holds when the register is empty
    op_clear_string_register = 2319,          // string register
    op_set_string_register = 2320,            // string register, string (expanded)
    op_copy_string_register = 2321,           // string register, string register (expanded)
    op_store_troop_name = 2322,               // string register, troop
    op_store_troop_plural_name = 2323,        // string register, troop
    op_store_troop_name_for_count = 2324,     // string register, troop, count
    op_store_item_kind_name = 2325,           // string register, item kind
    op_store_item_kind_plural_name = 2326,    // string register, item kind
    op_store_item_kind_name_for_count = 2327, // string register, item kind, count
    op_store_party_name = 2330,               // string register, party
    op_store_agent_name = 2332,               // string register, agent
    op_store_faction_name = 2335,             // string register, faction
    op_store_quest_text = 2336,               // string register, quest
    op_store_info_page_text = 2337,           // string register, info page
    op_store_date_text = 2340,                // string register, hours
    op_store_troop_link = 2341,               // string register, troop
    op_store_party_link = 2342,               // string register, party
    op_store_faction_link = 2343,             // string register, faction
    op_store_quest_link = 2344,               // string register, quest
    op_store_info_page_link = 2345,           // string register, info page
    op_store_game_text_slot = 2346,           // string register, slot 0-8
    op_store_player_name = 2350,              // string register, player
    op_store_server_password = 2351,          // string register
    op_store_server_name = 2352,              // string register
    op_store_welcome_text = 2353,             // string register
    op_url_encode_string_register = 2355,     // string register
    op_store_skill_name = 2356,               // string register, skill 0-41
    op_store_skill_description = 2357,        // string register, skill 0-41

    // Run by the block runner although it lies in the executor's range.
    op_store_block_position =
        2358, // string register = block name, " line: " and the statement's 1-based index

    // Stopwatches, the clock, the teams' strength, the scene's look and the main effect's parameters.
    op_store_highest_team_with_agents = 2360, // dest
    op_store_application_time = 2361,         // dest (milliseconds)
    op_store_timer_a_ms = 2365,               // dest
    op_store_timer_b_ms = 2366,
    op_store_timer_c_ms = 2367,
    op_store_timer_a = 2370, // dest (seconds)
    op_store_timer_b = 2371,
    op_store_timer_c = 2372,
    op_restart_timer_a = 2375,
    op_restart_timer_b = 2376,
    op_restart_timer_c = 2377,
    op_set_auto_charge = 2379,           // flag
    op_store_team_1_strength = 2380,     // dest
    op_store_team_0_strength = 2381,     // dest
    op_store_no_strength = 2382,         // dest = 0
    op_store_own_side_strength = 2383,   // dest
    op_store_other_side_strength = 2384, // dest
    op_store_team_strength = 2385,       // dest, team 0-7
    op_set_postfx_params = 2386,         // post-effect set
    op_set_river_material = 2387,
    op_show_troop_price = 2388,       // troop, position register, price
    op_set_skyboxes = 2389,           // plain skybox, HDR skybox
    op_set_scene_light_colour = 2390, // fixed red, green, blue
    op_set_scene_colour_a = 2391,     // fixed red, green, blue
    op_set_scene_colour_b = 2392,     // fixed red, green, blue
    op_refresh_shadow_state = 2393,   //
    op_set_shader_int = 2400,         // string, value
    op_set_shader_float = 2401,       // string, fixed value
    op_set_shader_vector = 2402,      // string, four fixed values
    op_set_shader_matrix = 2403,      // string, twelve fixed values

    // Game switches, skill flags, prop meshes, AI-mesh groups and agents' destinations.
    op_set_game_switch_a = 2500,              // flag
    op_set_game_switch_b = 2501,              // flag
    op_skill_has_flag = 2540,                 // skill: holds when its flags have 0x10
    op_move_ai_mesh_group = 2550,             // group, position register
    op_set_prop_mesh_level = 2600,            // prop instance, level (-1 none)
    op_set_prop_mesh_time = 2610,             // prop instance, time
    op_play_prop_mesh_animation = 2611,       // prop instance, start frame, end frame, milliseconds
    op_loop_prop_mesh_animation = 2612,       // prop instance, start frame, end frame, milliseconds
    op_store_prop_mesh_progress = 2615,       // dest, prop instance: percent
    op_store_prop_mesh_time = 2616,           // dest, prop instance
    op_set_prop_mesh_material = 2617,         // prop instance, sub-mesh index (-1 all), string
    op_send_agent_to_prop = 2650,             // agent, prop instance
    op_store_agent_movement_value = 2655,     // dest, agent (fixed point)
    op_store_agent_formation_position = 2660, // position register, agent

    // Item kinds: statistics and tests.
    op_store_item_kind_weight = 2700,         // dest, item kind (fixed point)
    op_store_item_kind_base_price = 2701,     // dest, item kind
    op_store_item_kind_difficulty = 2702,     // dest, item kind
    op_store_item_kind_head_armor = 2703,     // dest, item kind
    op_store_item_kind_body_armor = 2704,     // dest, item kind
    op_store_item_kind_leg_armor = 2705,      // dest, item kind
    op_store_item_kind_hit_points = 2706,     // dest, item kind
    op_store_item_kind_length = 2707,         // dest, item kind (centimetres)
    op_store_item_kind_speed_rating = 2708,   // dest, item kind
    op_store_item_kind_missile_speed = 2709,  // dest, item kind
    op_store_item_kind_max_ammo = 2710,       // dest, item kind
    op_store_item_kind_accuracy = 2711,       // dest, item kind: the leg armour word
    op_store_item_kind_speed_factor = 2712,   // dest, item kind (fixed point)
    op_store_item_kind_length_m = 2713,       // dest, item kind (fixed point)
    op_store_horse_speed = 2714,              // dest, item kind: the missile speed word
    op_store_horse_manoeuvre = 2715,          // dest, item kind: the speed rating word
    op_store_item_kind_head_armor_too = 2716, // dest, item kind
    op_store_item_kind_abundance = 2717,      // dest, item kind
    op_store_item_kind_thrust_damage = 2718,  // dest, item kind
    op_store_item_kind_thrust_type = 2719,    // dest, item kind
    op_store_item_kind_swing_damage = 2720,   // dest, item kind
    op_store_item_kind_swing_type = 2721,     // dest, item kind
    op_store_horse_charge = 2722,             // dest, item kind: the thrust damage word
    op_item_kind_has_flags = 2723,            // item kind, value: holds when any bit is set
    op_item_kind_has_capabilities = 2724,     // item kind, value
    op_item_kind_allows_modifier = 2725,      // item kind, modifier 0-63
    op_item_kind_has_faction = 2726,          // item kind, faction

    // Face keys held as text in string registers.
    op_store_agent_face_key = 2749, // string register, agent
    op_store_troop_face_key = 2750, // string register, troop, selector (code 2 when set)
    op_set_troop_face_key = 2751,   // troop, string, selector
    op_store_face_key_beard = 2752, // dest, string: bits 0-5 of word 0
    op_or_face_key_beard = 2753,    // string register, value
    op_store_face_key_hair = 2754,  // bits 6-11
    op_or_face_key_hair = 2755,
    op_store_face_key_texture = 2756, // bits 12-17
    op_or_face_key_texture = 2757,
    op_store_face_key_hair_texture = 2758, // bits 18-23
    op_or_face_key_hair_texture = 2759,
    op_store_face_key_hair_colour = 2760, // bits 24-29
    op_or_face_key_hair_colour = 2761,
    op_store_face_key_age = 2762, // bits 30-35
    op_or_face_key_age = 2763,
    op_store_face_key_skin_colour = 2764, // bits 36-41
    op_or_face_key_skin_colour = 2765,
    op_store_face_key_morph = 2766, // dest, string, key 0-7: 3 bits of word 1
    op_or_face_key_morph = 2767,    // string register, key 0-7, value
};

// The executor's range: opcodes below run in the block runner, none lie above.
constexpr int first_executed_opcode = op_greater_or_equal;
constexpr int last_executed_opcode = 2767;
