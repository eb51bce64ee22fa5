// The bundled module loads through the stepwise loader, a campaign starts from it, and saves write
// atomically and read back exactly; bad saves are load errors that change nothing.
#include "Bundled_packs_support.h"
#include "Record_test_support.h"
#include "platform/system/User_folders.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Save_input_stream.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "program/src/services/Null_providers.h"
#include "program/src/services/System_service.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include <sys/stat.h>

namespace {

// What saving and loading told the player since the test cleared it: the UI's message history, oldest
// first, each message with the colour of its line in the log (every message here is one line).
std::vector<std::pair<std::string, std::uint32_t>> shown() {
    std::vector<std::pair<std::string, std::uint32_t>> lines;
    const int count = static_cast<int>(UI_manager.history.size());
    for (int i = 0; i < count; ++i) {
        // The log is a ring in which older messages sit at higher indices than the newest. With
        // three messages and newest_line at 5, the oldest has its colour at 7, then 6, then 5; the
        // remainder wraps indices past the end.
        const int line = (UI_manager.newest_line + count - 1 - i) % ui_message_lines;
        lines.emplace_back(UI_manager.history[static_cast<std::size_t>(i)].c_str(),
                           UI_manager.log_colours[line]);
    }
    return lines;
}

// Emptying the history is enough: shown() takes its count from it, so colours left in the log from
// earlier messages are not read.
void clear_shown() {
    UI_manager.history.clear();
}

std::uint32_t fake_ms = 1000;
// Each call moves the clock on by 7919, so two readings differ and a value that follows the time
// would show up when two saves are compared. The count runs on from one test to the next.
std::uint32_t next_ms() {
    return fake_ms += 7919;
}

// The network's id widths are counted when a test asks (the game counted and its factions).
class Counting_widths : public Null_session_module_service {
  public:
    // Reads current_game at the moment of the call, which is what the test is after: the load has
    // to make the right game visible here. With no current game the faction count stays -1.
    void update_id_bit_widths() override {
        counted = current_game;
        factions = current_game ? current_game->faction_count : -1;
    }
    // Null means that no count has been asked for with a game current; the test sets it back to
    // null before each pass.
    const Game* counted = nullptr;
    int factions = -1;
};

// Walks the common beginning of both texts, counting its line ends, and then quotes up to 40
// characters of each from the point where they part. If one text is the beginning of the other,
// its quote is empty.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t line = 1, i = 0;
    for (; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        line += a[i] == '\n';
    return "first difference on line " + std::to_string(line) + ": " + a.substr(i, 40) + " | " +
           b.substr(i, 40);
}

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, so a test that needs the file must check that the result is not empty.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Save_game : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        if (!open_bundled_program_folder()) GTEST_SKIP() << "the content generator is not part of this build";
        ASSERT_TRUE(set_current_module("Duzeza"));
        // No saves yet, as on a first start: an earlier test's saves are in this process's home.
        std::error_code ignored;
        std::filesystem::remove_all(savegame_module_folder("Duzeza"), ignored);
        reset_clocks();
        reset_random_generators();
        config.disable_music = 1;
        UI_manager.ui_enabled = true; // the message log is on, as in a running game
        hold_milliseconds(next_ms);   // the system's milliseconds from the test's clock
        clear_shown();
        // A load writes the combat options of the save into the global configuration, so the
        // values found here are kept for TearDown to put back.
        options_before = {config.combat_difficulty, config.combat_speed};
    }
    // An armed file fault is cleared first, so that it cannot strike a later file operation. The
    // current game is dropped before the game that module_game owns is destroyed, because
    // current_game is just lent a pointer to it. The system's clock comes back near the end.
    void TearDown() override {
        platform::clear_file_step_fault();
        clear_current_game();
        loader.reset();
        module_game.reset();
        config.combat_difficulty = options_before.first;
        config.combat_speed = options_before.second;
        global_variables() = Slot_array();
        current_module_name.clear();
        current_module_path.clear();
        free_item_kinds();
        skin_table = Skin_table();
        skeleton_bodies.clear();
        resource_manager.clear();
        hold_milliseconds(nullptr);
        Data_test::TearDown();
    }

    // The whole stepwise load; gives the number of steps it took.
    int load_module() {
        // The previous loader, if a test loads twice, is replaced here. load_module_step returns
        // true when the load is finished, and that last call is not counted in steps.
        loader = std::make_unique<Module_loader>();
        int steps = 0;
        while (!loader->load_module_step())
            ++steps;
        // The fixture keeps the module's game (a load below ends the session that made it) and it stays
        // the current game until a test says otherwise.
        module_game = game_session().release_game();
        // From here module_game owns the game; both this pointer and current_game refer to it
        // without owning it.
        game = module_game.get();
        lend_current_game(game);
        return steps;
    }

    // Asks the program for the name, so the tests read and damage the same file that save_game
    // writes for that slot.
    std::string slot_path(int slot) {
        char path[512];
        get_savegame_file_name(path, slot, "Duzeza");
        return path;
    }

    // A save loaded through the loading steps into a fresh game; null with the error on failure.
    std::unique_ptr<Game> load_slot(int slot, std::string* error = nullptr) {
        // The loader has a slot and otherwise its default mode, which loads a save. It is stepped
        // until it reports something other than running.
        Savegame_loader loading;
        loading.slot = slot;
        Savegame_load_result result;
        while ((result = loading.load_savegame_step()) == Savegame_load_result::running) {
        }
        // Copied on success as well, before the loader goes out of scope with its text.
        if (error) *error = loading.error;
        if (result != Savegame_load_result::done) return nullptr;
        // The game is taken out of the session, so the caller owns it and decides how long it
        // lives. Lending makes it the current game without passing ownership.
        std::unique_ptr<Game> loaded = game_session().release_game();
        lend_current_game(loaded.get());
        return loaded;
    }

    std::unique_ptr<Module_loader> loader;
    // Owns the game that load_module made. It outlives clear_current_game and loader.reset, so a
    // test can still read the original game after loading a save; one test moves it into the
    // session instead.
    std::unique_ptr<Game> module_game;
    // Points at the game load_module made, whoever owns it at the time, and stays on that game
    // when a save is loaded.
    Game* game = nullptr;
    // Combat difficulty first, combat speed second.
    std::pair<int, int> options_before;
};

