// The resources' ties to the shell, run for real: device work through the render command queue, the
// render locks, the options, the loader thread and the resources' share of the device's life.
#include "../agents/Parameter_probe.h"
#include "program/src/services/Null_providers.h"
#include "platform/gfx/Null_gfx.h"
#include "platform/gfx/Null_textures.h"
#include "platform/window/Null_window.h"
#include "program/src/driver/Program_application.h"
#include "program/src/app/Program_module_service.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Statement_block.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcodes.h"
#include "program/src/shell/Config.h"
#include "qor/render/qorFont.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Module_list.h"
#include "platform/system/Path_resolver.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "tests/support/Service_reset.h"
#include "platform/gfx/Gfx_effect.h"
#include "program/src/app/Ui_wiring.h"
#include "qor/core/qorClock.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Post_effects.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/Scene_light.h"
#include "qor/render/Shadow_map.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"
#include "tests/support/test_support.h"

#include "tests/support/Fresh_context.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

class Render_wiring : public Fresh_context_test {
  protected:
    void SetUp() override {
        Fresh_context_test::SetUp();
        reset_render_hooks();
        render_command_queue.clear();
        render_thread_enabled = false;
        resource_manager.clear();
        install_render_hooks();
    }
    void TearDown() override {
        render_thread_enabled = false;
        resource_manager.clear();
        reset_render_hooks();
        reset_render_host();
        Fresh_context_test::TearDown();
    }
};

std::unique_ptr<platform::Gfx_system> null_gfx(platform::Window_system&, platform::Gfx_status& status) {
    status = platform::Gfx_status::ok;
    return std::make_unique<platform::Null_gfx_system>();
}

} // namespace

TEST_F(Render_wiring, DeviceWorkReachesItsExecutorThroughTheCommandQueue) {
    // Without a render thread the posted release runs at once.
    qorTexture texture;
    texture.rendered = 1;
    texture.ondemand_state = 2;
    ASSERT_TRUE(post_device_work(directx_release_texture, reinterpret_cast<std::uintptr_t>(&texture), 0));
    EXPECT_EQ(texture.rendered, 0);
    EXPECT_EQ(texture.ondemand_state, ondemand_none);
    EXPECT_TRUE(render_command_queue.empty());

    // With one it waits in the queue as the render command of the same code, object and option.
    render_thread_enabled = true;
    post_device_work(directx_load_texture, 0x1234, 3);
    render_thread_enabled = false;
    ASSERT_EQ(render_command_queue.size(), 1u);
    EXPECT_EQ(render_command_queue[0].code, directx_load_texture);
    EXPECT_EQ(render_command_queue[0].value_b, 0x1234u);
    EXPECT_EQ(render_command_queue[0].value_c, 3);
    render_command_queue.clear();
}

TEST_F(Render_wiring, LocksAreTakenOnlyWhileTheRenderThreadRuns) {
    for (const Render_lock which : {Render_lock::device, Render_lock::render_list}) {
        qorLock& lock = which == Render_lock::device ? device_lock : render_list_lock;
        render_thread_enabled = false;
        {
            Render_lock_guard guard(which);
            EXPECT_FALSE(lock.held_by_current_thread());
        }
        render_thread_enabled = true;
        {
            Render_lock_guard guard(which);
            EXPECT_TRUE(lock.held_by_current_thread());
        }
        EXPECT_FALSE(lock.held_by_current_thread());
    }
}

