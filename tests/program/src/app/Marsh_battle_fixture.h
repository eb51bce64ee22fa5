// The bundled module loaded as the program loads it, headless, for battles on its scenes: a new
// campaign's game, its scenes, templates and parties, ready for a mission to start.
#pragma once

#include "platform/system/Path_resolver.h"
#include "platform/window/Null_window.h"
#include "program/src/app/Program_hooks.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Party.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Program_entry.h"
#include "program/src/shell/Shell_services.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

inline constexpr int levy = 1, archer = 3, rider = 4;

inline int find_by_id(int count, const auto& id_of, const char* id) {
    for (int i = 0; i < count; ++i)
        if (id_of(i) == id) return i;
    return -1;
}

class Marsh_battle : public ::testing::Test {
  protected:
    platform::Null_window_system windows; // the program's hooks keep it
    std::unique_ptr<Module_loader> loader;
    Game* game = nullptr;
    std::filesystem::path previous = std::filesystem::current_path();
    float battle_size_before = config.battle_size;
    int music_before = config.disable_music;

    void SetUp() override {
        reset_render_hooks();
        reset_program_services();
        reset_start_up_state();
        install_program_hooks(windows);
        install_prop_instance_hooks(); // the application's start does it with the scene options
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#endif
        // The program's folder: the module's text files, the generated packs and scene files.
        std::filesystem::current_path(std::filesystem::path(SORV_PROGRAM_PATH).parent_path());
        platform::clear_path_cache();
        // What the program loads before any module; the module's own packs come with the module.
        UI_manager.drop_material_links(); // its frames hold the materials of earlier tests
        resource_manager.clear();
        install_body_part_io();
        for (const char* name : {"core_shaders", "core_textures", "core_materials", "core_ui_meshes"})
            resource_manager.load_resource_file(name, false);
        ASSERT_TRUE(set_current_module("Duzeza"));
        reset_clocks();
        reset_random_generators();
        config.disable_music = 1;
        config.battle_size = 0.0f;
        loader = std::make_unique<Module_loader>();
        while (!loader->load_module_step()) {
        }
        game = loader->game.get();
    }
    int field_site() const {
        return find_by_id(
            game->scene_count, [&](int i) { return std::string(game->scenes[i].id.c_str()); },
            "scn_marsh_field");
    }
    static int marsh_template() {
        return find_by_id(
            mission_template_count, [](int i) { return std::string(mission_templates[i].id.c_str()); },
            "marsh_battle");
    }
    int raiders_party() const {
        for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
             game->parties.next_valid_id(id))
            if (game->parties.get(id).string_id == "p_marsh_raiders") return id;
        return -1;
    }
    // The main party with levies and archers against the raiders, who are side 1.
    void prepare_encounter() {
        game->add_troops_to_party(game->main_party_id, levy, 14, false);
        game->add_troops_to_party(game->main_party_id, archer, 8, false);
        meta_mission.init();
        meta_mission.side_parties[1] = raiders_party();
        meta_mission.player_side_code = 1; // the enemy is side 1, the main party joins side 0
    }
    void TearDown() override {
        if (has_current_mission()) current_mission().clear();
        physics_manager.reset();
        loader.reset();
        current_game = nullptr;
        free_module_text_tables();
        skin_table = Skin_table();
        skeleton_bodies.clear();
        UI_manager.drop_material_links();
        resource_manager.clear();
        config.battle_size = battle_size_before;
        config.disable_music = music_before;
        std::filesystem::current_path(previous);
        platform::clear_path_cache();
        reset_render_hooks();
        reset_program_services();
        reset_start_up_state();
    }
};
