// Whole frames of the graphics manager: 1000 small meshes (30 triangles, 5 materials) seen by one
// 640x480 context, drawn one by one and as one instanced run on GL (Mesa's llvmpipe under Xvfb when
// there is no display); the same with 2500 meshes (of 30 or of 2 triangles) on a 160x120 view, where
// the cost of each draw rather than filling pixels decides; the 1000 meshes through the post effects (HDR and
// depth of field); and the engine's own cost per draw item on the recording device with its journal off.
// Counters per frame: draw calls, technique changes and bytes uploaded.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_render.h"
#include "platform/gfx/Recording_render.h"
#include "platform/window/Window.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Post_effects.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "tests/platform/gfx/Virtual_display.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The post effects load from the generated program content.
struct Effects_folder_host : Null_render_host {
    std::string program_folder() override { return SORV_EFFECTS_DIR; }
} effects_folder_host;

constexpr int mesh_count = 1000;
constexpr int material_count = 5;

// A grid of quads standing in the xz plane, facing -y, 12 x 20 cm: 3 x 5 of them (30 triangles), or
// one (2 triangles).
void build_panel(qorMesh& m, bool single_quad = false) {
    const int across = single_quad ? 1 : 3, up = single_quad ? 1 : 5;
    for (int j = 0; j <= up; ++j)
        for (int i = 0; i <= across; ++i)
            m.add_vertex(
                m.add_position(qorVector{0.12f / static_cast<float>(across) * static_cast<float>(i), 0,
                                         0.2f / static_cast<float>(up) * static_cast<float>(j), 1}),
                0, 0, 0xFFFFFFFF, qorVector{0, -1, 0, 0});
    for (int j = 0; j < up; ++j)
        for (int i = 0; i < across; ++i) {
            const int a = j * (across + 1) + i;
            m.add_face(a, a + 1, a + across + 2);
            m.add_face(a, a + across + 2, a + across + 1);
        }
    m.bounding_box.radius = 0.3f;
}

struct Frame_scene {
    qorShader shader;
    qorHLSLTechnique technique;
    qorMaterial materials[material_count];
    qorMesh source;
    std::vector<std::unique_ptr<qorMesh>> meshes;
    Render_context context;
    Scene_light sun;
    int count;

    // Own meshes of five materials, or copies of one mesh drawn with the instanced technique.
    Frame_scene(bool instanced, platform::Gfx_effect* effect, int mesh_total = mesh_count, int width = 640,
                int height = 480, bool single_quad = false)
        : count(mesh_total) {
        shader.flags = static_cast<std::int32_t>(shader_hlsl | (instanced ? shader_uses_instancing : 0u));
        technique.name = instanced ? "instanced_shader" : "def_shader";
        if (effect) technique.resolve(effect);
        shader.technique = &technique;
        for (int k = 0; k < material_count; ++k) {
            materials[k].shader = &shader;
            materials[k].specular_power = static_cast<float>(k + 1); // five different materials
        }
        build_panel(source, single_quad);
        source.material = &materials[0];
        for (int i = 0; i < count; ++i) {
            if (instanced) {
                meshes.emplace_back(qorMesh::create_copy(source));
            } else {
                meshes.push_back(std::make_unique<qorMesh>());
                build_panel(*meshes.back(), single_quad);
                meshes.back()->material = &materials[i % material_count];
            }
        }
        sun.kind = scene_light_directional;
        sun.direction[1] = 1.0f;
        sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 0.8f;
        context.lights = {&sun};
        context.viewport = {0, 0, width, height, 0.0f, 1.0f};
        context.flags = context_clear_colour | context_clear_depth;
        context.clear_colour = 0xFF203040;
        context.camera.frame.o = qorVector{2.0f, -12.0f, 1.25f, 1};
        context.camera.frame.rotate_about_x(1.5707964f);
        context.camera.set_perspective(1.0f, static_cast<float>(width) / height, 0.5f, 100.0f);
    }
    ~Frame_scene() {
        for (auto& m : meshes)
            m->material = nullptr;
        source.material = nullptr;
    }
    // 40 x 25 panels on a wall in front of the camera; more walls behind it beyond 1000.
    void render() {
        for (int i = 0; i < count; ++i) {
            const int k = i % mesh_count;
            qorFrame at;
            at.o =
                qorVector{0.4f * static_cast<float>(k % 40) - 6.0f, 0.5f * static_cast<float>(i / mesh_count),
                          0.6f * static_cast<float>(k / 40) - 6.0f, 1};
            meshes[static_cast<std::size_t>(i)]->render(context, at);
        }
    }
};