TEST_F(Save_game, TheBundledModuleLoadsStepByStepAndStartsACampaign) {
    const int steps = load_module();
    EXPECT_GE(steps, 11 + module_ini_table.count - 1);
    EXPECT_TRUE(loader->status_text.is_empty());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(current_game, game);
    const std::string log = log_text();
    for (const char* line : {"Loading Module...\n", "Loading item kinds...\n", "Loading dialogs...\n",
                             "Loading mission templates...\n", "load_map_data complete.\n",
                             "init_meta_mission complete.\n", "launch complete.\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_LT(log.find("Loading item kinds"), log.find("Loading dialogs"));
    // The second search starts one character past the first hit, so finding nothing means the line
    // was logged a single time.
    EXPECT_EQ(log.find("Loading dialogs", log.find("Loading dialogs") + 1), std::string::npos) << "once";

    // parties.txt: the player's party and the map's parties, with the player party's start bits.
    EXPECT_EQ(game->parties.next_id, 10);
    const Party& main = game->parties.get(0);
    EXPECT_STREQ(main.string_id.c_str(), "p_main_party");
    EXPECT_STREQ(main.name.c_str(), "Main Party");
    EXPECT_EQ(main.ai_bits, 128);
    const Party& town = game->parties.get(1);
    EXPECT_FLOAT_EQ(town.attraction, 1.0f); // flags' seventh byte / 30
    EXPECT_EQ(town.stack_count, 2);
    EXPECT_STREQ(game->parties.get(4).name.c_str(), "Ilvara's Band");

    // A fresh player.
    const Troop& player = game->troops[0];
    EXPECT_GE(player.experience, 107);
    EXPECT_LE(player.experience, 156);
    EXPECT_EQ(player.attribute_points, 4);
    EXPECT_EQ(player.skill_points, 4);
    EXPECT_EQ(player.weapon_points, 10);
    for (int s = 0; s < skill_count; ++s)
        EXPECT_EQ(player.get_raw_skill(s), 0) << s;
    EXPECT_EQ(Clocks[campaign_clock], 600000);
    // The clock and the timer agree at 100000 ticks to the unit: 600000 / 100000 = 6.
    EXPECT_NEAR(game->campaign_timer.get_elapsed_time(), 6.0f, 1e-4f);
}

// The network's id widths follow the module counts of the game a new-game load builds (the multiplayer
// route's mode 5 among them), not of the game current before it: a join's reply was unreadable when
// they came from another game, or from none.
TEST_F(Save_game, ANewGameLoadCountsItsOwnGameForTheNetworksIdWidths) {
    load_module();
    static Counting_widths widths; // outlives the test: the context holds it until the fixture's reset
    program_context().set_session_module(widths);
    const Game*& counted = widths.counted;
    int& factions = widths.factions;
    // One pass runs with the module's game current and one with none, the two situations in which
    // the count could be taken from the wrong place.
    for (Game* before : {game, static_cast<Game*>(nullptr)}) {
        lend_current_game(before);
        // Without this reset the second pass would still hold the pointer of the first, and the
        // checks in the loop would run before any count was made.
        counted = nullptr;
        Savegame_loader loading;
        loading.mode = 5;
        Savegame_load_result result;
        while ((result = loading.load_savegame_step()) == Savegame_load_result::running) {
            // Checked while the load is still running: the count must have seen the game under
            // construction, and once it is over current_game must be back to what it was before.
            if (counted) {
                EXPECT_EQ(counted, loading.game.get());
                EXPECT_EQ(current_game, before) << "the current game is left as it was";
            }
        }
        ASSERT_EQ(result, Savegame_load_result::done);
        EXPECT_NE(counted, nullptr);
        EXPECT_GT(factions, 0);
    }
    clear_current_game();
}

TEST_F(Save_game, TwoCampaignsShareTheTroopPassButNotTheStackTable) {
    // Flat copies of the troops' values after the load, to compare with those after a second start
    // of the campaign. Troop 0, the player, is left out in both loops.
    load_module();
    std::vector<std::int32_t> attributes;
    std::vector<std::uint32_t> skill_words;
    for (int i = 1; i < game->troop_count; ++i) {
        attributes.insert(attributes.end(), std::begin(game->troops[i].attributes),
                          std::end(game->troops[i].attributes));
        skill_words.insert(skill_words.end(), std::begin(game->troops[i].skills),
                           std::end(game->troops[i].skills));
    }
    // The table is copied as one run of 1024 numbers, starting from its first element.
    std::vector<std::int32_t> table(&game->stack_random_table[0][0], &game->stack_random_table[0][0] + 1024);

    game->start_campaign();
    // k and w walk the flat copies in the order they were filled, so each troop is compared with
    // its own earlier values.
    for (int i = 1, k = 0, w = 0; i < game->troop_count; ++i) {
        for (std::int32_t a : game->troops[i].attributes)
            EXPECT_EQ(a, attributes[static_cast<std::size_t>(k++)]);
        for (std::uint32_t s : game->troops[i].skills)
            EXPECT_EQ(s, skill_words[static_cast<std::size_t>(w++)]);
    }
    std::vector<std::int32_t> second(&game->stack_random_table[0][0], &game->stack_random_table[0][0] + 1024);
    EXPECT_NE(table, second);
    // Table values stay within 15 bits, 0 to 32767.
    for (std::int32_t v : second)
        ASSERT_TRUE(v >= 0 && v < 32768);
}

TEST_F(Save_game, SavingToASlotKeepsTheOldFileAsTheOnlyBackup) {
    load_module();
    ASSERT_EQ(save_game(3), 0);
    const std::string slot = slot_path(3);
    const std::string folder = savegame_module_folder("Duzeza");
    EXPECT_EQ(slot.substr(slot.size() - 8), "sg03.sav");
    const std::string first = bytes_of(slot);
    ASSERT_FALSE(first.empty());
    // There was no earlier file in the slot, hence nothing to back up, and the temporary file of
    // the save is gone after success.
    EXPECT_FALSE(std::filesystem::exists(folder + "last_savegame_backup.sav"));
    EXPECT_FALSE(std::filesystem::exists(folder + "new_game.sav"));

    // Changes one saved value so that the second file must differ from the first; otherwise backup
    // and slot could not be told apart.
    global_variables().set(5, 77);
    // Slot -1 stands for the slot the game was last saved to, here 3: that file changes and its
    // old contents become the backup.
    ASSERT_EQ(save_game(-1), 0);
    EXPECT_EQ(bytes_of(folder + "last_savegame_backup.sav"), first);
    EXPECT_NE(bytes_of(slot), first);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file();
    // Just the slot and the backup remain, so no temporary file was left behind.
    EXPECT_EQ(files, 2);
    const std::string log = log_text();
    EXPECT_NE(log.find("Savegame checksum control succeeded...\n"), std::string::npos);
    EXPECT_NE(log.find("Savegame succeded...\n"), std::string::npos);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().second, message_colour_white);
}

TEST_F(Save_game, EveryFailingFileStepLeavesTheSlotAsItWas) {
    load_module();
    ASSERT_EQ(save_game(2), 0);
    const std::string before = bytes_of(slot_path(2));
    // With a changed value a save that went through would alter the slot, so equal bytes below
    // prove that the slot was not replaced.
    global_variables().set(9, 1234);
    // skip is the number of such steps to let pass before the failure; 0 strikes the first one.
    const struct {
        platform::File_step step;
        int skip;
    } faults[] = {{platform::File_step::open, 0},  {platform::File_step::write, 0},
                  {platform::File_step::fsync, 0}, {platform::File_step::close, 0},
                  {platform::File_step::link, 0},  {platform::File_step::rename, 0}};
    for (const auto& fault : faults) {
        clear_shown();
        // Both the message history and the log start empty for each fault, so the texts found
        // below come from this save and not from the one before.
        Engine_log.clear();
        platform::fail_file_step(fault.step, fault.skip);
        EXPECT_NE(save_game(2), 0) << static_cast<int>(fault.step);
        EXPECT_EQ(bytes_of(slot_path(2)), before) << static_cast<int>(fault.step);
        EXPECT_NE(log_text().find("Savegame failed...\n"), std::string::npos);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].first, "Error: Unable to save game!!!!!");
        EXPECT_EQ(shown()[0].second, message_colour_error);
    }
    // With the fault gone the same save succeeds and changes the slot, which shows that the equal
    // bytes above were not simply an unchanged game.
    platform::clear_file_step_fault();
    EXPECT_EQ(save_game(2), 0);
    EXPECT_NE(bytes_of(slot_path(2)), before);
}

