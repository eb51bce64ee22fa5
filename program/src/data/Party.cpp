/*
 * Stores a party as one flat record and reads it back, and chooses the name shown to players.
 * read_record and write_record must name the same fields in the same order, since nothing in the
 * record marks where a field begins. The text form ends after the morale; the save form goes on
 * with the map look, attachments, notes and slots. A read that returns false leaves the fields
 * read so far in the party.
 */
#include "program/src/data/Party.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/data/Save_input_stream.h"
#include "program/src/data/Save_record_io.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>

namespace {

// Signed values travel as unsigned words with the same bits: write_i32 stores -1 as 4294967295 and
// the cast here turns it back into -1.
void read_i32(qorIO_Stream& stream, std::int32_t& out) {
    std::uint32_t word = 0;
    stream.read_uint(word);
    out = static_cast<std::int32_t>(word);
}

void write_i32(qorIO_Stream& stream, std::int32_t value) {
    stream.write_uint(static_cast<std::uint32_t>(value));
}

// The stored list of ids; the count must fit the bytes left.
bool read_id_list(qorIO_Stream& stream, std::vector<std::int32_t>& list) {
    std::int32_t count = 0;
    stream.read_int(count);
    // Tested before the vector is sized, so a damaged count cannot ask for a huge allocation.
    if (!stream_can_hold(stream, count, 4, 1)) return false;
    list.assign(static_cast<std::size_t>(count), -1);
    for (std::int32_t& id : list)
        read_i32(stream, id);
    return true;
}

void write_id_list(qorIO_Stream& stream, const std::vector<std::int32_t>& list) {
    stream.write_int(static_cast<std::int32_t>(list.size()));
    for (std::int32_t id : list)
        write_i32(stream, id);
}

// Gives false in every case, so callers can return its result directly. Only a Save_input_stream
// records the reason; with other streams the caller just sees the false.
bool refuse(qorIO_Stream& stream, const char* what, std::int64_t count) {
    if (auto* save = dynamic_cast<Save_input_stream*>(&stream))
        save->fail("Load error: invalid %s count %lld in %s", what, static_cast<long long>(count),
                   stream.file_name.c_str());
    return false;
}

} // namespace

// The save part's words by position, after the text record: bool name_set; string extra_string;
// float32 x 6 direction x, y, heading offset x, y, heading, radius; uint32 detected; float32
// attraction; uint32 truce_sensitive; int64 the truce timer's start; uint32 x 2 terrain_bonus,
// bonus_terrain; float32 x 4 bob amplitude and frequency, spin and pulse rates; uint32 x 4
// banner_icon, extra_icon, map_event, attached_to. The map state has no word: current_face, terrain,
// the height in position[2] and the points that follow the position come back when the loaded
// party is placed on the map; the path (nodes, waypoints, end point, goal face) is searched again.
bool Party::read_record(qorIO_Stream& stream, bool text_form) {
    stream.read_string(string_id);
    stream.read_string(name);
    name.underscores_to_spaces();
    std::uint64_t flag_bits = 0;
    stream.read_uint64(flag_bits);
    // The low half goes to flags and the high half to flags2, the split that flag_word() joins
    // again: 0x100000400 gives flags 0x400 and flags2 1.
    flags = static_cast<std::uint32_t>(flag_bits);
    flags2 = static_cast<std::uint32_t>(flag_bits >> 32);
    for (std::int32_t* word : {&faction, &ai_bits, &party_template, &template_value, &default_behaviour,
                               &default_target, &behaviour, &behaviour_target})
        read_i32(stream, *word);
    for (float* value : {&default_point[0], &default_point[1], &behaviour_point[0], &behaviour_point[1],
                         &position[0], &position[1], &position[2]})
        stream.read_float(*value);
    // Only x and y are kept here; without the copy the party would seem to have jumped from its
    // earlier place.
    std::copy(position, position + 2, previous_position);
    std::uint32_t count = 0;
    stream.read_uint(count);
    // Checked before the stacks are allocated: 512 stacks are accepted, 513 are refused.
    if (count > party_max_stacks || !stream_can_hold(stream, count, 16, 4))
        return refuse(stream, "stack", count);
    stack_count = static_cast<std::int32_t>(count);
    // A count of 3 still gives 32 entries, the last 29 being empty with troop -1, while 40 gives
    // 40. Building fresh entries also clears moved_in, upgrade_ready and xp, which the record does
    // not hold.
    stacks.assign(std::max<std::size_t>(count, party_reserved_stacks), Troop_stack());
    for (std::uint32_t i = 0; i < count; ++i) {
        Troop_stack& stack = stacks[i];
        // The stored order is troop, count, wounded, flags. Troop_stack declares count first, so
        // the struct cannot be read as one block.
        read_i32(stream, stack.troop);
        read_i32(stream, stack.count);
        read_i32(stream, stack.wounded);
        read_i32(stream, stack.flags);
    }
    stream.read_float(morale);
    if (text_form) {
        // Bits 48 to 55 of the flag word, which are bits 16 to 23 of flags2, hold the attraction
        // in thirtieths: 30 gives 1.0 and the largest value, 255, gives 8.5.
        attraction = static_cast<float>((flag_bits >> 48) & 0xFF) / 30.0f;
        // The fields of the save part keep what they held before the call, and the three marks set
        // at the end are not touched.
        return true;
    }
    bool value = false;
    stream.read_bool(value);
    name_set = value ? 1 : 0;
    stream.read_string(extra_string);
    for (float* f : {&direction[0], &direction[1], &heading_offset[0], &heading_offset[1], &heading, &radius})
        stream.read_float(*f);
    read_i32(stream, detected);
    stream.read_float(attraction);
    read_i32(stream, truce_sensitive);
    // Only the start is stored; the timer keeps the clock it was built with.
    stream.read_int64(truce_timer.start);
    read_i32(stream, terrain_bonus);
    read_i32(stream, bonus_terrain);
    for (float* f : {&bob_amplitude, &bob_frequency, &spin_rate, &pulse_rate})
        stream.read_float(*f);
    for (std::int32_t* word : {&banner_icon, &extra_icon, &map_event, &attached_to})
        read_i32(stream, *word);
    stream.read_bool(value);
    attached_as_escort = value ? 1 : 0;
    if (!read_id_list(stream, attached)) return refuse(stream, "attached party", attached.size());
    if (!read_id_list(stream, particle_kinds)) return refuse(stream, "particle kind", particle_kinds.size());
    read_notes(stream, notes);
    if (!read_slot_array(stream, slots)) return false;
    // The particle kinds and icon numbers may now differ from before, so anything made from the
    // earlier ones is marked stale. A refused record returns before this point.
    particles_dirty = 1;
    changed = 1;
    icon_dirty = 1;
    return true;
}

