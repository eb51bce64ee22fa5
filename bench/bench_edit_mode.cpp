// The scene editor's own costs on the bundled marsh field, wired as the program wires itself, with
// 2,000 of the bundled props spread over the field (each with its entity and, where its kind has one,
// its collision body).
//
// BM_hover_labels: the object under the mouse, its label and its hover highlight, the cursor sweeping
// across the props so that the hovered object changes (goal 1 ms). BM_selection_highlight: the
// highlight of 50 selected props rebuilt (goal 2 ms). BM_save_scene: 5,000 objects copied into the
// scene record and written, synced and renamed into place (goal 50 ms). BM_edit_mode_frame_gl: the
// program's battle screen in edit mode on GL at 640 x 480, the edit mode's share of the frame (goal
// 16 ms) and the whole frame; it reports an error and measures nothing without a display.
#include "tests/program/src/app/Bundled_module_session.h"

#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Edit_state.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Tactical_window.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/ui/qorUI_manager.h"

#include <benchmark/benchmark.h>

#ifdef SORV_GENERATED_DIR
#include "bench/bench_gl_view.h"
#include "platform/dialogs/Dialog_layer.h"
#include "program/src/driver/Ui_input_source.h"
#include "program/src/app/Window_options.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/screens/Game_window.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/driver/Frame_step.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Ui_input.h"

#include <SDL_video.h>
#include <chrono>
#include <limits>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

struct Edited_field {
    Mission* mission = nullptr;
    std::unique_ptr<Tactical_window> window;
    std::vector<int> props;
    std::vector<Mission_object> scene_objects; // the field's own, before the props were stored in it
};

// A ring of props: 2,000 of the bundled kinds, on circles about (x, y).
void place_props(Mission& mission, int count, std::vector<int>& ids, float x = 80.0f, float y = 60.0f) {
    std::vector<int> kinds;
    for (int k = 0; k < scene_prop_kind_count; ++k)
        if (scene_prop_kinds[k].meta_mesh) kinds.push_back(k);
    if (kinds.empty()) {
        std::fprintf(stderr, "bench_edit_mode: the bundled module has no prop with a mesh\n");
        std::exit(1);
    }
    for (int i = 0; i < count; ++i) {
        qorFrame frame;
        const float angle = 0.0209f * static_cast<float>(i), distance = 4.0f + 0.02f * static_cast<float>(i);
        frame.o = {x + distance * std::cos(angle), y + distance * std::sin(angle), 0.0f, 1.0f};
        ids.push_back(mission.add_mission_object(
            meta_type_scene_prop, kinds[static_cast<std::size_t>(i) % kinds.size()], 0, frame, 0));
    }
}

Bundled_module_session& session() {
    static Bundled_module_session* s = new Bundled_module_session;
    return *s;
}

Edited_field& field() {
    static Edited_field* f = [] {
        Bundled_module_session* s = &session();
        s->install_hooks();
        if (!s->open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path())) {
            std::fprintf(stderr, "bench_edit_mode: the bundled module did not load\n");
            std::exit(1);
        }
        auto* made = new Edited_field;
        made->window = std::make_unique<Tactical_window>();
        Mission& mission = *s->start_empty_marsh_field();
        made->mission = &mission;
        made->scene_objects = current_game->scenes[mission.site].objects;
        mission.create_edit_overlays();
        place_props(mission, 2000, made->props);
        for (int f = 0; f < 3; ++f)
            mission.update_frame(1.0f / 60.0f, false);
        // A camera 12 m above the ring's middle, looking down at it.
        qorCamera& camera = made->window->camera;
        camera.frame.o = {80.0f, 40.0f, 14.0f, 1.0f};
        camera.frame.rotate_about_x(1.0f);
        camera.viewport_width = 1024.0f;
        camera.viewport_height = 768.0f;
        camera.set_perspective(1.2f, 1024.0f / 768.0f, 0.1f, 500.0f);
        camera.update_frustum();
        return made;
    }();
    return *f;
}

void BM_hover_labels(benchmark::State& state) {
    Edited_field& f = field();
    int step = 0, hovered = 0;
    for (auto _ : state) {
        UI_manager.cursor_x = 100 + (step * 37) % 824;
        UI_manager.cursor_y = 100 + (step * 23) % 568;
        ++step;
        draw_edit_mode_labels(*f.window);
        if (f.window->screen.hovered_object != -1) ++hovered;
    }
    state.counters["hovered_share"] =
        static_cast<double>(hovered) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_hover_labels)->Unit(benchmark::kMicrosecond);

void BM_selection_highlight(benchmark::State& state) {
    Edited_field& f = field();
    Mission& mission = *f.mission;
    qorMesh highlight;
    for (auto _ : state) {
        draw_object_highlight(highlight, mission, f.props[0], highlight_current);
        const qorFrame relative = scaled_frame(*mission.mission_objects.record_at(f.props[0]));
        for (int i = 1; i < 50; ++i)
            add_object_highlight(highlight, relative, mission, f.props[static_cast<std::size_t>(i) * 7],
                                 highlight_selected);
        highlight.inflate_along_normals(0.01f);
        benchmark::DoNotOptimize(highlight.vertices.data());
    }
    state.counters["vertices"] = static_cast<double>(highlight.vertices.size());
}
BENCHMARK(BM_selection_highlight)->Unit(benchmark::kMillisecond);

