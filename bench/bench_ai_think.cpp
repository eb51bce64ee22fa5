// The AI's think step among 1,000 engaged AI agents (600 sword-and-shield soldiers on foot, 200
// archers, 200 riders with lances on their horses) on a 300 x 300 m field with 60 huts: one call of
// Agent::think with its obstacle probe, its parts on their own (movement keys, attack rules, weapon
// choice), the AI's cost per agent and frame over 60 s of frames at 60 Hz, and the whole AI (tick,
// decision, order following, think step) over the same minute.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Ai_think.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorClock.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int foot_count = 600;
constexpr int archer_count = 200;
constexpr int rider_count = 200;
constexpr int ai_count = foot_count + archer_count + rider_count;
constexpr float field = 300.0f;

enum Kind { kind_none, kind_sword, kind_shield, kind_bow, kind_lance, kind_horse, kind_arrows, kind_count };

struct Battlefield {
    Battle_context battle;
    qorScene scene{0.0f, 0.0f, field, field, 6, 6, mission_clock};
    qorQuad floor{{0, 0, 0, 0}, {field, 0, 0, 0}, {field, field, 0, 0}, {0, field, 0, 0}};
    Game game;
    Team teams[8];
    std::vector<std::unique_ptr<qorStrategic_entity>> bodies;
    std::vector<Agent*> thinkers;

    static void wall(qorScene& scene, float x0, float y0, float x1, float y1) {
        auto* q = new qorQuad({x0, y0, 0, 0}, {x1, y1, 0, 0}, {x1, y1, 3, 0}, {x0, y0, 3, 0});
        q->transform(qorFrame{});
        scene.add_body_part(q);
    }

    Agent& add(float x, float y, int team, bool horse) {
        Agent& a = *battle.agents.record_at(battle.agents.allocate());
        a.reset();
        a.in_use = 1;
        a.is_horse = horse ? 1 : 0;
        a.life_state = life_alive;
        a.controller = controller_ai;
        a.team = team;
        a.group_no = team;
        a.division = 0;
        a.troop_no = 0;
        a.position = {x, y, 0.0f, 0.0f};
        a.ground_face = &floor;
        a.grid_entry = battle.agent_grid.insert(&a, x, y);
        auto body = std::make_unique<qorStrategic_entity>();
        body->frame.o = {x, y, 0.0f, 1.0f};
        a.body_entity = body.get();
        bodies.push_back(std::move(body));
        return a;
    }
    static void arm(Agent& a, int right, int left) {
        a.items[0].set_kind(right);
        a.wielded_item[0] = 0;
        if (left >= 0) {
            a.items[1].set_kind(left);
            a.wielded_item[1] = 1;
        }
    }

