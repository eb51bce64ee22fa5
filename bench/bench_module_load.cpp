// Reading a large module: 1000 item kinds, 1000 troops with full inventories and 3000 scripts, from
// files, through the readers the loader uses. Bytes per second count the three files' sizes.
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorIO_Stream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each count goes into its file's header and sets the number of records. The first two also bound
// the indices written inside the troop records, so changing one keeps header, records and
// references in step.
constexpr int kind_count = 1000;
constexpr int troop_count = 1000;
constexpr int script_count = 3000;

std::string item_kinds_text() {
    std::string s = "itemsfile version 3\n" + std::to_string(kind_count) + "\n";
    for (int i = 0; i < kind_count; ++i) {
        const std::string n = std::to_string(i);
        // The number after the meshes cycles through 1 to 19: kind 0 gets 1, kind 18 gets 19, kind
        // 19 gets 1 again.
        s += "itm_kind_" + n + " Kind_" + n + " Kinds_" + n + " 2 mesh_" + n + " 0 mesh_" + n +
             "_tagged 1152921504606846976\n " + std::to_string(1 + i % 19) + " 0 " + std::to_string(10 + i) +
             " 4398046511104 1.5\n 100 2 10 4 8 60 95 40 90 20 274 25\n 2 1 3\n 0\n";
    }
    return s;
}

std::string troops_text() {
    std::string s = "troopsfile version 2\n" + std::to_string(troop_count) + "\n";
    for (int t = 0; t < troop_count; ++t) {
        const std::string n = std::to_string(t);
        // Each troop points at the next by index; the modulo sends the last one, 999, back to 0
        // instead of to a troop that does not exist.
        s += "trp_troop_" + n + " Troop_" + n + " Troops_" + n + " Title_" + n + " 0 0 0 1 " +
             std::to_string((t + 1) % troop_count) + " 0\n";
        // Item indices step on by 64 a troop and wrap inside the kinds: troop 16 starts at 1024 %
        // 1000 = 24. The second number is (k % 43) shifted, at most 42 << 24 = 704643072, which
        // still fits an int.
        for (int k = 0; k < troop_file_inventory_size; ++k)
            s += " " + std::to_string((t * 64 + k) % kind_count) + " " + std::to_string(k % 43 << 24);
        s += "\n 10 9 8 7 " + std::to_string(1 + t % 40) + "\n 100 90 80 70 60 50 40\n 1 2 3 4 5 6\n";
        s += " 4 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
    }
    return s;
}

// Each script: thirty statements of assignments, additions and comparisons on globals and locals.
std::string scripts_text() {
    std::string s = "scriptsfile version 1\n" + std::to_string(script_count) + "\n";
    for (int i = 0; i < script_count; ++i) {
        // The 30 must equal the statements written below: ten rounds of three, each an opcode, its
        // operand count 2 and two operands.
        s += "script_" + std::to_string(i) + " -1.000000\n 30";
        for (int op = 0; op < 10; ++op)
            s += " 2133 2 144115188075855872 " + std::to_string(op) +
                 " 2105 2 1224979098644774912 1"
                 " 31 2 144115188075855872 3";
        s += "\n";
    }
    return s;
}

struct Module_files {
    std::filesystem::path folder;
    std::int64_t bytes = 0;

    Module_files() {
        // The folder name is fixed, so files left by an interrupted run are simply overwritten.
        folder = std::filesystem::temp_directory_path() / "sorv_bench_module_load";
        std::filesystem::create_directories(folder);
        write("item_kinds1.txt", item_kinds_text());
        write("troops.txt", troops_text());
        write("scripts.txt", scripts_text());
    }
    ~Module_files() { std::filesystem::remove_all(folder); }
    void write(const char* name, const std::string& text) {
        // Binary mode keeps newlines as they are, so the text's size is the file's size. The
        // temporary stream closes at the end of the statement, before anything reads the file.
        std::ofstream(folder / name, std::ios::binary) << text;
        bytes += static_cast<std::int64_t>(text.size());
    }
    std::string path(const char* name) const { return (folder / name).string(); }
};

void BM_load_large_module(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the files are written once, outside the timed loop, and removed at exit.
    static Module_files files;
    for (Skill& skill : skills)
        skill.max_level = 10;
    Game game;
    game.faction_count = 4;
    for (auto _ : state) {
        // Fresh streams start each iteration at the top of the files, so opening them is timed
        // too.
        qorInput_text_file_stream kinds;
        kinds.open(files.path("item_kinds1.txt").c_str());
        read_item_kinds(kinds);
        qorInput_text_file_stream troops;
        troops.open(files.path("troops.txt").c_str());
        read_troops(game, troops);
        qorInput_text_file_stream scripts;
        scripts.open(files.path("scripts.txt").c_str());
        script_table.read(scripts);
        benchmark::DoNotOptimize(game.troops[troop_count - 1].experience);
    }
    state.SetBytesProcessed(state.iterations() * files.bytes);
    state.counters["file_MB"] = static_cast<double>(files.bytes) / 1e6;
    // The kinds live outside the Game, so they are released by hand, after the loop and untimed.
    free_item_kinds();
}
BENCHMARK(BM_load_large_module)->Unit(benchmark::kMillisecond);

} // namespace
