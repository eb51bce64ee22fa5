// Where a module's files live: every module is a folder of its own below "Modules/" in the program
// folder, and every path into one is made here.
#pragma once

#include <string>
#include <string_view>

// "Modules/<name>/<file>"; without a file, the module's folder "Modules/<name>/". The name is taken as
// it is: callers that got it from outside check it first (is_safe_module_name).
inline std::string module_file_path(std::string_view name, std::string_view file = {}) {
    std::string path = "Modules/";
    path.append(name).append(1, '/').append(file);
    return path;
}
