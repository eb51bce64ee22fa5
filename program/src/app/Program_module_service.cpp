#include "program/src/app/Program_module_service.h"

#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/driver/Network_frame.h"
#include "program/src/driver/Render_loop.h"

// The module data.
void Program_module_service::list_module_folders(qorString (&names)[32], int& count) {
    ::list_module_folders(names, count);
}

bool Program_module_service::set_current_module(const char* name) {
    return ::set_current_module(name);
}

void Program_module_service::clear_game() {
    clear_current_game();
}

void Program_module_service::reload_language_tables() {
    ::reload_language_tables();
}

void Program_module_service::free_module_tables() {
    free_module_text_tables();
}

// The tableaus hold render-target materials of the old module's resources.
void Program_module_service::clear_tableau_materials() {
    tableau_material_table.clear();
}

// The network thread: a module switch waits for it, and the loader sizes the session's ids.
bool Program_session_module_service::network_thread_running() {
    return ::network_thread_running();
}

void Program_session_module_service::request_network_stop() {
    ::request_network_stop();
}

bool Program_session_module_service::wait_for_network_thread(int timeout_ms) {
    return ::wait_for_network_thread(timeout_ms);
}

void Program_session_module_service::update_id_bit_widths() {
    update_network_id_bit_widths();
}

// The driver.
void Program_driver_service::drain_render_commands() {
    ::drain_render_commands();
}

// The game and the mission go next, and the thread reads them until its goodbyes are out: it is waited
// for however long that takes on a busy machine, as a module switch waits for it.
void Program_driver_service::end_session_by_player() {
    stop_session_network_thread();
}

// The head builder.
void Program_head_builder_service::build_generator_head() {
    ::build_generator_head();
}

// The face cache's heads are the old skins'.
void Program_head_builder_service::release_heads() {
    release_generator_head();
    face_mesh_cache.delete_meshes();
}
