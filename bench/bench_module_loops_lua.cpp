// The script virtual machine against Lua 5.4 on the game's own objects, as a module's scripts walk
// them: the bundled module loaded as the program loads it (a new campaign's parties and troops) and
// soldiers of its troops spawned on the marsh field, headless. Each walk is written both ways, the
// VM's over its opcodes, Lua's over tables made from the same records, and the Lua statements of a
// walk are counted on both sides (a loop's step, each read, a test with its sum: one each):
//   parties:       for p in parties: n = member stacks; for k < n: st = stack; t = troop;
//                  c = count; s += c
//                  (2 a party, 5 a stack: Lua reads the stack once, then its two fields; the VM
//                  reads the two fields by stack index, 4 statements for the same work)
//   party_items:   for p in parties: n = member stacks; for k < n: t = troop; m = slots of t;
//                  for i < m: it = item; if it >= 0: s += 1
//                  (2 a party, 3 a stack, 3 an item slot)
//   agents:        for a in agents: team; troop; if alive and team == 0: s += troop
//                  (4 an agent)
// Each walk runs over and over in one run, an outer counting loop (one statement a round) around it.
#include "tests/program/src/app/Bundled_module_session.h"

#include "program/src/agents/Agent.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item.h"
#include "program/src/data/Party.h"
#include "program/src/data/Statement_block.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_vm.h"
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
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int soldier_count = 240; // 120 a side
constexpr double statements_a_run = 20e6;

Bundled_module_session& module_session() {
    static Bundled_module_session* s = [] {
        auto* opened = new Bundled_module_session;
        opened->install_hooks();
        if (!opened->open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path()) ||
            opened->field_site() < 0 || Bundled_module_session::marsh_template() < 0 ||
            opened->raiders_party() < 0) {
            std::fprintf(stderr, "bench_module_loops_lua: the bundled module did not load\n");
            std::exit(1);
        }
        return opened;
    }();
    return *s;
}

// The marsh field with both sides' soldiers standing in ranks; one in five of team 1 fallen, so that
// the walk's test fails for some.
Mission& battle_with_soldiers() {
    static Mission* mission = [] {
        Mission& m = *module_session().start_empty_marsh_field();
        constexpr int troops[] = {1, 3, 4}; // levy, archer, rider
        for (int i = 0; i < soldier_count; ++i) {
            const int team = i % 2;
            const float x =
                team == 0 ? 60.0f - static_cast<float>(i / 80) : 110.0f + static_cast<float>(i / 80);
            const float y = 30.0f + 1.5f * static_cast<float>((i / 2) % 40);
            const int id = Bundled_module_session::spawn_soldier(m, troops[i % 3], team, x, y, 0.0f);
            if (id >= 0 && team == 1 && i % 5 == 1) m.agent_at(id)->life_state = life_killed;
        }
        return &m;
    }();
    return *mission;
}

std::string operand_text(int tag, int n) {
    return std::to_string(make_operand(tag, n));
}
std::string local(int n) {
    return operand_text(tag_local_variable, n);
}
std::string reg(int n) {
    return operand_text(tag_register, n);
}
std::string value(std::int64_t v) {
    return std::to_string(v);
}

// A block in the text form, statement by statement.
class Vm_text {
  public:
    Vm_text& operator()(int opcode_word, std::initializer_list<std::string> operands) {
        body += " " + std::to_string(opcode_word) + " " + std::to_string(operands.size());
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

// One walk written both ways: the rounds a run makes, the statements counted in a round and the
// value both sides must hand back.
struct Walk_shape {
    std::int64_t rounds = 0;
    std::int64_t statements_a_round = 0;
    std::int64_t expected = 0;
};

std::int64_t rounds_for(std::int64_t statements_a_round) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(statements_a_run) / statements_a_round);
}

// The walk as a block run at the top level, its value in register 0 once done.
class Vm_walk {
  public:
    explicit Vm_walk(const std::string& text) {
        qorIO_text_stream stream;
        stream.buffer = text.c_str();
        block.load(stream, "module walk");
    }
    std::int64_t run() {
        block.run(0);
        return game_session().registers[0];
    }

