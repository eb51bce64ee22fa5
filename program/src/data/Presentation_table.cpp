/*
 * Loads the presentation table and then ties the engine's own presentation names to the loaded
 * records. Each record reads its id first, because the error context and the trigger list are
 * named after it.
 */
#include "program/src/data/Presentation_table.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/qorIO_Stream.h"

void Presentation::read(qorIO_Stream& stream) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    stream.read_uint(flags);
    stream.read_uint(mesh);
    triggers.load(stream, Record_name("Presentation %s", id.c_str()));
    triggers.set_clock(mission_clock);
}

void Presentation_table::read(qorIO_Stream& stream) {
    read_module_file_header(stream);
    const std::uint32_t wanted = read_record_count(stream, 4, 16, "presentations");
    presentations.reset();
    // Zero until the new array exists, so the count never outlives the old records.
    count = 0;
    if (wanted > 0) presentations = std::make_unique<Presentation[]>(wanted);
    count = static_cast<std::int32_t>(wanted);
    for (int i = 0; i < count; ++i) {
        qorRead_record record(stream, "presentation", i);
        presentations[i].read(stream);
    }
    // Must come last: the binding looks at the ids of the loaded records.
    bind_engine_codes();
}

void Presentation_table::bind_engine_codes() {
    ::bind_engine_codes(
        engine_presentation_names, engine_presentation_code_count, engine_codes, count,
        [this](int i) -> const qorString& { return presentations[i].id; },
        "WARNING: UNABLE TO MAP GAME PRESENTATION CODE: ");
}