TEST_F(Save_game, AKillAtAnyFileStepLeavesABackupAndTheSlotWhole) {
    load_module();
    const std::string folder = savegame_module_folder("Duzeza");
    const std::string backup_path = folder + "last_savegame_backup.sav";
    ASSERT_EQ(save_game(2), 0);
    // Three saves give the three states compared below: older without the change, old_slot with
    // variable 9 at 1 and new_slot with it at 2. After the second save the backup holds older,
    // which is where each run starts.
    const std::string older = bytes_of(slot_path(2));
    global_variables().set(9, 1);
    ASSERT_EQ(save_game(2), 0);
    const std::string old_slot = bytes_of(slot_path(2));
    ASSERT_EQ(bytes_of(backup_path), older);
    global_variables().set(9, 2);
    ASSERT_EQ(save_game(2), 0);
    // The game is not changed after this save, so later saves in the loop write the same state,
    // and a completed one can be recognised by comparing bytes.
    const std::string new_slot = bytes_of(slot_path(2));
    ASSERT_NE(new_slot, old_slot);
    // The last two rows, a second rename and the sync of the folder, come on top of the steps in
    // the failure test. Rename is listed twice, with skip 0 and 1, because a save that has a
    // backup to replace performs more than one.
    const struct {
        platform::File_step step;
        int skip;
    } kills[] = {{platform::File_step::open, 0},   {platform::File_step::write, 0},
                 {platform::File_step::fsync, 0},  {platform::File_step::close, 0},
                 {platform::File_step::link, 0},   {platform::File_step::rename, 0},
                 {platform::File_step::rename, 1}, {platform::File_step::sync_folder, 0}};
    for (const auto& kill : kills) {
        // Step times ten plus skip keeps the two rename rows apart in a failure message.
        SCOPED_TRACE(static_cast<int>(kill.step) * 10 + kill.skip);
        // Each run starts from the slot and backup a save of the old state left.
        write_file(slot_path(2), old_slot);
        write_file(backup_path, older);
        platform::stop_at_file_step(kill.step, kill.skip);
        // The stop leaves save_game as an exception, so the steps after it do not run, much as if
        // the process had ended there.
        EXPECT_THROW(save_game(2), platform::File_step_stopped);
        // Cleared before the files are judged, since the save at the end of the pass has to run to
        // completion.
        platform::clear_file_step_fault();
        const std::string slot = bytes_of(slot_path(2));
        const std::string backup = bytes_of(backup_path);
        // There are three allowed outcomes: the old slot with either the older backup or a copy of
        // itself, or the new slot with the old one as backup. A partial file or no backup at all
        // is none of these.
        EXPECT_TRUE(slot == old_slot || slot == new_slot) << "the slot is one whole save";
        EXPECT_TRUE(backup == older || backup == old_slot) << "a backup is always there";
        if (slot == new_slot) {
            EXPECT_EQ(backup, old_slot) << "the slot's old save is the backup";
        }
        // The next save goes through, leftovers of the killed one or not.
        EXPECT_EQ(save_game(2), 0);
        // Whatever the slot held when the save was stopped becomes the backup of the next save,
        // old or new.
        EXPECT_EQ(bytes_of(backup_path), slot);
    }
}

// Something left at the name the save writes first: a FIFO (whose open for writing would wait for a
// reader for ever, on the main thread, autosaves too), a link (whose open would truncate what it points at)
// or a folder. The save never waits: the FIFO and the link are removed and the save goes through, and the
// folder fails the save as any failed step does, the slot as it was.
TEST_F(Save_game, SomethingOtherThanAFileAtTheTemporaryNameNeitherBlocksNorIsWrittenThrough) {
    load_module();
    const std::string folder = savegame_module_folder("Duzeza");
    const std::string temp_path = folder + "new_game.sav";
    const std::string outside = folder + "not_a_save.txt";
    ASSERT_EQ(save_game(2), 0);
    enum class Left { fifo, link, folder };
    const struct {
        const char* what;
        Left left;
    } cases[] = {{"a FIFO", Left::fifo}, {"a link to another file", Left::link}, {"a folder", Left::folder}};
    // Raised for each case, so a save that goes through always produces bytes that differ from the
    // slot before it.
    int value = 10;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Removes the name itself, whatever kind of thing is there, so that the next case can be
        // set up from nothing.
        std::filesystem::remove_all(temp_path);
        // Written afresh each time as the target of the link. If the save opened the link for
        // writing, this text would be lost.
        write_file(outside, "kept");
        if (k.left == Left::fifo) {
            ASSERT_EQ(::mkfifo(temp_path.c_str(), 0644), 0);
        } else if (k.left == Left::link) {
            std::filesystem::create_symlink(outside, temp_path);
        } else {
            std::filesystem::create_directory(temp_path);
        }
        const std::string before = bytes_of(slot_path(2));
        global_variables().set(9, ++value);
        clear_shown();
        const int result = save_game(2);
        EXPECT_EQ(bytes_of(outside), "kept");
        if (k.left == Left::folder) {
            EXPECT_NE(result, 0);
            EXPECT_EQ(bytes_of(slot_path(2)), before);
            ASSERT_EQ(shown().size(), 1u);
            EXPECT_EQ(shown()[0].first, "Error: Unable to save game!!!!!");
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_NE(bytes_of(slot_path(2)), before) << "the save went through";
            // symlink_status looks at the name itself and does not follow it, so even a link whose
            // target is gone would count as something left over.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp_path)));
        }
    }
    // The folder case comes last and leaves its folder in place; once that is removed, saving
    // works again.
    std::filesystem::remove_all(temp_path);
    EXPECT_EQ(save_game(2), 0);
}

