/*
 * Reads, checks, writes and identifies scenes, which consist of a text record in scenes.txt and a
 * binary .sco file of placed objects. Module scenes get their records at load time, while their
 * objects come later through load_scene_objects(). The object parser fills local values that reach
 * the Site after the whole file has passed. Two CRCs, one of the rewritten record text and one of
 * the raw object file, let find_or_load_user_scene() decide whether a scene is the wanted one;
 * otherwise it loads the user's copy into a spare slot at the table's end.
 */
#include "program/src/data/Site.h"

#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Scene_prop_kind.h"
#include "platform/system/Path_resolver.h"
#include "platform/system/User_folders.h"
#include "program/src/shell/Module_paths.h"
#include "qor/core/App_globals.h"
#include "qor/core/CCrc32Static.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/scene/AI_mesh.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// A scene file object record of the given version takes at least this many bytes (empty id).
std::uint32_t min_record_bytes(std::uint32_t version) {
    // Three leading words, twelve floats for rotation and position, the length of the id and the
    // first variation make 68 bytes. Version 2 adds a second variation (72) and version 3 three
    // scale factors (84). Must be kept in step with read_object_record().
    std::uint32_t bytes = 3 * 4 + 12 * 4 + 4 + 4;
    if (version >= 2) bytes += 4;
    if (version >= 3) bytes += 12;
    return bytes;
}

// Starts from all ones and inverts at the end, so empty input gives 0.
std::uint32_t crc_of_bytes(const char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        CCrc32Static::update_byte(static_cast<std::uint8_t>(data[i]), crc);
    return ~crc;
}

void append_float(qorString& text, float value) {
    // "%f" in the C locale whatever the process's locale: the text CRC must agree between peers.
    char digits[64];
    // The widest finite float has a sign, 39 digits, a point and 6 decimals, 47 characters in all,
    // so 64 are enough. No terminator is written, which is why the length comes from the returned
    // pointer. 1.5 becomes "1.500000".
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    text.append_bytes(digits, static_cast<int>(result.ptr - digits));
}

// Ties a record to the module's kinds by its id. Answers false for a meta type or kind that no
// scene file may hold.
bool resolve_object_kind(Mission_object& object, std::string& error) {
    // The id decides before the stored kind number, because the number is a position in the
    // module's table and shifts when kinds are added or removed.
    switch (object.meta_type) {
    case meta_type_scene_prop: {
        // An id without the prefix is completed before the lookup: "ladder" is searched as
        // "spr_ladder".
        if (!object.id.starts_with("spr_")) {
            qorString prefixed("spr_");
            prefixed.append(object.id);
            object.id = prefixed;
        }
        int kind = find_scene_prop_kind(object.id, object.kind);
        if (kind < 0) {
            // With an unknown id the stored number is used if it lies in the table, else kind 0.
            // The object then takes that kind's id, so id and kind agree again. With an empty
            // table the kind is 0 and the id stays, hence the bounds test on the next line.
            kind = object.kind >= 0 && object.kind < scene_prop_kind_count ? object.kind : 0;
            if (kind < scene_prop_kind_count) object.id = scene_prop_kinds[kind].id;
        }
        object.kind = kind;
        // A value of 100 or more is replaced by the kind's hit points; a lower one is left alone.
        if (object.value >= 100.0f && kind < scene_prop_kind_count)
            object.value = static_cast<float>(scene_prop_kinds[kind].hit_points);
        return true;
    }
    case meta_type_plant: {
        const int kind = find_flora_kind(object.id, object.kind);
        // Falls back as for props, first to the stored number and then to 0, but the object keeps
        // the id from the file.
        object.kind =
            kind >= 0 ? kind : (object.kind >= 0 && object.kind < flora_kind_table.count ? object.kind : 0);
        return true;
    }
    case meta_type_item:
        object.kind = find_item_kind_by_id(object.id, object.kind);
        return true;
    case meta_type_entry_point:
        // The kind of an entry point is the entry number itself, so there is no id to look up and
        // nothing to fall back on: a number out of range rejects the whole file.
        if (object.kind < 0 || object.kind >= site_entry_count) {
            error = "entry point " + std::to_string(object.kind) + " is out of range (0-127)";
            return false;
        }
        return true;
    case meta_type_passage:
        return true;
    default:
        error = "unknown meta type " + std::to_string(object.meta_type);
        return false;
    }
}

