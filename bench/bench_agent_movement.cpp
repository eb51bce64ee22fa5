// One frame of agent movement for 1000 agents (100 horses) walking over 300 m x 300 m of uneven
// ground with props: movement control, turning and the movement step (with the contact pass between
// the agents' bodies), each stage timed alone, the step both on Bullet proxies and on kinematic ones.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent_contacts.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Agent_turning.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorScene.h"
#include "tests/support/Ground_mesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Builds a World of 1000 agents on wavy ground and times single stages of their movement, or the
// stages together. Control sets up the movement, turning handles the humans' facing, and the
// movement step carries the agents on; advance() then places the bodies, refiles the scene and
// moves the clock. Each benchmark run makes a new World and so starts from the same layout. The
// physics manager, the clocks and the current battle are global, so Worlds must follow one another
// and not overlap.
constexpr int agent_count = 1000;
constexpr int horse_count = 100;
// Ground_mesh below lays 150 squares of 2 m from -half_extent, which ends at +150; another extent
// needs another square count. Props and agents are placed between -140 and 140, inside the edge.
constexpr float half_extent = 150.0f;
constexpr float frame_time = 1.0f / 60.0f;

// Used for the mesh and for placing props and agents, so they agree on the height, which stays
// within 1.9 m of zero.
float ground_z(float x, float y) {
    return 1.5f * std::sin(x * 0.07f) * std::cos(y * 0.05f) + 0.4f * std::sin(x * 0.31f + y * 0.17f);
}

struct World {
    Battle_context battle;
    // 5 m cells: a ground query reads a dozen triangles.
    qorScene scene{-half_extent - 10.0f, -half_extent - 10.0f, half_extent + 10.0f, half_extent + 10.0f, 6, 6,
                   mission_clock};
    // The ground as one mesh of 2 m squares: the scene's faces and, with Bullet, one fixed body.
    Ground_mesh ground{-half_extent, -half_extent, 150, 2.0f, ground_z};
    Action_set actions;
    std::vector<Agent*> agents;
    bool bullet;

    explicit World(bool with_bullet) : bullet(with_bullet) {
        reset_clocks();
        set_current_battle(&battle);
        battle.water_level = -100.0f;
        battle.scene = &scene;
        actions.count = 600;
        actions.actions = std::make_unique<Animation_action[]>(600);
        // The faces must be in the scene before the agents are placed, since their ground query
        // below looks for them.
        ground.file_in(scene);
        // Drops any world left in the global manager, also when this run uses no Bullet.
        physics_manager().reset();
        if (bullet) {
            physics_manager().create_world({-160, -160, -50, 0}, {160, 160, 100, 0});
            ground.add_to_physics();
            // Props: walls and steps.
            for (int i = 0; i < 300; ++i) {
                auto shape = std::unique_ptr<qorPhysics_shape>(new qorPhysics_shape);
                // Every third prop is a wall 1.2 m high, the others are steps of 0.3 m. Box shapes
                // take half extents, so prop 3 is 2 m by 8 m and 1.2 m high.
                const float h = i % 3 == 0 ? 1.2f : 0.3f;
                shape->root = shape->make<btBoxShape>(btVector3(1.0f, 1.0f + (i % 4), h * 0.5f));
                qorFrame at;
                const float x = std::fmod(i * 37.0f, 280.0f) - 140.0f,
                            y = std::fmod(i * 53.0f, 280.0f) - 140.0f;
                // Raised by half its height, so the bottom of the box meets the ground at its
                // centre. Props exist in the physics world only; the scene's faces don't include
                // them.
                at.o = {x, y, ground_z(x, y) + h * 0.5f, 1};
                auto* body = new qorRigid_body(std::move(shape), Motion_type::fixed, 0.0f, to_transform(at));
                physics_manager().set_collision_filter_info(body, 4);
                physics_manager().add_rigid_body(body, nullptr);
            }
        }
        for (int i = 0; i < agent_count; ++i) {
            const int id = battle.agents.allocate();
            Agent& a = *battle.agents.record_at(id);
            a.in_use = 1;
            a.is_horse = i < horse_count ? 1 : 0;
            a.life_state = life_alive;
            a.controller = controller_ai;
            a.action_set = &actions;
            a.carried_weight = 10.0f;
            const float x = std::fmod(i * 7.3f, 280.0f) - 140.0f, y = std::fmod(i * 11.9f, 280.0f) - 140.0f;
            a.position = {x, y, ground_z(x, y), 0};
            float height = 0.0f;
            // Called for the face it stores in the agent; the height is already set from ground_z.
            scene.get_ground_height(a.position, height, &a.ground_face);
            a.set_yaw(static_cast<float>(i) * 0.37f);
            // Looking half a radian away from the movement direction gives the turning stage
            // something to do. It is read after set_yaw, which differs for each agent.
            a.control.look_dirf = a.movement_dirf + 0.5f;
            a.control.look_dir = {-std::sin(a.control.look_dirf), std::cos(a.control.look_dirf), 0, 0};
            a.control.movement_flags =
                a.is_horse ? 0x10 | (i % 2 ? 0x80 : 0) : move_forward | (i % 3 ? 0 : move_left);
            // Without Bullet the agent gets its proxy here, ahead of the body entity.
            if (!bullet) a.character_proxy = new qorKinematic_proxy;
            create_agent_body_entity(a, scene, nullptr);
            update_ragdoll(a);
            agents.push_back(&a);
        }
        scene.update_entities(0.0f);
    }
    ~World() {
        for (Agent* a : agents) {
            a->body_entity = nullptr; // the scene's
            a->destroy();
        }
        // The agents are destroyed first, while the physics world and the current battle are still
        // in place.
        physics_manager().reset();
        set_current_battle(nullptr);
    }
    void control() {
        for (Agent* a : agents)
            update_movement_control(*a, frame_time, false, 0); // no divisions here
    }
    void turning() {
        for (Agent* a : agents)
            if (a->is_human()) update_facing(*a, frame_time);
    }
    void movement() {
        for (Agent* a : agents)
            move_step(*a, frame_time, false);
    }
    // The post-update's body placement and the scene's refiling, outside the timed stages.
    void advance() {
        // Bodies are placed before the scene refiles its entities, so the filing uses this frame's
        // positions.
        for (Agent* a : agents)
            update_ragdoll(*a);
        scene.update_entities(frame_time);
        // The cast drops the fraction of a tick each frame, so the clock runs slightly behind the
        // summed frame times.
        Clocks[mission_clock] += static_cast<std::int64_t>(frame_time * ticks_per_unit);
        if (bullet) physics_manager().step(frame_time, false);
    }
};