TEST_F(Save_game, AnAutosaveBeforeAnySaveTakesTheFirstFreeSlotAndSaveAnytimeOrNoCampaignWritesNothing) {
    load_module();
    // Occupies slot 0, so the first free one is slot 1. Setting save_slot to -1 then makes the
    // game look as if it had not been saved, and the autosave records the slot it picks.
    ASSERT_EQ(save_game(0), 0);
    game->save_slot = -1;
    autosave();
    EXPECT_TRUE(std::filesystem::exists(slot_path(1)));
    EXPECT_EQ(game->save_slot, 1);

    game->save_anytime = 1;
    clear_shown();
    // The file is removed after save_anytime is set, so its return would give away a save that
    // should not have happened. The quick battle case below relies on the same empty slot.
    std::filesystem::remove(slot_path(1));
    autosave();
    EXPECT_FALSE(std::filesystem::exists(slot_path(1)));
    EXPECT_TRUE(shown().empty());

    // A game that is no campaign (a quick battle's, a command-line battle's) has nothing to save.
    game->save_anytime = 0;
    game->special_start = 1;
    autosave();
    EXPECT_FALSE(std::filesystem::exists(slot_path(1)));
    EXPECT_TRUE(shown().empty());
}

TEST_F(Save_game, TheSlotListMarksForeignAndNewerFiles) {
    load_module();
    ASSERT_EQ(save_game(0), 0);
    std::string bytes = bytes_of(slot_path(0));
    std::string newer = bytes;
    // Bytes 4 and 5 hold the low part of the file version, low byte first: 801 is 0x0321, so they
    // become 0x21 and 0x03. The rest of the header is untouched, and the version is the one
    // warning expected.
    newer[4] = static_cast<char>(801 & 0xFF);
    newer[5] = static_cast<char>(801 >> 8);
    write_file(slot_path(1), newer);
    std::string foreign = bytes;
    // The first bytes mark the type of file, so changing one makes the file foreign.
    foreign[0] = 'X';
    write_file(slot_path(2), foreign);
    // Two bytes are too few for a header. The file exists all the same and is listed with the file
    // type warning instead of as an empty slot.
    write_file(slot_path(3), "TS");

    Savegame_slot_entry entries[savegame_slot_count];
    read_savegame_slot_list(entries, "Duzeza");
    EXPECT_TRUE(entries[0].exists);
    EXPECT_TRUE(savegame_slot_warnings(entries[0]).empty());
    EXPECT_EQ(savegame_slot_warnings(entries[1]), std::vector<std::string>{"Incomp. File Ver.!"});
    EXPECT_EQ(savegame_slot_warnings(entries[2]), std::vector<std::string>{"Incrct. File Type!"});
    EXPECT_EQ(savegame_slot_warnings(entries[3]), std::vector<std::string>{"Incrct. File Type!"});
    EXPECT_FALSE(entries[4].exists);
}

TEST(Savegame_date, ThirtyAndAHalfHoursIsDayTwoSixOClockThirtyMinutes) {
    // Time is given in hours. 30.5 is one full day and 6.5 hours, and days count from 1, hence day
    // 2 at 6. The half hour is 30 minutes, passed as the two digits 3 and 0, so that 0 minutes
    // reads 00.
    language_string_table.set_text("ui_day_datedisplay", "Day %d, %d:%d%d");
    EXPECT_STREQ(savegame_date_text(30.5f).c_str(), "Day 2, 6:30");
    EXPECT_STREQ(savegame_date_text(0.0f).c_str(), "Day 1, 0:00");
    language_string_table.clear();
}

TEST_F(Save_game, ARoundTripGivesTheSameStateAndTheSameBytes) {
    load_module();
    // Play: days pass, scripts leave globals and slots, parties come and go.
    Clocks[campaign_clock] += 3 * 24 * ticks_per_unit;
    // Agrees with the three days of 24 units just added to the campaign clock.
    game->elapsed_days = 3;
    // A low and a high index, one with a negative value, so that both the length of the array and
    // the sign have to survive.
    global_variables().set(1, 42);
    global_variables().set(4000, -7);
    game->troops[6].slots.set(3, 99);
    item_kinds[0].slots.set(2, 5);
    party_templates[0].created_count = 4;
    party_templates[0].slots.set(0, 11);
    game->quests[0].state_words[0] = 1;
    game->factions[2].relations[4] = -0.5f;
    game->campaign_values.text_1105 = "a reed boat";
    const int spawned = game->parties.allocate();
    Party& party = game->parties.get(spawned);
    party.string_id = "pt_reed_patrol";
    party.name = "Reed Patrol";
    party.stack_count = 1;
    party.stacks[0] = {6, 2, 0, 0, 0, 0, 0};
    // An attachment is held on both sides, the parent's id in the child and the child's id in the
    // parent's list. It is made by hand here, so both have to be written.
    party.attached_to = 1;
    game->parties.get(1).attached.push_back(spawned);
    game->parties.get(0).stacks[0].xp = 12.5f;
    game->parties.get(game->main_party_id).starvation = 0.37f;
    // A rest half run: 5.5 hours left at 20 times the speed, cancelable, nobody may attack.
    game->rest_hours = 5.5f;
    game->rest_speed = 20;
    game->rest_cancelable = 1;
    game->rest_protected = 1;
    const int event_slot = game->map_events.allocate();
    game->map_events.record_of_slot(event_slot).attacker = spawned;
    game->map_tracks.push_back({{1, 2, 3, 0}, 0.5f, 4, 9, {}});
    config.combat_difficulty = 2;
    config.combat_speed = 1;

    ASSERT_EQ(save_game(4), 0);
    // Taken from the saved game, before the globals and options are overwritten, and later
    // compared with the same dump of the loaded game.
    const std::string dump = game->dump_state();
    const int next_party = game->parties.next_id;
    const int next_event = game->map_events.next_serial;

    // Everything outside the game goes back to other values before loading.
    global_variables() = Slot_array();
    // The save holds 2 and 1 for these. Zeroing them makes sure that the values checked after the
    // load come from the file.
    config.combat_difficulty = 0;
    config.combat_speed = 0;
    clear_current_game();
    loader.reset();

    std::string error;
    std::unique_ptr<Game> loaded = load_slot(4, &error);
    ASSERT_NE(loaded, nullptr) << error;
    lend_current_game(loaded.get());
    // Compared with == inside EXPECT_TRUE, so a failure prints the place of the first difference
    // instead of two whole dumps.
    EXPECT_TRUE(loaded->dump_state() == dump) << first_difference(loaded->dump_state(), dump);
    EXPECT_EQ(config.combat_difficulty, 2);
    EXPECT_EQ(config.combat_speed, 1);
    EXPECT_EQ(global_variables().get(4000), -7);
    EXPECT_EQ(item_kinds[0].slots.get(2), 5);
    EXPECT_EQ(party_templates[0].created_count, 4);
    EXPECT_EQ(loaded->parties.next_id, next_party);
    EXPECT_EQ(loaded->map_events.next_serial, next_event);
    EXPECT_STREQ(loaded->campaign_values.text_1105.c_str(), "a reed boat");
    EXPECT_FLOAT_EQ(loaded->parties.get(loaded->main_party_id).starvation, 0.37f);
    EXPECT_FLOAT_EQ(loaded->rest_hours, 5.5f);
    EXPECT_EQ(loaded->rest_speed, 20);
    EXPECT_EQ(loaded->rest_cancelable, 1);
    EXPECT_EQ(loaded->rest_protected, 1);

    ASSERT_EQ(save_game(5), 0);
    // Equal files also mean that neither the slot number nor the moment of saving goes into them.
    EXPECT_TRUE(bytes_of(slot_path(5)) == bytes_of(slot_path(4)));
    // Ids go on where the saved game stopped, so a new party does not take an id that was already
    // given out before the save.
    EXPECT_EQ(loaded->parties.allocate(), next_party);
    clear_current_game();
}

