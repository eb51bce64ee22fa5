// set_stat of a progress achievement with the local store: the caller's thread only copies the values,
// the writes happen off the frame.
#include "platform/achievements/Local_achievement_store.h"
#include "program/src/shell/Achievement_manager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

void BM_set_stat_progress_local_store(benchmark::State& state) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("sorv_bench_ach_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    Achievement_manager manager; // counts: the configuration's cheat mode is off
    {
        platform::Local_achievement_store store(dir + "/achievements.txt", manager.service_names(),
                                                [](const std::string&) {});
        manager.start(&store);
        manager.run_callbacks();
        int element = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(manager.set_stat(7, element, element & 1));
            element = (element + 1) % 150;
            if ((element & 63) == 0) manager.run_callbacks(); // the frame's pump
        }
        manager.run_callbacks();
        manager.start(nullptr);
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_set_stat_progress_local_store);

} // namespace
