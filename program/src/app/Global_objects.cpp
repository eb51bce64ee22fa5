// The program's own objects and the storage of the one application object, which Program_objects makes
// and ends.
#include "program/src/app/Global_objects.h"

#include "program/src/app/Game_application.h"
#include "program/src/app/Program_hooks.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Module_list.h"
#include "program/src/driver/Named_mutex.h"
#include "program/src/driver/Program_entry.h"

#include <memory>

namespace {

// The module list is made before main installs the program's providers: the two it asks go in first.
struct Module_list_providers {
    Module_list_providers() { install_module_list_providers(program_context()); }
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
    Module_list_providers providers;
    Module_list modules{program_context(), true}; // deletes its mission through the context's provider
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
