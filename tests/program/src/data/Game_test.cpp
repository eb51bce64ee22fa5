/*
 * Follows a campaign's data from construction through reset to release, and checks the two
 * containers that hold its parties and map events. A new Game takes its timer starts from the
 * global clocks, so the tests set those first and put them back at the end. Reset returns campaign
 * state to its start but keeps the module's tables, which go only through free_module_data or when
 * the game is deleted. Both containers recycle slots through a free list, so several checks make
 * sure that a slot or id released twice is counted once.
 */
#include "program/src/data/Game.h"

#include "program/src/data/Faction.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Game, ConstructionGivesAnEmptyCampaignInItsStartState) {
    reset_clocks();
    // Two different values show which clock each timer was started from. The reset time is the
    // application clock in units of 100000 ticks: 250000 gives 2.5.
    Clocks[application_clock] = 250000;
    Clocks[campaign_clock] = 700000;
    auto game = std::make_unique<Game>();
    EXPECT_EQ(game->save_slot, -1);
    EXPECT_TRUE(game->save_name.is_empty());
    EXPECT_EQ(game->selected_party, -1);
    EXPECT_EQ(game->module_data_loaded, 0);
    EXPECT_EQ(game->troops, nullptr);
    EXPECT_EQ(game->troop_count, 0);
    EXPECT_EQ(game->parties.next_id, 0);
    EXPECT_EQ(game->parties.index_count, 0);
    // An index entry with id or slot -1 is empty. The first and last entries are checked because 0
    // would be a valid id and slot.
    EXPECT_EQ(game->parties.index[0].id, -1);
    EXPECT_EQ(game->parties.index[hash_vector_index_size - 1].slot, -1);
    EXPECT_EQ(game->map_events.slot_count, 0);
    EXPECT_EQ(game->top_pending_action(), 0);
    EXPECT_FLOAT_EQ(game->reset_time, 2.5f);
    EXPECT_EQ(game->campaign_timer.clock_index, campaign_clock);
    EXPECT_EQ(game->campaign_timer.start, 700000);
    EXPECT_EQ(game->application_timer.start, 250000);
    reset_clocks();
}

TEST(Game, ResetRestoresCampaignFieldsButKeepsTablesAndIdentity) {
    reset_clocks();
    auto game = std::make_unique<Game>();
    // Passing true marks a special start, seen in special_start and in the second player word.
    game->set_identity("Duzeza", 4, true);
    EXPECT_EQ(game->save_slot, 4);
    EXPECT_EQ(game->special_start, 1);
    EXPECT_EQ(game->player_words[1], 2);
    game->save_name = "Before the siege";
    game->selected_map_event = 12;
    game->conversation_texts[3] = "Well met.";
    game->elapsed_days = 9;
    game->troops = std::make_unique<Troop[]>(2);
    game->troop_count = 2;
    game->module_data_loaded = 1;
    // Moved on after construction, so that a timer restarted by reset, now at 12345, can be told
    // from one that keeps its start of 0.
    Clocks[campaign_clock] = 12345;

    game->reset();
    // The slot goes back to -1 although set_identity gave it, while the module name from the same
    // call is kept.
    EXPECT_EQ(game->save_slot, -1);
    EXPECT_TRUE(game->save_name.is_empty());
    EXPECT_EQ(game->selected_map_event, -1);
    EXPECT_TRUE(game->conversation_texts[3].is_empty());
    EXPECT_EQ(game->elapsed_days, 0);
    EXPECT_EQ(game->session_timer.start, 12345) << "restarted on the campaign clock";
    EXPECT_EQ(game->campaign_timer.start, 0) << "the campaign's own start is kept";
    EXPECT_STREQ(game->module_name.c_str(), "Duzeza");
    EXPECT_EQ(game->troop_count, 2);
    EXPECT_NE(game->troops, nullptr);
    reset_clocks();
}

TEST(Game, RecordsStartInTheirConstructedState) {
    const Troop troop;
    EXPECT_EQ(troop.level, 1);
    EXPECT_EQ(troop.inventory[95].kind, -1);
    EXPECT_EQ(troop.equipment[9].kind, -1);
    EXPECT_EQ(troop.equipment[9].word, 0u);
    EXPECT_EQ(troop.notes.tableau, -1);
    EXPECT_EQ(troop.notes.available, 0);
    const Faction faction;
    EXPECT_FLOAT_EQ(faction.campaign_value, -1.0f);
    EXPECT_FLOAT_EQ(faction.factor, 1.0f);
    EXPECT_TRUE(faction.name_list.empty());
    const Quest quest;
    EXPECT_EQ(quest.state_id, -1);
    EXPECT_EQ(quest.state_words[0], 0u);
}

