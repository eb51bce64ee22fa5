// The script virtual machine's hot paths: the block runner dispatching simple statements, loops over
// global variables, slots and script calls, the campaign's per-frame simple-trigger check, and an
// engine event fanned out over a trigger list.
#include "tests/program/src/missions/Current_mission_pools.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Statement_block.h"
#include "program/src/data/Trigger.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Party.h"
#include "program/src/data/Quest.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/campaign/Campaign_opcodes.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Entry_point_choice.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Multiplayer_opcodes.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_vm.h"
#include "program/src/script/Tableau_manager.h"
#include "qor/core/App_globals.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "program/src/services/Program_context.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Passes of the script-side loop in one block run. The number is written into the script text as
// the upper bound, with 0 as the lower, so the loop variable goes from 0 to 999999. It is also
// multiplied into the statement counts, so the text and the counters change together.
constexpr int iterations = 1000000;

// Packs the tag and the number into the single integer that the text form holds for a variable or
// register. Literals skip this step and are written as plain numbers, like the 3 in " 3".
std::string operand_text(int tag, int n) {
    return std::to_string(make_operand(tag, n));
}

// " <opcode> <operand count>": the start of a statement in the text form.
std::string op(int opcode, int operand_count) {
    // The leading space lets the pieces be joined directly. Operands are not added here: the
    // caller appends exactly operand_count of them, each after its own space, or the reader would
    // take an operand for the next opcode.
    return " " + std::to_string(opcode) + " " + std::to_string(operand_count);
}

// for (l0 = 0; l0 < 10^6; ++l0) { l1 = l0; l1 += 3; reg0 += 1; l1 > -1 }: one loop statement, then four
// statements and a try_end per pass.
void load_loop(Statement_block& block) {
    const std::string l0 = operand_text(tag_local_variable, 0);
    const std::string l1 = operand_text(tag_local_variable, 1);
    const std::string r0 = operand_text(tag_register, 0);
    // The leading 6 is the number of statements, with the loop statement and the try_end included:
    // loop, assign, add, add, greater, try_end. It has to change with any statement added or
    // removed. The test l1 > -1 holds on each pass, because l1 is l0 + 3 and so at least 3.
    const std::string text = "6" + op(op_loop_range, 3) + " " + l0 + " 0 " + std::to_string(iterations) +
                             op(op_assign, 2) + " " + l1 + " " + l0 + op(op_add, 2) + " " + l1 + " 3" +
                             op(op_add, 2) + " " + r0 + " 1" + op(op_greater, 2) + " " + l1 + " -1" +
                             op(op_try_end, 0);
    // The stream only points at the characters of text, so text has to stay alive and unchanged
    // until load returns.
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    block.load(stream, "bench loop");
}

