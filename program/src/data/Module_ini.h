// module.ini: turns the current module's pairs into module_settings and the further settings below,
// one pair per call so that the loader can spread the work over frames.
#pragma once

#include <cstdint>

// Further settings a module.ini gives, outside the Module_settings record.
// The values below are the module's data (Module_data.h): made anew with another module.
extern float &map_min_x, &map_min_y, &map_max_x, &map_max_y; // campaign map bounds
// Whether the character screen shows each weapon proficiency, in proficiency order.
constexpr int weapon_proficiency_count = 7;
extern int (&display_wp)[weapon_proficiency_count];
extern int& module_version;
extern int& compatible_module_version;
extern int& compatible_savegame_module_version;
// Diagnostics switches: 0 at start, kept from one module load to the next and over a module switch (a
// part of the program context of their own).
extern int& give_performance_warnings;
extern int& dont_supress_initial_warnings;
extern int& disable_moveable_flag_optimization;

// Name of the compatibility file in the program folder, applied after the module.ini of a module
// that does not declare compatible_with_holdrin.
constexpr const char* compatibility_file_name = "holdrin_compatibility.ini";

// Applies entry `index` of module_ini_table; index 0 first puts every setting back to its default,
// and the last entry finishes (compatibility file, mesh set-up). A negative index applies the whole
// table at once. A table without entries finishes at index 0.
void process_module_ini(int index);

// Applies one pair of module_ini_table, or of compatibility_ini_table with `compatibility`. An index
// outside the table does nothing. Unknown keys are logged and skipped; a count that is negative is
// a fatal error naming the file and the line.
void apply_module_ini_key(int index, bool compatibility);
