// Saving and loading a large campaign: 1,000 parties with 5,000 troop stacks, 1,000 troops with
// full inventories, 2,000 map events, 100,000 global variables and slots on every record. The save
// includes the write check and the syncs; the load reads the header and the checked state into a
// freshly prepared game. The counters give the file's size.
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Save_input_stream.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int party_count = 1000;
constexpr int stacks_per_party = 5;
constexpr int troop_count = 1000;
constexpr int event_count = 2000;
constexpr int global_count = 100000;
// Three uses must agree on this number: Bench_home allocates this many item kinds, campaign()
// fills the slots of the same many, and the inventories take their kinds modulo it.
constexpr int kind_count = 200;
constexpr int slots_per_record = 16;

// The seed is the record's index, so neighbouring records hold different values: seed 2 writes 62
// to 77, seed 3 writes 93 to 108.
void fill_slots(Slot_array& slots, int seed) {
    for (int i = 0; i < slots_per_record; ++i)
        slots.set(i, seed * 31 + i);
}

// The module part: what load_module_data would leave.
std::unique_ptr<Game> module_game() {
    auto game = std::make_unique<Game>();
    game->set_identity("Bench", 0, false);
    game->module_data_loaded = 1;
    game->troop_count = troop_count;
    game->troops = std::make_unique<Troop[]>(troop_count);
    game->faction_count = 8;
    game->factions = std::make_unique<Faction[]>(8);
    for (int i = 0; i < 8; ++i)
        game->factions[i].relations.assign(8, 0.0f);
    game->quest_count = 20;
    game->quests = std::make_unique<Quest[]>(20);
    return game;
}

// Builds on module_game() and also writes to state outside the returned game, the global variables
// and item_kinds. A Bench_home must exist first, since it allocates the item kinds that the last
// loop fills.
std::unique_ptr<Game> campaign() {
    auto game = module_game();
    for (int t = 0; t < troop_count; ++t) {
        Troop& troop = game->troops[t];
        troop.flags = t % 10 == 0 ? troop_flag_hero : 0;
        troop.level = 1 + t % 60;
        troop.faction = t % 8;
        for (int i = 0; i < troop_inventory_size; ++i)
            troop.inventory[i].kind = (t + i) % kind_count;
        fill_slots(troop.slots, t);
    }
    for (int i = 0; i < 8; ++i)
        fill_slots(game->factions[i].slots, i);
    for (int i = 0; i < 20; ++i)
        fill_slots(game->quests[i].slots, i);
    for (int p = 0; p < party_count; ++p) {
        Party& party = game->parties.get(game->parties.allocate());
        party.string_id = "p_party";
        party.name = "Bench Party";
        party.stack_count = stacks_per_party;
        // The modulo keeps the troop index inside the table: the stacks of party 999 name troops
        // 999, 0, 1, 2 and 3.
        for (int s = 0; s < stacks_per_party; ++s)
            party.stacks[static_cast<std::size_t>(s)] = {10 + s, (p + s) % troop_count, 0, 0, 1, 0, 2.5f};
        fill_slots(party.slots, p);
    }
    for (int e = 0; e < event_count; ++e)
        game->map_events.record_of_slot(game->map_events.allocate()).type = 1;
    // The variables outlive any one game, so they are emptied first; both benchmarks call this
    // function in one process.
    global_variables() = Slot_array();
    for (int g = 0; g < global_count; ++g)
        global_variables().set(g, g * 7);
    for (int k = 0; k < kind_count; ++k)
        fill_slots(item_kinds[k].slots, k);
    return game;
}

// Each benchmark keeps one as a function static, so the set-up runs once per benchmark however
// often the library calls the function. A second instance uses the same directory and replaces the
// item kinds with a new array.
struct Bench_home {
    Bench_home() {
        const std::string home = (std::filesystem::temp_directory_path() / "sorvantel-bench-save").string();
        std::filesystem::create_directories(home);
        setenv("SORVANTEL_HOME", home.c_str(), 1);
        item_kind_count = kind_count;
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
    }
};

void BM_save_game(benchmark::State& state) {
    static Bench_home home;
    std::unique_ptr<Game> game = campaign();
    lend_current_game(game.get());
    for (auto _ : state)
        if (save_game(0) != 0) state.SkipWithError("save failed");
    char path[512];
    get_savegame_file_name(path, 0, "Bench");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    // The lent pointer is cleared before the unique_ptr frees the game, so the current game never
    // points at a destroyed object.
    clear_current_game();
}
BENCHMARK(BM_save_game)->Unit(benchmark::kMillisecond);

void BM_load_game(benchmark::State& state) {
    static Bench_home home;
    {
        // The campaign lives only in this block. It is written to slot 1, the slot the loop opens,
        // and freed before timing starts.
        std::unique_ptr<Game> game = campaign();
        lend_current_game(game.get());
        save_game(1);
        clear_current_game();
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Game> fresh = module_game();
        state.ResumeTiming();
        Save_input_stream stream;
        Savegame_header header;
        // The header has to be read first, because read_state goes on from where open_savegame
        // left the stream. If the opening fails, the state is not read.
        if (!open_savegame(stream, header, 1, "Bench") || !fresh->read_state(stream))
            state.SkipWithError(stream.error.c_str());
        state.PauseTiming();
        // Freed by hand while the clock is stopped; left to the end of the iteration, the
        // destructor would run after ResumeTiming and be counted.
        fresh.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_load_game)->Unit(benchmark::kMillisecond);

} // namespace
