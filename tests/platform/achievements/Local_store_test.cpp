/*
 * Runs the file-backed achievement store against real files in temporary folders and checks what
 * it keeps, what it writes and what it warns about. Values go in through the setters, reach the
 * disk through store_stats with shutdown or the destructor, and are read back by a second store or
 * compared with the bytes serialise gives. Warnings arrive through a sink that collects lines, and
 * notifications arrive in a listener when run_callbacks is called. Files are read after shutdown
 * or destruction where the test depends on the last write. The last test covers the in-memory
 * backend and the checksum.
 */
#include "platform/achievements/Local_achievement_store.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;
using platform::Local_achievement_store;

namespace {

// The names the stores accept: setting another one fails, and finding another one in a file counts
// as damage.
const std::set<std::string> names = {"MAN_EATER", "MAN_EATER_0", "BARON_GOT_BACK_4", "BARON_GOT_BACK_SUM"};

// The sink captures this object, so it must be declared before the store that uses it and outlive
// it. Lines are appended under the mutex, so the sink may be called from a thread other than the
// test's.
struct Warnings {
    std::mutex mutex;
    std::vector<std::string> lines;
    Local_achievement_store::Warning_sink sink() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(text);
        };
    }
};

// Copies what the pump delivers, so a test can check that a list is still empty before
// run_callbacks and filled after it.
struct Recorder : platform::Stats_listener {
    std::vector<platform::Stats_received> received;
    std::vector<platform::Stats_stored> stored;
    std::vector<std::string> achievements;
    void on_stats_received(const platform::Stats_received& a) override { received.push_back(a); }
    void on_stats_stored(const platform::Stats_stored& a) override { stored.push_back(a); }
    void on_achievement_stored(const platform::Achievement_stored& a) override {
        achievements.push_back(a.name);
    }
};

} // namespace

TEST(Local_achievement_store, values_survive_a_new_store_and_notifications_wait_for_the_pump) {
    // The test does not create the folder "sub"; the store has to make it for the values to
    // survive.
    const std::string path = make_temp_dir("ach") + "/sub/achievements.txt";
    Warnings warnings;
    {
        Local_achievement_store store(path, names, warnings.sink());
        Recorder r;
        store.request_stats();
        EXPECT_TRUE(r.received.empty()); // nothing before the pump
        store.run_callbacks(r);
        ASSERT_EQ(r.received.size(), 1u);
        EXPECT_EQ(r.received[0].result, platform::stats_result_ok);
        // The notification's game id carries the low 24 bits of the application id.
        EXPECT_EQ(r.received[0].game_id, store.app_id() & 0xFFFFFFu);

        // A large value (536870912) and a negative one show that neither size nor sign is lost on
        // the way through the file.
        EXPECT_TRUE(store.set_stat("BARON_GOT_BACK_4", 1 << 29));
        EXPECT_TRUE(store.set_stat("MAN_EATER_0", -7));
        EXPECT_FALSE(store.set_stat("NOT_OURS", 1));
        EXPECT_TRUE(store.set_achievement("MAN_EATER"));
        store.store_stats();
        store.run_callbacks(r);
        ASSERT_EQ(r.stored.size(), 1u);
        EXPECT_EQ(r.achievements, std::vector<std::string>{"MAN_EATER"});
    } // the destructor flushes
    // A second store over the same path knows the values only from the file the first one left.
    Local_achievement_store again(path, names, warnings.sink());
    std::int32_t v = 0;
    ASSERT_TRUE(again.get_stat("BARON_GOT_BACK_4", v));
    EXPECT_EQ(v, 1 << 29);
    ASSERT_TRUE(again.get_stat("MAN_EATER_0", v));
    EXPECT_EQ(v, -7);
    ASSERT_TRUE(again.get_stat("BARON_GOT_BACK_SUM", v)); // never written: 0
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(again.get_stat("NOT_OURS", v));
    bool achieved = false;
    again.get_achievement("MAN_EATER", achieved);
    EXPECT_TRUE(achieved);
    EXPECT_TRUE(warnings.lines.empty());
}

