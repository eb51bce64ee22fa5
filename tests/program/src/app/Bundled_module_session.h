// The bundled module loaded as the program loads it, headless, from the program's folder: a new
// campaign's game, its scenes, templates and parties, ready for a mission to start. The battle tests'
// fixture and the battle benchmark share it.
#pragma once

#include "platform/system/Path_resolver.h"
#include "platform/window/Null_window.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/app/Program_hooks.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Skin.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Script_vm.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"
#include "program/src/driver/Program_entry.h"
#include "tests/support/Service_reset.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/Terrain_flora.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

inline int find_by_id(int count, const auto& id_of, const char* id) {
    for (int i = 0; i < count; ++i)
        if (id_of(i) == id) return i;
    return -1;
}

class Bundled_module_session {
  public:
    platform::Null_window_system windows; // the program's hooks keep it
    std::unique_ptr<Module_loader> loader;
    Game* game = nullptr;

    // A session left open closes with its owner, so that no global keeps pointing at its game.
    ~Bundled_module_session() {
        if (loader) close();
    }

    // The program's hooks on the null window system, without a module.
    void install_hooks() {
        reset_render_hooks();
        reset_program_services();
        reset_start_up_state();
        install_program_hooks(windows);
    }

    // From the program's folder (the module's text files, the generated packs and scene files): what
    // the program loads before any module, then module "Duzeza" step by step. False when the module
    // is not there.
    bool open(const std::filesystem::path& program_folder) {
        std::filesystem::current_path(program_folder);
        platform::clear_path_cache();
        UI_manager.drop_material_links(); // its frames hold the materials of earlier runs
        resource_manager.clear();
        install_body_part_io();
        for (const char* name : {"core_shaders", "core_textures", "core_materials", "core_ui_meshes"})
            resource_manager.load_resource_file(name, false);
        if (!set_current_module("Duzeza")) return false;
        reset_clocks();
        reset_random_generators();
        // The script variables as a new process has them: they live for the whole process, and an
        // earlier test's game (the designer's remembered choices, for one) must not reach this one's.
        reset_script_vm();
        forget_terrain_tables();
        config.disable_music = 1;
        config.battle_size = 0.0f;
        loader = std::make_unique<Module_loader>();
        while (!loader->load_module_step()) {
        }
        // The terrain takes its copies of the module's ground specs and flora kinds, as the program's
        // start does once the module is in: the battles then grow the module's flora.
        apply_terrain_ground_specs();
        apply_terrain_flora_kinds();
        game = current_game;
        return game != nullptr;
    }

    // Everything open left behind, the configuration and the working folder as they were.
    void close() {
        // The frame step took the input devices from this session's window system, which goes with it.
        if (input_manager.devices == &windows.input()) input_manager.release_devices();
        // The battle ends whole, as when a game is left; the next test starts from a fresh Mission.
        end_current_mission();
        release_retired_missions();
        physics_manager().reset();
        loader.reset();
        game = nullptr;
        clear_current_game();
        free_module_text_tables();
        release_map(); // its entities' meshes hold the materials cleared below, as a module switch does
        skin_table = Skin_table();
        skeleton_bodies.clear();
        UI_manager.drop_material_links();
        tableau_material_table.clear(); // its tableaus point at the materials
        resource_manager.clear();
        forget_terrain_tables(); // they point at the materials and meshes just freed
        config.battle_size = battle_size_before_;
        config.disable_music = music_before_;
        std::filesystem::current_path(previous_);
        platform::clear_path_cache();
        reset_render_hooks();
        reset_program_services();
        reset_start_up_state();
    }

    // The marsh field, the marsh battle's template and the marsh raiders' party; -1 when missing.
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

    // The marsh battle on the marsh field with every spawned agent taken away again, the pool's ids
    // handed out afresh: agents update in id order, and the same seed must fight the same fight. The
    // spawn records' troops not yet placed go too: the set-up does not always place them all in its
    // frames (a record's entry spot may still be taken), and they would join the first frame's fight.
    Mission* start_empty_marsh_field() {
        reset_random_generators();
        meta_mission.init();
        meta_mission.side_parties[1] = raiders_party();
        meta_mission.player_side_code = 1;
        start_mission_with_template(meta_mission, marsh_template(), field_site(), 0);
        finish_mission_start(meta_mission);
        Mission& mission = current_mission();
        const Mission_template& running = mission_templates[mission.template_index];
        for (int j = 0; j < running.group_count; ++j)
            running.groups[j].agents_left = 0;
        for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
            if (!mission.agents.record_at(id)->is_horse_agent()) mission.remove_agent(id, false);
        for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
            mission.remove_agent(id, false);
        mission.agents.free_all();
        mission.player_agent = -1;
        return &mission;
    }

    // An AI soldier of the troop (with its horse, if it has one) on the ground at (x, y), facing the
    // heading; the kinds given replace the troop's weapon slots 0, 1, ... in that order. Its id, or -1.
    static int spawn_soldier(Mission& mission, int troop, int team, float x, float y, float heading,
                             const std::vector<std::int32_t>& weapons = {}) {
        qorFrame frame;
        frame.o = {x, y, 0.0f, 1.0f};
        float ground = 0.0f;
        mission.scene->get_ground_height(frame.o, ground, nullptr);
        frame.o.z = ground;
        frame.y_axis = {-std::sin(heading), std::cos(heading), 0.0f, 0.0f};
        frame.x_axis = {frame.y_axis.y, -frame.y_axis.x, 0.0f, 0.0f};
        frame.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
        Agent_spawn spawn;
        spawn.frame = &frame;
        spawn.from.troop = troop;
        spawn.from.team = spawn.from.team_record = team;
        spawn.alter_flags = (1 << static_cast<int>(weapons.size())) - 1;
        spawn.override_count = static_cast<std::int32_t>(weapons.size());
        spawn.overrides = weapons.data();
        return mission.spawn_agent_with_horse(spawn);
    }

  private:
    // The terrain's copies of the ground specs and flora kinds as a new process has them: an earlier
    // session applied its module's, whose materials and meshes the resource manager's clear frees.
    static void forget_terrain_tables() {
        for (Terrain_ground_spec& spec : terrain_ground_specs())
            spec = Terrain_ground_spec{};
        terrain_flora_kinds().clear();
    }

    std::filesystem::path previous_ = std::filesystem::current_path();
    float battle_size_before_ = config.battle_size;
    int music_before_ = config.disable_music;
};
