// The opcode families that reach the running battle: its agents, teams and divisions. They live
// beside the Mission and register their bodies at start-up.
#pragma once

class Agent;
class Mission_object_record;
struct Opcode_call;

void register_agent_opcodes();
void register_agent_property_opcodes();
void register_agent_ai_opcodes();
void register_agent_combat_opcodes();
void register_team_opcodes();
void register_tableau_figure_opcodes();
void register_prop_instance_opcodes();
void register_mission_camera_opcodes();
void register_mission_look_opcodes();
void register_prop_mesh_opcodes();
void register_position_scene_opcodes();
void register_mission_spawn_opcodes();
// All of them.
void register_battle_opcodes();

// The agent that operand i names, after the agent check (its message on failure); null then.
Agent* checked_agent(const Opcode_call& call, int i);
// The prop instance that operand i names, after the prop instance check; null then.
Mission_object_record* checked_prop(const Opcode_call& call, int i);
