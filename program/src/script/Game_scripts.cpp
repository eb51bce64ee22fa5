/*
 * Runs the module's scripts on the engine's behalf and turns their answers into wages and hiring
 * costs. The fixed-length calls widen their arguments into a local 64-bit array and hand it to one
 * common function, which finds the script through script_table and runs its block in a fresh
 * context. The two cost queries share script_result: it must be cleared before the call, and a
 * script that succeeds without setting it gives 0, not the formula.
 */
#include "program/src/script/Game_scripts.h"

#include "program/src/data/Game.h"
#include "program/src/data/Script.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Script_debugger.h"
#include "program/src/script/Script_vm.h"
#include "qor/core/Game_script_codes.h"

namespace {

constexpr std::uint64_t hero_flag = 0x10;

// Both the code and the table entry it leads to are range-checked before a script is touched. The
// context holds pointers to the count and the caller's array, both on the stack, so it must not
// outlive this call.
bool call_game_script(int code, std::int32_t parameter_count, const std::int64_t* parameters) {
    if (code < 0 || code >= game_script_code_count) return false;
    const int s = script_table.game_script_codes[code];
    if (s < 0 || s >= script_table.count) return false;
    Script& script = script_table.scripts[s];
    Script_context context;
    context.id_word = game_script_context_id;
    context.parameter_count = &parameter_count;
    context.parameters = parameters;
    context.breakpoint = script_call_breakpoint(s);
    return script.block.run_with_context(context);
}

std::int32_t main_party() {
    return current_game ? current_game->main_party_id : 0;
}

std::int32_t wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(v);
}

} // namespace

bool call_game_script_2(int code, std::int32_t a, std::int32_t b) {
    const std::int64_t parameters[] = {a, b};
    return call_game_script(code, 2, parameters);
}

bool call_game_script_3(int code, std::int32_t a, std::int32_t b, std::int32_t c) {
    const std::int64_t parameters[] = {a, b, c};
    return call_game_script(code, 3, parameters);
}

bool call_game_script_4(int code, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    const std::int64_t parameters[] = {a, b, c, d};
    return call_game_script(code, 4, parameters);
}

bool call_game_script_6(int code, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                        std::int32_t e, std::int32_t f) {
    const std::int64_t parameters[] = {a, b, c, d, e, f};
    return call_game_script(code, 6, parameters);
}

std::int32_t get_troop_wage(std::int32_t troop) {
    if (troop < 0) return 0;
    script_result() = 0;
    if (call_game_script_2(script_game_get_troop_wage, troop, main_party())) return wrap32(script_result());
    if (!current_game || troop >= current_game->troop_count) return 0;
    const Troop& record = current_game->troops[troop];
    if (record.flags & hero_flag) return 0;
    // Widened before squaring so the product cannot overflow; the division drops the fraction.
    // Level 7 gives 49 / 20 = 2, so a wage of 27.
    const std::int64_t level = record.level;
    return wrap32(level * level / 20 + 25);
}

std::int32_t get_join_cost(std::int32_t troop) {
    if (troop < 0) return 0;
    script_result() = 0;
    if (call_game_script_2(script_game_get_join_cost, troop, main_party())) return wrap32(script_result());
    // The wage query may run a script of its own and overwrites script_result. A wage of 27 gives
    // a cost of 137.
    return wrap32(5 * static_cast<std::int64_t>(get_troop_wage(troop)) + 2);
}