    Battlefield() {
        set_current_battle(&battle);
        battle.scene = &scene;
        battle.team_relation = [](const Battle_context&, int own, int other) {
            return own == other ? 1 : -1;
        };
        battle.scene_max_x = battle.scene_max_y = field;
        battle.agent_grid.init(4.0f, 7, 7);
        for (int t = 0; t < 8; ++t)
            teams[t].reset(t);
        battle.team_records = teams;
        battle.team_record_count = 8;
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        item_kind_count = kind_count;
        item_kinds[kind_sword].flags = item_type_one_handed | 0x400000;
        item_kinds[kind_sword].swing_damage = 25;
        item_kinds[kind_sword].thrust_damage = 20 | 0x100;
        item_kinds[kind_sword].speed_rating = 100;
        item_kinds[kind_sword].weapon_length = 95;
        item_kinds[kind_shield].flags = item_type_shield;
        item_kinds[kind_shield].hit_points = 200;
        item_kinds[kind_bow].flags = item_type_bow;
        item_kinds[kind_bow].thrust_damage = 20 | 0x100;
        item_kinds[kind_bow].speed_rating = 90;
        item_kinds[kind_bow].leg_armor = 90;
        item_kinds[kind_bow].missile_speed = 42; // 50.4 m/s
        item_kinds[kind_arrows].flags = item_type_arrows;
        item_kinds[kind_arrows].max_ammo = 20;
        item_kinds[kind_lance].flags = item_type_polearm | 0x400000 | 0x80000000u;
        item_kinds[kind_lance].thrust_damage = 30 | 0x100;
        item_kinds[kind_lance].speed_rating = 80;
        item_kinds[kind_lance].weapon_length = 250;
        item_kinds[kind_horse].flags = item_type_horse;
        game.troops = std::make_unique<Troop[]>(1);
        game.troop_count = 1;
        game.troops[0].level = 15;
        lend_current_game(&game);
        // Huts: 60 squares of 4 m, four walls each.
        Random_seed = 9001;
        for (int h = 0; h < 60; ++h) {
            const float x = 20.0f + random_float() * (field - 40.0f);
            const float y = 20.0f + random_float() * (field - 40.0f);
            wall(scene, x, y, x + 4.0f, y);
            wall(scene, x + 4.0f, y, x + 4.0f, y + 4.0f);
            wall(scene, x + 4.0f, y + 4.0f, x, y + 4.0f);
            wall(scene, x, y + 4.0f, x, y);
        }
        // Two armies facing across the middle of the field, 10 to 30 m apart.
        auto place = [&](int team) {
            const float x = 10.0f + random_float() * (field - 20.0f);
            const float y = field * 0.5f + (team == 0 ? -1.0f : 1.0f) * (5.0f + random_float() * 10.0f);
            return qorVector{x, y, 0.0f, 0.0f};
        };
        for (int i = 0; i < ai_count; ++i) {
            const int team = i & 1;
            const qorVector p = place(team);
            Agent& a = add(p.x, p.y, team, false);
            a.movement_dir = {0.0f, team == 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
            if (i < foot_count) {
                arm(a, kind_sword, kind_shield);
                a.ai_weapon_mode = 1;
            } else if (i < foot_count + archer_count) {
                arm(a, kind_bow, -1);
                a.items[2].set_kind(kind_arrows);
                a.ai_weapon_mode = 2;
            } else {
                arm(a, kind_lance, kind_shield);
                a.ai_weapon_mode = 3;
                Agent& horse = add(p.x, p.y, team, true);
                horse.horse_item.set_kind(kind_horse);
                a.horse_id = horse.id;
                horse.rider_id = a.id;
            }
            thinkers.push_back(&a);
        }
        // Each engages a nearby enemy as the order following would.
        for (Agent* a : thinkers) {
            a->collect_nearest_enemies();
            const int target = a->choose_ranked_target();
            a->ai.fight_target = target;
            a->ai.goal_agent = target;
            a->ai.goal_kind = 0x2 | 0x20;
            a->ai.movement_mode = a->ai_weapon_mode == 2 ? 0x22 : 0x2;
            a->ai.state = 1;
        }
    }
};

Battlefield& battlefield() {
    static Battlefield b;
    set_current_battle(&b.battle);
    return b;
}

// Argument: 0 all, 1 the soldiers on foot, 2 the archers, 3 the riders.
void BM_think(benchmark::State& state) {
    Battlefield& b = battlefield();
    const int group = static_cast<int>(state.range(0));
    const std::size_t first = group == 0 || group == 1 ? 0
                              : group == 2             ? foot_count
                                                       : foot_count + archer_count;
    const std::size_t end = group == 0   ? ai_count
                            : group == 1 ? foot_count
                            : group == 2 ? foot_count + archer_count
                                         : ai_count;
    std::size_t next = first;
    for (auto _ : state) {
        Agent& a = *b.thinkers[next];
        a.ai.control.movement_flags = 0;
        a.ai.control.action_flags = 0;
        const std::int32_t previous = a.ai.delayed_action_flags;
        a.ai.delayed_action_flags = 0;
        a.think(previous);
        benchmark::DoNotOptimize(a.ai.control.movement_flags);
        if (++next == end) next = first;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_think)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// The parts on their own, with the step values the full step leaves behind.
template <void (*Part)(Agent&, Think_step&)> void BM_think_part(benchmark::State& state) {
    Battlefield& b = battlefield();
    std::size_t next = 0;
    for (auto _ : state) {
        Agent& a = *b.thinkers[next];
        Think_step step;
        step.level = 15;
        step.steer = a.position;
        step.steer.y += 5.0f;
        step.head = a.position;
        step.head.z += 1.5f;
        step.engaging = true;
        Part(a, step);
        benchmark::DoNotOptimize(a.ai.control.movement_flags);
        next = (next + 1) % b.thinkers.size();
    }
    state.SetItemsProcessed(state.iterations());
}
void attack_rules(Agent& a, Think_step& step) {
    if (a.ai_weapon_mode == 2)
        run_ai_ranged_rules(a, step);
    else
        run_ai_melee_rules(a, step);
}
BENCHMARK(BM_think_part<update_ai_movement_bits>)->Name("BM_think_movement_bits");
BENCHMARK(BM_think_part<attack_rules>)->Name("BM_think_attack_rules");

void BM_weapon_choice(benchmark::State& state) {
    Battlefield& b = battlefield();
    std::size_t next = 0;
    for (auto _ : state) {
        Agent& a = *b.thinkers[next];
        a.choose_weapon_for_situation();
        benchmark::DoNotOptimize(a.wielded_item[0]);
        next = (next + 1) % b.thinkers.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_weapon_choice);

// 60 s of frames at 60 Hz: every AI agent runs its tick (the think step at its own interval) and,
// about once a second as the order following does, re-chooses its weapon when its hold-off has run
// out; the figures are per agent and frame.
void BM_ai_frames_60s(benchmark::State& state) {
    Battlefield& b = battlefield();
    constexpr int frames = 60 * 60;
    const auto frame_ticks = static_cast<std::int64_t>(ticks_per_unit / 60);
    // The decision and the order following wait past the minute: the tick thinks alone.
    for (Agent* a : b.thinkers) {
        a->ai.decision_timer.restart();
        a->ai.order_timer.restart();
        a->ai.decision_interval = a->ai.order_interval = 1e9f;
    }
    long think_calls = 0;
    std::int64_t think_nanoseconds = 0; // measured around each tick that thinks
    std::int64_t choice_nanoseconds = 0;
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            Clocks[mission_clock] += frame_ticks;
            for (std::size_t i = 0; i < b.thinkers.size(); ++i) {
                Agent* a = b.thinkers[i];
                float dt = 1.0f / 60.0f;
                if (a->ai.think_timer.get_elapsed_time() >= a->ai.think_interval) {
                    const auto start = std::chrono::steady_clock::now();
                    a->update_ai(dt);
                    think_nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count();
                    ++think_calls;
                } else {
                    a->update_ai(dt);
                }
                // The order following asks about once a second, each agent in its own frame.
                if ((static_cast<std::size_t>(f) + i) % 60 == 0 &&
                    a->ai.weapon_choice_timer.get_elapsed_time() >= 0.0f) {
                    const auto start = std::chrono::steady_clock::now();
                    a->choose_weapon_for_situation();
                    choice_nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count();
                }
                a->ai.reactions.clear();
            }
        }
    }
    const double agent_frames = static_cast<double>(state.iterations()) * frames * ai_count;
    state.counters["time_per_agent_frame"] =
        benchmark::Counter(agent_frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (Agent* a : b.thinkers)
        a->ai.decision_interval = a->ai.order_interval = 0.0f;
    const double thinks = static_cast<double>(think_calls);
    state.counters["thinks_per_agent_frame"] = thinks / agent_frames;
    state.counters["think_ns_per_call"] = static_cast<double>(think_nanoseconds) / thinks;
    state.counters["think_ns_per_agent_frame"] = static_cast<double>(think_nanoseconds) / agent_frames;
    state.counters["weapon_choice_ns_per_agent_frame"] =
        static_cast<double>(choice_nanoseconds) / agent_frames;
}
BENCHMARK(BM_ai_frames_60s)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole AI as the agent update runs it: the tick with its periodic decision, its order
// following (target choice, formation places, melee pressure, the shooting and riding rules) and
// its think step, every agent every frame for 60 s at 60 Hz, the armies charging. Counted: the
// AI's time per frame for all 1,000 agents, decisions, order followings and path builds a second.
long decisions = 0;
long followings = 0;

void BM_ai_with_orders_60s(benchmark::State& state) {
    Battlefield& b = battlefield();
    constexpr int frames = 60 * 60;
    const auto frame_ticks = static_cast<std::int64_t>(ticks_per_unit / 60);
    for (Agent* a : b.thinkers)
        a->ai.alarm_flags |= 1;
    decisions = followings = 0;
    long path_builds = 0;
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            Clocks[mission_clock] += frame_ticks;
            for (Agent* a : b.thinkers) {
                float dt = 1.0f / 60.0f;
                const bool requested = a->ai.path_request != 0;
                decisions += a->ai.decision_timer.get_elapsed_time() > a->ai.decision_interval ? 1 : 0;
                followings += a->ai.order_timer.get_elapsed_time() > a->ai.order_interval ? 1 : 0;
                a->update_ai(dt);
                path_builds += requested && a->ai.path_request == 0 ? 1 : 0;
                a->ai.reactions.clear();
            }
        }
    }
    const double seconds = static_cast<double>(state.iterations()) * frames / 60.0;
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["decisions_per_s"] = static_cast<double>(decisions) / seconds;
    state.counters["order_followings_per_s"] = static_cast<double>(followings) / seconds;
    state.counters["path_builds_per_s"] = static_cast<double>(path_builds) / seconds;
}
BENCHMARK(BM_ai_with_orders_60s)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
