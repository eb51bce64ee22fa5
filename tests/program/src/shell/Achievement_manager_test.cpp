/*
 * Runs an achievement manager against an in-memory service that holds the given statistics and
 * records what is written back. A test first fills the service with values or faults, then calls
 * receive(), since the manager asks in start() and takes the answer in run_callbacks(). After that
 * it changes statistics or unlocks achievements, and checks three places: the manager's entries,
 * the service's maps and write list, and the text in the log. The log and the cheat_mode option
 * are global, so the fixture resets them around each test.
 */
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Config.h"
#include "qor/core/Engine_log.h"

#include <gtest/gtest.h>

#include <algorithm>

using platform::Memory_achievement_backend;

namespace {

// A manager with its statistics received from a service holding the given values.
struct Achievements : ::testing::Test {
    // Declared ahead of the manager, so it is destroyed after it: the manager is given its address
    // in start() and uses it in later calls.
    Memory_achievement_backend service;
    Achievement_manager manager;

    // The live cheat_mode option stops all counting: off for each test, then as it was.
    int cheat_mode_before = config.cheat_mode;

    void SetUp() override {
        config.cheat_mode = 0;
        Engine_log.clear();
    }
    void TearDown() override { config.cheat_mode = cheat_mode_before; }
    // Call it after the service is set up: start() sends the request, and the answer is handled in
    // run_callbacks(). Without the second call the manager would still count as not received.
    void receive() {
        manager.start(&service);
        manager.run_callbacks();
    }
    // Counts writes rather than looking at the stats map, which keeps just the last value and
    // would hide a write that was repeated.
    int writes_of(const std::string& name) const {
        return static_cast<int>(std::count_if(service.stat_writes.begin(), service.stat_writes.end(),
                                              [&](const auto& w) { return w.first == name; }));
    }
    std::string log() const { return Engine_log.buffer.c_str(); }
};

} // namespace

TEST_F(Achievements, nothing_counts_before_the_first_answer_or_after_a_failed_one) {
    EXPECT_EQ(manager.get_stat(2), -1);
    // The result is 1 although nothing is stored, so a caller can't take 1 as proof that the value
    // was kept.
    EXPECT_EQ(manager.set_stat(2, 5), 1);
    EXPECT_EQ(manager.unlock(2), 0);
    service.request_result = platform::stats_result_fail;
    receive();
    EXPECT_FALSE(manager.stats_received());
    EXPECT_EQ(log(), "RequestStats - failed, 2\n "); // the log separates writes by a blank
    EXPECT_EQ(manager.get_stat(2), -1);
    EXPECT_EQ(service.store_count, 0);

    service.user_logged_on = false;
    manager.start(&service);
    // The one request is from receive(); the second start() adds none.
    EXPECT_EQ(service.request_count, 1); // not asked again while logged off
}

TEST_F(Achievements, numbers_and_elements_out_of_range_read_nothing_and_change_nothing) {
    receive();
    EXPECT_EQ(log(), "Received stats and achievements from the local store\n ");
    struct Case {
        int n, element, get, set;
    };
    // An achievement number out of range gives 0 from set_stat, an element out of range gives 1.
    // Number 7 has 150 flags, so 149 is its last element and 150 the first one refused.
    for (const Case& c : std::vector<Case>{{0, 0, -1, 0},
                                           {81, 0, -1, 0},
                                           {-5, 0, -1, 0},
                                           {7, 150, -1, 1},
                                           {7, -1, -1, 1},
                                           {30, 2, -1, 1},
                                           {1, 0, -1, 1}}) { // 1 has no statistics
        SCOPED_TRACE(testing::Message() << c.n << "," << c.element);
        EXPECT_EQ(manager.get_stat(c.n, c.element), c.get);
        EXPECT_EQ(manager.set_stat(c.n, c.element, 1), c.set);
    }
    EXPECT_EQ(manager.unlock(0), 0);
    EXPECT_EQ(manager.unlock(81), 0);
    EXPECT_EQ(service.store_count, 0);
    EXPECT_TRUE(service.stat_writes.empty());
}

