// The module records the engine itself uses, found by fixed identifiers after each table is read:
// particle systems for weather and effects, presentations for the start and escape screens,
// tableaus for portraits and inventory pictures. Each code table holds the record index, or -1 when
// the module has none (the engine then does without).
#pragma once

#include <cstdint>

constexpr int engine_particle_code_count = 11;
constexpr int engine_presentation_code_count = 7;
constexpr int engine_tableau_code_count = 5;
// Codes of engine_tableau_names the screens draw with.
constexpr int tableau_code_character_sheet = 0; // "tab_game_character_sheet"
constexpr int tableau_code_party_window = 2;    // "tab_game_party_window"

extern const char* const engine_particle_system_names[engine_particle_code_count];  // constant table
extern const char* const engine_presentation_names[engine_presentation_code_count]; // constant table
extern const char* const engine_tableau_names[engine_tableau_code_count];           // constant table

// For each code, the first record (in index order) whose identifier equals the code's name, case
// and length included; a code without one gets -1 and the log line "<warning><name>\n".
// id_of(i) gives record i's identifier.
template <class Id_of>
void bind_engine_codes(const char* const* names, int code_count, std::int32_t* codes, int record_count,
                       Id_of id_of, const char* warning);

void log_unbound_engine_code(const char* warning, const char* name);

template <class Id_of>
void bind_engine_codes(const char* const* names, int code_count, std::int32_t* codes, int record_count,
                       Id_of id_of, const char* warning) {
    for (int code = 0; code < code_count; ++code) {
        codes[code] = -1;
        for (int i = 0; i < record_count; ++i)
            if (id_of(i) == names[code]) {
                codes[code] = i;
                break;
            }
        if (codes[code] < 0) log_unbound_engine_code(warning, names[code]);
    }
}
