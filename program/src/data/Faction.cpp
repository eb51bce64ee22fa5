/*
 * Loads the faction table from a module text stream. read_factions checks the header and the
 * count, allocates the array and hands each record to Faction::read, which takes the fields in
 * file order. The faction count is passed down because a record holds one relation per faction and
 * states no length for that list.
 */
#include "program/src/data/Faction.h"

#include "program/src/data/Game.h"
#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

void Faction::read(qorIO_Stream& stream, int faction_count) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    read_display_name(stream, name);
    stream.read_uint(flags);
    stream.read_int(color);
    // Forces the alpha byte to 255: a file value of 0x00123456 becomes 0xFF123456.
    color = static_cast<std::int32_t>(static_cast<std::uint32_t>(color) | 0xFF000000u);
    // Bits 8-15 are a percentage taken off 1: 25 gives 0.75, and a value above 100 makes the
    // factor negative.
    factor = static_cast<float>(100 - static_cast<int>((flags >> 8) & 0xFF)) / 100.0f;
    relations.assign(static_cast<std::size_t>(faction_count > 0 ? faction_count : 0), 0.0f);
    for (float& relation : relations)
        stream.read_float(relation);
    const Record_name record("faction %s", id.c_str());
    const std::uint32_t names = read_record_count(stream, 1, 4, record);
    name_list.clear();
    name_list.reserve(names);
    for (std::uint32_t i = 0; i < names; ++i)
        stream.read_string(name_list.emplace_back());
}

void read_factions(Game& game, qorIO_Stream& stream) {
    read_module_file_header(stream);
    stream.expect_number("count of factions");
    std::uint32_t count = 0;
    stream.read_uint(count);
    if (count > static_cast<std::uint32_t>(max_factions))
        fatal_error("%s: Too Many Factions: %u (Max should be %d)", stream.file_name.c_str(), count,
                    max_factions);
    game.factions.reset();
    game.faction_count = 0;
    if (count > 0) game.factions = std::make_unique<Faction[]>(count);
    game.faction_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < game.faction_count; ++i) {
        qorRead_record record(stream, "faction", i);
        game.factions[i].read(stream, game.faction_count);
    }
}