TEST_F(Save_game, PartiesRemovedBeforeSavingAndLinksToThemAreGoneAfterLoading) {
    load_module();
    const int removed = game->parties.allocate();
    const int stale = game->parties.allocate();
    const int kept = game->parties.allocate();
    // Two ways for a party to be gone: this one is marked in its own record, while stale is taken
    // out of the table. Neither may come back as a valid id or stay in a link.
    game->parties.get(removed).in_use = 2;
    game->parties.get(kept).attached_to = stale;
    game->parties.get(kept).attached = {stale, 1, removed};
    game->parties.remove(stale);
    ASSERT_EQ(save_game(1), 0);
    clear_current_game();
    loader.reset();
    std::unique_ptr<Game> loaded = load_slot(1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->parties.is_valid_id(removed));
    EXPECT_EQ(loaded->parties.get(kept).attached_to, -1);
    // Of the three entries the one for party 1, which is alive, remains; the parent link to stale
    // becomes -1, meaning attached to nothing.
    EXPECT_EQ(loaded->parties.get(kept).attached, std::vector<std::int32_t>{1});
}

// What every party operation must leave behind; empty when all holds.
std::string party_invariant_fault(const Game& g) {
    // Checks each live party on its own and through its links, and returns the first broken rule
    // as text, with the party's id. Ids run from the first valid one up to next_id, with
    // next_valid_id stepping over the gaps.
    const Hash_vector<Party>& table = g.parties;
    for (int id = table.first_valid_id(); id != table.next_id; table.next_valid_id(id)) {
        const Party& p = table.get(id);
        const std::string at = "party " + std::to_string(id) + ": ";
        if (p.stack_count < 0 || p.stack_count > party_max_stacks) return at + "stack count";
        // Storage may be larger than the stacks in use, but not smaller than the reserve. The
        // entries beyond stack_count must carry troop -1.
        if (p.stacks.size() < static_cast<std::size_t>(std::max(p.stack_count, party_reserved_stacks)))
            return at + "storage";
        for (std::size_t i = static_cast<std::size_t>(p.stack_count); i < p.stacks.size(); ++i)
            if (p.stacks[i].troop != -1) return at + "unused entry with a troop";
        // Bit 0 of a stack's flags marks prisoners, and members come before them. Flags 0, 0, 1
        // pass; 0, 1, 0 fail at the third stack.
        for (int i = 1; i < p.stack_count; ++i)
            if ((p.stacks[static_cast<std::size_t>(i - 1)].flags & 1) &&
                !(p.stacks[static_cast<std::size_t>(i)].flags & 1))
                return at + "member after a prisoner";
        // A link upwards needs a live parent that lists the party exactly once. The loop over
        // attached checks the opposite direction, so a link written on one side alone is found
        // from either end.
        if (p.attached_to >= 0) {
            if (!table.is_valid_id(p.attached_to)) return at + "attached to a dead party";
            const auto& list = table.get(p.attached_to).attached;
            if (std::count(list.begin(), list.end(), id) != 1) return at + "parent does not list it once";
        }
        for (int child : p.attached)
            if (!table.is_valid_id(child) || table.get(child).attached_to != id)
                return at + "child disagrees";
        // A chain of parents without a loop cannot be longer than the number of slots, so passing
        // that count proves a cycle and also ends the walk.
        int steps = 0;
        for (int up = p.attached_to; up >= 0; up = table.get(up).attached_to)
            if (++steps > table.slot_count) return at + "cycle";
    }
    return "";
}

TEST_F(Save_game, RandomPartyOperationsKeepTheirInvariantsAndSurviveASave) {
    load_module();
    // The seed is fixed and below takes a plain remainder of the generator's output, so the same
    // build repeats the same run and a reported step can be reached again.
    std::mt19937 pick(42);
    auto below = [&](int n) { return static_cast<int>(pick() % static_cast<unsigned>(n)); };
    std::vector<int> ids{game->main_party_id};
    while (ids.size() < 50) {
        const int id = game->create_party();
        if (below(4) == 0) game->parties.get(id).flags |= party_flag_limits;
        ids.push_back(id);
    }
    // Draws until it hits an id that is still valid, since ids keeps those of removed parties.
    // This ends because the main party is in the list and the cases below do not remove it or
    // empty it into another.
    auto any_live = [&] {
        for (;;) {
            const int id = ids[static_cast<std::size_t>(below(static_cast<int>(ids.size())))];
            if (game->parties.is_valid_id(id)) return id;
        }
    };
    for (int step = 0; step < 3000; ++step) {
        // Both draws are independent, so a and b can be the same party or already belong to one
        // tree. Attaching and transferring must cope with that as well.
        const int a = any_live(), b = any_live();
        const int troop = below(game->troop_count);
        // Adding troops and attaching have two case labels each and so come up twice as often as
        // the others, which lets parties and trees build up faster than they are taken apart.
        switch (below(9)) {
        case 0:
        case 1:
            game->add_troops_to_party(a, troop, 1 + below(40), below(3) == 0);
            break;
        case 2: {
            const Party& p = game->parties.get(a);
            // An empty party has no stack to pick, and below(0) would divide by zero.
            if (p.stack_count == 0) break;
            const Troop_stack& s = p.stacks[static_cast<std::size_t>(below(p.stack_count))];
            game->remove_troops_from_party(a, s.troop, 1 + below(30), s.flags & 1, below(2) == 0);
            break;
        }
        case 3:
        case 4:
            game->attach_party(a, b);
            break;
        case 5:
            game->detach_party(a);
            break;
        case 6:
            if (a != game->main_party_id) game->transfer_party_troops(a, b, below(2) == 0);
            break;
        case 7:
            if (a != game->main_party_id) game->remove_party(a);
            break;
        case 8:
            game->remove_empty_stacks(a);
            break;
        }
        // New parties replace the removed ones, on average on at least one step in three, so the
        // draws do not end up with the main party alone.
        if (!game->parties.is_valid_id(ids.back()) || below(3) == 0) ids.push_back(game->create_party());
        // Checked after each operation and not just at the end, so a failure names the step that
        // broke the rule.
        const std::string fault = party_invariant_fault(*game);
        ASSERT_EQ(fault, "") << "after step " << step;
    }
    // The run must have built trees and kept troops, or it proves little.
    int attached = 0, with_prisoners = 0;
    for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
         game->parties.next_valid_id(id)) {
        attached += game->parties.get(id).attached_to >= 0;
        with_prisoners += game->parties.get(id).num_prisoners() > 0;
    }
    EXPECT_GT(attached, 5);
    EXPECT_GT(with_prisoners, 5);

    ASSERT_EQ(save_game(3), 0);
    const std::string dump = game->dump_state();
    clear_current_game();
    loader.reset();
    std::string error;
    std::unique_ptr<Game> loaded = load_slot(3, &error);
    ASSERT_NE(loaded, nullptr) << error;
    // Loading must give back links and stacks that meet the same rules, besides matching the dump
    // of the saved game.
    EXPECT_EQ(party_invariant_fault(*loaded), "");
    EXPECT_TRUE(loaded->dump_state() == dump) << first_difference(loaded->dump_state(), dump);
}

