// Scripts steer agents beyond their plain state: scripted destinations, attacks, defences and
// actions, voices, the items they carry, and relations to single agents that override the team's.
#include "program/src/agents/Agent_equipment.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Agent_field_reads.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include "platform/sound/Sound.h"

#include <algorithm>
#include <climits>

namespace {

// The item type that refill_shield demands of the wielded item and that give_item admits beside
// weapons and ammunition.
constexpr int shield_slot_type = item_type_shield;

// Gives null for a kind outside 0 to item_kind_count - 1, so a caller tests the pointer before it
// reads the record.
const Item_kind* kind_record(int kind) {
    return kind >= 0 && kind < item_kind_count ? &item_kinds[kind] : nullptr;
}

// Resolves the agent from operand 0 and hands operand 1 to `write` as the raw 64-bit value. Range
// checks and conversion are left to the lambda; when the agent check fails, nothing is written.
template <class Write> void set_field(Opcode_call& call, Write write) {
    if (Agent* agent = checked_agent(call, 0)) write(*agent, call.value[1]);
}

// Works on the item in hand 1 and does nothing when that hand is empty or holds something other
// than a shield, so a weapon there keeps its amount.
void refill_shield(Opcode_call& call) { // 1692
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    Item* item = agent->get_wielded_item_ptr(1);
    const Item_kind* kind = item ? item->get_kind() : nullptr;
    if (kind && kind->get_type() == shield_slot_type) item->refill(0);
}

// The item kind in hand 0 (right) or 1; another hand stores nothing.
struct Agent_wielded_kind {
    bool operator()(const Agent& a, std::int64_t hand, std::int64_t& value) const {
        if (hand != 0 && hand != 1) return false;
        value = a.get_wielded_item(static_cast<int>(hand)).kind;
        return true;
    }
};

// Scans all the agent's items, not just the wielded ones. When the agent or the kind fails its
// check the call returns before call.result is written.
void has_item(Opcode_call& call) { // 1729
    const Agent* agent = checked_agent(call, 0);
    const int kind = call.int_value(1);
    if (!agent || !check_item_kind_id(kind)) return;
    bool found = false;
    for (const Item& item : agent->items)
        found = found || item.kind == kind;
    call.result = found;
}

// One body serves two opcodes, which differ only in the mode they leave in scripted_mode. The
// register gives a whole frame, so the axes go to the AI along with the position.
void set_scripted_destination(Opcode_call& call) { // 1730, 1748
    Agent* agent = checked_agent(call, 0);
    const int reg = call.int_value(1);
    if (!agent || !check_register_id(reg)) return;
    qorFrame& frame = position_registers()[reg];
    const Mission& mission = current_mission();
    // Operand 2 asks for the ground height. The bounds are half open: a point exactly on
    // scene_min_x is still looked up, one on scene_max_x is not. Outside them, or without a scene,
    // the register's own z is kept. Because `frame` is a reference, the height is written into the
    // position register itself, and the script sees it there afterwards.
    if (call.value[2] != 0 && mission.scene && frame.o.x >= mission.scene_min_x &&
        frame.o.x < mission.scene_max_x && frame.o.y >= mission.scene_min_y &&
        frame.o.y < mission.scene_max_y)
        frame.o.z = mission.scene->get_ground_height_at(frame.o);
    agent->ai.scripted_destination_frame = frame;
    // Mode 1 belongs to op_set_agent_scripted_destination, 4 to the other opcode registered with
    // this body; send_agent_to_prop uses 5.
    agent->ai.scripted_mode = call.op.opcode() == op_set_agent_scripted_destination ? 1 : 4;
    // The goal and target that set_target_agent or set_target_point left are dropped here, so they
    // do not compete with the scripted destination.
    agent->ai.goal_kind = 0;
    agent->ai.target_agent = -1;
    agent->ai.think_movement = 0;
    agent->ai.destination_trigger = 1;
}

// Takes the destination from the frame the prop's entity has at the moment of the call. Mode 5
// tells this apart from the register destinations, and as there an earlier goal and target are
// dropped.
void send_agent_to_prop(Opcode_call& call) { // 2650
    Agent* agent = checked_agent(call, 0);
    const int prop = call.int_value(1);
    if (!agent || !check_prop_instance_id(prop)) return;
    const Mission& mission = current_mission();
    // The id check comes first and the validity test second, since record_at is only called for an
    // instance the mission still holds. An instance without an entity has no frame to go to and
    // leaves the agent's orders alone.
    if (!mission.mission_objects.is_valid(prop)) return;
    const qorEntity* entity = mission.mission_objects.record_at(prop)->entity;
    if (!entity) return;
    agent->ai.scripted_destination_frame = entity->frame;
    agent->ai.scripted_mode = 5;
    agent->ai.goal_kind = 0;
    agent->ai.target_agent = -1;
    agent->ai.think_movement = 0;
}

// The gait's speed ratio in fixed point.
struct Agent_gait_ratio {
    std::int64_t operator()(const Agent& a) const {
        // The product is taken in double and the fraction cut off, not rounded: with a multiplier
        // of 100, a ratio of 0.75 gives 75 and 0.129 gives 12.
        return truncate_to_int64(static_cast<double>(a.gait_speed_ratio) *
                                 static_cast<double>(fixed_point_multiplier()));
    }
};

// The AI's scripted flag, which only an agent the AI controls holds.
struct Agent_ai_flag {
    std::int64_t operator()(const Agent& a) const {
        // Bit 0 of ai_flag_marked is the one set_ai_flag writes; the other bits play no part in
        // the answer.
        return a.controller == controller_ai && (a.ai_flag_marked & 1) != 0;
    }
};

// The operands run the other way round here: the register is operand 0 and the agent operand 1.
void store_formation_position(Opcode_call& call) { // 2660
    const int reg = call.int_value(0);
    const Agent* agent = checked_agent(call, 1);
    if (!agent || !check_register_id(reg)) return;
    // Works on a local vector that starts from the register's position. The result goes back only
    // when get_formation_position reports success, so on failure the register stays as it was, and
    // in either case its axes are untouched.
    qorVector place = position_registers()[reg].o;
    if (agent->get_formation_position(place)) position_registers()[reg].o = place;
}

// The AI thinks again on its next tick once a timer reads this long.
constexpr float ai_timer_due = 10000.0f;

// Goals are the AI's: other agents keep theirs. The think timer comes due so that the change counts at
// once.
Agent* ai_agent(Opcode_call& call, int i) {
    Agent* agent = checked_agent(call, i);
    // Gives null both for an agent that fails its check and for one the AI does not control, so
    // callers need a single test.
    return agent && agent->controller == controller_ai ? agent : nullptr;
}

// Both agents must pass their check before anything changes. Goal kind 2 goes with target_agent,
// as kind 1 goes with target_position in set_target_point.
void set_target_agent(Opcode_call& call) { // 1713
    Agent* agent = checked_agent(call, 0);
    if (!agent || !checked_agent(call, 1) || agent->controller != controller_ai) return;
    agent->ai.target_agent = call.int_value(1);
    agent->ai.goal_kind = 2;
    agent->ai.think_timer.reset(ai_timer_due);
}

void clear_target_agent(Opcode_call& call) { // 1732
    Agent* agent = ai_agent(call, 0);
    if (!agent) return;
    agent->ai.target_agent = -1;
    // Three timers come due here, not just the think timer, so decisions and orders are taken anew
    // as well now that the target is gone.
    agent->ai.decision_timer.reset(ai_timer_due);
    agent->ai.order_timer.reset(ai_timer_due);
    agent->ai.think_timer.reset(ai_timer_due);
}

// The point counterpart of set_target_agent: goal kind 1 with the register's position, for agents
// the AI controls.
void set_target_point(Opcode_call& call) { // 1744
    Agent* agent = checked_agent(call, 0);
    const int reg = call.int_value(1);
    if (!agent || !check_register_id(reg) || agent->controller != controller_ai) return;
    agent->ai.target_position = position_registers()[reg].o;
    agent->ai.goal_kind = 1;
    agent->ai.think_timer.reset(ai_timer_due);
}

void set_ai_flag(Opcode_call& call) { // 1807
    Agent* agent = ai_agent(call, 0);
    if (!agent) return;
    // Changes bit 0 alone. A field of 6 becomes 7 for any nonzero operand, and 7 becomes 6 for an
    // operand of 0.
    agent->ai_flag_marked = (agent->ai_flag_marked & ~1) | (call.value[1] != 0 ? 1 : 0);
    agent->ai.decision_timer.reset(ai_timer_due);
    agent->ai.order_timer.reset(ai_timer_due);
    agent->ai.think_timer.reset(ai_timer_due);
}

// A register operand of 0 or less, or one that fails its check, leaves the way to Agent::flee.
void flee(Opcode_call& call) { // 1751
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    const int reg = call.int_value(1);
    qorVector point{};
    // The test against 0 comes before the register check, so an operand of 0 or less means "no
    // point given" and is never looked up. Register 0 can therefore not name a point to this
    // opcode.
    if (reg > 0 && check_register_id(reg)) {
        point = position_registers()[reg].o;
        point.w = 0.0f;
    }
    agent->flee(point);
}

void leave_battle(Opcode_call& call) { // 1749
    Agent* agent = checked_agent(call, 0);
    // An agent in any other body state is left as it is.
    if (agent && agent->body_state == body_state_active) agent->leave_field();
}

// Operand 2 picks the count: 0 takes count_remaining_ammo, any other value asks
// get_ammo_for_weapon.
void store_ammo(Opcode_call& call) { // 1727
    const Agent* agent = checked_agent(call, 1);
    if (!agent) return;
    if (call.value[2] == 0) {
        call.store(agent->count_remaining_ammo());
        return;
    }
    Item ammo;
    int remaining = 0;
    int maximum = 0;
    int slot = -1;
    // Fills four out parameters, of which only `remaining` is stored. It starts at 0, so that is
    // the result if the call leaves it alone.
    agent->get_ammo_for_weapon(ammo, -1, remaining, maximum, slot);
    call.store(remaining);
}

// A negative total is ignored. One beyond 32 bits is capped before the cast, so 3000000000 becomes
// 2147483647 instead of wrapping.
void set_ammo_total(Opcode_call& call) { // 1776
    Agent* agent = checked_agent(call, 0);
    const int kind = call.int_value(1);
    if (!agent || !check_item_kind_id(kind)) return;
    if (call.value[2] >= 0)
        agent->set_total_ammo(kind, static_cast<int>(std::min<std::int64_t>(call.value[2], INT32_MAX)));
}

// What is left in the slot: Slots is 4 for the weapon slots, 8 for the equipment; another slot
// stores nothing.
template <int Slots> struct Agent_slot_amount {
    bool operator()(const Agent& a, std::int64_t slot, std::int64_t& value) const {
        // The bound is checked on the 64-bit operand before it indexes the items, so a huge or
        // negative slot cannot wrap into a valid one.
        if (slot < 0 || slot >= Slots) return false;
        value = remaining_count(a.items[slot]);
        return true;
    }
};

// The entity under the agent's feet is the prop instance's when the instance made it.
void stands_on_prop(Opcode_call& call) { // 1801
    const int instance = call.int_value(0);
    if (!check_prop_instance_id(instance)) return;
    const Agent* agent = checked_agent(call, 1);
    if (!agent) return;
    constexpr std::int32_t owner_prop_instance = 12;
    const Mission& mission = current_mission();
    // Two different ids are followed here: the ground face's owner_id finds an entity in the
    // scene, and that entity's own owner_id is then compared with the prop instance. No face, no
    // owner or no scene leaves the entity null.
    const qorEntity* entity = agent->ground_face && agent->ground_face->owner_id >= 0 && mission.scene
                                  ? mission.scene->find_entity_by_id(agent->ground_face->owner_id)
                                  : nullptr;
    // The owner kind must match as well as the id, since an entity of another owner kind may carry
    // the same number. A dead agent stands on nothing.
    call.result = agent->life_state == life_alive && entity && entity->owner_kind == owner_prop_instance &&
                  entity->owner_id == instance;
}

// Tests a clear line from the agent's eye to the register's point. The look direction is not
// consulted, so a point behind the agent can count as seen.
void sees_point(Opcode_call& call) { // 1826
    const Agent* agent = checked_agent(call, 0);
    const int reg = call.int_value(1);
    if (!agent || !check_register_id(reg)) return;
    qorVector eye = agent->position;
    // Eye height depends on the stance: with the agent at z 2.0 the line starts at 3.2 standing
    // and at 2.6 crouched.
    eye.z += agent->crouch_mode ? 0.6f : 1.2f;
    eye.w = 0.0f;
    qorVector target = position_registers()[reg].o;
    // Lifts the end by 0.1, so that a point lying on the ground is not hidden by the very ground
    // it lies on.
    target.z += 0.1f;
    target.w = 0.0f;
    qorVector hit;
    // The line is a capsule of radius 0.05, and any hit on the scene means not seen. The hit
    // position is required by the call but not used.
    call.result = !agent->capsule_hits_scene(eye, target, 0.05f, hit);
}

// Builds an item for launch_missile. The modifier is clamped to the 32-bit range before the cast,
// and the refill comes last, once the kind is set.
Item item_of(int kind, std::int64_t modifier) {
    Item item;
    item.set_kind(kind);
    item.set_modifier(static_cast<std::int32_t>(std::clamp<std::int64_t>(modifier, INT32_MIN, INT32_MAX)));
    item.refill(0);
    return item;
}

// A client shows the missile itself and tells no one; a host sends it to its players.
void launch_missile(Opcode_call& call) { // 1829
    Agent* shooter = checked_agent(call, 0);
    const int reg = call.int_value(1);
    if (!shooter || !check_register_id(reg)) return;
    const int weapon_kind = call.int_value(3);
    const int missile_kind = call.int_value(5);
    // Both kinds and the multiplier are checked before any item is built, and the multiplier
    // before it divides the speed below.
    if (!check_item_kind_id(weapon_kind) || !check_item_kind_id(missile_kind) || !multiplier_usable()) return;
    const Item weapon = item_of(weapon_kind, call.value[4]);
    const Item missile = item_of(missile_kind, call.value[6]);
    const qorFrame& frame = position_registers()[reg];
    // The speed operand is in fixed point: 3500 with a multiplier of 100 gives 35.
    const float speed = static_cast<float>(call.value[2]) / static_cast<float>(fixed_point_multiplier());
    Mission& mission = current_mission();
    const int role = current_network_role();
    // The missile starts at the register's origin and takes its y axis for both vectors that
    // follow. The first argument is true on a client alone.
    const int id = mission.add_missile(role == role_client, frame.o, frame.y_axis, frame.y_axis, weapon,
                                       missile, shooter->id, speed, -1);
    // A negative id means no missile was added, so record_at is reached only with an id that
    // add_missile returned.
    if (id >= 0 && is_host_role(role))
        program_context().host_messages().send_create_missile(*mission.missiles.record_at(id));
}

void set_action(Opcode_call& call) { // 1740
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    const int action = call.int_value(1);
    // An action of -1 skips the animation check, so it reaches set_action as it is; every other
    // value must be a valid animation id.
    if (action != -1 && !check_animation_id(action)) return;
    const std::int64_t channel = call.value[2];
    // Only channels 0 and 1 are passed on; with another channel the call does nothing.
    if (channel == 0 || channel == 1) agent->set_action(static_cast<int>(channel), action);
}

void set_action_progress(Opcode_call& call) { // 1743
    Agent* agent = checked_agent(call, 0);
    if (!agent || !multiplier_usable()) return;
    const std::int64_t m = fixed_point_multiplier();
    // Keeps just the part below one whole: with a multiplier of 100, 250 leaves 50 and gives 0.5,
    // while exactly 100 gives 0. The multiplier check above guards both the remainder and the
    // division.
    agent->action_channels[0].forced_progress = static_cast<float>(call.value[1] % m) / static_cast<float>(m);
}

void set_scripted_attack(Opcode_call& call) { // 1745
    Agent* agent = checked_agent(call, 0);
    const std::int64_t direction = call.value[1];
    const std::int64_t hold = call.value[2];
    // Direction runs from -2 to 3 and hold is 0 or 1. If either is out of range neither field
    // changes, so the pair stays consistent.
    if (!agent || direction < -2 || direction > 3 || hold < 0 || hold > 1) return;
    agent->scripted_attack_direction = static_cast<std::int32_t>(direction);
    agent->scripted_attack_hold = static_cast<std::int32_t>(hold);
}

void set_scripted_defence(Opcode_call& call) { // 1746
    Agent* agent = checked_agent(call, 0);
    const std::int64_t direction = call.value[1];
    const std::int64_t ms = call.value[2];
    // Takes the same direction range as the scripted attack; a negative duration rejects the whole
    // call.
    if (!agent || direction < -2 || direction > 3 || ms < 0) return;
    agent->scripted_defence_direction = static_cast<std::int32_t>(direction);
    // Milliseconds become seconds, so 1500 is stored as 1.5. The timer restarts with each accepted
    // call, which measures the duration from that call.
    agent->scripted_defence_duration = static_cast<float>(ms) / 1000.0f;
    agent->scripted_defence_timer.restart();
}

// A kind of -1 empties both hands; any other kind is looked for among the weapon slots, where the
// first match wins. A kind the agent does not carry there changes nothing.
void wield_item(Opcode_call& call) { // 1747
    Agent* agent = checked_agent(call, 0);
    if (!agent) return;
    const int kind = call.int_value(1);
    if (kind != -1) {
        if (!check_item_kind_id(kind)) return;
        for (int slot = 0; slot < agent_weapon_slots; ++slot)
            if (agent->items[slot].kind == kind) {
                agent->toggle_wield_slot(slot);
                // Remembers the slot for the AI, as the unwield path below stores -1 in the same
                // field.
                agent->ai.scripted_weapon_slot = slot;
                return;
            }
        return;
    }
    // With both hands already empty the call ends here, before the animation reset, the action
    // flags and the change to scripted_weapon_slot.
    if (agent->wielded_item[0] < 0 && agent->wielded_item[1] < 0) return;
    agent->reset_wielded_item_mesh_animation();
    agent->control.action_flags |= 0x200 | 0x400;
    agent->set_wielded_slot(0, -1);
    agent->set_wielded_slot(1, -1);
    // Runs after both hands are cleared, so one refresh covers the two changes.
    agent->refresh_wielded_items();
    agent->ai.scripted_weapon_slot = -1;
}

void play_voice(Opcode_call& call) { // 1750
    Agent* agent = checked_agent(call, 0);
    if (agent && check_sound_id(call.int_value(1))) agent->play_voice(true, call.int_value(1), false);
}

void remove_item(Opcode_call& call) { // 1774
    Agent* agent = checked_agent(call, 0);
    const int kind = call.int_value(1);
    if (!agent || !check_item_kind_id(kind)) return;
    const std::int64_t slot = call.value[2];
    // The slot operand counts from 1, so 3 looks at items[2]. It is honoured only when that slot
    // really holds the kind.
    if (slot >= 1 && slot <= agent_weapon_slots && agent->items[slot - 1].kind == kind) {
        agent->set_item_kind(static_cast<int>(slot - 1), -1);
        return;
    }
    // Without a matching slot, every item of the kind goes, duplicates included, and this loop
    // covers all item slots, not just the weapon slots.
    for (int s = 0; s < agent_item_slots; ++s)
        if (agent->items[s].kind == kind) agent->set_item_kind(s, -1);
}

void give_item(Opcode_call& call) { // 1779
    Agent* agent = checked_agent(call, 0);
    const int kind = call.int_value(1);
    if (!agent || !check_item_kind_id(kind)) return;
    const Item_kind* record = kind_record(kind);
    if (!record) return;
    const int type = record->get_type();
    if (type >= item_type_head_armor && type <= item_type_hand_armor) {
        // Armour has fixed places from slot 4 on: head armour goes to 4, the next type to 5, and
        // so on. The kind there is replaced whether or not the slot was empty, and operand 2 is
        // not read.
        agent->set_item_kind(4 + type - item_type_head_armor, kind);
        return;
    }
    const bool shield = type == shield_slot_type;
    // Only shields, weapons and ammunition may go into the weapon slots; any other kind ends the
    // call.
    if (!shield && !record->is_weapon() && !record->is_ammo()) return;
    int slot = -1;
    const std::int64_t wanted = call.value[2];
    // The wanted slot counts from 1 and is taken only when empty. An operand of 2 uses items[1] if
    // that is free; otherwise the loop below takes the first empty slot from 0 up.
    if (wanted >= 1 && wanted <= agent_weapon_slots && agent->items[wanted - 1].kind < 0)
        slot = static_cast<int>(wanted - 1);
    for (int s = 0; s < agent_weapon_slots && slot < 0; ++s)
        if (agent->items[s].kind < 0) slot = s;
    // With every weapon slot taken the item is not given; nothing the agent carries is replaced.
    if (slot < 0) return;
    // set_item_kind rebuilds the model and refreshes the wielded items and the player's meshes.
    agent->set_item_kind(slot, kind);
    // Must follow set_item_kind: the word is cleared and the refill done on the new item, not on
    // what the slot held before.
    agent->items[slot].word = 0;
    agent->items[slot].refill(0);
}

// The override is stored on the first agent only, so a relation that should hold both ways needs a
// second call with the agents swapped. Values other than -1, 0 and 1 are ignored.
void set_relation_override(Opcode_call& call) { // 1803
    Agent* agent = checked_agent(call, 0);
    if (!agent || !checked_agent(call, 1)) return;
    const std::int64_t relation = call.value[2];
    if (relation >= -1 && relation <= 1)
        agent->set_relation_override(call.int_value(1), static_cast<int>(relation));
}

// The item kind in equipment slot 0-7; another slot stores nothing.
struct Agent_equipment_kind {
    bool operator()(const Agent& a, std::int64_t slot, std::int64_t& value) const {
        if (slot < 0 || slot > 7) return false;
        value = a.items[slot].kind;
        return true;
    }
};

void stop_voice(Opcode_call& call) { // 1808
    Agent* agent = checked_agent(call, 0);
    // A voice_channel of -1 means that no voice is held, so there is nothing to stop.
    if (!agent || agent->voice_channel == -1) return;
    const platform::Sound_system* system = sound_manager.sound_system();
    // The channel is compared with the sound system's channel count before it is stopped. The
    // field is cleared below in either case, even without a sound system.
    if (agent->voice_channel >= 0 && system && agent->voice_channel < system->channel_count())
        sound_manager.stop_channel(agent->voice_channel);
    agent->voice_channel = -1;
}

} // namespace

