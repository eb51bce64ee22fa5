// The program's providers of what bringing a module in asks above the shell, and of what the libraries
// below ask of the driver. Their methods are in Program_module_service.cpp; Program_hooks.cpp installs
// them on the program context.
#pragma once

#include "program/src/services/Driver_service.h"
#include "program/src/services/Head_builder_service.h"
#include "program/src/services/Module_service.h"
#include "program/src/services/Session_module_service.h"

class Program_module_service : public Module_service {
  public:
    void list_module_folders(qorString (&names)[32], int& count) override;
    bool set_current_module(const char* name) override;
    void clear_game() override;
    void free_module_tables() override;
    void clear_tableau_materials() override;
    void reload_language_tables() override;
};

class Program_session_module_service : public Session_module_service {
  public:
    bool network_thread_running() override;
    void request_network_stop() override;
    bool wait_for_network_thread(int timeout_ms) override;
    void update_id_bit_widths() override;
};

class Program_driver_service : public Driver_service {
  public:
    void drain_render_commands() override;
    void end_session_by_player() override;
};

class Program_head_builder_service : public Head_builder_service {
  public:
    void build_generator_head() override;
    void release_heads() override;
};
