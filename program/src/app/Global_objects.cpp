// The program's own global objects, made before main after every global object of the libraries.
#include "program/src/app/Global_objects.h"

#include "program/src/app/Game_application.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_folders.h"
#include "program/src/shell/Module_list.h"
#include "program/src/shell/Named_mutex.h"
#include "program/src/shell/Program_entry.h"
#include "qor/core/Static_init.h"

namespace {

Module_list_services module_list_services() {
    Module_list_services s;
    s.enter_program_folder = [] { enter_program_folder(); };
    s.list_module_folders = list_module_folders;
    s.set_current_module = set_current_module;
    s.clear_game = clear_current_game;
    s.create_mission = create_mission;
    s.destroy_mission = destroy_mission;
    return s;
}

// "has_game_started": made, not held; the start-up takes and releases it once.
class Game_started_mutex : public Named_mutex {
  public:
    Game_started_mutex() {
        bool existed = false;
        create(game_started_mutex_name, existed);
    }
};

} // namespace

Module_list module_list SORV_GLOBAL_ORDER(module_list){module_list_services()};
Game_application game_application SORV_GLOBAL_ORDER(application);

namespace {
Game_started_mutex game_started SORV_GLOBAL_ORDER(game_started_mutex);
} // namespace

Named_mutex& game_started_mutex() {
    return game_started;
}
