// The engine's calls of the module's game scripts by code (game_script_names). Each argument becomes
// a 64-bit parameter by sign extension, parameter 1 first. A call answers false, running nothing
// and reporting nothing, when the module has no script of that code; otherwise it answers the
// script block's result. The engine writes its default answer into script_result (or
// script_result_string) first and takes the script's answer only when the call answered true.
#pragma once

#include <cstdint>

// The id word a game script runs with.
constexpr std::int32_t game_script_context_id = 0x200000;

bool call_game_script_2(int code, std::int32_t a, std::int32_t b);
bool call_game_script_3(int code, std::int32_t a, std::int32_t b, std::int32_t c);
bool call_game_script_4(int code, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
bool call_game_script_6(int code, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                        std::int32_t e, std::int32_t f);

// Weekly wage of one troop: game_get_troop_wage (troop, main party) when it answers, else 0 for a
// hero (flag 0x10), else level x level / 20 + 25. A negative troop costs 0.
std::int32_t get_troop_wage(std::int32_t troop);
// Cost of hiring one troop: game_get_join_cost (troop, main party) when it answers, else 5 x wage + 2.
// A negative troop costs 0.
std::int32_t get_join_cost(std::int32_t troop);
