// Missiles' share of the battle frame: 500 arrows in flight over 1000 agents (path, sweep and terrain
// test each frame), one shot from the release to the made missile with its entity, mesh and path,
// and the aim spread of 1000 archers.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Missile.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int agent_count = 1000;
constexpr int missile_count = 500;
// Indices into item_kinds; entry 0 is left at its defaults, hence the array of three.
constexpr int kind_bow = 1;
constexpr int kind_arrows = 2;

// A battle set up through the program's globals: current battle, current game, item kinds, random
// seed and mission clock. Because these are shared, two Volleys must not be alive at once; the
// destructor takes back the first three.
struct Volley {
    Battle_context context;
    Game game;
    qorScene scene;
    std::vector<Agent*> agents;
    std::vector<int> missiles;

    Volley() {
        set_current_battle(&context);
        lend_current_game(&game);
        context.team_relation = [](const Battle_context&, int own, int other) {
            return own == other ? 1 : -1;
        };
        context.scene = &scene;
        context.playable_min_x = context.playable_min_y = -200.0f;
        context.playable_max_x = context.playable_max_y = 200.0f;
        // Far below the ground, whose heights lie between 0 and 1.2, so water plays no part in the
        // flights.
        context.water_level = -1000.0f;
        scene.terrain_height_grid = new Terrain_height_grid;
        Terrain_height_grid& grid = *scene.terrain_height_grid;
        grid.origin_x = grid.origin_y = -200.0f;
        grid.cell_size = 4.0f;
        grid.resize(100, 100);
        // 100 cells have 101 corner samples a side, so both loops include 100. Heights take five
        // steps of 0.3 to make the ground uneven: i = 1, j = 0 gives 7 % 5 = 2, or 0.6.
        for (int i = 0; i <= 100; ++i)
            for (int j = 0; j <= 100; ++j) {
                Terrain_height_sample& s = grid.samples[i][j];
                s.height = 0.3f * static_cast<float>((i * 7 + j * 3) % 5);
                s.face0 = s.face1 = 1;
            }
        item_kind_count = 3;
        item_kinds = std::make_unique<Item_kind[]>(3);
        item_kinds[kind_bow].flags = item_type_bow;
        item_kinds[kind_bow].capabilities = 0x1000;
        item_kinds[kind_bow].thrust_damage = 20 | 0x100;
        item_kinds[kind_bow].missile_speed = 50;
        item_kinds[kind_bow].speed_rating = 90;
        item_kinds[kind_arrows].flags = item_type_arrows;
        item_kinds[kind_arrows].max_ammo = 30;
        item_kinds[kind_arrows].weapon_length = 90;
        game.troops = std::make_unique<Troop[]>(1);
        game.troop_count = 1;
        module_settings.air_friction_arrow = 0.002f;
        Random_seed = 12345;
        Clocks[mission_clock] = 100 * ticks_per_unit;
        // Two armies of 500 in ranks 40 m apart.
        for (int i = 0; i < agent_count; ++i) {
            Agent& a = *context.agents.record_at(context.agents.allocate());
            a.in_use = 1;
            a.life_state = life_alive;
            a.is_horse = 0;
            a.troop_no = 0;
            a.team = i % 2;
            a.controller = controller_ai;
            a.hit_points = 1e9f;
            // Even and odd indices alternate between the teams, so i / 2 is the place within the
            // army. Fifty stand in a rank, ten ranks deep, with y from -40 to -26.5 for team 0 and
            // 20 to 33.5 for team 1. Agent 103 has place 51: x = -35.5, y = 21.5.
            const float x = static_cast<float>((i / 2) % 50) * 1.5f - 37.0f;
            const float y = static_cast<float>((i / 2) / 50) * 1.5f + (a.team == 0 ? -40.0f : 20.0f);
            a.position = {x, y, 0.0f, 0.0f};
            a.set_yaw(a.team == 0 ? 0.0f : 3.1415927f);
            a.control.look_dir = a.movement_dir;
            a.items[0].set_kind(kind_bow);
            a.items[1].set_kind(kind_arrows);
            a.wielded_item[0] = 0;
            a.weapon_action_state = 1;
            a.grid_entry = context.agent_grid.insert(&a, a.position.x, a.position.y);
            // The pointer is kept while later agents are allocated, so this relies on records not
            // moving in memory.
            agents.push_back(&a);
        }
        for (int i = 0; i < missile_count; ++i)
            missiles.push_back(launch(i));
    }
    ~Volley() {
        clear_current_game();
        item_kinds.reset();
        item_kind_count = 0;
        // Members are destroyed in reverse order, scene before context, so context must not keep a
        // pointer to it.
        context.scene = nullptr;
        set_current_battle(nullptr);
    }

