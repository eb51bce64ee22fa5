/*
 * Checks module names, finds the folders under Modules/ and opens game files through the
 * platform's path resolver. Each function here that takes a module name passes it through
 * is_safe_module_name before building a path from it. set_current_module only records the name and
 * path; loading is left to the caller.
 */
#include "program/src/data/Module_folders.h"

#include "platform/system/Path_resolver.h"
#include "platform/system/User_folders.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/shell/Module_paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

bool is_safe_module_name(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p) {
        // Unsigned, because bytes of 128 and above are negative in a signed char and would fail
        // the test against 32.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == '/' || c == '\\') return false;
    }
    return true;
}

bool set_current_module(const char* name) {
    if (!is_safe_module_name(name)) return false;
    current_module_name = name;
    current_module_path = module_file_path(name).c_str();
    return true;
}

bool module_exists(const char* name) {
    if (!is_safe_module_name(name)) return false;
    return platform::file_exists(module_file_path(name, "module.ini"));
}

void list_module_folders(qorString (&names)[max_module_count], int& count) {
    count = 0;
    std::vector<std::string> entries;
    std::error_code error;
    // The error code form does not throw on a missing folder: the loop ends at once and the list
    // stays empty.
    for (std::filesystem::directory_iterator it(platform::resolve_path("Modules"), error), end;
         !error && it != end; it.increment(error))
        entries.push_back(it->path().filename().string());
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> taken;
    for (const std::string& entry : entries) {
        // Stops at the size of names. The first 32 in name order are kept and then written
        // backwards, so a, b, c comes out as c, b, a.
        if (static_cast<int>(taken.size()) == max_module_count) break;
        if (module_exists(entry.c_str())) taken.push_back(entry);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        names[count++] = it->c_str();
}

std::FILE* open_game_file(const std::string& path, const char* mode) {
    return std::fopen(platform::resolve_path(path).c_str(), mode);
}

// module.ini's declared versions; the keys it lacks leave the values as they are.
bool read_module_version_bounds(const char* name, int& min, int& max) {
    if (!is_safe_module_name(name)) return false;
    const std::string path = module_file_path(name, "module.ini");
    std::FILE* file = open_game_file(path, "r");
    if (!file) return false;
    // A table of its own, so the current module's ini data stays untouched while another module is
    // examined.
    auto table = std::make_unique<Ini_pair_table>();
    table->read_file(file, path.c_str());
    std::fclose(file);
    const int min_index = table->find_key("works_with_version_min");
    if (min_index >= 0) min = ini_int(table->pairs[min_index].value.c_str());
    const int max_index = table->find_key("works_with_version_max");
    if (max_index >= 0) max = ini_int(table->pairs[max_index].value.c_str());
    return true;
}
