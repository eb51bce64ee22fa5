// The battle state's own costs with 1,000 agents on a flat 200 m scene: the agent frame driver on bare
// agents (no troop, items, action set or mission: the steps of the other subsystems find little to
// do; two update passes and the post-update), spawning
// and removing an agent, and a 3 m neighbour query in a dense block. Figures per agent or per
// operation are the reported time divided by the items (see items_per_second); the driver also
// reports the allocations it made per frame.
#include "program/src/agents/Agent.h"
#include "program/src/missions/Mission.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include "bench/bench_allocations.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int agent_count = 1000;
constexpr int block_side = 32;        // agents per row of the dense block
constexpr float block_spacing = 1.2f; // about 20 agents within 3 m of each

struct Battle {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    std::vector<std::unique_ptr<qorEntity>> bodies;

    Battle() {
        set_current_mission(mission.get());
        mission->scene = new qorScene(0.0f, 0.0f, 200.0f, 200.0f, 6, 6, mission_clock);
        auto* ground = new qorQuad({0, 0, 0, 0}, {200, 0, 0, 0}, {200, 200, 0, 0}, {0, 200, 0, 0});
        ground->transform(qorFrame{});
        mission->scene->add_body_part(ground);
        mission->playable_max_x = 200.0f;
        mission->playable_max_y = 200.0f;
        for (int i = 0; i < agent_count; ++i) {
            Agent& agent = *mission->agents.record_at(mission->agents.allocate());
            agent.reset();
            agent.is_horse = i % 5 == 0 ? 1 : 0;
            agent.controller = controller_ai;
            agent.life_state = life_alive;
            agent.position = {50.0f + block_spacing * static_cast<float>(i % block_side),
                              50.0f + block_spacing * static_cast<float>(i / block_side), 0.0f, 0.0f};
            agent.set_position(true);
            bodies.push_back(std::make_unique<qorEntity>());
            agent.body_entity = bodies.back().get();
        }
    }
    ~Battle() {
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            mission->agents.record_at(id)->body_entity = nullptr;
        mission.reset();
    }
};

// The mission frame's agent part: humans first, then horses, then every post-update.
void run_agent_frame(Mission& mission, float dt) {
    for (int pass = 0; pass < 2; ++pass)
        for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
            Agent& agent = *mission.agents.record_at(id);
            if ((agent.is_horse == 1) == (pass == 1)) agent.update(dt);
        }
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
        mission.agents.record_at(id)->post_update();
}

void BM_agent_frame_driver(benchmark::State& state) {
    Battle battle;
    run_agent_frame(*battle.mission, 0.016f); // every agent in the grid
    long frames = 0;
    const long before = bench_allocations.load();
    for (auto _ : state) {
        Clocks[mission_clock] += 1600;
        run_agent_frame(*battle.mission, 0.016f);
        ++frames;
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench_allocations.load() - before) / static_cast<double>(frames);
    state.SetItemsProcessed(state.iterations() * agent_count);
}
BENCHMARK(BM_agent_frame_driver);

void BM_spawn_and_remove(benchmark::State& state) {
    Battle battle;
    Mission& mission = *battle.mission;
    float x = 20.0f;
    for (auto _ : state) {
        const int id = mission.agents.allocate();
        Agent& agent = *mission.agents.record_at(id);
        agent.reset();
        agent.is_horse = 0;
        agent.life_state = life_alive;
        agent.position = {x, 150.0f, 0.0f, 0.0f};
        agent.set_position(true);
        mission.remove_agent(id, false);
        x = x > 180.0f ? 20.0f : x + 0.7f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_spawn_and_remove);

void BM_neighbour_query_3m(benchmark::State& state) {
    Battle battle;
    Mission& mission = *battle.mission;
    int id = 0;
    long found_total = 0;
    for (auto _ : state) {
        const Agent& centre = *mission.agents.record_at(id);
        Agent_grid_query query;
        int found = 0;
        for (bool more = mission.agent_grid.begin_query(centre.position.x, centre.position.y, 3.0f, query);
             more; more = mission.agent_grid.next_in_query(query)) {
            const Agent& other = *query.agent();
            const float dx = other.position.x - centre.position.x;
            const float dy = other.position.y - centre.position.y;
            if (dx * dx + dy * dy < 9.0f) ++found;
        }
        benchmark::DoNotOptimize(found);
        found_total += found;
        id = id + 1 < agent_count ? id + 1 : 0;
    }
    state.counters["found_per_query"] =
        static_cast<double>(found_total) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_neighbour_query_3m);

void BM_sizeof_agent(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(sizeof(Agent));
    state.counters["sizeof_Agent"] = static_cast<double>(sizeof(Agent));
}
BENCHMARK(BM_sizeof_agent)->Iterations(1);

} // namespace
