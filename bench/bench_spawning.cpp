// A battle filling up: 1,000 agents (909 soldiers of the bundled troops, a tenth of them riders, and
// their 91 horses) spawned through the spawn rounds of ten records on flat ground in a real physics
// world, with the head cache warm. Besides the whole, its parts: the troop choice, the equipment
// roll, the body (entity, skeleton, meshes) and the placement on the ground with the entry's ranks.
#include "program/src/agents/Character_model_builder.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"
#include "tests/program/src/missions/Bundled_battle_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int record_count = 10;
constexpr int swordsmen = 409;
constexpr int archers = 409;
constexpr int riders = 91; // a tenth of the 909 soldiers
constexpr int agent_total = swordsmen + archers + 2 * riders;
constexpr int swordsman_troop = 2;
constexpr int archer_troop = 3;
constexpr int rider_troop = 4;

struct Battle {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    int army = -1;

    Battle() {
        load_bundled_soldiers(*game, SORV_DATA_DIR);
        config.battle_size = 0.0f;
        make_flat_battlefield(*mission, 250.0f);

        army = game->create_party();
        game->main_party_id = game->create_party();
        Party& party = game->parties.get(army);
        party.add_troops(*game, swordsman_troop, swordsmen, 0, 0, true);
        party.add_troops(*game, archer_troop, archers, 0, 0, true);
        party.add_troops(*game, rider_troop, riders, 0, 0, true);

        mission_templates = std::make_unique<Mission_template[]>(1);
        mission_template_count = 1;
        Mission_template& t = mission_templates[0];
        t.group_count = record_count;
        t.groups = std::make_unique<Mission_template_group[]>(record_count);
        for (int j = 0; j < record_count; ++j) {
            t.groups[j].entry_point = j;
            t.groups[j].flags_a = 0x2 | 0x2000000; // the player's side, exact counts
        }
        Battle_setup setup;
        setup.player_side_code = 1; // the player's side is list 0
        mission->start(0, 0, 0, setup);
        mission->side_parties[0][0] = army;
        mission->side_party_count[0] = 1;
        for (int e = 0; e < record_count; ++e) {
            qorFrame f;
            f.o = {static_cast<float>(e % 5) * 40.0f - 80.0f, static_cast<float>(e / 5) * 80.0f - 40.0f, 0.0f,
                   1.0f};
            Entry_record& entry = mission->entry_points[e];
            entry.base = entry.current = entry.previous = f;
        }
        fill(); // the head cache warms up
    }
    ~Battle() {
        mission.reset();
        physics_manager().reset();
        clear_current_game();
        game.reset();
        mission_templates.reset();
        mission_template_count = 0;
    }

    // Every soldier back in the party and the records full again.
    void reset() {
        mission->remove_all_agents_and_spawned_objects();
        mission->reset_party_spawn_counts(army);
        for (int t = 0; t < game->troop_count; ++t)
            game->troops[t].spawned = 0;
        for (int j = 0; j < record_count; ++j) {
            mission_templates[0].groups[j].agents_left = 0;
            mission->add_spawn_troops(j, (swordsmen + archers + riders) / record_count + 1);
        }
    }
    int agents_made() const {
        int n = 0;
        for (int id = mission->agents.first_used(); id < mission->agents.count; mission->agents.next_used(id))
            ++n;
        return n;
    }
    // The rounds of as many frames as it takes: a stack that loses its draw waits, and a round in
    // which every record lost ends the frame's rounds.
    void spawn_all() {
        for (int frame = 0; frame < 100; ++frame) {
            mission->spawn_reinforcement_rounds();
            bool waiting = false;
            for (int j = 0; j < record_count; ++j)
                waiting = waiting ||
                          (mission_templates[0].groups[j].agents_left > 0 && !mission->spawn_exhausted[j]);
            if (!waiting) break;
        }
    }
    void fill() {
        reset();
        spawn_all();
        if (agents_made() != agent_total) {
            std::fprintf(stderr, "made %d of %d agents\n", agents_made(), agent_total);
            std::abort();
        }
    }
};

Battle& battle() {
    static Battle b;
    return b;
}

void BM_spawn_rounds(benchmark::State& state) {
    Battle& b = battle();
    for (auto _ : state) {
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
        b.spawn_all();
    }
    state.SetItemsProcessed(state.iterations() * agent_total);
    state.counters["agents"] = static_cast<double>(b.agents_made());
}
BENCHMARK(BM_spawn_rounds)->Unit(benchmark::kMillisecond);

// The choice of party, stack and troop for every soldier.
void BM_troop_choice(benchmark::State& state) {
    Battle& b = battle();
    for (auto _ : state) {
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
        for (int n = 0; n < swordsmen + archers + riders; ++n)
            benchmark::DoNotOptimize(b.mission->choose_spawn_troop(n % record_count));
    }
    state.SetItemsProcessed(state.iterations() * (swordsmen + archers + riders));
}
BENCHMARK(BM_troop_choice)->Unit(benchmark::kMillisecond);

// The equipment roll of every soldier.
void BM_equipment_roll(benchmark::State& state) {
    Battle& b = battle();
    const int troops[3] = {swordsman_troop, archer_troop, rider_troop};
    for (auto _ : state)
        for (int n = 0; n < swordsmen + archers + riders; ++n)
            b.game->troops[troops[n % 3]].choose_equipment(n);
    state.SetItemsProcessed(state.iterations() * (swordsmen + archers + riders));
}
BENCHMARK(BM_equipment_roll)->Unit(benchmark::kMillisecond);

// Entity, skeleton, capsule and meshes of the spawned agents, made again.
void BM_bodies(benchmark::State& state) {
    Battle& b = battle();
    b.fill();
    Mission& m = *b.mission;
    for (auto _ : state) {
        for (int id = m.agents.first_used(); id < m.agents.count; m.agents.next_used(id)) {
            Agent& agent = *m.agents.record_at(id);
            state.PauseTiming();
            if (agent.body_entity) {
                qorEntity* entity = agent.body_entity;
                agent.detach_body_entity();
                m.scene->remove_entity(entity->id);
                agent.body_entity = nullptr;
            }
            for (qorMeta_mesh*& mesh : agent.body_meshes)
                mesh = nullptr;
            state.ResumeTiming();
            const qorSkeleton_model* model =
                agent.is_horse_agent() ? resource_manager.get_skeleton_model("skel_horse")
                                       : skin_table.skins[static_cast<std::size_t>(agent.skin_no)].skeleton;
            create_agent_body_entity(agent, *m.scene, model);
            rebuild_agent_model(agent);
        }
    }
    state.SetItemsProcessed(state.iterations() * m.agents.count);
}
BENCHMARK(BM_bodies)->Unit(benchmark::kMillisecond);

// The ground search with grid and body moves, and the entry's next spot, for every agent.
void BM_placement(benchmark::State& state) {
    Battle& b = battle();
    b.fill();
    Mission& m = *b.mission;
    for (auto _ : state) {
        state.PauseTiming();
        for (int e = 0; e < record_count; ++e)
            m.reset_entry_record(e);
        state.ResumeTiming();
        int n = 0;
        for (int id = m.agents.first_used(); id < m.agents.count; m.agents.next_used(id), ++n) {
            Agent& agent = *m.agents.record_at(id);
            const int entry = n % record_count;
            agent.position = m.entry_points[entry].current.o;
            agent.set_position(true);
            m.advance_entry_spawn_position(entry);
        }
    }
    state.SetItemsProcessed(state.iterations() * m.agents.count);
}
BENCHMARK(BM_placement)->Unit(benchmark::kMillisecond);

} // namespace