TEST_F(Achievements, the_last_flag_of_baron_got_back_is_bit_29_of_word_4) {
    receive();
    // Flags are packed 30 to a word: 149 = 4 * 30 + 29, so word 4, bit 29. The SUM statistic holds
    // the number of flags set, here 1, and goes out in the same store as the word.
    EXPECT_EQ(manager.set_stat(7, 149, 1), 1);
    EXPECT_EQ(manager.entry(7).stats[4], 1 << 29);
    EXPECT_EQ(manager.get_stat(7, 149), 1);
    EXPECT_EQ(manager.get_stat(7, 148), 0);
    EXPECT_EQ(service.stats["BARON_GOT_BACK_4"], 1 << 29);
    EXPECT_EQ(service.stats["BARON_GOT_BACK_SUM"], 1);
    EXPECT_EQ(service.store_count, 1);
    EXPECT_EQ(writes_of("BARON_GOT_BACK_4"), 1);

    service.stat_writes.clear();
    EXPECT_EQ(manager.set_stat(7, 150, 1), 1);
    EXPECT_TRUE(service.stat_writes.empty());
    EXPECT_EQ(service.store_count, 1);

    // Clearing a flag lowers the sum as well, so it is counted from the flags and doesn't just
    // grow.
    EXPECT_EQ(manager.set_stat(7, 149, 0), 1);
    EXPECT_EQ(service.stats["BARON_GOT_BACK_SUM"], 0);
}

TEST_F(Achievements, whole_values_are_stored_under_name_and_word) {
    receive();
    // Number 30 keeps a plain value in each element instead of flags: element 1 goes unpacked to
    // THE_BANDIT_1, and no sum is written.
    EXPECT_EQ(manager.set_stat(30, 1, 12345), 1);
    EXPECT_EQ(manager.get_stat(30, 1), 12345);
    EXPECT_EQ(service.stats["THE_BANDIT_1"], 12345);
    EXPECT_EQ(writes_of("THE_BANDIT_SUM"), 0);
}

TEST_F(Achievements, a_word_the_service_did_not_return_refuses_flags_until_cleared) {
    service.missing_stats.insert("ROMANTIC_WARRIOR_0");
    receive();
    // -1 marks a word that did not arrive. Read as bits it would have all flags set, so setting
    // one is refused with 0 and nothing is stored.
    EXPECT_EQ(manager.entry(38).stats[0], -1);
    EXPECT_EQ(manager.set_stat(38, 3, 1), 0);
    EXPECT_EQ(service.store_count, 0);

    // Clearing a flag makes the word usable: it starts from all 30 flags set and loses bit 3,
    // which leaves a sum of 29. From then on flags can be set again.
    EXPECT_EQ(manager.set_stat(38, 3, 0), 1);
    EXPECT_EQ(manager.entry(38).stats[0], 0x3FFFFFFF & ~(1 << 3));
    EXPECT_EQ(service.stats["ROMANTIC_WARRIOR_SUM"], 29);
    EXPECT_EQ(manager.set_stat(38, 3, 1), 1);
}

TEST_F(Achievements, a_missing_word_adds_no_flags_to_the_sum) {
    service.missing_stats.insert("BARON_GOT_BACK_0");
    receive();
    // Flag 40 lies in word 1 (40 = 30 + 10). If the missing word 0, held as -1, were counted by
    // its bits, the sum would be far above 1.
    EXPECT_EQ(manager.set_stat(7, 40, 1), 1);
    EXPECT_EQ(service.stats["BARON_GOT_BACK_SUM"], 1);
}

TEST_F(Achievements, cheat_mode_stops_all_counting) {
    receive();
    // Switched on after the statistics arrived, which shows that the option is looked up at each
    // call. set_stat answers 2 here, unlike the 1 and 0 of the other refusals.
    config.cheat_mode = 1;
    EXPECT_EQ(manager.unlock(20), 0);
    EXPECT_EQ(manager.set_stat(2, 0, 9), 2);
    EXPECT_EQ(manager.entry(20).achieved, 0);
    EXPECT_EQ(service.store_count, 0);
    EXPECT_TRUE(service.achieved.empty());
}

