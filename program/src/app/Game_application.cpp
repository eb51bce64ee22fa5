#include "program/src/app/Game_application.h"

#include "program/src/app/Multiplayer_wiring.h"
#include "program/src/app/Program_module_service.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/driver/Network_frame.h"
#include "program/src/driver/Render_loop.h"
#include "program/src/missions/Mission.h"

// The steps of bringing a module in.
bool Program_session_module_service::network_thread_running() {
    return ::network_thread_running();
}

void Program_session_module_service::request_network_stop() {
    ::request_network_stop();
}

bool Program_session_module_service::wait_for_network_thread(int timeout_ms) {
    return ::wait_for_network_thread(timeout_ms);
}

// The tableaus hold render-target materials of the old module's resources.
void Program_module_service::clear_tableau_materials() {
    tableau_material_table.clear();
}

void Program_driver_service::drain_render_commands() {
    ::drain_render_commands();
}

// The game and the mission go next, and the thread reads them until its goodbyes are out: it is waited
// for however long that takes on a busy machine, as a module switch waits for it.
void Program_driver_service::end_session_by_player() {
    stop_session_network_thread();
}
