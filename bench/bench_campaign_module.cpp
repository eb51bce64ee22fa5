// The bundled module's new campaign on its own map, headless: the module loaded as the program loads
// it, a new game started through the loading steps the main menu's New Game takes (game_start run by
// the map set-up), then campaign frames of 0.5 s at the module's time multiplier with time running,
// each firing the simple triggers and checking the triggers, so that the module's scripts run all
// along. The system's milliseconds (the new game's seed) come from a held clock, so every run plays
// the same campaign.
// One iteration is one Game::update_campaign_map; median_frame_ms and worst_frame_ms are the middle and
// the slowest frame. The label, `module campaign <hex>`, fingerprints what the frames left behind: the
// shared generators' seeds, the campaign clock, every party's id, place and stacks, the global
// variables and registers 0-127. A change meant only to be faster leaves it as it was.
#include "tests/program/src/app/Bundled_module_session.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"
#include "program/src/services/System_service.h"
#include "qor/core/qorClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int campaign_frames = 3200; // 0.5 s each at 0.25 h a second: 400 hours, over 16 days
constexpr float frame_seconds = 0.5f;

std::uint32_t held_ms = 0;
std::uint32_t next_held_ms() {
    return held_ms += 7919;
}

Bundled_module_session& module_session() {
    static Bundled_module_session* s = [] {
        auto* opened = new Bundled_module_session;
        opened->install_hooks();
        if (!opened->open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path())) {
            std::fprintf(stderr, "bench_campaign_module: the bundled module did not load\n");
            std::exit(1);
        }
        return opened;
    }();
    return *s;
}

// A new campaign of the loaded module, as New Game starts one: the running game gone, then the loading
// steps in new-campaign mode. The session's game from then on; null when the load failed.
Game* start_new_campaign() {
    module_session().game = nullptr;
    clear_current_game();
    release_map(); // an earlier campaign's map and its view go, as a module switch takes them
    reset_clocks();
    reset_random_generators();
    held_ms = 0;
    hold_milliseconds(next_held_ms);
    Savegame_loader loading;
    loading.mode = 0;
    loading.slot = 0;
    Savegame_load_result result;
    while ((result = loading.load_savegame_step()) == Savegame_load_result::running) {
    }
    if (result != Savegame_load_result::done) {
        std::fprintf(stderr, "bench_campaign_module: the new campaign did not start: %s\n",
                     loading.error.c_str());
        return nullptr;
    }
    module_session().game = current_game;
    return current_game;
}

std::string module_campaign_fingerprint(const Game& game) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i)
            h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    };
    mix(&Random_seed, sizeof Random_seed);
    mix(&Random_seed_2, sizeof Random_seed_2);
    mix(&Clocks[campaign_clock], sizeof Clocks[campaign_clock]);
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id)) {
        const Party& p = game.parties.get(id);
        const std::int32_t states[] = {id, p.stack_count};
        mix(states, sizeof states);
        mix(p.position, sizeof p.position);
        for (int k = 0; k < p.stack_count; ++k) {
            const Troop_stack& s = p.stacks[static_cast<std::size_t>(k)];
            const std::int32_t stack[] = {s.troop, s.count, s.wounded, s.flags};
            mix(stack, sizeof stack);
            mix(&s.xp, sizeof s.xp);
        }
    }
    const Slot_array& globals = global_variables();
    mix(&globals.count, sizeof globals.count);
    for (std::int64_t i = 0; i < globals.count; ++i) {
        const std::int64_t v = globals.get(i);
        mix(&v, sizeof v);
    }
    mix(game_session().registers, sizeof(std::int64_t) * 128);
    char text[48];
    std::snprintf(text, sizeof text, "module campaign %016llx", static_cast<unsigned long long>(h));
    return text;
}

void BM_module_campaign(benchmark::State& state) {
    Game* game = start_new_campaign();
    if (!game) {
        state.SkipWithError("the new campaign did not start");
        return;
    }
    game->time_mode = 2;
    std::vector<double> frame_ms;
    frame_ms.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        game->update_campaign_map(frame_seconds);
        frame_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(frame_ms.begin(), frame_ms.end());
    state.counters["median_frame_ms"] = frame_ms[frame_ms.size() / 2];
    state.counters["worst_frame_ms"] = frame_ms.back();
    state.counters["campaign_hours"] = static_cast<double>(game->elapsed_hours);
    state.SetLabel(module_campaign_fingerprint(*game));
    hold_milliseconds(nullptr);
}
BENCHMARK(BM_module_campaign)->Iterations(campaign_frames)->Unit(benchmark::kMillisecond);

} // namespace
