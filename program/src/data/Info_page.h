// An info page of the module. The Game holds the table.
#pragma once

#include "program/src/data/Notes.h"
#include "qor/core/qorString.h"

class Game;
class qorIO_Stream;

struct Info_page {
    qorString name;
    qorString text;
    qorString id; // translation key
    Notes notes;

    void read(qorIO_Stream& stream);
};

// The whole of info_pages.txt into the game's table; a null stream (the optional file is missing)
// leaves the table empty.
void read_info_pages(Game& game, qorIO_Stream* stream);
