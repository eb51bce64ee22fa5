/*
 * Reads the mission template table and keeps, for each spawn group, the values as read beside a
 * working set. read_mission_templates sizes the table from a checked count, then each template
 * reads its own fields, its groups and its triggers in file order, so the order of the reads is
 * the file format. A group ends its read by copying what it read into the working fields, and
 * restore repeats that copy after they have been changed.
 */
#include "program/src/data/Mission_template.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>

Mission_template_group::Mission_template_group() {
    std::fill(std::begin(overrides), std::end(overrides), -1);
    std::fill(std::begin(current_overrides), std::end(current_overrides), -1);
}

void Mission_template_group::read(qorIO_Stream& stream) {
    std::fill(std::begin(overrides), std::end(overrides), -1);
    std::uint32_t value = 0;
    stream.read_uint(value);
    // A value above 2147483647 turns negative in the cast and becomes 0, while 200 becomes 127.
    entry_point = std::clamp(static_cast<std::int32_t>(value), 0, max_entry_point);
    stream.read_uint(flags_a);
    stream.read_uint(flags_b);
    stream.read_uint(flags_c);
    stream.read_uint(troop_count);
    stream.read_uint(value);
    // Checked before the loop, since overrides has room for 10 and a larger count would write past
    // its end.
    if (value > static_cast<std::uint32_t>(max_item_overrides))
        fatal_error("Too many item overrides: %d (max: %d)", static_cast<int>(value), max_item_overrides);
    override_count = static_cast<std::int32_t>(value);
    for (int i = 0; i < override_count; ++i) {
        stream.read_uint(value);
        overrides[i] = static_cast<std::int32_t>(value);
    }
    restore();
}

void Mission_template_group::restore() {
    current_flags_b = flags_b;
    current_override_count = override_count;
    // Copies all ten slots, so the -1 of the unused ones also replaces whatever the working copy
    // held beyond the count.
    std::copy(std::begin(overrides), std::end(overrides), std::begin(current_overrides));
}

void Mission_template::read(qorIO_Stream& stream) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    stream.read_string(name);
    stream.read_uint(flags);
    stream.read_uint(type);
    stream.read_string(description);
    // A group holds at least six numbers, the override count being the last, hence 6 tokens or 24
    // bytes. The overrides themselves may be absent.
    const std::uint32_t count =
        read_record_count(stream, 6, 24, Record_name("groups of mission template %s", id.c_str()));
    // Each record has its exhausted flag in the running mission; there are no more of those.
    if (count > static_cast<std::uint32_t>(max_spawn_records))
        fatal_error("Too many spawn records in mission template %s: %u (max: %d)", id.c_str(), count,
                    max_spawn_records);
    groups.reset();
    group_count = static_cast<std::int32_t>(count);
    if (count > 0) groups = std::make_unique<Mission_template_group[]>(count);
    for (int i = 0; i < group_count; ++i) {
        qorRead_record record(stream, "spawn group", i);
        groups[i].read(stream);
    }
    triggers.clock = mission_clock;
    triggers.load(stream, Record_name("Mission Template %s", id.c_str()));
    description.underscores_to_spaces();
}

void Mission_template::destroy() {
    groups.reset();
    group_count = 0;
    triggers = Trigger_list();
    id.clear();
    name.clear();
    description.clear();
}

void read_mission_templates(qorIO_Stream& stream) {
    read_module_file_header(stream);
    const std::uint32_t count = read_record_count(stream, 7, 28, "mission templates");
    // The old table goes before the new one is made, so a count of 0 leaves an empty table and not
    // the former one.
    mission_templates.reset();
    mission_template_count = 0;
    if (count == 0) return;
    mission_templates = std::make_unique<Mission_template[]>(count);
    mission_template_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < mission_template_count; ++i) {
        qorRead_record record(stream, "mission template", i);
        mission_templates[i].read(stream);
    }
}
