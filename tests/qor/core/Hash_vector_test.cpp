/*
 * Tests a table that gives records lasting ids and finds them through a fixed-size hash index. An
 * allocation takes a slot from the free list, adding a page of 16 when none is left, and enters
 * the new id in the index at id modulo 10007, stepping on by 79 while positions are taken.
 * Look-ups follow the same steps to the slot, and removal frees both the index entry and the slot.
 * Some tests write to the index directly to force collisions that allocation alone would reach
 * only after thousands of ids.
 */
#include "qor/core/Hash_vector.h"
#include "qor/core/qorSimple_game_object.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Test_record : qorSimple_game_object {
    // The values of in_use seen in these tests are 0 for free, 1 for live and 2 for a record that
    // still resolves but no longer counts as valid.
    int in_use = 7; // the page must mark it free
    int id = -5;
    int payload = 0;
};

using Table = Hash_vector<Test_record>;

std::string fatal_message_of(auto&& action) {
    try {
        action();
    } catch (const Fatal_error_exception& e) {
        return e.what();
    }
    // A missing error comes back as text too, so the comparison in the caller fails with a
    // readable message.
    return "no fatal error";
}

TEST(Hash_vector, HandsOutIdsFromTheTopOfEachFreshPage) {
    auto table = std::make_unique<Table>();
    EXPECT_EQ(table->allocate(), 0);
    EXPECT_EQ(table->find_slot(0), 15);
    EXPECT_EQ(table->slot_count, 16);
    for (int slot = 0; slot < 15; ++slot)
        EXPECT_EQ(table->record_of_slot(slot).in_use, 0);

    Test_record* first = &table->get(0);
    EXPECT_EQ(first->in_use, 1);
    EXPECT_EQ(first->id, 0);
    // Ids 1 to 15 use up slots 14 to 0 of the first page, and id 16 forces the second page.
    for (int id = 1; id < 17; ++id)
        ASSERT_EQ(table->allocate(), id);
    EXPECT_EQ(table->find_slot(15), 0);
    EXPECT_EQ(table->find_slot(16), 31); // second page, again from its top
    EXPECT_EQ(table->slot_count, 32);
    EXPECT_EQ(&table->get(0), first); // records never move
    EXPECT_EQ(table->index_count, 17);
}

TEST(Hash_vector, FreedSlotsAreReusedLastInFirstOutWithNewIds) {
    auto table = std::make_unique<Table>();
    for (int i = 0; i < 4; ++i)
        table->allocate();
    table->remove(1); // slot 14
    table->remove(3); // slot 12
    table->remove(3); // no longer indexed: ignored
    EXPECT_EQ(table->index_count, 2);
    // Slot 12 was freed last, so it goes out first, under id 4. Old ids are not given out again,
    // so a stale id 1 cannot reach the record now in slot 14.
    EXPECT_EQ(table->allocate(), 4);
    EXPECT_EQ(table->find_slot(4), 12);
    EXPECT_EQ(table->allocate(), 5);
    EXPECT_EQ(table->find_slot(5), 14);
    EXPECT_EQ(table->find_slot(1), -1);
    EXPECT_FALSE(table->is_valid_id(1));
}

TEST(Hash_vector, GetOfAnIdNeverGivenIsFatal) {
    auto table = std::make_unique<Table>();
    table->allocate();
    table->allocate();
    // 2 is the next id to be given, 1000 is far beyond it and -1 is below the range.
    for (int id : {2, 1000, -1}) {
        EXPECT_EQ(fatal_message_of([&] { table->get(id); }),
                  "Hash vector failed at index " + std::to_string(id));
    }
}

TEST(Hash_vector, IdsSharingAHomePositionAreBothFound) {
    auto table = std::make_unique<Table>();
    table->insert_index(5, 100);
    // 10012 modulo 10007 is 5, which is taken, so the entry goes one step on to 84. The id 20019
    // looked up below shares that home but was never inserted.
    table->insert_index(10012, 200);
    EXPECT_EQ(table->index[5].id, 5);
    EXPECT_EQ(table->index[5 + 79].id, 10012);
    EXPECT_EQ(table->find_slot(5), 100);
    EXPECT_EQ(table->find_slot(10012), 200);
    EXPECT_EQ(table->find_slot(20019), -1);
}