void BM_save_scene(benchmark::State& state) {
    Edited_field& f = field();
    Mission& mission = *f.mission;
    if (f.props.size() < 5000) place_props(mission, 5000 - static_cast<int>(f.props.size()), f.props);
    Site& site = current_game->scenes[mission.site];
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_edit_mode_" + std::to_string(::getpid()) + ".sco"))
            .string();
    for (auto _ : state) {
        mission.store_props_in_site();
        if (!save_scene_objects_file(site, path.c_str(), 0)) {
            state.SkipWithError("the scene file could not be written");
            break;
        }
    }
    state.counters["objects"] = static_cast<double>(site.objects.size());
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_save_scene)->Unit(benchmark::kMillisecond);

#ifdef SORV_GENERATED_DIR
// The edit mode's share of a frame on GL (Mesa's llvmpipe under Xvfb when there is no display), at
// 640 x 480: the battle screen of the program on the marsh field with the 2,000 props, edit mode
// entered as --edit enters it, its dialog in the game window. Each frame runs as the main loop runs it:
// the game's frame step, the dialog step, the dialogs' ImGui frame, the UI, then the drawing and the
// dialogs drawn after it. The edit mode's share (goal 16 ms) is the battle screen's edit step with the
// labels and hover redone every frame, the dialog step, and the dialogs' frame built and drawn with the
// 2,000-entry scene-object list; the whole frame is the benchmark's time.
double edit_step_seconds = 0.0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program's edit mode with its battle-screen step timed.
class Timed_edit_mode : public Edit_mode_service {
  public:
    explicit Timed_edit_mode(Edit_mode_service& real) : real_(real) {}
    void update_edit_mode(Battle_screen& screen, float dt) override {
        const auto start = std::chrono::steady_clock::now();
        real_.update_edit_mode(screen, dt);
        edit_step_seconds += seconds_since(start);
    }
    void leave_edit_mode(bool edited) override { real_.leave_edit_mode(edited); }
    Game_window* create_terrain_gen_window() override { return real_.create_terrain_gen_window(); }

  private:
    Edit_mode_service& real_;
};

// The GL window, the program's battle screen in edit mode and its dialog layer, made once a process
// (the benchmark's function runs more than once). error says why there is none.
struct Gl_edit_frame {
    bench_gl::Gl_view view;
    std::unique_ptr<platform::Window> ui_window;
    std::unique_ptr<Shell_ui_input_source> ui_source;
    platform::Dialog_layer layer;
    Tactical_window* window = nullptr;
    void (*gl_finish)() = nullptr;
    std::string error;
    std::string picture; // the next frame is kept there
    std::vector<int> props;
    int mouse_x = 0, mouse_y = 0, step = 0;
    double dialog_step_seconds = 0.0, dialog_frame_seconds = 0.0, dialog_draw_seconds = 0.0;
    double game_step_seconds = 0.0, draw_seconds = 0.0;