void read_object_record(qorIO_binary_stream& stream, std::uint32_t version, Mission_object& object) {
    // The reads follow the byte order of the file, which write_scene_record() must match. Failed
    // reads are not tested here; the caller looks at read_failed once the record is done.
    std::uint32_t meta_type = 0;
    std::uint32_t kind = 0;
    std::uint32_t unused = 0;
    stream.read_uint(meta_type);
    stream.read_uint(kind);
    // Has to be read to reach the rotation, though its value is dropped; the writer puts 0 in this
    // place.
    stream.read_uint(unused);
    read_rotation(stream, object.frame);
    stream.read_float(object.frame.o.x);
    stream.read_float(object.frame.o.y);
    stream.read_float(object.frame.o.z);
    // Copied once both rotation and position are in the frame; any earlier and the start frame
    // would lack a part.
    object.start_frame = object.frame;
    stream.read_string(object.id);
    std::uint32_t variation = 0;
    stream.read_uint(variation);
    object.variation = static_cast<std::int32_t>(variation);
    // Fields that an older version lacks keep the values a new Mission_object has.
    if (version >= 2) {
        stream.read_uint(variation);
        object.variation_2 = static_cast<std::int32_t>(variation);
    }
    if (version >= 3) {
        stream.read_float(object.scale[0]);
        stream.read_float(object.scale[1]);
        stream.read_float(object.scale[2]);
    }
    object.meta_type = meta_type;
    object.kind = static_cast<std::int32_t>(kind);
}

// The record number counts from 0, so the last of 5 records is reported as "4 of 5".
std::string record_error(std::uint32_t record, std::uint32_t count, const std::string& what) {
    return "object record " + std::to_string(record) + " of " + std::to_string(count) + ": " + what;
}

// Reads the file into the output values; false with error set on the first fault.
bool parse_scene_file(qorIO_binary_stream& stream, const void* owner, std::vector<Mission_object>& objects,
                      bool& has_ai_mesh, qorIO_binary_stream& ai_mesh, bool& has_ground_paint,
                      bool& magic_missing, qorIO_binary_stream& ground_paint, std::string& error) {
    // The first word is either the magic, followed by version and count, or the object count
    // itself in a file without a header. In the second case the version stays 0 and the shortest
    // record layout applies.
    std::int32_t first = 0;
    stream.read_int(first);
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    if (first == sco_magic) {
        stream.read_uint(version);
        stream.read_uint(count);
    } else {
        count = static_cast<std::uint32_t>(first);
    }
    if (stream.read_failed) {
        error = "the header ends early";
        return false;
    }
    // Multiplied in 64 bits, since a large count would wrap in 32: 60,000,000 records of 84 bytes
    // are 5,040,000,000 bytes, more than 32 bits can hold.
    const std::uint64_t least = std::uint64_t{count} * min_record_bytes(version);
    // Tested before the size, so that -1 is reported as negative and not as a count of 4294967295.
    // The magic is exempt, whatever its sign.
    if (first < 0 && first != sco_magic) {
        error = "object count " + std::to_string(first) + " is negative";
        return false;
    }
    // Must come before the resize, or a damaged count could ask for a huge allocation. A version 3
    // file that claims 1000 objects needs at least 84,000 bytes after the header.
    if (least > stream.bytes_left()) {
        error = "object count " + std::to_string(count) + " does not fit in the " +
                std::to_string(stream.bytes_left()) + " bytes left";
        return false;
    }
    objects.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Mission_object& object = objects[i];
        read_object_record(stream, version, object);
        // A long id can use up the bytes that the size test counted on, so the end of the file may
        // still fall inside a record. The test comes before the kind is resolved, which would
        // otherwise work on incomplete fields.
        if (stream.read_failed) {
            error = record_error(i, count, "the file ends inside it");
            return false;
        }
        std::string what;
        if (!resolve_object_kind(object, what)) {
            error = record_error(i, count, what);
            return false;
        }
        object.owner = owner;
        // Both indexes start as the position in the file.
        object.file_index = static_cast<std::int32_t>(i);
        object.site_index = static_cast<std::int32_t>(i);
    }
    // Files up to version 3 have no AI mesh block; their next bytes, if there are any, belong to
    // the ground paint.
    has_ai_mesh = version > 3;
    if (has_ai_mesh) {
        stream.read_stream(ai_mesh);
        if (stream.read_failed) {
            error = "the AI mesh block ends early";
            return false;
        }
    }
    has_ground_paint = false;
    magic_missing = false;
    // Ground paint is optional. A file that ends here simply has none, while a different word in
    // place of the magic is reported to the caller as a warning and the rest is ignored. One to
    // three leftover bytes make the read itself fail, which is an error.
    if (stream.bytes_left() > 0) {
        std::uint32_t magic = 0;
        stream.read_uint(magic);
        if (magic == ground_paint_saved_magic) {
            stream.read_stream(ground_paint);
            has_ground_paint = true;
        } else {
            magic_missing = true;
        }
        if (stream.read_failed) {
            error = "the ground paint block ends early";
            return false;
        }
    }
    return true;
}

} // namespace