void count_frame(benchmark::State& state, double& calls, double& changes, double& bytes) {
    calls += graphics_manager.draw_calls;
    changes += graphics_manager.technique_changes;
    bytes += static_cast<double>(graphics_manager.bytes_uploaded);
    (void)state;
}

void report(benchmark::State& state, double calls, double changes, double bytes) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["draw_calls"] = calls / frames;
    state.counters["technique_changes"] = changes / frames;
    state.counters["bytes_uploaded"] = bytes / frames;
}

// The GL frame: the meshes (second argument) one by one (first argument 0) or as one instanced run (1),
// on a view of that width (third argument) and three quarters of it high; the fourth argument 1 sends
// the view through the post effects, HDR and depth of field; the fifth is the triangles of a mesh (30
// or 2).
void BM_frame_gl(benchmark::State& state) {
    const bool instanced = state.range(0) != 0;
    const bool post_effects = state.range(3) != 0;
    const int count = static_cast<int>(state.range(1));
    const int width = static_cast<int>(state.range(2)), height = width * 3 / 4;
    const bool single_quad = state.range(4) == 2;
    const std::string no_display = test_display::ensure_display();
    std::string error;
    platform::Window_system* windows = no_display.empty() ? test_display::sdl_windows(error) : nullptr;
    if (!windows) {
        state.SkipWithError(("no display: " + no_display + error).c_str());
        return;
    }
    platform::Gfx_status status;
    auto system = platform::create_gl_system(*windows, status);
    if (!system) {
        state.SkipWithError("no OpenGL 3.3");
        return;
    }
    platform::Window_desc desc;
    desc.client_width = width;
    desc.client_height = height;
    auto window = windows->create_window(desc);
    platform::Gfx_present_params p;
    p.back_buffer_width = width;
    p.back_buffer_height = height;
    p.back_buffer_format = platform::Gfx_format::x8r8g8b8;
    p.auto_depth_stencil = true;
    p.depth_stencil_format = platform::Gfx_format::d24s8;
    auto device = system->create_device(0, platform::Gfx_device_type::hardware, *window,
                                        platform::Gfx_vertex_processing::hardware, p, status);
    auto textures = device ? platform::create_gl_texture_device(status) : nullptr;
    auto render = textures ? platform::create_gl_render_device(*textures, 24, status) : nullptr;
    if (!render) {
        state.SkipWithError("no GL render device");
        return;
    }
    const std::string folder = SORV_GENERATED_DIR;
    buffer_waits.sleep = false;
    render_options.use_instancing = instanced ? 1 : 0;
    renderer_init_device_objects(render.get(), device.get(), device->caps(), {});
    create_shared_buffers(Buffer_sizes{});
    {
        const std::string path = folder + "/zrv_2a.fxo";
        std::string effect_error;
        auto effect = render->create_effect(path.c_str(), {}, effect_error);
        if (!effect) {
            state.SkipWithError(effect_error.c_str());
            return;
        }
        main_effect = effect.release();
    }
    render_device.lookup_effect_handles();
    graphics_frame.reset();
    graphics_frame.install_renderer();
    {
        Frame_scene scene(instanced, main_effect, count, width, height, single_quad);
        if (post_effects) {
            texture_device = textures.get();
            set_render_host(effects_folder_host);
            render_options.postfx_hdr = render_options.postfx_dof = 1;
            hdr_rendering = render_device.supports_hdr();
            depth_effects_rendering = render_device.supports_depth_effects();
            // Skipped, the loop below runs no frame and the clean-up still follows.
            if (!hdr_rendering || !depth_effects_rendering)
                state.SkipWithError("no HDR or depth-of-field targets");
            else
                graphics_manager.load_effect_files();
            scene.context.post_effects = 1;
            scene.context.dof_focus = 0.12f;
            scene.context.dof_range = 0.1f;
        }
        double calls = 0, changes = 0, bytes = 0;
        for (auto _ : state) {
            scene.render();
            device->begin_scene();
            graphics_frame.render_frame();
            graphics_frame.clear_render_contexts();
            device->present();
            count_frame(state, calls, changes, bytes);
        }
        report(state, calls, changes, bytes);
        if (post_effects) {
            scene.context.release_render_targets();
            graphics_manager.release_postfx_targets();
            resource_manager.destroy_unused_render_targets(true);
            graphics_manager.postfx = Post_effect_state{};
            graphics_manager.earlyz_effect.reset();
            hdr_rendering = depth_effects_rendering = false;
            render_options.postfx_hdr = render_options.postfx_dof = 0;
            reset_render_host();
            texture_device = nullptr;
        }
    }
    graphics_frame.reset();
    reset_draw_item_sink();
    delete main_effect;
    main_effect = nullptr;
    reset_device_objects();
    render_options.use_instancing = 0;
}
BENCHMARK(BM_frame_gl)
    ->Args({0, mesh_count, 640, 0, 30})
    ->Args({1, mesh_count, 640, 0, 30})
    ->Args({0, 2500, 160, 0, 30})
    ->Args({1, 2500, 160, 0, 30})
    ->Args({0, 2500, 160, 0, 2})
    ->Args({1, 2500, 160, 0, 2})
    ->Args({0, mesh_count, 640, 1, 30})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// An effect that answers every name and does nothing with the values.