    Gl_edit_frame() {
        // The module loaded, headless, with the program's hooks; the field's scene as bundled (saving
        // the 5,000-object scene stored its props in it).
        Edited_field& headless = field();
        current_game->scenes[headless.mission->site].objects = headless.scene_objects;
        if (!view.error.empty()) {
            error = "skipped, no GL display: " + view.error;
            return;
        }
        // The packs' textures onto this run's GL device; the techniques against its main effect.
        texture_device = view.textures.get();
        resource_manager.load_textures(0, qorString(""), -1);
        resource_manager.bind_shader_techniques();
        resource_manager.reset_techniques();
        resource_manager.rebind_techniques(main_effect);
        UI_manager.screen_width = bench_gl::gl_width;
        UI_manager.screen_height = bench_gl::gl_height;
        // The UI reads the cursor against the main window's client area.
        platform::Window_desc desc;
        desc.client_width = bench_gl::gl_width;
        desc.client_height = bench_gl::gl_height;
        ui_window = session().windows.create_window(desc);
        ui_source = std::make_unique<Shell_ui_input_source>(input_manager, ui_window.get());
        ui_input_source = ui_source.get();
        game_dialog_layer = &layer;
        gl_finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));

        // As --edit scn_marsh_field asks for it.
        create_all_windows();
        request_battle("scn_marsh_field");
        request_edit_mode_entry();
        open_requested_window();
        window = static_cast<Tactical_window*>(window_manager.window(window_tactical));
        if (window_manager.current_window_id() != window_tactical || !window || !has_current_mission()) {
            error = "the battle screen did not open on the marsh field";
            return;
        }
        window->reset_free_camera_position();
        place_props(current_mission(), 2000, props, window->screen.free_camera_position.x,
                    window->screen.free_camera_position.y);
        view.device->make_current();
        // Edit mode comes on in the first frame; the driver compiles its shaders and fills its buffers.
        for (int i = 0; i < 20; ++i)
            frame();
        if (!current_game || !current_game->edit_mode_on || !layer.frame_list_count())
            error = "edit mode or its dialog did not come on";
        window->screen.pitch = -0.8f; // down at the ring of props around the camera
        for (int i = 0; i < 5; ++i)
            frame();
        // SORV_BENCH_PICTURES=<folder> keeps a picture of the frame to look at.
        if (const char* folder = std::getenv("SORV_BENCH_PICTURES"); folder && error.empty()) {
            picture = std::string(folder) + "/edit_mode_frame.png";
            frame();
        }
    }

    // One frame as the main loop runs it.
    void frame() {
        // The mouse goes from prop to prop where one shows beside the dialog, else sweeps the view, so
        // that the object under it changes.
        platform::Window_event move;
        move.kind = platform::Event_kind::mouse_move;
        move.x = 40 + (step * 37) % (bench_gl::gl_width - 80);
        move.y = 60 + (step * 23) % (bench_gl::gl_height - 120);
        for (std::size_t tries = 0; tries < props.size(); ++tries) {
            const int id = props[(static_cast<std::size_t>(step) * 131 + tries) % props.size()];
            qorVector middle = current_mission().mission_objects.record_at(id)->frame.o;
            middle.z += 0.5f;
            const qorVector_2d at = window->camera.world_to_screen(middle);
            const bool in_window =
                at.x > 0.0f && at.x < bench_gl::gl_width && at.y > 0.0f && at.y < bench_gl::gl_height;
            if (in_window && (at.x > 590.0f || at.y > 462.0f)) {
                move.x = static_cast<int>(at.x);
                move.y = static_cast<int>(at.y);
                break;
            }
        }
        move.dx = move.x - mouse_x;
        move.dy = move.y - mouse_y;
        mouse_x = move.x;
        mouse_y = move.y;
        ++step;
        session().windows.push_event(move);
        platform::Window_event e;
        while (session().windows.poll_event(e)) {
        }
        window->screen.label_time = std::numeric_limits<std::int64_t>::min() / 4; // labels every frame
        graphics_frame.clear_render_contexts();
        application_frame_time = 1.0f / 60.0f;
        auto start = std::chrono::steady_clock::now();
        game_frame_step(1.0 / 60.0);
        game_step_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        update_edit_mode_dialogs();
        dialog_step_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        layer.build_frame(bench_gl::gl_width, bench_gl::gl_height, 1.0f / 60.0f);
        dialog_frame_seconds += seconds_since(start);
        UI_manager.render();
        start = std::chrono::steady_clock::now();
        view.device->begin_scene();
        graphics_frame.render_frame();
        // The driver's work waited for on both sides of the dialogs' drawing, so that their share is
        // theirs (llvmpipe draws when the commands are flushed).
        if (gl_finish) gl_finish();
        draw_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        layer.draw();
        if (gl_finish) gl_finish();
        dialog_draw_seconds += seconds_since(start);
        view.end_frame(picture);
    }
};

void BM_edit_mode_frame_gl(benchmark::State& state) {
    static Gl_edit_frame* made = new Gl_edit_frame; // left to the process's end, with the GL window
    Gl_edit_frame& gl = *made;
    if (!gl.error.empty()) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    const std::size_t list_entries = edit_mode_dialog().form().find(edc_object_list)->items.size();
    Edit_mode_service& real_edit_mode = program_context().edit_mode();
    Timed_edit_mode timed_edit_mode(real_edit_mode);
    program_context().set_edit_mode(timed_edit_mode);
    edit_step_seconds = gl.dialog_step_seconds = gl.dialog_frame_seconds = gl.dialog_draw_seconds = 0.0;
    gl.game_step_seconds = gl.draw_seconds = 0.0;
    int hovered = 0;
    for (auto _ : state) {
        gl.frame();
        if (gl.window->screen.hovered_object != -1) ++hovered;
    }
    program_context().set_edit_mode(real_edit_mode);
    const double frames = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    const double dialog = gl.dialog_step_seconds + gl.dialog_frame_seconds + gl.dialog_draw_seconds;
    state.counters["edit_share_ms"] = 1000.0 * (edit_step_seconds + dialog) / frames;
    state.counters["edit_step_ms"] = 1000.0 * edit_step_seconds / frames;
    state.counters["dialog_build_ms"] = 1000.0 * (gl.dialog_step_seconds + gl.dialog_frame_seconds) / frames;
    state.counters["dialog_draw_ms"] = 1000.0 * gl.dialog_draw_seconds / frames;
    state.counters["game_step_ms"] = 1000.0 * gl.game_step_seconds / frames;
    state.counters["scene_ui_draw_ms"] = 1000.0 * gl.draw_seconds / frames;
    state.counters["list_entries"] = static_cast<double>(list_entries);
    state.counters["hovered_share"] = hovered / frames;
}
BENCHMARK(BM_edit_mode_frame_gl)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
#endif

} // namespace