// Tries the hint first, which spares the search when the stored number still fits and picks that
// kind among several with the same id. Otherwise the first match wins, and -1 means there is none.
int find_scene_prop_kind(const qorString& id, int hint) {
    if (hint >= 0 && hint < scene_prop_kind_count && scene_prop_kinds[hint].id == id) return hint;
    for (int i = 0; i < scene_prop_kind_count; ++i)
        if (scene_prop_kinds[i].id == id) return i;
    return -1;
}

// Works like find_scene_prop_kind(), with the hint tried before the search.
int find_flora_kind(const qorString& id, int hint) {
    const Flora_kind_table& table = flora_kind_table;
    if (hint >= 0 && hint < table.count && table.kinds[hint].name == id) return hint;
    for (int i = 0; i < table.count; ++i)
        if (table.kinds[i].name == id) return i;
    return -1;
}

// ---- scenes.txt records

void Site::clear_entry_counters() {
    // Touches two fields of an entry, whereas clear() replaces the entries as a whole.
    for (Site_entry& entry : entries) {
        entry.counter = 0;
        entry.flag = 0;
    }
}

// Makes the slot ready for another scene. Zeroed CRCs and objects_loaded force both checksums to
// be worked out again, and zero counts put the old passages and chest troops out of use without
// wiping their arrays.
void Site::clear() {
    text_crc_value = 0;
    file_crc_value = 0;
    for (qorString* text : {&id, &name, &mesh_name, &body_name, &terrain_code, &outer_terrain})
        text->clear();
    flags = 0;
    min_corner[0] = min_corner[1] = max_corner[0] = max_corner[1] = 0;
    water_level = 0;
    objects_loaded = 0;
    saved = 0;
    passage_count = 0;
    chest_troop_count = 0;
    objects.clear();
    for (Site_entry& entry : entries)
        entry = Site_entry();
    ground_paint_stream.clear();
    ai_mesh_stream.clear();
    slots = Slot_array();
}

