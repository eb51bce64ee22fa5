// The campaign routines over many parties: the hourly pass over 1,000 parties of 20 stacks, the
// player's sight over them each frame, 5,000 tracks ageing, 100 casualties on a tree of four
// parties, and the results of 1,000 agents written back. allocations_per_iteration must stay 0.
#include "bench/bench_allocations.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Mission.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_context.h"
#include "qor/scene/qorEntity.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A party's stacks take troops 3 to 22, and 22 upgrades to 23. Raising stacks_a_party past 21
// without raising this would name troops beyond the array.
constexpr int troop_total = 24;
constexpr int stacks_a_party = 20;

// Holds the game it lends as the current one, so it must outlive whatever works on that game. The
// members go in reverse order, the entity before the game whose parties point at it, which is why
// the destructor unhooks the parties first.
struct Campaign {
    std::unique_ptr<Game> game = std::make_unique<Game>();
    qorEntity entity; // stands for every party's map entity: the routines only ask whether one exists
    int main = -1;

    // Clocks and random generators go back to their start, so a benchmark does not depend on those
    // that ran before it. The module settings are global and stay changed afterwards.
    explicit Campaign(int parties) {
        reset_clocks();
        reset_random_generators();
        module_settings.seeing_range = 6.0f;
        module_settings.track_spotting_multiplier = 1.0f;
        module_settings.disable_food_slot = 1;
        game->troops = std::make_unique<Troop[]>(troop_total);
        game->troop_count = troop_total;
        game->module_data_loaded = 1;
        game->player_troop = 0;
        for (int t = 0; t < troop_total; ++t) {
            game->troops[t].level = 1 + t;
            game->troops[t].hit_points = 30.0f;
            // A chain in which each troop upgrades to the next: 22 leads to 23, and 23, the last,
            // gets 0.
            game->troops[t].upgrade_troop_1 = t + 1 < troop_total ? t + 1 : 0;
        }
        // Troops 0 to 2 are heroes. Of these only troop 0, the player, is put in a party.
        for (int t : {0, 1, 2})
            game->troops[t].flags = troop_flag_hero;
        lend_current_game(game.get());
        for (int k = 0; k < parties; ++k) {
            const int id = game->create_party();
            Party& p = game->parties.get(id);
            // Rows of 40, 2.5 apart, with 4 between rows. Of 1,000 parties the last, k = 999,
            // stands in column 39 of row 24, at (47.5, 46).
            p.position[0] = static_cast<float>(k % 40) * 2.5f - 50.0f;
            p.position[1] = static_cast<float>(k / 40) * 4.0f - 50.0f;
            p.entity = &entity;
            p.visibility = 0.5f;
            // Each stack of a party has a troop of its own, ten strong. The first party's stack 0
            // holds the player's troop in place of troop 3.
            for (int s = 0; s < stacks_a_party; ++s)
                p.add_troops(*game, k == 0 && s == 0 ? 0 : 3 + s, 10, 0, 0, true);
        }
        main = game->parties.first_valid_id();
        game->main_party_id = main;
    }
    ~Campaign() {
        for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
             game->parties.next_valid_id(id))
            game->parties.get(id).entity = nullptr;
        clear_current_game();
    }
    // Sets five wounded in each stack of ten. It assigns and does not add, so it can be repeated
    // before each pass with the same outcome.
    void wound_half() {
        for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
             game->parties.next_valid_id(id)) {
            Party& p = game->parties.get(id);
            for (int s = 0; s < p.stack_count; ++s)
                p.stacks[static_cast<std::size_t>(s)].wounded = 5;
        }
    }
};

