// Party arithmetic over a campaign of 1,000 parties of 20 stacks each, every fourth party a lord
// with 3 parties attached. Each benchmark runs its operation once for every party; the per_party
// counter is the time of one call. allocations_per_party counts heap allocations in the timed loop.
#include "bench/bench_allocations.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int party_count = 1000;
constexpr int stacks_per_party = 20;
constexpr int troop_count = 400;
constexpr int kind_count = 8;

// Fills the global item and skill tables as well as its own game, so only one may exist at a time.
// The ids are kept in order of creation, which lets party p be found at ids[p].
struct Campaign {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    std::vector<int> ids;

    Campaign() {
        item_kind_count = kind_count;
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        for (int k = 0; k < kind_count; ++k) {
            // Even kinds are horses and odd kinds goods, with weights from 10 to 17, so a hero's
            // inventory mixes both types.
            item_kinds[k].flags = k % 2 ? item_type_goods : item_type_horse;
            item_kinds[k].weight = 10.0f + static_cast<float>(k);
        }
        for (Skill& skill : skills)
            skill.max_level = 10;
        skills[14].flags = 0x10;
        Game& g = *game;
        g.troop_count = troop_count;
        g.troops = std::make_unique<Troop[]>(troop_count);
        for (int t = 0; t < troop_count; ++t) {
            Troop& troop = g.troops[t];
            // Every tenth troop is a hero, 40 in all. That test comes first, so troop 30 is a hero
            // although it also divides by 3.
            troop.flags = t % 10 == 0 ? troop_flag_hero : (t % 3 == 0 ? 0x400 : 0);
            troop.level = 1 + t % 30;
            // The remainder keeps the index inside the table: troop 399 gets 0, not 400.
            troop.upgrade_troop_1 = t % 10 == 0 ? 0 : (t + 1) % troop_count;
            for (int s : {1, 2, 14, 24, 25})
                troop.set_skill(s, t % 7);
            troop.hit_points = 60;
            // Forty slots over 8 kinds give each hero every kind five times.
            if (troop.is_hero())
                for (int i = 0; i < 40; ++i)
                    troop.inventory[i].kind = (t + i) % kind_count;
        }
        for (int p = 0; p < party_count; ++p) {
            const int id = g.create_party();
            ids.push_back(id);
            Party& party = g.parties.get(id);
            // A multiple of 10 stays one after the remainder by 400, so the troop chosen is a hero
            // for every p: party 41 gets troop 10.
            party.add_troops(g, (p * 10) % troop_count, 1, 0, 0, true); // a hero leads
            // The step of 13 shares no factor with 400, so these 19 stacks name 19 different
            // troops. Their sizes run from 6 to 24.
            for (int s = 1; s < stacks_per_party; ++s)
                party.add_troops(g, (p * 7 + s * 13) % troop_count, 5 + s, s >= 17 ? 1 : 0, s % 3, true);
            // Parties 5, 6 and 7 attach to party 4. The leader has the lowest index of its four,
            // so its id is already in the list.
            if (p % 4 != 0) g.attach_party(id, ids[static_cast<std::size_t>(p - p % 4)]);
        }
    }
    // The game goes first, while the item table that its inventories index is still there.
    ~Campaign() {
        game.reset();
        item_kinds.reset();
        item_kind_count = 0;
    }
};

// Built on the first call and then shared by every benchmark here, so an operation that changes a
// party must undo its change.
Campaign& campaign() {
    static Campaign c;
    return c;
}

// Runs the operation once untimed for every party, which also builds the campaign and lets
// first-use allocations happen before the count is taken. An iteration is then one pass over all
// 1,000 parties.
template <class Operation> void per_party(benchmark::State& state, Operation&& operation) {
    Campaign& c = campaign();
    for (int id : c.ids) // warm
        operation(*c.game, id);
    const long before = allocation_count();
    for (auto _ : state)
        for (int id : c.ids)
            operation(*c.game, id);
    const double calls = static_cast<double>(state.iterations()) * party_count;
    // The rate is parties per second over all iterations, and the inversion turns it into seconds
    // per party: a pass of 2 ms reads as 2 us.
    state.counters["per_party"] = benchmark::Counter(
        party_count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_party"] = static_cast<double>(allocation_count() - before) / calls;
}

void BM_add_and_remove_troop(benchmark::State& state) {
    // Removes the same 3 troops it adds, so party sizes do not grow from pass to pass. The
    // reported time covers the pair of calls.
    per_party(state, [](Game& g, int id) {
        g.add_troops_to_party(id, 55, 3, false);
        benchmark::DoNotOptimize(g.remove_troops_from_party(id, 55, 3, false, false));
    });
}
BENCHMARK(BM_add_and_remove_troop);

void BM_count_members(benchmark::State& state) {
    per_party(state,
              [](Game& g, int id) { benchmark::DoNotOptimize(g.parties.get(id).count_members(g, 0)); });
}
BENCHMARK(BM_count_members);

void BM_healthy_strength(benchmark::State& state) {
    per_party(state, [](Game& g, int id) {
        benchmark::DoNotOptimize(g.parties.get(id).count_members(g, count_healthy));
    });
}
BENCHMARK(BM_healthy_strength);

void BM_get_skill_level(benchmark::State& state) {
    per_party(state,
              [](Game& g, int id) { benchmark::DoNotOptimize(g.parties.get(id).get_skill_level(g, 14)); });
}
BENCHMARK(BM_get_skill_level);

void BM_tree_collection_and_counts(benchmark::State& state) {
    // One figure for two operations: collecting the tree and counting over it. Adding n to the
    // result keeps both in use.
    per_party(state, [](Game& g, int id) {
        int tree[party_tree_max];
        int n = 0;
        g.collect_party_tree(id, tree, n);
        std::int64_t members, wounded, prisoners, heroes;
        g.get_party_tree_counts(id, members, wounded, prisoners, heroes);
        benchmark::DoNotOptimize(members + n);
    });
}
BENCHMARK(BM_tree_collection_and_counts);

void BM_compute_base_speed(benchmark::State& state) {
    per_party(state,
              [](Game& g, int id) { benchmark::DoNotOptimize(g.parties.get(id).compute_base_speed(g)); });
}
BENCHMARK(BM_compute_base_speed);

} // namespace
