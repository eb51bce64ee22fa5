// Edit mode on the largest generated ground (250 x 250 cells of 2 m): one 10 m brush step with the
// piece meshes it rebuilds, and the edited heights carried into the height grid and the collision
// ground once a stroke ends.
//
// The navigation-mesh editor on a mesh of about 14,000 quads (119 x 118 of 2 m): picking a face under
// the mouse ray, deleting and breaking off a block of 1,000 selected faces, and welding two vertices
// between quads in the middle of the mesh.
#include "qor/render/Render_hooks.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Edited_ground {
    std::unique_ptr<Terrain_generator> generator = std::make_unique<Terrain_generator>();
    std::unique_ptr<Terrain_layers> block = std::make_unique<Terrain_layers>();
    std::unique_ptr<qorScene> scene = std::make_unique<qorScene>(-60.0f, -60.0f, 560.0f, 560.0f, 7, 7, 0);

    Edited_ground() {
        effects_enabled = false;
        Terrain_code& code = generator->code;
        code.set_terrain_seed(20231);
        code.set_river_seed(777);
        code.set_flora_seed(31);
        code.set_size_x(500);
        code.set_size_y(500);
        code.set_polygon_size(0);
        code.set_ruggedness(60);
        code.set_hill_height(60.0f);
        code.set_valley(0.5f);
        code.set_region_type(3);
        block->init_default_for_editing(250, 250);
        generator->generate(scene.get(), block.get(), false);
        generator->build_ground_meshes(false);
    }
    ~Edited_ground() { generator->scene = nullptr; }
};

void BM_brush_step_10m(benchmark::State& state) {
    Edited_ground ground;
    Terrain_generator& g = *ground.generator;
    Ground_brush brush;
    brush.radius = 10.0f;
    brush.weight = 0.05f;
    brush.hardness = 0.5f;
    int step = 0;
    for (auto _ : state) {
        // A stroke across the middle, up and back down, so that the ground stays as it was.
        const float x = 200.0f + static_cast<float>(step % 50);
        brush.elevate_mode = (step / 50) % 2 == 0 ? elevate_up : elevate_down;
        const qorVector at{x, 250.0f, g.vertex(static_cast<int>(x / 2.0f), 125).position.z, 1.0f};
        g.apply_brush(*ground.block, at, 0, brush_elevate, true, false, brush);
        ++step;
    }
}
BENCHMARK(BM_brush_step_10m)->Unit(benchmark::kMillisecond);

// After a 10 m stroke (0), and the worst case (1): after every vertex moved.
void BM_apply_edited_heights(benchmark::State& state) {
    Edited_ground ground;
    Terrain_generator& g = *ground.generator;
    const bool everywhere = state.range(0) != 0;
    Ground_brush brush;
    brush.radius = 10.0f;
    brush.weight = 0.05f;
    float lift = 0.01f;
    for (auto _ : state) {
        if (everywhere) {
            for (int x = 0; x <= g.count_x; ++x)
                for (int y = 0; y <= g.count_y; ++y)
                    g.vertex(x, y).position.z += lift;
        } else {
            state.PauseTiming();
            brush.elevate_mode = lift > 0.0f ? elevate_up : elevate_down;
            g.apply_brush(*ground.block, {250.0f, 250.0f, g.vertex(125, 125).position.z, 1.0f}, 0,
                          brush_elevate, true, false, brush);
            state.ResumeTiming();
        }
        lift = -lift;
        g.apply_edited_heights(false);
    }
}
BENCHMARK(BM_apply_edited_heights)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

constexpr int columns = 119;
constexpr int rows = 118;
constexpr float cell = 2.0f;

