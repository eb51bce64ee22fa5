/*
 * Checks a pool that grows by chunks of sixteen records and gives each an id. Free ids form a
 * stack: a new chunk is pushed in rising order and the last id pushed or freed goes out first.
 * count stays one past the highest used id, while capacity counts the records made. A long random
 * run compares all this with a plain model, and a large record type checks construction, alignment
 * and destruction.
 */
#include "program/src/agents/Id_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>

namespace {

struct Test_record : Pooled_record {
    // Shows who resets a record: claim does, allocate does not.
    int resets = 0;
    int payload = 0;
    void reset() override { ++resets; }
};

using Pool = Id_pool<Test_record>;

// Returns a copy in rising order, so a caller may free the ids while walking the result. An empty
// pool has first_used and count both 0, and the loop does not start.
std::vector<int> used_ids(const Pool& pool) {
    std::vector<int> ids;
    for (int id = pool.first_used(); id < pool.count; pool.next_used(id))
        ids.push_back(id);
    return ids;
}

} // namespace

TEST(Id_pool, HandsOutIdsDownwardThroughEachChunkAndReusesTheLastFreed) {
    Pool pool;
    EXPECT_EQ(pool.first_used(), 0);
    EXPECT_EQ(pool.allocate(), 15);
    EXPECT_EQ(pool.count, 16);
    EXPECT_EQ(pool.first_used(), 15);
    for (int expected = 14; expected >= 0; --expected)
        EXPECT_EQ(pool.allocate(), expected);
    // The first chunk is used up, so ids 16-31 are added and the highest comes out first.
    EXPECT_EQ(pool.allocate(), 31);
    EXPECT_EQ(pool.capacity, 32);
    EXPECT_EQ(pool.record_at(31)->id, 31);
    EXPECT_EQ(pool.record_at(31)->serial, 16);
    EXPECT_EQ(pool.record_at(31)->resets, 0) << "allocate leaves the reset to its caller";

    pool.free(7);
    EXPECT_EQ(pool.allocate(), 7);
    // Serials count allocations from 0, so a reused id gets a new one and can be told from its
    // earlier use.
    EXPECT_EQ(pool.record_at(7)->serial, 17);
}

TEST(Id_pool, FreeingTheTopLowersCountToTheNextUsedRecord) {
    Pool pool;
    for (int i = 0; i < 16; ++i)
        pool.allocate();
    pool.free(3);
    pool.free(14);
    pool.free(15);
    // Freeing 3 leaves count alone, being below the top. Freeing 15 skips the already free 14 as
    // well, so 13 is the highest used id.
    EXPECT_EQ(pool.count, 14);
    for (int id : used_ids(pool))
        pool.free(id);
    EXPECT_EQ(pool.count, 0);
    EXPECT_EQ(pool.first_used(), 0);
}

TEST(Id_pool, ClaimPlacesAServerIdResetsItAndKeepsTheOrderOfTheOthers) {
    Pool pool;
    Test_record* record = pool.claim(40);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, pool.record_at(40));
    EXPECT_EQ(record->resets, 1);
    // Id 40 needs three chunks, hence 48 records, though just one is in use.
    EXPECT_EQ(pool.capacity, 48);
    EXPECT_EQ(pool.count, 41);
    EXPECT_TRUE(pool.is_valid(40));
    EXPECT_EQ(pool.allocate(), 47);

    // Claiming an id in use restamps it.
    const int old_serial = record->serial;
    EXPECT_EQ(pool.claim(40), record);
    EXPECT_EQ(record->resets, 2);
    EXPECT_GT(record->serial, old_serial);
}

TEST(Id_pool, RefusesIdsOutsideItsBoundInsteadOfGrowing) {
    Pool pool(1024);
    for (int id : {-1, -16, 1024, 1 << 30, 0x7FFFFFFF}) {
        // The bound is tested before any growth; otherwise an id such as 1 << 30 would make the
        // pool build chunks up to it.
        EXPECT_EQ(pool.claim(id), nullptr) << id;
        EXPECT_EQ(pool.capacity, 0) << id;
    }
    EXPECT_NE(pool.claim(1023), nullptr);
    EXPECT_EQ(pool.capacity, 1024);
    EXPECT_EQ(pool.checked_record_at(-1), nullptr);
    EXPECT_EQ(pool.checked_record_at(1024), nullptr);
    // This lookup tests the bound and not the use: id 5 was never handed out and still has a
    // record.
    EXPECT_EQ(pool.checked_record_at(5), pool.record_at(5));
}

TEST(Id_pool, ValidityIsBoundedByCapacityAndUse) {
    Pool pool;
    pool.allocate(); // 15
    pool.free(15);
    pool.allocate(); // 15 again
    pool.claim(20);
    EXPECT_TRUE(pool.is_valid(15));
    EXPECT_TRUE(pool.is_valid(20));
    // 21 and 31 have records but are not in use; 32 and 1000 lie past the capacity of 32.
    for (int id : {-1, 0, 21, 31, 32, 1000})
        EXPECT_FALSE(pool.is_valid(id)) << id;
}

