/*
 * Runs two heaps, one kept in a vector and one in fixed storage, through random pushes and pops
 * next to std::push_heap and std::pop_heap, and compares the stored arrays after each step.
 * Comparing the arrays as well as the popped entries catches a different sifting path at once,
 * before it shows as a different order among equal keys. The generators are seeded from the number
 * of distinct keys, so a failing run repeats exactly.
 */
#include "qor/scene/Search_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The serial tells entries with equal keys apart, so equality fails when two of them have merely
// changed places.
struct Entry {
    int serial;
    float key;
    bool operator==(const Entry& other) const { return serial == other.serial && key == other.key; }
};

// Greater-than puts the smallest key at the front of a standard heap. The serial takes no part,
// which leaves ties to the sifting steps under test.
struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return a.key > b.key; }
};

// The searches' paths depend on which of several equal keys comes out first: the heap must leave its
// vector exactly as the standard library's heap would, after every push and every pop.
TEST(Search_heap, EveryStepMatchesTheStandardHeapEvenAmongEqualKeys) {
    // One distinct key makes each comparison a tie; 100000 leaves few ties among at most 5000
    // entries.
    for (const int distinct_keys : {1, 3, 40, 100000}) {
        SCOPED_TRACE(distinct_keys);
        std::mt19937 random(static_cast<unsigned>(distinct_keys));
        std::vector<Entry> ours;
        std::vector<Entry> standard;
        int serial = 0;
        for (int step = 0; step < 5000; ++step) {
            // Three pushes to two pops leave roughly 1000 entries after 5000 steps for the drain
            // below.
            const bool push = standard.empty() || random() % 5 < 3;
            if (push) {
                const Entry e{serial++, static_cast<float>(random() % static_cast<unsigned>(distinct_keys))};
                search_heap::push(ours, e, Later{});
                standard.push_back(e);
                std::push_heap(standard.begin(), standard.end(), Later{});
            } else {
                std::pop_heap(standard.begin(), standard.end(), Later{});
                const Entry expected = standard.back();
                standard.pop_back();
                ASSERT_EQ(search_heap::pop(ours, Later{}), expected) << step;
            }
            ASSERT_EQ(ours, standard) << step;
        }
        while (!standard.empty()) {
            std::pop_heap(standard.begin(), standard.end(), Later{});
            const Entry expected = standard.back();
            standard.pop_back();
            ASSERT_EQ(search_heap::pop(ours, Later{}), expected);
            ASSERT_EQ(ours, standard);
        }
    }
}

// The searches run the heap in storage sized once: it must come out in the standard order too,
// entries of eight bytes included.
TEST(Search_heap, TheFixedHeapMatchesTheStandardHeap) {
    struct Slot_later {
        bool operator()(const search_heap::Slot& a, const search_heap::Slot& b) const {
            return a.key > b.key;
        }
    };
    for (const int distinct_keys : {1, 3, 40, 100000}) {
        SCOPED_TRACE(distinct_keys);
        std::mt19937 random(static_cast<unsigned>(distinct_keys) + 7u);
        // At most 5000 pushes happen, so the slots cannot run out. The heap works through the raw
        // pointer, so the vector must not be resized.
        std::vector<search_heap::Slot> storage(5000);
        search_heap::Fixed ours(storage.data(), search_heap::Later_key{});
        std::vector<search_heap::Slot> standard;
        const auto same = [&] {
            if (ours.size() != static_cast<std::ptrdiff_t>(standard.size())) return false;
            // Looks at the live slots; those past the size may still hold popped entries.
            for (std::size_t i = 0; i < standard.size(); ++i)
                if (storage[i].key != standard[i].key || storage[i].node != standard[i].node) return false;
            return true;
        };
        std::int32_t node = 0;
        for (int step = 0; step < 5000; ++step) {
            if (standard.empty() || random() % 5 < 3) {
                const search_heap::Slot s{static_cast<float>(random() % static_cast<unsigned>(distinct_keys)),
                                          node++};
                ours.push(s);
                standard.push_back(s);
                std::push_heap(standard.begin(), standard.end(), Slot_later{});
            } else {
                std::pop_heap(standard.begin(), standard.end(), Slot_later{});
                const search_heap::Slot expected = standard.back();
                standard.pop_back();
                ASSERT_EQ(ours.pop().node, expected.node) << step;
            }
            ASSERT_TRUE(same()) << step;
        }
        while (!standard.empty()) {
            std::pop_heap(standard.begin(), standard.end(), Slot_later{});
            const search_heap::Slot expected = standard.back();
            standard.pop_back();
            ASSERT_EQ(ours.pop().node, expected.node);
            ASSERT_TRUE(same());
        }
        EXPECT_TRUE(ours.empty());
    }
}

} // namespace
