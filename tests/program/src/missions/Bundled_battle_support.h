// What a battle of the bundled module's soldiers needs, shared by its test and its benchmark: the
// records agents are made from, and flat ground in the scene and in a real physics world.
#pragma once

#include "program/src/agents/Agent_body.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Skin.h"
#include "program/src/missions/Mission.h"
#include "platform/system/Path_resolver.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "tests/program/src/data/Bundled_packs_support.h"

#include <filesystem>
#include <vector>

// The packs, then item kinds, factions, skills, troops, skins and actions into game, which becomes
// the current game; the working folder becomes the data folder. Bodies follow their agents.
inline void load_bundled_soldiers(Game& game, const char* data_folder) {
    load_bundled_packs();
    std::filesystem::current_path(data_folder);
    platform::clear_path_cache();
    current_module_path = "Modules/Duzeza/";
    game.module_name = "Duzeza";
    lend_current_game(&game);
    load_item_kinds_file();
    load_factions_file(game);
    load_skills_file();
    load_troops_file(game);
    load_skins_file();
    load_actions();
}

// A flat square at height 0, half wide each way, as the mission's scene and as a body of a fresh world
// of its physics; the mission becomes the current one.
inline void make_flat_battlefield(Mission& mission, float half) {
    set_current_mission(&mission);
    physics_manager().reset();
    physics_manager().create_world({-half - 50.0f, -half - 50.0f, -50.0f, 0.0f},
                                   {half + 50.0f, half + 50.0f, 100.0f, 0.0f});
    const std::vector<qorVector> corners = {
        {-half, -half, 0, 0}, {half, -half, 0, 0}, {half, half, 0, 0}, {-half, half, 0, 0}};
    physics_manager().add_rigid_body(qorPhysics_manager::create_fixed_mesh_body(corners, {0, 1, 2, 0, 2, 3}),
                                     nullptr);
    mission.scene = new qorScene(-half, -half, 2.0f * half, 2.0f * half, 6, 6, mission_clock);
    auto* ground = new qorQuad(corners[0], corners[1], corners[2], corners[3]);
    ground->transform(qorFrame{});
    mission.scene->add_body_part(ground);
}
