// Path-finding over the generated campaign map of 10,000 faces (bench_campaign_map.h). The exact search runs
// corner to corner; the AI searches between faces 10 to 30 apart, and must not allocate once warm
// (allocations_per_search).
#include "bench/bench_allocations.h"
#include "bench/bench_campaign_map.h"
#include "program/src/campaign/Map_mesh.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Output arrays for find_map_path, with room in points for four floats per entry of nodes.
struct Path_buffers {
    std::int32_t nodes[max_path_nodes];
    float points[4 * max_path_nodes];
};

void BM_read_and_build_map(benchmark::State& state) {
    for (auto _ : state) {
        load_map();
        benchmark::DoNotOptimize(map_mesh.faces.data());
    }
}
BENCHMARK(BM_read_and_build_map)->Unit(benchmark::kMillisecond);

void BM_exact_path_corner_to_corner(benchmark::State& state) {
    load_map();
    static Path_buffers path;
    int count = 0;
    for (auto _ : state) {
        const bool found = map_mesh.find_map_path(face_at(0, 0), face_at(99, 99), path.nodes, path.points,
                                                  count, 0, 0, true);
        benchmark::DoNotOptimize(found);
    }
    state.counters["nodes"] = count;
}
BENCHMARK(BM_exact_path_corner_to_corner)->Unit(benchmark::kMicrosecond);

void BM_ai_paths_10_to_30_faces(benchmark::State& state) {
    load_map();
    // Pairs of land faces 10 to 30 faces apart along a row, spread over the map.
    std::vector<std::pair<int, int>> pairs;
    // Fixed strides give the same 256 pairs on each run. The start column stays below 60 and the
    // goal is 10 to 30 further, so at most 89 and still inside the row. For k = 1 the pair is row
    // 53, columns 37 and 48. Only the two end faces are tested; the ground between them may be
    // anything.
    for (int k = 0; pairs.size() < 256; ++k) {
        const int row = (k * 53) % side, column = (k * 37) % 60;
        const int goal_column = column + 10 + k % 21;
        if (terrain_of(column, row) != 3 && terrain_of(column, row) != 2) continue;
        if (terrain_of(goal_column, row) != 3 && terrain_of(goal_column, row) != 2) continue;
        pairs.emplace_back(face_at(column, row), face_at(goal_column, row));
    }
    static Path_buffers path;
    int count = 0;
    int found = 0;
    double expanded = 0, marked = 0;
    // This untimed pass gathers the counters and also warms the search's storage, so it has to
    // come before the allocation count is taken.
    for (const auto& [a, b] : pairs) {
        found += map_mesh.find_map_path(a, b, path.nodes, path.points, count, 0, 0, false) ? 1 : 0;
        // Read straight after each search, while search_generation still belongs to it. With a
        // generation of 10, a stamp of 12 counts as expanded, 11 and 12 both count as marked, and
        // 10 or below is left out.
        for (const Map_search_mark& mark : map_mesh.search_marks) {
            expanded += mark.stamp == map_mesh.search_generation + 2;
            marked += mark.stamp > map_mesh.search_generation;
        }
    }
    state.counters["expanded"] = expanded / pairs.size();
    state.counters["marked"] = marked / pairs.size();
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(pairs.size());
    const long before = allocation_count();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(map_mesh.find_map_path(a, b, path.nodes, path.points, count, 0, 0, false));
    }
    state.counters["allocations_per_search"] =
        static_cast<double>(allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ai_paths_10_to_30_faces)->Unit(benchmark::kMicrosecond);

void BM_find_map_face(benchmark::State& state) {
    load_map();
    std::vector<std::pair<float, float>> points;
    // Worked out ahead so that only the look-up is timed. Coordinates run from -59.9 to 59.96; k =
    // 1 gives (19.29, 28.43).
    for (int k = 0; k < 4096; ++k)
        points.emplace_back(((k * 7919) % 11987) * 0.01f - 59.9f, ((k * 104729) % 11987) * 0.01f - 59.9f);
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index because 4096 is a power of two; it must change with the number
        // of points.
        const auto& [x, y] = points[i++ & 4095];
        benchmark::DoNotOptimize(find_map_face(x, y));
    }
}
BENCHMARK(BM_find_map_face);

void BM_straight_walk_over_10_faces(benchmark::State& state) {
    load_map();
    // Rows 50-99, columns 0-39: plains and steppe, no river and no mountain within the walk.
    std::size_t i = 0;
    for (auto _ : state) {
        const int row = 50 + static_cast<int>(i % 50);
        // i advances here, after row has used it, so both come from the same value. The walk
        // starts at the face's centre and ends ten faces of 1.2 further, 0.3 off centre but in the
        // same row: i = 0 goes from (-59.4, 0.6) to (-47.4, 0.9).
        const int column = static_cast<int>((i++ * 7) % 30);
        const float x = column * 1.2f - 60.0f + 0.6f, y = row * 1.2f - 60.0f + 0.6f;
        const float to[2] = {x + 12.0f, y + 0.3f};
        benchmark::DoNotOptimize(
            map_mesh.straight_walk(face_at(column, row), x, y, face_at(column + 10, row), to, 0, 10));
    }
}
BENCHMARK(BM_straight_walk_over_10_faces);

} // namespace
