// The translation template export over a large module: 10,000 troop records (two lines each), half of
// them translated, written as templates in both modes. Includes the durable file replacements.
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Translation_templates.h"
#include "program/src/data/Troop.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int record_count = 10000;

// Changes state shared by the whole process: the working folder, the app host, the current game
// and the string table. Only one may exist at a time. The destructor undoes all of it but the
// working folder, which the benchmark puts back.
struct Template_module {
    Template_module() {
        folder = std::filesystem::temp_directory_path() / "sorvantel-bench-templates";
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        set_app_host(translations);
        game.troop_count = record_count;
        game.troops = std::make_unique<Troop[]>(record_count);
        game.player_troop = 0;
        for (int i = 0; i < record_count; ++i) {
            Troop& troop = game.troops[i];
            const std::string n = std::to_string(i);
            troop.id = ("trp_soldier_" + n).c_str();
            troop.name = ("Soldier " + n).c_str();
            troop.plural_name = ("Soldiers " + n).c_str();
            // Odd records get a translation under their id: trp_soldier_1 has "Krieger 1",
            // trp_soldier_0 has none.
            if (i % 2) language_string_table.set_text(troop.id, ("Krieger " + n).c_str());
        }
        // Lent only when all the records are filled in; the destructor takes it back before the
        // member game is destroyed.
        lend_current_game(&game);
    }
    ~Template_module() {
        reset_app_host();
        clear_current_game();
        language_string_table.clear();
        std::filesystem::remove_all(folder);
    }
    Game_data_app_host translations;
    Game game;
    std::filesystem::path folder;
};

void BM_translation_templates(benchmark::State& state) {
    // Read before Template_module changes the working folder. The inner block makes its destructor
    // run first, then the old folder is restored.
    const std::filesystem::path previous = std::filesystem::current_path();
    {
        Template_module module;
        const bool mark = state.range(0) != 0;
        std::string failed;
        for (auto _ : state) {
            // Success needs both a true result and an empty failed string.
            if (!export_translation_templates(mark, failed) || !failed.empty())
                state.SkipWithError("not written");
        }
    }
    std::filesystem::current_path(previous);
}
BENCHMARK(BM_translation_templates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
