// Look-ups in the party table as a campaign uses it: a few thousand live records, and ids that have
// grown past the index size after parties were created and removed over a long game.
#include "qor/core/Hash_vector.h"
#include "qor/core/qorSimple_game_object.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Bench_record : qorSimple_game_object {
    int in_use = 0;
    int id = -1;
    char body[400] = {}; // party records are large; keeps page traffic realistic
};

using Table = Hash_vector<Bench_record>;

// live: records alive at the end; churn: records created and removed along the way.
std::unique_ptr<Table> make_table(int live, int churn, std::vector<int>& live_ids) {
    auto table = std::make_unique<Table>();
    std::mt19937 random(12345);
    std::vector<int> alive;
    for (int i = 0; i < live; ++i)
        alive.push_back(table->allocate());
    for (int i = 0; i < churn; ++i) {
        const std::size_t victim = random() % alive.size();
        table->remove(alive[victim]);
        alive[victim] = table->allocate();
    }
    std::shuffle(alive.begin(), alive.end(), random);
    live_ids = alive;
    return table;
}

void lookups(benchmark::State& state) {
    std::vector<int> ids;
    auto table = make_table(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), ids);
    std::size_t next = 0;
    for (auto _ : state) {
        Bench_record& record = table->get(ids[next]);
        benchmark::DoNotOptimize(record);
        if (++next == ids.size()) next = 0;
    }
    state.counters["max_id"] = table->next_id - 1;
}

void walk(benchmark::State& state) {
    std::vector<int> ids;
    auto table = make_table(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), ids);
    for (auto _ : state) {
        int count = 0;
        for (int id = table->first_valid_id(); id != table->next_id; table->next_valid_id(id))
            ++count;
        benchmark::DoNotOptimize(count);
    }
}

} // namespace

// Fresh game (ids all below the index size), and a late game whose ids reach about 40000.
BENCHMARK(lookups)->Args({2000, 0})->Args({3000, 40000});
BENCHMARK(walk)->Args({3000, 40000});