void build_grid(AI_mesh& mesh) {
    mesh.clear();
    std::vector<AI_mesh_vertex*> v;
    v.reserve(static_cast<std::size_t>((columns + 1) * (rows + 1)));
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) {
            AI_mesh_vertex* p = mesh.new_vertex();
            const float x = static_cast<float>(i) * cell;
            const float y = static_cast<float>(j) * cell;
            p->position = {x, y, 2.0f * std::sin(x / 17.0f) * std::cos(y / 13.0f), 0.0f};
            v.push_back(p);
        }
    const auto at = [&](int i, int j) { return v[static_cast<std::size_t>(j * (columns + 1) + i)]; };
    // Horizontal edge (i, j)-(i + 1, j) and vertical edge (i, j)-(i, j + 1), each made once.
    std::vector<AI_mesh_edge*> horizontal, vertical;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i < columns; ++i) {
            AI_mesh_edge* e = mesh.new_edge();
            e->vertex_a = at(i, j);
            e->vertex_b = at(i + 1, j);
            horizontal.push_back(e);
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i <= columns; ++i) {
            AI_mesh_edge* e = mesh.new_edge();
            e->vertex_a = at(i, j);
            e->vertex_b = at(i, j + 1);
            vertical.push_back(e);
        }
    const auto h = [&](int i, int j) { return horizontal[static_cast<std::size_t>(j * columns + i)]; };
    const auto u = [&](int i, int j) { return vertical[static_cast<std::size_t>(j * (columns + 1) + i)]; };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            AI_mesh_vertex* const corners[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            AI_mesh_edge* const sides[4] = {h(i, j), u(i + 1, j), h(i, j + 1), u(i, j)};
            mesh.new_face(4, corners, sides);
        }
    mesh.update_derived_data();
}

// A block of 40 x 25 faces in the middle.
void select_block(AI_mesh& mesh) {
    mesh.selection_mode = ai_select_faces;
    int k = 0;
    for (AI_mesh_face* f = mesh.first_face(); f; f = f->next, ++k) {
        const int i = k % columns;
        const int j = k / columns;
        f->selected = i >= 40 && i < 80 && j >= 40 && j < 65 ? 1 : 0;
    }
}

void BM_pick_face(benchmark::State& state) {
    AI_mesh mesh;
    build_grid(mesh);
    const qorVector direction{0.3f, 0.2f, -0.932f, 0.0f};
    int n = 0;
    for (auto _ : state) {
        const float x = static_cast<float>((n * 37) % (columns * 2));
        const float y = static_cast<float>((n * 53) % (rows * 2));
        ++n;
        benchmark::DoNotOptimize(mesh.pick_face({x, y, 30.0f, 0.0f}, direction));
    }
    state.counters["faces"] = static_cast<double>(mesh.faces.count);
}
BENCHMARK(BM_pick_face)->Unit(benchmark::kMicrosecond);

// Times the operation on the block of 1,000 selected faces of a fresh mesh.
template <class Operation> void on_selected_block(benchmark::State& state, Operation operation) {
    AI_mesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        build_grid(mesh);
        select_block(mesh);
        state.ResumeTiming();
        operation(mesh);
    }
    state.counters["faces"] = static_cast<double>(mesh.faces.count);
    state.counters["vertices"] = static_cast<double>(mesh.vertices.count);
}

void BM_delete_selected_faces(benchmark::State& state) {
    on_selected_block(state, [](AI_mesh& mesh) { mesh.delete_selection(); });
}
BENCHMARK(BM_delete_selected_faces)->Unit(benchmark::kMillisecond);

void BM_break_selected_faces(benchmark::State& state) {
    on_selected_block(state, [](AI_mesh& mesh) { ai_mesh_break_selected(mesh); });
}
BENCHMARK(BM_break_selected_faces)->Unit(benchmark::kMillisecond);

void BM_weld(benchmark::State& state) {
    AI_mesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        build_grid(mesh);
        // Two neighbours joined by an edge between two quads, in the middle of the lists.
        mesh.selection_mode = ai_select_vertices;
        int k = 0;
        const int first = 59 * (columns + 1) + 60;
        for (AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next, ++k)
            v->selected = k == first || k == first + 1 ? 1 : 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(ai_mesh_weld(mesh));
    }
    state.counters["faces"] = static_cast<double>(mesh.faces.count);
}
BENCHMARK(BM_weld)->Unit(benchmark::kMillisecond);

} // namespace