TEST_F(Achievements, holding_the_others_unlocks_son_of_odin_in_the_same_store) {
    service.achieved = {"MELEE_MASTER", "THE_HUSCARL", "MIGHT_MAKES_RIGHT"};
    receive();
    // Three of the needed achievements are already held and 14 is the fourth, so this one call
    // also unlocks 69, and both go out in a single store.
    EXPECT_EQ(manager.unlock(14), 1);
    EXPECT_EQ(manager.entry(69).achieved, 1);
    EXPECT_TRUE(service.achieved.count("SON_OF_ODIN"));
    EXPECT_EQ(service.store_count, 1);
    Engine_log.clear();
    // The unlock messages come from the service's answers to the store, so they appear in the log
    // after another round of callbacks.
    manager.run_callbacks();
    const std::string text = log();
    EXPECT_NE(text.find("Achievement 'HOLY_DIVER' unlocked!"), std::string::npos);
    EXPECT_NE(text.find("Achievement 'SON_OF_ODIN' unlocked!"), std::string::npos);
}

TEST_F(Achievements, combined_achievements_need_every_part) {
    // The service holds the names in held, then last is unlocked by number. The combined
    // achievement must follow if that completes its parts; the two false rows lack one part.
    struct Case {
        std::set<std::string> held;
        int last, combined;
        bool expect;
    };
    const std::vector<Case> cases = {
        {{"MELEE_MASTER", "THE_HUSCARL", "MIGHT_MAKES_RIGHT"}, 68, 69, true},      // 68 stands for 14
        {{"DEXTEROUS_DASTARD", "THE_HUSCARL", "MIGHT_MAKES_RIGHT"}, 14, 69, true}, // 21 for 20
        {{"MELEE_MASTER", "THE_HUSCARL"}, 14, 69, false},
        {{"MELEE_MASTER", "KNIGHTS_OF_THE_ROUND", "GOOD_SAMARITAN"}, 63, 70, true},
        {{"TRICK_SHOT", "KHAAAN", "AGILE_WARRIOR"}, 58, 71, true},
        {{"MACE_IN_YER_FACE", "SPOIL_THE_CHARGE", "AGILE_WARRIOR"}, 56, 72, true},
        {{"ABUNDANT_FEAST", "ART_OF_WAR", "MACE_IN_YER_FACE"}, 28, 73, true},
        {{"MIGHT_MAKES_RIGHT", "CHOPPY_CHOP_CHOP", "GLORIOUS_MOTHER_FACTION"}, 11, 74, true},
        {{"MIGHT_MAKES_RIGHT", "CHOPPY_CHOP_CHOP"}, 11, 74, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combined);
        // A fresh service and manager for each row, as achievements unlocked in one row would
        // count as held in the next.
        Memory_achievement_backend s;
        s.achieved = c.held;
        Achievement_manager m;
        m.start(&s);
        m.run_callbacks();
        m.unlock(c.last);
        EXPECT_EQ(m.entry(c.combined).achieved != 0, c.expect);
    }
}

TEST_F(Achievements, a_reverted_store_reads_the_service_values_again) {
    service.stats["MAN_EATER_0"] = 10;
    receive();
    service.store_result = platform::stats_result_reverted;
    // The new value shows at once in the manager; the service's refusal arrives with the next
    // callbacks and brings back the 10 it holds.
    manager.set_stat(2, 0, 99);
    EXPECT_EQ(manager.get_stat(2), 99);
    manager.run_callbacks();
    EXPECT_EQ(manager.get_stat(2), 10);
    EXPECT_EQ(manager.entry(2).stats.size(), 1u); // replaced, not appended
}

TEST_F(Achievements, answers_for_another_game_are_ignored_and_progress_is_logged) {
    receive();
    // A failure result under a foreign game number: it must leave no line in the log, which the
    // comparison of the whole text below checks.
    manager.on_stats_received({manager.game_id() + 1, 2});
    manager.on_achievement_stored({manager.game_id(), "MIGRATING_COCONUTS", 3, 30});
    EXPECT_EQ(log(), "Received stats and achievements from the local store\n "
                     "Achievement 'MIGRATING_COCONUTS' progress callback, (3,30)\n ");
    // The game number is the low 24 bits of the application id.
    EXPECT_EQ(manager.game_id(), service.application_id & 0xFFFFFFu);
}
