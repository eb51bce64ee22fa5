// The player's achievement store for a test: the program's one manager, started on an in-memory service
// whose values are all 0, so that what a test unlocks is read back from the manager itself.
#pragma once

#include "platform/achievements/Achievements.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Config.h"
#include "qor/core/Engine_log.h"

#include <mutex>
#include <vector>

struct Test_achievement_store {
    platform::Memory_achievement_backend service;
    int cheat_mode_before = config.cheat_mode;

    // The log stays as it was: the store's answer is not what a test reads in it.
    Test_achievement_store() {
        config.cheat_mode = 0; // cheating stops all counting
        std::lock_guard<std::recursive_mutex> hold(Engine_log.lock);
        const qorString log_before = Engine_log.buffer;
        achievement_manager.start(&service);
        achievement_manager.run_callbacks();
        Engine_log.buffer = log_before;
    }
    ~Test_achievement_store() {
        achievement_manager.start(nullptr);
        config.cheat_mode = cheat_mode_before;
    }
    Test_achievement_store(const Test_achievement_store&) = delete;
    Test_achievement_store& operator=(const Test_achievement_store&) = delete;

    // The achievements marked achieved, in number order.
    static std::vector<int> unlocked() {
        std::vector<int> numbers;
        for (int n = 1; n < Achievement_manager::entry_count; ++n)
            if (achievement_manager.entry(n).achieved) numbers.push_back(n);
        return numbers;
    }
};