class Null_effect : public platform::Gfx_effect {
  public:
    platform::Gfx_technique find_technique(const char*) const override { return 1; }
    platform::Gfx_parameter find_parameter(const char*) const override { return 1; }
    bool set_technique(platform::Gfx_technique) override { return true; }
};

// The engine's cost per draw item: the recording device writes no journal and the effect does nothing,
// so the time is the frame's own work (listing, snapshot, placement, sorting, filling, state caches,
// parameters).
void BM_frame_null_device(benchmark::State& state) {
    platform::Recording_render_device device;
    device.journal_enabled = false;
    platform::Gfx_caps caps;
    caps.vertex_shader_version = caps.pixel_shader_version = 0x300;
    caps.max_streams = 16;
    caps.stream_offset = true;
    buffer_waits.sleep = false;
    renderer_init_device_objects(&device, nullptr, caps, {});
    effects_enabled = true;
    create_shared_buffers(Buffer_sizes{});
    Null_effect effect;
    main_effect = &effect;
    render_device.lookup_effect_handles();
    graphics_frame.reset();
    graphics_frame.install_renderer();
    {
        Frame_scene scene(false, main_effect);
        double calls = 0, changes = 0, bytes = 0;
        for (auto _ : state) {
            scene.render();
            graphics_frame.render_frame();
            graphics_frame.clear_render_contexts();
            count_frame(state, calls, changes, bytes);
        }
        report(state, calls, changes, bytes);
        state.counters["items/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * mesh_count,
                                                       benchmark::Counter::kIsRate);
        state.counters["ns/item"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * mesh_count,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    graphics_frame.reset();
    reset_draw_item_sink();
    main_effect = nullptr;
    reset_device_objects();
}
BENCHMARK(BM_frame_null_device)->Unit(benchmark::kMillisecond);

} // namespace
