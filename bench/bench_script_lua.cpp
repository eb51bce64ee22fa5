// The script virtual machine against Lua 5.4 on three loops, each written both ways and run in this
// process, counting the Lua statements of a pass on both sides:
//   arithmetic: for i = 0, n - 1: x += i; y = x; if y >= 5: c += 1                 (3 per pass)
//   calls:      for i = 0, n - 1: f(i, 3); y = g   with f(a, b): g += a; g += b    (4 per pass)
//   slots:      for i = 0, n - 1: k = i & 15; troop[k] = i; party[k] = i;
//               x = troop[k]; y = party[k]; c += x; c += y                         (7 per pass)
// The VM forms are a loop statement over locals with its body and the try_end that closes it. In the
// arithmetic loop the condition failing ends the pass, as the Lua "if" does; the called script takes
// its two parameters into locals first, where Lua binds them in the call; the slot loop uses troop 3
// and a party of a campaign, Lua a table per object.
#include "program/src/data/Game.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script.h"
#include "program/src/data/Statement_block.h"
#include "program/src/data/Troop.h"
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
#include <ctime>
#include <memory>
#include <string>

namespace {

std::string operand_text(int tag, int n) {
    return std::to_string(make_operand(tag, n));
}

// " <opcode> <operand count>": the start of a statement in the text form.
std::string op(int opcode, int operand_count) {
    return " " + std::to_string(opcode) + " " + std::to_string(operand_count);
}

std::string local(int n) {
    return operand_text(tag_local_variable, n);
}

void load_text(Statement_block& block, const std::string& text, const char* name) {
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    block.load(stream, name);
}

// One loop written both ways: the pass count, the statements counted per pass and the value both
// sides must hand back.
struct Loop_shape {
    std::int64_t passes;
    int statements_per_pass;
    std::int64_t expected;
};

// c after the arithmetic loop: every pass but those with x < 5 (i = 0, 1, 2) counts.
constexpr Loop_shape arithmetic_shape{20000000, 3, 20000000 - 3};
// y after the call loop: the sum of i + 3 over every pass.
constexpr std::int64_t call_passes = 10000000;
constexpr Loop_shape call_shape{call_passes, 4, call_passes*(call_passes - 1) / 2 + 3 * call_passes};
// c after the slot loop: each pass adds i twice.
constexpr std::int64_t slot_passes = 10000000;
constexpr Loop_shape slot_shape{slot_passes, 7, slot_passes*(slot_passes - 1)};

// A block run at the top level, its value in register 0 once done.
class Vm_loop {
  public:
    explicit Vm_loop(const std::string& text) {
        reset_script_vm();
        load_text(block, text, "vm loop");
    }
    virtual ~Vm_loop() = default;
    Vm_loop(const Vm_loop&) = delete;
    Vm_loop& operator=(const Vm_loop&) = delete;

    std::int64_t run() {
        block.run(0);
        return app_globals.registers[0];
    }

  private:
    Statement_block block;
};

// The loop over locals l0 (i), l1 (x), l2 (y), l3 (c); c reaches register 0 once the loop is done.
std::string arithmetic_vm_text() {
    const std::string i = local(0);
    const std::string x = local(1);
    const std::string y = local(2);
    const std::string c = local(3);
    return "7" + op(op_loop_range, 3) + " " + i + " 0 " + std::to_string(arithmetic_shape.passes) +
           op(op_add, 2) + " " + x + " " + i + op(op_assign, 2) + " " + y + " " + x +
           op(op_greater_or_equal, 2) + " " + y + " 5" + op(op_add, 2) + " " + c + " 1" + op(op_try_end, 0) +
           op(op_assign, 2) + " " + operand_text(tag_register, 0) + " " + c;
}

// Script 0 takes its parameters into l0 and l1 and adds them to global 1; the loop calls it with i and
// 3 and sets l1 from the global; l1 reaches register 0 once the loop is done.
class Vm_call_loop : public Vm_loop {
  public:
    Vm_call_loop() : Vm_loop(caller_text()) {
        script_table.resize(1);
        const std::string g = operand_text(tag_global_variable, 1);
        load_text(script_table.scripts[0].block,
                  "4" + op(op_store_parameter_1, 1) + " " + local(0) + op(op_store_parameter_2, 1) + " " +
                      local(1) + op(op_add, 2) + " " + g + " " + local(0) + op(op_add, 2) + " " + g + " " +
                      local(1),
                  "script: bench_add");
    }
    ~Vm_call_loop() override { script_table.resize(0); }