// Writes the save form, whatever form the party was read from, so it has to be read back with
// text_form false.
void Party::write_record(qorIO_Stream& stream) const {
    stream.write_string(string_id);
    stream.write_string(name);
    stream.write_uint64(flag_word());
    for (std::int32_t word : {faction, ai_bits, party_template, template_value, default_behaviour,
                              default_target, behaviour, behaviour_target})
        write_i32(stream, word);
    for (float value : {default_point[0], default_point[1], behaviour_point[0], behaviour_point[1],
                        position[0], position[1], position[2]})
        stream.write_float(value);
    // The used count is written, not stacks.size(), which includes the spare entries; those would
    // otherwise come back as real stacks.
    stream.write_uint(static_cast<std::uint32_t>(stack_count));
    for (std::int32_t i = 0; i < stack_count; ++i) {
        const Troop_stack& stack = stacks[static_cast<std::size_t>(i)];
        for (std::int32_t word : {stack.troop, stack.count, stack.wounded, stack.flags})
            write_i32(stream, word);
    }
    stream.write_float(morale);
    stream.write_bool(name_set != 0);
    stream.write_string(extra_string);
    for (float f : {direction[0], direction[1], heading_offset[0], heading_offset[1], heading, radius})
        stream.write_float(f);
    write_i32(stream, detected);
    // Stored as its own float, so a loaded save takes this value and does not derive it from the
    // flag word.
    stream.write_float(attraction);
    write_i32(stream, truce_sensitive);
    stream.write_int64(truce_timer.start);
    write_i32(stream, terrain_bonus);
    write_i32(stream, bonus_terrain);
    for (float f : {bob_amplitude, bob_frequency, spin_rate, pulse_rate})
        stream.write_float(f);
    for (std::int32_t word : {banner_icon, extra_icon, map_event, attached_to})
        write_i32(stream, word);
    stream.write_bool(attached_as_escort != 0);
    write_id_list(stream, attached);
    write_id_list(stream, particle_kinds);
    write_notes(stream, notes);
    write_slot_array(stream, slots);
}

qorString Party::translated_name() const {
    // The id setting wins even over a name given in play.
    if (module_settings.show_party_ids_instead_of_names) return string_id;
    // A name given in play skips the translation, which is looked up by id and would bring back
    // the text for the original name.
    if (name_set) return name;
    return qorString(translated_text(string_id, "", name));
}