TEST(Id_pool, FreeAllKeepsRecordsAndRestartsSerials) {
    Pool pool;
    for (int i = 0; i < 20; ++i)
        pool.allocate();
    Test_record* kept = pool.record_at(3);
    pool.spare = 7;
    pool.free_all();
    EXPECT_EQ(pool.count, 0);
    EXPECT_EQ(pool.spare, 0);
    EXPECT_EQ(pool.capacity, 32);
    EXPECT_TRUE(used_ids(pool).empty());
    // The free stack is rebuilt over both chunks in rising order, so 31 is on top. Serials begin
    // at 0 again, so one kept from before may match a new one.
    EXPECT_EQ(pool.allocate(), 31);
    EXPECT_EQ(pool.record_at(31)->serial, 0);
    EXPECT_EQ(pool.record_at(3), kept);
}

// A seeded random run against a plain model: which ids are in use, the count, the LIFO free order
// and that no record ever moves.
TEST(Id_pool, MatchesAPlainModelOverARandomRun) {
    Pool pool(512);
    std::mt19937 random(1234);
    std::set<int> used;
    std::vector<int> model_free;
    int model_capacity = 0;
    std::map<int, Test_record*> addresses;
    auto grow_model = [&] {
        for (int i = 0; i < 16; ++i)
            model_free.push_back(model_capacity + i);
        model_capacity += 16;
    };
    for (int step = 0; step < 5000; ++step) {
        // Of ten draws five allocate, three free a random used id, one claims, and the last frees
        // everything one time in fifty. With nothing in use, the three that free claim instead.
        const int op = static_cast<int>(random() % 10);
        if (op < 5) {
            if (model_free.empty()) grow_model();
            const int expected = model_free.back();
            model_free.pop_back();
            ASSERT_EQ(pool.allocate(), expected) << step;
            used.insert(expected);
        } else if (op < 8 && !used.empty()) {
            auto it = used.begin();
            std::advance(it, static_cast<long>(random() % used.size()));
            const int id = *it;
            used.erase(it);
            model_free.push_back(id);
            pool.free(id);
        } else if (op < 9) {
            // Ids from -40 to 559 reach past both ends of the bound of 512.
            const int id = static_cast<int>(random() % 600) - 40;
            Test_record* record = pool.claim(id);
            if (id < 0 || id >= 512) {
                ASSERT_EQ(record, nullptr) << id;
                continue;
            }
            while (id >= model_capacity)
                grow_model();
            // A claimed id may lie anywhere in the stack; taking it out must keep the order of the
            // rest. An id already in use is not found and stays used.
            auto it = std::find(model_free.begin(), model_free.end(), id);
            if (it != model_free.end()) model_free.erase(it);
            used.insert(id);
        } else if (random() % 50 == 0) {
            pool.free_all();
            used.clear();
            model_free.clear();
            for (int id = 0; id < model_capacity; ++id)
                model_free.push_back(id);
        }
        ASSERT_EQ(pool.capacity, model_capacity);
        ASSERT_EQ(pool.count, used.empty() ? 0 : *used.rbegin() + 1);
        ASSERT_EQ(pool.free_ids, model_free);
        for (int id = 0; id < pool.capacity; ++id) {
            // emplace keeps the first address stored for an id, so later steps compare against
            // where the record was first seen.
            auto [it, fresh] = addresses.emplace(id, pool.record_at(id));
            ASSERT_EQ(it->second, pool.record_at(id)) << "record " << id << " moved";
            ASSERT_EQ(pool.is_valid(id), used.count(id) == 1) << id;
        }
        ASSERT_EQ(used_ids(pool), std::vector<int>(used.begin(), used.end()));
    }
}

namespace {

struct alignas(64) Large_record : Pooled_record {
    // Counts constructed minus destroyed records, so one made or destroyed twice, or left over,
    // shows in the total.
    static inline int live = 0;
    unsigned char bytes[20000] = {};
    Large_record() { ++live; }
    ~Large_record() override { --live; }
    void reset() override {}
};

} // namespace

// Records of a page or more share blocks of several chunks: across more chunks than one block holds,
// every record is made once, keeps its own bytes and aligned place, and is destroyed once.
TEST(Id_pool, LargeRecordsAreMadeKeptApartAndDestroyedOnceAcrossBlocks) {
    {
        Id_pool<Large_record> pool;
        const int n = id_pool_chunk_size * 20 + 1; // 21 chunks of 320 KB: two blocks of 4 MB
        for (int i = 0; i < n; ++i)
            pool.allocate();
        // Whole chunks are constructed, so the 321 allocations make 336 records.
        EXPECT_EQ(Large_record::live, pool.capacity);
        for (int id = 0; id < pool.capacity; ++id) {
            Large_record& r = *pool.record_at(id);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&r) % 64, 0u) << id;
            // The value wraps at 256, but neighbouring records still get different bytes.
            std::fill(std::begin(r.bytes), std::end(r.bytes), static_cast<unsigned char>(id));
        }
        // A second pass, after every record is filled, so that a record overlapping another would
        // show the later one's bytes at its first or last position.
        for (int id = 0; id < pool.capacity; ++id) {
            const Large_record& r = *pool.record_at(id);
            ASSERT_EQ(r.id, id);
            ASSERT_EQ(r.bytes[0], static_cast<unsigned char>(id)) << id;
            ASSERT_EQ(r.bytes[19999], static_cast<unsigned char>(id)) << id;
        }
        pool.release();
        EXPECT_EQ(Large_record::live, 0);
        pool.allocate(); // made again after a release, destroyed with the pool
        EXPECT_EQ(Large_record::live, id_pool_chunk_size);
    }
    // The inner scope has ended, so the pool's destructor must have destroyed the chunk made after
    // the release.
    EXPECT_EQ(Large_record::live, 0);
}