  private:
    static std::string caller_text() {
        const std::string g = operand_text(tag_global_variable, 1);
        return "6" + op(op_assign, 2) + " " + g + " 0" + op(op_loop_range, 3) + " " + local(0) + " 0 " +
               std::to_string(call_shape.passes) + op(op_call_script, 3) + " 0 " + local(0) + " 3" +
               op(op_assign, 2) + " " + local(1) + " " + g + op(op_try_end, 0) + op(op_assign, 2) + " " +
               operand_text(tag_register, 0) + " " + local(1);
    }
};

constexpr int slot_troop = 3;

// Locals l0 (i), l1 (k), l2 (x), l3 (y), l4 (c) over troop 3 and the campaign's first party; c
// reaches register 0 once the loop is done.
class Vm_slot_loop : public Vm_loop {
  public:
    Vm_slot_loop() : Vm_loop(text(make_game())) {}
    ~Vm_slot_loop() override {
        delete current_game;
        current_game = nullptr;
    }

  private:
    static int make_game() {
        delete current_game;
        current_game = new Game();
        current_game->troops = std::make_unique<Troop[]>(8);
        current_game->troop_count = 8;
        current_game->create_party();
        return current_game->create_party(); // not the first id, so that 0 proves nothing
    }

    static std::string text(int party) {
        const std::string i = local(0);
        const std::string k = local(1);
        const std::string x = local(2);
        const std::string y = local(3);
        const std::string c = local(4);
        const std::string troop = std::to_string(slot_troop);
        const std::string p = std::to_string(party);
        return "10" + op(op_loop_range, 3) + " " + i + " 0 " + std::to_string(slot_shape.passes) +
               op(op_and_of, 3) + " " + k + " " + i + " 15" + op(op_troop_set_slot, 3) + " " + troop + " " +
               k + " " + i + op(op_party_set_slot, 3) + " " + p + " " + k + " " + i +
               op(op_troop_get_slot, 3) + " " + x + " " + troop + " " + k + op(op_party_get_slot, 3) + " " +
               y + " " + p + " " + k + op(op_add, 2) + " " + c + " " + x + op(op_add, 2) + " " + c + " " + y +
               op(op_try_end, 0) + op(op_assign, 2) + " " + operand_text(tag_register, 0) + " " + c;
    }
};

class Vm_arithmetic_loop : public Vm_loop {
  public:
    Vm_arithmetic_loop() : Vm_loop(arithmetic_vm_text()) {}
};

// A chunk returning the function that runs the loop and returns its value.
class Lua_loop {
  public:
    explicit Lua_loop(const std::string& chunk) {
        state = luaL_newstate();
        luaL_openlibs(state);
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

std::string last_pass(const Loop_shape& shape) {
    return std::to_string(shape.passes - 1);
}

class Lua_arithmetic_loop : public Lua_loop {
  public:
    Lua_arithmetic_loop()
        : Lua_loop("return function()\n"
                   "  local x, y, c = 0, 0, 0\n"
                   "  for i = 0, " +
                   last_pass(arithmetic_shape) +
                   " do\n"
                   "    x = x + i\n"
                   "    y = x\n"
                   "    if y >= 5 then c = c + 1 end\n"
                   "  end\n"
                   "  return c\n"
                   "end\n") {}
};

// g is a true global: a field of the global table.
class Lua_call_loop : public Lua_loop {
  public:
    Lua_call_loop()
        : Lua_loop("local function f(a, b)\n"
                   "  g = g + a\n"
                   "  g = g + b\n"
                   "end\n"
                   "return function()\n"
                   "  g = 0\n"
                   "  local y = 0\n"
                   "  for i = 0, " +
                   last_pass(call_shape) +
                   " do\n"
                   "    f(i, 3)\n"
                   "    y = g\n"
                   "  end\n"
                   "  return y\n"
                   "end\n") {}
};

// A table of slot tables per kind of object, as a module would keep them.
class Lua_slot_loop : public Lua_loop {
  public:
    Lua_slot_loop()
        : Lua_loop("local troops, parties = {}, {}\n"
                   "for t = 0, 7 do troops[t] = {} end\n"
                   "for p = 0, 1 do parties[p] = {} end\n"
                   "return function()\n"
                   "  local c = 0\n"
                   "  for i = 0, " +
                   last_pass(slot_shape) +
                   " do\n"
                   "    local k = i & 15\n"
                   "    troops[3][k] = i\n"
                   "    parties[1][k] = i\n"
                   "    local x = troops[3][k]\n"
                   "    local y = parties[1][k]\n"
                   "    c = c + x\n"
                   "    c = c + y\n"
                   "  end\n"
                   "  return c\n"
                   "end\n") {}
};

template <class Loop> void run_loop(benchmark::State& state, Loop& loop, const Loop_shape& shape) {
    std::int64_t done = 0;
    for (auto _ : state) {
        const std::int64_t c = loop.run();
        if (c != shape.expected) {
            state.SkipWithError("the loop counted wrong");
            return;
        }
        done += shape.passes;
    }
    state.counters["statements"] = benchmark::Counter(static_cast<double>(done * shape.statements_per_pass),
                                                      benchmark::Counter::kIsRate);
}

template <class Loop> void run_vm(benchmark::State& state, const Loop_shape& shape) {
    Loop loop;
    run_loop(state, loop, shape);
}

template <class Loop> void run_lua(benchmark::State& state, const Loop_shape& shape) {
    Loop loop;
    if (!loop.ready()) {
        state.SkipWithError("the Lua chunk did not load");
        return;
    }
    run_loop(state, loop, shape);
}

void BM_loop_vm(benchmark::State& state) {
    run_vm<Vm_arithmetic_loop>(state, arithmetic_shape);
}
BENCHMARK(BM_loop_vm)->Unit(benchmark::kMillisecond);

void BM_loop_lua(benchmark::State& state) {
    run_lua<Lua_arithmetic_loop>(state, arithmetic_shape);
}
BENCHMARK(BM_loop_lua)->Unit(benchmark::kMillisecond);

void BM_calls_vm(benchmark::State& state) {
    run_vm<Vm_call_loop>(state, call_shape);
}
BENCHMARK(BM_calls_vm)->Unit(benchmark::kMillisecond);

void BM_calls_lua(benchmark::State& state) {
    run_lua<Lua_call_loop>(state, call_shape);
}
BENCHMARK(BM_calls_lua)->Unit(benchmark::kMillisecond);

void BM_slots_vm(benchmark::State& state) {
    run_vm<Vm_slot_loop>(state, slot_shape);
}
BENCHMARK(BM_slots_vm)->Unit(benchmark::kMillisecond);

void BM_slots_lua(benchmark::State& state) {
    run_lua<Lua_slot_loop>(state, slot_shape);
}
BENCHMARK(BM_slots_lua)->Unit(benchmark::kMillisecond);

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Statements per second of one run by wall clock and by CPU time; correct turns false when the loop
// counted wrong.
struct Rates {
    double wall = 0.0;
    double cpu = 0.0;

    void keep_best(const Rates& other) {
        wall = std::max(wall, other.wall);
        cpu = std::max(cpu, other.cpu);
    }
};

template <class Loop> Rates rates_of_one_run(Loop& loop, const Loop_shape& shape, bool& correct) {
    const double cpu_start = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t c = loop.run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu_took = thread_cpu_seconds() - cpu_start;
    if (c != shape.expected) correct = false;
    const double statements = static_cast<double>(shape.passes * shape.statements_per_pass);
    return {statements / took.count(), statements / cpu_took};
}

// Both forms of a loop side by side, alternating, the best of three runs each: vm and lua in
// statements per second by wall clock, vm_cpu and lua_cpu by CPU time, ratio and cpu_ratio = vm / lua
// (the goal is at least 1). Alternating runs share whatever else the machine is doing.
template <class Vm, class Lua> void run_side_by_side(benchmark::State& state, const Loop_shape& shape) {
    Vm vm;
    Lua lua;
    if (!lua.ready()) {
        state.SkipWithError("the Lua chunk did not load");
        return;
    }
    Rates vm_rates;
    Rates lua_rates;
    bool correct = true;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            vm_rates.keep_best(rates_of_one_run(vm, shape, correct));
            lua_rates.keep_best(rates_of_one_run(lua, shape, correct));
        }
    }
    if (!correct) {
        state.SkipWithError("a loop counted wrong");
        return;
    }
    state.counters["vm"] = vm_rates.wall;
    state.counters["lua"] = lua_rates.wall;
    state.counters["ratio"] = vm_rates.wall / lua_rates.wall;
    state.counters["vm_cpu"] = vm_rates.cpu;
    state.counters["lua_cpu"] = lua_rates.cpu;
    state.counters["cpu_ratio"] = vm_rates.cpu / lua_rates.cpu;
}

void BM_vm_against_lua(benchmark::State& state) {
    run_side_by_side<Vm_arithmetic_loop, Lua_arithmetic_loop>(state, arithmetic_shape);
}
BENCHMARK(BM_vm_against_lua)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_calls_against_lua(benchmark::State& state) {
    run_side_by_side<Vm_call_loop, Lua_call_loop>(state, call_shape);
}
BENCHMARK(BM_calls_against_lua)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_slots_against_lua(benchmark::State& state) {
    run_side_by_side<Vm_slot_loop, Lua_slot_loop>(state, slot_shape);
}
BENCHMARK(BM_slots_against_lua)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