// Reads the text record alone. The objects, objects_loaded and file_crc_value are left as they
// are, so a slot that is used again needs clear() first.
void Site::read(qorIO_Stream& stream) {
    clear_entry_counters();
    stream.read_string(id);
    stream.read_string(name);
    stream.read_uint(flags);
    stream.read_string(mesh_name);
    stream.read_string(body_name);
    stream.read_float(min_corner[0]);
    stream.read_float(min_corner[1]);
    stream.read_float(max_corner[0]);
    stream.read_float(max_corner[1]);
    stream.read_float(water_level);
    stream.read_string(terrain_code);
    std::uint32_t count = 0;
    stream.read_uint(count);
    // Tested before the loop because the passages go into an array of fixed size. fatal_error()
    // ends the program, so read_user_scene_record() checks the same limits beforehand.
    if (count > site_max_passages)
        fatal_error("%s: Number of passages for site %s exceeds %d.", stream.file_name.c_str(), id.c_str(),
                    site_max_passages);
    passage_count = static_cast<std::int32_t>(count);
    for (std::uint32_t i = 0; i < count; ++i)
        stream.read_uint(passages[i]);
    stream.read_uint(count);
    if (count > site_max_chest_troops)
        fatal_error("%s: Number of chest troops for site %s exceeds %d.", stream.file_name.c_str(),
                    id.c_str(), site_max_chest_troops);
    chest_troop_count = static_cast<std::int32_t>(count);
    for (std::uint32_t i = 0; i < count; ++i)
        stream.read_uint(chest_troops[i]);
    stream.read_string(outer_terrain);
    ai_mesh_stream.clear();
    // Stores a written empty mesh, so that a scene whose object file has no AI mesh block can
    // still be saved with a well-formed one.
    AI_mesh().write(ai_mesh_stream);
    // The fields have changed, so the next text_crc() call must work from the new ones.
    text_crc_value = 0;
}

// The result feeds text_crc(), so each space, line end and digit counts: a change in the layout
// gives all scenes new checksums, which no longer agree with those of other peers.
qorString Site::write_text() const {
    qorString text;
    const auto word = [&text](const qorString& s) {
        text.append(s);
        text.append_char(' ');
    };
    word(id);
    word(name);
    // Written as a signed number, so flags with the top bit set come out negative.
    text.append_int(static_cast<std::int32_t>(flags));
    text.append_char(' ');
    word(mesh_name);
    word(body_name);
    for (float v : {min_corner[0], min_corner[1], max_corner[0], max_corner[1], water_level}) {
        append_float(text, v);
        text.append_char(' ');
    }
    text.append(terrain_code);
    text.append_char('\n');
    // The space goes before each number, so none trails: passages 3 and 7 give "2 3 7", and an
    // empty list gives "0".
    text.append_int(passage_count);
    for (int i = 0; i < passage_count; ++i) {
        text.append_char(' ');
        text.append_int(static_cast<std::int32_t>(passages[i]));
    }
    text.append_char('\n');
    text.append_int(chest_troop_count);
    for (int i = 0; i < chest_troop_count; ++i) {
        text.append_char(' ');
        text.append_int(static_cast<std::int32_t>(chest_troops[i]));
    }
    text.append_char('\n');
    text.append(outer_terrain);
    return text;
}

// Worked out on first use and then kept, with 0 standing for not yet known. Code that changes a
// field of the record has to set text_crc_value back to 0. A text whose CRC really is 0 is merely
// computed again on each call.
std::uint64_t Site::text_crc() {
    if (text_crc_value == 0) {
        const qorString text = write_text();
        text_crc_value = crc_of_bytes(text.c_str(), static_cast<std::size_t>(text.length()));
    }
    return text_crc_value;
}

// May load the scene's objects from the module folder as a side effect, and a malformed file there
// is fatal. If the file is missing the result is 0 and objects_loaded stays 0, so the next call
// tries again.
std::uint64_t Site::file_crc() {
    if (!objects_loaded) load_scene_objects(*this, nullptr, false);
    return file_crc_value;
}

// ---- scene object files

namespace {

// The nested block from its start, whatever the stream's read position.
void write_whole_block(qorIO_Stream& out, qorIO_binary_stream& block) {
    // The position is put back afterwards, so saving does not disturb a reader that is part way
    // through the block.
    const int cursor = block.buffer.cursor;
    block.buffer.cursor = 0;
    out.write_stream(block);
    block.buffer.cursor = cursor;
}

} // namespace

