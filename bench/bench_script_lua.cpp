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
