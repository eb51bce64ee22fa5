/*
 * Loads the map icon table from a text stream: read_map_icons checks the header word, takes the
 * count and makes the array, then Map_icon::read fills the records in file order.
 */
#include "program/src/data/Map_icon.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

void Map_icon::read(qorIO_Stream& stream) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    stream.read_uint(flags);
    stream.read_string(mesh_name);
    stream.read_float(scale);
    std::uint32_t value = 0;
    stream.read_uint(value);
    // The field is read as an unsigned word, so a stored 4294967295 becomes -1 here.
    sound = static_cast<std::int32_t>(value);
    for (float& v : offset)
        stream.read_float(v);
    triggers.load(stream, Record_name("Map icon %s", id.c_str()));
    triggers.set_clock(mission_clock);
}

void read_map_icons(qorIO_Stream& stream) {
    qorString word;
    stream.read_string(word);
    word.to_lower();
    if (word != "map_icons_file") fatal_error("%s: Invalid Map Icons File!", stream.file_name.c_str());
    stream.read_string(word);
    stream.expect_number("version");
    std::uint32_t version = 0;
    stream.read_uint(version);
    // id, flags, mesh, scale, sound, offset and a trigger count.
    const std::uint32_t count = read_record_count(stream, 9, 36, "map icons");
    // The old icons go only once the header and count have been read. A count of 0 leaves no array
    // at all, so map_icon_count must be checked before indexing.
    map_icons.reset();
    map_icon_count = 0;
    if (count == 0) return;
    map_icons = std::make_unique<Map_icon[]>(count);
    map_icon_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < map_icon_count; ++i) {
        qorRead_record record(stream, "map icon", i);
        map_icons[i].read(stream);
    }
}