// Mirrors read_object_record() with all optional fields present. A new field needs a place in
// both, a version test in the reader and its bytes in min_record_bytes().
void Mission_object::write_scene_record(qorIO_Stream& stream) const {
    stream.write_int(static_cast<std::int32_t>(meta_type));
    stream.write_int(kind);
    stream.write_int(0);
    write_rotation(stream, frame);
    stream.write_float(frame.o.x);
    stream.write_float(frame.o.y);
    stream.write_float(frame.o.z);
    stream.write_string(id);
    stream.write_int(variation);
    stream.write_int(variation_2);
    stream.write_float(scale[0]);
    stream.write_float(scale[1]);
    stream.write_float(scale[2]);
}

// The parser expects an AI mesh block from version 4 on and the block is written unconditionally,
// so sco_version must stay above 3.
void Site::write_scene_objects(qorIO_Stream& stream, int origin) {
    stream.write_int(sco_magic);
    stream.write_int(static_cast<std::int32_t>(sco_version));
    std::int32_t count = 0;
    // The count stands before the records, so the matching objects are counted in a first pass.
    // Both loops must use the same test, or the reader would take the wrong number of records.
    for (const Mission_object& object : objects)
        if (object.origin == origin) ++count;
    stream.write_int(count);
    for (const Mission_object& object : objects)
        if (object.origin == origin) object.write_scene_record(stream);
    write_whole_block(stream, ai_mesh_stream);
    // Without paint the magic is left out too, and the parser takes the end of the file as no
    // paint.
    if (ground_paint_stream.buffer.length() > 0) {
        stream.write_uint(ground_paint_saved_magic);
        write_whole_block(stream, ground_paint_stream);
    }
    saved = 1;
}

bool read_scene_objects(Site& site, const void* owner, const char* data, std::size_t size, const char* path,
                        std::string* error) {
    qorIO_binary_stream stream;
    stream.checked = true;
    stream.file_name = path;
    stream.buffer.append_bytes(data, static_cast<int>(size));
    // Everything is parsed into local values first, so a faulty file leaves the site as it was.
    std::vector<Mission_object> objects;
    qorIO_binary_stream ai_mesh;
    qorIO_binary_stream ground_paint;
    bool has_ai_mesh = false;
    bool has_ground_paint = false;
    bool magic_missing = false;
    std::string what;
    if (!parse_scene_file(stream, owner, objects, has_ai_mesh, ai_mesh, has_ground_paint, magic_missing,
                          ground_paint, what)) {
        if (error) *error = what;
        return false;
    }
    site.objects = std::move(objects);
    // Without a block in the file the site keeps the AI mesh it already has, normally the empty
    // one from read(). Ground paint is different: the old paint is cleared in either case.
    if (has_ai_mesh) std::swap(site.ai_mesh_stream.buffer, ai_mesh.buffer);
    site.ground_paint_stream.clear();
    if (has_ground_paint) std::swap(site.ground_paint_stream.buffer, ground_paint.buffer);
    if (magic_missing) {
        const std::string line =
            std::string("WARNING unable to find ground_paint_saved_magic for sco file ") + site.name.c_str() +
            "\n";
        Engine_log.write_c_string(line.c_str());
    }
    // Taken over the raw bytes, so it does not depend on how ids and kinds were resolved against
    // this module.
    site.file_crc_value = crc_of_bytes(data, size);
    site.objects_loaded = 1;
    return true;
}

// Looks in the user's folder first if asked to, else or if nothing is there in the module's
// SceneObj folder. A malformed module file ends the program, while a malformed user file is
// returned as a status for the caller to handle.
Scene_file_status load_scene_objects(Site& site, const void* owner, bool from_user_folder) {
    std::string file = std::string(site.id.c_str()) + ".sco";
    std::string path;
    bool user_file = false;
    // The id becomes part of a file name, so one with other characters than is_safe_scene_id()
    // accepts is not looked up in the user's folder.
    if (from_user_folder && is_safe_scene_id(site.id.c_str())) {
        const std::string user_path = user_scene_path(file.c_str());
        if (std::filesystem::exists(user_path)) {
            path = user_path;
            user_file = true;
        }
    }
    // The module path is joined without a separator, so it must end in one.
    if (!user_file) path = std::string(current_module_path.c_str()) + "SceneObj/" + file;

    qorInput_binary_file_stream input;
    if (!input.open(path.c_str())) {
        // Objects from an earlier load stay in place; just the checksum is reset.
        site.file_crc_value = 0;
        return Scene_file_status::missing;
    }
    std::string error;
    const std::size_t size = static_cast<std::size_t>(input.buffer.length());
    if (!read_scene_objects(site, owner, input.buffer.c_str(), size, path.c_str(), &error)) {
        if (!user_file) fatal_error("Malformed scene object file %s: %s", path.c_str(), error.c_str());
        return Scene_file_status::malformed;
    }
    return Scene_file_status::loaded;
}