void BM_control(benchmark::State& state) {
    World world(false);
    for (auto _ : state) {
        // Nothing moves between passes: positions and clock stay as built, so this is control's
        // cost on a standing layout.
        world.control();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
}

void BM_turning(benchmark::State& state) {
    World world(false);
    for (auto _ : state) {
        world.turning();
        benchmark::ClobberMemory();
    }
    // Counts all 1000 agents, although turning() passes over the 100 horses.
    state.SetItemsProcessed(state.iterations() * agent_count);
}

void BM_move_step(benchmark::State& state) {
    World world(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        world.control();
        // Settles the movement of the pass before, so the timed step starts from refiled bodies
        // and fresh control.
        world.advance();
        state.ResumeTiming();
        world.movement();
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
    state.SetLabel(state.range(0) ? "bullet" : "kinematic");
}

// The contact pass alone, each agent asking to move by its velocity for one frame.
void BM_contacts(benchmark::State& state) {
    World world(false);
    // The set-up gives the agents no velocity, so half a second of frames lets them pick some up
    // before contacts are timed.
    for (int i = 0; i < 30; ++i) {
        world.control();
        world.movement();
        world.advance();
    }
    for (auto _ : state) {
        for (Agent* a : world.agents) {
            // A velocity of 1.5 m/s asks for 0.025 m. The result stays in locals and isn't
            // applied, so the agents don't walk on between passes.
            qorVector d = a->world_velocity.scaled(frame_time);
            float turn = a->yaw_rate * frame_time;
            qorVector correction{};
            bool blocked = false;
            // The movement direction turned a quarter to the right: (0, 1) gives (1, 0).
            const qorVector side{a->movement_dir.y, -a->movement_dir.x, 0, 0};
            resolve_contacts_at_target(*a, d, turn, side, correction, blocked);
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
}

// The world's own step with the agents' proxies in it (what the proxies cost the physics step).
void BM_physics_step(benchmark::State& state) {
    World world(true);
    for (auto _ : state) {
        state.PauseTiming();
        world.control();
        world.movement();
        // Moves the clock by hand, because advance() would run the physics step itself, outside
        // the timing.
        Clocks[mission_clock] += static_cast<std::int64_t>(frame_time * ticks_per_unit);
        state.ResumeTiming();
        physics_manager().step(frame_time, false);
    }
}

void BM_frame(benchmark::State& state) {
    World world(state.range(0) != 0);
    for (auto _ : state) {
        world.control();
        world.turning();
        world.movement();
        state.PauseTiming();
        // Left out of the timing, so in the Bullet case the figure doesn't include the physics
        // step.
        world.advance();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
    state.SetLabel(state.range(0) ? "bullet" : "kinematic");
}

} // namespace

BENCHMARK(BM_control)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_turning)->Unit(benchmark::kMicrosecond);
// The argument picks the proxies: 0 for kinematic ones, 1 for a Bullet world with props.
BENCHMARK(BM_move_step)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_contacts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_physics_step)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