  private:
    Statement_block block;
};

// A chunk returning the function that runs the walk and returns its value.
class Lua_walk {
  public:
    explicit Lua_walk(const std::string& chunk) {
        state = luaL_newstate();
        luaL_openlibs(state);
        if (luaL_dostring(state, chunk.c_str()) != LUA_OK) {
            std::fprintf(stderr, "%s\n", lua_tostring(state, -1));
            return;
        }
        function = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    ~Lua_walk() { lua_close(state); }
    Lua_walk(const Lua_walk&) = delete;
    Lua_walk& operator=(const Lua_walk&) = delete;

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

// ---- The records both sides walk

struct Stack_record {
    int troop;
    int count;
};

// The campaign's parties in id order, as the party loop visits them, with their member stacks.
std::vector<std::vector<Stack_record>> party_stacks() {
    std::vector<std::vector<Stack_record>> parties;
    const Game& game = *current_game;
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id)) {
        const Party& party = game.parties.get(id);
        std::vector<Stack_record> stacks;
        for (int k = 0; k < party.count_member_stacks(); ++k)
            stacks.push_back({party.stacks[static_cast<std::size_t>(k)].troop,
                              party.stacks[static_cast<std::size_t>(k)].count});
        parties.push_back(stacks);
    }
    return parties;
}

// A troop's item kinds by unified slot (equipment, then the inventory up to its capacity), -1 empty.
std::vector<int> troop_items(int troop) {
    const Troop& record = current_game->troops[troop];
    const int slots = record.get_inventory_capacity() + troop_equipment_size;
    std::vector<int> kinds;
    for (int s = 0; s < slots; ++s)
        kinds.push_back(s < troop_equipment_size ? record.equipment[s].kind
                        : s < troop_equipment_size + troop_inventory_size
                            ? record.inventory[s - troop_equipment_size].kind
                            : -1);
    return kinds;
}

std::string lua_party_table() {
    std::string text = "local parties = {\n";
    for (const std::vector<Stack_record>& stacks : party_stacks()) {
        text += "  {stacks = {";
        for (const Stack_record& s : stacks)
            text += "{troop = " + value(s.troop) + ", count = " + value(s.count) + "}, ";
        text += "}},\n";
    }
    return text + "}\n";
}

// Troops by id from 0 (Lua's table keeps 0 in its hash part, the rest in its array).
std::string lua_troop_table() {
    std::string text = "local troops = {\n";
    for (int t = 0; t < current_game->troop_count; ++t) {
        text += "  [" + value(t) + "] = {items = {";
        for (int kind : troop_items(t))
            text += value(kind) + ", ";
        text += "}},\n";
    }
    return text + "}\n";
}

std::string lua_loop(const Walk_shape& shape, const std::string& body) {
    return "return function()\n"
           "  local s = 0\n"
           "  for r = 1, " +
           value(shape.rounds) + " do\n" + body +
           "  end\n"
           "  return s\n"
           "end\n";
}

// ---- Parties and their stacks

Walk_shape parties_shape() {
    std::int64_t statements = 1;
    std::int64_t soldiers = 0;
    for (const std::vector<Stack_record>& stacks : party_stacks()) {
        statements += 2 + 5 * static_cast<std::int64_t>(stacks.size());
        for (const Stack_record& s : stacks)
            soldiers += s.count;
    }
    Walk_shape shape;
    shape.statements_a_round = statements;
    shape.rounds = rounds_for(statements);
    shape.expected = soldiers * shape.rounds;
    return shape;
}

std::string parties_vm(const Walk_shape& shape) {
    const std::string r = local(0), p = local(1), n = local(2), k = local(3), t = local(4), c = local(5),
                      s = local(6);
    Vm_text v;
    v(op_loop_range, {r, "0", value(shape.rounds)});
    v(op_loop_parties, {p});
    v(op_store_party_member_stacks, {n, p});
    v(op_loop_range, {k, "0", n});
    v(op_store_stack_troop, {t, p, k});
    v(op_store_stack_count, {c, p, k});
    v(op_add, {s, c});
    v(op_try_end, {});
    v(op_try_end, {});
    v(op_try_end, {});
    v(op_assign, {reg(0), s});
    return v.text();
}

