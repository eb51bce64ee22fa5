// What a player asks of its own agent: dropping the wielded item and using mission objects. The
// server acts on the request; the client sends it, and its chat lines.
#include "program/src/multiplayer/Packet_layer.h"

#include "program/src/agents/Agent.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Item_drops.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_use.h"
#include "program/src/multiplayer/Mission_messages.h"
#include "qor/scene/qorScene.h"

#include <mutex>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The agent a player request may move: alive and not a horse.
Agent* requesting_agent(Mission* mission, int agent) {
    // A null mission gives null, so callers can hand over running_mission() unchecked. A non-null
    // result also proves that the mission exists, which the callers rely on when they dereference
    // it.
    Agent* a = mission ? mission->agent_at(agent) : nullptr;
    return a && a->life_state == life_alive && !a->is_horse_agent() ? a : nullptr;
}

// The asker is left out of the walk, so its own claim on the object does not block it from
// starting again.
bool object_in_use_by_another(const Mission& mission, int object, int agent) {
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& other = *mission.agents.record_at(id);
        if (id != agent && other.used_mission_object == object) return true;
    }
    return false;
}

// On a client, slot 0 stands for the server. The senders below take session_lock and pass the
// is_client test before they come here.
void queue_on_server(Network_context& net, const Network_message& m) {
    net.session.slot(0).send_message(m);
}

} // namespace

void Network_server::drop_wielded_item(int agent) {
    Lock lock(net_.session_lock);
    if (Mission* mission = running_mission(); requesting_agent(mission, agent))
        handle_drop_weapon(*mission, agent);
}

// The agent gets a hold-position order first, then the divisions it leads get the position. An
// agent without a team stops after the order.
void Network_server::set_order_position(int agent, qorVector position) {
    Lock lock(net_.session_lock);
    Mission* mission = running_mission();
    const Agent* a = requesting_agent(mission, agent);
    if (!a) return;
    // position is a local copy, so the caller's value stays as it was. Clamping comes before the
    // face lookup so that face and position describe the same point.
    mission->clamp_to_scene_bounds(position);
    Team* team = team_of(*a);
    issue_agent_order(agent, order_code_hold_position);
    if (!team) return;
    const AI_mesh_face* face = mission->scene ? mission->scene->find_ai_mesh_face(position) : nullptr;
    for (Division& d : team->divisions)
        if (d.leader == agent) d.set_order_position(position, face, qorVector{});
}

void Network_server::start_using_mission_object(int agent, int object, int cancel) {
    Lock lock(net_.session_lock);
    Mission* mission = running_mission();
    Agent* a = requesting_agent(mission, agent);
    if (!a || !mission->mission_objects.is_valid(object)) return;
    const Mission_object_record& record = *mission->mission_objects.record_at(object);
    // The kind indexes scene_prop_kinds, so a value outside 0 to scene_prop_kind_count - 1 has to
    // stop here.
    if (record.sub_kind_id < 0 || record.sub_kind_id >= scene_prop_kind_count) return;
    const Scene_prop_kind& kind = scene_prop_kinds[record.sub_kind_id];
    if (!kind.triggers.has_event(event_use_completed)) return;
    // Cancelling comes before the timer and availability tests, so an agent can let go of an
    // object that it could no longer start using. The -1 means no object.
    if (cancel) {
        a->use_timer.restart();
        set_used_mission_object(*a, -1);
        return;
    }
    // An elapsed time below zero means that the object's own timer is still waiting. The last test
    // keeps an object to one user at a time.
    if (record.timer.get_elapsed_time() < 0.0f || !can_use_mission_object(*a, object) ||
        object_in_use_by_another(*mission, object, agent))
        return;
    // The use time goes in negated, following the below-zero convention tested above: with a use
    // time of 3 the count starts at -3 and the use is due at 0.
    a->use_timer.reset(-kind.get_use_time(a->use_time_multiplier));
    set_used_mission_object(*a, object);
    // This side's own player begins the use directly and another player is told by message. Any
    // other agent gets just the timer and the claim set above.
    if (agent == mission->player_agent) {
        mission->begin_local_use(object);
    } else if (a->player_no >= 0) {
        Mission_message_sender{net_, *mission}.use_mission_object(a->player_no, object);
    }
}

void Network_manager::send_random_index(Network_context& net, int index) {
    Lock lock(net.session_lock);
    if (!net.manager.is_client()) return;
    Network_message m;
    m.init();
    build_c2s_random_index(m, index);
    queue_on_server(net, m);
}

void Network_manager::send_drop_wielded_item(Network_context& net) {
    Lock lock(net.session_lock);
    if (!net.manager.is_client()) return;
    Network_message m;
    m.init();
    build_c2s_drop_wielded_item(m);
    queue_on_server(net, m);
}

void Network_manager::send_pick_up_item(Network_context& net, int object) {
    Lock lock(net.session_lock);
    if (!net.manager.is_client()) return;
    Network_message m;
    m.init();
    build_c2s_pick_up_item(m, object);
    queue_on_server(net, m);
}

void Network_manager::send_order_position(Network_context& net, const qorVector& position) {
    Lock lock(net.session_lock);
    if (!net.manager.is_client()) return;
    Network_message m;
    m.init();
    build_c2s_order_position(m, position);
    queue_on_server(net, m);
}

void Network_manager::set_own_player_flag(Network_context& net, int flag) {
    Lock lock(net.session_lock);
    // The server has nobody to ask, so it changes its own slot directly; a client sends the flag
    // as a request, and any other side does nothing.
    if (net.manager.is_server()) {
        Network_server(net).set_player_flag(net.session.own_slot, flag);
        return;
    }
    if (!net.manager.is_client()) return;
    Network_message m;
    m.init();
    build_c2s_player_flag(m, flag);
    queue_on_server(net, m);
}

void Network_manager::send_use_mission_object(Network_context& net, int object, int cancel) {
    Lock lock(net.session_lock);
    if (!net.manager.is_client()) return;
    // Set after the client test and not for a cancel, so the mark stands just for a request to
    // start a use that is about to be queued.
    if (!cancel) battle_screen_globals().use_requested = 1;
    Network_message m;
    m.init();
    build_c2s_use_mission_object(m, object, cancel);
    queue_on_server(net, m);
}

void Network_manager::send_chat(Network_context& net, const char* text, bool team) {
    Lock lock(net.session_lock);
    if (!net.manager.is_client()) return;
    // The host refuses a line with markup in it: the tags go before it leaves.
    const qorString plain = qorString(text).strip_tags();
    Network_message m;
    m.init();
    if (team)
        build_c2s_team_chat(m, plain.c_str());
    else
        build_c2s_chat(m, plain.c_str());
    queue_on_server(net, m);
}
