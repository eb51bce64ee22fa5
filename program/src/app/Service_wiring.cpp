#include "program/src/app/Service_wiring.h"

#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_movement.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Gait_actions.h"
#include "program/src/agents/Riding.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Skin.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Module_list.h"
#include "program/src/shell/Program_entry.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/App_globals.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Render_to_texture.h"
#include "qor/scene/qorBody_part.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Save_files.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Configuration_dialog.h"
#include "program/src/shell/Language_question.h"
#include "qor/core/qorError.h"
#include "qor/render/Context_setup.h"
#include "qor/render/Post_effects.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorPool.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorInventory_widgets.h"
#include "qor/ui/qorWidget_base.h"

#include <algorithm>

// Every struct of function pointers in program/, qor/ and platform/ is listed here, once (the build runs
// cmake/check_hook_tables.cmake over the headers and stops at one that is missing or whose count of entries
// changed). A table the program fills at start-up is all function pointers: its size is checked as well,
// and each of its entries is listed in service_entries below.
#define SORV_HOOK_TABLE(type, entries)                                                                       \
    static_assert(sizeof(type) == (entries) * sizeof(void*), "an entry of " #type " is missing below")
// A record of other data that also carries function pointers the program fills at start-up: its entries
// are listed in service_entries below.
#define SORV_HOOK_RECORD(type, entries) static_assert((entries) > 0 && sizeof(type) > 0, #type)
// Function pointers the start-up wiring does not fill: per object, per call or per view, with the reason.
#define SORV_NOT_A_HOOK_TABLE(type, why) static_assert(sizeof(type) > 0, why)

SORV_HOOK_TABLE(Movement_hooks, 12);
SORV_HOOK_TABLE(Character_model_hooks, 4);

SORV_HOOK_RECORD(Achievement_manager, 1);

SORV_NOT_A_HOOK_TABLE(Battle_context, "each battle sets its team relation rule when it starts");
SORV_NOT_A_HOOK_TABLE(Configuration_services, "filled where the launcher's dialog is opened");
SORV_NOT_A_HOOK_TABLE(Launcher_services, "filled from the providers where the launcher is opened");
SORV_NOT_A_HOOK_TABLE(Language_question_services, "filled where the language question is asked");
SORV_NOT_A_HOOK_TABLE(Module_list_services, "filled where the module list is made");
SORV_NOT_A_HOOK_TABLE(Error_report_hooks, "handed whole to set_error_report_hooks at start-up");
SORV_NOT_A_HOOK_TABLE(Text_image_placer, "a caller's markup handling for one text");
SORV_NOT_A_HOOK_TABLE(qorPool, "a pool's per-item initialiser");
SORV_NOT_A_HOOK_TABLE(qorPool_list, "a pool list's per-item initialiser");
SORV_NOT_A_HOOK_TABLE(Inventory_screen, "set by the inventory window that builds the screen");
SORV_NOT_A_HOOK_TABLE(Mesh_scaling_member, "each widget kind's own rescaling steps");

#define SORV_SERVICE_ENTRY(service, name)                                                                    \
    Service_entry {                                                                                          \
#service "." #name, service.name != nullptr                                                          \
    }

std::vector<Service_entry> service_entries() {
    return {
        SORV_SERVICE_ENTRY(movement_hooks, send_jump),
        SORV_SERVICE_ENTRY(movement_hooks, send_kick),
        SORV_SERVICE_ENTRY(movement_hooks, send_rider_link),
        SORV_SERVICE_ENTRY(movement_hooks, may_kick),
        SORV_SERVICE_ENTRY(movement_hooks, start_kick),
        SORV_SERVICE_ENTRY(movement_hooks, division_stance),
        SORV_SERVICE_ENTRY(movement_hooks, refresh_labels),
        SORV_SERVICE_ENTRY(movement_hooks, send_cell_step),
        SORV_SERVICE_ENTRY(movement_hooks, set_position_offset),
        SORV_SERVICE_ENTRY(movement_hooks, send_fall),
        SORV_SERVICE_ENTRY(movement_hooks, ground_height),
        SORV_SERVICE_ENTRY(movement_hooks, display_message),
        SORV_SERVICE_ENTRY(character_model_hooks, build_head),
        SORV_SERVICE_ENTRY(character_model_hooks, fit_mesh_to_head),
        SORV_SERVICE_ENTRY(character_model_hooks, choose_equipment),
        SORV_SERVICE_ENTRY(character_model_hooks, player_face),
        SORV_SERVICE_ENTRY(achievement_manager, cheat_mode),
    };
}

#undef SORV_SERVICE_ENTRY

// Entries the program leaves empty on purpose: an empty one has a meaning of its own, and tests fill it
// to stand in for the system.
const std::vector<Test_seam> test_seams = {
    {"movement_hooks.ground_height", "empty: the scene's ground"},
};

namespace {

bool is_test_seam(const char* name) {
    return std::any_of(test_seams.begin(), test_seams.end(),
                       [&](const Test_seam& seam) { return std::string(seam.name) == name; });
}

} // namespace

std::vector<std::string> unwired_service_entries() {
    std::vector<std::string> unwired;
    for (const Service_entry& e : service_entries())
        if (!e.set && !is_test_seam(e.name)) unwired.push_back(e.name);
    return unwired;
}

std::vector<std::string> filled_test_seams() {
    std::vector<std::string> filled;
    for (const Service_entry& e : service_entries())
        if (e.set && is_test_seam(e.name)) filled.push_back(e.name);
    return filled;
}
