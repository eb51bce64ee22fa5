// Numbers of the comparison, input and game flag opcodes (30-93), in number order.
#pragma once

// Gives the opcodes between 30 and 93 as int constants whose names and values match the global
// Opcode enumerators, so one translation unit can include only one of the two.
constexpr int op_greater_or_equal = 30;
constexpr int op_equal = 31;
constexpr int op_greater = 32;
// The upper bound is exclusive: with low 3 and high 5, values 3 and 4 pass and 5 fails.
constexpr int op_in_range = 33;
constexpr int op_main_party_at_target = 36;
// An id word of 0x1 passes; 0x10001 fails because bit 16 is set.
constexpr int op_caller_id_bit_test = 37;
constexpr int op_encounter_flag_set = 39;
constexpr int op_conversation_window_on_top = 42;
constexpr int op_process_flag_set = 44;
constexpr int op_set_player_troop = 47;
constexpr int op_store_repeat_object = 50;
constexpr int op_cheat_mode_on = 53;
constexpr int op_set_result_string = 60;
constexpr int op_script_flag_set = 61;
constexpr int op_set_script_flag_word = 62;
constexpr int op_store_game_key_name = 65;
constexpr int op_key_released = 68;
constexpr int op_game_key_released = 69;
constexpr int op_key_down = 70;
constexpr int op_key_pressed = 71;
constexpr int op_game_key_down = 72;
constexpr int op_game_key_pressed = 73;
constexpr int op_store_cursor_position = 75;
constexpr int op_add_script_key = 77;
constexpr int op_clear_script_keys = 78;
// Scripts see hundredths, so a weather value of 0.25 is read as 25.
constexpr int op_store_first_weather = 90;
constexpr int op_set_first_weather = 91;
constexpr int op_store_second_weather = 92;
constexpr int op_set_second_weather = 93;
