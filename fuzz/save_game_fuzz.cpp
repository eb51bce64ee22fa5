// Arbitrary bytes as a save game: the header and the checked state reader must turn every bad
// file into a load error, never a crash, a fatal error or an allocation sized by a stored count.
// A file that loads must save again.
#include "fuzz/fuzz_support.h"

#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Save_input_stream.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const char* const accepted[] = {"never accepted: every bad save is a load error"};

// A small module: two troops (the second a hero), two factions, one quest, three item kinds.
std::unique_ptr<Game> make_game() {
    auto game = std::make_unique<Game>();
    game->module_data_loaded = 1;
    game->troop_count = 2;
    game->troops = std::make_unique<Troop[]>(2);
    game->troops[1].flags = troop_flag_hero;
    game->faction_count = 2;
    game->factions = std::make_unique<Faction[]>(2);
    for (int i = 0; i < 2; ++i)
        game->factions[i].relations.assign(2, 0.0f);
    game->quest_count = 1;
    game->quests = std::make_unique<Quest[]>(1);
    return game;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        accept_fatal_errors(accepted);
        item_kind_count = 3;
        item_kinds = std::make_unique<Item_kind[]>(3);
        return true;
    }();
    (void)ready;
    Save_input_stream stream;
    stream.set_bytes(data, size, "fuzz.sav");
    Savegame_header header;
    if (!read_savegame_header(header, stream)) return 0;
    std::unique_ptr<Game> game = make_game();
    if (game->read_state(stream)) {
        FUZZ_CHECK(!stream.load_failed);
        qorIO_binary_stream again;
        game->write_state(again);
    } else {
        FUZZ_CHECK(!stream.error.empty());
    }
    global_variables() = Slot_array();
    return 0;
}
