// The program's module provider. Each method sits with the wiring of what it reaches: the module data's
// in Program_hooks.cpp, the steps of bringing a module in in Game_application.cpp, the UI frames' in
// Ui_wiring.cpp.
#pragma once

#include "program/src/services/Module_service.h"

class Program_module_service : public Module_service {
  public:
    const char* module_name() override;
    bool set_current_module(const char* name) override;
    void free_module_tables() override;
    bool network_thread_running() override;
    void request_network_stop() override;
    bool wait_for_network_thread(int timeout_ms) override;
    void clear_tableau_materials() override;
    void drain_render_commands() override;
    void build_ui_frames() override;
    void update_id_bit_widths() override;
    void build_generator_head() override;
    void release_heads() override;
};
