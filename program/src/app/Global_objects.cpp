// The program's own objects and the storage of the one application object, which Program_objects makes
// and ends.
#include "program/src/app/Global_objects.h"

#include "program/src/app/Game_application.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_folders.h"
#include "program/src/shell/Module_list.h"
#include "program/src/driver/Named_mutex.h"
#include "program/src/driver/Program_entry.h"

#include <memory>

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

// "has_game_started": made, not held; the start-up takes and releases it once.
class Game_started_mutex : public Named_mutex {
  public:
    Game_started_mutex() {
        bool existed = false;
        create(game_started_mutex_name, existed);
    }
};

// Room for the application, which Program_objects constructs into and destroys: the name stays bound to
// it for the whole run, the object lives only between the two.
union Application_storage {
    constexpr Application_storage() : none() {}
    ~Application_storage() {}
    char none;
    Program_application object;
};
constinit Application_storage application_storage;

struct Application_lifetime {
    Application_lifetime() { std::construct_at(&application_storage.object); }
    ~Application_lifetime() { std::destroy_at(&application_storage.object); }
    Application_lifetime(const Application_lifetime&) = delete;
    Application_lifetime& operator=(const Application_lifetime&) = delete;
};

} // namespace

constinit Program_application& game_application = application_storage.object;

// Made in the order of the members and ended in the reverse.
struct Program_objects::Parts {
    Program_module_list_services services; // outlives the list, which deletes its mission through it
    Module_list modules{services};
    Application_lifetime application;
    Game_started_mutex game_started;
};

Program_objects::Program_objects() : parts_(std::make_unique<Parts>()) {}

Program_objects::~Program_objects() = default;

Module_list& Program_objects::modules() {
    return parts_->modules;
}

Named_mutex& Program_objects::game_started_mutex() {
    return parts_->game_started;
}
