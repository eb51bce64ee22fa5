// Soldiers of two enemy teams on a flat floor for the tests of the AI's think step, its attack
// rules, its weapon choice and flight. The scene is set only where a test files bodies in it. The
// launchers shoot at their kinds' missile speeds, with ammunition of the kinds added here.
#pragma once

#include "../agents/Weapon_fixture.h"
#include "program/src/agents/Agent_grid.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <cmath>
#include <memory>
#include <utility>

// Ammunition beside the weapon fixture's kinds.
enum Ammo_kind { kind_arrows = kind_count, kind_bolts, kind_cartridges, ai_kind_count };

class Ai_think_fixture : public Weapon_fixture {
  protected:
    qorScene scene{-200.0f, -200.0f, 200.0f, 200.0f, 5, 5, mission_clock};
    qorQuad floor{{-100, -100, 0, 0}, {100, -100, 0, 0}, {100, 100, 0, 0}, {-100, 100, 0, 0}};
    Team teams[8];

    void SetUp() override {
        Weapon_fixture::SetUp();
        add_ammo_kinds();
        make_enemies();
        for (int t = 0; t < 8; ++t)
            teams[t].reset(t);
        battle.team_records = teams;
        battle.team_record_count = 8;
        battle.agent_grid.init(4.0f, 6, 6);
        battle.scene_min_x = battle.scene_min_y = 0.0f;
        battle.scene_max_x = battle.scene_max_y = 300.0f;
        config.reduce_combat_ai = 0;
    }
    void TearDown() override {
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) {
                if (a->grid_entry.node) battle.agent_grid.remove(a->grid_entry);
                a->body_entity = nullptr;
            }
        battle.scene = nullptr;
        battle.team_records = nullptr;
        Weapon_fixture::TearDown();
    }

    // An AI soldier of troop 1 (its level is the troop's) facing +y, on the floor and in the grid.
    Agent& soldier(float x, float y, int team = 0, int right = -1, int left = -1) {
        Agent& a = spawn(false, team);
        a.reset(); // records are used again after free_all
        a.is_horse = 0;
        a.life_state = life_alive;
        a.team = team;
        a.action_set = &actions;
        a.troop_no = 1;
        a.hit_points = 100.0f;
        for (Item& item : a.items)
            item = Item{};
        for (int hand = 0; hand < 2; ++hand) {
            const int kind = hand == 0 ? right : left;
            if (kind < 0) continue;
            a.items[hand].set_kind(kind);
            a.wielded_item[hand] = hand;
        }
        a.controller = controller_ai;
        a.position = {x, y, 0.0f, 0.0f};
        a.ground_face = &floor;
        a.motion_flags = 1;
        a.group_no = team;
        a.division = 0;
        a.grid_entry = battle.agent_grid.insert(&a, x, y);
        return a;
    }
    void set_level(int level) { game.troops[1].level = level; }
    // The launch speed of a launcher kind for the fixture's soldiers, who have no skill in drawing a
    // bow: 1.2 times the kind's missile speed.
    static void set_missile_speed(int kind, int missile_speed) {
        item_kinds[kind].missile_speed = missile_speed;
    }
    static float launch_speed(int kind) { return 1.2f * static_cast<float>(item_kinds[kind].missile_speed); }
    // A full quiver (or pouch) of the ammunition kind in the agent's slot.
    static void give_ammo(Agent& a, int slot, int kind) {
        a.items[slot] = Item{};
        a.items[slot].set_kind(kind);
    }
    // A fight target engaged by the order following: chased, faced, fought.
    static void engage(Agent& a, const Agent& target, int mode = 0x2) {
        a.ai.fight_target = target.id;
        a.ai.goal_agent = target.id;
        a.ai.goal_kind = 0x2;
        a.ai.movement_mode = mode;
    }
    // One think step as the AI tick runs it: the controls and the delayed word cleared first.
    static void think(Agent& a, std::int32_t previous_delayed = 0) {
        a.ai.control.movement_flags = 0;
        a.ai.control.action_flags = 0;
        a.ai.delayed_action_flags = 0;
        a.think(previous_delayed);
    }
    static void advance(float seconds) {
        Clocks[mission_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
    }
    Division& division(int team = 0) { return teams[team].divisions[0]; }

  private:
    // Arrows for the bow, bolts for the crossbow and cartridges for the pistol, 20 of each; the
    // launchers shoot at 42 x 1.2 = 50.4 m/s.
    static void add_ammo_kinds() {
        auto kinds = std::make_unique<Item_kind[]>(ai_kind_count);
        for (int k = 0; k < kind_count; ++k)
            kinds[k] = std::move(item_kinds[k]);
        const std::pair<int, std::uint64_t> ammo[] = {{kind_arrows, item_type_arrows},
                                                      {kind_bolts, item_type_bolts},
                                                      {kind_cartridges, item_type_bullets}};
        for (const auto& [kind, type] : ammo) {
            kinds[kind].flags = type;
            kinds[kind].max_ammo = 20;
            kinds[kind].weight = 0.1f;
        }
        item_kinds = std::move(kinds);
        item_kind_count = ai_kind_count;
        for (int launcher : {kind_bow, kind_crossbow, kind_pistol})
            set_missile_speed(launcher, 42);
    }
};
