/*
 * Checks how the notes lists are ordered by calling the sort on id lists directly, without opening
 * a window. The ids are looked up in the tables of current_game, so a test fills those first.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Party.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Notes_window.h"
#include "tests/support/test_support.h"

namespace {

class Notes_order : public Screens_test {
  protected:
    // Replaces the troop table, so a troop's id is the position of its name in the list.
    void name_troops(std::initializer_list<const char*> names) {
        current_game->troops = std::make_unique<Troop[]>(names.size());
        current_game->troop_count = static_cast<int>(names.size());
        int i = 0;
        for (const char* name : names) {
            current_game->troops[i].name = name;
            current_game->troops[i].custom_name = 1;
            ++i;
        }
    }
};

TEST_F(Notes_order, NamesByUnsignedBytesPrefixFirstEqualsKept) {
    // 0: "apple", 1: "Zebra", 2: "App", 3: "Apple", 4: "App", 5: "\xc3\x89lan" (above every ASCII name)
    name_troops({"apple", "Zebra", "App", "Apple", "App", "\xc3\x89lan"});
    // Ids 4 and 2 share the name "App" and stand in this order, so a stable sort must keep 4
    // first. The byte c3 is 195 unsigned but negative as a signed char, which would put id 5 at
    // the front.
    std::vector<std::int32_t> ids = {5, 0, 1, 4, 3, 2};
    Notes_window::sort_entries(ids, note_troops);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{4, 2, 3, 1, 0, 5}));
    std::vector<std::int32_t> unchanged = {3, 1, 2};
    // A kind without names to compare leaves the order alone.
    Notes_window::sort_entries(unchanged, 9);
    EXPECT_EQ(unchanged, (std::vector<std::int32_t>{3, 1, 2}));
}

TEST_F(Notes_order, APartyPastTheTableIsFatal) {
    const int id = current_game->parties.allocate();
    current_game->parties.get(id).name = "Ferry";
    // Two ids are needed, since a single one would call for no comparison and its name might not
    // be looked up.
    std::vector<std::int32_t> ids = {id, id + 1};
    try {
        Notes_window::sort_entries(ids, note_parties);
        FAIL() << "no fatal error";
    } catch (const Fatal_error_exception& e) {
        EXPECT_EQ(std::string(e.what()), "Hash vector failed at index " + std::to_string(id + 1));
    }
}

} // namespace
