// A battle of the bundled module from start to frame 602, headless and wired as the program wires
// itself: a new campaign, the main party with levies and archers, the marsh battle on the marsh field
// against the marsh raiders, the scene set-up and ten seconds of battle.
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
#include "qor/core/App_globals.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int levy = 1, archer = 3, rider = 4;

int find_by_id(int count, const auto& id_of, const char* id) {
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
    void TearDown() override {
        if (has_current_mission()) current_mission().clear();
        physics_manager.reset();
        loader.reset();
        current_game = nullptr;
        free_module_text_tables();
        skin_table = Skin_table();
        skeleton_bodies.clear();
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

} // namespace

TEST_F(Marsh_battle, TheBundledBattleSetsUpAndRunsTenSeconds) {
    ASSERT_NE(game, nullptr);
    const int field = find_by_id(
        game->scene_count, [&](int i) { return std::string(game->scenes[i].id.c_str()); }, "scn_marsh_field");
    const int battle = find_by_id(
        mission_template_count, [](int i) { return std::string(mission_templates[i].id.c_str()); },
        "marsh_battle");
    int raiders = -1;
    for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
         game->parties.next_valid_id(id))
        if (game->parties.get(id).string_id == "p_marsh_raiders") raiders = id;
    ASSERT_GE(field, 0);
    ASSERT_GE(battle, 0);
    ASSERT_GE(raiders, 0);
    // A ferry post made to follow the player: it starts within a metre of the player's agent.
    Site& site = game->scenes[field];
    ASSERT_EQ(load_scene_objects(site, game, false), Scene_file_status::loaded);
    Mission_object post;
    post.kind = 2;
    post.frame.o = {30.0f, 30.0f, 0.0f, 1.0f};
    site.objects.push_back(post);
    const int post_id = static_cast<int>(site.objects.size()) - 1;
    scene_prop_kinds[2].flags |= 0x1000;
    game->add_troops_to_party(game->main_party_id, levy, 14, false);
    game->add_troops_to_party(game->main_party_id, archer, 8, false);
    meta_mission.init();
    meta_mission.side_parties[1] = raiders;
    meta_mission.player_side_code = 1; // the enemy is side 1, the main party joins side 0
    // The same site set up twice from the same draws: the same objects, entries and agents.
    std::vector<qorVector> first;
    for (int round = 0; round < 2; ++round) {
        reset_random_generators();
        start_mission_with_template(meta_mission, battle, field, 0);
        finish_mission_start(meta_mission);
        const Mission& m = current_mission();
        std::vector<qorVector> places;
        for (int id = m.mission_objects.first_used(); id < m.mission_objects.count;
             m.mission_objects.next_used(id))
            places.push_back(m.mission_objects.record_at(id)->frame.o);
        for (const Entry_record& entry : m.entry_points)
            places.push_back(entry.base.o);
        // Agents' ids depend on the pool's history (a fresh pool hands them out in another order), their
        // places do not.
        std::vector<qorVector> agents;
        for (int id = m.agents.first_used(); id < m.agents.count; m.agents.next_used(id))
            agents.push_back(m.agents.record_at(id)->position);
        std::sort(agents.begin(), agents.end(), [](const qorVector& a, const qorVector& b) {
            return a.x < b.x || (a.x == b.x && a.y < b.y);
        });
        places.insert(places.end(), agents.begin(), agents.end());
        if (round == 0) {
            first = places;
            continue;
        }
        ASSERT_EQ(places.size(), first.size());
        for (std::size_t i = 0; i < places.size(); ++i) {
            EXPECT_FLOAT_EQ(places[i].x, first[i].x) << i;
            EXPECT_FLOAT_EQ(places[i].y, first[i].y) << i;
            EXPECT_FLOAT_EQ(places[i].z, first[i].z) << i;
        }
    }
    Mission& mission = current_mission();
    ASSERT_NE(mission.scene, nullptr);
    // On foot from entry 0 to entry 1 the only way across the fence (x = 84) is its gap (y 76-80).
    {
        ASSERT_NE(mission.scene->ai_mesh, nullptr);
        const AI_mesh_face* from = mission.scene->find_ai_mesh_face(mission.entry_points[0].base.o);
        const AI_mesh_face* to = mission.scene->find_ai_mesh_face(mission.entry_points[1].base.o);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        std::vector<const AI_mesh_face*> faces(ai_path_limit);
        std::vector<Path_slot> slots(ai_path_limit);
        std::int32_t count = 0, expansions = 0;
        ASSERT_TRUE(mission.scene->ai_mesh->find_path(from, to, faces.data(), slots.data(), count, expansions,
                                                      0, 0.5f));
        int crossings = 0;
        for (int i = 0; i + 1 < count; ++i) {
            const Path_slot& a = slots[static_cast<std::size_t>(i)];
            const Path_slot& b = slots[static_cast<std::size_t>(i) + 1];
            if ((a.x - 84.0f) * (b.x - 84.0f) > 0.0f) continue;
            ++crossings;
            EXPECT_GE(std::min(a.y, b.y), 75.0f) << "crossing " << i;
            EXPECT_LE(std::max(a.y, b.y), 81.0f) << "crossing " << i;
        }
        EXPECT_GE(crossings, 1);
    }
    const Agent* player = mission.agent_at(mission.player_agent);
    ASSERT_NE(player, nullptr);
    const qorVector& post_at = mission.mission_objects.record_at(post_id)->frame.o;
    EXPECT_LE(std::fabs(post_at.x - player->position.x), 1.0f);
    EXPECT_LE(std::fabs(post_at.y - player->position.y), 1.0f);
    EXPECT_EQ(mission.mission_objects.record_at(post_id)->entity->frame.o.x, post_at.x);
    scene_prop_kinds[2].flags &= ~std::uint64_t{0x1000};
    const qorScene& scene = *mission.scene;

    // Generated ground 168 x 128 m, the field 24 m in from its sides.
    EXPECT_FLOAT_EQ(mission.scene_max_x, 168.0f);
    EXPECT_FLOAT_EQ(mission.playable_min_x, 24.0f);
    EXPECT_FLOAT_EQ(mission.playable_max_y, 104.0f);
    ASSERT_NE(scene.terrain_height_grid, nullptr);
    EXPECT_GT(mission.ai_mesh.faces.count, 2000);
    for (int e = 0; e < 4; ++e) {
        const Entry_record& entry = mission.entry_points[e];
        float height = 0.0f;
        qorBody_part* face = nullptr;
        scene.get_ground_height(entry.base.o, height, &face);
        EXPECT_NE(face, nullptr) << e;
        EXPECT_NEAR(entry.base.o.z, height, 1e-3f) << e;
        EXPECT_EQ(entry.is_default, 0) << e;
    }
    EXPECT_NEAR(mission.entry_points[1].base.o.x - mission.entry_points[0].base.o.x, 70.0f, 1e-3f);
    int props = 0;
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        const Mission_object_record& object = *mission.mission_objects.record_at(id);
        if (object.meta_type != 0) continue;
        ++props;
        ASSERT_NE(object.entity, nullptr) << id;
        // The post's kind has no body; huts and fences have theirs.
        EXPECT_EQ(object.entity->extra_body_parts.empty(),
                  scene_prop_kinds[object.sub_kind_id].body == nullptr)
            << id;
    }
    EXPECT_EQ(props, 22); // two huts, nineteen lengths of fence and the post
    // What scripts and orders ask of the mission: an entity's first meta mesh, ground under a point.
    const qorEntity* hut = mission.mission_objects.record_at(4)->entity;
    EXPECT_EQ(mission_service.entity_first_meta_mesh(const_cast<qorEntity*>(hut)), hut->meta_meshes.front());
    EXPECT_EQ(mission_service.entity_first_mesh(const_cast<qorEntity*>(hut)), nullptr);
    qorVector order_point{60.0f, 50.0f, 7.0f, 0.0f};
    command_services.snap_to_ground(order_point);
    float ground = 0.0f;
    scene.get_ground_height({60.0f, 50.0f, 0.0f, 0.0f}, ground, nullptr);
    EXPECT_FLOAT_EQ(order_point.z, ground);

    // Each record's scaled count (battle size 0: x1.25), every one on the ground by its entry, armed
    // from its troop, riders on their horses.
    const Mission_template& running = mission_templates[battle];
    std::map<int, int> by_record, by_team;
    int riders = 0, mounted = 0;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        if (a.is_horse_agent()) continue;
        ++by_record[a.spawn_record];
        ++by_team[a.team];
        const Entry_record& entry = mission.entry_points[running.groups[a.spawn_record].entry_point];
        EXPECT_LT(std::hypot(a.position.x - entry.base.o.x, a.position.y - entry.base.o.y), 16.0f) << id;
        float height = 0.0f;
        scene.get_ground_height(a.position, height, nullptr);
        EXPECT_NEAR(a.position.z, height, 0.05f) << id;
        const Troop& troop = game->troops[a.troop_no];
        for (int slot = 0; slot < 4; ++slot) {
            if (a.items[slot].kind < 0) continue;
            bool owned = false;
            for (const Item& item : troop.inventory)
                owned = owned || item.kind == a.items[slot].kind;
            for (const Item& item : troop.equipment)
                owned = owned || item.kind == a.items[slot].kind;
            EXPECT_TRUE(owned) << id << " slot " << slot;
        }
        if (a.troop_no == rider) {
            ++riders;
            mounted += a.horse_id >= 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(by_record[0], 15);
    EXPECT_EQ(by_record[1], 15);
    EXPECT_EQ(by_record[2], 7); // 7.5 rounds down
    EXPECT_EQ(by_record[3], 7);
    EXPECT_EQ(by_team[0], 15);
    EXPECT_EQ(by_team[1], 29);
    EXPECT_GT(riders, 0);
    EXPECT_EQ(mounted, riders);
    EXPECT_EQ(mission.frame_count, 2);

    // The template's opening: the camera sweeps for 6 s, eased, from the origin to (80, 60, 25); the
    // horn's trigger reads the stopwatch the set-up started and blows once it shows 5 s.
    app_globals.registers[4] = -1;
    float x_at_three_seconds = -1.0f;
    for (int frame = 0; frame < 600; ++frame) {
        mission.update_frame(1.0f / 60.0f, true);
        if (frame == 179) x_at_three_seconds = mission.get_camera_frame().o.x;
    }
    EXPECT_EQ(mission.frame_count, 602);
    EXPECT_NEAR(x_at_three_seconds, 40.0f, 2.0f);
    const qorFrame camera = mission.get_camera_frame();
    EXPECT_FLOAT_EQ(camera.o.x, 80.0f);
    EXPECT_FLOAT_EQ(camera.o.y, 60.0f);
    EXPECT_FLOAT_EQ(camera.o.z, 25.0f);
    EXPECT_EQ(app_globals.registers[4], 5);
    EXPECT_NEAR(mission.mission_timer_a.get_elapsed_time(), 10.0f, 0.01f); // 600 steps of a 60th
    int formed = 0;
    for (int team = 0; team < 2; ++team)
        for (const Division& division : mission.teams[team].divisions)
            formed += division.member_count > 0 ? 1 : 0;
    EXPECT_GE(formed, 2);
    const float s = std::max(mission.playable_max_x - mission.playable_min_x,
                             mission.playable_max_y - mission.playable_min_y);
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        float height = 0.0f;
        scene.get_ground_height(a.position, height, nullptr);
        EXPECT_GT(a.position.z, height - 0.1f) << id;
        EXPECT_GE(a.position.x, mission.playable_min_x) << id;
        EXPECT_LE(a.position.x, mission.playable_min_x + s) << id;
        EXPECT_GE(a.position.y, mission.playable_min_y) << id;
        EXPECT_LE(a.position.y, mission.playable_min_y + s) << id;
    }
}
