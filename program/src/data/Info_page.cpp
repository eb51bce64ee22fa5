/*
 * Rebuilds the game's info page table from a stream: the header and count come first, then the old
 * table is dropped and each new record reads itself.
 */
#include "program/src/data/Info_page.h"

#include "program/src/data/Game.h"
#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/qorIO_Stream.h"

void Info_page::read(qorIO_Stream& stream) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    read_display_name(stream, name);
    read_display_name(stream, text);
}

void read_info_pages(Game& game, qorIO_Stream* stream) {
    std::uint32_t count = 0;
    if (stream) {
        read_module_file_header(*stream);
        count = read_record_count(*stream, 3, 12, "info pages");
    }
    // The count drops to 0 with the table and rises only after the allocation, so it does not
    // count pages that are not there.
    game.info_pages.reset();
    game.info_page_count = 0;
    if (count > 0) game.info_pages = std::make_unique<Info_page[]>(count);
    game.info_page_count = static_cast<std::int32_t>(count);
    // A null stream leaves the count at 0, so the loop body that dereferences it does not run.
    for (int i = 0; i < game.info_page_count; ++i) {
        qorRead_record record(*stream, "info page", i);
        game.info_pages[i].read(*stream);
    }
}