TEST_F(Save_game, AnAttachmentCycleInASaveIsCutWhenItLoads) {
    load_module();
    const int a = game->create_party(), b = game->create_party(), c = game->create_party();
    // The first argument is the party that gets attached and the second its parent: b goes under
    // a, and c under b.
    game->attach_party(b, a);
    game->attach_party(c, b);
    // Written as a damaged save would hold it: a attached to c closes a -> c -> b -> a.
    game->parties.get(a).attached_to = c;
    game->parties.get(c).attached.push_back(a);
    ASSERT_EQ(save_game(2), 0);
    clear_current_game();
    loader.reset();
    std::unique_ptr<Game> loaded = load_slot(2);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(party_invariant_fault(*loaded), "");
    EXPECT_NE(log_text().find("attached in a cycle"), std::string::npos);
    int ids[party_tree_max], n = 0;
    // root_party climbs through the parents, so it needs the cycle cut to reach a top. Three
    // parties collected means that one link was dropped and the other two were kept.
    loaded->collect_party_tree(loaded->root_party(a), ids, n);
    EXPECT_EQ(n, 3) << "the three stay one tree";
}

TEST_F(Save_game, ASecondSaveOfALoadedGameIsByteIdentical) {
    load_module();
    global_variables().set(3, 8);
    ASSERT_EQ(save_game(6), 0);
    clear_current_game();
    loader.reset();
    std::unique_ptr<Game> loaded = load_slot(6);
    ASSERT_NE(loaded, nullptr);
    lend_current_game(loaded.get());
    const std::string first = bytes_of(slot_path(6));
    ASSERT_EQ(save_game(7), 0);
    // The file from a loaded game must match the file it was read from, so a field that the load
    // dropped or altered on its way would show here.
    EXPECT_EQ(bytes_of(slot_path(7)), first);
    clear_current_game();
}

TEST_F(Save_game, AnAgedFaceSurvivesASave) {
    load_module();
    Troop& troop = game->troops[0];
    troop.set_face_age(0.75f);
    std::uint64_t aged[4];
    std::copy(std::begin(troop.face_codes[0]), std::end(troop.face_codes[0]), aged);
    // Bits 30 to 35 of the first word hold the age in six bits: 0.75 * 63 is 47.25, stored as 47.
    // The check makes sure the code really was changed before it is saved.
    ASSERT_EQ((aged[0] >> 30) & 0x3F, 47u);
    ASSERT_EQ(save_game(1), 0);
    clear_current_game();
    loader.reset();
    std::unique_ptr<Game> loaded = load_slot(1);
    ASSERT_NE(loaded, nullptr);
    lend_current_game(loaded.get());
    EXPECT_TRUE(std::equal(std::begin(aged), std::end(aged), std::begin(loaded->troops[0].face_codes[0])));
    clear_current_game();
}

TEST_F(Save_game, BlockFiveTextStoresBlanksAsUnderscoresAndEmptyAsMinusOne) {
    load_module();
    // The three cases are the empty text, which is stored as -1, a text with a blank, stored as
    // two_words, and one that already has an underscore and is stored as it is.
    for (const char* text : {"", "two words", "under_score"}) {
        game->campaign_values.text_1105 = text;
        const std::string dump = game->dump_state();
        const std::string stored = std::string(*text ? text : "-1");
        std::string expected = stored;
        for (char& c : expected)
            if (c == ' ') c = '_';
        EXPECT_NE(dump.find("\"" + expected + "\"\n"), std::string::npos) << text;
    }
    ASSERT_EQ(save_game(0), 0);
    clear_current_game();
    loader.reset();
    std::unique_ptr<Game> loaded = load_slot(0);
    ASSERT_NE(loaded, nullptr);
    // Reading turns underscores into blanks, so an underscore that was in the text itself comes
    // back as a blank.
    EXPECT_STREQ(loaded->campaign_values.text_1105.c_str(), "under score");
}

// Corrupt saves: each is a load error with its text, and nothing outside the game changes.
class Bad_save : public Save_game {
  protected:
    // The save holds 555 in variable 2, and afterwards the live value is set to 1, with no game
    // current. A load that fails halfway but has already written its globals would leave 555,
    // which expect_unchanged detects. The intact bytes are returned for the test to damage.
    std::string save_with_globals() {
        load_module();
        global_variables().set(2, 555);
        EXPECT_EQ(save_game(0), 0);
        clear_current_game();
        loader.reset();
        global_variables() = Slot_array();
        global_variables().set(2, 1);
        config.combat_difficulty = 1;
        return bytes_of(slot_path(0));
    }
    void expect_unchanged() {
        EXPECT_EQ(global_variables().get(2), 1);
        EXPECT_EQ(config.combat_difficulty, 1);
        EXPECT_EQ(current_game, nullptr);
    }
};

TEST_F(Bad_save, ATruncatedFileIsALoadErrorAtEveryLength) {
    const std::string bytes = save_with_globals();
    // The lengths go from an empty file through cuts in the header and in the middle to a file
    // lacking just its last byte. Even that one is refused, so the end of a save is not optional.
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{20}, bytes.size() / 3,
                               bytes.size() / 2, bytes.size() - 9, bytes.size() - 1}) {
        write_file(slot_path(0), bytes.substr(0, length));
        std::string error;
        EXPECT_EQ(load_slot(0, &error), nullptr) << length;
        EXPECT_NE(error.find("Load error"), std::string::npos) << length << ": " << error;
        expect_unchanged();
    }
    EXPECT_NE(log_text().find("Load error"), std::string::npos);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().second, message_colour_error);
}