bool save_scene_objects_file(Site& site, const char* path, int origin) {
    std::error_code code;
    const std::filesystem::path target(path);
    // A failure to create the folder is not tested here; it shows when the temporary file cannot
    // be opened.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), code);
    // Written whole into memory, then to disk and synced before it replaces the old file: a crash at any
    // point leaves either the old scene or the new one, never a short file under the scene's name.
    qorIO_binary_stream bytes;
    site.write_scene_objects(bytes, origin);
    // Lies beside the target, so the rename stays within one folder.
    const std::string temporary = std::string(path) + ".tmp";
    const int fd = platform::open_file_for_writing(temporary);
    if (fd < 0) return false;
    bool ok =
        platform::write_file_bytes(fd, bytes.buffer.c_str(), static_cast<std::size_t>(bytes.buffer.length()));
    ok = ok && platform::sync_file(fd);
    // close_file() stands on the left so that it runs even after a failed write or sync; the other
    // way round, the descriptor would stay open.
    ok = platform::close_file(fd) && ok;
    ok = ok && platform::rename_file(temporary, path);
    // After a failure the unfinished temporary file is removed, and the old scene file still has
    // its name.
    if (!ok) std::filesystem::remove(temporary, code);
    return ok;
}

// Accepts ASCII letters, digits, '_' and '-'. Dots and slashes are refused, so an accepted id
// cannot lead out of the folder: "town_1" passes, "../town" fails at its first character. Null and
// empty ids fail too.
bool is_safe_scene_id(const char* id) {
    if (!id || !*id) return false;
    for (const char* c = id; *c; ++c) {
        const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        const bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '_' && *c != '-') return false;
    }
    return true;
}

// Creates the folder on the way, even when the caller just wants to look for a file. An error in
// doing so is dropped and the path is returned all the same.
std::string user_scene_path(const char* name) {
    const std::string folder = app_globals.user_folder() + "/SceneObj";
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    return folder + "/" + name;
}

// ---- the Game's scene table

std::string Game::get_module_file_path(const char* file) const {
    return module_file_path(module_name.c_str(), file);
}

// The path is relative to the module folder; an index outside the table gives an empty string.
std::string Game::get_scene_objects_path(int scene) const {
    if (scene < 0 || scene >= scene_count) return {};
    return std::string("SceneObj/") + scenes[scene].id.c_str() + ".sco";
}

int Game::find_scene_id(const char* id) const {
    // The spare slot is searched as well once it is taken, because scene_count then includes it.
    for (int i = 0; i < scene_count; ++i)
        if (scenes[i].id == id) return i;
    return -1;
}

