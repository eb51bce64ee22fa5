// The module's skills (skills.txt): a fixed global table of 42 whose maximum levels cap every
// troop's level in each skill.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

class qorIO_Stream;

constexpr int skill_count = 42;
constexpr std::uint32_t skill_flags_not_given = 256; // a skill the file leaves out

struct Skill {
    qorString description;
    qorString name;
    qorString id;
    std::uint32_t max_level = 0;
    std::uint32_t current_max_level = 0; // restored from save games; the character screen's cap
    std::uint32_t flags = 0;             // bits 0-3: the attribute the skill rests on

    void clear();
};

// The module's data (Module_data.h): made anew with another module.
extern Skill (&skills)[skill_count];

// The count and the first min(count, 42) skills (the rest of a longer file is left unread); skills
// the file does not give are cleared with flags 256.
void read_skills(qorIO_Stream& stream);
