// The mission frame over a full battle: 1,000 agents (two teams in nine divisions each, 100 of them
// horses), 300 mission objects (50 timed), 200 corpses at the corpse limit, no physics world. Three
// runs of 132 frames of 1/60 s (two division blocks): agents whose own updates return at once (the
// frame's own share), and agents whose updates run every step (bare agents: no troop, items, action
// set or AI mesh, so that the other subsystems' steps find little to do). The per-frame time is the
// "frame" counter; the division block alone is timed on its own.
#include "program/src/agents/Agent.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int agent_count = 1000;
constexpr int object_count = 300;
constexpr int timed_objects = 50;
constexpr int corpse_count = 200;
constexpr int frames_per_run = 132;
constexpr float frame_time = 1.0f / 60.0f;

enum Agent_mode { returning_at_once = 0, every_step = 1 };

struct Battle {
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    std::vector<std::unique_ptr<qorEntity>> bodies;

    explicit Battle(Agent_mode mode) {
        physics_manager().reset();
        reset_clocks();
        set_current_mission(mission.get());
        Mission& m = *mission;
        m.scene = new qorScene(0.0f, 0.0f, 400.0f, 400.0f, 8, 8, mission_clock);
        auto* ground = new qorQuad({0, 0, 0, 0}, {400, 0, 0, 0}, {400, 400, 0, 0}, {0, 400, 0, 0});
        ground->transform(qorFrame{});
        m.scene->add_body_part(ground);
        m.scene_max_x = m.scene_max_y = m.playable_max_x = m.playable_max_y = 400.0f;
        m.reset_for_start();
        m.division_timer.restart();
        for (int team = 0; team < 2; ++team)
            for (int d = 0; d < default_division_count; ++d)
                m.teams[team].divisions[d].order_position = {50.0f + 30.0f * static_cast<float>(d),
                                                             100.0f + 200.0f * static_cast<float>(team), 0.0f,
                                                             0.0f};
        for (int i = 0; i < agent_count; ++i) {
            Agent& agent = *m.agents.record_at(m.agents.allocate());
            agent.reset();
            agent.is_horse = i % 10 == 9 ? 1 : 0;
            agent.controller = controller_ai;
            agent.life_state = life_alive;
            agent.team = agent.group_no = i % 2;
            agent.division = (i / 2) % default_division_count;
            agent.position = {
                20.0f + 1.2f * static_cast<float>(i % 300),
                100.0f + 200.0f * static_cast<float>(i % 2) + 1.2f * static_cast<float>(i / 300), 0.0f, 0.0f};
            agent.ai.target_agent = (i + 1) % agent_count;
            if (mode == returning_at_once) {
                agent.body_state = body_state_handed_over;
            } else {
                agent.set_position(true);
                bodies.push_back(std::make_unique<qorEntity>());
                agent.body_entity = bodies.back().get();
            }
        }
        for (int i = 0; i < object_count; ++i) {
            Mission_object_record& object = *m.mission_objects.record_at(m.mission_objects.allocate());
            object.fill(i < timed_objects ? 8 : 0, 0, 0, qorFrame{}, nullptr);
            if (i < timed_objects) object.set_lifetime(1.0e6f);
        }
        config.corpse_limit = corpse_count;
        for (int i = 0; i < corpse_count; ++i) {
            qorEntity* corpse = m.scene->create_entity(0);
            corpse->frame.o = {10.0f + static_cast<float>(i), 380.0f, 0.0f, 1.0f};
            m.corpses.push_back(corpse);
        }
        m.update_frame(frame_time, false); // the grid and the first division block
    }
    ~Battle() {
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            mission->agents.record_at(id)->body_entity = nullptr;
        mission.reset();
    }
};

void BM_mission_frame(benchmark::State& state) {
    Battle battle(static_cast<Agent_mode>(state.range(0)));
    Mission& m = *battle.mission;
    for (auto _ : state)
        for (int frame = 0; frame < frames_per_run; ++frame)
            m.update_frame(frame_time, false);
    if (static_cast<int>(m.corpses.size()) != corpse_count) state.SkipWithError("the corpse list changed");
    state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations() * frames_per_run),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_mission_frame)
    ->ArgName("agents")
    ->Arg(returning_at_once)
    ->Arg(every_step)
    ->Unit(benchmark::kMicrosecond);

// Members, merges, ranks, offsets, facings and attacker counts of both teams.
void BM_division_block(benchmark::State& state) {
    Battle battle(returning_at_once);
    Mission& m = *battle.mission;
    for (auto _ : state) {
        m.formation_timer.reset(1.0f);
        m.update_divisions();
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
}
BENCHMARK(BM_division_block)->Unit(benchmark::kMicrosecond);

} // namespace