namespace {

// The user's copy of a scene record: the same reader as the module's, guarded so that a damaged
// file fails instead of ending the program.
bool read_user_scene_record(Site& site, const std::string& path) {
    // Site::read() ends the program on too large a count, so the file is split into words and its
    // counts are checked before the real reader sees it.
    qorInput_text_file_stream stream;
    if (!stream.open(path.c_str())) return false;
    // Tokens of a record: 11 fields, the passage count and its passages, the chest troop count and
    // its troops, the outer terrain.
    std::vector<std::string> tokens;
    {
        // The buffer is walked by index, so the stream is still at its start when site.read()
        // takes over.
        const char* text = stream.buffer.c_str();
        std::string token;
        for (int i = 0; i < stream.buffer.length(); ++i) {
            const char c = text[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (!token.empty()) tokens.push_back(std::move(token));
                // A moved-from string has no guaranteed content, so it is cleared before the next
                // word.
                token.clear();
            } else {
                token.push_back(c);
            }
        }
        // Catches the last word of a file that does not end in white space.
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    const auto count_at = [&tokens](std::size_t i) -> long long {
        // A missing word gives -1 and so fails the range tests below; a word that is no number
        // gives 0.
        return i < tokens.size() ? std::strtoll(tokens[i].c_str(), nullptr, 10) : -1;
    };
    const long long passages = count_at(11);
    if (passages < 0 || passages > site_max_passages) return false;
    // The chest troop count follows the passages, so its place depends on them. With 2 passages it
    // is word 14, and with 1 chest troop the record needs 14 + 3 = 17 words, the outer terrain
    // being the last.
    const long long chests = count_at(12 + static_cast<std::size_t>(passages));
    if (chests < 0 || chests > site_max_chest_troops) return false;
    if (tokens.size() < 14 + static_cast<std::size_t>(passages + chests)) return false;
    stream.file_name = path.c_str();
    site.read(stream);
    return true;
}

} // namespace

// Returns the scene's index, -1 when no matching scene is to be had, or -2 when the user's files
// exist but cannot be read as this scene. The caller's index is changed on success alone.
int Game::find_or_load_user_scene(int& index, const char* id, std::uint64_t text_crc,
                                  std::uint64_t file_crc) {
    if (!id) return -1;
    // The cheap case: the scene the caller already has is kept if id and both checksums agree.
    // Asking for the file checksum can load that scene's objects.
    if (index >= 0 && index < scene_count) {
        Site& site = scenes[index];
        if (site.id == id && site.text_crc() == text_crc && site.file_crc() == file_crc) return index;
    }
    if (!is_safe_scene_id(id) || !scenes) return -1;
    const std::string text_path = user_scene_path((std::string(id) + ".txt").c_str());
    const std::string objects_path = user_scene_path((std::string(id) + ".sco").c_str());
    if (!std::filesystem::exists(text_path) || !std::filesystem::exists(objects_path)) return -1;

    // read_scenes() allocates one slot more than the module needs. The first user scene raises
    // scene_count to take it in, and later ones overwrite it: with 40 module scenes the spare is
    // index 40 each time and the count stays 41.
    if (!spare_scene_taken) {
        spare_scene_taken = 1;
        ++scene_count;
    }
    const int spare = scene_count - 1;
    Site& site = scenes[spare];
    // Removes the previous user scene, whose cached checksums and loaded objects would otherwise
    // pass for the new one's.
    site.clear();
    // The id inside the record must equal the one asked for, since the object file is found
    // through it. On failure the slot is emptied but remains part of the table.
    if (!read_user_scene_record(site, text_path) || site.id != id ||
        load_scene_objects(site, nullptr, true) != Scene_file_status::loaded) {
        site.clear();
        return -2;
    }
    // An expected checksum of 0 means that one is not compared. After a mismatch the loaded scene
    // stays in the slot until the next load replaces it.
    if ((text_crc != 0 && site.text_crc() != text_crc) || (file_crc != 0 && site.file_crc() != file_crc))
        return -1;
    index = spare;
    return spare;
}

void read_scenes(Game& game, qorIO_Stream& stream) {
    read_module_file_header(stream);
    const std::uint32_t count = read_record_count(stream, 14, 0, "scenes");
    // The extra element is the spare slot for find_or_load_user_scene(), left out of scene_count
    // until it is taken. Replacing the array frees the old scenes, so pointers to them end here.
    game.scenes = std::make_unique<Site[]>(count + 1);
    game.scene_count = static_cast<std::int32_t>(count);
    game.spare_scene_taken = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        game.scenes[i].read(stream);
}

// A module cannot do without scenes.txt, so a missing file is fatal here, unlike a missing object
// file.
void load_scenes_file(Game& game) {
    const std::string path = std::string(current_module_path.c_str()) + "scenes.txt";
    qorInput_text_file_stream stream;
    if (!stream.open(path.c_str())) fatal_error("Unable to open %s", path.c_str());
    qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
    read_scenes(game, stream);
}
