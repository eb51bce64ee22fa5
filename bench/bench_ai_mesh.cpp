// The navigation mesh on 250 x 250 hilly cells of 1 m: the build from the terrain at step 2 (about
// 14,000 faces, the hills cutting quads into triangles) with the allocations and pool blocks each
// rebuild takes; loading a block of 10,000 faces as the scene set-up does (read, derived data,
// costs, filing); writing it; and the face search for points over the mesh and 3 m beside it.
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorScene.h"

#include "bench/bench_allocations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int cells = 250;

const Terrain_height_grid& hilly_grid() {
    static const Terrain_height_grid grid = [] {
        Terrain_height_grid g;
        g.resize(cells, cells);
        for (int x = 0; x <= cells; ++x)
            for (int y = 0; y <= cells; ++y) {
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                // Broad hills, and in patches short steep bumps that the quads run through.
                const float patch = std::max(0.0f, std::sin(fx / 25.0f) * std::sin(fy / 20.0f));
                g.samples[x][y].height = 3.0f * std::sin(fx / 9.0f) * std::cos(fy / 7.0f) +
                                         1.5f * std::sin(fx / 4.0f + fy / 5.0f) +
                                         1.5f * patch * std::sin(fx * 0.9f) * std::sin(fy * 0.8f);
            }
        return g;
    }();
    return grid;
}

int pool_blocks() {
    return ai_mesh_vertex_pool().block_count() + ai_mesh_edge_pool().block_count() +
           ai_mesh_face_pool().block_count();
}

void BM_build_from_terrain(benchmark::State& state) {
    const Terrain_height_grid& grid = hilly_grid();
    AI_mesh mesh;
    mesh.build_from_terrain(grid, 2); // the pools' first blocks
    const long before = bench_allocations.load();
    const int blocks = pool_blocks();
    long builds = 0;
    for (auto _ : state) {
        mesh.build_from_terrain(grid, 2);
        benchmark::DoNotOptimize(mesh.faces.count);
        ++builds;
    }
    state.counters["faces"] = mesh.faces.count;
    state.counters["triangles"] = [&mesh] {
        int n = 0;
        for (const AI_mesh_face* f = mesh.first_face(); f; f = f->next)
            n += f->num_vertices == 3 ? 1 : 0;
        return n;
    }();
    state.counters["allocations_per_build"] =
        static_cast<double>(bench_allocations.load() - before) / static_cast<double>(builds);
    state.counters["new_pool_blocks"] = pool_blocks() - blocks;
}
BENCHMARK(BM_build_from_terrain)->Unit(benchmark::kMillisecond);

// A stored block of 10,000 faces: 101 x 101 vertices over the hills at step 2.
qorIO_binary_stream& stored_block() {
    static qorIO_binary_stream block;
    if (block.buffer.length() == 0) {
        Terrain_height_grid flat;
        flat.resize(8 + 2 * 101, 8 + 2 * 101);
        AI_mesh mesh;
        mesh.build_from_terrain(flat, 2);
        const Terrain_height_grid& hills = hilly_grid();
        for (AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
            v->position.z = hills.sample(v->position.x, v->position.y) + 0.25f;
        mesh.write(block);
    }
    return block;
}

void BM_load_block(benchmark::State& state) {
    qorIO_binary_stream& block = stored_block();
    qorScene scene(0.0f, 0.0f, 250.0f, 250.0f, 6, 6, 0);
    AI_mesh mesh;
    for (auto _ : state) {
        block.rewind();
        mesh.read(block);
        mesh.update_derived_data();
        mesh.compute_edge_costs();
        scene.set_ai_mesh(&mesh);
    }
    state.counters["faces"] = mesh.faces.count;
    scene.set_ai_mesh(nullptr);
}
BENCHMARK(BM_load_block)->Unit(benchmark::kMillisecond);

void BM_write(benchmark::State& state) {
    qorIO_binary_stream& block = stored_block();
    block.rewind();
    AI_mesh mesh;
    mesh.read(block);
    qorIO_binary_stream out;
    for (auto _ : state) {
        out.clear();
        mesh.write(out);
        benchmark::DoNotOptimize(out.buffer.length());
    }
    state.counters["bytes"] = out.buffer.length();
}
BENCHMARK(BM_write)->Unit(benchmark::kMillisecond);

// Points over the built mesh at its height (offset 0), or 3 m beyond its west border.
void BM_find_face(benchmark::State& state) {
    const bool beside = state.range(0) != 0;
    const Terrain_height_grid& grid = hilly_grid();
    AI_mesh mesh;
    mesh.build_from_terrain(grid, 2);
    mesh.update_derived_data();
    qorScene scene(0.0f, 0.0f, 250.0f, 250.0f, 6, 6, 0);
    scene.set_ai_mesh(&mesh);
    std::vector<qorVector> points(4096);
    std::srand(7);
    for (qorVector& p : points) {
        const float u = static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
        const float v = static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
        const float x = beside ? 4.0f - 3.0f : 4.0f + u * 240.0f;
        const float y = 4.0f + v * 240.0f;
        p = {x, y, grid.sample(x, y) + 0.25f, 0.0f};
    }
    std::size_t i = 0;
    long found = 0;
    for (auto _ : state) {
        found += scene.find_ai_mesh_face(points[i]) != nullptr;
        i = (i + 1) & (points.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    scene.set_ai_mesh(nullptr);
}
BENCHMARK(BM_find_face)->Arg(0)->Arg(1)->ArgName("beside");

} // namespace
