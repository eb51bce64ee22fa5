/*
 * Loads the quest table into the game, one record at a time, and fixes the translated texts while
 * loading.
 */
#include "program/src/data/Quest.h"

#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/qorIO_Stream.h"

void Quest::read(qorIO_Stream& stream) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    read_display_name(stream, name);
    stream.read_uint(flags);
    read_display_name(stream, description);
    // Looks up the id with "_text" added, and below the bare id, passing the file's own text
    // along, so these fields must be read first. The leading colons reach the free function
    // instead of the member of that name.
    translated_text = ::translated_text(id, "_text", description);
    translated_name = ::translated_text(id, "", name);
}

void read_quests(Game& game, qorIO_Stream& stream) {
    read_module_file_header(stream);
    const std::uint32_t count = read_record_count(stream, 4, 16, "quests");
    game.quests.reset();
    game.quest_count = 0;
    if (count > 0) game.quests = std::make_unique<Quest[]>(count);
    game.quest_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < game.quest_count; ++i) {
        qorRead_record record(stream, "quest", i);
        game.quests[i].read(stream);
    }
}
