// The script virtual machine's shared state: the interpreter words, the error report every opcode
// ends in, and the hooks through which the script engine asks higher subsystems (missions,
// multiplayer, presentations) about their objects. The value cells are in Script_variables.h.
#pragma once

#include "program/src/data/Script_variables.h"
#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"

#include <cstdint>

class qorEntity;
class qorMesh;
class qorMeta_mesh;

// Interpreter words. The interpreter runs on the main thread only.
extern std::int32_t vm_current_opcode;    // whole word for executed statements, bare for control ones
extern std::int32_t vm_current_statement; // index in its block
extern std::int32_t vm_error_flag;        // 1 once report_script_error ran; cleared per statement/run
extern std::int32_t vm_or_chain;          // 1 while an "or" chain has been satisfied
// 1 when an operand named a cell outside its array: the statement fails instead of touching memory.
extern std::int32_t vm_operand_fault;

constexpr std::uint32_t script_error_colour = 0xFFFF5555u;

// Formats "%s; LINE NO: %d:" with the current statement, shows it in the message log, writes it to
// the log and raises vm_error_flag. Never stops the script.
void report_script_error(const char* message);
// printf-style front end of report_script_error (at most 512 characters).
void report_script_error_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "At %s." with a block name, to the message log and the log.
void report_block_name(const qorString& block_name);

// Interpreter words and every cell back to their start (tests; a new process starts this way).
void reset_script_vm();

// What the script engine needs of subsystems above it; each sets its entries at start-up. An unset
// entry answers "no such object": no mission, single player, no presentation running.
struct Script_hooks {
    // The UI manager's on-screen message log.
    void (*display_message)(const char* text, std::uint32_t colour) = nullptr;

    // The running mission's agent pool: high-water count, in-use test and position.
    int (*agent_count)() = nullptr;
    bool (*is_agent_in_use)(int agent) = nullptr;
    qorVector (*agent_position)(int agent) = nullptr;
    // The running mission's mission-object (scene prop instance) pool.
    int (*mission_object_count)() = nullptr;
    bool (*is_mission_object_in_use)(int object) = nullptr;
    int (*mission_object_kind)(int object) = nullptr; // scene prop kind

    // 0 single player, 1 client, 2 and 3 host.
    int (*network_role)() = nullptr;
    // Player slot in state 2 (connected).
    bool (*is_player_active)(int player) = nullptr;
    bool (*is_team_record_active)(int team_record) = nullptr;

    // Overlays of the presentation that is running, -1 when none runs.
    int (*running_presentation_overlay_count)() = nullptr;

    // The slot array of an object of a slot kind (Slot_opcodes.cpp) whose records are kept outside
    // the Game's tables: parties, party templates, agents, item kinds, multiplayer players, team
    // records and prop instances. The id has been validated; null when the object keeps none.
    Slot_array* (*object_slots)(int kind, int id) = nullptr;

    // Event subjects (Trigger_events.h): entities of a prop instance, of an agent's body (null when
    // the agent is not in use) and of a missile; the wield bone of the item kind in an agent's
    // equipment slot (-1 none); the first meta mesh and first mesh of an entity.
    qorEntity* (*prop_instance_entity)(int instance) = nullptr;
    qorEntity* (*agent_body_entity)(int agent) = nullptr;
    qorEntity* (*missile_entity)(int missile) = nullptr;
    int (*agent_item_wield_bone)(int agent, int equipment_slot) = nullptr;
    qorMeta_mesh* (*entity_first_meta_mesh)(qorEntity* entity) = nullptr;
    qorMesh* (*entity_first_mesh)(qorEntity* entity) = nullptr;
};

extern Script_hooks script_hooks;
