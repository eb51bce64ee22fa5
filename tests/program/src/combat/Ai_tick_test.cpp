/*
 * Checks how the AI tick divides its work between decision, order following and think step, and
 * how its result reaches the agent's controls. update_ai runs the steps whose timers are due and
 * queues the think step's keys with a reaction delay; apply_ai_input later merges the due keys
 * with the undelayed ones and lets scripted attacks and defences override them. The last test
 * covers the conditions under which Agent::update runs the tick at all. Time and chance are shared
 * globals, the mission clock and Random_seed, which the tests set by hand, so timers are read
 * before the clock moves again.
 */
#include "../agents/Weapon_fixture.h"
#include "program/src/shell/Config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Provides bare AI agents and the means to see inside a tick: which steps ran, how many random
// numbers they drew and when queued keys fall due.
class Ai_tick : public Weapon_fixture {
  protected:
    // A troop of -1 means that the agent has none. The reset puts a reused record back to its
    // defaults but leaves the reaction queue as it was.
    Agent& ai_agent(int troop = -1) {
        Agent& a = spawn();
        a.reset();
        a.life_state = life_alive;
        a.controller = controller_ai;
        a.troop_no = troop;
        return a;
    }
    static void advance(float seconds) {
        Clocks[mission_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
    }
    // Turns negative once the due time has passed.
    static float seconds_until(std::int64_t due) {
        return static_cast<float>(due - Clocks[mission_clock]) / static_cast<float>(ticks_per_unit);
    }
    // The steps the agent's last tick ran, in the tick's order: each restarts its timer when it runs
    // (the mission clock stands still within a tick).
    static std::vector<std::string> steps_run(const Agent& a) {
        // Must be read before the clock advances again: the exact comparison with zero holds just
        // while the clock shows the time of the tick.
        std::vector<std::string> run;
        if (a.ai.decision_timer.get_elapsed_time() == 0.0f) run.push_back("decide");
        if (a.ai.order_timer.get_elapsed_time() == 0.0f) run.push_back("orders");
        if (a.ai.think_timer.get_elapsed_time() == 0.0f) run.push_back("think");
        return run;
    }
    // Replays the random generator from a saved seed until it meets the current one, and so counts
    // the draws between them. The arithmetic wraps at 32 bits as the generator's does. A result of
    // 100 means that the limit was reached, for instance because something set the seed anew in
    // between.
    static int draws_since(std::uint32_t seed) {
        int n = 0;
        while (seed != Random_seed && n < 100) {
            seed = seed * 214013u + 2531011u;
            ++n;
        }
        return n;
    }
};

// Follows one agent through its first ticks. At 0.09 s nothing is due; at 0.11 s the decision runs
// and pulls the other two steps along in the same tick. After that the order following falls due
// alone, long before the next decision.
TEST_F(Ai_tick, ANewAgentDecidesAfterATenthOfASecondAndTheThreeTimersDrawTheirShare) {
    Agent& a = ai_agent();
    float dt = 0.02f;
    advance(0.09f);
    a.ai.last_attacker = 7; // the decision clears it
    a.update_ai(dt);
    EXPECT_TRUE(steps_run(a).empty()) << "0.09 s";
    EXPECT_EQ(a.ai.last_attacker, 7);
    advance(0.02f);
    // Saved right before the tick, so the count covers that tick alone.
    std::uint32_t seed = Random_seed;
    a.update_ai(dt);
    // The decision chose a new state, which sets the order following due at once.
    EXPECT_EQ(steps_run(a), (std::vector<std::string>{"decide", "orders", "think"}));
    EXPECT_EQ(a.ai.last_attacker, -1) << "the decision ran";
    EXPECT_EQ(a.ai.reactions.size(), 1u) << "the think step queued its keys";
    // The decision accounts for 19 draws, the other two steps for 2 each: 23 in all. A draw added
    // or removed anywhere in the tick shifts the later random results and shows up here.
    EXPECT_EQ(draws_since(seed), (1 + 1 + 16 + 1) + 2 + 2)
        << "decision: the tick's interval, the idle score, sixteen factors, the state's interval; order "
           "following 2 (its step draws none when idle); think 2";
    // Nobody noticed: it stands idle, and the decision's own interval replaces the tick's 5 to 7 s.
    EXPECT_EQ(a.ai.state, 11);
    // This range lies wholly above the tick's 5 to 7 s, so the value can only come from the
    // decision itself.
    EXPECT_GE(a.ai.decision_interval, 7.5f);
    EXPECT_LT(a.ai.decision_interval, 12.5f);
    EXPECT_GE(a.ai.order_interval, 0.5f);
    EXPECT_LT(a.ai.order_interval, 1.5f);
    // Just before the order following falls due the tick only thinks; just after, it follows orders.
    advance(a.ai.order_interval - 0.001f);
    a.update_ai(dt);
    EXPECT_EQ(steps_run(a), (std::vector<std::string>{"think"}));
    advance(0.002f);
    seed = Random_seed;
    a.ai.last_attacker = 7;
    a.update_ai(dt);
    // The last think step was just 0.002 s ago, far less than its interval, so its running again
    // shows that the order following makes it due at once.
    EXPECT_EQ(steps_run(a), (std::vector<std::string>{"orders", "think"}));
    EXPECT_EQ(a.ai.last_attacker, 7) << "no second decision";
    EXPECT_EQ(draws_since(seed), 2 + 2) << "order following 2, think 2";
    EXPECT_GE(a.ai.order_interval, 0.5f);
    EXPECT_LT(a.ai.order_interval, 1.5f);
    EXPECT_GE(a.ai.order_random, 0);
    EXPECT_LE(a.ai.order_random, 32767);
}

// Draws each interval and delay under 399 seeds and compares the extremes with the expected range.
// The outer bounds catch values that are too large or too small, the inner ones a range that is
// only partly used: 0.003 s is a tenth of the 0.03 s over which the think interval spreads.
TEST_F(Ai_tick, ThinkIntervalAndReactionDelayFollowLevelAndOption) {
    struct Case {
        const char* name;
        int level; // -1: no troop
        int option;
        float think_low, think_high, delay_low, delay_high;
    };
    const Case cases[] = {
        {"level 0, poor", 0, 2, 0.11f, 0.14f, 0.4f, 0.5334f},
        {"level 30, good", 30, 0, 0.055f, 0.085f, 0.0666f, 0.1334f},
        {"no troop, average", -1, 1, 0.09f, 0.12f, 0.2f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.reduce_combat_ai = c.option;
        if (c.level >= 0) game.troops[1].level = c.level;
        float think_min = 10.0f, think_max = 0.0f, delay_min = 10.0f, delay_max = 0.0f;
        for (std::uint32_t seed = 1; seed < 400; ++seed) {
            Agent& a = ai_agent(c.level >= 0 ? 1 : -1);
            // Makes the think step due at once, without moving the clock.
            a.ai.think_interval = 0.0f;
            a.ai.reactions.clear(); // the record is used again, and a reset keeps the queue
            Random_seed = seed * 7919u;
            float dt = 0.02f;
            a.update_ai(dt);
            // Stops the test here if nothing was queued, since back() on an empty queue is
            // undefined.
            ASSERT_EQ(a.ai.reactions.size(), 1u);
            const float delay = seconds_until(a.ai.reactions.back().due_time);
            think_min = std::min(think_min, a.ai.think_interval);
            think_max = std::max(think_max, a.ai.think_interval);
            delay_min = std::min(delay_min, delay);
            delay_max = std::max(delay_max, delay);
            // Gives the record back, so that the many seeds do not fill the agent pool.
            battle.agents.free(a.id);
        }
        EXPECT_GE(think_min, c.think_low);
        EXPECT_LT(think_max, c.think_high);
        EXPECT_LT(think_min, c.think_low + 0.003f) << "the whole range is drawn";
        EXPECT_GT(think_max, c.think_high - 0.003f);
        // The small allowance is there because due times are whole ticks, which can make a delay
        // read slightly short.
        EXPECT_GE(delay_min, c.delay_low - 0.0001f);
        EXPECT_LT(delay_max, c.delay_high);
        EXPECT_LT(delay_min, c.delay_low + 0.01f);
        EXPECT_GT(delay_max, c.delay_high - 0.01f);
    }
}

TEST_F(Ai_tick, QueuedKeysFallDueStrictlyAfterTheirTimeAndStayPressedUntilTheNext) {
    Agent& a = ai_agent();
    const std::int64_t now = Clocks[mission_clock];
    // Two entries share one due time and the third carries no keys. Once the first two are due,
    // their keys are joined and held until the empty entry takes their place; the forward key 0x1
    // does not pass through the queue and is there from the start.
    a.ai.reactions.push_back({0x200, now + 100});
    a.ai.reactions.push_back({0x4000, now + 100});
    a.ai.reactions.push_back({0, now + 5000});
    a.ai.control.movement_flags = 0x1;
    Clocks[mission_clock] = now + 100;
    a.apply_ai_input(0.02f, a.control);
    EXPECT_EQ(a.control.movement_flags, 0x1) << "due exactly now: not yet";
    Clocks[mission_clock] = now + 101;
    a.apply_ai_input(0.02f, a.control);
    EXPECT_EQ(a.control.movement_flags, 0x1 | 0x200 | 0x4000) << "both entries of the frame";
    // Due entries leave the queue as they are applied, so the pressed keys must be remembered
    // elsewhere for the frames in between.
    EXPECT_EQ(a.ai.reactions.size(), 1u);
    Clocks[mission_clock] = now + 3000;
    a.apply_ai_input(0.02f, a.control);
    EXPECT_EQ(a.control.movement_flags, 0x1 | 0x200 | 0x4000) << "held on a frame without a due entry";
    Clocks[mission_clock] = now + 5001;
    a.apply_ai_input(0.02f, a.control);
    EXPECT_EQ(a.control.movement_flags, 0x1) << "the next entry releases them";
}

TEST_F(Ai_tick, TheLookAndYawFollowTheAiControl) {
    Agent& a = ai_agent();
    a.ai.control.look = {-1.0f, 0.0f, 0.5f, 0.0f};
    a.apply_ai_input(0.02f, a.control);
    // Yaw counts counter-clockwise from +y, so looking toward -x is a quarter turn.
    EXPECT_FLOAT_EQ(a.control.look_dirf, 1.5707964f);
    EXPECT_NEAR(a.control.look_dir.z, 0.5f, 1e-6f);
    // The height of the look is kept and the level part shortened to fit a unit vector: the square
    // root of 1 - 0.25 is 0.866. Scaling the whole vector by its length of 1.118 would have
    // lowered z to 0.447.
    EXPECT_NEAR(a.control.look_dir.x, -std::sqrt(0.75f), 1e-5f);
    // The turn just made, with its sign reversed.
    EXPECT_NEAR(a.look_yaw_smoothing, -1.5707964f, 1e-5f);
}

TEST_F(Ai_tick, ScriptedAttacksAndDefencesOverrideTheKeys) {
    struct Case {
        const char* name;
        int weapon_state;
        int hold;
        std::int32_t keys;
        int direction_after;
    };
    // Direction 3 stands for key 0x800. While the weapon is idle it is pressed; while readying,
    // the hold flag decides; after the release the order is finished and its direction goes back
    // to -1, even with hold set.
    const Case cases[] = {
        {"idle: pressed", 0, 0, 0x800, 3},
        {"readying without hold: nothing", 1, 0, 0, 3},
        {"readying with hold: pressed", 1, 1, 0x800, 3},
        {"released: cancelled", 2, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& a = ai_agent();
        a.ai.control.movement_flags = 0x1 | 0x4000; // forward, and a block the AI wanted
        a.scripted_attack_direction = 3;
        a.scripted_attack_hold = c.hold;
        a.weapon_action_state = c.weapon_state;
        a.apply_ai_input(0.02f, a.control);
        // The AI's own block 0x4000 is gone in all four cases, also where the script presses
        // nothing, while the forward key remains: the script takes over the fighting keys and
        // leaves walking alone.
        EXPECT_EQ(a.control.movement_flags, 0x1 | c.keys);
        EXPECT_EQ(a.scripted_attack_direction, c.direction_after);
    }
}

TEST_F(Ai_tick, AScriptedDefenceHoldsForItsDurationOfTheDefencePhase) {
    Agent& a = ai_agent();
    a.scripted_defence_direction = 1;
    a.scripted_defence_duration = 2.0f;
    a.apply_ai_input(0.02f, a.control);
    EXPECT_EQ(a.control.movement_flags, 0x4000) << "before the phase: pressed, timer restarted";
    // The duration counts within this phase. The call before restarted the timer, so the time
    // spent getting into the defence does not shorten it.
    a.defence_state = 1;
    advance(1.5f);
    a.apply_ai_input(0.02f, a.control);
    EXPECT_EQ(a.control.movement_flags, 0x4000);
    // Now 1.5 + 0.5 = 2.0 s have passed, and reaching the duration exactly is enough to end the
    // defence.
    advance(0.5f);
    a.apply_ai_input(0.02f, a.control);
    EXPECT_EQ(a.control.movement_flags, 0);
    EXPECT_EQ(a.scripted_defence_direction, -1);
    // Releases clear their group once.
    a.control.movement_flags = 0;
    // These bits are the two groups together: attacks 0x1e00 and defences 0x3e000. A direction of
    // -2 clears its own group for one frame and then becomes -1.
    a.ai.control.movement_flags = 0x3fe00;
    a.scripted_attack_direction = -2;
    a.apply_ai_input(0.02f, a.control);
    EXPECT_EQ(a.control.movement_flags, 0x3fe00 & ~0x1e00);
    EXPECT_EQ(a.scripted_attack_direction, -1);
    a.scripted_defence_direction = -2;
    a.apply_ai_input(0.02f, a.control);
    // The attack keys are back, because the attack release lasted one frame and the keys are built
    // anew from the AI control on each call.
    EXPECT_EQ(a.control.movement_flags, 0x3fe00 & ~0x3e000);
}

// For an unconscious agent the tick runs none of its steps, even with the timers long due, and
// empties the wanted movement.
TEST_F(Ai_tick, ADeadAgentKeepsItsQueueAndWantsNothing) {
    Agent& a = ai_agent();
    a.ai.reactions.push_back({0x200, Clocks[mission_clock] + 1000});
    a.ai.control.movement_flags = 0x1;
    a.life_state = life_unconscious;
    advance(2.0f);
    float dt = 0.02f;
    a.update_ai(dt);
    EXPECT_TRUE(steps_run(a).empty());
    EXPECT_EQ(a.ai.control.movement_flags, 0);
    EXPECT_EQ(a.ai.reactions.size(), 1u);
    a.ai.reset();
    EXPECT_EQ(a.ai.reactions.size(), 1u) << "a reset leaves the queue";
}

TEST_F(Ai_tick, TheImmediateWordsReachTheControlAfterTheThinkStep) {
    // A rider told to stop (state 3) at a standstill asks to get off; the think step clears the
    // controls before the request is added.
    Agent& a = ai_agent();
    Agent& horse = spawn(true);
    a.horse_id = horse.id;
    a.ai.state = 3;
    // Keeps the decision from falling due and replacing the state that the test has set.
    a.ai.decision_interval = 1000.0f;
    a.ai.immediate_action_flags = 0x800; // left by an earlier tick: cleared at the start
    advance(1.1f);
    float dt = 0.02f;
    a.update_ai(dt);
    EXPECT_EQ(steps_run(a), (std::vector<std::string>{"orders", "think"}));
    // The think step wipes the control words, so a request added before it would be lost; the
    // value 0x1 shows that it is merged afterwards.
    EXPECT_EQ(a.ai.control.action_flags, 0x1) << "get off, and no stale toggle";
    EXPECT_EQ(a.ai.immediate_action_flags, 0x1);
    ASSERT_EQ(a.ai.reactions.size(), 1u);
    EXPECT_EQ(a.ai.reactions.back().keys, 0);
    // Moving, it stays on: nothing is asked.
    a.speed[1] = 2.0f;
    // Order intervals stay below 1.5 s, so this wait makes the order following due whatever was
    // drawn.
    advance(1.6f);
    a.update_ai(dt);
    EXPECT_EQ(a.ai.control.action_flags, 0);
    // A charge with nobody left (state 12) cheers on some order followings: the held key reaches
    // the movement word.
    a.horse_id = -1;
    a.ai.state = 12;
    int cheers = 0, quiet = 0;
    // A cheer is a matter of chance, so forty seeds are tried and both outcomes must occur. At 1.6
    // s each they take 64 s, well within the decision interval of 1000 s, and the state stays 12.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        Random_seed = seed;
        advance(1.6f);
        a.update_ai(dt);
        ASSERT_EQ(a.ai.state, 12);
        if (a.ai.control.movement_flags & 0x100000) {
            ++cheers;
            EXPECT_EQ(a.ai.immediate_movement_flags, 0x100000);
        } else {
            ++quiet;
            EXPECT_EQ(a.ai.immediate_movement_flags, 0);
        }
    }
    EXPECT_GT(cheers, 0);
    EXPECT_GT(quiet, 0);
}

} // namespace

namespace {

// Starts from a case in which the tick runs and changes one condition at a time: the network role,
// the controller, a rider on the horse, or a start timer that still reads below zero.
TEST_F(Ai_tick, TheAgentUpdateRunsTheTickOnlyForAiAgentsOnAHostOnceTheBattleBegan) {
    struct Case {
        const char* name;
        int role;
        int controller;
        bool ridden_horse;
        float start; // the start timer's reading
        bool runs;
    };
    const Case cases[] = {
        {"AI in single player", 0, controller_ai, false, 0.0f, true},
        {"AI on a host", 2, controller_ai, false, 0.0f, true},
        {"AI on a client", role_client, controller_ai, false, 0.0f, false},
        {"a player", 0, controller_player, false, 0.0f, false},
        {"a ridden horse", 0, controller_ai, true, 0.0f, false},
        {"before the battle begins", 0, controller_ai, false, -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_role = c.role;
        battle.start_timer.reset(c.start);
        Agent& a = ai_agent();
        a.controller = c.controller;
        if (c.ridden_horse) {
            a.is_horse = 1;
            a.rider_id = ai_agent().id;
        }
        // A decision falls due: a tick that runs makes it, which forgets the last attacker and draws
        // the next interval (at least 5 s).
        a.ai.decision_interval = -1.0f;
        a.ai.last_attacker = 7;
        a.update(0.0f);
        EXPECT_EQ(a.ai.last_attacker, c.runs ? -1 : 7);
        // Where the tick does not run, the interval is still the -1 set above, so both sides of
        // the comparison are false.
        EXPECT_EQ(a.ai.decision_interval >= 5.0f, c.runs);
    }
}

} // namespace