// The game being played is its session's, as in the program: a bad save puts that session back whole.
TEST_F(Bad_save, AFailedLoadLeavesThePlayedGameCurrentAndWhole) {
    load_module();
    ASSERT_EQ(save_game(0), 0);
    const std::string bytes = bytes_of(slot_path(0));
    // Half of the file keeps the header whole, so the load gets as far as reading state before it
    // fails.
    write_file(slot_path(0), bytes.substr(0, bytes.size() / 2));
    clear_current_game();
    // The session now owns the game, while the fixture's plain pointer still refers to it for the
    // comparisons below.
    game_session().set_game(std::move(module_game));
    // Registers belong to the session and not to the game, so they show whether the session itself
    // came back and not just its game.
    game_session().registers[5] = 77;
    game_session().string_registers[1] = "kept";
    global_variables().set(2, 9);
    // The pointer staying the same does not prove that the contents did, so two counts are
    // compared as well.
    const int troops = game->troop_count;
    const int stacks = game->parties.get(game->main_party_id).stack_count;
    std::string error;
    EXPECT_EQ(load_slot(0, &error), nullptr);
    EXPECT_NE(error.find("Load error"), std::string::npos) << error;
    EXPECT_EQ(current_game, game);
    EXPECT_EQ(game_session().game(), game);
    EXPECT_EQ(game_session().registers[5], 77);
    EXPECT_EQ(std::string(game_session().string_registers[1].c_str()), "kept");
    EXPECT_EQ(global_variables().get(2), 9);
    EXPECT_EQ(game->troop_count, troops);
    EXPECT_EQ(game->parties.get(game->main_party_id).stack_count, stacks);
}

TEST_F(Bad_save, AMissingOrForeignFileIsRefused) {
    save_with_globals();
    std::string error;
    EXPECT_EQ(load_slot(8, &error), nullptr);
    EXPECT_EQ(error, "Unable to open found savegame!!! in " + slot_path(8)); // the slot's file is named
    std::string foreign = bytes_of(slot_path(0));
    // The second byte of the type mark; the slot list test changes the first.
    foreign[1] = 'Z';
    write_file(slot_path(0), foreign);
    EXPECT_EQ(load_slot(0, &error), nullptr);
    EXPECT_NE(error.find("Load error"), std::string::npos);
    expect_unchanged();
}

TEST_F(Bad_save, HugeCountsAreRefusedBeforeAnythingIsAllocated) {
    std::string bytes = save_with_globals();
    // The global variable count follows the fixed-size campaign block; find it by its value.
    Savegame_header header;
    Save_input_stream stream;
    stream.set_bytes(bytes.data(), bytes.size(), "sg00.sav");
    ASSERT_TRUE(read_savegame_header(header, stream));
    // Reading the header leaves the cursor on the first byte after it, and the damage starts
    // there, so the type mark and the version stay valid.
    const std::size_t header_end = static_cast<std::size_t>(stream.buffer.cursor);
    // Every 4-byte word after the header set to a huge count in turn must fail cleanly or load.
    for (std::size_t at = header_end; at + 4 <= bytes.size(); at += 4 + (at % 97)) {
        // Positions move on by 4 + at % 97, between 4 and 100 bytes, so the damaged places are
        // spread over the file at changing alignments. Each pass starts from the intact bytes.
        std::string bad = bytes;
        bad[at] = '\xFF';
        bad[at + 1] = '\xFF';
        bad[at + 2] = '\xFF';
        // Low byte first, the four bytes read as 0x7FFFFFFF, the largest positive 32-bit number.
        // It passes a check for negative counts and has to be stopped by an upper limit.
        bad[at + 3] = '\x7F';
        write_file(slot_path(0), bad);
        std::string error;
        std::unique_ptr<Game> loaded = load_slot(0, &error);
        if (!loaded) {
            EXPECT_FALSE(error.empty());
            // Whatever it is (an item kind, a troop count...), the error names the save and its slot.
            EXPECT_NE(error.find(slot_path(0)), std::string::npos) << at << ": " << error;
            expect_unchanged();
        } else {
            // Where the number was not a count the load may succeed and write its own globals and
            // options. They are set back to what expect_unchanged looks for in later passes.
            global_variables() = Slot_array();
            global_variables().set(2, 1);
            config.combat_difficulty = 1;
        }
        clear_current_game();
    }
}

TEST_F(Bad_save, MoreQuestsThanTheModuleHasIsTheQuestsLoadError) {
    load_module();
    ASSERT_EQ(save_game(0), 0);
    clear_current_game();
    const int quests = game->quest_count;
    // The save's module had more quests than the one it is loaded into.
    Save_input_stream stream;
    const std::string bytes = bytes_of(slot_path(0));
    stream.set_bytes(bytes.data(), bytes.size(), "sg00.sav");
    Savegame_header header;
    ASSERT_TRUE(read_savegame_header(header, stream));
    // The game is built by hand instead of by the loader, so that its quest count can be lowered
    // between loading the module data and reading the save.
    std::unique_ptr<Game> fresh = std::make_unique<Game>();
    fresh->set_identity("Duzeza", 0, false);
    fresh->module_data_loaded = 1;
    load_module_data(*fresh);
    // One fewer than the save holds, the smallest excess that has to be refused.
    fresh->quest_count = quests - 1;
    EXPECT_FALSE(fresh->read_state(stream));
    EXPECT_EQ(stream.error, "Load error: Number of quests in file: " + std::to_string(quests) + ", exceeds " +
                                std::to_string(quests - 1) + " in sg00.sav");
    // Put back before the game is destroyed, so that it ends with the count its quests were loaded
    // with.
    fresh->quest_count = quests;
}

TEST_F(Bad_save, TheNextMissionKeepsItsPlaceAndMustNameARecord) {
    load_module();
    game->screen_scene = 3;
    game->screen_mission_value = 5;
    game->screen_template = 1;
    ASSERT_EQ(save_game(0), 0);
    clear_current_game();
    const std::string bytes = bytes_of(slot_path(0));
    // The first pass uses the module's own scene count, which has to be above 3. In the second, 3
    // scenes leave 0 to 2 as valid numbers, so the saved scene 3 is the first one out of range.
    for (const int scenes : {game->scene_count, 3}) {
        SCOPED_TRACE(scenes);
        Save_input_stream stream;
        stream.set_bytes(bytes.data(), bytes.size(), "sg00.sav");
        Savegame_header header;
        ASSERT_TRUE(read_savegame_header(header, stream));
        std::unique_ptr<Game> fresh = std::make_unique<Game>();
        fresh->set_identity("Duzeza", 0, false);
        fresh->module_data_loaded = 1;
        load_module_data(*fresh);
        const int module_scenes = fresh->scene_count;
        fresh->scene_count = scenes;
        const bool loaded = fresh->read_state(stream);
        // The smaller count applies just while the state is read; the game gets its real one back
        // before it is used or destroyed.
        fresh->scene_count = module_scenes;
        if (scenes > 3) {
            ASSERT_TRUE(loaded) << stream.error;
            EXPECT_EQ(fresh->screen_scene, 3);
            EXPECT_EQ(fresh->screen_mission_value, 5);
            EXPECT_EQ(fresh->screen_template, 1);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(stream.error, "Load error: next mission scene 3, entry 5, template 1 in sg00.sav");
        }
    }
}

