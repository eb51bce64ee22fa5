// The module's game menus (menus.txt): the text screens of the campaign with their items.
#pragma once

#include "program/src/data/Statement_block.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

struct Game_menu_item {
    qorString text;
    qorString door_text;
    qorString id;
    Statement_block conditions;   // "menu %s item %s condition"
    Statement_block consequences; // "menu %s item %s consequence"

    void read(qorIO_Stream& stream, const char* menu_id);
};

struct Game_menu {
    qorString text;
    qorString id;
    std::uint64_t flags = 0;
    qorString mesh_name;
    Statement_block operations; // run when the menu is entered: "Game menu %s"
    std::int32_t item_count = 0;
    std::unique_ptr<Game_menu_item[]> items; // null without items

    void read(qorIO_Stream& stream);
    void destroy();
};

inline std::int32_t game_menu_count = 0;
inline std::unique_ptr<Game_menu[]> game_menus;

// The whole of menus.txt: header, count and menus; the old table is freed.
void read_game_menus(qorIO_Stream& stream);
