// Arbitrary bytes as a module file: the first byte picks the reader (troops and item kinds most
// often), the rest is the file. Whatever a reader accepts must leave records the item and troop
// rules can use without reading outside their tables.
#include "fuzz/fuzz_support.h"

#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorIO_Stream.h"

#include <cstddef>
#include <cstdint>

namespace {

// The last entry starts with the file name that Text_input sets, so the two must change together.
const char* const accepted[] = {
    "Unexpected End of File while reading file",
    "Invalid count of",
    "Invalid version",
    "Invalid check interval ",
    "Invalid delay ",
    "Invalid rearm interval ",
    "Invalid interval ",
    "Error too many variation on mesh",
    "Faction count ",
    "Faction ",
    "Upgrade troop ",
    "Item kind ",
    "Level ",
    "Too many operands",
    "Too many records of",
    "Too many item overrides",
    "fuzz.txt: Invalid Map Icons File!",
};

// Three kinds for troop inventories to name: a horse, arrows and a sword.
const char* const base_kinds = "itemsfile version 3 3 "
                               "h H Hs 1 horse 0 1 0 100 0 1.0 100 0 0 0 3 0 40 40 0 0 10 0 0 0 "
                               "a A As 1 arrows 0 5 0 10 0 1.0 100 0 0 0 0 0 0 0 0 20 258 0 0 0 "
                               "s S Ss 1 sword 0 2 0 50 0 1.0 100 0 0 0 5 0 90 0 90 0 274 20 0 0";

// Presents a range of bytes as an in-memory module file, so the same readers serve both the
// built-in kinds and the fuzzer's input.
struct Text_input : qorIO_text_stream {
    Text_input(const std::uint8_t* data, std::size_t size) {
        buffer.append_bytes(data, static_cast<int>(size));
        // Reading must start at the first byte, not where the append ended.
        buffer.rewind();
        file_name = "fuzz.txt";
    }
};

void exercise_items() {
    // The modifier loop runs from -1 to item_modifier_count inclusive, so each kind also meets one
    // value on either side of the table's indices.
    for (int k = 0; k < item_kind_count; ++k)
        for (int m = -1; m <= item_modifier_count; ++m) {
            Item item;
            item.set_kind(k);
            item.set_modifier(m);
            item.use_quantity(3);
            item.refill(1);
            char name[item_name_buffer_size];
            item.format_name(name);
            FUZZ_CHECK(item.get_max_hit_points() >= 0);
            FUZZ_CHECK(item.get_head_armor() >= 0);
            (void)item.get_mesh_name();
            (void)item.get_damage(true);
        }
}

// Works on what read_troops left in the game. The item kinds must already be loaded, since
// equipping draws on the troops' inventories.
void exercise_troops(Game& game) {
    for (int t = 0; t < game.troop_count; ++t) {
        Troop& troop = game.troops[t];
        FUZZ_CHECK(troop.level >= 1 && troop.level <= troop_max_level);
        // The index must name a troop that was read: with five troops, 0 to 4 pass and 5 fails.
        FUZZ_CHECK(troop.upgrade_troop_1 >= 0 && troop.upgrade_troop_1 < game.troop_count);
        const int any[3] = {-1, 0, 0};
        for (int slot = 0; slot < troop_equipment_size; ++slot)
            troop.equip_from_inventory(t, slot, 0, 0, any, true);
        troop.add_proficiency(0, 50.0f);
        troop.randomize_points();
    }
}

} // namespace

// Loads the fixed item kinds, then runs one reader on the input and, for troops and item kinds,
// exercises the resulting records. A rejected input throws out of the reader, skips that exercise
// and still returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        accept_fatal_errors(accepted);
        for (Skill& skill : skills)
            skill.max_level = 10;
        return true;
    }();
    (void)installed;
    // An empty input has no selector byte, and size - 1 would wrap around. The 1 MiB cap keeps the
    // length within the int that Text_input casts to.
    if (size == 0 || size > (1u << 20)) return 0;
    // A first byte of 10 gives 10 % 8 = 2, the item kind reader.
    const int which = data[0] % 8;
    Text_input input(data + 1, size - 1);
    Game game;
    // No faction file is read here, so the count is set by hand before the troops are read.
    game.faction_count = 4;
    try {
        {
            // Item kinds outlive the local Game, and an earlier input may have replaced them, so
            // they are read again for every input.
            Text_input kinds(reinterpret_cast<const std::uint8_t*>(base_kinds),
                             std::char_traits<char>::length(base_kinds));
            read_item_kinds(kinds);
        }
        switch (which) {
        case 0:
        case 1:
            read_troops(game, input);
            exercise_troops(game);
            break;
        case 2:
        case 3:
            read_item_kinds(input);
            exercise_items();
            break;
        case 4:
            read_game_menus(input);
            break;
        case 5:
            read_mission_templates(input);
            break;
        case 6:
            read_party_templates(input);
            // Continues on the same stream, from wherever the party template reader stopped.
            read_map_icons(input);
            break;
        default:
            action_set.read(input);
            break;
        }
    } catch (const Fuzz_input_rejected&) {
    }
    return 0;
}
