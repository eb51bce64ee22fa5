// Edit mode on the largest generated ground (250 x 250 cells of 2 m): one 10 m brush step with the
// piece meshes it rebuilds, and the edited heights carried into the height grid and the collision
// ground once a stroke ends.
#include "qor/render/Render_hooks.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/qorScene.h"

#include <benchmark/benchmark.h>

#include <memory>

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

BENCHMARK_MAIN();
