// The renderer's geometry path and effect loading: placing and uploading 1000 static and 1000 dynamic
// meshes a frame through the shared buffers on the recording device (no GPU), and loading the main
// effect on GL (Mesa's llvmpipe under Xvfb when there is no display).
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_render.h"
#include "platform/gfx/Recording_render.h"
#include "platform/window/Window.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorShader.h"
#include "tests/platform/gfx/Virtual_display.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A multiple of three, so the vertices split evenly into 32 triangles with none shared.
constexpr int vertices_per_mesh = 96;

// Owns the meshes and hands out plain pointers to them in items. They stay valid while the vector
// grows because each mesh has its own allocation.
struct Scene {
    // The shader and material are declared before the meshes, so they are destroyed after them.
    qorShader shader;
    qorMaterial material;
    std::vector<std::unique_ptr<qorMesh>> meshes;
    std::vector<qorMesh*> items;

    // The static meshes come first and the dynamic ones after them.
    Scene(int statics, int dynamics) {
        shader.flags = static_cast<std::int32_t>(shader_hlsl | shader_normal_mapped); // format 2, 64 bytes
        material.shader = &shader;
        for (int i = 0; i < statics + dynamics; ++i) {
            auto mesh = std::make_unique<qorMesh>();
            mesh->material = &material;
            for (int k = 0; k < vertices_per_mesh; ++k) {
                // Gives every vertex of the scene its own value: mesh 2, vertex 5 gets 2 x 96 + 5
                // = 197. The largest, 191999 with 2000 meshes, is still exact in a float.
                const float f = static_cast<float>(i * vertices_per_mesh + k);
                mesh->positions.push_back(qorMesh_position{{f, f, f, 1}, {f, f, f, 1}});
                qorMesh_vertex v;
                // Each vertex refers to the position pushed in the same pass, so the two arrays
                // must grow together.
                v.position = static_cast<std::uint16_t>(k);
                v.u = v.v = 0.5f;
                mesh->vertices.push_back(v);
            }
            // The last face starts at k = 93 and uses vertices 93, 94 and 95.
            for (int k = 0; k + 2 < vertices_per_mesh; k += 3)
                mesh->faces.push_back(
                    qorMesh_face{{static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(k + 1),
                                  static_cast<std::uint16_t>(k + 2)}});
            mesh->draw_state.vertex_format = 2;
            // With 1000 statics, meshes 0 to 999 are static and those from 1000 on are dynamic,
            // for vertices and indices alike.
            mesh->draw_state.vertex_dynamic = mesh->draw_state.index_dynamic = i >= statics;
            // The pointer has to be taken before the move below empties the local owner.
            items.push_back(mesh.get());
            meshes.push_back(std::move(mesh));
        }
    }
    // The material belongs to the scene, not to the meshes, so the links are cut before any mesh
    // is destroyed.
    ~Scene() {
        for (auto& m : meshes)
            m->material = nullptr;
    }
};

void BM_prepare_frame_geometry(benchmark::State& state) {
    const int statics = static_cast<int>(state.range(0));
    const int dynamics = static_cast<int>(state.range(1));
    platform::Recording_render_device device;
    platform::Gfx_caps caps;
    caps.vertex_shader_version = caps.pixel_shader_version = 0x300;
    caps.max_streams = 16;
    caps.stream_offset = true;
    buffer_waits.sleep = false;
    // The device objects are set up first, then the shared buffers, and only then is geometry
    // prepared.
    renderer_init_device_objects(&device, nullptr, caps, {});
    create_shared_buffers(Buffer_sizes{});
    Scene scene(statics, dynamics);
    bool ok = true;
    graphics_manager.prepare_frame_geometry(scene.items, ok); // the static meshes go up once
    for (auto _ : state) {
        ok = true;
        benchmark::DoNotOptimize(graphics_manager.prepare_frame_geometry(scene.items, ok));
        // The recording device lives through the whole run, so its journal is emptied each frame
        // to keep it from growing.
        device.journal.clear();
    }
    const double frames = static_cast<double>(state.iterations());
    // Static meshes were uploaded before the loop, so only dynamic ones count: 1000 of them make
    // 96000 vertices a frame, and none make 0.
    const double dynamic_vertices = static_cast<double>(dynamics) * vertices_per_mesh;
    state.counters["meshes/s"] =
        benchmark::Counter(frames * (statics + dynamics), benchmark::Counter::kIsRate);
    state.counters["uploaded_vertices/s"] =
        benchmark::Counter(frames * dynamic_vertices, benchmark::Counter::kIsRate);
    // A vertex takes 64 bytes and an index 2, and each mesh has as many indices as vertices. With
    // 1000 dynamic meshes that is 96000 x 66 bytes, or 6.336 MB a frame.
    state.counters["uploaded_MB/s"] = benchmark::Counter(
        frames * (dynamic_vertices * 64 + dynamic_vertices * 2) / 1e6, benchmark::Counter::kIsRate);
    // The device is a local, so the global device objects must let go of it before this function
    // returns.
    reset_device_objects();
}
// Both kinds together, then static only, then dynamic only, so the cost of each can be told apart.
BENCHMARK(BM_prepare_frame_geometry)
    ->Args({1000, 1000})
    ->Args({1000, 0})
    ->Args({0, 1000})
    ->Unit(benchmark::kMillisecond);

// Any setup step that fails marks the benchmark as skipped with a message instead of timing
// nothing.
void BM_load_main_effect(benchmark::State& state) {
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
    desc.client_width = desc.client_height = 64;
    auto window = windows->create_window(desc);
    platform::Gfx_present_params p;
    p.back_buffer_width = p.back_buffer_height = 64;
    p.back_buffer_format = platform::Gfx_format::x8r8g8b8;
    auto device = system->create_device(0, platform::Gfx_device_type::hardware, *window,
                                        platform::Gfx_vertex_processing::hardware, p, status);
    // Each device is made only if the one before it exists, so the single check of render covers
    // all three.
    auto textures = device ? platform::create_gl_texture_device(status) : nullptr;
    auto render = textures ? platform::create_gl_render_device(*textures, 24, status) : nullptr;
    if (!render) {
        state.SkipWithError("no GL render device");
        return;
    }
    const std::string path = std::string(SORV_GENERATED_DIR) + "/zrv_2a.fxo";
    for (auto _ : state) {
        // The effect is destroyed at the end of each pass, so the time covers its release as well
        // as its loading.
        auto effect = render->create_effect(path.c_str(), {}, error);
        if (!effect) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(effect.get());
    }
    // Released in the reverse order of creation, while the window they were made for still exists.
    render.reset();
    textures.reset();
    device.reset();
}
// The count is fixed at three loads, so the library does not search for one.
BENCHMARK(BM_load_main_effect)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