std::string parties_lua(const Walk_shape& shape) {
    return lua_party_table() + lua_loop(shape, "    for _, p in ipairs(parties) do\n"
                                               "      local stacks = p.stacks\n"
                                               "      for k = 1, #stacks do\n"
                                               "        local st = stacks[k]\n"
                                               "        local t = st.troop\n"
                                               "        local c = st.count\n"
                                               "        s = s + c\n"
                                               "      end\n"
                                               "    end\n");
}

// ---- The items of each troop of each party

Walk_shape party_items_shape() {
    std::int64_t statements = 1;
    std::int64_t items = 0;
    for (const std::vector<Stack_record>& stacks : party_stacks()) {
        statements += 2;
        for (const Stack_record& st : stacks) {
            const std::vector<int> kinds = troop_items(st.troop);
            statements += 3 + 3 * static_cast<std::int64_t>(kinds.size());
            items += std::count_if(kinds.begin(), kinds.end(), [](int kind) { return kind >= 0; });
        }
    }
    Walk_shape shape;
    shape.statements_a_round = statements;
    shape.rounds = rounds_for(statements);
    shape.expected = items * shape.rounds;
    return shape;
}

std::string party_items_vm(const Walk_shape& shape) {
    const std::string r = local(0), p = local(1), n = local(2), k = local(3), t = local(4), m = local(5),
                      i = local(6), it = local(7), s = local(8);
    Vm_text v;
    v(op_loop_range, {r, "0", value(shape.rounds)});
    v(op_loop_parties, {p});
    v(op_store_party_member_stacks, {n, p});
    v(op_loop_range, {k, "0", n});
    v(op_store_stack_troop, {t, p, k});
    v(op_store_slot_count, {m, t});
    v(op_loop_range, {i, "0", m});
    v(op_store_slot_item, {it, t, i});
    v(op_greater_or_equal, {it, "0"});
    v(op_add, {s, "1"});
    v(op_try_end, {});
    v(op_try_end, {});
    v(op_try_end, {});
    v(op_try_end, {});
    v(op_assign, {reg(0), s});
    return v.text();
}

std::string party_items_lua(const Walk_shape& shape) {
    return lua_party_table() + lua_troop_table() +
           lua_loop(shape, "    for _, p in ipairs(parties) do\n"
                           "      local stacks = p.stacks\n"
                           "      for k = 1, #stacks do\n"
                           "        local t = stacks[k].troop\n"
                           "        local items = troops[t].items\n"
                           "        for i = 1, #items do\n"
                           "          local it = items[i]\n"
                           "          if it >= 0 then s = s + 1 end\n"
                           "        end\n"
                           "      end\n"
                           "    end\n");
}

// ---- The agents of a battle

struct Agent_record {
    int team;
    int troop;
    bool alive;
};

std::vector<Agent_record> agents_in_use(const Mission& mission) {
    std::vector<Agent_record> agents;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        agents.push_back({a.get_team(), a.troop_no, a.life_state == life_alive});
    }
    return agents;
}

Walk_shape agents_shape(const Mission& mission) {
    const std::vector<Agent_record> agents = agents_in_use(mission);
    std::int64_t sum = 0;
    for (const Agent_record& a : agents)
        if (a.alive && a.team == 0) sum += a.troop;
    Walk_shape shape;
    shape.statements_a_round = 1 + 4 * static_cast<std::int64_t>(agents.size());
    shape.rounds = rounds_for(shape.statements_a_round);
    shape.expected = sum * shape.rounds;
    return shape;
}

