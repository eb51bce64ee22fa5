// The per-frame animation work of a battle: 700 soldiers on foot walking, running and turning and
// 150 riders on 150 horses; the gait or riding choice, the animation update and the skeleton's
// advance and pose at 60 frames a second.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/data/Action_set.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Measures a frame of animation in two halves: agent_step picks actions and updates the agents'
// animations, then skeleton_step advances the skeletons and asks for their poses. A single Battle,
// built on first use with synthetic skeletons, clips and an action table, serves all three
// benchmarks, so its frame number and animation state carry over from one to the next. Agents
// reach their skeletons through entities that the Battle owns, and the action table points at
// clips inside it, so it must stay where it was built.
constexpr int foot_count = 700;
constexpr int horse_count = 150;
constexpr float frame_dt = 1.0f / 60.0f;

void make_model(qorSkeleton_model& model, const char* name, int bones) {
    model.name = name;
    model.bones.resize(static_cast<std::size_t>(bones));
    for (int b = 1; b < bones; ++b) {
        // Builds limbs hanging from bone 0: bones 1 to 3 form one chain, then every multiple of 4
        // starts another, as in 4 to 7 and 8 to 11. A parent's index is thus lower than its
        // child's.
        model.bones[static_cast<std::size_t>(b)].parent = b < 4 ? b - 1 : (b % 4 == 0 ? 0 : b - 1);
        model.bones[static_cast<std::size_t>(b)].local_frame.o = {0.05f * static_cast<float>(b % 3), 0.0f,
                                                                  -0.2f, 1.0f};
    }
    // Comes last, once every parent and local frame is set.
    model.finish_bones();
}

// A cycle: every bone swings one way at a quarter and back at three quarters.
void make_cycle(qorSkeleton_anim& anim, int bones, float amplitude, int last) {
    anim.channels.resize(static_cast<std::size_t>(bones));
    for (int b = 0; b < bones; ++b) {
        qorAnim_channel& c = anim.channels[static_cast<std::size_t>(b)];
        // Half the swing angle, as a quaternion needs: an amplitude of 0.5 gives 0.25 here and a
        // swing of 0.5 radians about x. Odd and even bones swing in opposite directions.
        const float a = amplitude * (b % 2 ? 1.0f : -1.0f) * 0.5f;
        // Integer key times: 40 gives 0, 10, 20, 30, 40 and 24 gives 0, 6, 12, 18, 24. The first
        // and last rotations are equal, so the cycle closes without a jump.
        c.rotations.times = {0, last / 4, last / 2, last * 3 / 4, last};
        c.rotations.values = {{1, 0, 0, 0},
                              {std::cos(a), std::sin(a), 0, 0},
                              {1, 0, 0, 0},
                              {std::cos(a), -std::sin(a), 0, 0},
                              {1, 0, 0, 0}};
    }
}

struct Battle {
    Battle_context context;
    Action_set actions;
    qorSkeleton_model human_model, horse_model;
    qorSkeleton_anim human_walk, human_run, human_stand, horse_gait;
    std::vector<std::unique_ptr<qorStrategic_entity>> entities;
    std::vector<Agent*> foot, horses, riders;
    long long starts = 0;
    int frame = 0;

    void entries(int code, qorSkeleton_anim* anim, std::int32_t flags, std::int32_t action_flags) {
        Animation_action& a = actions.actions[code];
        a.flags = action_flags;
        a.sequence_count = 1;
        a.sequences = std::make_unique<Action_sequence[]>(1);
        a.sequences[0].sequence_flags = flags;
        // The table borrows the clip; it doesn't own it.
        a.sequences[0].animation = anim;
        a.sequences[0].end_frame = 40;
        a.sequences[0].duration = 1.0f;
    }

    // Adds one agent with a two-channel skeleton of its own. Entities are stored in the order of
    // the calls, so entities[0] belongs to foot[0], which BM_WalkPhaseMatchStart relies on.
    Agent& add(bool horse) {
        Agent& a = *context.agents.record_at(context.agents.allocate());
        a.in_use = 1;
        a.life_state = life_alive;
        a.is_horse = horse ? 1 : 0;
        a.action_set = &actions;
        auto entity = std::make_unique<qorStrategic_entity>();
        entity->skeleton = new qorSkeleton;
        entity->skeleton->set_channel_count(2);
        entity->skeleton->init_from_model(horse ? horse_model : human_model);
        a.body_entity = entity.get();
        entities.push_back(std::move(entity));
        return a;
    }

    Battle() {
        set_current_battle(&context);
        // The models come before the agents, because add() initialises each skeleton from one of
        // them.
        make_model(human_model, "skel_human", 20);
        make_model(horse_model, "skel_horse", 28);
        make_cycle(human_walk, 20, 0.5f, 40);
        make_cycle(human_run, 20, 0.9f, 24);
        make_cycle(human_stand, 20, 0.05f, 40);
        make_cycle(horse_gait, 28, 0.6f, 32);
        actions.count = 600;
        actions.actions = std::make_unique<Animation_action[]>(600);
        // Too large for a signed literal, hence the cast. Standing and horse entries use the same
        // word without its top bit.
        const std::int32_t walk_flags = static_cast<std::int32_t>(0x90000005u); // loop, walk-phase match
        for (int code = 0; code < 600; ++code) {
            actions.actions[code].master_flags = 1;
            if (code <= 19)
                entries(code, &human_stand, 0x10000005, 0x100);
            else if (code >= 26 && code <= 73)
                entries(code, &human_run, walk_flags, 0x100);
            else if (code >= 74 && code <= 142)
                entries(code, &human_walk, walk_flags, 0x100);
            else if (code >= 553 && code <= 563)
                entries(code, &horse_gait, 0x10000005, 0x100);
        }
        for (int i = 0; i < foot_count; ++i)
            foot.push_back(&add(false));
        for (int i = 0; i < horse_count; ++i) {
            Agent& h = add(true);
            Agent& r = add(false);
            // The link is kept on both sides, horse to rider and rider to horse, so a change to
            // one needs the other.
            h.rider_id = r.id;
            r.horse_id = h.id;
            h.scale = 1.2f;
            horses.push_back(&h);
            riders.push_back(&r);
        }
    }

