/*
 * Loads the game menus from a module stream into the global array game_menus. read_game_menus
 * takes the file header and the count, then has each menu read itself, and each menu does the same
 * for its items. The stream is read strictly in sequence, so the order of the read calls is the
 * file format.
 */
#include "program/src/data/Game_menu.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/qorIO_Stream.h"

void Game_menu_item::read(qorIO_Stream& stream, const char* menu_id) {
    // The id comes first because the record name and both block labels below are built from it.
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    conditions.load(stream, Record_name("menu %s item %s condition", menu_id, id.c_str()));
    read_display_name(stream, text);
    consequences.load(stream, Record_name("menu %s item %s consequence", menu_id, id.c_str()));
    read_display_name(stream, door_text);
}

void Game_menu::read(qorIO_Stream& stream) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    std::int64_t flag_word = 0;
    stream.read_int64(flag_word);
    // The cast keeps all 64 bits, so a flag in the top bit, read as a negative number, survives.
    flags = static_cast<std::uint64_t>(flag_word);
    read_display_name(stream, text);
    stream.read_string(mesh_name);
    operations.load(stream, Record_name("Game menu %s", id.c_str()));
    // id, two block counts and two texts at least per item.
    const std::uint32_t count = read_record_count(stream, 5, 12, Record_name("items of menu %s", id.c_str()));
    items.reset();
    item_count = static_cast<std::int32_t>(count);
    if (count == 0) return;
    items = std::make_unique<Game_menu_item[]>(count);
    for (int i = 0; i < item_count; ++i) {
        qorRead_record record(stream, "menu item", i);
        items[i].read(stream, id.c_str());
    }
}

void Game_menu::destroy() {
    items.reset();
    item_count = 0;
    operations = Statement_block();
    text.clear();
    id.clear();
    mesh_name.clear();
}

void read_game_menus(qorIO_Stream& stream) {
    read_module_file_header(stream);
    // Six fields at least per menu: id, flags, text, mesh name, operation count and item count.
    const std::uint32_t count = read_record_count(stream, 6, 24, "game menus");
    game_menus.reset();
    game_menu_count = 0;
    if (count == 0) return;
    game_menus = std::make_unique<Game_menu[]>(count);
    // Set only after the allocation, so a throw there leaves a null array with count 0.
    game_menu_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < game_menu_count; ++i) {
        qorRead_record record(stream, "menu", i);
        game_menus[i].read(stream);
    }
}