TEST(Game, FreeingModuleDataReleasesEveryTable) {
    auto game = std::make_unique<Game>();
    game->troops = std::make_unique<Troop[]>(3);
    game->troop_count = 3;
    game->factions = std::make_unique<Faction[]>(2);
    game->faction_count = 2;
    game->scenes = std::make_unique<Site[]>(2);
    game->scene_count = 2;
    game->quests = std::make_unique<Quest[]>(1);
    game->quest_count = 1;
    game->info_pages = std::make_unique<Info_page[]>(1);
    game->info_page_count = 1;
    game->module_data_loaded = 1;
    game->free_module_data();
    EXPECT_EQ(game->module_data_loaded, 0);
    EXPECT_EQ(game->troops, nullptr);
    EXPECT_EQ(game->scenes, nullptr);
    EXPECT_EQ(game->info_pages, nullptr);
    // The counts must fall to 0 with their tables, or a loop over a count would run into a table
    // that is gone.
    EXPECT_EQ(game->troop_count + game->faction_count + game->scene_count + game->quest_count +
                  game->info_page_count,
              0);
    // Deleting a game whose data was never loaded is as safe as deleting a loaded one (sanitisers
    // watch both).
    game.reset();
    auto loaded = std::make_unique<Game>();
    loaded->troops = std::make_unique<Troop[]>(1);
    loaded->module_data_loaded = 1;
    // This is the smart pointer's reset, which deletes the game, not Game::reset. The troops are
    // still held, so deletion alone has to release them.
    loaded.reset();
}

TEST(Game, PartyTableRemovesOnlyKnownIdsAndClearsToIdZero) {
    auto game = std::make_unique<Game>();
    Hash_vector<Party>& parties = game->parties;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(parties.allocate(), i);
    const int live = parties.index_count;
    const auto free_before = parties.free_slots;

    // Ids 0 to 19 are in use, so 20 is the first one not handed out yet. Removing an unknown id
    // must leave both the index and the free list as they were, or a slot could be offered twice.
    for (int unknown : {-1, 20, 77, 10007 + 3, 1 << 30}) {
        parties.remove(unknown);
        EXPECT_EQ(parties.index_count, live) << unknown;
        EXPECT_EQ(parties.free_slots, free_before) << unknown;
    }
    parties.remove(5);
    // The repeat finds no such id and does nothing, so the count falls by one and not by two.
    parties.remove(5);
    EXPECT_EQ(parties.index_count, live - 1);
    EXPECT_FALSE(parties.is_valid_id(5));

    // Parties marked for removal go at once, in slot order; the others stay.
    parties.get(3).in_use = 2;
    parties.get(17).in_use = 2;
    game->remove_pending_parties();
    EXPECT_EQ(parties.index_count, live - 3);
    EXPECT_EQ(parties.find_slot(3), -1);
    EXPECT_EQ(parties.find_slot(17), -1);
    EXPECT_TRUE(parties.is_valid_id(4));

    // Clearing keeps the slots and lists each of them as free, so the table can be filled again
    // without growing. Old ids are handed out again, so an id kept from before would name a new
    // party.
    parties.clear();
    EXPECT_EQ(parties.index_count, 0);
    EXPECT_EQ(parties.next_id, 0);
    EXPECT_EQ(static_cast<int>(parties.free_slots.size()), parties.slot_count);
    EXPECT_EQ(parties.allocate(), 0) << "ids start again at 0";

    // A table that never held anything has no slots to free, and clearing it must change nothing.
    Hash_vector<Party> empty;
    empty.clear();
    EXPECT_EQ(empty.next_id, 0);
    EXPECT_EQ(empty.slot_count, 0);
}

TEST(Game, MapEventPoolClearFreesEverything) {
    Map_event_pool pool;
    pool.add_page();
    // Marked in use by hand and not taken from the free list, which therefore still holds the 16
    // entries add_page put there. The first free_slot makes 17, and the second adds none.
    pool.record_of_slot(3).in_use = 1;
    pool.next_serial = 4;
    pool.free_slot(3);
    pool.free_slot(3);
    EXPECT_EQ(pool.free_slots.size(), 17u) << "a slot freed twice is listed once";
    // Unlike the party table, the pool gives up its pages too, so no slots remain and the free
    // list is empty.
    pool.clear();
    EXPECT_EQ(pool.slot_count, 0);
    EXPECT_EQ(pool.next_serial, 0);
    EXPECT_TRUE(pool.free_slots.empty());
    EXPECT_TRUE(pool.pages.empty());
}

} // namespace