std::string agents_vm(const Walk_shape& shape) {
    const std::string r = local(0), a = local(1), team = local(2), troop = local(3), s = local(4);
    Vm_text v;
    v(op_loop_range, {r, "0", value(shape.rounds)});
    v(op_loop_agents, {a});
    v(op_store_agent_team, {team, a});
    v(op_store_agent_troop, {troop, a});
    v(op_agent_is_alive, {a});
    v(op_equal, {team, "0"});
    v(op_add, {s, troop});
    v(op_try_end, {});
    v(op_try_end, {});
    v(op_assign, {reg(0), s});
    return v.text();
}

std::string agents_lua(const Mission& mission, const Walk_shape& shape) {
    std::string table = "local agents = {\n";
    for (const Agent_record& a : agents_in_use(mission))
        table += "  {team = " + value(a.team) + ", troop = " + value(a.troop) +
                 ", alive = " + (a.alive ? "true" : "false") + "},\n";
    table += "}\n";
    return table + lua_loop(shape, "    for _, a in ipairs(agents) do\n"
                                   "      local team = a.team\n"
                                   "      local troop = a.troop\n"
                                   "      if a.alive and team == 0 then s = s + troop end\n"
                                   "    end\n");
}

// ---- Both sides, alternating

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Rates {
    double wall = 0.0;
    double cpu = 0.0;
};

template <class Walk> Rates rates_of_one_run(Walk& walk, const Walk_shape& shape, bool& correct) {
    const double cpu_start = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t c = walk.run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu_took = thread_cpu_seconds() - cpu_start;
    if (c != shape.expected) correct = false;
    const double statements = static_cast<double>(shape.rounds * shape.statements_a_round);
    return {statements / took.count(), statements / cpu_took};
}

// As the other VM-against-Lua benchmarks: alternating, the best of three runs each; vm and lua in
// statements a second by wall clock, vm_cpu and lua_cpu by this thread's processor time, ratio and
// cpu_ratio = vm / lua.
void run_walks(benchmark::State& state, Vm_walk& vm, Lua_walk& lua, const Walk_shape& shape) {
    if (!lua.ready()) {
        state.SkipWithError("the Lua chunk did not load");
        return;
    }
    Rates vm_rates;
    Rates lua_rates;
    bool correct = true;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            const Rates v = rates_of_one_run(vm, shape, correct);
            const Rates l = rates_of_one_run(lua, shape, correct);
            vm_rates = {std::max(vm_rates.wall, v.wall), std::max(vm_rates.cpu, v.cpu)};
            lua_rates = {std::max(lua_rates.wall, l.wall), std::max(lua_rates.cpu, l.cpu)};
        }
    }
    if (!correct) {
        state.SkipWithError("a walk counted wrong");
        return;
    }
    state.counters["vm"] = vm_rates.wall;
    state.counters["lua"] = lua_rates.wall;
    state.counters["ratio"] = vm_rates.wall / lua_rates.wall;
    state.counters["vm_cpu"] = vm_rates.cpu;
    state.counters["lua_cpu"] = lua_rates.cpu;
    state.counters["cpu_ratio"] = vm_rates.cpu / lua_rates.cpu;
    state.counters["statements_a_round"] = static_cast<double>(shape.statements_a_round);
}

void BM_parties_against_lua(benchmark::State& state) {
    battle_with_soldiers();
    const Walk_shape shape = parties_shape();
    Vm_walk vm(parties_vm(shape));
    Lua_walk lua(parties_lua(shape));
    run_walks(state, vm, lua, shape);
}
BENCHMARK(BM_parties_against_lua)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_party_items_against_lua(benchmark::State& state) {
    battle_with_soldiers();
    const Walk_shape shape = party_items_shape();
    Vm_walk vm(party_items_vm(shape));
    Lua_walk lua(party_items_lua(shape));
    run_walks(state, vm, lua, shape);
}
BENCHMARK(BM_party_items_against_lua)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_agents_against_lua(benchmark::State& state) {
    const Mission& mission = battle_with_soldiers();
    const Walk_shape shape = agents_shape(mission);
    Vm_walk vm(agents_vm(shape));
    Lua_walk lua(agents_lua(mission, shape));
    run_walks(state, vm, lua, shape);
}
BENCHMARK(BM_agents_against_lua)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
