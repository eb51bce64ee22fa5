// Combat's per-frame share: the attack and defence choice and the defence state of 1000 agents in
// melee, half of them defending; the threat search on the grid; one blow from its raw damage to the
// victim's update; and 1000 bundled soldiers in melee, posed, each swinging about every 2 s, by stage
// (the weapon step with its swings and sweeps, the blows received with their blood, the dying).
#include "bench_bundled_soldiers.h"
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int agent_count = 1000;
constexpr int kind_sword = 1;
constexpr int kind_shield = 2;

// Soldier i of two lines facing each other across 1.2 m, a soldier every spacing metres along x,
// alternately of team 0 and 1, an AI with a sword and every other pair with a shield.
Agent& line_up(Battle_context& context, int i, float spacing, const Action_set& actions, int sword,
               int shield) {
    Agent& a = *context.agents.record_at(context.agents.allocate());
    a.in_use = 1;
    a.life_state = life_alive;
    a.is_horse = 0;
    a.troop_no = 0;
    a.team = i % 2;
    a.controller = controller_ai;
    a.action_set = &actions;
    const float x = static_cast<float>(i / 2) * spacing;
    a.position = {x, a.team == 0 ? 0.0f : 1.2f, 0.0f, 0.0f};
    a.set_yaw(a.team == 0 ? 0.0f : 3.1415927f);
    a.movement_frame.y_axis = a.movement_dir;
    a.movement_frame.x_axis = {a.movement_dir.y, -a.movement_dir.x, 0.0f, 0.0f};
    a.control.look_dir = a.movement_dir;
    a.items[0].set_kind(sword);
    a.wielded_item[0] = 0;
    if (i % 4 < 2) {
        a.items[1].set_kind(shield);
        a.wielded_item[1] = 1;
    }
    return a;
}

struct Melee {
    Battle_context context;
    Action_set actions;
    Game game;
    std::vector<Agent*> agents;

    Melee() {
        set_current_battle(&context);
        lend_current_game(&game);
        context.team_relation = [](const Battle_context&, int own, int other) {
            return own == other ? 1 : -1;
        };
        item_kind_count = 3;
        item_kinds = std::make_unique<Item_kind[]>(3);
        item_kinds[kind_sword].flags = 2;
        item_kinds[kind_sword].capabilities = 0xF | (0x100ull << 32);
        item_kinds[kind_sword].swing_damage = 25;
        item_kinds[kind_sword].thrust_damage = 20 | 0x100;
        item_kinds[kind_sword].speed_rating = 100;
        item_kinds[kind_shield].flags = 7;
        item_kinds[kind_shield].weapon_length = 50;
        item_kinds[kind_shield].hit_points = 180;
        game.troops = std::make_unique<Troop[]>(1);
        game.troop_count = 1;
        game.troops[0].attributes[0] = 10;
        actions.count = action_name_count;
        actions.actions = std::make_unique<Animation_action[]>(action_name_count);
        for (Animation_action* a = actions.actions.get(); a != actions.actions.get() + action_name_count; ++a)
            a->master_flags = 1;
        module_settings.melee_damage_speed_power = 2.0f;
        module_settings.armor_soak_factor_against_cut = 0.8f;
        module_settings.armor_reduction_factor_against_cut = 1.0f;
        module_settings.damage_interrupt_attack_threshold = 3.0f;
        Random_seed = 12345;
        // Two lines of 500 facing each other across 1.2 m, a soldier every 0.8 m.
        for (int i = 0; i < agent_count; ++i) {
            Agent& a = line_up(context, i, 0.8f, actions, kind_sword, kind_shield);
            a.hit_points = 1e9f;
            a.armour[1] = 20;
            a.grid_entry = context.agent_grid.insert(&a, a.position.x, a.position.y);
            agents.push_back(&a);
        }
        // Half defend (automatic blocking, the threat chooses the side), the others ready a swing.
        for (int i = 0; i < agent_count; ++i) {
            Agent& a = *agents[i];
            if (i % 4 == 0 || i % 4 == 3) {
                a.control.movement_flags = 0x20000 | 0x10000;
            } else {
                a.control.movement_flags = 0x400;
                a.action_channels[1].action = a.action_channels[1].next_action = 255;
            }
        }
    }
    ~Melee() {
        clear_current_game();
        item_kinds.reset();
        item_kind_count = 0;
        set_current_battle(nullptr);
    }

    void frame() {
        Clocks[mission_clock] += ticks_per_unit / 60;
        for (Agent* a : agents) {
            a->choose_actions_from_input();
            a->update_defence();
        }
    }
};

