#include "program/src/app/Presentation_wiring.h"

#include "program/src/app/Ui_wiring.h"

#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/script/Script_meshes.h"
#include "qor/core/App_globals.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/Ui_hooks.h"

// Over a battle the mission window's presentations answer, whichever runtime is current.
int Program_ui_service::mission_presentation_shown(int presentation) {
    if (window_manager.current_window_id() != window_tactical) return -1;
    const auto* window = static_cast<const Tactical_window*>(window_manager.window(window_tactical));
    if (!window) return 0;
    for (const Presentation_runtime* runtime : window->presentations)
        if (runtime && runtime->presentation == presentation) return 1;
    return 0;
}

int Program_ui_service::running_presentation_overlay_count() {
    return current_presentation_runtime ? static_cast<int>(current_presentation_runtime->overlays.size())
                                        : -1;
}

void install_presentation_hooks() {
    install_ui_provider();
    Presentation_hooks& h = presentation_hooks;
    h.presentation_record = [](int presentation, std::uint32_t& flags, int& background_mesh) {
        if (presentation < 0 || presentation >= presentation_table.count) return false;
        const Presentation& record = presentation_table.presentations[presentation];
        flags = record.flags;
        background_mesh = static_cast<int>(record.mesh);
        return true;
    };
    h.fire_event = [](int presentation, int event) {
        if (presentation >= 0 && presentation < presentation_table.count)
            presentation_table.presentations[presentation].triggers.fire(event);
    };
    h.set_trigger_parameter = [](int n, std::int64_t value) {
        if (n >= 1 && n <= trigger_parameter_count) trigger_parameters[n - 1] = value;
    };
    h.set_string_register = [](int n, const qorString& text) {
        if (n >= 0 && n < register_count) game_session().string_registers[n] = text;
    };
    h.create_module_mesh = create_module_mesh;
    h.tableau_instance = get_tableau_instance;
    h.create_item_display_meshes = [](int item_kind, float size, qorMesh*(&out)[3]) {
        Item item;
        item.set_kind(item_kind);
        out[0] = item.create_display_mesh(size, current_game ? current_game->player_troop : -1);
        return 1;
    };
    ui_hooks.create_tableau_mesh = create_tableau_mesh;
    ui_hooks.interface_hidden = [] { return current_game && current_game->interface_hidden != 0; };
}
