// The player's agent in a network battle: a slot's binding to an agent, done on the host and repeated
// on every client, and the start of a use the player asked for.
#include "program/src/missions/Mission.h"

#include "program/src/agents/Agent.h"
#include "program/src/data/Game.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission_object_use.h"
#include "program/src/services/Program_context.h"

void Mission::bind_player_agent(int slot, int agent) {
    Agent* a = agent_at(agent);
    if (!a) return;
    a->player_no = slot;
    const int local = program_context().session().local_player_slot();
    if (slot >= 0 && slot == local) {
        a->controller = controller_player;
        player_agent = agent;
        face_player_heading = 1;
        camera_point = a->position;
        if (current_game) current_game->player_troop = a->troop_no;
        program_context().client_link().empty_prediction_rings();
        refresh_player_agent_meshes();
    } else {
        a->controller = controller_none;
    }
    const int role = current_network_role();
    if (role == role_single_player || (is_host_role(role) && slot >= 0)) {
        if (slot >= 0) a->set_team_record_index(slot);
        const int record = a->get_team_record_index();
        if (record >= 0 && record < static_cast<int>(teams.size()))
            teams[static_cast<std::size_t>(record)].assign_division_leaders(agent, false);
    }
    // The slot's record; a host tells every player.
    program_context().session().set_player_slot_agent(slot, agent);
    program_context().host_messages().send_player_agent(slot, agent);
}

void Mission::begin_local_use(int object) {
    Battle_screen_globals& g = screen_globals;
    // Only the use this machine's player asked for starts.
    if (!g.use_requested) return;
    g.use_requested = 0;
    Agent* agent = agent_at(player_agent);
    if (!agent || !mission_objects.is_valid(object)) return;
    const int kind = mission_objects.record_at(object)->sub_kind_id;
    if (kind < 0 || kind >= scene_prop_kind_count) return;
    set_used_mission_object(*agent, object);
    const float use_time = scene_prop_kinds[kind].get_use_time(agent->use_time_multiplier);
    if (use_time > 0.0f) {
        use_progress = 0.0f;
        agent->use_timer.reset(-use_time);
    }
}
