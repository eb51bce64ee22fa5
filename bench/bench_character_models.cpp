// Character equipment per frame and per change: the wield and couched-lance steps of 1000 idle agents, a
// wield change with its refresh, and the weapon-mesh placement of one agent.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_equipment.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Carry_positions.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Item_kind.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int agent_count = 1000;

struct Battle {
    Battle_context context;
    Action_set actions;
    std::vector<Agent*> agents;

    Battle() {
        set_current_battle(&context);
        actions.count = 600;
        actions.actions = std::make_unique<Animation_action[]>(600);
        for (int code = 0; code < 600; ++code)
            actions.actions[code].master_flags = 1;
        item_kinds = std::make_unique<Item_kind[]>(3);
        item_kind_count = 3;
        item_kinds[0].flags = item_type_one_handed | kind_right_hand;
        item_kinds[0].capabilities = 1ull << 28;
        item_kinds[1].flags = item_type_shield;
        item_kinds[1].capabilities = 8ull << 28 | 1ull << 32;
        item_kinds[2].flags = item_type_arrows;
        item_kinds[2].capabilities = 5ull << 28;
        item_kinds[2].max_ammo = 20;
        for (int i = 0; i < agent_count; ++i) {
            Agent& a = *context.agents.record_at(context.agents.allocate());
            a.in_use = 1;
            a.life_state = life_alive;
            a.is_horse = 0;
            a.action_set = &actions;
            a.items[0].kind = 0;
            a.items[1].kind = 1;
            a.items[1].word = 100;
            a.items[2].kind = 2;
            a.wield_slots(0, 1);
            agents.push_back(&a);
        }
    }
    ~Battle() {
        item_kinds.reset();
        item_kind_count = 0;
        set_current_battle(nullptr);
    }
};

void BM_update_wielding_idle_agents(benchmark::State& state) {
    Battle battle;
    for (auto _ : state) {
        for (Agent* a : battle.agents)
            a->update_wielding();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * agent_count);
}
BENCHMARK(BM_update_wielding_idle_agents);

void BM_wield_change_with_refresh(benchmark::State& state) {
    Battle battle;
    Agent& a = *battle.agents[0];
    int slot = 0;
    for (auto _ : state) {
        slot = slot == 0 ? -1 : 0;
        a.wield_slots(slot, 1);
    }
}
BENCHMARK(BM_wield_change_with_refresh);

void BM_plan_weapon_meshes(benchmark::State& state) {
    Battle battle;
    const bool carry_meshes[4] = {false, false, true, false};
    for (auto _ : state) {
        Weapon_placement p = plan_weapon_meshes(*battle.agents[0], carry_meshes);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_plan_weapon_meshes);

} // namespace
