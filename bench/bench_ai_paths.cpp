// The battle AI's share of the frame: path searches between random reachable faces of a 100 x 100
// quad navigation mesh (10,000 faces) crossed by three walls with gaps, which must not allocate once
// warm (allocations_per_search); the nearest-enemy list among 1,000 agents, over the scan table as
// the agent loop asks for it and over the records as any other caller does; and the AI tick's
// per-frame part (timers, the reaction queue and the controls) of 1,000 agents.
#include "bench/bench_allocations.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "qor/core/qorClock.h"
#include "qor/scene/AI_mesh.h"
#include "tests/support/ai_mesh_grid.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int side = 100;
constexpr int agent_count = 1000;

// Walls along columns 25 and 75 and row 50, each with two gaps of three faces.
bool in_wall(int column, int row) {
    if (column == 25 || column == 75) return !((row >= 10 && row < 13) || (row >= 80 && row < 83));
    if (row == 50) return !((column >= 40 && column < 43) || (column >= 90 && column < 93));
    return false;
}

struct Walled_field {
    AI_mesh mesh;
    std::unique_ptr<Ai_mesh_grid> grid;
    std::vector<std::pair<const AI_mesh_face*, const AI_mesh_face*>> pairs;

    Walled_field() {
        grid = std::make_unique<Ai_mesh_grid>(mesh, side, side);
        for (int row = 0; row < side; ++row)
            for (int column = 0; column < side; ++column)
                if (in_wall(column, row)) grid->face(column, row)->enabled = 0;
        static const AI_mesh_face* faces[ai_path_limit];
        static Path_slot slots[ai_path_limit];
        Random_seed = 4242;
        while (pairs.size() < 1000) {
            const int a = random_int(side * side);
            const int b = random_int(side * side);
            const AI_mesh_face* from = grid->faces[static_cast<std::size_t>(a)];
            const AI_mesh_face* to = grid->faces[static_cast<std::size_t>(b)];
            if (!from->enabled || !to->enabled) continue;
            std::int32_t count = 0, expansions = 0;
            if (mesh.find_path(from, to, faces, slots, count, expansions, 0, 0.5f))
                pairs.emplace_back(from, to);
        }
    }
};

void BM_find_path(benchmark::State& state) {
    static Walled_field field;
    static const AI_mesh_face* faces[ai_path_limit];
    static Path_slot slots[ai_path_limit];
    std::size_t next = 0;
    std::int64_t expansions_total = 0;
    std::int64_t searches = 0;
    const long allocations_before = allocation_count();
    for (auto _ : state) {
        const auto& [from, to] = field.pairs[next];
        next = (next + 1) % field.pairs.size();
        std::int32_t count = 0, expansions = 0;
        benchmark::DoNotOptimize(field.mesh.find_path(from, to, faces, slots, count, expansions,
                                                      static_cast<int>(searches & 1), 0.3f));
        expansions_total += expansions;
        ++searches;
    }
    state.SetItemsProcessed(searches);
    state.counters["expansions_per_search"] =
        static_cast<double>(expansions_total) / static_cast<double>(searches > 0 ? searches : 1);
    state.counters["allocations_per_search"] = static_cast<double>(allocation_count() - allocations_before) /
                                               static_cast<double>(searches > 0 ? searches : 1);
}
BENCHMARK(BM_find_path);

// One iteration searches every pair once: a fixed amount of work, for counting instructions
// (valgrind --tool=callgrind --toggle-collect='*BM_find_path_every_pair*').
void BM_find_path_every_pair(benchmark::State& state) {
    static Walled_field field;
    static const AI_mesh_face* faces[ai_path_limit];
    static Path_slot slots[ai_path_limit];
    for (auto _ : state) {
        int horseback = 0;
        for (const auto& [from, to] : field.pairs) {
            std::int32_t count = 0, expansions = 0;
            benchmark::DoNotOptimize(
                field.mesh.find_path(from, to, faces, slots, count, expansions, horseback, 0.3f));
            horseback ^= 1;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(field.pairs.size()));
}
BENCHMARK(BM_find_path_every_pair)->Unit(benchmark::kMillisecond);

// 1,000 agents of two sides spread over 200 x 200 m.
struct Crowd {
    Battle_context battle;
    std::vector<Agent*> agents;

    Crowd() {
        set_current_battle(&battle);
        battle.team_relation = [](const Battle_context&, int own, int other) {
            return own == other ? 1 : -1;
        };
        battle.start_timer.reset(1.0f);
        Random_seed = 777;
        for (int i = 0; i < agent_count; ++i) {
            Agent& a = *battle.agents.record_at(battle.agents.allocate());
            a.reset();
            a.in_use = 1;
            a.is_horse = 0;
            a.life_state = life_alive;
            a.controller = controller_ai;
            a.team = i & 1;
            a.position = {random_float() * 200.0f, random_float() * 200.0f, 0.0f, 0.0f};
            agents.push_back(&a);
        }
    }
};

// Argument 1: as the mission's agent loop asks for the list, over the battle's scan table; 0: outside
// the loop, over the records.
void BM_collect_nearest_enemies(benchmark::State& state) {
    static Crowd crowd;
    set_current_battle(&crowd.battle);
    if (state.range(0) != 0) crowd.battle.scan_table.activate(crowd.battle.agents);
    std::size_t next = 0;
    for (auto _ : state) {
        crowd.agents[next]->collect_nearest_enemies();
        benchmark::DoNotOptimize(crowd.agents[next]->ai.nearest_enemy_count);
        next = (next + 1) % crowd.agents.size();
    }
    crowd.battle.scan_table.deactivate();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_collect_nearest_enemies)->ArgName("scan_table")->Arg(1)->Arg(0);

// Frames between the AI's steps: every timer still running, a reaction waiting in each queue.
void BM_ai_tick_frame(benchmark::State& state) {
    static Crowd crowd;
    set_current_battle(&crowd.battle);
    for (Agent* a : crowd.agents) {
        a->ai.decision_interval = 1e9f;
        a->ai.order_interval = 1e9f;
        a->ai.think_interval = 1e9f;
        a->ai.reactions.clear();
        a->ai.reactions.push_back({0x200, Clocks[mission_clock] + 1000000000});
        a->ai.control.look = {0.3f, 0.9f, 0.1f, 0.0f};
    }
    const long allocations_before = allocation_count();
    for (auto _ : state) {
        for (Agent* a : crowd.agents) {
            float dt = 0.016f;
            a->update_ai(dt);
            a->apply_ai_input(dt, a->control);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
    state.counters["allocations_per_frame"] = static_cast<double>(allocation_count() - allocations_before) /
                                              static_cast<double>(state.iterations());
}
BENCHMARK(BM_ai_tick_frame);

} // namespace
