// A battle with a small table of weapons and a campaign of three troops, for the
// tests of attacks, defences, blows and blocks.
#pragma once

#include "Battle_fixture.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "tests/support/Recorded_sounds.h"

#include <string>
#include <vector>

// Item kinds of the table.
enum Test_kind : int {
    kind_nothing = 0,
    kind_sword,      // one-handed, all four directions, one-handed defence
    kind_shield,     // 60 x 50 cm, resistance 10, 180 hit points, speed 100
    kind_greatsword, // two-handed styles plus the one-handed overhead
    kind_pistol,
    kind_bow,
    kind_crossbow,
    kind_spear,       // a polearm that only thrusts, gripped with both hands
    kind_slow_shield, // second flag word bit 8, speed 80
    kind_mace,        // blunt one-handed swing, knock-down weapon
    kind_count
};

class Weapon_fixture : public Battle_fixture {
  protected:
    Game game;
    Module_settings saved_settings;
    Config saved_config;
    Recorded_sounds recorder;

    // The engine codes that played, in order.
    std::vector<std::uint32_t> played_sounds() const {
        std::vector<std::uint32_t> codes;
        for (const Recorded_sounds::Played& p : recorder.played)
            if (!p.module_sound) codes.push_back(static_cast<std::uint32_t>(p.code));
        return codes;
    }

    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(670);
        saved_settings = module_settings;
        saved_config = config;
        recorder.install();
        module_settings.melee_damage_speed_power = 2.0f;
        module_settings.missile_damage_speed_power = 1.9f;
        make_kinds();
        for (Skill& skill : skills)
            skill.max_level = 10;
        game.troops = std::make_unique<Troop[]>(3);
        game.troop_count = 3;
        for (int i = 0; i < 3; ++i) {
            game.troops[i].attributes[0] = 10;
            game.troops[i].level = 10;
        }
        game.troops[0].flags = troop_flag_hero;
        lend_current_game(&game);
    }

    void TearDown() override {
        clear_current_game();
        for (Skill& skill : skills)
            skill.max_level = 0;
        item_kinds.reset();
        item_kind_count = 0;
        module_settings = saved_settings;
        config = saved_config;
        recorder.remove();
        language_string_table.clear();
        Battle_fixture::TearDown();
    }

    static void make_kinds() {
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        item_kind_count = kind_count;
        auto set = [](int k, std::uint64_t flags, std::uint32_t c, std::uint32_t h, int thrust, int swing,
                      int speed) {
            Item_kind& kind = item_kinds[k];
            kind.flags = flags;
            kind.capabilities = c | (static_cast<std::uint64_t>(h) << 32);
            kind.thrust_damage = thrust;
            kind.swing_damage = swing;
            kind.speed_rating = speed;
            kind.weight = 1.5f;
        };
        set(kind_sword, item_type_one_handed, 0xF, 0x100, 20 | 0x100, 25, 100);
        set(kind_shield, item_type_shield, 0, 0, 0, 0, 100);
        item_kinds[kind_shield].weapon_length = 60;
        item_kinds[kind_shield].missile_speed = 50;
        item_kinds[kind_shield].body_armor = 10;
        item_kinds[kind_shield].hit_points = 180;
        item_kinds[kind_shield].weight = 2.5f;
        set(kind_greatsword, item_type_two_handed | 0x200000, 0x10 | 0x20 | 0x40 | 0x80 | 0x2, 0x1000,
            25 | 0x100, 35, 90);
        set(kind_pistol, item_type_pistol, 0x70000, 0, 40 | 0x100, 0, 100);
        set(kind_bow, item_type_bow, 0x1000, 0, 20 | 0x100, 0, 90);
        item_kinds[kind_bow].difficulty = 2;
        set(kind_crossbow, item_type_crossbow, 0x4000, 0, 50 | 0x100, 0, 60);
        set(kind_spear, item_type_polearm | 0x200000, 0x1, 0x10000, 30 | 0x100, 0, 100);
        set(kind_slow_shield, item_type_shield | (0x8ull << 32), 0, 0, 0, 0, 80);
        item_kinds[kind_slow_shield].weapon_length = 50;
        item_kinds[kind_slow_shield].hit_points = 100;
        set(kind_mace, item_type_one_handed | (0x40ull << 32), 0x4 | 0x8, 0x100, 0, 20 | 0x200, 100);
    }

    // An agent holding the kinds in slots 0 (right hand) and 1 (left hand); -1 leaves a hand empty.
    Agent& armed(int right, int left = -1, int team = 0) {
        Agent& a = spawn(false, team);
        a.troop_no = 1;
        if (right >= 0) {
            a.items[0].set_kind(right);
            a.wielded_item[0] = 0;
        }
        if (left >= 0) {
            a.items[1].set_kind(left);
            a.wielded_item[1] = 1;
        }
        a.hit_points = 100.0f;
        return a;
    }

    // Agents of team 0 and 1 are enemies; each team is its own ally.
    void make_enemies() {
        battle.team_relation = [](const Battle_context&, int own, int other) -> std::int32_t {
            return own == other ? 1 : -1;
        };
    }
};
