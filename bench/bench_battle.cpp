// A battle of 1,000 agents on the bundled marsh field, headless, wired as the program wires itself
// (real Bullet, every agent step, the whole AI): 500 against 500, each side 250 levies with sword and
// shield, 84 archers with bow, arrows and sword and 83 riders with spear and shield on their horses
// (60 %, 20 % and 20 % of the soldiers; with the horses the pool's 1,024 ids hold no more), every
// division charging, 60 s of frames at 60 Hz (SORV_BENCH_BATTLE_FRAMES=n runs the first n frames alone,
// for profiling under an instruction counter).
//
// BM_battle_minute times the mission frames alone: the figure against the 8 ms goal, by the wall clock
// (ms_per_frame) and by this thread's processor time (cpu_ms_per_frame, steadier on a busy machine,
// where the wall clock also counts the time other programs held the core). The second run
// times each agent step on its own, exclusive of the steps it calls, and adds them up by share (this
// program builds its own copy of the agent frame with the step clock of Agent_frame.h, which the first
// run leaves stopped):
//   actions      the action sound keys, set_action, the gait and riding actions;
//   movement     movement control, riding posture, facing, the move step, division selection;
//   equipment    wielding and couch readiness;
//   animation    the animation update, rider placement, dying and ragdolls;
//   combat       blows received, the weapon step with the ranged weapon, kicks, ranged aim;
//   AI           the AI tick (decision, order following, think step, path builds) and its input.
// What is left of the frame ("rest") is the agent update's own code, the mission frame's (missiles,
// objects, divisions, counts) and the physics step. Counters are microseconds an agent and frame,
// beside the path builds (searches through the navigation mesh), the lists of nearest enemies and the
// shots checked for allies in their path, each a second of battle.
#include "tests/program/src/app/Bundled_module_session.h"

#include "program/src/agents/Agent.h"
#include "program/src/combat/Agent_frame.h"
#include "program/src/combat/Ai_targets.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Item_kind.h"

#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>
#include <vector>

namespace {

constexpr int levy = 1, archer = 3, rider = 4; // the bundled module's troops
const int frames = [] {
    const char* text = std::getenv("SORV_BENCH_BATTLE_FRAMES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 && n < 60 * 60 ? n : 60 * 60;
}();
constexpr float frame_time = 1.0f / 60.0f;

constexpr int share_count = static_cast<int>(Agent_share::count);
const char* const share_names[share_count] = {"actions",   "movement", "equipment",
                                              "animation", "combat",   "AI"};

Bundled_module_session& session() {
    static Bundled_module_session* s = [] {
        auto* opened = new Bundled_module_session;
        opened->install_hooks();
        if (!opened->open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path()) ||
            opened->field_site() < 0 || Bundled_module_session::marsh_template() < 0 ||
            opened->raiders_party() < 0) {
            std::fprintf(stderr, "bench_battle: the bundled module did not load\n");
            std::exit(1);
        }
        return opened;
    }();
    return *s;
}

// Both armies in ranks on the two halves of the field, 40 m between the fronts, charging.
Mission& set_up_battle() {
    Mission& mission = *session().start_empty_marsh_field();
    const auto kind = [](const char* id) { return find_item_kind_by_id(id, 0); };
    const std::vector<std::int32_t> levy_kit{kind("itm_reed_sword"), kind("itm_willow_shield")};
    const std::vector<std::int32_t> archer_kit{kind("itm_ash_bow"), kind("itm_reed_arrows"),
                                               kind("itm_reed_sword")};
    const std::vector<std::int32_t> rider_kit{kind("itm_reed_spear"), kind("itm_willow_shield")};
    for (int team = 0; team < 2; ++team) {
        // Distance behind the front, team 0 facing +x from x = 64, team 1 facing -x from x = 104.
        const auto place = [&](float back, float y, int troop, const std::vector<std::int32_t>& kit) {
            const float x = team == 0 ? 64.0f - back : 104.0f + back;
            const int id = Bundled_module_session::spawn_soldier(mission, troop, team, x, y,
                                                                 team == 0 ? -1.5707964f : 1.5707964f, kit);
            if (id >= 0) mission.agent_at(id)->clear_relation_overrides();
        };
        for (int i = 0; i < 250; ++i)
            place(1.4f * static_cast<float>(i / 50), 30.0f + 1.4f * static_cast<float>(i % 50), levy,
                  levy_kit);
        for (int i = 0; i < 84; ++i)
            place(9.0f + 1.4f * static_cast<float>(i / 42), 33.0f + 1.6f * static_cast<float>(i % 42), archer,
                  archer_kit);
        for (int i = 0; i < 83; ++i)
            place(15.0f + 3.0f * static_cast<float>(i / 21), 30.0f + 3.3f * static_cast<float>(i % 21), rider,
                  rider_kit);
        for (Division& d : mission.teams[team].divisions)
            d.movement_order = order_charge;
    }
    Random_seed = 11;
    return mission;
}

// A fingerprint of how the battle went: the shared generator's seed and every agent's place, hit
// points, life and AI state. A change meant only to be faster leaves it as it was.
std::string outcome_fingerprint(const Mission& mission) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i)
            h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    };
    mix(&Random_seed, sizeof Random_seed);
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        const float values[] = {a.position.x, a.position.y, a.position.z, a.hit_points};
        const std::int32_t states[] = {id, a.life_state, a.ai.state};
        mix(values, sizeof values);
        mix(states, sizeof states);
    }
    char text[32];
    std::snprintf(text, sizeof text, "outcome %016llx", static_cast<unsigned long long>(h));
    return text;
}