// The render thread holds the device lock and needs the render lists to finish its frame: the wait
// must give the lists up, or the two threads wait on each other.
TEST_F(Render_wiring, WaitingForTheRenderFrameLetsTheRenderThreadFinish) {
    render_thread_enabled = true;
    render_list_lock.lock();
    render_list_lock.lock();
    std::atomic<bool> holds_device{false};
    std::atomic<bool> got_lists{false};
    std::thread render_thread([&] {
        device_lock.lock();
        holds_device = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!got_lists && std::chrono::steady_clock::now() < deadline) {
            if (render_list_lock.try_lock()) {
                got_lists = true;
                render_list_lock.unlock();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        device_lock.unlock();
    });
    while (!holds_device)
        std::this_thread::yield();
    wait_for_render_frame();
    render_thread.join();
    EXPECT_TRUE(got_lists);
    EXPECT_FALSE(device_lock.held_by_current_thread());
    EXPECT_EQ(render_list_lock.release_all(), 2) << "the lists are held as deep as before";
}

TEST_F(Render_wiring, OptionsFollowTheConfig) {
    Config options;
    options.reset_to_defaults();
    options.texture_detail = 17;
    options.use_ondemand_textures = 0;
    options.use_pixel_shaders = 0;
    options.use_vertex_shaders = 0;
    options.shader_quality = 1;
    options.use_instancing = 1;
    options.enable_edit_mode = 1;
    apply_render_options(options);
    EXPECT_EQ(render_options.texture_detail, 17);
    EXPECT_EQ(render_options.use_ondemand_textures, 0);
    EXPECT_EQ(render_options.use_pixel_shaders, 0);
    EXPECT_EQ(render_options.use_vertex_shaders, 0);
    EXPECT_EQ(render_options.shader_quality, 1);
    EXPECT_EQ(render_options.use_instancing, 1);
    EXPECT_EQ(resource_manager.edit_mode, 1);
    options.enable_edit_mode = 0;
    apply_render_options(options);
    EXPECT_EQ(resource_manager.edit_mode, 0);
}

TEST_F(Render_wiring, TheLoaderThreadStartsAndStops) {
    ASSERT_TRUE(start_texture_loader_thread());
    EXPECT_TRUE(texture_loader_running());
    stop_texture_loader_thread();
    EXPECT_FALSE(texture_loader_running());
}

// The device's textures come and go with the device; render targets are made again after a reset.
TEST_F(Render_wiring, TheResourcesFollowTheDevicesLife) {
    platform::Null_window_system windows;
    {
        Program_application app;
        app.window_system = &windows;
        app.gfx_factory = null_gfx;
        app.reset_settle_ms = 0;
        // Without effects: the main effect's file is not in this test's folder.
        render_options.use_vertex_shaders = 0;
        ASSERT_EQ(app.create_direct3d(), 0);
        ASSERT_EQ(app.create_window(), 0);
        ASSERT_EQ(app.choose_initial_settings(), 0);
        ASSERT_EQ(app.initialize_3d_environment(), 0);
        ASSERT_NE(texture_device, nullptr);
        EXPECT_EQ(render_device.device, app.render_device_object.get());
        EXPECT_NE(graphics_manager.declarations[0], nullptr);
        EXPECT_EQ(texture_device, app.textures.get());
        auto* textures = dynamic_cast<platform::Null_texture_device*>(texture_device);
        ASSERT_NE(textures, nullptr) << "a null device gets null textures";
        EXPECT_EQ(render_device_caps.pixel_shader_temporaries, app.device->caps().pixel_shader_temporaries);

        qorTexture* target = resource_manager.acquire_render_target(64, 64, platform::tf_a8r8g8b8,
                                                                    texture_kind_render_target, 0, 0);
        ASSERT_TRUE(target->loaded);
        EXPECT_EQ(textures->lines("render_texture").size(), 1u);
        ASSERT_EQ(app.reset_3d_environment(), 0);
        EXPECT_TRUE(target->loaded) << "made again after the reset";
        EXPECT_EQ(textures->lines("render_texture").size(), 2u);
        qorTexture* unused_float = resource_manager.acquire_render_target(32, 32, platform::tf_a16b16g16r16f,
                                                                          texture_kind_render_target, 0, 0);
        resource_manager.release_render_target(unused_float);
        ASSERT_EQ(app.reset_3d_environment(), 0);
        EXPECT_EQ(std::count(resource_manager.render_targets.begin(), resource_manager.render_targets.end(),
                             unused_float),
                  0)
            << "an unused 16-bit float target goes with the reset";

        app.cleanup_3d_environment();
        EXPECT_EQ(texture_device, nullptr);
        EXPECT_EQ(render_device.device, nullptr);
        EXPECT_FALSE(target->loaded);
    }
    EXPECT_EQ(texture_device, nullptr);
}

// A module switch gives back every target the renderer holds before the resources go, so that the next
// module's battle makes its shadow map and post-effect targets afresh instead of reaching into freed
// blocks. The switch runs as the frame step runs it, with the program's module provider, in the program
// folder whose core packs it loads again.
TEST_F(Render_wiring, AModuleSwitchGivesBackTheRenderersTargetsBeforeTheResourcesGo) {
#ifndef SORV_GENERATED_DIR
    GTEST_SKIP() << "the content generator is not part of this build";
#else
    struct In_program_folder {
        const std::filesystem::path previous = std::filesystem::current_path();
        In_program_folder() {
            std::filesystem::current_path(std::filesystem::path(SORV_PROGRAM_PATH).parent_path());
            platform::clear_path_cache();
        }
        ~In_program_folder() {
            delete ui_font; // the switch's
            ui_font = nullptr;
            std::filesystem::current_path(previous);
            platform::clear_path_cache();
        }
    } folder;
    platform::Null_window_system windows;
    Program_application app;
    app.window_system = &windows;
    app.gfx_factory = null_gfx;
    app.reset_settle_ms = 0;
    render_options.use_vertex_shaders = 0;
    ASSERT_EQ(app.create_direct3d(), 0);
    ASSERT_EQ(app.create_window(), 0);
    ASSERT_EQ(app.choose_initial_settings(), 0);
    ASSERT_EQ(app.initialize_3d_environment(), 0);
    hdr_rendering = depth_effects_rendering = true;
    Module_list list(program_context(), false); // made on the null module data: nothing listed or chosen
    Program_module_service module;
    program_context().set_module(module);
    switch_module(list, "Duzeza"); // the core packs, with the shaders the map's material resolves
    ASSERT_NE(resource_manager.get_shader("shadow_shader", false), nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        shadow_map.create_material(true);
        ASSERT_NE(shadow_map.material, nullptr);
        ASSERT_TRUE(graphics_manager.create_postfx_targets(64, 48, false, true));
        qorTexture* pass_target = graphics_manager.postfx.passes[postfx_conversion].target;
        ASSERT_NE(pass_target, nullptr);
        graphics_manager.screen_copy = resource_manager.acquire_render_target(
            64, 48, platform::tf_a8r8g8b8, texture_kind_render_target, 0, 0);
        graphics_manager.current_colour_target = pass_target;
        graphics_manager.current_depth_target = shadow_map.material->textures[0];
        graphics_manager.current_material = shadow_map.material;

        switch_module(list, "Duzeza");
        EXPECT_EQ(shadow_map.material, nullptr);
        EXPECT_EQ(shadow_map.depth_target, nullptr);
        for (const Postfx_pass_record& pass : graphics_manager.postfx.passes)
            EXPECT_EQ(pass.target, nullptr);
        EXPECT_EQ(graphics_manager.screen_copy, nullptr);
        EXPECT_EQ(graphics_manager.current_colour_target, nullptr);
        EXPECT_EQ(graphics_manager.current_depth_target, nullptr);
        EXPECT_EQ(graphics_manager.current_material, nullptr);
        // The special shaders are the new packs' (looked up again), never the freed ones.
        for (const qorShader* shader : graphics_manager.special_shaders)
            if (shader) {
                EXPECT_NE(std::find(resource_manager.shaders.begin(), resource_manager.shaders.end(), shader),
                          resource_manager.shaders.end());
            }
    }
    hdr_rendering = depth_effects_rendering = false;
    app.cleanup_3d_environment();
#endif
}

// The configuration's aspect-ratio control is the widescreen option: a screen twice as wide as 4:3
// switches the layout on only while it is set; a screen that forces the layout has it at 4:3 too.
TEST_F(Render_wiring, TheConfigurationsAspectRatioControlDecidesTheWidescreenLayout) {
    install_ui_hooks();
    const int option_before = config.enable_aspect_ratio_control;
    for (const auto& [option, expected] : {std::pair{1, true}, std::pair{0, false}}) {
        config.enable_aspect_ratio_control = option;
        UI_manager.clear_screen();
        check_widescreen(1024, 768);
        check_widescreen(2560, 720);
        EXPECT_EQ(screen_metrics.widescreen, expected) << option;
    }
    config.enable_aspect_ratio_control = 1;
    UI_manager.clear_screen();
    UI_manager.scaled_layout_force = 1;
    check_widescreen(1024, 768);
    EXPECT_TRUE(screen_metrics.widescreen);
    UI_manager.scaled_layout_force = 0;
    config.enable_aspect_ratio_control = option_before;
    UI_manager.clear_screen();
    screen_metrics = Screen_metrics{};
    reset_ui_host();
    reset_presentation_host();
}

// The battle scene's tint reaches the renderer's tint pass; the post effects' program folder is the
// working folder the program entered.
TEST_F(Render_wiring, TheScenesTintAndTheProgramFolderReachTheRenderer) {
    ASSERT_EQ(dynamic_cast<Null_render_host*>(&render_host()), nullptr);
    qorScene scene(0.0f, 0.0f, 10.0f, 10.0f, 2, 2, mission_clock);
    scene.screen_tint = 0x80FF0000;
    EXPECT_EQ(render_host().screen_tint(&scene), 0x80FF0000u);
    EXPECT_EQ(render_host().screen_tint(nullptr), 0u);

    EXPECT_EQ(render_host().program_folder(), std::filesystem::current_path().string() + "/");
}

// The renderer's questions about the sun, answered by the scene: a hill between the camera and the
// sun hides it (the flare and glare fade), open ground does not; scenes without a flare are not asked.
TEST_F(Render_wiring, TheSunIsHiddenBehindAHillOfTheScene) {
    ASSERT_EQ(dynamic_cast<Null_render_host*>(&render_host()), nullptr);
    shadow_map.release();
    shadow_map.area = nullptr;
    qorScene scene(0, 0, 100, 100, 4, 4, 0);
    auto* grid = new Terrain_height_grid;
    grid->cell_size = 2.0f;
    grid->resize(50, 50);
    // A ridge 20 m high along x = 50.
    for (int row = 0; row <= 50; ++row)
        grid->samples[25][row].height = 20.0f;
    scene.terrain_height_grid = grid;
    Scene_light sun;
    sun.kind = scene_light_directional;
    sun.direction[0] = 0.8660254f; // from the west, 30 degrees up
    sun.direction[2] = -0.5f;
    Render_context view;
    view.scene = &scene;
    view.lights = {&sun};
    render_frame_seconds = 0.1f;
    struct Case {
        float x;           // the camera's, 2 m over the ground
        float after_frame; // sun visibility from 0.5
    };
    for (const Case& c : {Case{60.0f, 0.15f}, Case{30.0f, 0.85f}}) {
        SCOPED_TRACE(testing::Message() << "camera at x " << c.x);
        view.camera.frame.o = {c.x, 50.0f, 2.0f, 1.0f};
        view.sun_visibility = 0.5f;
        update_sun_visibility(view);
        EXPECT_NEAR(view.sun_visibility, c.after_frame, 1e-5f);
    }
    render_frame_seconds = 0.0f;
    EXPECT_FALSE(render_host().scene_has_sun(&scene));
    scene.sun_flag = 1;
    EXPECT_TRUE(render_host().scene_has_sun(&scene));
    // No map drawn: it does not decide, and shadows are not bound.
    float fraction = 0.0f;
    EXPECT_FALSE(render_host().shadow_map_sun_visibility({0, 0, 0, 1}, {0, 0, -1, 0}, fraction));
    EXPECT_FALSE(render_host().outdoor_shadow_map_in_use());
    // Without a game nothing is under water.
    Game* const game = current_game;
    clear_current_game();
    EXPECT_FALSE(render_host().underwater_allowed());
    lend_current_game(game);
}

// A prop's driven meta-mesh animation fires its kind's triggers for the event with the prop as trigger
// parameter 1, as the trigger's script reads it. Placed and spawned props fire; an object that is no
// scene prop (though its kind number names a prop kind), a freed one, one of a kind the module lacks and
// any object without a running mission fire nothing.
TEST_F(Render_wiring, AMetaMeshAnimationEventFiresThePropKindsTriggers) {
    constexpr int counter = 7;
    scene_prop_kind_count = 1;
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
    Simple_trigger_list& triggers = scene_prop_kinds[0].triggers;
    parameter_probe::load(triggers, {meta_mesh_animation_event});
    std::vector<Op> statements = parameter_probe::statements();
    statements.push_back(ops::add(reg(counter), 1));
    load_ops(triggers.triggers[0].block, statements);

    Mission* const previous = running_mission();
    auto mission = std::make_unique<Mission>();
    set_current_mission(mission.get());
    mission->reset_for_start();
    struct Case {
        std::uint32_t meta_type;
        int kind;
        bool freed;
        bool fires;
    };
    const Case cases[] = {
        {meta_type_scene_prop, 0, false, true},   {meta_type_runtime_prop, 0, false, true},
        {meta_type_entry_point, 0, false, false}, {meta_type_item_prop, 0, false, false},
        {meta_type_scene_prop, 4, false, false},  {meta_type_scene_prop, 0, true, false},
    };
    for (const Case& c : cases) {
        const int id = mission->mission_objects.allocate();
        ASSERT_GE(id, 0);
        Mission_object_record& object = *mission->mission_objects.record_at(id);
        object.meta_type = static_cast<std::int32_t>(c.meta_type);
        object.sub_kind_id = c.kind;
        if (c.freed) mission->mission_objects.free(id);
        SCOPED_TRACE(testing::Message()
                     << "meta type " << c.meta_type << ", kind " << c.kind << (c.freed ? ", freed" : ""));
        game_session().registers[counter] = 0;
        parameter_probe::reset();
        render_host().meta_mesh_event(id, meta_mesh_animation_event);
        EXPECT_EQ(game_session().registers[counter], c.fires ? 1 : 0);
        if (c.fires) EXPECT_EQ(parameter_probe::read(), (std::array<std::int64_t, 4>{id, 1001, 1002, 1003}));
        render_host().meta_mesh_event(id, -40); // another event: not this trigger's
        EXPECT_EQ(game_session().registers[counter], c.fires ? 1 : 0);
    }
    set_current_mission(nullptr);
    render_host().meta_mesh_event(0, meta_mesh_animation_event);
    EXPECT_EQ(game_session().registers[counter], 0);

    set_current_mission(previous);
    mission.reset();
    scene_prop_kinds.reset();
    scene_prop_kind_count = 0;
}