// Binds each opcode to its body. Plain bodies check their own operands; the small structs go
// through the register_agent_read, register_agent_indexed_read and register_agent_test templates
// instead. A body whose opcode is not listed here is never reached by a script.
void register_agent_ai_opcodes() {
    constexpr const char* family = "agent AI";
    register_opcode_body(op_refill_agent_shield, refill_shield, family);
    register_opcode_body(op_set_agent_target_agent, set_target_agent, family);
    // Counts the ammunition over the agent's items (by the mode of operand 2): a scan, it stays with its
    // body.
    register_opcode_body(op_store_agent_ammo, store_ammo, family);
    // A second operand some modules pass changes nothing.
    register_opcode_body(
        op_refill_agent_ammo,
        [](Opcode_call& c) {
            if (Agent* a = checked_agent(c, 0)) a->refill_ammunition();
        },
        family);
    register_opcode_body(op_clear_agent_target_agent, clear_target_agent, family);
    register_opcode_body(op_set_agent_target_point, set_target_point, family);
    register_opcode_body(op_agent_flee, flee, family);
    register_opcode_body(op_agent_leave_battle, leave_battle, family);
    register_opcode_body(
        op_agent_start_ai_state_4,
        [](Opcode_call& c) {
            if (Agent* a = checked_agent(c, 0)) a->force_charge_decision();
        },
        family);
    register_opcode_body(op_send_agent_to_prop, send_agent_to_prop, family);
    register_agent_read<Agent_gait_ratio>(op_store_agent_movement_value, family);
    register_opcode_body(op_store_agent_formation_position, store_formation_position, family);
    register_opcode_body(
        op_set_agent_ai_delay,
        [](Opcode_call& c) {
            Agent* a = ai_agent(c, 0);
            // The delay comes in milliseconds and is kept in seconds, so 2500 becomes 2.5.
            // Negative values and agents the AI does not control are passed over.
            if (a && c.value[1] >= 0) a->ai_delay = static_cast<float>(c.value[1]) / 1000.0f;
        },
        family);
    register_opcode_body(op_set_agent_ammo_total, set_ammo_total, family);
    register_opcode_body(op_agent_stands_on_prop, stands_on_prop, family);
    register_opcode_body(op_set_agent_ai_flag, set_ai_flag, family);
    // The same reader serves two opcodes; the template argument sets how many slots each may
    // address, both counted from slot 0.
    register_agent_indexed_read<Agent_slot_amount<agent_weapon_slots>>(op_store_agent_slot_amount, family);
    register_agent_indexed_read<Agent_slot_amount<8>>(op_store_agent_equipment_amount, family);
    register_opcode_body(op_agent_sees_point, sees_point, family);
    register_opcode_body(op_launch_missile, launch_missile, family);
    register_agent_indexed_read<Agent_wielded_kind>(op_store_agent_wielded_item, family);
    // Checks the item kind too, with a report of its own, and scans the agent's items: it stays with its
    // body.
    register_opcode_body(op_agent_has_item, has_item, family);
    register_opcode_body(op_set_agent_scripted_destination, set_scripted_destination, family);
    // Shares its body with the opcode above. The body tells them apart by call.op.opcode(), so a
    // third opcode bound to it would get mode 4.
    register_opcode_body(op_set_agent_scripted_destination_4, set_scripted_destination, family);
    register_opcode_body(op_set_agent_action, set_action, family);
    register_opcode_body(op_set_agent_action_progress, set_action_progress, family);
    register_opcode_body(op_set_agent_scripted_attack, set_scripted_attack, family);
    register_opcode_body(op_set_agent_scripted_defence, set_scripted_defence, family);
    register_opcode_body(op_agent_wield_item, wield_item, family);
    register_opcode_body(op_agent_play_voice, play_voice, family);
    // The sense is inverted: an operand of 0 sets no_move_step and stops the movement step, any
    // other value allows it again.
    register_opcode_body(
        op_set_agent_movement_switch,
        [](Opcode_call& c) { set_field(c, [](Agent& a, std::int64_t v) { a.no_move_step = v == 0; }); },
        family);
    register_opcode_body(op_remove_agent_item, remove_item, family);
    register_opcode_body(op_give_agent_item, give_item, family);
    register_opcode_body(
        op_clear_agent_relation_overrides,
        [](Opcode_call& c) {
            if (Agent* a = checked_agent(c, 0)) a->clear_relation_overrides();
        },
        family);
    register_opcode_body(op_set_agent_relation_override, set_relation_override, family);
    register_agent_indexed_read<Agent_equipment_kind>(op_store_agent_equipment_item, family);
    register_agent_test<Agent_ai_flag>(op_agent_ai_flag_set, family);
    register_opcode_body(op_stop_agent_voice, stop_voice, family);
    // The operand is converted directly, without the fixed-point multiplier: 3 is stored as 3.0.
    // Only element 1 of the offset changes.
    register_opcode_body(
        op_set_agent_carry_offset_y,
        [](Opcode_call& c) {
            set_field(c,
                      [](Agent& a, std::int64_t v) { a.carried_object_offset[1] = static_cast<float>(v); });
        },
        family);
}
