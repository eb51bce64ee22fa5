// The script virtual machine against Lua 5.4, each loop written both ways and run in this process,
// counting the Lua statements of a pass on both sides:
//   arithmetic: for i = 0, n - 1: x += i; y = x; if y >= 5: c += 1                 (3 per pass)
//   calls:      for i = 0, n - 1: f(i, 3); y = g   with f(a, b): g += a; g += b    (4 per pass)
//   slots:      for i = 0, n - 1: k = i & 15; troop[k] = i; party[k] = i;
//               x = troop[k]; y = party[k]; c += x; c += y                         (7 per pass)
//   slot kinds: for i = 0, n - 1: o = i & 3; s = K[o][1]; r = K[o][2]; s += r; K[o][1] = s;
//               cap = C[o][3]; if s >= cap: K[o][1] = 0; c += 1                    (7 per pass)
//               for every kind K of object with slots, C the kind after it
//   parameters: for i = 0, n - 1: f(i[, 3[, 5]]); y = g  with f adding each to g   (p + 2 per pass)
// The VM forms are a loop statement over locals with its body and the try_end that closes it. In the
// arithmetic loop the condition failing ends the pass, as the Lua "if" does; the called script takes
// its parameters into locals first, where Lua binds them in the call; the slot loop uses troop 3
// and a party of a campaign, Lua a table per object.
#include "tests/program/src/missions/Current_mission_pools.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Party.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Script.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/Statement_block.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_vm.h"
#include "program/src/script/Slot_lookup.h"
#include "program/src/services/Program_context.h"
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
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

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
        return game_session().registers[0];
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
    ~Vm_slot_loop() override { clear_current_game(); }

  private:
    static int make_game() {
        game_session().set_game(std::make_unique<Game>());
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
// (the goal is at least 1.5). Alternating runs share whatever else the machine is doing.
template <class Vm, class Lua>
void run_pair_side_by_side(benchmark::State& state, Vm& vm, Lua& lua, const Loop_shape& shape) {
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

template <class Vm, class Lua> void run_side_by_side(benchmark::State& state, const Loop_shape& shape) {
    Vm vm;
    Lua lua;
    run_pair_side_by_side(state, vm, lua, shape);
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

// ---- Every kind of object with slots

// The kinds the slot-kind loops cover, in the order whose next entry gives each loop its caps. Players
// have slots too but exist only in a multiplayer session.
struct Slot_kind_row {
    const char* name;
    int kind;
};
constexpr Slot_kind_row slot_kind_rows[] = {
    {"troops", slot_troop},
    {"parties", slot_party},
    {"factions", slot_faction},
    {"scenes", slot_scene},
    {"party_templates", slot_party_template},
    {"agents", slot_agent},
    {"quests", slot_quest},
    {"item_kinds", slot_item_kind},
    {"teams", slot_team},
    {"scene_props", slot_prop_instance},
};
constexpr int slot_kind_row_count = static_cast<int>(sizeof slot_kind_rows / sizeof slot_kind_rows[0]);
constexpr int objects_per_kind = 4;
constexpr int stock_slot = 1;
constexpr int rate_slot = 2;
constexpr int cap_slot = 3;

std::int64_t rate_of(int object) {
    return object + 1;
}
std::int64_t cap_of(int object) {
    return 40 + 10 * object;
}

constexpr std::int64_t slot_kind_passes = 5000000;

// c after a slot-kind loop, counted by the same rules in C++.
std::int64_t slot_kind_resets() {
    std::int64_t stock[objects_per_kind] = {};
    std::int64_t c = 0;
    for (std::int64_t i = 0; i < slot_kind_passes; ++i) {
        const int o = static_cast<int>(i & 3);
        stock[o] += rate_of(o);
        if (stock[o] >= cap_of(o)) {
            stock[o] = 0;
            ++c;
        }
    }
    return c;
}

// Objects 0-3 of every kind: a campaign's troops, parties, factions, scenes and quests, the module's
// item kinds and party templates, and a mission's agents, teams and scene props, the mission reached
// through the services as the program installs them.
// The current Mission's pools and the slots of its objects, as the program's mission gives them.
class Slot_pools : public Current_mission_pools {
  public:
    Slot_array* object_slots(int kind, int id) override { return running_object_slots(kind, id); }
};

class Slot_world {
  public:
    Slot_pools pools;

    Slot_world() {
        reset_script_vm();
        game_session().set_game(std::make_unique<Game>());
        Game& game = *current_game;
        game.troops = std::make_unique<Troop[]>(objects_per_kind);
        game.troop_count = objects_per_kind;
        for (int k = 0; k < objects_per_kind; ++k)
            game.create_party();
        game.factions = std::make_unique<Faction[]>(objects_per_kind);
        game.faction_count = objects_per_kind;
        game.scenes = std::make_unique<Site[]>(objects_per_kind + 1);
        game.scene_count = objects_per_kind;
        game.quests = std::make_unique<Quest[]>(objects_per_kind);
        game.quest_count = objects_per_kind;
        item_kinds = std::make_unique<Item_kind[]>(objects_per_kind);
        item_kind_count = objects_per_kind;
        party_templates = std::make_unique<Party_template[]>(objects_per_kind);
        party_template_count = objects_per_kind;
        set_current_mission(&mission);
        for (int k = 0; k < objects_per_kind; ++k) {
            mission.agents.claim(k);
            mission.mission_objects.claim(k);
        }
        program_context().set_mission(pools);
        for (const Slot_kind_row& row : slot_kind_rows)
            for (int o = 0; o < objects_per_kind; ++o) {
                Slot_array* slots = find_object_slots(row.kind, o);
                if (!slots) continue; // the loop counts wrong and says so
                slots->set(rate_slot, rate_of(o));
                slots->set(cap_slot, cap_of(o));
            }
    }
    ~Slot_world() {
        program_context().reset();
        set_current_mission(nullptr);
        party_templates.reset();
        party_template_count = 0;
        item_kinds.reset();
        item_kind_count = 0;
        clear_current_game();
    }
    Slot_world(const Slot_world&) = delete;
    Slot_world& operator=(const Slot_world&) = delete;

  private:
    Mission mission;
};

int cap_kind_of(int row) {
    return slot_kind_rows[(row + 1) % slot_kind_row_count].kind;
}

// Locals l0 (i), l1 (o), l2 (s), l3 (r), l4 (cap), l5 (c); c reaches register 0 once the loop is done.
std::string slot_kind_vm_text(int row) {
    const int kind = slot_kind_rows[row].kind;
    const int cap_kind = cap_kind_of(row);
    const std::string i = local(0);
    const std::string o = local(1);
    const std::string s = local(2);
    const std::string r = local(3);
    const std::string cap = local(4);
    const std::string c = local(5);
    const std::string stock = " " + std::to_string(stock_slot);
    return "12" + op(op_loop_range, 3) + " " + i + " 0 " + std::to_string(slot_kind_passes) +
           op(op_and_of, 3) + " " + o + " " + i + " 3" + op(op_troop_get_slot + kind, 3) + " " + s + " " + o +
           stock + op(op_troop_get_slot + kind, 3) + " " + r + " " + o + " " + std::to_string(rate_slot) +
           op(op_add, 2) + " " + s + " " + r + op(op_troop_set_slot + kind, 3) + " " + o + stock + " " + s +
           op(op_troop_get_slot + cap_kind, 3) + " " + cap + " " + o + " " + std::to_string(cap_slot) +
           op(op_greater_or_equal, 2) + " " + s + " " + cap + op(op_troop_set_slot + kind, 3) + " " + o +
           stock + " 0" + op(op_add, 2) + " " + c + " 1" + op(op_try_end, 0) + op(op_assign, 2) + " " +
           operand_text(tag_register, 0) + " " + c;
}

class Vm_slot_kind_loop {
  public:
    explicit Vm_slot_kind_loop(int row) : kind(slot_kind_rows[row].kind) {
        load_text(block, slot_kind_vm_text(row), "vm slot kinds");
    }

    std::int64_t run() {
        for (int o = 0; o < objects_per_kind; ++o)
            if (Slot_array* slots = find_object_slots(kind, o)) slots->set(stock_slot, 0);
        block.run(0);
        return game_session().registers[0];
    }

  private:
    int kind;
    Statement_block block;
};

std::string lua_kind_tables() {
    std::string text = "local kinds = {}\n"
                       "for k = 1, " +
                       std::to_string(slot_kind_row_count) +
                       " do\n"
                       "  local objects = {}\n"
                       "  for o = 0, 3 do objects[o] = {[2] = o + 1, [3] = 40 + 10 * o} end\n"
                       "  kinds[k] = objects\n"
                       "end\n";
    return text;
}

// One table per kind of object, a table of slots per object, as a module would keep them.
class Lua_slot_kind_loop : public Lua_loop {
  public:
    explicit Lua_slot_kind_loop(int row)
        : Lua_loop(lua_kind_tables() + "local K, C = kinds[" + std::to_string(row + 1) + "], kinds[" +
                   std::to_string((row + 1) % slot_kind_row_count + 1) +
                   "]\n"
                   "return function()\n"
                   "  for o = 0, 3 do K[o][1] = 0 end\n"
                   "  local c = 0\n"
                   "  for i = 0, " +
                   std::to_string(slot_kind_passes - 1) +
                   " do\n"
                   "    local o = i & 3\n"
                   "    local s = K[o][1]\n"
                   "    local r = K[o][2]\n"
                   "    s = s + r\n"
                   "    K[o][1] = s\n"
                   "    local cap = C[o][3]\n"
                   "    if s >= cap then K[o][1] = 0; c = c + 1 end\n"
                   "  end\n"
                   "  return c\n"
                   "end\n") {}
};

void BM_slot_kinds_against_lua(benchmark::State& state) {
    const int row = static_cast<int>(state.range(0));
    state.SetLabel(slot_kind_rows[row].name);
    Slot_world world;
    Vm_slot_kind_loop vm(row);
    Lua_slot_kind_loop lua(row);
    run_pair_side_by_side(state, vm, lua, Loop_shape{slot_kind_passes, 7, slot_kind_resets()});
}
BENCHMARK(BM_slot_kinds_against_lua)
    ->DenseRange(0, slot_kind_row_count - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Calls with parameters

constexpr std::int64_t parameter_call_passes = 10000000;
constexpr std::int64_t parameter_values[] = {3, 5}; // after the loop value

Loop_shape parameter_call_shape(int parameter_count) {
    std::int64_t expected = parameter_call_passes * (parameter_call_passes - 1) / 2;
    for (int k = 1; k < parameter_count; ++k)
        expected += parameter_call_passes * parameter_values[k - 1];
    return {parameter_call_passes, parameter_count + 2, expected};
}

// Script 0 takes its parameters into l0, l1, l2 (the third by its number) and adds each to global 1;
// the loop calls it with i, 3 and 5 as far as the count goes and sets l1 from the global.
class Vm_parameter_call_loop : public Vm_loop {
  public:
    explicit Vm_parameter_call_loop(int parameter_count) : Vm_loop(caller_text(parameter_count)) {
        script_table.resize(1);
        const std::string g = operand_text(tag_global_variable, 1);
        std::string text = std::to_string(2 * parameter_count);
        const int store_opcodes[] = {op_store_parameter_1, op_store_parameter_2};
        for (int k = 0; k < parameter_count; ++k)
            text += k < 2 ? op(store_opcodes[k], 1) + " " + local(k)
                          : op(op_store_parameter, 2) + " " + local(k) + " 3";
        for (int k = 0; k < parameter_count; ++k)
            text += op(op_add, 2) + " " + g + " " + local(k);
        load_text(script_table.scripts[0].block, text, "script: bench_add_parameters");
    }
    ~Vm_parameter_call_loop() override { script_table.resize(0); }

  private:
    static std::string caller_text(int parameter_count) {
        const std::string g = operand_text(tag_global_variable, 1);
        std::string call = op(op_call_script, parameter_count + 1) + " 0 " + local(0);
        for (int k = 1; k < parameter_count; ++k)
            call += " " + std::to_string(parameter_values[k - 1]);
        return "6" + op(op_assign, 2) + " " + g + " 0" + op(op_loop_range, 3) + " " + local(0) + " 0 " +
               std::to_string(parameter_call_passes) + call + op(op_assign, 2) + " " + local(1) + " " + g +
               op(op_try_end, 0) + op(op_assign, 2) + " " + operand_text(tag_register, 0) + " " + local(1);
    }
};

class Lua_parameter_call_loop : public Lua_loop {
  public:
    explicit Lua_parameter_call_loop(int parameter_count) : Lua_loop(chunk(parameter_count)) {}

  private:
    static std::string chunk(int parameter_count) {
        const char* names[] = {"a", "b", "d"};
        std::string list;
        std::string body;
        std::string arguments = "i";
        for (int k = 0; k < parameter_count; ++k) {
            list += std::string(k ? ", " : "") + names[k];
            body += std::string("  g = g + ") + names[k] + "\n";
            if (k) arguments += ", " + std::to_string(parameter_values[k - 1]);
        }
        return "local function f(" + list + ")\n" + body +
               "end\n"
               "return function()\n"
               "  g = 0\n"
               "  local y = 0\n"
               "  for i = 0, " +
               std::to_string(parameter_call_passes - 1) + " do\n    f(" + arguments +
               ")\n"
               "    y = g\n"
               "  end\n"
               "  return y\n"
               "end\n";
    }
};

// The VM side alone, for profiling the call path.
void BM_parameter_calls_vm(benchmark::State& state) {
    const int parameter_count = static_cast<int>(state.range(0));
    Vm_parameter_call_loop loop(parameter_count);
    run_loop(state, loop, parameter_call_shape(parameter_count));
}
BENCHMARK(BM_parameter_calls_vm)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

void BM_parameter_calls_against_lua(benchmark::State& state) {
    const int parameter_count = static_cast<int>(state.range(0));
    Vm_parameter_call_loop vm(parameter_count);
    Lua_parameter_call_loop lua(parameter_count);
    run_pair_side_by_side(state, vm, lua, parameter_call_shape(parameter_count));
}
BENCHMARK(BM_parameter_calls_against_lua)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// ---- Loops written the way a module's scripts are written
//
// Each VM block beside its natural Lua twin: locals for locals, the tables R and G of numbered cells
// for registers and global variables, one table of slots per object, a function's return for reg0.

namespace {

// A block in the text form, statement by statement.
class Vm_text {
  public:
    Vm_text& operator()(int opcode_word, std::initializer_list<std::string> operands) {
        body += op(opcode_word, static_cast<int>(operands.size()));
        for (const std::string& operand : operands)
            body += " " + operand;
        ++count;
        return *this;
    }
    std::string text() const { return std::to_string(count) + body; }

  private:
    int count = 0;
    std::string body;
};

std::string value(std::int64_t v) {
    return std::to_string(v);
}
std::string reg(int n) {
    return operand_text(tag_register, n);
}
std::string global(int n) {
    return operand_text(tag_global_variable, n);
}
int negated(int opcode) {
    return opcode | negate_flag;
}

// The Lua tables that stand for registers and global variables: 128 cells each, all 0.
const char* lua_cells = "local R, G = {}, {}\n"
                        "for n = 0, 127 do R[n] = 0; G[n] = 0 end\n";

// Global variables 0-15 back to 0 and with room, as a game's start leaves them.
void clear_globals() {
    for (int n = 0; n < 16; ++n)
        global_variables().set(n, 0);
}

// -- Arithmetic over locals with comparisons, negated ones and an else branch:
//   for i: x = i * 3; x %= 7; if x < 3: c += 1 elif x != 5: c += 2; if x > 1: d += x  (4 per pass)
// The last condition failing ends the pass.

constexpr std::int64_t module_arithmetic_passes = 10000000;

std::int64_t module_arithmetic_expected() {
    std::int64_t c = 0;
    std::int64_t d = 0;
    for (std::int64_t i = 0; i < module_arithmetic_passes; ++i) {
        const std::int64_t x = i * 3 % 7;
        if (x < 3)
            c += 1;
        else if (x != 5)
            c += 2;
        if (x > 1) d += x;
    }
    return c + d;
}

class Vm_module_arithmetic_loop : public Vm_loop {
  public:
    Vm_module_arithmetic_loop() : Vm_loop(text()) {}

  private:
    static std::string text() {
        const std::string i = local(0);
        const std::string x = local(1);
        const std::string c = local(2);
        const std::string d = local(3);
        Vm_text t;
        t(op_loop_range, {i, "0", value(module_arithmetic_passes)});
        t(op_multiply_of, {x, i, "3"});
        t(op_modulo, {x, "7"});
        t(op_try_begin, {});
        t(negated(op_greater_or_equal), {x, "3"});
        t(op_add, {c, "1"});
        t(op_else_try, {});
        t(negated(op_equal), {x, "5"});
        t(op_add, {c, "2"});
        t(op_try_end, {});
        t(op_greater, {x, "1"});
        t(op_add, {d, x});
        t(op_try_end, {});
        t(op_add, {c, d});
        t(op_assign, {reg(0), c});
        return t.text();
    }
};

class Lua_module_arithmetic_loop : public Lua_loop {
  public:
    Lua_module_arithmetic_loop()
        : Lua_loop("return function()\n"
                   "  local c, d = 0, 0\n"
                   "  for i = 0, " +
                   value(module_arithmetic_passes - 1) +
                   " do\n"
                   "    local x = i * 3\n"
                   "    x = x % 7\n"
                   "    if x < 3 then c = c + 1 elseif x ~= 5 then c = c + 2 end\n"
                   "    if x > 1 then d = d + x end\n"
                   "  end\n"
                   "  return c + d\n"
                   "end\n") {}
};

void BM_module_arithmetic_against_lua(benchmark::State& state) {
    Vm_module_arithmetic_loop vm;
    Lua_module_arithmetic_loop lua;
    run_pair_side_by_side(state, vm, lua,
                          Loop_shape{module_arithmetic_passes, 4, module_arithmetic_expected()});
}
BENCHMARK(BM_module_arithmetic_against_lua)->Iterations(1)->Unit(benchmark::kMillisecond);

// -- An "or" chain of conditions over locals and a troop's slot:
//   for i: a = i % 3; b = i & 7; o = i & 3; if a == 1 or b > lim or T[o][2] == 2: n += 1  (4 per pass)
// troop o's slot 2 holding o, lim 5; the VM's chain is flagged members in a try block.

constexpr std::int64_t or_chain_passes = 10000000;
constexpr std::int64_t or_chain_limit = 5;
constexpr int or_chain_slot = 2;

std::int64_t or_chain_expected() {
    std::int64_t n = 0;
    for (std::int64_t i = 0; i < or_chain_passes; ++i)
        if (i % 3 == 1 || (i & 7) > or_chain_limit || (i & 3) == 2) ++n;
    return n;
}

class Vm_or_chain_loop : public Vm_loop {
  public:
    Vm_or_chain_loop() : Vm_loop(text()) { make_game(); }
    ~Vm_or_chain_loop() override { clear_current_game(); }

  private:
    static void make_game() {
        game_session().set_game(std::make_unique<Game>());
        current_game->troops = std::make_unique<Troop[]>(4);
        current_game->troop_count = 4;
        for (int o = 0; o < 4; ++o)
            current_game->troops[o].slots.set(or_chain_slot, o);
    }

    static std::string text() {
        const std::string i = local(0);
        const std::string a = local(1);
        const std::string b = local(2);
        const std::string o = local(3);
        const std::string lim = local(4);
        const std::string n = local(5);
        Vm_text t;
        t(op_assign, {lim, value(or_chain_limit)});
        t(op_loop_range, {i, "0", value(or_chain_passes)});
        t(op_modulo_of, {a, i, "3"});
        t(op_and_of, {b, i, "7"});
        t(op_and_of, {o, i, "3"});
        t(op_try_begin, {});
        t(op_equal | or_next_flag, {a, "1"});
        t(op_greater | or_next_flag, {b, lim});
        t(op_troop_slot_eq, {o, value(or_chain_slot), "2"});
        t(op_add, {n, "1"});
        t(op_try_end, {});
        t(op_try_end, {});
        t(op_assign, {reg(0), n});
        return t.text();
    }
};

class Lua_or_chain_loop : public Lua_loop {
  public:
    Lua_or_chain_loop()
        : Lua_loop("local T = {}\n"
                   "for o = 0, 3 do T[o] = {}; T[o][" +
                   value(or_chain_slot) +
                   "] = o end\n"
                   "return function()\n"
                   "  local lim, n = " +
                   value(or_chain_limit) +
                   ", 0\n"
                   "  for i = 0, " +
                   value(or_chain_passes - 1) +
                   " do\n"
                   "    local a = i % 3\n"
                   "    local b = i & 7\n"
                   "    local o = i & 3\n"
                   "    if a == 1 or b > lim or T[o][" +
                   value(or_chain_slot) +
                   "] == 2 then n = n + 1 end\n"
                   "  end\n"
                   "  return n\n"
                   "end\n") {}
};

void BM_or_chains_against_lua(benchmark::State& state) {
    Vm_or_chain_loop vm;
    Lua_or_chain_loop lua;
    run_pair_side_by_side(state, vm, lua, Loop_shape{or_chain_passes, 4, or_chain_expected()});
}
BENCHMARK(BM_or_chains_against_lua)->Iterations(1)->Unit(benchmark::kMillisecond);

// The VM side alone, for profiling.
void BM_or_chains_vm(benchmark::State& state) {
    Vm_or_chain_loop loop;
    run_loop(state, loop, Loop_shape{or_chain_passes, 4, or_chain_expected()});
}
BENCHMARK(BM_or_chains_vm)->Unit(benchmark::kMillisecond);

// -- Counters and accumulators in registers and global variables:
//   for i: k = i & 7; if k < 6: a += k                                                (2 per pass)
// the counter i and the cells k and a a local, a register or a global variable by row; Lua's counter
// is its loop's local, k and a cells of R or G as the VM's are. The condition failing ends the pass.

struct Cell_row {
    const char* name;
    int counter_tag;
    int cell_tag;
};
constexpr Cell_row cell_rows[] = {
    {"register_counter", tag_register, tag_register},
    {"global_counter", tag_global_variable, tag_global_variable},
    {"local_counter_register_sum", tag_local_variable, tag_register},
    {"local_counter_global_sum", tag_local_variable, tag_global_variable},
};
constexpr std::int64_t cell_passes = 10000000;

std::int64_t cell_expected() {
    std::int64_t a = 0;
    for (std::int64_t i = 0; i < cell_passes; ++i)
        if ((i & 7) < 6) a += i & 7;
    return a;
}

class Vm_cell_loop : public Vm_loop {
  public:
    explicit Vm_cell_loop(const Cell_row& row) : Vm_loop(text(row)), cell_tag(row.cell_tag) {}

    std::int64_t run() {
        clear_globals();
        if (cell_tag == tag_register) game_session().registers[6] = 0;
        return Vm_loop::run();
    }

  private:
    int cell_tag;

    static std::string text(const Cell_row& row) {
        const std::string i = operand_text(row.counter_tag, 4);
        const std::string k = operand_text(row.cell_tag, 5);
        const std::string a = operand_text(row.cell_tag, 6);
        Vm_text t;
        t(op_loop_range, {i, "0", value(cell_passes)});
        t(op_and_of, {k, i, "7"});
        t(negated(op_greater_or_equal), {k, "6"});
        t(op_add, {a, k});
        t(op_try_end, {});
        t(op_assign, {reg(0), a});
        return t.text();
    }
};

class Lua_cell_loop : public Lua_loop {
  public:
    explicit Lua_cell_loop(const Cell_row& row) : Lua_loop(chunk(row)) {}

  private:
    static std::string chunk(const Cell_row& row) {
        const std::string cells = row.cell_tag == tag_register ? "R" : "G";
        const std::string k = cells + "[5]";
        const std::string a = cells + "[6]";
        return std::string(lua_cells) +
               "return function()\n"
               "  " +
               a +
               " = 0\n"
               "  for i = 0, " +
               value(cell_passes - 1) + " do\n    " + k + " = i & 7\n    if " + k + " < 6 then " + a + " = " +
               a + " + " + k +
               " end\n"
               "  end\n"
               "  return " +
               a +
               "\n"
               "end\n";
    }
};

void BM_cells_against_lua(benchmark::State& state) {
    const Cell_row& row = cell_rows[state.range(0)];
    state.SetLabel(row.name);
    reset_script_vm();
    clear_globals();
    Vm_cell_loop vm(row);
    Lua_cell_loop lua(row);
    run_pair_side_by_side(state, vm, lua, Loop_shape{cell_passes, 2, cell_expected()});
}
BENCHMARK(BM_cells_against_lua)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// -- Module calls: a script taking 1-3 parameters by the parameter opcodes, adding them to global
// variables, testing the first against a global inside a try block and answering through reg0; the
// caller adds the answer into a local:
//   for i: c += f(i[, 3[, 5]])
//   f(a[, b[, e]]): G[1] += a; [G[2] += b; [G[2] += e]]; if a >= G[3]: return 1 else return 2
// (p + 2 per pass: the call with its sum, each global update, the test).

constexpr std::int64_t module_call_passes = 5000000;
constexpr std::int64_t module_call_threshold = module_call_passes / 2;

std::int64_t module_call_expected() {
    return module_call_threshold * 2 + (module_call_passes - module_call_threshold);
}

class Vm_module_call_loop : public Vm_loop {
  public:
    explicit Vm_module_call_loop(int parameter_count) : Vm_loop(caller_text(parameter_count)) {
        script_table.resize(1);
        Vm_text t;
        const int store_opcodes[] = {op_store_parameter_1, op_store_parameter_2};
        for (int k = 0; k < parameter_count; ++k) {
            if (k < 2)
                t(store_opcodes[k], {local(k)});
            else
                t(op_store_parameter, {local(k), value(k + 1)});
        }
        t(op_add, {global(1), local(0)});
        for (int k = 1; k < parameter_count; ++k)
            t(op_add, {global(2), local(k)});
        t(op_try_begin, {});
        t(op_greater_or_equal, {local(0), global(3)});
        t(op_assign, {reg(0), "1"});
        t(op_else_try, {});
        t(op_assign, {reg(0), "2"});
        t(op_try_end, {});
        load_text(script_table.scripts[0].block, t.text(), "script: bench_module_call");
    }
    ~Vm_module_call_loop() override { script_table.resize(0); }

    std::int64_t run() {
        clear_globals();
        global_variables().set(3, module_call_threshold);
        return Vm_loop::run();
    }

  private:
    static std::string caller_text(int parameter_count) {
        std::vector<std::string> call = {"0", local(0)};
        for (int k = 1; k < parameter_count; ++k)
            call.push_back(value(parameter_values[k - 1]));
        Vm_text t;
        t(op_loop_range, {local(0), "0", value(module_call_passes)});
        // Vm_text takes its operands as a list written out.
        if (parameter_count == 1)
            t(op_call_script, {call[0], call[1]});
        else if (parameter_count == 2)
            t(op_call_script, {call[0], call[1], call[2]});
        else
            t(op_call_script, {call[0], call[1], call[2], call[3]});
        t(op_add, {local(1), reg(0)});
        t(op_try_end, {});
        t(op_assign, {reg(0), local(1)});
        return t.text();
    }
};

class Lua_module_call_loop : public Lua_loop {
  public:
    explicit Lua_module_call_loop(int parameter_count) : Lua_loop(chunk(parameter_count)) {}

  private:
    static std::string chunk(int parameter_count) {
        const char* names[] = {"a", "b", "e"};
        std::string list;
        std::string body = "  G[1] = G[1] + a\n";
        std::string arguments = "i";
        for (int k = 0; k < parameter_count; ++k) {
            list += std::string(k ? ", " : "") + names[k];
            if (k) {
                body += std::string("  G[2] = G[2] + ") + names[k] + "\n";
                arguments += ", " + value(parameter_values[k - 1]);
            }
        }
        return std::string(lua_cells) + "local function f(" + list + ")\n" + body +
               "  if a >= G[3] then return 1 else return 2 end\n"
               "end\n"
               "return function()\n"
               "  G[1], G[2], G[3] = 0, 0, " +
               value(module_call_threshold) +
               "\n"
               "  local c = 0\n"
               "  for i = 0, " +
               value(module_call_passes - 1) + " do\n    c = c + f(" + arguments +
               ")\n"
               "  end\n"
               "  return c\n"
               "end\n";
    }
};

void BM_module_calls_against_lua(benchmark::State& state) {
    const int parameter_count = static_cast<int>(state.range(0));
    reset_script_vm();
    Vm_module_call_loop vm(parameter_count);
    Lua_module_call_loop lua(parameter_count);
    run_pair_side_by_side(state, vm, lua,
                          Loop_shape{module_call_passes, parameter_count + 2, module_call_expected()});
}
BENCHMARK(BM_module_calls_against_lua)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// The VM side alone, for profiling the call path.
void BM_module_calls_vm(benchmark::State& state) {
    const int parameter_count = static_cast<int>(state.range(0));
    reset_script_vm();
    Vm_module_call_loop loop(parameter_count);
    run_loop(state, loop, Loop_shape{module_call_passes, parameter_count + 2, module_call_expected()});
}
BENCHMARK(BM_module_calls_vm)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

// -- Module calls answering through a string register: the same script, its answer "yes" copied into
// string register 0 from register 1 or the register cleared; the caller counts the answers that are
// not empty, a failing test ending the pass:
//   for i: if f(i[, 3[, 5]]) ~= "" then c += 1
//   f(a[, b[, e]]): G[1] += a; [G[2] += b; [G[2] += e]]; if a >= G[3]: return "yes" else return ""
// (p + 2 per pass: the test of the answer with the call in it and its sum, each global update, the
// test in the script).

std::int64_t string_answer_expected() {
    return module_call_passes - module_call_threshold;
}

class Vm_string_answer_loop : public Vm_loop {
  public:
    explicit Vm_string_answer_loop(int parameter_count) : Vm_loop(caller_text(parameter_count)) {
        script_table.resize(1);
        Vm_text t;
        const int store_opcodes[] = {op_store_parameter_1, op_store_parameter_2};
        for (int k = 0; k < parameter_count; ++k) {
            if (k < 2)
                t(store_opcodes[k], {local(k)});
            else
                t(op_store_parameter, {local(k), value(k + 1)});
        }
        t(op_add, {global(1), local(0)});
        for (int k = 1; k < parameter_count; ++k)
            t(op_add, {global(2), local(k)});
        t(op_try_begin, {});
        t(op_greater_or_equal, {local(0), global(3)});
        t(op_copy_string_register, {"0", "1"});
        t(op_else_try, {});
        t(op_clear_string_register, {"0"});
        t(op_try_end, {});
        load_text(script_table.scripts[0].block, t.text(), "script: bench_string_answer");
    }
    ~Vm_string_answer_loop() override { script_table.resize(0); }

    std::int64_t run() {
        clear_globals();
        global_variables().set(3, module_call_threshold);
        game_session().string_registers[1] = "yes";
        return Vm_loop::run();
    }

  private:
    static std::string caller_text(int parameter_count) {
        std::vector<std::string> call = {"0", local(0)};
        for (int k = 1; k < parameter_count; ++k)
            call.push_back(value(parameter_values[k - 1]));
        Vm_text t;
        t(op_loop_range, {local(0), "0", value(module_call_passes)});
        if (parameter_count == 1)
            t(op_call_script, {call[0], call[1]});
        else if (parameter_count == 2)
            t(op_call_script, {call[0], call[1], call[2]});
        else
            t(op_call_script, {call[0], call[1], call[2], call[3]});
        t(negated(op_string_register_empty), {"0"});
        t(op_add, {local(1), "1"});
        t(op_try_end, {});
        t(op_assign, {reg(0), local(1)});
        return t.text();
    }
};

class Lua_string_answer_loop : public Lua_loop {
  public:
    explicit Lua_string_answer_loop(int parameter_count) : Lua_loop(chunk(parameter_count)) {}

  private:
    static std::string chunk(int parameter_count) {
        const char* names[] = {"a", "b", "e"};
        std::string list;
        std::string body = "  G[1] = G[1] + a\n";
        std::string arguments = "i";
        for (int k = 0; k < parameter_count; ++k) {
            list += std::string(k ? ", " : "") + names[k];
            if (k) {
                body += std::string("  G[2] = G[2] + ") + names[k] + "\n";
                arguments += ", " + value(parameter_values[k - 1]);
            }
        }
        return std::string(lua_cells) + "local function f(" + list + ")\n" + body +
               "  if a >= G[3] then return \"yes\" else return \"\" end\n"
               "end\n"
               "return function()\n"
               "  G[1], G[2], G[3] = 0, 0, " +
               value(module_call_threshold) +
               "\n"
               "  local c = 0\n"
               "  for i = 0, " +
               value(module_call_passes - 1) + " do\n    if f(" + arguments +
               ") ~= \"\" then c = c + 1 end\n"
               "  end\n"
               "  return c\n"
               "end\n";
    }
};

void BM_string_answer_calls_against_lua(benchmark::State& state) {
    const int parameter_count = static_cast<int>(state.range(0));
    reset_script_vm();
    Vm_string_answer_loop vm(parameter_count);
    Lua_string_answer_loop lua(parameter_count);
    run_pair_side_by_side(state, vm, lua,
                          Loop_shape{module_call_passes, parameter_count + 2, string_answer_expected()});
}
BENCHMARK(BM_string_answer_calls_against_lua)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// The VM side alone, for profiling the string answer.
void BM_string_answer_calls_vm(benchmark::State& state) {
    const int parameter_count = static_cast<int>(state.range(0));
    reset_script_vm();
    Vm_string_answer_loop loop(parameter_count);
    run_loop(state, loop, Loop_shape{module_call_passes, parameter_count + 2, string_answer_expected()});
}
BENCHMARK(BM_string_answer_calls_vm)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

// -- Nested range loops over the objects of each kind with slots:
//   for a: for o = 0, 3: if C[o][4] != 1: s = K[o][1]; r = K[o][2]; s += r; K[o][1] = s;
//                        [for k = 5, 6: v = K[o][k]; v += 1; K[o][k] = v]
//                        if K[o][1] >= C[o][3]: K[o][1] = 0; c += 1
// K the kind of the row, C the kind after it; object 2 has C[2][4] = 1, which ends its pass at once.
// (7 per pass of the object loop, 3 more per pass of the slot loop; object 2 runs its failing test
// alone: 3 x 7 + 1 = 22 a round 2 deep, 3 x 13 + 1 = 40 a round 3 deep.) The VM tests the flag with
// a negated slot_eq, which ends the pass when it fails, and the cap with a slot_ge against the stock.

constexpr std::int64_t nested_rounds = 1250000;
constexpr int flag_slot = 4;
constexpr int skipped_object = 2;

std::int64_t nested_expected() {
    std::int64_t stock[objects_per_kind] = {};
    std::int64_t c = 0;
    for (std::int64_t a = 0; a < nested_rounds; ++a)
        for (int o = 0; o < objects_per_kind; ++o) {
            if (o == skipped_object) continue;
            stock[o] += rate_of(o);
            if (stock[o] >= cap_of(o)) {
                stock[o] = 0;
                ++c;
            }
        }
    return c;
}

// Locals l0 (a), l1 (o), l2 (s), l3 (r), l4 (c), l5 (k), l6 (v). Backwards, the object loop counts down
// from 3 to 0.
std::string nested_vm_text(int row, int depth, bool backwards) {
    const int kind = slot_kind_rows[row].kind;
    const int cap_kind = cap_kind_of(row);
    const std::string a = local(0);
    const std::string o = local(1);
    const std::string s = local(2);
    const std::string r = local(3);
    const std::string c = local(4);
    const std::string k = local(5);
    const std::string v = local(6);
    Vm_text t;
    t(op_loop_range, {a, "0", value(nested_rounds)});
    t(backwards ? op_loop_range_backwards : op_loop_range, {o, "0", value(objects_per_kind)});
    t(negated(op_troop_slot_eq + cap_kind), {o, value(flag_slot), "1"});
    t(op_troop_get_slot + kind, {s, o, value(stock_slot)});
    t(op_troop_get_slot + kind, {r, o, value(rate_slot)});
    t(op_add, {s, r});
    t(op_troop_set_slot + kind, {o, value(stock_slot), s});
    if (depth == 3) {
        t(op_loop_range, {k, "5", "7"});
        t(op_troop_get_slot + kind, {v, o, k});
        t(op_add, {v, "1"});
        t(op_troop_set_slot + kind, {o, k, v});
        t(op_try_end, {});
    }
    // The cap's slot read into r, then the stock below it ends the pass.
    t(op_troop_get_slot + cap_kind, {r, o, value(cap_slot)});
    t(op_troop_slot_ge + kind, {o, value(stock_slot), r});
    t(op_troop_set_slot + kind, {o, value(stock_slot), "0"});
    t(op_add, {c, "1"});
    t(op_try_end, {});
    t(op_try_end, {});
    t(op_assign, {reg(0), c});
    return t.text();
}

class Vm_nested_loop {
  public:
    Vm_nested_loop(int row, int depth, bool backwards = false) : kind(slot_kind_rows[row].kind) {
        load_text(block, nested_vm_text(row, depth, backwards), "vm nested loops");
        if (Slot_array* slots = find_object_slots(cap_kind_of(row), skipped_object)) slots->set(flag_slot, 1);
    }

    std::int64_t run() {
        for (int o = 0; o < objects_per_kind; ++o)
            if (Slot_array* slots = find_object_slots(kind, o)) slots->set(stock_slot, 0);
        block.run(0);
        return game_session().registers[0];
    }

  private:
    int kind;
    Statement_block block;
};

class Lua_nested_loop : public Lua_loop {
  public:
    Lua_nested_loop(int row, int depth, bool backwards = false) : Lua_loop(chunk(row, depth, backwards)) {}

  private:
    static std::string chunk(int row, int depth, bool backwards) {
        const std::string inner = depth == 3 ? "        for k = 5, 6 do\n"
                                               "          local v = K[o][k]\n"
                                               "          v = v + 1\n"
                                               "          K[o][k] = v\n"
                                               "        end\n"
                                             : "";
        return lua_kind_tables() + "local K, C = kinds[" + value(row + 1) + "], kinds[" +
               value((row + 1) % slot_kind_row_count + 1) + "]\n" + "C[" + value(skipped_object) + "][" +
               value(flag_slot) +
               "] = 1\n"
               "for o = 0, 3 do for k = 5, 6 do K[o][k] = 0 end end\n"
               "return function()\n"
               "  for o = 0, 3 do K[o][1] = 0 end\n"
               "  local c = 0\n"
               "  for a = 0, " +
               value(nested_rounds - 1) +
               " do\n"
               "    for o = " +
               (backwards ? std::string("3, 0, -1") : std::string("0, 3")) +
               " do\n"
               "      if C[o][4] ~= 1 then\n"
               "        local s = K[o][1]\n"
               "        local r = K[o][2]\n"
               "        s = s + r\n"
               "        K[o][1] = s\n" +
               inner +
               "        local cap = C[o][3]\n"
               "        if K[o][1] >= cap then K[o][1] = 0; c = c + 1 end\n"
               "      end\n"
               "    end\n"
               "  end\n"
               "  return c\n"
               "end\n";
    }
};

void BM_nested_slot_loops_against_lua(benchmark::State& state) {
    const int row = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    state.SetLabel(std::string(slot_kind_rows[row].name) + (depth == 3 ? " 3 deep" : " 2 deep"));
    Slot_world world;
    Vm_nested_loop vm(row, depth);
    Lua_nested_loop lua(row, depth);
    // A round: every object but the skipped one runs its whole pass, the skipped one its test.
    const int per_pass = depth == 3 ? 7 + 2 * 3 : 7;
    const int per_round = (objects_per_kind - 1) * per_pass + 1;
    run_pair_side_by_side(state, vm, lua, Loop_shape{nested_rounds, per_round, nested_expected()});
}
BENCHMARK(BM_nested_slot_loops_against_lua)
    ->ArgsProduct({benchmark::CreateDenseRange(0, slot_kind_row_count - 1, 1), {2, 3}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same 2 deep with the object loop counting down: each object's stock moves alone, so the count
// and the statements a round are those of the loop counting up.
void BM_backwards_nested_slot_loops_against_lua(benchmark::State& state) {
    const int row = static_cast<int>(state.range(0));
    state.SetLabel(std::string(slot_kind_rows[row].name) + " 2 deep, counting down");
    Slot_world world;
    Vm_nested_loop vm(row, 2, true);
    Lua_nested_loop lua(row, 2, true);
    const int per_round = (objects_per_kind - 1) * 7 + 1;
    run_pair_side_by_side(state, vm, lua, Loop_shape{nested_rounds, per_round, nested_expected()});
}
BENCHMARK(BM_backwards_nested_slot_loops_against_lua)
    ->DenseRange(0, slot_kind_row_count - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