    // The agents' side: the gait or riding choice and the animation update.
    void agent_step() {
        const float t = static_cast<float>(frame) * frame_dt;
        for (std::size_t i = 0; i < foot.size(); ++i) {
            Agent& a = *foot[i];
            // Each soldier walks, runs, strafes and turns on its own phase.
            const float phase = t * 0.3f + static_cast<float>(i) * 0.37f;
            // Forward speed swings between 0 and 5, and the sideways part stays within 0.4 of it,
            // so the gait choice keeps changing. The offset of 0.37 per soldier keeps them from
            // changing together.
            const float s = 2.5f + 2.5f * std::sin(phase);
            const float side = std::cos(phase * 0.7f);
            a.desired_speed[1] = s;
            update_gait_action(a, {side * s * 0.4f, s, 0.0f, 0.0f}, std::sin(phase * 3.0f) * 0.05f);
        }
        for (std::size_t i = 0; i < horses.size(); ++i) {
            Agent& h = *horses[i];
            // Speed swings between 1 and 11, offset per horse. In frame 0 horse 0 has exactly 6.0,
            // which isn't below 6.0 and gives 556; horse 6 has about 4.6 and gives 555.
            h.speed[1] = 6.0f + 5.0f * std::sin(t * 0.2f + static_cast<float>(i));
            const int gait = h.speed[1] < 0.3f   ? 553
                             : h.speed[1] < 3.0f ? 554
                             : h.speed[1] < 6.0f ? 555
                                                 : 556;
            h.set_action(0, gait);
        }
        // Follows the horse loop, so each mount already has this frame's speed and gait when its
        // rider's action is chosen.
        for (Agent* r : riders)
            update_riding_actions(*r);
        for (Agent* a : foot)
            update_animation(*a, frame_dt);
        for (Agent* h : horses)
            update_animation(*h, frame_dt);
        for (Agent* r : riders)
            update_animation(*r, frame_dt);
    }

    void skeleton_step() {
        const qorFrame identity;
        for (auto& e : entities) {
            qorSkeleton& s = *e->skeleton;
            for (Animation_channel& c : s.channels) {
                // Collects the restart marks and clears them, so that a start isn't counted again
                // next frame.
                starts += c.restarted;
                c.restarted = 0;
            }
            s.update(e.get(), frame_dt, identity);
            s.get_bone_frame(0); // poses
        }
    }
};

// The static is built at the first call, which each benchmark makes ahead of its timed loop, so
// the set-up isn't measured.
Battle& battle() {
    static Battle b;
    return b;
}

void BM_AnimationFrame(benchmark::State& state) {
    Battle& b = battle();
    // The Battle's constructor ran only once, and another benchmark may have changed the current
    // battle since.
    set_current_battle(&b.context);
    long long frames = 0;
    // The library can call this function several times with different iteration counts, so the
    // total restarts along with the local frame count.
    b.starts = 0;
    for (auto _ : state) {
        b.agent_step();
        b.skeleton_step();
        ++b.frame;
        ++frames;
    }
    state.counters["agents"] = static_cast<double>(foot_count + 2 * horse_count);
    state.counters["starts_per_frame"] = static_cast<double>(b.starts) / static_cast<double>(frames);
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMillisecond);

// Leaves out skeleton_step, so restart marks raised here stay set until a later skeleton_step
// collects them.
void BM_AgentSideOnly(benchmark::State& state) {
    Battle& b = battle();
    set_current_battle(&b.context);
    for (auto _ : state) {
        b.agent_step();
        ++b.frame;
    }
    // The library multiplies the 1000 agents by the iterations, divides by the time and inverts: 2
    // ms a frame shows as 2 us per agent.
    state.counters["per_agent_us"] =
        benchmark::Counter(static_cast<double>(foot_count + 2 * horse_count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}
BENCHMARK(BM_AgentSideOnly)->Unit(benchmark::kMillisecond);

// One start with the walk-phase match: nine samples of two foot bones.
void BM_WalkPhaseMatchStart(benchmark::State& state) {
    Battle& b = battle();
    set_current_battle(&b.context);
    Agent& a = *b.foot[0];
    // Code 74 is the first walking entry, so it carries the walk-phase flags.
    const Action_sequence& e = b.actions.actions[74].sequences[0];
    for (auto _ : state) {
        start_channel_animation(a, 0, e);
        benchmark::DoNotOptimize(b.entities[0]->skeleton->channels[0].raw_progress);
    }
}
BENCHMARK(BM_WalkPhaseMatchStart)->Unit(benchmark::kMicrosecond);

} // namespace
