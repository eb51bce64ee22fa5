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

class Program_module_list_services : public Module_list_services {
  public:
    void enter_program_folder() override { ::enter_program_folder(); }
    void list_module_folders(qorString (&names)[32], int& count) override {
        ::list_module_folders(names, count);
    }
    bool set_current_module(const char* name) override { return ::set_current_module(name); }
    void clear_game() override { clear_current_game(); }
    void create_mission() override { ::create_mission(); }
    void destroy_mission() override { ::destroy_mission(); }
};

// Made on first use, before the list, so it ends after the list has deleted its mission.
Module_list_services& module_list_services() {
    static Program_module_list_services services;
    return services;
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
