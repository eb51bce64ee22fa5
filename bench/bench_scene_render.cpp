// One frame of a battle-sized scene: 2,000 props over 300 m and 20 running particle systems, culled,
// faded and written into a render context whose draw items go to a counting sink; and the same frame
// drawn on GL at 640x480 (Mesa's llvmpipe under Xvfb when there is no display), with its draw calls.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_render.h"
#include "platform/window/Window.h"
#include "qor/core/qorClock.h"
#include "qor/render/Device_objects.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorShader.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include "bench/bench_gl_view.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Shared between the sink, which raises it, and BM_scene_render_frame, which sets it to zero
// before each frame.
int draw_items = 0;

struct Counting_sink : No_draw_item_sink {
    void add_draw_item(Render_context&, qorMesh*) override { ++draw_items; }
};

// A unit cube standing on z = 0 and centred in x and y, with eight vertices shared by twelve
// triangles.
qorMesh* make_box(qorMaterial& material) {
    auto* mesh = new qorMesh;
    mesh->set_material(&material);
    // The bits of i choose the side on each axis: i = 5 has bits 0 and 2 set, which gives x = 0.5,
    // y = -0.5, z = 1.
    for (int i = 0; i < 8; ++i)
        mesh->add_position({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 1.0f : 0.0f, 1.0f});
    // Vertices are added in the order of the positions, so the indices in the face table below
    // serve for both.
    for (int i = 0; i < 8; ++i)
        mesh->add_vertex(i, 0, 0, 0xFFFFFFFF, {0, 0, 1, 0});
    const int faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                              {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (const auto& f : faces)
        mesh->add_face(f[0], f[1], f[2]);
    mesh->compute_bounding_box();
    return mesh;
}

// The meshes and particle systems hold plain pointers to the two materials, which are declared
// before the scene and so outlive it. The destructor drops the scene first, while the context and
// the materials still exist.
struct Battle_scene {
    qorMaterial wood;
    qorMaterial smoke;
    std::unique_ptr<qorScene> scene = std::make_unique<qorScene>(-200, -200, 200, 200, 6, 6, 0);
    Render_context context;

    Battle_scene() {
        // Fixes the engine's shared random sequence, so the props land in the same places each
        // time a scene is built.
        Random_seed = 1;
        for (int i = 0; i < 2000; ++i) {
            qorEntity* prop = scene->create_entity(entity_type_strategic);
            auto* meta = new qorMeta_mesh;
            meta->levels[0].push_back(make_box(wood));
            meta->level_count = 1;
            meta->compute_bounding_box();
            prop->add_meta_mesh(meta);
            // Props lie within 150 m of the centre on each axis, inside the scene's 200 m. The
            // bounds are updated after the move because they depend on the position.
            prop->frame.o = {random_float() * 300.0f - 150.0f, random_float() * 300.0f - 150.0f, 0.0f, 1.0f};
            prop->update_bounds();
        }
        for (int i = 0; i < 20; ++i) {
            qorParticle_system* system = scene->acquire_particle_system();
            system->reset();
            system->material = &smoke;
            system->flags |= particles_endless | 0x100;
            system->lifetime = 3.0f;
            system->emission_rate = 60.0f;
            qorFrame at;
            at.o = {i * 10.0f - 100.0f, 20.0f, 0.0f, 1.0f};
            system->set_emitter(at, {0.3f, 0.3f, 0.1f, 0}, {0, 0, 1.5f, 0}, 0.3f);
        }
        scene->update_entities(0.0f);
        // The camera stands 10 m behind the nearest possible prop and looks against its z axis,
        // along +y and slightly down. The line of view falls 0.2 m for each 0.98 m forward, so
        // from 20 m up it meets the ground 98 m ahead, near y = -62.
        context.camera.frame.o = {0, -160, 20, 1};
        context.camera.frame.x_axis = {1, 0, 0, 0};
        context.camera.frame.y_axis = {0, 0.2f, 0.98f, 0};
        context.camera.frame.z_axis = {0, -0.98f, 0.2f, 0};
        // The farthest a prop's origin can be is about 344 m, at a far corner of the field, so the
        // 500 m far plane cuts none off and the culling comes from the sides of the view.
        context.camera.set_perspective(1.2f, 4.0f / 3.0f, 0.5f, 500.0f);
        // The scene keeps a camera position of its own, which has to match the context's camera.
        scene->camera_position = context.camera.frame.o;
        // Warm up the particles to their steady count.
        for (int f = 0; f < 200; ++f)
            for (qorParticle_system* system : scene->particle_systems)
                system->update(1.0f / 60.0f, qorFrame{});
    }
    ~Battle_scene() { scene.reset(); }
};

void BM_scene_render_frame(benchmark::State& state) {
    Counting_sink sink;
    // Installed before the scene is built and, being declared earlier, removed only after the
    // scene is destroyed.
    const Scoped_draw_item_sink installed(sink);
    Battle_scene battle;
    for (auto _ : state) {
        draw_items = 0;
        for (qorParticle_system* system : battle.scene->particle_systems)
            system->update(1.0f / 60.0f, qorFrame{});
        battle.scene->render(battle.context, true);
        // Nothing draws the frame here, so the context is reset explicitly before the next
        // iteration fills it again.
        battle.context.reset_after_frame();
        benchmark::DoNotOptimize(draw_items);
    }
    // The count of the last frame, not an average over the run.
    state.counters["draw_items"] = draw_items;
}
BENCHMARK(BM_scene_render_frame)->Unit(benchmark::kMillisecond);

#ifdef SORV_GENERATED_DIR
using bench_gl::gl_height;
using bench_gl::Gl_view;
using bench_gl::gl_width;

// The battle frame on GL: the scene's update and render, the frame's drawing and the present.
void BM_scene_render_gl(benchmark::State& state) {
    Gl_view gl;
    if (!gl.error.empty()) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    {
        // The enclosing block ends before gl does, so the scene, shader and technique are
        // destroyed while the GL view still exists.
        Battle_scene battle;
        qorShader shader;
        qorHLSLTechnique technique;
        shader.flags = static_cast<std::int32_t>(shader_hlsl);
        // The name has to be set before resolve looks the technique up in the effect.
        technique.name = "def_shader";
        technique.resolve(main_effect);
        shader.technique = &technique;
        battle.wood.shader = &shader;
        battle.smoke.shader = &shader;
        battle.smoke.flags = 0x100;
        Scene_light sun;
        sun.kind = scene_light_directional;
        // The light falls about 60 degrees below the horizontal and along +y, away from the
        // camera.
        sun.direction[1] = 0.5f;
        sun.direction[2] = -0.86f;
        sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 0.9f;
        Render_context& c = battle.context;
        c.lights = {&sun};
        c.viewport = {0, 0, gl_width, gl_height, 0.0f, 1.0f};
        c.flags = context_clear_colour | context_clear_depth;
        c.clear_colour = 0xFF8098C0;
        double calls = 0;
        for (auto _ : state) {
            for (qorParticle_system* system : battle.scene->particle_systems)
                system->update(1.0f / 60.0f, qorFrame{});
            battle.scene->render(c, true);
            calls += gl.draw_frame();
        }
        const double frames = static_cast<double>(state.iterations());
        state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
        state.counters["draw_calls"] = calls / frames;
        // The shader is declared after the scene and so destroyed before it; clearing the pointers
        // keeps the materials from referring to a dead shader while the scene is taken down.
        battle.wood.shader = nullptr;
        battle.smoke.shader = nullptr;
    }
}
// Wall time is used because drawing can happen on other threads or on the GPU, which this thread's
// CPU time would miss. The frames/s rate is then taken over wall time too.
BENCHMARK(BM_scene_render_gl)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
#endif

} // namespace
