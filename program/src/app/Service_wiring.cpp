/*
 * Guards the program's tables of function pointers twice: static_asserts stop the build when a
 * table's size no longer matches the count noted here, and a run-time list tells which entries are
 * still null. service_entries reads the live globals agent_steps and achievement_manager into
 * pairs of name and flag, and unwired_service_entries keeps the names whose flag is false. The
 * flags show the moment of the call, so the check means something only after the tables have been
 * filled.
 */
#include "program/src/app/Service_wiring.h"

#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_steps.h"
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

// With 8-byte pointers the 29 entries make 232 bytes; a thirtieth makes 240 and the assert fails.
// The assert does not look at the list in service_entries, so a new entry needs both a higher
// count here and its own line there. Replacing one entry by another keeps the size, but the old
// name in the list then stops compiling.
SORV_HOOK_TABLE(Agent_steps, 29);

// The size of a record with other data says nothing about its pointers, so this assert only
// requires a positive count and a complete type. The 1 stands for cheat_mode, the record's single
// line in service_entries.
SORV_HOOK_RECORD(Achievement_manager, 1);

// These asserts hold for any complete type; the string is where the reason for leaving the type
// out of service_entries is written down. A type whose pointers start-up comes to fill belongs
// under one of the two macros above, with its entries added to the list.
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

// Joins the two names into one literal: agent_steps and set_action give "agent_steps.set_action",
// paired with whether agent_steps.set_action is non-null. The name in the report thus cannot
// differ from the member tested, and a misspelt member does not compile. Literals last as long as
// the program, so the plain pointer in Service_entry stays valid after the vector is gone.
#define SORV_SERVICE_ENTRY(service, name)                                                                    \
    Service_entry {                                                                                          \
#service "." #name, service.name != nullptr                                                          \
    }

// Builds a new vector at each call, so an entry filled afterwards still reads false in a list
// taken earlier. The order of the lines is also the order of the names that
// unwired_service_entries returns.
std::vector<Service_entry> service_entries() {
    return {
        SORV_SERVICE_ENTRY(agent_steps, predict_frame_time),
        SORV_SERVICE_ENTRY(agent_steps, can_use_mission_object),
        SORV_SERVICE_ENTRY(agent_steps, set_used_mission_object),
        SORV_SERVICE_ENTRY(agent_steps, complete_mission_object_use),
        SORV_SERVICE_ENTRY(agent_steps, update_label_visibility),
        SORV_SERVICE_ENTRY(agent_steps, update_ai),
        SORV_SERVICE_ENTRY(agent_steps, apply_ai_input),
        SORV_SERVICE_ENTRY(agent_steps, receive_blows),
        SORV_SERVICE_ENTRY(agent_steps, update_couch_readiness),
        SORV_SERVICE_ENTRY(agent_steps, update_wielding),
        SORV_SERVICE_ENTRY(agent_steps, rebuild_model),
        SORV_SERVICE_ENTRY(agent_steps, refresh_wielded_items),
        SORV_SERVICE_ENTRY(agent_steps, refresh_player_agent_meshes),
        SORV_SERVICE_ENTRY(agent_steps, set_action),
        SORV_SERVICE_ENTRY(agent_steps, carried_at_position_10),
        SORV_SERVICE_ENTRY(agent_steps, update_movement_control),
        SORV_SERVICE_ENTRY(agent_steps, update_riding_posture),
        SORV_SERVICE_ENTRY(agent_steps, player_division_selection),
        SORV_SERVICE_ENTRY(agent_steps, kick_hit),
        SORV_SERVICE_ENTRY(agent_steps, update_facing),
        SORV_SERVICE_ENTRY(agent_steps, update_weapon_action),
        SORV_SERVICE_ENTRY(agent_steps, update_ranged_weapon),
        SORV_SERVICE_ENTRY(agent_steps, move_step),
        SORV_SERVICE_ENTRY(agent_steps, update_ranged_aim),
        SORV_SERVICE_ENTRY(agent_steps, replicate_float),
        SORV_SERVICE_ENTRY(agent_steps, update_animation),
        SORV_SERVICE_ENTRY(agent_steps, place_rider_on_horse),
        SORV_SERVICE_ENTRY(agent_steps, finish_dying),
        SORV_SERVICE_ENTRY(agent_steps, update_ragdoll),
        SORV_SERVICE_ENTRY(achievement_manager, cheat_mode),
    };
}

#undef SORV_SERVICE_ENTRY

// An empty result means that each listed entry is filled. If only set_action and cheat_mode were
// null, it would return "agent_steps.set_action" and then "achievement_manager.cheat_mode".
std::vector<std::string> unwired_service_entries() {
    std::vector<std::string> unwired;
    // The temporary vector lives until the loop ends, and each name kept is copied into a string
    // of its own.
    for (const Service_entry& e : service_entries())
        if (!e.set) unwired.push_back(e.name);
    return unwired;
}
