#include "program/src/shell/Module_list.h"

#include "program/src/shell/Frame_step.h"
#include "qor/core/Registry_settings.h"

#include <climits>
#include <string>
#include <unistd.h>

Module_list::Module_list(const Module_list_services& services) : services_(services) {
    if (services_.enter_program_folder) services_.enter_program_folder();
    if (services_.list_module_folders) services_.list_module_folders(names, count);
    if (count > 0 && services_.set_current_module) {
        services_.set_current_module(names[0].c_str());
        qorString last;
        registry_settings.read_string(last_module_value, last);
        if (!last.is_empty()) services_.set_current_module(last.c_str());
    }
    typed_character = -1;
    game_quit_requested = false;
    if (services_.clear_game) services_.clear_game();
    if (services_.create_mission) services_.create_mission();
}

void Module_list::destroy() {
    if (services_.destroy_mission) services_.destroy_mission();
    services_ = Module_list_services{};
    for (qorString& name : names)
        name.clear();
    count = 0;
}

bool enter_program_folder() {
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return false;
    std::string folder(path, static_cast<std::size_t>(length));
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return false;
    folder.resize(slash == 0 ? 1 : slash);
    return ::chdir(folder.c_str()) == 0;
}
