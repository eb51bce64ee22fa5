// Module folders: "Modules/<name>/" with a module.ini, and the module the program runs.
#pragma once

#include "qor/core/qorString.h"

#include <cstdio>
#include <string>

constexpr int max_module_count = 32;

// The current module's folder name and its path "Modules/<name>/", which every module file is
// opened under. Both are the module's data (Module_data.h): another module starts with neither.
extern qorString& current_module_name;
extern qorString& current_module_path;

// Makes a module current (its name and path); a name that is not a plain folder name is refused.
bool set_current_module(const char* name);

// A name that stays inside "Modules/": not empty, no '/' or '\', not "." or "..", no control bytes.
// Module names also come from server lists and the command line.
bool is_safe_module_name(const char* name);

// The module's "works_with_version_min" and "works_with_version_max", left as they are for a key its
// module.ini lacks; false when it has no module.ini (or the name is not safe).
bool read_module_version_bounds(const char* name, int& min, int& max);

// True when "Modules/<name>/module.ini" exists (nothing is opened).
bool module_exists(const char* name);

// The module folders, at most 32, the last found first; count receives their number. Folders are
// taken in name order, so the list is the same on every machine.
void list_module_folders(qorString (&names)[max_module_count], int& count);

// Opens a file of the program folder or a module (paths written with '/' or '\', matched ignoring
// case as on the system the modules are made on).
std::FILE* open_game_file(const std::string& path, const char* mode);
