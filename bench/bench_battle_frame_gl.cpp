// The battle's whole frame on GL (Mesa's llvmpipe under Xvfb when there is no display), at 640 x 480:
// the program's battle screen on the bundled marsh field at noon in heavy rain, as --battle
// --weather=12,rain opens it with the options of a first start, with its reeds and grass, the rain
// streaks following the camera, the player's HUD, and 100 agents fighting under the AI, seen from
// behind the player once the opening camera has come down. Each frame runs as the main loop runs it:
// the game's frame step (the mission, the player's input, camera and HUD), the UI, then the drawing.
// The goal is 30 frames a second (33 ms) over 600 frames after 60 of warm-up; the counters split the frame
// into the game's step and the drawing (the driver's work waited for). SORV_BENCH_PICTURES=<folder> keeps a
// picture of a frame; SORV_BENCH_CONFIG="<key> = <value>" changes options of the first start as the settings
// file would ("enable_environment_shadows = 0" gives the frame without the sun's shadow map);
// SORV_BENCH_AGENTS=<n> fights with n agents in place of the hundred. The static_shadows counter is 1
// when the frames sampled the shadow map the scene's set-up drew.
#include "program/src/services/Program_context.h"
#include "tests/program/src/app/Bundled_module_session.h"

#include "program/src/agents/Agent.h"
#include "program/src/data/Item_kind.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Tactical_window.h"
#include "qor/ui/qorUI_manager.h"

#include <benchmark/benchmark.h>

#ifdef SORV_GENERATED_DIR
#include "bench/bench_gl_view.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/app/Scene_wiring.h"
#include "program/src/driver/Frame_options.h"
#include "program/src/app/Window_options.h"
#include "program/src/shell/Config.h"
#include "program/src/screens/Game_window.h"
#include "program/src/driver/Frame_step.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Sun_shadow.h"

#include <SDL_video.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

#ifdef SORV_GENERATED_DIR
// The agents on the field: a hundred unless SORV_BENCH_AGENTS asks for another count.
int agents_wanted() {
    const char* n = std::getenv("SORV_BENCH_AGENTS");
    const long wanted = n ? std::strtol(n, nullptr, 10) : 100;
    return wanted > 0 && wanted <= 5000 ? static_cast<int>(wanted) : 100;
}
constexpr int levy = 1; // the bundled module's troop

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int living_agents(const Mission& mission) {
    int n = 0;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
        if (mission.agents.record_at(id)->life_state == life_alive) ++n;
    return n;
}

// The GL window and the program's battle screen in the rain, made once a process (the benchmark's
// function runs more than once). error says why there is none.
struct Gl_battle_frame {
    Bundled_module_session session;
    bench_gl::Gl_view view;
    Tactical_window* window = nullptr;
    void (*gl_finish)() = nullptr;
    std::string error;
    std::string picture; // the next frame is kept there
    double game_step_seconds = 0.0, draw_seconds = 0.0;

    Gl_battle_frame() {
        if (!view.error.empty()) {
            error = "skipped, no GL display: " + view.error;
            return;
        }
        session.install_hooks();
        // The options of a first start (no settings file), applied as the program applies them; the
        // view made its sampler states before.
        config.reset_to_defaults();
        if (const char* t = std::getenv("SORV_BENCH_CONFIG")) config.read_text(t);
        apply_render_options(config);
        render_device.create_sampler_blocks();
        if (!session.open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path())) {
            error = "the bundled module did not load";
            return;
        }
        // What the program does once the module is in: the scene's options, the ground's layers and
        // the flora kinds.
        apply_scene_options(config);
        apply_terrain_ground_specs();
        apply_terrain_flora_kinds();
        texture_device = view.textures.get();
        resource_manager.load_textures(0, qorString(""), -1);
        resource_manager.bind_shader_techniques();
        resource_manager.reset_techniques();
        resource_manager.rebind_techniques(main_effect);
        UI_manager.screen_width = bench_gl::gl_width;
        UI_manager.screen_height = bench_gl::gl_height;
        gl_finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));

        // As --battle --weather=12,rain asks for it.
        battle_weather_request.hour = 12.0f;
        battle_weather_request.rain = true;
        create_all_windows();
        request_battle("scn_marsh_field");
        open_requested_window();
        window = static_cast<Tactical_window*>(window_manager.window(window_tactical));
        if (window_manager.current_window_id() != window_tactical || !window || !has_current_mission()) {
            error = "the battle screen did not open on the marsh field";
            return;
        }
        view.device->make_current();
        frame(); // the battle's agents come in the first frames
        frame();
        // Levies on both sides up to the hundred, in two lines across the field's middle; past sixty a
        // side, further ranks stand behind the first.
        Mission& mission = current_mission();
        const std::vector<std::int32_t> kit{find_item_kind_by_id(qorString("itm_reed_sword"), 0)};
        for (int i = living_agents(mission), k = 0, wanted = agents_wanted(); i < wanted; ++i, ++k) {
            const int file = k / 2 % 60, rank = k / 2 / 60;
            const float depth = 2.0f * static_cast<float>(rank);
            Bundled_module_session::spawn_soldier(mission, levy, k % 2,
                                                  k % 2 == 0 ? 60.0f - depth : 100.0f + depth,
                                                  30.0f + 1.5f * static_cast<float>(file), 0.0f, kit);
        }
        // The opening camera comes down to the player over some seconds, while the lines close.
        for (int i = 0; i < 400 && error.empty(); ++i) {
            const float height = window->camera.frame.o.z;
            frame();
            if (window->camera.frame.o.z == height) break;
        }
        if (!mission.precipitation_entity) error = "no rain";
        for (int i = 0; i < 60 && error.empty(); ++i)
            frame(); // warm-up: the driver compiles its shaders and fills its buffers
        if (const char* folder = std::getenv("SORV_BENCH_PICTURES"); folder && error.empty()) {
            picture = std::string(folder) + "/battle_frame_rain.png";
            frame();
        }
    }

    // One frame as the main loop runs it.
    void frame() {
        graphics_frame.clear_render_contexts();
        application_frame_time = 1.0f / 30.0f;
        auto start = std::chrono::steady_clock::now();
        game_frame_step(1.0 / 30.0);
        UI_manager.render();
        game_step_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        view.device->begin_scene();
        graphics_frame.render_frame();
        if (gl_finish) gl_finish(); // llvmpipe draws when the commands are flushed
        draw_seconds += seconds_since(start);
        view.end_frame(picture);
    }
};

void BM_battle_frame_rain_gl(benchmark::State& state) {
    static Gl_battle_frame* made = new Gl_battle_frame; // left to the process's end, with the GL window
    Gl_battle_frame& gl = *made;
    if (!gl.error.empty()) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    gl.game_step_seconds = gl.draw_seconds = 0.0;
    int calls = 0;
    for (auto _ : state) {
        gl.frame();
        calls += graphics_manager.draw_calls;
    }
    const double frames = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["game_step_ms"] = 1000.0 * gl.game_step_seconds / frames;
    state.counters["draw_ms"] = 1000.0 * gl.draw_seconds / frames;
    state.counters["draw_calls"] = calls / frames;
    state.counters["agents"] = has_current_mission() ? living_agents(current_mission()) : 0;
    state.counters["static_shadows"] = shadow_map.static_shadows && shadow_map_drawn() ? 1 : 0;
}
BENCHMARK(BM_battle_frame_rain_gl)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();
#endif

} // namespace
