// The agent frame's steps by share of the work. The frame (Agent_frame.cpp) runs each of its steps
// through agent_step<share>: in the program that is the step's direct call and nothing more. A copy of
// the frame built with SORV_AGENT_STEP_CLOCK (the battle bench builds its own) also adds, while its
// clock runs, each step's processor ticks to its share, exclusive of the timed steps it calls, and
// counts the path builds of the AI's ticks.
#pragma once

#include <cstdint>

enum class Agent_share : int { actions, movement, equipment, animation, combat, ai, count };

// What the timed copy of the frame adds up while running is set; untouched by the program's frame.
struct Agent_step_clock {
    bool running = false;
    std::uint64_t ticks[static_cast<int>(Agent_share::count)] = {};
    long path_builds = 0;
};
inline Agent_step_clock agent_step_clock;

#ifdef SORV_AGENT_STEP_CLOCK

#include <x86intrin.h>

namespace agent_step_clock_detail {

struct Open_step {
    std::uint64_t start;
    std::uint64_t children;
};
inline Open_step open_steps[16];
inline int depth = 0;

// Times one step for its whole scope, less the timed steps it opens itself; nothing while the clock
// does not run.
template <Agent_share S> class Scope {
  public:
    Scope() : timed(agent_step_clock.running && depth < 16) {
        if (timed) open_steps[depth++] = {__rdtsc(), 0};
    }
    ~Scope() {
        if (!timed) return;
        const std::uint64_t elapsed = __rdtsc() - open_steps[--depth].start;
        agent_step_clock.ticks[static_cast<int>(S)] += elapsed - open_steps[depth].children;
        if (depth > 0) open_steps[depth - 1].children += elapsed;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    const bool timed;
};

} // namespace agent_step_clock_detail

template <Agent_share S, class Step> inline decltype(auto) agent_step(Step&& step) {
    const agent_step_clock_detail::Scope<S> scope;
    return step();
}

// The AI's tick: a path the agent asked for before the tick and no longer asks for after it was built.
template <class Agent_type, class Step> inline void agent_ai_tick(const Agent_type& agent, Step&& step) {
    const bool requested = agent.ai.path_request != 0;
    agent_step<Agent_share::ai>(step);
    if (agent_step_clock.running && requested && agent.ai.path_request == 0) ++agent_step_clock.path_builds;
}

#else

template <Agent_share, class Step> [[gnu::always_inline]] inline decltype(auto) agent_step(Step&& step) {
    return step();
}

template <class Agent_type, class Step>
[[gnu::always_inline]] inline void agent_ai_tick(const Agent_type&, Step&& step) {
    step();
}

#endif
