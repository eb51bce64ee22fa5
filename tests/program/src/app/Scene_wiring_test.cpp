// The module's prop kinds, ground specs and traces reach the scene through the program's hooks.
#include "program/src/app/Scene_wiring.h"
#include "program/src/data/Ground_spec.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/script/Trigger_events.h"
#include "program/src/shell/Render_command_queue.h"
#include "qor/scene/Scene_host.h"
#include "qor/core/App_globals.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

TEST(Scene_wiring, TheTerrainTakesTheModulesGroundSpecs) {
    static char materials[2];
    for (int i = 0; i < ground_spec_count; ++i)
        ground_specs[i] = Ground_spec();
    ground_specs[6].name = "desert";
    ground_specs[6].flags = ground_flag_color;
    ground_specs[6].material = reinterpret_cast<qorMaterial*>(&materials[0]);
    ground_specs[6].second_material = reinterpret_cast<qorMaterial*>(&materials[1]);
    ground_specs[6].value = 3.5f;
    ground_specs[6].color[0] = 0.9f;
    apply_terrain_ground_specs();
    const Terrain_ground_spec& spec = terrain_ground_specs()[6];
    EXPECT_TRUE(spec.name == "desert");
    EXPECT_EQ(spec.flags, ground_flag_color);
    EXPECT_EQ(spec.material, ground_specs[6].material);
    EXPECT_EQ(spec.detail_material, ground_specs[6].second_material);
    EXPECT_EQ(spec.uv_scale, 3.5f);
    EXPECT_EQ(spec.colour[0], 0.9f);
    EXPECT_EQ(spec.colour[1], 0.72f);
    EXPECT_EQ(terrain_ground_specs()[0].detail_material, nullptr);
    for (int i = 0; i < ground_spec_count; ++i)
        ground_specs[i] = Ground_spec();
    reset_terrain_ground_specs();
}

// The scene sees the module's prop table through the installed hooks.
TEST(Scene_wiring, TheSceneSeesThePropKinds) {
    install_prop_instance_hooks();
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
    scene_prop_kind_count = 1;
    scene_prop_kinds[0].flags = 9 | 0x4000;
    {
        qorScene scene;
        qorEntity* prop = scene.create_scene_prop(0, qorFrame{}, {1, 1, 1, 0});
        ASSERT_NE(prop, nullptr);
        EXPECT_TRUE(prop->meta_meshes.empty());

        // While a prop is initialised, event -40 names it and no other event does.
        qorFrame spawn;
        spawn.o = {4, 5, 6, 1};
        begin_prop_initialisation(prop, spawn);
        EXPECT_EQ(event_entity(-40), prop);
        EXPECT_NE(event_entity(-42), prop);
        ASSERT_NE(prop_spawn_frame(), nullptr);
        EXPECT_FLOAT_EQ(prop_spawn_frame()->o.z, 6.0f);
        end_prop_initialisation();
        EXPECT_EQ(prop_spawn_frame(), nullptr);
    }
    scene_prop_kinds.reset();
    scene_prop_kind_count = 0;
}

// The scene's trace lines reach the frame's debug text.
TEST(Scene_wiring, TheScenesTracesReachTheDebugText) {
    install_prop_instance_hooks();
    debug_text_stream.clear();
    scene_host().debug_text("RENDERING REFLECTIONS;");
    // The text stream separates what it is given with a space; the debug text splits lines at ";".
    EXPECT_EQ(std::string(debug_text_stream.buffer.c_str()).rfind("RENDERING REFLECTIONS;", 0), 0u);
    debug_text_stream.clear();
    reset_scene_host();
}