void BM_choice_and_defence_1000_agents(benchmark::State& state) {
    Melee melee;
    for (int i = 0; i < 10; ++i)
        melee.frame();
    for (auto _ : state) {
        melee.frame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
}
BENCHMARK(BM_choice_and_defence_1000_agents)->Unit(benchmark::kMicrosecond);

// Defences that start each frame: the threat search of 500 defenders over the grid.
void BM_defence_start_1000_agents(benchmark::State& state) {
    Melee melee;
    for (auto _ : state) {
        Clocks[mission_clock] += ticks_per_unit / 60;
        for (int i = 0; i < agent_count; ++i) {
            Agent& a = *melee.agents[i];
            a.choose_actions_from_input();
            if (a.control.movement_flags & 0x20000) {
                a.defence_state = 0;
                a.action_channels[1].held_flags = 0;
                a.update_defence();
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
}
BENCHMARK(BM_defence_start_1000_agents)->Unit(benchmark::kMicrosecond);

void BM_threat_search(benchmark::State& state) {
    Melee melee;
    int found = 0;
    for (auto _ : state) {
        for (int i = 0; i < agent_count; i += 4)
            found += melee.agents[static_cast<std::size_t>(i)]->find_threatening_attacker() >= 0;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * (agent_count / 4));
}
BENCHMARK(BM_threat_search)->Unit(benchmark::kMicrosecond);

// One sword blow from compute_blow_damage to receive_blows.
void BM_blow_from_damage_to_update(benchmark::State& state) {
    Melee melee;
    Agent& attacker = *melee.agents[1];
    Agent& victim = *melee.agents[0];
    attacker.attack.direction = 1;
    attacker.action_channels[1].progress = 0.5f;
    for (auto _ : state) {
        Blow blow;
        blow.attacker = attacker.id;
        blow.bone = 12;
        blow.weapon = kind_sword;
        compute_blow_damage(attacker.items[0], nullptr, blow.raw_damage, blow.thrust, attacker.id, victim.id,
                            attacker.attack, true);
        resolve_blow(attacker.id, victim.id, blow);
        receive_blows(victim);
        victim.motion_flags |= 1;
        victim.free_velocity = {};
        benchmark::DoNotOptimize(victim.hit_points);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_blow_from_damage_to_update)->Unit(benchmark::kNanosecond);

#ifdef SORV_GENERATED_DIR

// Two lines of 500 bundled soldiers 1.2 m apart, every soldier with its model and skeleton.
struct Bundled_melee {
    Bundled_soldiers content;
    Battle_context context;
    std::vector<std::unique_ptr<Bundled_soldiers::Soldier>> bodies;
    std::vector<Agent*> agents;
    Config saved_config = config;
    int frame_number = 0;

    Bundled_melee() {
        set_current_battle(&context);
        context.team_relation = [](const Battle_context&, int own, int other) {
            return own == other ? 1 : -1;
        };
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(SORV_DATA_DIR);
        platform::clear_path_cache();
        if (std::FILE* ini = std::fopen("Modules/Duzeza/module.ini", "r")) {
            module_ini_table.read_file(ini, "module.ini");
            std::fclose(ini);
            // The module's packs are in already (the bundled content loads them); its settings are
            // what this battle takes from module.ini.
            for (int i = 0; i < module_ini_table.count; ++i)
                if (std::strncmp(module_ini_table.pairs[i].key.c_str(), "load_", 5) != 0)
                    apply_module_ini_key(i, false);
        }
        load_actions();
        load_skeleton_bodies("Modules/Duzeza/", "Data/skeleton_bodies.xml");
        fix_skeleton_models();
        std::filesystem::current_path(previous);
        platform::clear_path_cache();
        config.ragdoll_limit = 0;
        config.enable_blood = 1;
        Random_seed = 4242;
        if (!content.ready) return;
        const int sword = find_item_kind_by_id("itm_reed_sword", 0);
        const int shield = find_item_kind_by_id("itm_willow_shield", 0);
        for (int i = 0; i < agent_count; ++i) {
            Agent& a = line_up(context, i, 0.9f, action_set, sword, shield);
            a.hit_points = 100.0f;
            bodies.push_back(content.build(i % 7));
            qorStrategic_entity& body = bodies.back()->entity;
            body.frame.o = a.position;
            body.frame.o.w = 1.0f;
            body.frame.y_axis = a.movement_dir;
            body.frame.x_axis = a.movement_frame.x_axis;
            a.body_entity = &body;
            a.grid_entry = context.agent_grid.insert(&a, a.position.x, a.position.y);
            agents.push_back(&a);
        }
        // A second of fighting first, so that the benchmark meets swings in every phase.
        Stage_times ignored;
        for (int f = 0; f < 60; ++f)
            frame(ignored);
    }
    ~Bundled_melee() {
        for (Agent* a : agents)
            a->body_entity = nullptr;
        bodies.clear();
        config = saved_config;
        action_set = Action_set{};
        set_current_battle(nullptr);
    }

    // Stage times in this thread's processor seconds (on a shared machine the wall clock also counts
    // the time other programs held the core), and by the wall clock.
    struct Stage_times {
        double weapon = 0.0, blows = 0.0, dying = 0.0;
        double weapon_wall = 0.0, blows_wall = 0.0, dying_wall = 0.0;
        long sweeps = 0, hits = 0, deaths = 0;
    };

    struct Stamp {
        std::chrono::steady_clock::time_point wall;
        double cpu;
    };
    static Stamp now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return {std::chrono::steady_clock::now(),
                static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9};
    }
    static void add_since(const Stamp& start, double& cpu, double& wall) {
        const Stamp end = now();
        cpu += end.cpu - start.cpu;
        wall += std::chrono::duration<double>(end.wall - start.wall).count();
    }

    // One frame: poses (not counted), then the stages, each over every soldier.
    void frame(Stage_times& times) {
        constexpr float dt = 1.0f / 60.0f;
        Clocks[mission_clock] += ticks_per_unit / 60;
        ++frame_number;
        for (std::size_t i = 0; i < agents.size(); ++i) {
            Agent& a = *agents[i];
            if (a.body_state == body_state_handed_over) revive(a);
            // Each soldier readies a swing about every 2 s, the lines out of step with each other.
            a.control.movement_flags = (frame_number + static_cast<int>(i) * 37) % 120 == 0 ? 0x400 : 0;
            if (a.life_state == life_alive) {
                update_animation(a, dt);
                // The pose is the animation's work: blended here rather than on the weapon step's first
                // bone query.
                if (qorSkeleton* skeleton = agent_body_skeleton(a)) {
                    skeleton->update(a.body_entity, dt, a.body_entity->frame);
                    skeleton->get_bone_frame(0);
                }
            }
            // A sweep runs this frame in the release's striking window.
            const Action_channel& upper = a.action_channels[1];
            if (a.weapon_action_state == 2 && upper.progress > 0.2f && upper.progress < 0.9f) ++times.sweeps;
        }
        // The weapon steps run back to back without the battle's agent-loop look-ahead
        // (program/src/agents/Agent_scan.h), which asks ahead for a whole update: each soldier's
        // records come in cold, the step's worst case.
        Stamp start = now();
        for (Agent* a : agents)
            if (a->life_state == life_alive) a->update_weapon_action(dt);
        add_since(start, times.weapon, times.weapon_wall);
        for (Agent* a : agents)
            times.hits += a->has_stored_blow;
        start = now();
        for (Agent* a : agents)
            if (a->has_stored_blow && a->life_state == life_alive) {
                receive_blows(*a);
                times.deaths += a->life_state != life_alive;
            }
        add_since(start, times.blows, times.blows_wall);
        start = now();
        for (Agent* a : agents)
            if (a->life_state != life_alive) a->finish_dying();
        add_since(start, times.dying, times.dying_wall);
    }

    // A body handed over stands up again where it fell, so that the melee keeps its size.
    static void revive(Agent& a) {
        a.life_state = life_alive;
        a.body_state = body_state_active;
        a.body_handed_over = 0;
        a.hit_points = 100.0f;
        a.has_stored_blow = 0;
        if (qorSkeleton* skeleton = agent_body_skeleton(a)) skeleton->set_frozen(false);
        a.set_action(0, -1);
        a.set_action(1, -1);
        a.weapon_action_state = 0;
    }
};

void BM_bundled_melee_1000_soldiers_by_stage(benchmark::State& state) {
    Bundled_melee melee;
    if (!melee.content.ready) {
        state.SkipWithError("the bundled soldiers did not load");
        return;
    }
    Bundled_melee::Stage_times times;
    for (auto _ : state) {
        const double before = times.weapon + times.blows + times.dying;
        melee.frame(times);
        state.SetIterationTime(times.weapon + times.blows + times.dying - before);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["weapon_step_us"] = times.weapon / frames * 1e6;
    state.counters["blows_received_us"] = times.blows / frames * 1e6;
    state.counters["dying_us"] = times.dying / frames * 1e6;
    state.counters["weapon_step_wall_us"] = times.weapon_wall / frames * 1e6;
    state.counters["all_stages_wall_us"] =
        (times.weapon_wall + times.blows_wall + times.dying_wall) / frames * 1e6;
    state.counters["sweeps_per_frame"] = static_cast<double>(times.sweeps) / frames;
    state.counters["hits_per_frame"] = static_cast<double>(times.hits) / frames;
    state.counters["deaths_per_frame"] = static_cast<double>(times.deaths) / frames;
    // How the melee went: the generator's seed and every soldier's hit points, life, weapon state and
    // upper channel action. A change meant only to be faster leaves it as it was.
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i)
            h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    };
    mix(&Random_seed, sizeof Random_seed);
    for (const Agent* a : melee.agents) {
        const std::int32_t states[] = {a->life_state, a->weapon_action_state, a->action_channels[1].action};
        mix(&a->hit_points, sizeof a->hit_points);
        mix(states, sizeof states);
    }
    char text[32];
    std::snprintf(text, sizeof text, "outcome %016llx", static_cast<unsigned long long>(h));
    state.SetLabel(text);
}
BENCHMARK(BM_bundled_melee_1000_soldiers_by_stage)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(600);

#endif

} // namespace
