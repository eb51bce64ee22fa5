#include "qor/scene/qorPool.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Node {
    Node* next;
    int value;
};

// The link word need not be the first: faces keep their edges ahead of it.
struct Late_link_node {
    int before[4];
    Late_link_node* next;
    int value;
};

} // namespace

TEST(Pool, GrowsByBlocksAndReusesFreedNodes) {
    qorPool pool(sizeof(Node), 4);
    std::set<void*> taken;
    for (int i = 0; i < 9; ++i)
        taken.insert(pool.alloc_node());
    EXPECT_EQ(taken.size(), 9u);
    EXPECT_EQ(pool.block_count(), 3);
    EXPECT_EQ(pool.free_count(), 3);
    void* back = *taken.begin();
    pool.free_node(back);
    EXPECT_EQ(pool.alloc_node(), back);
    pool.relink_all();
    EXPECT_EQ(pool.free_count(), 12);
    EXPECT_EQ(pool.block_count(), 3); // nothing freed
    std::set<void*> again;
    for (int i = 0; i < 12; ++i)
        again.insert(pool.alloc_node());
    EXPECT_EQ(again.size(), 12u);
    EXPECT_EQ(pool.block_count(), 3);
    pool.release_blocks();
    EXPECT_EQ(pool.block_count(), 0);
    EXPECT_EQ(pool.free_count(), 0);
}

TEST(Pool, ListAppendsRemovesAndReleasesWholeChains) {
    qorPool pool(sizeof(Late_link_node), 3, offsetof(Late_link_node, next),
                 [](void* item) { static_cast<Late_link_node*>(item)->value = -1; });
    qorPool_list list(&pool);
    Late_link_node* nodes[5];
    for (int i = 0; i < 5; ++i) {
        nodes[i] = static_cast<Late_link_node*>(list.append());
        EXPECT_EQ(nodes[i]->value, -1); // prepared by the block's init
        nodes[i]->value = i;
    }
    EXPECT_EQ(list.count, 5);
    list.remove(nodes[4]); // the tail
    list.remove(nodes[0]); // the head
    EXPECT_EQ(list.head, nodes[1]);
    EXPECT_EQ(list.tail, nodes[3]);
    EXPECT_EQ(nodes[3]->next, nullptr);
    std::vector<int> walked;
    for (void* it = list.head; it; it = list.next_of(it))
        walked.push_back(static_cast<Late_link_node*>(it)->value);
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3}));
    list.release();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(pool.free_count(), pool.item_count());
}

TEST(Pool, AssertionsOfThePool) {
    qorPool pool(sizeof(Node), 2);
    qorPool_list list(&pool);
    try {
        list.remove(nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "Assertion failed: item, file qorPool");
    }
    // A chain handed back with a count that is not its length: the free list runs dry while the
    // count says items are left, and the next block would be added over them.
    void* a = pool.alloc_node();
    pool.alloc_node();
    pool.free_chain(a, a, 2);
    pool.alloc_node();
    try {
        pool.alloc_node();
        ADD_FAILURE() << "no assertion";
    } catch (const Fatal_error_exception& e) {
        EXPECT_STREQ(e.what(), "Assertion failed: free_items == 0, file qorPool");
    }
}
