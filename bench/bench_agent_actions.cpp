// Agents' relation queries and the per-frame action work: two action requests and the sound-key
// step for each of 1000 agents.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Action_set.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/qorClock.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Times two costs over 1000 agents: relation lookups between pairs, and one frame of action
// requests with the sound keys that follow from them. Each benchmark builds its own Battle, which
// makes its context the current battle, fills an action table and keeps raw pointers to the agents
// for the timed loops. The agents point back at that table, so the Battle must outlive their use.
constexpr int agent_count = 1000;

struct Battle {
    Battle_context context;
    Action_set actions;
    std::vector<Agent*> agents;

    Battle() {
        set_current_battle(&context);
        // The same team gives 1, two teams whose numbers add up to 7 give 0 and other pairs give
        // -1: teams 3 and 4 give 0, 3 and 5 give -1.
        context.team_relation = [](const Battle_context&, int own, int other) {
            return own == other ? 1 : (own + other == 7 ? 0 : -1);
        };
        actions.count = 600;
        actions.actions = std::make_unique<Animation_action[]>(600);
        for (int code = 0; code < 600; ++code) {
            Animation_action& a = actions.actions[code];
            // The lower channel below asks for codes 26 to 73 and the upper one for 200 to 309, so
            // each draws from its own flag group.
            a.master_flags = code < 200 ? 1 : 15;
            a.sequence_count = 1;
            a.sequences = std::make_unique<Action_sequence[]>(1);
            a.sequences[0].sequence_flags = 0x100;
            unpack_blend_values(64 | (191 << 8), a.sequences[0].blend_values);
        }
        Random_seed = 12345;
        for (int i = 0; i < agent_count; ++i) {
            Agent& a = *context.agents.record_at(context.agents.allocate());
            a.in_use = 1;
            a.life_state = life_alive;
            a.is_horse = i % 5 == 4 ? 1 : 0;
            a.team = random_int(8);
            a.action_set = &actions;
            a.position = {static_cast<float>(i % 40), static_cast<float>(i / 40), 0.0f, 0.0f};
            agents.push_back(&a);
        }
        // Most horses carry the agent before them; every tenth human keeps four overrides.
        for (int i = 0; i < agent_count; ++i) {
            // This needs a second pass, since overrides name agents further on whose ids must
            // exist already. Horse 4 takes agent 3 as its rider; horse 9 gets none.
            Agent& a = *agents[i];
            if (a.is_horse_agent() && i % 10 != 9) {
                a.rider_id = agents[i - 1]->id;
                agents[i - 1]->horse_id = a.id;
            }
            if (!a.is_horse_agent() && i % 10 == 0) {
                a.has_relation_overrides = 1;
                for (int k = 1; k <= 4; ++k) {
                    // Ids and values are pushed in step, so one index serves both; agent 980's
                    // first entry wraps round to agent 17.
                    a.relation_override_agents.push_back(agents[(i + 37 * k) % agent_count]->id);
                    a.relation_override_values.push_back(k % 2 ? 1 : -1);
                }
            }
        }
        context.water_level = -100.0f;
    }
    ~Battle() {
        // Runs before the members are destroyed, so the current battle never points at a dead
        // context.
        set_current_battle(nullptr);
        program_context().reset();
    }
};

void BM_relation_queries(benchmark::State& state) {
    Battle battle;
    std::size_t i = 0;
    int enemies = 0;
    for (auto _ : state) {
        const Agent& a = *battle.agents[i % agent_count];
        // The indices differ by 6i + 3, which is odd and so no multiple of 1000: no agent is asked
        // about itself.
        const Agent& b = *battle.agents[(i * 7 + 3) % agent_count];
        enemies += a.is_enemy_of(b);
        benchmark::DoNotOptimize(enemies);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_relation_queries);

// One frame: a gait request on the lower channel, an attack request on the upper one, and the
// sound keys as the animations move on by a hundredth.
void BM_action_frame(benchmark::State& state) {
    Battle battle;
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < agent_count; ++i) {
            Agent& a = *battle.agents[i];
            a.set_action(0, 26 + (frame + i) % 48);
            a.set_action(1, 200 + (frame + i) % 110);
            // No animation update runs here, so the loop itself makes the requested actions
            // current and moves the progress on before the sound keys are read.
            a.action_channels[0].action = a.action_channels[0].next_action;
            a.action_channels[1].action = a.action_channels[1].next_action;
            float& p = a.action_channels[0].progress;
            p = p >= 0.99f ? 0.0f : p + 0.01f;
            a.update_action_sound_keys();
        }
        ++frame;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * agent_count);
    // The inverted rate is time per agent: a frame of 50 us over 1000 agents shows as 50 ns.
    state.counters["ns_per_agent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * agent_count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_action_frame)->Unit(benchmark::kMicrosecond);

} // namespace