// A game is made with a fresh session: a new one keeps nothing of the game before it (registers,
// results, global variables, quest states), a loaded one holds what its save holds and no more.
TEST_F(Save_game, ANewGameStartsFromAFreshSessionAndALoadedOneFromItsSave) {
    load_module();
    ASSERT_GE(game->quest_count, 1);
    // The quest's value as the module gives it. The game is moved one away from it, so a new
    // campaign and a loaded save must show different numbers.
    const std::uint32_t module_word = game->quests[0].state_words[0];
    game->quests[0].state_words[0] = module_word + 1;
    global_variables().set(4, 9);
    game_session().registers[3] = 5;
    game_session().string_registers[2] = "left over";
    script_result() = 7;
    script_result_string() = "answer";
    ASSERT_EQ(save_game(6), 0);

    Savegame_loader starting;
    starting.mode = 0; // a new campaign
    Savegame_load_result result;
    while ((result = starting.load_savegame_step()) == Savegame_load_result::running) {
    }
    ASSERT_EQ(result, Savegame_load_result::done);
    const std::unique_ptr<Game> fresh = game_session().release_game();
    EXPECT_EQ(fresh->quests[0].state_words[0], module_word);
    EXPECT_EQ(global_variables().get(4), 0);
    EXPECT_EQ(game_session().registers[3], 0);
    EXPECT_TRUE(game_session().string_registers[2].is_empty());
    EXPECT_EQ(script_result(), 0);
    EXPECT_TRUE(script_result_string().is_empty());

    // Marks the session again, after the new campaign has cleared it; otherwise the zero register
    // after the load would prove nothing.
    game_session().registers[3] = 5;
    global_variables().set(4, 1);
    std::unique_ptr<Game> loaded = load_slot(6);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->quests[0].state_words[0], module_word + 1);
    EXPECT_EQ(global_variables().get(4), 9);
    EXPECT_EQ(game_session().registers[3], 0) << "registers are not saved";
    clear_current_game();
}

TEST_F(Save_game, FewerStoredQuestsKeepTheModuleValuesOfTheRest) {
    load_module();
    ASSERT_GE(game->quest_count, 2);
    game->quests[0].state_words[1] = 31;
    game->quests[1].state_words[1] = 32;
    const int count = game->quest_count;
    // Lowered during the save alone, so that the file holds quest 0 and nothing of quest 1.
    game->quest_count = 1; // saved by a module with one quest fewer
    ASSERT_EQ(save_game(0), 0);
    game->quest_count = count;
    clear_current_game();
    loader.reset();
    std::unique_ptr<Game> loaded = load_slot(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->quests[0].state_words[1], 31u);
    // Quest 1 had 32 when the game was saved, but that was not written, so the value from the
    // module remains.
    EXPECT_EQ(loaded->quests[1].state_words[1], 0u); // as quests.txt gives it
}

} // namespace

// A rest that never ends or a starvation beyond its range would hold the campaign in fast time or
// slow the party for good: a load reads them as no rest and the nearest starvation in 0..1.
TEST_F(Save_game, ARestOrStarvationOutOfRangeLoadsAsNoneOrClamped) {
    load_module();
    // An endless or undefined rest becomes 0, while a finite one is kept as it is, even -2.
    // Starvation is limited to 0..1, so 3 loads as 1 and -1 as 0, and an undefined value becomes
    // 0.
    const struct {
        float rest, starvation;
        float rest_loaded, starvation_loaded;
    } cases[] = {
        {INFINITY, NAN, 0.0f, 0.0f},
        {NAN, 3.0f, 0.0f, 1.0f},
        {-2.0f, -1.0f, -2.0f, 0.0f},
        {7.5f, 0.25f, 7.5f, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        // The load at the end of the previous pass made another game current, and that one is gone
        // by now, so the module's game is lent again before it is changed and saved.
        lend_current_game(game);
        game->rest_hours = c.rest;
        game->parties.get(game->main_party_id).starvation = c.starvation;
        ASSERT_EQ(save_game(6), 0);
        clear_current_game();
        std::string error;
        std::unique_ptr<Game> loaded = load_slot(6, &error);
        ASSERT_NE(loaded, nullptr) << error;
        EXPECT_EQ(loaded->rest_hours, c.rest_loaded);
        EXPECT_EQ(loaded->parties.get(loaded->main_party_id).starvation, c.starvation_loaded);
    }
}

// A troop flagged for a random face gets, at a new campaign, a face between its two stored codes that
// differs from the first, and keeps it through a save and a load; an unflagged troop keeps its code.
TEST_F(Save_game, ANewCampaignGivesFlaggedTroopsTheirOwnFacesThatASaveKeeps) {
    load_module();
    ASSERT_GE(game->troop_count, 3);
    // The two ends of the range: young has age 0.1 and hair colour 0, old has age 0.9, hair colour
    // 1 and its keys at 1.
    Face_params ends;
    ends.skin = 0;
    ends.age = 0.1f;
    ends.hair_colour = 0.0f;
    const Face_code young = encode_face_key(ends);
    ends.age = 0.9f;
    ends.hair_colour = 1.0f;
    for (float& key : ends.keys)
        key = 1.0f;
    const Face_code old = encode_face_key(ends);
    ASSERT_NE(young, old);
    for (int i : {1, 2}) {
        Troop& troop = game->troops[i];
        // The low four bits are cleared for both troops, and 0x8000, the flag that asks for a
        // random face, is added for troop 1. Troop 2 has the same two codes and serves as the
        // comparison.
        troop.flags = (troop.flags & ~std::uint64_t{0xF}) | (i == 1 ? 0x8000u : 0u);
        std::copy(std::begin(young.words), std::end(young.words), troop.face_codes[0]);
        std::copy(std::begin(old.words), std::end(old.words), troop.face_codes[1]);
        // The other two codes are zeroed, so the pair above is the one range the troops have.
        for (int c : {2, 3})
            std::fill(std::begin(troop.face_codes[c]), std::end(troop.face_codes[c]), 0);
    }
    game->start_campaign();
    Face_code given;
    std::copy(std::begin(game->troops[1].face_codes[0]), std::end(game->troops[1].face_codes[0]),
              given.words);
    EXPECT_NE(given, young) << "a face of its own";
    EXPECT_TRUE(std::equal(std::begin(young.words), std::end(young.words), game->troops[2].face_codes[0]))
        << "no flag, no new face";
    Face_params a, drawn;
    // Both are given the same skin before decoding, so the values read from the two codes can be
    // compared.
    a.skin = drawn.skin = 0;
    a.decode(young);
    drawn.decode(given);
    // The lower limit is the age decoded from young and not 0.1 itself, because an age is stored
    // in six bits and does not come back exactly.
    EXPECT_GE(drawn.age, a.age);
    EXPECT_LE(drawn.age, 0.9f + 1e-6f);
    for (int k = 0; k < max_face_keys; ++k) {
        EXPECT_GE(drawn.keys[k], 0.0f);
        EXPECT_LE(drawn.keys[k], 1.0f);
    }

    ASSERT_EQ(save_game(4), 0);
    clear_current_game();
    loader.reset();
    std::unique_ptr<Game> loaded = load_slot(4);
    ASSERT_NE(loaded, nullptr);
    lend_current_game(loaded.get());
    EXPECT_TRUE(std::equal(std::begin(given.words), std::end(given.words), loaded->troops[1].face_codes[0]));
    clear_current_game();
}