// Two thousand stores follow each other without a pause. The test does not ask for each to reach
// the disk, just that the file ends with 1999, the last value set, once shutdown has returned.
TEST(Local_achievement_store, a_burst_of_stores_ends_with_the_last_values_on_disk) {
    const std::string path = make_temp_dir("ach") + "/achievements.txt";
    Warnings warnings;
    Local_achievement_store store(path, names, warnings.sink());
    for (int i = 0; i < 2000; ++i) {
        store.set_stat("MAN_EATER_0", i);
        store.store_stats();
    }
    store.shutdown();
    EXPECT_EQ(read_file(path), Local_achievement_store::serialise({{"MAN_EATER_0", 1999}}, {}));
}

TEST(Local_achievement_store, damaged_files_are_reported_moved_aside_and_keep_only_what_still_reads) {
    const std::string good = Local_achievement_store::serialise({{"MAN_EATER_0", 5}}, {"MAN_EATER"});
    // The field what is the trace label and also picks the case whose bytes are built inside the
    // loop; reason is a part of the warning text to look for.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
        std::int32_t man_eater_0; // what the store holds afterwards
        bool man_eater;
    };
    // With a wrong check value the lines themselves are whole, so 5 and true are kept; the first
    // half of the file yields neither value, so 0 and false are expected.
    const std::vector<Case> cases = {
        {"cut short", good.substr(0, good.size() / 2), "check line", 0, false},
        {"garbage", "\x01\x02garbage\xff\n", "check line", 0, false},
        {"bad crc", good.substr(0, good.find("crc32")) + "crc32 00000000\n", "check value", 5, true},
        {"unknown name", Local_achievement_store::serialise({{"SOMEONE_ELSE", 1}}, {}), "unknown name", 0,
         false},
        {"40-bit value", Local_achievement_store::serialise({}, {}), "32-bit", 0, false},
        {"long line", Local_achievement_store::serialise({{std::string(200, 'A'), 1}}, {}), "too long", 0,
         false},
        // Over the size limit: the lines before it still read (salvage reads no check line).
        {"too large", good + std::string(300 * 1024, '\n'), "larger than", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = make_temp_dir("ach") + "/achievements.txt";
        std::string bytes = c.bytes;
        if (std::string(c.what) == "40-bit value") {
            // A value past 32 bits with a correct check value: only the range test can catch it.
            std::string body = "sorvantel achievements 1\nMAN_EATER_0 1099511627776\n";
            char crc[32];
            // The check value covers the whole body, the header line and its line end included.
            std::snprintf(crc, sizeof crc, "crc32 %08x\n", platform::crc32_of(body));
            bytes = body + crc;
        }
        write_file(path, bytes);
        Warnings warnings;
        Local_achievement_store store(path, names, warnings.sink());
        // The file is read in the constructor, so the one warning is there before any other call.
        ASSERT_EQ(warnings.lines.size(), 1u);
        EXPECT_NE(warnings.lines[0].find(path), std::string::npos) << warnings.lines[0];
        EXPECT_NE(warnings.lines[0].find(c.reason), std::string::npos) << warnings.lines[0];
        EXPECT_EQ(read_file(path + ".damaged"), bytes);
        // No case expects -1, so the value compared below must come from get_stat; achieved
        // likewise starts as the opposite of what is expected.
        std::int32_t v = -1;
        ASSERT_TRUE(store.get_stat("MAN_EATER_0", v));
        EXPECT_EQ(v, c.man_eater_0);
        bool achieved = !c.man_eater;
        store.get_achievement("MAN_EATER", achieved);
        EXPECT_EQ(achieved, c.man_eater);
        store.shutdown();
        if (c.man_eater) {
            EXPECT_EQ(read_file(path), good); // what was kept is saved again at once
        } else {
            // With nothing kept there is nothing to save, and the damaged file has been moved
            // away, so the path stays empty.
            EXPECT_FALSE(fs::exists(path));
        }
    }
}

