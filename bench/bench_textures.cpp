// Texture files: the DDS reader over a few hundred small files held in memory, and the on-demand
// path (queue, read the files, make the device textures, drop them again) on the null device.
#include "platform/gfx/Null_textures.h"
#include "platform/system/Path_resolver.h"
#include "qor/render/Dds_file.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int texture_count = 300;

// A 64x64 file with its whole mip chain: DXT1 blocks, or A8R8G8B8 pixels.
std::string small_dds(bool compressed, int seed) {
    Texture_image image;
    image.format = compressed ? platform::tf_dxt1 : platform::tf_a8r8g8b8;
    image.width = image.height = 64;
    image.levels = 7;
    image.faces = 1;
    image.bytes.resize(image.level_offset(1, 0));
    for (std::size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    const std::vector<std::uint8_t> file = write_dds(image);
    return std::string(file.begin(), file.end());
}

void BM_read_dds(benchmark::State& state) {
    const bool compressed = state.range(0) != 0;
    std::vector<std::string> files;
    for (int i = 0; i < texture_count; ++i)
        files.push_back(small_dds(compressed, i));
    std::size_t bytes = 0;
    for (const std::string& f : files)
        bytes += f.size();
    Texture_image image;
    std::string error;
    for (auto _ : state)
        for (const std::string& f : files) {
            const bool ok = read_dds(reinterpret_cast<const std::uint8_t*>(f.data()), f.size(), image, error);
            benchmark::DoNotOptimize(ok);
        }
    state.SetItemsProcessed(state.iterations() * texture_count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(compressed ? "DXT1 64x64, 7 levels" : "A8R8G8B8 64x64, 7 levels");
}
BENCHMARK(BM_read_dds)->Arg(1)->Arg(0);

// A folder of texture files as the working folder, and textures registered for them.
class Texture_folder {
  public:
    Texture_folder() {
        previous_ = std::filesystem::current_path();
        folder_ = std::filesystem::temp_directory_path() / ("bench_textures_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "Textures");
        std::filesystem::current_path(folder_);
        platform::clear_path_cache();
        for (int i = 0; i < texture_count; ++i) {
            const std::string name = "tex_" + std::to_string(i) + ".dds";
            std::ofstream(folder_ / "Textures" / name, std::ios::binary) << small_dds(i % 2 == 0, i);
            qorTexture* texture = resource_manager.allocate_block<qorTexture>(1);
            texture->name = name.c_str();
            resource_manager.register_resource(texture, "bench", 0);
        }
        texture_device = &device;
        render_options.use_ondemand_textures = 1;
        render_options.texture_detail = 100;
    }
    ~Texture_folder() {
        resource_manager.clear();
        reset_render_hooks();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
        platform::clear_path_cache();
    }

    platform::Null_texture_device device;

  private:
    std::filesystem::path previous_, folder_;
};

// Every texture loaded from its file as a placeholder, as the module switch does.
void BM_load_placeholders(benchmark::State& state) {
    Texture_folder folder;
    for (auto _ : state) {
        for (qorTexture* texture : resource_manager.textures)
            texture->load_from_file(1, resource_manager.module_folder);
        state.PauseTiming();
        for (qorTexture* texture : resource_manager.textures)
            texture->release_device_objects();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * texture_count);
}
BENCHMARK(BM_load_placeholders)->Unit(benchmark::kMillisecond);

// Full images on demand: queue every texture, read the files (inline, or on the loader thread),
// make the device textures, then drop them all.
void BM_ondemand_queue(benchmark::State& state) {
    Texture_folder folder;
    const bool threaded = state.range(0) != 0;
    for (qorTexture* texture : resource_manager.textures)
        texture->load_from_file(1, resource_manager.module_folder);
    if (threaded) start_texture_loader_thread();
    for (auto _ : state) {
        for (qorTexture* texture : resource_manager.textures)
            texture->queue_ondemand_load();
        start_texture_file_loading();
        wait_for_texture_loader(100000); // the queue empties when a whole batch is read
        create_ready_textures(-1);
        resource_manager.evict_ondemand_textures(-1, 0.0f);
    }
    stop_texture_loader_thread();
    state.SetItemsProcessed(state.iterations() * texture_count);
    state.SetLabel(threaded ? "loader thread" : "inline");
}
BENCHMARK(BM_ondemand_queue)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