TEST(Hash_vector, EveryInsertedIdOfALongCollisionChainIsFound) {
    auto table = std::make_unique<Table>();
    // The chain wraps past the end of the index; the last of these lands on the final probe.
    for (int k = 0; k < hash_vector_max_probes; ++k)
        table->insert_index(9000 + k * 10007, k);
    // All these ids have home 9000. The thirteenth step reaches 9000 + 13 * 79 = 10027, which
    // wraps to position 20.
    for (int k = 0; k < hash_vector_max_probes; ++k)
        ASSERT_EQ(table->find_slot(9000 + k * 10007), k) << k;

    // One more cannot be placed where a look-up would find it: fatal rather than lost.
    const int extra = 9000 + hash_vector_max_probes * 10007;
    EXPECT_EQ(fatal_message_of([&] { table->insert_index(extra, 1); }),
              "Hash vector failed at index " + std::to_string(extra));
    // The refused insert must not be counted.
    EXPECT_EQ(table->index_count, hash_vector_max_probes);
}

TEST(Hash_vector, FullIndexEndsWithAFatalErrorInsteadOfHanging) {
    auto table = std::make_unique<Table>();
    for (int id = 0; id < hash_vector_index_size; ++id)
        ASSERT_EQ(table->allocate(), id);
    EXPECT_EQ(table->index_count, hash_vector_index_size);
    // 626 pages give 10016 slots, so 9 are still free when the index is full. The failure thus
    // comes from the index, and no slot or id may be used up before it is noticed.
    const int free_before = static_cast<int>(table->free_slots.size());
    EXPECT_EQ(fatal_message_of([&] { table->allocate(); }), "Hash vector failed at index 10007");
    // The failed allocation took nothing.
    EXPECT_EQ(table->next_id, hash_vector_index_size);
    EXPECT_EQ(static_cast<int>(table->free_slots.size()), free_before);

    // Ids beyond the index size probe their chain once entries are free again.
    table->remove(0);
    // This frees position 238. Id 10008 has home 1 and finds 1, 80 and 159 taken by the ids of the
    // same number, so it lands there.
    table->remove(1 + 3 * 79);
    EXPECT_EQ(table->allocate(), 10007);
    EXPECT_EQ(table->index[0].id, 10007);
    EXPECT_EQ(table->get(10007).id, 10007);
    EXPECT_EQ(table->allocate(), 10008); // home 1 is taken: three steps on
    EXPECT_EQ(table->index[1 + 3 * 79].id, 10008);
    EXPECT_EQ(table->get(10008).id, 10008);
}

TEST(Hash_vector, WalkVisitsLiveIdsInSlotOrder) {
    auto table = std::make_unique<Table>();
    for (int i = 0; i < 18; ++i)
        table->allocate();     // ids 0-15 in slots 15..0, ids 16, 17 in slots 31, 30
    table->get(14).in_use = 2; // on its way out: still resolves, no longer live
    table->remove(1);
    EXPECT_EQ(table->get(14).id, 14);
    EXPECT_FALSE(table->is_valid_id(14));
    EXPECT_TRUE(table->is_valid_id(13));
    EXPECT_FALSE(table->is_valid_id(18));

    std::vector<int> walked;
    // The walk moves id on in place, and next_id serves as the end mark because no record has it
    // yet.
    for (int id = table->first_valid_id(); id != table->next_id; table->next_valid_id(id))
        walked.push_back(id);
    const std::vector<int> expected = {15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 0, 17, 16};
    EXPECT_EQ(walked, expected);

    table->clear();
    EXPECT_EQ(table->first_valid_id(), 0);
    EXPECT_EQ(table->next_id, 0);
    EXPECT_EQ(table->index_count, 0);
    EXPECT_EQ(table->allocate(), 0);
    // Clearing restarts the ids but keeps the 32 slots, so the highest one is handed out first
    // again.
    EXPECT_EQ(table->find_slot(0), 31);
}

} // namespace