void BM_simple_statements(benchmark::State& state) {
    Statement_block block;
    // Loaded before the timed loop, so parsing the text is not part of the measurement.
    load_loop(block);
    std::int64_t statements = 0;
    for (auto _ : state) {
        // One iteration of the benchmark is a whole run of the block, a million passes, which is
        // why the results are reported in milliseconds.
        const bool result = block.run(0);
        benchmark::DoNotOptimize(result);
        // The loop statement counts once per run; the assignment, two additions, test and try_end
        // count once per pass. One run therefore adds 5,000,001.
        statements += 1 + 5LL * iterations;
    }
    // kIsRate divides the total by the measured time, so the counter shows statements per second.
    state.counters["statements"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_simple_statements)->Unit(benchmark::kMillisecond);

// Loads a block from its text form. Callers pass temporaries for text, which is enough because a
// temporary lives until the call has returned and the stream is not used after that.
void load_text(Statement_block& block, const std::string& text, const char* name) {
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    block.load(stream, name);
}

// The loop x += i; y = x; if y >= 5: c += 1 on global variables: a loop statement, four statements and
// a try_end per pass.
void BM_global_variable_loop(benchmark::State& state) {
    reset_script_vm();
    const std::string l0 = operand_text(tag_local_variable, 0);
    // Numbers 1 to 3 keep the three globals distinct. Nothing in the timed loop sets them back, so
    // x and c carry on from one run of the block to the next.
    const std::string x = operand_text(tag_global_variable, 1);
    const std::string y = operand_text(tag_global_variable, 2);
    const std::string c = operand_text(tag_global_variable, 3);
    Statement_block block;
    // Six statements: loop, add, assign, test, add, try_end. Starting from x = 0 the sums are 0,
    // 1, 3, 6, so the test y >= 5 first holds on the pass with i = 3 and on all later ones. One
    // run adds 499,999,500,000 to x, which does not fit in 32 bits.
    load_text(block,
              "6" + op(op_loop_range, 3) + " " + l0 + " 0 " + std::to_string(iterations) + op(op_add, 2) +
                  " " + x + " " + l0 + op(op_assign, 2) + " " + y + " " + x + op(op_greater_or_equal, 2) +
                  " " + y + " 5" + op(op_add, 2) + " " + c + " 1" + op(op_try_end, 0),
              "bench globals");
    std::int64_t statements = 0;
    for (auto _ : state) {
        const bool result = block.run(0);
        benchmark::DoNotOptimize(result);
        statements += 1 + 5LL * iterations;
    }
    state.counters["statements"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_global_variable_loop)->Unit(benchmark::kMillisecond);

// A troop slot read, added to and written back on each pass: slot opcodes run through their bodies.
void BM_slot_loop(benchmark::State& state) {
    reset_script_vm();
    // The session takes ownership of the new game. This has to come before the troops are made,
    // since the next lines fill the game through current_game.
    game_session().set_game(std::make_unique<Game>());
    // The array and troop_count are set as a pair, because the count has to match the array's
    // length. Eight troops make ids 0 to 7 valid, which covers the troop 5 that the script names.
    current_game->troops = std::make_unique<Troop[]>(8);
    current_game->troop_count = 8;
    const std::string l0 = operand_text(tag_local_variable, 0);
    const std::string l1 = operand_text(tag_local_variable, 1);
    Statement_block block;
    // Five statements: loop, read, add, write, try_end. The read names its destination first (l1,
    // troop 5, slot 7), while the write names the value last (troop 5, slot 7, l1). As the sum
    // goes back into the slot, each pass reads what the pass before it wrote.
    load_text(block,
              "5" + op(op_loop_range, 3) + " " + l0 + " 0 " + std::to_string(iterations) +
                  op(op_troop_get_slot, 3) + " " + l1 + " 5 7" + op(op_add, 2) + " " + l1 + " " + l0 +
                  op(op_troop_set_slot, 3) + " 5 7 " + l1 + op(op_try_end, 0),
              "bench slots");
    std::int64_t statements = 0;
    for (auto _ : state) {
        const bool result = block.run(0);
        benchmark::DoNotOptimize(result);
        // Four statements per pass, the read, addition, write and try_end, plus the loop statement
        // once per run.
        statements += 1 + 4LL * iterations;
    }
    state.counters["statements"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
    // The game lives in the session and not in this function, so it is taken down here, after the
    // timed loop, and later benchmarks do not start with its troops.
    clear_current_game();
}
BENCHMARK(BM_slot_loop)->Unit(benchmark::kMillisecond);

// A loop calling a two-statement script with the loop value as its parameter: each pass runs the call,
// the callee's parameter store and addition, and the try_end.
void BM_script_call_loop(benchmark::State& state) {
    reset_script_vm();
    const std::string l0 = operand_text(tag_local_variable, 0);
    const std::string r0 = operand_text(tag_register, 0);
    // One entry makes script id 0 valid. The table has to be sized before its block can be loaded,
    // and the callee has to be loaded before the calling block runs.
    script_table.resize(1);
    load_text(script_table.scripts[0].block,
              "2" + op(op_store_parameter_1, 1) + " " + l0 + op(op_add, 2) + " " + r0 + " " + l0,
              "script: bench_callee");
    Statement_block block;
    // Three statements: loop, call, try_end. The call has two operands, the script id 0 and then
    // l0, which the callee picks up as its first parameter.
    load_text(block,
              "3" + op(op_loop_range, 3) + " " + l0 + " 0 " + std::to_string(iterations) +
                  op(op_call_script, 2) + " 0 " + l0 + op(op_try_end, 0),
              "bench calls");
    std::int64_t statements = 0;
    std::int64_t calls = 0;
    for (auto _ : state) {
        const bool result = block.run(0);
        benchmark::DoNotOptimize(result);
        // Counts the callee's statements as well: the call, the parameter store, the addition and
        // the try_end make four per pass. Calls are counted apart, one per pass, so both rates
        // come from the same run.
        statements += 1 + 4LL * iterations;
        calls += iterations;
    }
    state.counters["statements"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
    state.counters["calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    // script_table is global, so the callee is dropped here and does not stay behind for the next
    // benchmark.
    script_table.resize(0);
}
BENCHMARK(BM_script_call_loop)->Unit(benchmark::kMillisecond);

// Eight statements of one kind per pass of a loop, and the time of one of them: the loop statement
// and the try_end are shared by the eight.
void run_eight_per_pass(benchmark::State& state, const std::string& statement, const char* name) {
    const std::string l0 = operand_text(tag_local_variable, 0);
    // Ten statements: the loop, eight copies and the try_end. The caller's statement must
    // therefore be exactly one statement in text form, starting with a space as op() gives it.
    std::string text = "10" + op(op_loop_range, 3) + " " + l0 + " 0 " + std::to_string(iterations);
    for (int k = 0; k < 8; ++k)
        text += statement;
    text += op(op_try_end, 0);
    Statement_block block;
    load_text(block, text, name);
    std::int64_t statements = 0;
    for (auto _ : state) {
        const bool result = block.run(0);
        benchmark::DoNotOptimize(result);
        // Only the eight copies are counted, so a pass's loop and try_end time is spread over
        // them. A run of 400 ms gives 0.4 s / 8,000,000 = 50 ns per statement, and an eighth of
        // the loop's cost is in that figure.
        statements += 8LL * iterations;
    }
    // Seconds per statement: "5n" reads 5 ns.
    state.counters["per_statement"] = benchmark::Counter(
        static_cast<double>(statements), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Reads of a troop's slot 15 (written, in the dense prefix) into a local.
void BM_slot_reads(benchmark::State& state) {
    reset_script_vm();
    game_session().set_game(std::make_unique<Game>());
    current_game->troops = std::make_unique<Troop[]>(8);
    current_game->troop_count = 8;
    // Troop 5 and slot 15 are the same pair the statement names, so the reads find a value that
    // was set beforehand and not an untouched slot.
    current_game->troops[5].slots.set(15, 1);
    run_eight_per_pass(state, op(op_troop_get_slot, 3) + " " + operand_text(tag_local_variable, 1) + " 5 15",
                       "bench slot reads");
    clear_current_game();
}
BENCHMARK(BM_slot_reads)->Unit(benchmark::kMillisecond);

// Calls with two parameters (the loop value and a literal) to a script without statements.
void BM_script_calls(benchmark::State& state) {
    reset_script_vm();
    script_table.resize(1);
    // The leading 0 is the statement count, so the callee's block is empty and what is measured is
    // the cost of entering and leaving a script with its parameters.
    load_text(script_table.scripts[0].block, "0", "script: bench_empty");
    // Three operands: script id 0, the loop variable and the literal 3.
    run_eight_per_pass(state, op(op_call_script, 3) + " 0 " + operand_text(tag_local_variable, 0) + " 3",
                       "bench script calls");
    script_table.resize(0);
}
BENCHMARK(BM_script_calls)->Unit(benchmark::kMillisecond);

// The baseline of the opcode families: op_add_of into a local without its inline handler, so that it
// pays the executor's dispatch as a body does.
void BM_dispatch_arithmetic(benchmark::State& state) {
    reset_script_vm();
    // The body is looked up and kept first, because the table entry is replaced below and the same
    // body is needed to register it again at the end.
    const Opcode_body body = find_opcode_body(op_add_of);
    replace_opcode_body(op_add_of, body);
    // The statement is l1 = l0 + 3: a destination followed by the two terms.
    run_eight_per_pass(state,
                       op(op_add_of, 3) + " " + operand_text(tag_local_variable, 1) + " " +
                           operand_text(tag_local_variable, 0) + " 3",
                       "bench dispatch arithmetic");
    // The body again with its inline handler, for the benchmarks after this one.
    replace_opcode_body(op_add_of, nullptr);
    // The entry was cleared just above, and the body now goes back together with handler_add_of.
    // Without this, later users of op_add_of, such as the blocks of
    // BM_campaign_simple_trigger_check, would be timed through the slower dispatch.
    register_opcode_body(op_add_of, body, "arithmetic", handler_add_of);
}
BENCHMARK(BM_dispatch_arithmetic)->Unit(benchmark::kMillisecond);

// One cheap row of a family per statement, on a valid object of a small game.
void run_family_row(benchmark::State& state, const std::string& statement, const char* name,
                    void (*prepare)() = nullptr) {
    // The order matters: the machine is reset, the game installed, its tables filled through
    // current_game, and only then is the row loaded and run. The small tables set the valid ids:
    // troops and item kinds 0 to 7, quests and factions 0 to 3. Operands in the rows have to stay
    // within them.
    reset_script_vm();
    game_session().set_game(std::make_unique<Game>());
    current_game->troops = std::make_unique<Troop[]>(8);
    current_game->troop_count = 8;
    current_game->quests = std::make_unique<Quest[]>(4);
    current_game->quest_count = 4;
    current_game->factions = std::make_unique<Faction[]>(4);
    current_game->faction_count = 4;
    // The one party made here, and its id is recorded as the main party's.
    current_game->main_party_id = current_game->create_party();
    // Item kinds are globals and not members of the game, so this function has to release them and
    // zero their count itself, apart from clear_current_game.
    item_kinds = std::make_unique<Item_kind[]>(8);
    item_kind_count = 8;
    // Runs last in the setup, so what it writes comes after the machine's reset and the new game
    // and is not undone by them. Most rows pass nothing and skip it.
    if (prepare) prepare();
    run_eight_per_pass(state, statement, name);
    item_kinds.reset();
    item_kind_count = 0;
    clear_current_game();
}

void BM_dispatch_quests(benchmark::State& state) {
    run_family_row(state, op(op_store_combat_difficulty, 1) + " " + operand_text(tag_local_variable, 1),
                   "bench dispatch quests");
}
BENCHMARK(BM_dispatch_quests)->Unit(benchmark::kMillisecond);

void BM_dispatch_party_tests(benchmark::State& state) {
    // A test with no destination operand. A failing test skips the rest of its pass, as the guard
    // in BM_global_variable_loop does, so the count of eight per pass relies on party 0 being
    // active.
    run_family_row(state, op(op_party_is_active, 1) + " 0", "bench dispatch party tests");
}
BENCHMARK(BM_dispatch_party_tests)->Unit(benchmark::kMillisecond);

void BM_dispatch_notes(benchmark::State& state) {
    // Writes the same value for the same troop each time, so the work does not change as the run
    // goes on.
    run_family_row(state, op(op_set_troop_note_available, 2) + " 5 1", "bench dispatch notes");
}
BENCHMARK(BM_dispatch_notes)->Unit(benchmark::kMillisecond);

void BM_dispatch_messages(benchmark::State& state) {
    run_family_row(state, op(op_set_price_factor, 2) + " 5 90", "bench dispatch messages");
}
BENCHMARK(BM_dispatch_messages)->Unit(benchmark::kMillisecond);

void BM_dispatch_factions(benchmark::State& state) {
    // Faction 2 lies within the four factions of the small game.
    run_family_row(state, op(op_store_faction_colour, 2) + " " + operand_text(tag_local_variable, 1) + " 2",
                   "bench dispatch factions");
}
BENCHMARK(BM_dispatch_factions)->Unit(benchmark::kMillisecond);

void BM_dispatch_troops(benchmark::State& state) {
    run_family_row(state, op(op_store_troop_xp, 2) + " " + operand_text(tag_local_variable, 1) + " 5",
                   "bench dispatch troops");
}
BENCHMARK(BM_dispatch_troops)->Unit(benchmark::kMillisecond);

void BM_dispatch_parties(benchmark::State& state) {
    run_family_row(state, op(op_store_party_value_a, 2) + " " + operand_text(tag_local_variable, 1) + " 0",
                   "bench dispatch parties");
}
BENCHMARK(BM_dispatch_parties)->Unit(benchmark::kMillisecond);

void BM_dispatch_experience(benchmark::State& state) {
    run_family_row(state, op(op_add_troop_xp, 2) + " 0 5", "bench dispatch experience");
}
BENCHMARK(BM_dispatch_experience)->Unit(benchmark::kMillisecond);

// The campaign map's party rows, on the main party of a game without a map or events.
void BM_dispatch_campaign_parties(benchmark::State& state) {
    // The campaign's opcodes are registered before the row is loaded and run, because
    // run_family_row does not register them.
    register_campaign_opcodes();
    run_family_row(state, op(op_set_map_event_script_value, 2) + " 0 5", "bench dispatch campaign parties");
}
BENCHMARK(BM_dispatch_campaign_parties)->Unit(benchmark::kMillisecond);

void BM_dispatch_entry_teams(benchmark::State& state) {
    // Runs in the small game of run_family_row, which sets up no mission, unlike the rows that go
    // through run_battle_row.
    run_family_row(state, op(op_add_entry_troops_with_team, 5) + " 3 5 1 0 -1", "bench dispatch entry teams");
}
BENCHMARK(BM_dispatch_entry_teams)->Unit(benchmark::kMillisecond);

void BM_dispatch_strings(benchmark::State& state) {
    run_family_row(state, op(op_string_register_empty, 1) + " 3", "bench dispatch strings");
}
BENCHMARK(BM_dispatch_strings)->Unit(benchmark::kMillisecond);

void BM_dispatch_queries(benchmark::State& state) {
    run_family_row(state, op(op_store_troop_level, 2) + " " + operand_text(tag_local_variable, 1) + " 5",
                   "bench dispatch queries");
}
BENCHMARK(BM_dispatch_queries)->Unit(benchmark::kMillisecond);

void BM_dispatch_item_kinds(benchmark::State& state) {
    run_family_row(state,
                   op(op_store_item_kind_base_price, 2) + " " + operand_text(tag_local_variable, 1) + " 5",
                   "bench dispatch item kinds");
}
BENCHMARK(BM_dispatch_item_kinds)->Unit(benchmark::kMillisecond);

// A face key held in string register 3; the row reads and decodes its text every time.
void BM_dispatch_face_keys(benchmark::State& state) {
    run_family_row(state, op(op_store_face_key_beard, 2) + " " + operand_text(tag_local_variable, 1) + " 3",
                   "bench dispatch face keys", [] {
                       // The lambda captures nothing, which is what lets it convert to the plain
                       // function pointer that prepare is. Register 3 is the one the statement
                       // names as its source.
                       game_session().string_registers[3] =
                           "00000000000000ff000000000000000000000000000000000000000000000000";
                   });
}
BENCHMARK(BM_dispatch_face_keys)->Unit(benchmark::kMillisecond);

// A tableau scene open: the colour word of the scene being drawn.
void BM_dispatch_tableau(benchmark::State& state) {
    // The scene is pushed before the row runs, because the row writes to the scene that is open.
    // The manager is global and run_family_row does not touch it, so the scenes are cleared here
    // afterwards.
    tableau_manager.push_scene();
    run_family_row(state, op(op_set_tableau_clear_colour, 1) + " 7", "bench dispatch tableau");
    tableau_manager.scenes.clear();
}
BENCHMARK(BM_dispatch_tableau)->Unit(benchmark::kMillisecond);

// The override mask of the tableau scene's equipment choice.
void BM_dispatch_tableau_dressing(benchmark::State& state) {
    tableau_manager.push_scene();
    run_family_row(state, op(op_set_tableau_equipment_mask, 1) + " 16", "bench dispatch tableau dressing");
    tableau_manager.scenes.clear();
}
BENCHMARK(BM_dispatch_tableau_dressing)->Unit(benchmark::kMillisecond);

// The UI's cursor into a position register.
void BM_dispatch_input(benchmark::State& state) {
    run_family_row(state, op(op_store_cursor_position, 1) + " 3", "bench dispatch input");
}
BENCHMARK(BM_dispatch_input)->Unit(benchmark::kMillisecond);

// Outside an item's event: the row finds no subject.
void BM_dispatch_event_decoration(benchmark::State& state) {
    run_family_row(state, op(op_set_subject_vertex_colour, 2) + " 0 7", "bench dispatch event decoration");
}
BENCHMARK(BM_dispatch_event_decoration)->Unit(benchmark::kMillisecond);
// The entity of a prop the next battle row's mission holds, when set.
qorEntity* prop_entity_for_bench = nullptr;
// Written by run_battle_row when an entity is set, and used again after the run to find the record
// and detach the entity.
int bench_prop = -1; // its id: a fresh mission's first object

// One cheap row of a battle family per statement, on agent 50 of a mission of 100 agents.
void run_battle_row(benchmark::State& state, const std::string& statement, const char* name) {
    reset_script_vm();
    // The battle opcodes have to be registered before the row is loaded and run.
    register_battle_opcodes();
    game_session().set_game(std::make_unique<Game>());
    auto mission = std::make_unique<Mission>();
    // The current mission is set as a plain pointer while this function keeps ownership, so the
    // mission has to live until the timed run is over.
    set_current_mission(mission.get());
    // Static, so the object handed to the program context outlives this call. The context is reset
    // further down before the mission goes away.
    static Current_mission_pools pools;
    program_context().set_mission(pools);
    for (int i = 0; i < 100; ++i) {
        // allocate gives an id and record_at turns it into the record. The reset comes next and
        // the fields after it, since a later reset would wipe them.
        Agent& agent = *mission->agents.record_at(mission->agents.allocate());
        agent.reset();
        agent.is_horse = 0;
        agent.life_state = life_alive;
        // Alternates the teams: even agents are on team 0 and odd ones on team 1, fifty each.
        // Agent 50, which the rows name, is on team 0.
        agent.team = i % 2;
    }
    if (prop_entity_for_bench) {
        bench_prop = mission->mission_objects.allocate();
        // The record only borrows the entity, which belongs to the calling benchmark.
        mission->mission_objects.record_at(bench_prop)->entity = prop_entity_for_bench;
    }
    run_eight_per_pass(state, statement, name);
    // Detaches the borrowed entity before the mission is destroyed, so the mission's teardown does
    // not reach an object it does not own.
    if (prop_entity_for_bench) mission->mission_objects.record_at(bench_prop)->entity = nullptr;
    // The context lets go of the mission pools first, then the mission is destroyed, and the game
    // goes last.
    program_context().reset();
    mission.reset();
    clear_current_game();
}

void BM_dispatch_sound(benchmark::State& state) {
    run_battle_row(state, op(op_store_last_sound_channel, 1) + " " + operand_text(tag_local_variable, 1),
                   "bench dispatch sound");
}
BENCHMARK(BM_dispatch_sound)->Unit(benchmark::kMillisecond);

void BM_dispatch_agents(benchmark::State& state) {
    run_battle_row(state, op(op_store_agent_troop, 2) + " " + operand_text(tag_local_variable, 1) + " 50",
                   "bench dispatch agents");
}
BENCHMARK(BM_dispatch_agents)->Unit(benchmark::kMillisecond);

void BM_dispatch_teams(benchmark::State& state) {
    // Teams 0 and 1 are the two the agents were divided into. As with other tests, all eight
    // statements of a pass run only if it holds.
    run_battle_row(state, op(op_teams_are_enemies, 2) + " 0 1", "bench dispatch teams");
}
BENCHMARK(BM_dispatch_teams)->Unit(benchmark::kMillisecond);

void BM_dispatch_agent_properties(benchmark::State& state) {
    run_battle_row(state,
                   op(op_store_agent_damage_factor, 2) + " " + operand_text(tag_local_variable, 1) + " 50",
                   "bench dispatch agent properties");
}
BENCHMARK(BM_dispatch_agent_properties)->Unit(benchmark::kMillisecond);

void BM_dispatch_agent_ai(benchmark::State& state) {
    run_battle_row(state,
                   op(op_store_agent_equipment_item, 3) + " " + operand_text(tag_local_variable, 1) + " 50 2",
                   "bench dispatch agent AI");
}
BENCHMARK(BM_dispatch_agent_ai)->Unit(benchmark::kMillisecond);

void BM_dispatch_ammunition(benchmark::State& state) {
    run_battle_row(state, op(op_refill_agent_ammo, 1) + " 50", "bench dispatch ammunition");
}
BENCHMARK(BM_dispatch_ammunition)->Unit(benchmark::kMillisecond);

void BM_dispatch_companion(benchmark::State& state) {
    run_battle_row(state, op(op_set_agent_companion_flag, 2) + " 50 1", "bench dispatch companion");
}
BENCHMARK(BM_dispatch_companion)->Unit(benchmark::kMillisecond);

void BM_dispatch_time_of_day(benchmark::State& state) {
    // Sets the same hour each time, so after the first statement the stored value stays as it is.
    run_battle_row(state, op(op_set_mission_time_of_day, 1) + " 9", "bench dispatch time of day");
}
BENCHMARK(BM_dispatch_time_of_day)->Unit(benchmark::kMillisecond);

// The hit points of prop instance 0 of the mission's pool.
void BM_dispatch_props(benchmark::State& state) {
    // Does its own setup instead of using run_battle_row, because the prop's hit points have to be
    // set on the record before the run. No agents are made, as the row reads only the prop.
    reset_script_vm();
    register_battle_opcodes();
    game_session().set_game(std::make_unique<Game>());
    auto mission = std::make_unique<Mission>();
    set_current_mission(mission.get());
    static Current_mission_pools pools;
    program_context().set_mission(pools);
    const int prop = mission->mission_objects.allocate();
    mission->mission_objects.record_at(prop)->hit_points = 40.0f;
    // The id from allocate goes into the text, so the row names the prop made above whatever
    // number the pool gave it.
    run_eight_per_pass(state,
                       op(op_store_prop_hit_points, 2) + " " + operand_text(tag_local_variable, 1) + " " +
                           std::to_string(prop),
                       "bench dispatch props");
    program_context().reset();
    mission.reset();
    clear_current_game();
}
BENCHMARK(BM_dispatch_props)->Unit(benchmark::kMillisecond);

// The frame of prop instance 0 into a position register: the row first asks whether the campaign map
// is on top.
void BM_dispatch_prop_frames(benchmark::State& state) {
    reset_script_vm();
    register_battle_opcodes();
    game_session().set_game(std::make_unique<Game>());
    auto mission = std::make_unique<Mission>();
    set_current_mission(mission.get());
    static Current_mission_pools pools;
    program_context().set_mission(pools);
    const int prop = mission->mission_objects.allocate();
    // The first operand, 3, is the position register that receives the frame; the prop's id
    // follows.
    run_eight_per_pass(state, op(op_store_prop_frame, 2) + " 3 " + std::to_string(prop),
                       "bench dispatch prop frames");
    program_context().reset();
    mission.reset();
    clear_current_game();
}
BENCHMARK(BM_dispatch_prop_frames)->Unit(benchmark::kMillisecond);
void BM_dispatch_positions(benchmark::State& state) {
    // Needs no mission, so it runs in the small game. The x of position register 5 goes into local
    // 1.
    run_family_row(state, op(op_store_position_x, 2) + " " + operand_text(tag_local_variable, 1) + " 5",
                   "bench dispatch positions");
}
BENCHMARK(BM_dispatch_positions)->Unit(benchmark::kMillisecond);

void BM_dispatch_camera(benchmark::State& state) {
    run_battle_row(state, op(op_store_camera_fov, 1) + " " + operand_text(tag_local_variable, 1),
                   "bench dispatch camera");
}
BENCHMARK(BM_dispatch_camera)->Unit(benchmark::kMillisecond);

void BM_dispatch_mission_look(benchmark::State& state) {
    run_battle_row(state, op(op_store_timer_a, 1) + " " + operand_text(tag_local_variable, 1),
                   "bench dispatch mission look");
}
BENCHMARK(BM_dispatch_mission_look)->Unit(benchmark::kMillisecond);

void BM_dispatch_mission_setup(benchmark::State& state) {
    run_battle_row(state, op(op_store_water_level, 1) + " " + operand_text(tag_local_variable, 1),
                   "bench dispatch mission setup");
}
BENCHMARK(BM_dispatch_mission_setup)->Unit(benchmark::kMillisecond);

// A prop of the mission shows a one-level mesh.
void BM_dispatch_prop_meshes(benchmark::State& state) {
    // The entity lives on this function's stack, so the global pointer to it is valid only until
    // the function returns and is set back to null at the end.
    qorEntity entity;
    auto* meta = new qorMeta_mesh();
    meta->add_mesh(0, new qorMesh());
    entity.meta_meshes.push_back(meta);
    // Has to be set before run_battle_row, which looks at it while building its mission and again
    // while taking it down.
    prop_entity_for_bench = &entity;
    // The statement's text is needed before run_battle_row has made its mission, so a temporary
    // mission is asked which id a first object gets. This matches as long as run_battle_row
    // allocates the prop before any other mission object; agents come from a pool of their own.
    const int prop = Mission().mission_objects.allocate();
    run_battle_row(state,
                   op(op_store_prop_mesh_time, 2) + " " + operand_text(tag_local_variable, 1) + " " +
                       std::to_string(prop),
                   "bench dispatch prop meshes");
    prop_entity_for_bench = nullptr;
}
BENCHMARK(BM_dispatch_prop_meshes)->Unit(benchmark::kMillisecond);

// A campaign-like block of 20 statements: a guard on a global, local arithmetic, min/max, a global
// and a register store.
std::string twenty_statement_block(int k) {
    // Spreads the blocks over 64 globals and 16 registers. Block 100 uses global 36 and register
    // 4. With 500 blocks, each global is shared by seven or eight of them.
    const std::string g = operand_text(tag_global_variable, k % 64);
    const std::string l0 = operand_text(tag_local_variable, 0);
    const std::string l1 = operand_text(tag_local_variable, 1);
    const std::string r = operand_text(tag_register, k % 16);
    std::string text = "20";
    text += op(op_greater_or_equal, 2) + " " + g + " -1";
    text += op(op_assign, 2) + " " + l0 + " " + g;
    text += op(op_assign, 2) + " " + l1 + " " + std::to_string(k);
    // Twelve statements, which with three before and five after make the 20 in the header. With k
    // = 7 and a global of 0, l0 goes 7, 28, 91, 280 while l1 goes 21, 63, 189, 567. The block then
    // stores 280 in the global and 280 + 567 = 847 in the register. The modulo keeps l1 below
    // 1000.
    for (int i = 0; i < 4; ++i) {
        text += op(op_add, 2) + " " + l0 + " " + l1;
        text += op(op_multiply, 2) + " " + l1 + " 3";
        text += op(op_modulo, 2) + " " + l1 + " 1000";
    }
    // Together with the minimum below, this keeps l0 between 0 and 1,000,000 before it goes back
    // into the global. The sums therefore stop growing however long the benchmark runs, and the
    // tests against -1 at the start and end of the block keep holding.
    text += op(op_maximum, 2) + " " + l0 + " 0";
    text += op(op_minimum, 2) + " " + l0 + " 1000000";
    text += op(op_assign, 2) + " " + g + " " + l0;
    text += op(op_add_of, 3) + " " + r + " " + l0 + " " + l1;
    text += op(op_greater, 2) + " " + l0 + " -1";
    return text;
}

// 500 simple triggers of interval 0 on the campaign clock: every timed check runs all of them.
void BM_campaign_simple_trigger_check(benchmark::State& state) {
    reset_script_vm();
    constexpr int records = 500;
    // The list's text starts with the number of records. Each record is an interval, here 0.0,
    // followed by a whole block in text form.
    std::string text = std::to_string(records);
    for (int k = 0; k < records; ++k)
        text += " 0.0 " + twenty_statement_block(k);
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    Simple_trigger_list list;
    // Ties the list to the campaign clock, the same one the timed loop moves forward.
    list.clock = campaign_clock;
    list.load(stream, "Simple trigger");
    std::int64_t checks = 0;
    for (auto _ : state) {
        // Moves the clock on before each check, so that time has passed since the last one.
        Clocks[campaign_clock] += 1000;
        // The argument 0 asks for the timed check; BM_event_fan_out passes an event number
        // instead.
        list.fire(0);
        ++checks;
    }
    // One check runs 500 blocks of 20 statements, so it counts 10,000. The product is taken in
    // double from its first factor on.
    state.counters["statements"] =
        benchmark::Counter(static_cast<double>(checks) * records * 20, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(checks);
}
BENCHMARK(BM_campaign_simple_trigger_check)->Unit(benchmark::kMicrosecond);

// One engine event over a 200-entry list of a prop kind's event triggers: every tenth record answers
// -44 with a three-statement block; the others answer other events.
void BM_event_fan_out(benchmark::State& state) {
    reset_script_vm();
    constexpr int records = 200;
    const std::string r0 = operand_text(tag_register, 0);
    const std::string l0 = operand_text(tag_local_variable, 0);
    std::string text = std::to_string(records);
    for (int k = 0; k < records; ++k) {
        const int event = k % 10 == 0 ? -44 : -40 - (k % 7);
        // The event number stands where a timed trigger has its interval, written as a decimal.
        // Record 0 starts " -44.0 3", and the 3 is the number of statements in its block: assign,
        // add, add.
        text += " " + std::to_string(event) + ".0 3" + op(op_assign, 2) + " " + l0 + " " + std::to_string(k) +
                op(op_add, 2) + " " + l0 + " 1" + op(op_add, 2) + " " + r0 + " 1";
    }
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    Simple_trigger_list list;
    list.load(stream, "Scene prop bench");
    std::int64_t fired = 0;
    for (auto _ : state) {
        // One call goes over the whole list, so an item in the report is one event and not one
        // trigger fired.
        list.fire(-44);
        ++fired;
    }
    state.SetItemsProcessed(fired);
}
BENCHMARK(BM_event_fan_out)->Unit(benchmark::kMicrosecond);

// A timed check over a mission template's 200 event triggers: none answers, so this is the cost the
// frame pays for a list of events.
void BM_timed_check_over_event_triggers(benchmark::State& state) {
    reset_script_vm();
    constexpr int records = 200;
    // The first number of the records runs from -20 to -69 and repeats after 50 records: record 49
    // has -69 and record 50 has -20 again. All are negative, so they are events and not intervals
    // that could come due.
    std::string text = std::to_string(records);
    for (int k = 0; k < records; ++k)
        text += " " + std::to_string(-20 - k % 50) + ".0 0.0 0.0 0 0";
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    Trigger_list list;
    list.load(stream, "Mission Template bench");
    for (auto _ : state)
        list.check_all(16);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_timed_check_over_event_triggers)->Unit(benchmark::kMicrosecond);

// The session as the program's network provider answers for it: the manager's role and slots.
class Session_network : public Null_network_service {
  public:
    // The :: is needed: without it the name would mean this member, and the call would go into
    // itself without end. The same holds for is_player_active below. Other queries keep the
    // answers of Null_network_service.
    int network_role() override { return ::network_role(); }
    bool is_player_active(int player) override { return ::is_player_active(player); }
};

// One row of the multiplayer session's families per statement, on a server with player 3 connected.
void run_session_row(benchmark::State& state, const std::string& statement, const char* name) {
    reset_script_vm();
    register_multiplayer_opcodes();
    Network_context& net = network_context();
    // Closes the session before setting it up, so the run does not begin with players or state
    // left by an earlier one.
    close_network(net);
    net.manager.mode = network_mode_server;
    Session_network session_network;
    // The context refers to a local object from here on, so it has to be reset before this
    // function returns.
    program_context().set_network(session_network);
    // Slot 3 is the player that the rows name. It is marked active and given troop 5, so a query
    // about the player's troop has something to return.
    Multiplayer_player& p = net.session.slot(3);
    p.set_state(slot_active);
    p.ready = 1;
    p.troop = 5;
    net.session.profiles.resize(1);
    // An index into profiles, valid because one profile was just added.
    net.session.current_profile = 0;
    run_eight_per_pass(state, statement, name);
    close_network(net);
    net.manager.mode = network_mode_none;
    net.session.profiles.clear();
    // With the profiles cleared, index 0 would point past the end, so -1 marks that none is
    // chosen.
    net.session.current_profile = -1;
    program_context().reset();
}

void BM_dispatch_mp_players(benchmark::State& state) {
    run_session_row(state, op(op_store_player_troop, 2) + " " + operand_text(tag_local_variable, 1) + " 3",
                    "bench dispatch mp players");
}
BENCHMARK(BM_dispatch_mp_players)->Unit(benchmark::kMillisecond);

void BM_dispatch_mp_server(benchmark::State& state) {
    run_session_row(state, op(op_store_server_option_0, 1) + " " + operand_text(tag_local_variable, 1),
                    "bench dispatch mp server");
}
BENCHMARK(BM_dispatch_mp_server)->Unit(benchmark::kMillisecond);

void BM_dispatch_profiles(benchmark::State& state) {
    // The row names no profile; it works on the current one, which run_session_row set to index 0.
    run_session_row(state, op(op_store_profile_value, 1) + " " + operand_text(tag_local_variable, 1),
                    "bench dispatch profiles");
}
BENCHMARK(BM_dispatch_profiles)->Unit(benchmark::kMillisecond);

// A team's spawn point among 64 entry points with 250 agents of both teams and 20 team markers.
void BM_entry_point_choice(benchmark::State& state) {
    // The mission is passed straight to choose_entry_point, so no game, current mission or program
    // context is set up here.
    auto mission = std::make_unique<Mission>();
    // Places the entries on an 8 by 8 grid with steps of 20. Entry 9 is at (20, 20) and entry 63
    // at (140, 140).
    for (int i = 0; i < mission_entry_count; ++i)
        mission->entry_points[i].current.o = {static_cast<float>(i % 8) * 20.0f,
                                              static_cast<float>(i / 8 % 8) * 20.0f, 0.0f, 1.0f};
    for (int i = 0; i < 250; ++i) {
        Agent& agent = *mission->agents.record_at(mission->agents.allocate());
        agent.reset();
        agent.is_horse = 0;
        agent.life_state = life_alive;
        agent.team = i % 2;
        // Ten rows of 25 agents, 6 apart in x and 15 in y, so agent 249 stands at (144, 135). This
        // covers the area of the entry grid, and the alternating teams are mixed all over it.
        agent.position = {static_cast<float>(i % 25) * 6.0f, static_cast<float>(i / 25) * 15.0f, 0.0f, 0.0f};
    }
    // The kinds link markers to teams: team 0 looks for kind 1 and team 1 for kind 2. The markers
    // below get 1 + i % 2, so even ones belong to team 0 and odd ones to team 1.
    mission->team_marker_kinds[0] = 1;
    mission->team_marker_kinds[1] = 2;
    for (int i = 0; i < mission_team_marker_count; ++i) {
        const int id = mission->mission_objects.allocate();
        Mission_object_record& marker = *mission->mission_objects.record_at(id);
        marker.sub_kind_id = 1 + i % 2;
        // The markers form a line across the middle of the grid at y = 70, from x = 0 to x = 133
        // for marker 19.
        marker.frame.o = {static_cast<float>(i) * 7.0f, 70.0f, 0.0f, 1.0f};
        mission->team_markers[i] = id;
    }
    const std::uint32_t flags = entry_far_enemy_penalty | entry_team_0_far_from_32 | entry_team_0_near_0;
    std::int64_t team = 0;
    for (auto _ : state) {
        // The result is not used otherwise, so DoNotOptimize keeps the compiler from dropping the
        // call.
        benchmark::DoNotOptimize(choose_entry_point(*mission, team, flags));
        // Switches between team 0 and team 1, so the reported time is an average over both.
        team ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_entry_point_choice)->Unit(benchmark::kMicrosecond);

} // namespace
