/*
 * Fills the fixed skill table from a stream. Entries beyond those the file gives are cleared, so
 * nothing from an earlier load remains.
 */
#include "program/src/data/Skill.h"

#include "program/src/data/Module_record_io.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>

void Skill::clear() {
    description.clear();
    name.clear();
    id.clear();
    max_level = 0;
    current_max_level = 0;
    flags = skill_flags_not_given;
}

void read_skills(qorIO_Stream& stream) {
    std::uint32_t count = 0;
    stream.read_uint(count);
    // Compared as unsigned before the cast, so a huge count gives 42 and not a negative number.
    const int given = static_cast<int>(std::min<std::uint32_t>(count, skill_count));
    for (int i = 0; i < given; ++i) {
        Skill& skill = skills[i];
        qorRead_record record(stream, "skill", i, &skill.id);
        stream.read_string(skill.id);
        read_display_name(stream, skill.name);
        stream.read_uint(skill.flags);
        stream.read_uint(skill.max_level);
        // The current cap starts equal to the file's maximum.
        skill.current_max_level = skill.max_level;
        read_display_name(stream, skill.description);
    }
    for (int i = given; i < skill_count; ++i)
        skills[i].clear();
}
