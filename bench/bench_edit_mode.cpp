// The scene editor's own costs on the bundled marsh field, wired as the program wires itself, with
// 2,000 of the bundled props spread over the field (each with its entity and, where its kind has one,
// its collision body).
//
// BM_hover_labels: the object under the mouse, its label and its hover highlight, the cursor sweeping
// across the props so that the hovered object changes (goal 1 ms). BM_selection_highlight: the
// highlight of 50 selected props rebuilt (goal 2 ms). BM_save_scene: 5,000 objects copied into the
// scene record and written, synced and renamed into place (goal 50 ms).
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
};

// A ring of props: 2,000 of the bundled kinds, on circles about the field's middle.
void place_props(Mission& mission, int count, std::vector<int>& ids) {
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
        frame.o = {80.0f + distance * std::cos(angle), 60.0f + distance * std::sin(angle), 0.0f, 1.0f};
        ids.push_back(mission.add_mission_object(
            meta_type_scene_prop, kinds[static_cast<std::size_t>(i) % kinds.size()], 0, frame, 0));
    }
}

Edited_field& field() {
    static Edited_field* f = [] {
        auto* s = new Bundled_module_session;
        s->install_hooks();
        if (!s->open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path())) {
            std::fprintf(stderr, "bench_edit_mode: the bundled module did not load\n");
            std::exit(1);
        }
        auto* made = new Edited_field;
        made->window = std::make_unique<Tactical_window>();
        Mission& mission = *s->start_empty_marsh_field();
        made->mission = &mission;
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

} // namespace
