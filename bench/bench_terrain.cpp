// Terrain generation of the largest code (250 x 250 cells of 2 m, ruggedness 99, hill height 127,
// valley 50, a river, 13 full stored layers) through the cell coverage, and the terrain block's
// stream form: read and write throughput in bytes of the block per second.
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

Terrain_code largest_code() {
    Terrain_code code;
    code.set_terrain_seed(20231);
    code.set_river_seed(777);
    code.set_flora_seed(31);
    code.set_size_x(1023);
    code.set_size_y(1023);
    code.set_polygon_size(0);
    code.set_ruggedness(99);
    code.set_hill_height(127.0f);
    code.set_valley(0.5f);
    code.set_place_river(true);
    code.set_region_type(3);
    return code;
}

// Every layer painted on every vertex of a 250-cell grid.
void fill_block(Terrain_layers& block) {
    block.init_default_for_editing(250, 250);
    for (int i = 0; i < terrain_block_layers; ++i) {
        Terrain_layer& layer = block.layers[i];
        layer.allocate();
        for (int x = 0; x < block.size_x; ++x)
            for (int y = 0; y < block.size_y; ++y) {
                if (i == 12)
                    layer.data[x * terrain_block_side + y] =
                        0xFF000000u | static_cast<std::uint32_t>(x * 1000 + y);
                else if (i == 11)
                    layer.set_value(x, y, 0.01f * static_cast<float>((x + y) % 50) + 0.5f);
                else
                    layer.set_value(x, y, static_cast<float>((x * 7 + y * 3 + i) % 255 + 1) / 255.0f);
            }
    }
}

void BM_generate_largest_code(benchmark::State& state) {
    auto generator = std::make_unique<Terrain_generator>();
    auto block = std::make_unique<Terrain_layers>();
    fill_block(*block);
    generator->code = largest_code();
    for (auto _ : state) {
        generator->generate(nullptr, block.get(), false);
        benchmark::DoNotOptimize(generator->vertex(125, 125).position.z);
    }
}
BENCHMARK(BM_generate_largest_code)->Unit(benchmark::kMillisecond);

void BM_block_write(benchmark::State& state) {
    auto block = std::make_unique<Terrain_layers>();
    fill_block(*block);
    qorIO_binary_stream out;
    block->write(out);
    const auto bytes = static_cast<std::int64_t>(out.buffer.length());
    for (auto _ : state) {
        out.clear();
        block->write(out);
        benchmark::DoNotOptimize(out.buffer.length());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_block_write)->Unit(benchmark::kMillisecond);

void BM_block_read(benchmark::State& state) {
    auto block = std::make_unique<Terrain_layers>();
    fill_block(*block);
    qorIO_binary_stream in;
    block->write(in);
    const auto bytes = static_cast<std::int64_t>(in.buffer.length());
    auto target = std::make_unique<Terrain_layers>();
    for (auto _ : state) {
        in.buffer.rewind();
        target->read(in);
        benchmark::DoNotOptimize(target->layers[12].data[0]);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_block_read)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