TEST(Local_achievement_store, a_flipped_bit_loses_only_its_own_line_and_the_log_says_how_many_were_kept) {
    const std::string good = Local_achievement_store::serialise(
        {{"MAN_EATER_0", 5}, {"BARON_GOT_BACK_4", 12}, {"BARON_GOT_BACK_SUM", -3}}, {"MAN_EATER"});
    std::string bytes = good;
    const std::size_t at = bytes.find("BARON_GOT_BACK_4");
    // Flipping bit 0x20 turns 'B' (0x42) into 'b' (0x62).
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20); // "bARON_GOT_BACK_4": no longer a known name
    const std::string path = make_temp_dir("ach") + "/achievements.txt";
    write_file(path, bytes);
    Warnings warnings;
    {
        Local_achievement_store store(path, names, warnings.sink());
        ASSERT_EQ(warnings.lines.size(), 1u);
        EXPECT_NE(warnings.lines[0].find("Damaged achievements file " + path), std::string::npos);
        // Four entries minus the damaged one: two stats and the achievement, which counts as a
        // value here.
        EXPECT_NE(warnings.lines[0].find("kept the 3 values that still read"), std::string::npos)
            << warnings.lines[0];
        std::int32_t v = -1;
        ASSERT_TRUE(store.get_stat("BARON_GOT_BACK_SUM", v));
        EXPECT_EQ(v, -3);
        ASSERT_TRUE(store.get_stat("BARON_GOT_BACK_4", v));
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(read_file(path + ".damaged"), bytes); // the user's file, untouched
    // Read after the store's scope has closed, so its destructor has run; the rewritten file lacks
    // the lost line and has a fresh check value.
    EXPECT_EQ(read_file(path), Local_achievement_store::serialise(
                                   {{"MAN_EATER_0", 5}, {"BARON_GOT_BACK_SUM", -3}}, {"MAN_EATER"}));
}

TEST(Local_achievement_store, a_folder_or_fifo_in_place_of_the_file_is_reported_and_read_as_no_file) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        const std::string path = make_temp_dir("ach") + "/achievements.txt";
        // An ordinary blocking open of a FIFO for reading waits for a writer, and there is none
        // here, so a store that simply opened the path would hang the test.
        if (fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            fs::create_directory(path);
        Warnings warnings;
        Local_achievement_store store(path, names, warnings.sink());
        ASSERT_EQ(warnings.lines.size(), 1u);
        EXPECT_EQ(warnings.lines[0], "The file " + path + " is a " + (fifo ? "FIFO" : "folder") +
                                         ", not a regular file; it is treated as missing.");
        // Unlike a damaged file, the folder or FIFO is not moved aside.
        EXPECT_FALSE(fs::exists(path + ".damaged"));
        std::int32_t v = -1;
        ASSERT_TRUE(store.get_stat("MAN_EATER_0", v));
        EXPECT_EQ(v, 0);
    }
}

TEST(Local_achievement_store, a_failed_write_is_reported) {
    const std::string dir = make_temp_dir("ach");
    // A regular file sits where the parent folder should be, so neither the folder nor the
    // achievements file can be created.
    write_file(dir + "/blocker", "a file where the folder should be");
    const std::string path = dir + "/blocker/achievements.txt";
    Warnings warnings;
    Local_achievement_store store(path, names, warnings.sink());
    store.set_stat("MAN_EATER_0", 3);
    store.store_stats();
    store.shutdown();
    // The sink appends under the same mutex. The check below looks at the last line, as earlier
    // warnings are allowed.
    std::lock_guard<std::mutex> lock(warnings.mutex);
    ASSERT_FALSE(warnings.lines.empty());
    EXPECT_NE(warnings.lines.back().find("Cannot write achievements file " + path), std::string::npos);
}

TEST(Memory_achievement_backend, a_reverted_store_puts_back_the_last_stored_values) {
    platform::Memory_achievement_backend service;
    service.set_stat("A_0", 1);
    service.store_stats();
    // Makes the next store_stats answer as reverted: the pending 2 is dropped and the 1 from the
    // first store comes back.
    service.store_result = platform::stats_result_reverted;
    service.set_stat("A_0", 2);
    service.store_stats();
    std::int32_t v = 0;
    ASSERT_TRUE(service.get_stat("A_0", v));
    EXPECT_EQ(v, 1);
    // The well-known check value of the standard CRC-32 over these nine digits.
    EXPECT_EQ(platform::crc32_of("123456789"), 0xCBF43926u);
}
