// A battle with its Team records, the order texts and a scene whose ground (height 0) and AI mesh cover
// the rectangle 0..100 x 0..100, for the command tests. The mission's part is a provider that counts the
// formation updates the orders ask for.
#pragma once

#include "../agents/Battle_fixture.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/ai_mesh_grid.h"

#include <memory>
#include <vector>

// The mission's side of the orders: counts the formation updates they ask for and keeps the member
// counts of the battle's divisions as the mission does.
struct Command_mission : Null_battle_mission_service {
    int formation_updates = 0;
    void update_formations() override { ++formation_updates; }
    void change_division_members(int record, int division, int delta) override {
        if (Team* team = battle_team(record))
            if (Division* d = team->division_at(division)) d->member_count += delta;
    }
};

class Command_fixture : public Battle_fixture {
  protected:
    std::vector<Team> teams;
    Command_mission mission;
    qorScene scene{-16.0f, -16.0f, 128.0f, 128.0f, 4, 4, 0};
    std::unique_ptr<Ai_mesh_grid> walkable;
    int saved_advanced = 0;

    void SetUp() override {
        Battle_fixture::SetUp();
        use_records(8);
        saved_advanced = module_settings.use_advanced_formation;
        module_settings.use_advanced_formation = 0;
        walkable = std::make_unique<Ai_mesh_grid>(battle.ai_mesh, 4, 4, 25.0f);
        scene.set_ai_mesh(&battle.ai_mesh);
        auto* ground = new qorQuad({0.0f, 0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f, 0.0f},
                                   {100.0f, 100.0f, 0.0f, 0.0f}, {0.0f, 100.0f, 0.0f, 0.0f});
        ground->transform(qorFrame{});
        scene.add_body_part(ground); // the scene owns it
        battle.scene = &scene;
        program_context().set_battle_mission(mission);
        for (const char* key : {"ui_charge_e_", "ui_advance_e_", "ui_hold_fire_e_"})
            language_string_table.set_text(key, "%s, go!");
        language_string_table.set_text("ui_everyone", "Everyone");
        language_string_table.set_text("ui_everyone_around_me", "Everyone around me");
        language_string_table.set_text("ui_str_comma_str", "%s, %s");
        language_string_table.set_text("ui_str_and_str", "%s and %s");
        language_string_table.set_text("ui_str_hear_me", "%s, hear me!");
        for (int g = 1; g <= 9; ++g)
            language_string_table.set_text(("ui_group_" + std::to_string(g)).c_str(),
                                           ("G" + std::to_string(g)).c_str());
        UI_manager.clear_message_log();
        UI_manager.history.clear();
    }

    void TearDown() override {
        battle.scene = nullptr;
        scene.set_ai_mesh(nullptr);
        walkable.reset();
        module_settings.use_advanced_formation = saved_advanced;
        language_string_table.clear();
        UI_manager.history.clear();
        UI_manager.ui_enabled = false;
        Battle_fixture::TearDown();
    }

    void use_records(int count) {
        teams.assign(static_cast<std::size_t>(count), Team{});
        for (int i = 0; i < count; ++i)
            teams[i].reset(i);
        battle.team_records = teams.data();
        battle.team_record_count = count;
        battle.is_multiplayer = count > 8;
    }

    Agent& soldier(int record, int division, int controller = controller_ai) {
        Agent& a = spawn(false, record % 8);
        a.group_no = record;
        a.controller = controller;
        a.set_division(division);
        return a;
    }
};
