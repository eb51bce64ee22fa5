// Scripted blows, killing, and what the upper body's attack or defence shows: scripts deal damage
// through the victim's own blow processing, so messages, death and experience follow as in a fight.
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Blow.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/missions/Agent_field_reads.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"

#include <algorithm>
#include <cmath>

namespace {

// Lets mission scripts strike or kill agents and read what an agent's upper body is doing. The two
// blow opcodes share one path: scripted_blow checks the operands, build_scripted_blow fills a Blow
// on the caller's stack, and the handler passes it to the victim before receive_blows processes
// it. Killing leaves that path out and calls die directly. The function at the end binds each body
// to its opcode.
constexpr std::int32_t scripted_blow_kind = 32;
constexpr float scripted_damage_cap = 1000.0f;

// The blow a script deals from attacker to victim (both validated, the victim alive); false when
// there is none to deal.
bool build_scripted_blow(const Agent& attacker, const Agent& victim, std::int64_t damage, int item_kind,
                         Blow& blow) {
    // A victim that is no longer alive ends the opcode here, before the blow is touched.
    if (victim.life_state != life_alive) return false;
    clear_action_record(blow);
    blow.flags = scripted_blow_kind;
    blow.attacker = attacker.id;
    blow.position = attacker.position;
    float raw = 0.0f;
    // Zero or negative damage means the attacker's own weapons decide: the highest of both
    // get_damage readings over the two hands. With empty hands raw stays 0.
    if (damage <= 0) {
        const Troop* troop = current_game ? current_game->troop_record(attacker.troop_no) : nullptr;
        for (int hand = 0; hand < 2; ++hand) {
            const Item item = attacker.get_wielded_item(hand);
            if (item.kind < 0) continue;
            raw = std::max({raw, static_cast<float>(item.get_damage(false, troop)),
                            static_cast<float>(item.get_damage(true, troop))});
        }
    } else {
        // The cap holds for the script's number only, before the multiplier: 2500 becomes 1000,
        // and a multiplier of 1.2 still makes it 1200.
        raw = std::min(static_cast<float>(damage), scripted_damage_cap);
    }
    if (item_kind > 0) {
        blow.weapon = item_kind;
        blow.weapon_word = 0;
    }
    blow.raw_damage = raw;
    blow.damage = raw * attacker.melee_damage_multiplier;
    victim.get_kill_icon(blow);
    return true;
}

// Operands from first: attacker, victim, damage, item kind (0 for none).
Agent* scripted_blow(Opcode_call& call, int first, Blow& blow) {
    Agent* attacker = checked_agent(call, first);
    if (!attacker) return nullptr;
    Agent* victim = checked_agent(call, first + 1);
    if (!victim) return nullptr;
    const int kind = call.int_value(first + 3);
    // Kind 0 skips the validator because it means that no item is named.
    if (kind != 0 && !check_item_kind_id(kind)) return nullptr;
    return build_scripted_blow(*attacker, *victim, call.value[first + 2], kind, blow) ? victim : nullptr;
}

void deal_blow(Opcode_call& call) { // 1722
    Blow blow;
    Agent* victim = scripted_blow(call, 0, blow);
    if (!victim) return;
    victim->store_received_blow(blow, false);
    receive_blows(*victim);
}

// Operand 0 receives the result, so the blow's operands start at 1. The damage is cut toward zero,
// 12.9 storing 12, and nothing is stored when there is no blow to deal.
void deal_resolved_blow(Opcode_call& call) { // 1827
    Blow blow;
    Agent* victim = scripted_blow(call, 1, blow);
    if (!victim) return;
    const float damage = resolve_blow(blow.attacker, victim->id, blow);
    call.store(static_cast<std::int64_t>(damage));
    receive_blows(*victim);
}

void kill_agent(Opcode_call& call) { // 1755
    Agent* agent = checked_agent(call, 0);
    if (!agent || agent->life_state != life_alive) return;
    // The no-death opcode sets this field; it is cleared for good here, not restored after the
    // death.
    agent->knock_down_only = 0;
    const std::int32_t nowhere[3] = {-10000, -10000, -10000};
    // An agent with a valid rider is pushed with the rider's velocity, any other with a default
    // vector.
    const qorVector push = is_agent_id(agent->rider_id) ? agent_velocity(agent->rider_id) : qorVector{};
    // This blow is never dealt; it exists only to obtain the kill icon that die takes.
    Blow blow;
    clear_action_record(blow);
    agent->get_kill_icon(blow);
    agent->die(-1, blow.kill_icon, nowhere, push);
}

// The direction of the attack or defence the upper body's action shows, by the direction tables; -1
// when the agent neither attacks nor defends.
struct Agent_attack_direction { // 1767
    std::int64_t operator()(const Agent& agent) const {
        const int upper = agent.action_channels[1].action;
        // Attack is tested before defence, so an agent that reports both gives its attack
        // direction.
        if (agent.get_attack_action() != 0) return get_attack_action_direction(upper).direction;
        if (agent.get_defend_action() != 0) return get_defend_action_direction(upper).direction;
        return -1;
    }
};

// Parried and blocked attacks both count. A refused agent leaves call.result as it was.
void attack_was_blocked(Opcode_call& call) { // 1769
    const Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    const int upper = agent->action_channels[1].action;
    call.result = is_parried_attack_action(upper) || is_blocked_attack_action(upper);
}

} // namespace

void register_agent_combat_opcodes() {
    constexpr const char* family = "agent combat";
    register_opcode_body(op_deal_agent_blow, deal_blow, family);
    register_opcode_body(op_deal_agent_blow_resolved, deal_resolved_blow, family);
    register_opcode_body(op_kill_agent, kill_agent, family);
    register_agent_read<Agent_attack_direction>(op_store_agent_attack_direction, family);
    register_opcode_body(op_agent_attack_was_blocked, attack_was_blocked, family);
}