    // This initialiser runs before the constructor body, so the first 500 missiles have shooters
    // whatever a benchmark sets later.
    bool swept = true; // off: script missiles without a shooter, which skip the sweep

    // Gives missile i a fixed shooter and aim and returns the new missile's id. Doubling i keeps
    // to even indices, so the shooters are all of team 0: missile 7 comes from agent 14. The
    // sideways part of the aim cycles from -0.03 to 0.03 over seven shots, and a start 1.6 above
    // the shooter clears the highest ground.
    int launch(int i) {
        const Agent& shooter = *agents[static_cast<std::size_t>(i * 2 % agent_count)];
        Item bow, arrows;
        bow.set_kind(kind_bow);
        arrows.set_kind(kind_arrows);
        qorVector from = shooter.position;
        from.z += 1.6f;
        qorVector aim{0.01f * static_cast<float>(i % 7 - 3), shooter.team == 0 ? 1.0f : -1.0f, 0.12f, 0.0f};
        aim.normalize();
        return context.add_missile(false, from, aim, aim, bow, arrows, swept ? shooter.id : -1, 60.0f, -1);
    }

    // One frame of the missile step.
    void frame() {
        Clocks[mission_clock] += ticks_per_unit / 60;
        for (int id : missiles) {
            Missile& m = *context.missiles.record_at(id);
            // A flight can end with its record freed; the slot is then skipped until relaunch
            // fills it.
            if (m.in_use) m.fly(1.0f / 60.0f);
        }
    }
    // A missile whose record was freed is shot again (the shot's cost is measured on its own).
    void relaunch() {
        // Passing the slot's index repeats the same shooter and aim; the id is stored again
        // because the new record may be a different one.
        for (std::size_t i = 0; i < missiles.size(); ++i)
            if (!context.missiles.record_at(missiles[i])->in_use) missiles[i] = launch(static_cast<int>(i));
    }
};

void BM_500_missiles_over_1000_agents(benchmark::State& state) {
    Volley volley;
    for (int i = 0; i < 60; ++i) {
        volley.frame(); // a battle in full flow: arrows at every stage of their flight
        volley.relaunch();
    }
    for (auto _ : state) {
        volley.frame();
        state.PauseTiming();
        volley.relaunch();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_500_missiles_over_1000_agents)->Unit(benchmark::kMicrosecond);

// The same volley without the sweep: path, terrain test and entity.
void BM_500_missiles_without_sweep(benchmark::State& state) {
    Volley volley;
    volley.swept = false;
    // The constructor launched these with swept still on, so their shooter is removed by hand;
    // later ones get -1 from launch.
    for (int& id : volley.missiles)
        volley.context.missiles.record_at(id)->shooter = -1;
    for (int i = 0; i < 60; ++i) {
        volley.frame();
        volley.relaunch();
    }
    for (auto _ : state) {
        volley.frame();
        state.PauseTiming();
        volley.relaunch();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_500_missiles_without_sweep)->Unit(benchmark::kMicrosecond);

void BM_one_shot_to_missile(benchmark::State& state) {
    Volley volley;
    Agent& archer = *volley.agents[0];
    for (auto _ : state) {
        archer.release_shot();
        state.PauseTiming();
        // Frees the archer's arrows outside the timing, so they do not pile up from pass to pass.
        // The first pass also removes the one the constructor launched for agent 0.
        for (int id = volley.context.missiles.first_used(); id < volley.context.missiles.count;
             volley.context.missiles.next_used(id)) {
            Missile& m = *volley.context.missiles.record_at(id);
            if (m.shooter != archer.id) continue;
            // The entity goes first, while the record still leads to its id; clearing the pointer
            // leaves nothing stale in the freed record.
            if (m.entity) volley.scene.remove_entity(m.entity->id);
            m.entity = nullptr;
            volley.context.missiles.free(id);
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_one_shot_to_missile)->Unit(benchmark::kMicrosecond);

void BM_aim_spread_1000_archers(benchmark::State& state) {
    Volley volley;
    // Only the aim is stepped: frame is not called, so the 500 arrows stay where they were
    // launched and add nothing to the time.
    for (auto _ : state) {
        Clocks[mission_clock] += ticks_per_unit / 60;
        for (Agent* a : volley.agents)
            a->update_ranged_aim(1.0f / 60.0f);
    }
}
BENCHMARK(BM_aim_spread_1000_archers)->Unit(benchmark::kMicrosecond);

} // namespace