void BM_hourly_routine(benchmark::State& state) {
    Campaign campaign(1000);
    campaign.wound_half();
    // One pass ahead of the count, so that allocations made only the first time are not charged to
    // the iterations.
    campaign.game->hourly_routine();
    const long before = allocation_count();
    for (auto _ : state) {
        state.PauseTiming();
        // Every timed pass starts from the same wounds, whatever the pass before did to them.
        // Pausing stops the clock but not the allocation count; wounding only writes integers, so
        // it adds nothing to that count.
        campaign.wound_half();
        state.ResumeTiming();
        campaign.game->hourly_routine();
    }
    state.counters["allocations_per_iteration"] =
        static_cast<double>(allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_hourly_routine)->Unit(benchmark::kMicrosecond);

void BM_update_party_visibility(benchmark::State& state) {
    Campaign campaign(1000);
    campaign.game->update_party_visibility(0.01f);
    const long before = allocation_count();
    for (auto _ : state)
        campaign.game->update_party_visibility(0.01f);
    state.counters["allocations_per_iteration"] =
        static_cast<double>(allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_update_party_visibility)->Unit(benchmark::kMicrosecond);

void BM_update_tracks(benchmark::State& state) {
    Campaign campaign(1);
    Game& game = *campaign.game;
    // Troop 0 is the game's player_troop.
    game.troops[0].set_skill(16, 3);
    // A grid of 100 by 50 tracks one unit apart, from (-50, -25) to (49, 24). Bits 16 to 19 of
    // info cycle through 0 to 15, so track 17 carries 1 there. The list's growth falls before the
    // allocation count is read.
    for (int k = 0; k < 5000; ++k) {
        Map_track track;
        track.position[0] = static_cast<float>(k % 100) - 50.0f;
        track.position[1] = static_cast<float>(k / 100) - 25.0f;
        track.info = static_cast<std::uint32_t>(k & 15) << 16;
        game.map_tracks.push_back(track);
    }
    const long before = allocation_count();
    for (auto _ : state)
        game.update_tracks(1e-7f); // no track runs out while timed
    state.counters["allocations_per_iteration"] =
        static_cast<double>(allocation_count() - before) / static_cast<double>(state.iterations());
    // Reads 5,000 as long as no track was dropped during the run.
    state.counters["tracks"] = static_cast<double>(game.map_tracks.size());
}
BENCHMARK(BM_update_tracks)->Unit(benchmark::kMicrosecond);

void BM_inflict_casualties(benchmark::State& state) {
    Campaign campaign(5);
    Game& game = *campaign.game;
    int ids[4];
    int n = 0;
    // Five parties less the main one leave exactly the four that ids holds.
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id && n < 4;
         game.parties.next_valid_id(id))
        if (id != game.main_party_id) ids[n++] = id;
    // The other three hang directly from the first, so casualties inflicted on ids[0] concern a
    // tree one level deep with 4 x 20 x 10 = 800 men.
    for (int k = 1; k < 4; ++k)
        game.attach_party(ids[k], ids[0]);
    Party& record = game.scratch_party();
    // The same record is passed to every call. This first one lets it take its room before
    // counting starts.
    game.inflict_casualties(ids[0], 100, &record);
    const long before = allocation_count();
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the men back to ten healthy a stack, untimed, so that losses do not pile up from
        // one iteration to the next.
        for (int id : ids) {
            Party& p = game.parties.get(id);
            for (int s = 0; s < p.stack_count; ++s) {
                p.stacks[static_cast<std::size_t>(s)].count = 10;
                p.stacks[static_cast<std::size_t>(s)].wounded = 0;
            }
        }
        state.ResumeTiming();
        game.inflict_casualties(ids[0], 100, &record);
    }
    state.counters["allocations_per_iteration"] =
        static_cast<double>(allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_inflict_casualties)->Unit(benchmark::kMicrosecond);

void BM_apply_agent_results(benchmark::State& state) {
    Campaign campaign(50);
    Game& game = *campaign.game;
    auto mission = std::make_unique<Mission>();
    std::vector<int> ids;
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id))
        ids.push_back(id);
    for (int k = 0; k < 1000; ++k) {
        Agent& agent = *mission->agents.record_at(mission->agents.allocate());
        const int party = ids[static_cast<std::size_t>(k) % ids.size()];
        // Stack 0 is left out, since in one party it is the player's. The stacks run from 1 to 19:
        // agent 50 is back at the first party but in stack 1 + 50 % 19 = 13. Party and stack pairs
        // repeat only after 50 x 19 = 950 agents, so the last 50 share stacks with the first 50.
        const int stack = 1 + k % (stacks_a_party - 1);
        agent.is_horse = 0;
        agent.party_no = party;
        agent.party_stack = stack;
        // Read from the stack itself, so that the agent and the stack it reports to name the same
        // troop.
        agent.troop_no = game.parties.get(party).stacks[static_cast<std::size_t>(stack)].troop;
        agent.life_state = life_alive;
        agent.regular_xp = 3;
        agent.hit_points = agent.max_hit_points = 40.0f;
    }
    mission->apply_agent_results();
    const long before = allocation_count();
    for (auto _ : state)
        mission->apply_agent_results();
    state.counters["allocations_per_iteration"] =
        static_cast<double>(allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_apply_agent_results)->Unit(benchmark::kMicrosecond);

} // namespace
