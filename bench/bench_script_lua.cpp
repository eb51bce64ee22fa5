// The script virtual machine against Lua 5.4 on one loop, written both ways and run in this process:
//   for i = 0, n - 1: x += i; y = x; if y >= 5: c += 1
// counting the loop's three statements per pass on both sides. The VM form is a loop statement over
// locals with its body (add, assign, the condition, add) and the try_end that closes it; the condition
// failing ends the pass, as the Lua "if" does.
#include "program/src/data/Statement_block.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_vm.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorIO_Stream.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

namespace {

constexpr std::int64_t passes = 20000000;
constexpr int statements_per_pass = 3;

std::string operand_text(int tag, int n) {
    return std::to_string(make_operand(tag, n));
}

std::string op(int opcode, int operand_count) {
    return " " + std::to_string(opcode) + " " + std::to_string(operand_count);
}

// The loop over locals l0 (i), l1 (x), l2 (y), l3 (c); c reaches register 0 once the loop is done.
class Vm_loop {
  public:
    Vm_loop() {
        reset_script_vm();
        const std::string i = operand_text(tag_local_variable, 0);
        const std::string x = operand_text(tag_local_variable, 1);
        const std::string y = operand_text(tag_local_variable, 2);
        const std::string c = operand_text(tag_local_variable, 3);
        text = "7" + op(op_loop_range, 3) + " " + i + " 0 " + std::to_string(passes) + op(op_add, 2) + " " +
               x + " " + i + op(op_assign, 2) + " " + y + " " + x + op(op_greater_or_equal, 2) + " " + y +
               " 5" + op(op_add, 2) + " " + c + " 1" + op(op_try_end, 0) + op(op_assign, 2) + " " +
               operand_text(tag_register, 0) + " " + c;
        qorIO_text_stream stream;
        stream.buffer = text.c_str();
        block.load(stream, "vm loop");
    }

    std::int64_t run() {
        block.run(0);
        return app_globals.registers[0];
    }

  private:
    std::string text;
    Statement_block block;
};

class Lua_loop {
  public:
    Lua_loop() {
        state = luaL_newstate();
        luaL_openlibs(state);
        const std::string chunk = "return function()\n"
                                  "  local x, y, c = 0, 0, 0\n"
                                  "  for i = 0, " +
                                  std::to_string(passes - 1) +
                                  " do\n"
                                  "    x = x + i\n"
                                  "    y = x\n"
                                  "    if y >= 5 then c = c + 1 end\n"
                                  "  end\n"
                                  "  return c\n"
                                  "end\n";
        if (luaL_dostring(state, chunk.c_str()) != LUA_OK) return;
        function = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    ~Lua_loop() { lua_close(state); }
    Lua_loop(const Lua_loop&) = delete;
    Lua_loop& operator=(const Lua_loop&) = delete;

    bool ready() const { return function != LUA_NOREF; }

    std::int64_t run() {
        lua_rawgeti(state, LUA_REGISTRYINDEX, function);
        if (lua_pcall(state, 0, 1, 0) != LUA_OK) {
            lua_pop(state, 1);
            return -1;
        }
        const std::int64_t c = lua_tointeger(state, -1);
        lua_pop(state, 1);
        return c;
    }

  private:
    lua_State* state = nullptr;
    int function = LUA_NOREF;
};

// c after the loop: every pass but those with x < 5 (i = 0, 1, 2) counts.
constexpr std::int64_t expected_count = passes - 3;

template <class Loop> void run_loop(benchmark::State& state, Loop& loop) {
    std::int64_t done = 0;
    for (auto _ : state) {
        const std::int64_t c = loop.run();
        if (c != expected_count) {
            state.SkipWithError("the loop counted wrong");
            return;
        }
        done += passes;
    }
    state.counters["statements"] =
        benchmark::Counter(static_cast<double>(done * statements_per_pass), benchmark::Counter::kIsRate);
}

void BM_loop_vm(benchmark::State& state) {
    Vm_loop loop;
    run_loop(state, loop);
}
BENCHMARK(BM_loop_vm)->Unit(benchmark::kMillisecond);

void BM_loop_lua(benchmark::State& state) {
    Lua_loop loop;
    if (!loop.ready()) {
        state.SkipWithError("the Lua chunk did not load");
        return;
    }
    run_loop(state, loop);
}
BENCHMARK(BM_loop_lua)->Unit(benchmark::kMillisecond);

// Statements per second of one run; correct turns false when the loop counted wrong.
template <class Loop> double rate_of_one_run(Loop& loop, bool& correct) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t c = loop.run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (c != expected_count) correct = false;
    return static_cast<double>(passes * statements_per_pass) / took.count();
}

// Both loops side by side, alternating, the best of three runs each: vm and lua in statements per
// second, ratio = vm / lua (the goal is at least 0.5). Alternating runs share whatever else the
// machine is doing.
void BM_vm_against_lua(benchmark::State& state) {
    Vm_loop vm;
    Lua_loop lua;
    if (!lua.ready()) {
        state.SkipWithError("the Lua chunk did not load");
        return;
    }
    double vm_rate = 0.0;
    double lua_rate = 0.0;
    bool correct = true;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            vm_rate = std::max(vm_rate, rate_of_one_run(vm, correct));
            lua_rate = std::max(lua_rate, rate_of_one_run(lua, correct));
        }
    }
    if (!correct) {
        state.SkipWithError("a loop counted wrong");
        return;
    }
    state.counters["vm"] = vm_rate;
    state.counters["lua"] = lua_rate;
    state.counters["ratio"] = vm_rate / lua_rate;
}
BENCHMARK(BM_vm_against_lua)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
