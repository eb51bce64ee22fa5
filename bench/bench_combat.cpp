// Combat's per-frame share: the attack and defence choice and the defence state of 1000 agents in
// melee, half of them defending; the threat search on the grid; and one blow from its raw damage
// to the victim's update.
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Troop.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int agent_count = 1000;
constexpr int kind_sword = 1;
constexpr int kind_shield = 2;

struct Melee {
    Battle_context context;
    Action_set actions;
    Game game;
    std::vector<Agent*> agents;

    Melee() {
        set_current_battle(&context);
        current_game = &game;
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
            Agent& a = *context.agents.record_at(context.agents.allocate());
            a.in_use = 1;
            a.life_state = life_alive;
            a.is_horse = 0;
            a.troop_no = 0;
            a.team = i % 2;
            a.controller = controller_ai;
            a.action_set = &actions;
            a.hit_points = 1e9f;
            a.armour[1] = 20;
            const float x = static_cast<float>(i / 2) * 0.8f;
            a.position = {x, a.team == 0 ? 0.0f : 1.2f, 0.0f, 0.0f};
            a.set_yaw(a.team == 0 ? 0.0f : 3.1415927f);
            a.control.look_dir = a.movement_dir;
            a.items[0].set_kind(kind_sword);
            a.wielded_item[0] = 0;
            if (i % 4 < 2) {
                a.items[1].set_kind(kind_shield);
                a.wielded_item[1] = 1;
            }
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
        current_game = nullptr;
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

} // namespace
