/*
 * Writes and reads the two record pieces field by field, each reader taking the fields in its
 * writer's order. A slot array is a count followed by 64-bit values, and a bad count stops a
 * Save_input_stream with a load error. Note lines have a fixed number, so no count is stored for
 * them.
 */
#include "program/src/data/Save_record_io.h"

#include "program/src/data/Notes.h"
#include "program/src/data/Save_input_stream.h"
#include "program/src/data/Slot_array.h"

void write_slot_array(qorIO_Stream& stream, const Slot_array& slots) {
    stream.write_int(slots.count);
    for (std::int32_t i = 0; i < slots.count; ++i)
        stream.write_int64(slots.get(i));
}

bool read_slot_array(qorIO_Stream& stream, Slot_array& slots) {
    std::int32_t count = 0;
    stream.read_int(count);
    // Each value takes 8 bytes, so the count is tested before resize allocates for it; a count of
    // 0 is valid and gives an empty array.
    if (count < 0 || count > max_slot_index + 1 || !stream_can_hold(stream, count, 8, 1)) {
        if (auto* save = dynamic_cast<Save_input_stream*>(&stream))
            save->fail("Load error: invalid slot count %d in %s", count, stream.file_name.c_str());
        return false;
    }
    // Zero values are skipped in the loop below, so whatever the array held before has to go
    // first.
    slots.resize(0);
    slots.resize(count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int64_t value = 0;
        stream.read_int64(value);
        if (value != 0) slots.set(i, value);
    }
    return true;
}

void write_notes(qorIO_Stream& stream, const Notes& notes) {
    for (int i = 0; i < note_line_count; ++i) {
        stream.write_string(notes.lines[i]);
        stream.write_uint(static_cast<std::uint32_t>(notes.words[i]));
        stream.write_uint(static_cast<std::uint32_t>(notes.tableau));
        stream.write_bool(notes.available != 0);
    }
}

void read_notes(qorIO_Stream& stream, Notes& notes) {
    for (int i = 0; i < note_line_count; ++i) {
        std::uint32_t word = 0;
        std::uint32_t tableau = 0;
        bool available = false;
        stream.read_string(notes.lines[i]);
        stream.read_uint(word);
        stream.read_uint(tableau);
        stream.read_bool(available);
        notes.words[i] = static_cast<std::int32_t>(word);
        // The record has one tableau and one flag, so each pass overwrites them and the copy after
        // the last line stays.
        notes.tableau = static_cast<std::int32_t>(tableau);
        notes.available = available ? 1 : 0;
    }
}
