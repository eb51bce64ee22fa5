// The campaign frame on the 10,000-face map: parties patrolling, travelling between towns, hunting,
// fleeing and standing, at the default time multiplier of 0.15 h a second and frames of 0.1 s.
// One iteration is one Game::update_campaign_map; median_frame_ms and worst_frame_ms are the middle
// and the slowest of the timed frames, and allocations_per_frame must stay 0 once warm. The label,
// `campaign <hex>`, fingerprints the state the fixed number of frames left behind.
#include "bench/bench_allocations.h"
#include "bench/bench_campaign_map.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int town_count = 20;

// The label materials a party placed on the map takes for its name ("map_legend" and its outline), as
// the program's core materials give them; this headless campaign loads no resource file.
void register_label_materials() {
    for (const char* name : {"map_legend", "map_legend_outline"}) {
        const auto& known = resource_manager.materials;
        if (std::any_of(known.begin(), known.end(), [&](const qorMaterial* m) { return m->name == name; }))
            continue;
        qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
        material->name = name;
        resource_manager.register_resource(material, "core_materials", 0);
    }
}

// A land quad: plains or forest, away from the river and the mountains.
bool land(int column, int row) {
    const int t = terrain_of(column, row);
    return t == 2 || t == 3;
}

int place(Game& game, int column, int row, int count, int faction) {
    while (!land(column, row))
        column = (column + 7) % side;
    const int id = game.create_party();
    Party& p = game.parties.get(id);
    p.position[0] = map_x(column);
    p.position[1] = map_x(row);
    p.place_on_map();
    p.add_troops(game, 1, count, 0, 0, true);
    p.faction = faction;
    p.ai_bits = 0x2C;
    p.base_speed = 4.0f + static_cast<float>(count % 5) * 0.3f;
    p.changed = 0;
    return id;
}

// parties: 60 % patrolling bandits, 20 % lords between towns, 10 % hunting, 5 % fleeing, 5 % static.
std::unique_ptr<Game> make_campaign(int parties) {
    auto game = make_bench_game();
    const int statics = parties / 20;
    std::vector<int> towns;
    for (int k = 0; k < statics; ++k) {
        const int id = place(*game, (k * 37) % side, (k * 53 + 11) % side, 10, 1);
        game->parties.get(id).flags |= party_flag_static;
        if (static_cast<int>(towns.size()) < town_count) towns.push_back(id);
    }
    game->main_party_id = towns[0];
    std::vector<int> bandits, lords;
    for (int k = 0; k < parties * 6 / 10; ++k) {
        const int id = place(*game, (k * 29 + 3) % side, (k * 41 + 7) % side, 4 + k % 6, 0);
        Party& p = game->parties.get(id);
        p.default_behaviour = p.behaviour = behaviour_patrol_point;
        std::copy(p.position, p.position + 2, p.default_point);
        std::copy(p.position, p.position + 2, p.behaviour_point);
        bandits.push_back(id);
    }
    for (int k = 0; k < parties / 5; ++k) {
        const int id = place(*game, (k * 17 + 5) % side, (k * 23 + 19) % side, 20, 1);
        Party& p = game->parties.get(id);
        p.default_behaviour = p.behaviour = behaviour_travel_to_party;
        p.default_target = p.behaviour_target = towns[static_cast<std::size_t>(k) % towns.size()];
        lords.push_back(id);
    }
    for (int k = 0; k < parties / 10; ++k) {
        const int id = place(*game, (k * 31 + 13) % side, (k * 11 + 29) % side, 12, 1);
        Party& p = game->parties.get(id);
        p.default_behaviour = p.behaviour = behaviour_attack;
        p.default_target = p.behaviour_target = bandits[static_cast<std::size_t>(k * 7) % bandits.size()];
    }
    for (int k = 0; k < parties / 20; ++k) {
        const int id = place(*game, (k * 43 + 17) % side, (k * 19 + 3) % side, 3, 0);
        Party& p = game->parties.get(id);
        p.default_behaviour = p.behaviour = behaviour_flee;
        p.default_target = p.behaviour_target = lords[static_cast<std::size_t>(k) % lords.size()];
    }
    for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
         game->parties.next_valid_id(id))
        game->parties.get(id).apply_behaviour(*game);
    game->time_mode = 2;
    return game;
}

// A fingerprint of where the campaign went: both shared generators' seeds, the campaign clock and
// hours handled, and every party's id, place, behaviour and stacks. A change meant only to be faster
// leaves it as it was.
std::string campaign_fingerprint(const Game& game) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i)
            h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    };
    mix(&Random_seed, sizeof Random_seed);
    mix(&Random_seed_2, sizeof Random_seed_2);
    mix(&Clocks[campaign_clock], sizeof Clocks[campaign_clock]);
    mix(&game.elapsed_hours, sizeof game.elapsed_hours);
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id)) {
        const Party& p = game.parties.get(id);
        const std::int32_t states[] = {id, p.behaviour, p.behaviour_target, p.stack_count};
        mix(states, sizeof states);
        mix(p.position, sizeof p.position);
        for (int k = 0; k < p.stack_count; ++k) {
            const Troop_stack& s = p.stacks[static_cast<std::size_t>(k)];
            const std::int32_t stack[] = {s.troop, s.count, s.wounded, s.flags};
            mix(stack, sizeof stack);
            mix(&s.xp, sizeof s.xp);
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "campaign %016llx", static_cast<unsigned long long>(h));
    return text;
}

void BM_campaign_step(benchmark::State& state) {
    register_label_materials();
    load_map();
    module_settings.time_multiplier = 0.15f;
    std::unique_ptr<Game> game = make_campaign(static_cast<int>(state.range(0)));
    // Warm: paths searched, buffers grown, a whole campaign day gone by (1,600 frames), so that the
    // daily routine's first run is behind too.
    for (int k = 0; k < 2000; ++k)
        game->update_campaign_map(0.1f);
    std::vector<double> frame_ms;
    frame_ms.reserve(static_cast<std::size_t>(state.max_iterations));
    // The map view ages the tracks away; without it here the list only grows, so it gets its room
    // beforehand.
    game->map_tracks.reserve(game->map_tracks.size() + 100000);
    const long before = allocation_count();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        game->update_campaign_map(0.1f);
        frame_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double allocations = static_cast<double>(allocation_count() - before);
    std::sort(frame_ms.begin(), frame_ms.end());
    state.counters["median_frame_ms"] = frame_ms[frame_ms.size() / 2];
    state.counters["worst_frame_ms"] = frame_ms.back();
    state.counters["allocations_per_frame"] = allocations / static_cast<double>(state.iterations());
    state.SetLabel(campaign_fingerprint(*game));
    clear_current_game();
    game.reset();
    release_map();
}
BENCHMARK(BM_campaign_step)->Arg(1000)->Arg(300)->Iterations(1000)->Unit(benchmark::kMillisecond);

} // namespace