// Agents in the pool, or the soldiers standing.
int count_agents(const Mission& mission, bool standing_soldiers) {
    int n = 0;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        n += !standing_soldiers || (a.is_human() && a.life_state == life_alive) ? 1 : 0;
    }
    return n;
}

// This thread's processor time in seconds: on a shared machine the wall clock also counts the
// time other programs held the core.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Minute {
    double seconds = 0.0;     // wall clock
    double cpu_seconds = 0.0; // this thread's
    double agent_frames = 0.0;
};

// Runs the minute, counting the agent-frames (every agent in the pool, horses too).
Minute run_minute(Mission& mission) {
    Minute m;
    const double cpu_start = thread_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        m.agent_frames += count_agents(mission, false);
        mission.update_frame(frame_time, false);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpu_seconds = thread_seconds() - cpu_start;
    return m;
}

void BM_battle_minute(benchmark::State& state) {
    for (auto _ : state) {
        Mission& mission = set_up_battle();
        if (const int n = count_agents(mission, false); n != 1000) {
            char text[64];
            std::snprintf(text, sizeof text, "%d agents spawned, not 1000", n);
            state.SkipWithError(text);
            return;
        }
        const Minute m = run_minute(mission);
        state.SetIterationTime(m.seconds);
        state.counters["ms_per_frame"] = m.seconds * 1000.0 / frames;
        state.counters["cpu_ms_per_frame"] = m.cpu_seconds * 1000.0 / frames;
        state.counters["us_per_agent_frame"] = m.seconds * 1.0e6 / m.agent_frames;
        state.counters["soldiers_standing"] = count_agents(mission, true);
        state.SetLabel(outcome_fingerprint(mission));
    }
}
BENCHMARK(BM_battle_minute)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_battle_minute_by_share(benchmark::State& state) {
    for (auto _ : state) {
        Mission& mission = set_up_battle();
        agent_step_clock = Agent_step_clock{};
        agent_step_clock.running = true;
        const Ai_scan_counts scans_before = mission.ai_scan_counts;
        const std::uint64_t ticks_before = __rdtsc();
        const auto [seconds, cpu_seconds, agent_frames] = run_minute(mission);
        agent_step_clock.running = false;
        state.counters["cpu_ms_per_frame"] = cpu_seconds * 1000.0 / frames;
        // The share of the wall clock this thread held the core: the shares below are wall-clock
        // figures, and times this ratio estimate their processor time on a busy machine.
        state.counters["cpu_per_wall"] = cpu_seconds / seconds;
        const double ns_per_tick = seconds * 1.0e9 / static_cast<double>(__rdtsc() - ticks_before);
        state.SetIterationTime(seconds);
        double shares = 0.0;
        for (int s = 0; s < share_count; ++s) {
            const double us =
                static_cast<double>(agent_step_clock.ticks[s]) * ns_per_tick / 1000.0 / agent_frames;
            state.counters[share_names[s]] = us;
            shares += us;
        }
        state.counters["rest"] = seconds * 1.0e6 / agent_frames - shares;
        const double minute = frames * frame_time;
        state.counters["path_builds_per_s"] = static_cast<double>(agent_step_clock.path_builds) / minute;
        state.counters["nearest_enemy_lists_per_s"] =
            static_cast<double>(mission.ai_scan_counts.nearest_enemy_lists -
                                scans_before.nearest_enemy_lists) /
            minute;
        state.counters["ally_checks_per_s"] =
            static_cast<double>(mission.ai_scan_counts.ally_checks - scans_before.ally_checks) / minute;
        state.SetLabel(outcome_fingerprint(mission));
    }
}
BENCHMARK(BM_battle_minute_by_share)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
