#include "qor/scene/Search_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Entry {
    int serial;
    float key;
    bool operator==(const Entry& other) const { return serial == other.serial && key == other.key; }
};

struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return a.key > b.key; }
};

// The searches' paths depend on which of several equal keys comes out first: the heap must leave its
// vector exactly as the standard library's heap would, after every push and every pop.
TEST(Search_heap, EveryStepMatchesTheStandardHeapEvenAmongEqualKeys) {
    for (const int distinct_keys : {1, 3, 40, 100000}) {
        SCOPED_TRACE(distinct_keys);
        std::mt19937 random(static_cast<unsigned>(distinct_keys));
        std::vector<Entry> ours;
        std::vector<Entry> standard;
        int serial = 0;
        for (int step = 0; step < 5000; ++step) {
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

} // namespace
