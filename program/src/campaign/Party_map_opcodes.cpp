// What scripts do to parties on the campaign map itself: spawning and placing them, random map points,
// their map icons and particle effects, and their encounters and map events.
#include "program/src/campaign/Campaign_opcodes.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Map_event.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorMath.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorEntity.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Gives scripts their operations on campaign parties: spawning, placing, icons, particles,
// encounters and battles. A body reads its operands from the Opcode_call, checks ids before it
// touches the tables, and returns early on a bad one. It then changes the party record or hands
// the work to Game or the map event, and answers, where it has an answer, through call.result,
// call.store or a register. Changes of icon or flags end in rebuild_map_entity so that the map
// shows them. register_party_map_opcodes ties the bodies to their opcodes.
constexpr std::uint32_t troop_party_flags = party_flag_limits;
constexpr float troop_party_behaviour_value = 6.0f;
// This count and the next are only printed in random_point's warning; the searches run inside
// Game, and changing the numbers here does not change how long they try.
constexpr int land_point_tries = 50000;
constexpr int reachable_point_tries = 5000;

// current_game is dereferenced without a test, so these bodies may run only while a game exists.
Game& game() {
    return *current_game;
}

// Does no checking of its own: callers pass an id that a validator has accepted or that the game
// has just handed out.
Party& party_of(int id) {
    return game().parties.get(id);
}

// The live party of operand i with one look-up of the table; null, after the validator's message,
// for an id out of range or not in use.
Party* checked_party(const Opcode_call& call, int i) {
    const int id = call.int_value(i);
    const Hash_vector<Party>& parties = game().parties;
    // As unsigned, a negative id becomes a huge number, so one comparison rejects both ends of the
    // range.
    if (static_cast<unsigned>(id) < static_cast<unsigned>(parties.next_id)) {
        const int slot = parties.find_slot(id);
        if (slot >= 0 && parties.record_of_slot(slot).in_use == 1) return &parties.record_of_slot(slot);
    }
    check_party_id(id); // reports
    return nullptr;
}

// The live map event a party takes part in; null when it is in none.
Map_event* event_of(const Party& party) {
    Game& g = game();
    if (party.map_event < 0 || party.map_event >= g.map_events.slot_count) return nullptr;
    Map_event& event = g.map_events.record_of_slot(party.map_event);
    return event.in_use ? &event : nullptr;
}

// The party's map entity as the carrier of particle systems; null when it has none.
qorStrategic_entity* map_entity(const Party& party) {
    // The type id is compared first because static_cast does not check what the entity really is.
    return party.entity && party.entity->get_type_id() == entity_type_strategic
               ? static_cast<qorStrategic_entity*>(party.entity)
               : nullptr;
}

// A radius the random point rows can draw with: finite and 0 or more.
bool usable_radius(std::int64_t radius) {
    return radius >= 0 && radius <= INT_MAX;
}

// The map entity is made again from the party's icons; the icon's -70 trigger runs with the party id.
void rebuild_map_entity(Party& party) {
    // Callers change the record first and then come here. icon_dirty also asks refresh_party_label
    // to make the label anew.
    party.changed = 1;
    party.icon_dirty = 1;
    rebuild_party_icons(game(), party);
}

// ---- Map events and encounters

void end_party_map_event(Opcode_call& call) { // 108
    // Ends the whole map event, not just this party's share in it; a party in no event is left
    // alone.
    if (Party* party = checked_party(call, 0))
        if (Map_event* event = event_of(*party)) event->end(game());
}

void begin_party_encounter(Opcode_call& call) { // 1300
    // Set before the check, so a script that passes a bad party id reads a failure and not an
    // older result.
    call.result = false;
    const int party = call.int_value(0);
    if (!check_party_id(party)) return;
    call.result = game().begin_party_encounter(game().main_party_id, party);
}

// The operand is inverted: 1 stores step 0 and 0 stores step 1. Other values leave the step as it
// was.
void set_casualty_step(Opcode_call& call) { // 1303
    if (call.value[0] == 0 || call.value[0] == 1) meta_mission.casualty_step = 1 - call.int_value(0);
}

void party_leave_encounter(Opcode_call& call) { // 1666
    if (Party* party = checked_party(call, 0)) party->leave_encounter(game());
}

void set_map_event_script_value(Opcode_call& call) { // 1667
    // The value is kept as a float, so whole numbers beyond 16777216 may be rounded.
    if (Party* party = checked_party(call, 0))
        if (Map_event* event = event_of(*party)) event->script_value = static_cast<float>(call.value[1]);
}

void store_party_event_opponent(Opcode_call& call) { // 1680
    const Party* party = checked_party(call, 1);
    if (!party) return;
    // An attached party is looked up through its root, and the root's id is the one compared with
    // the event's two sides.
    const int top = party->attached_to < 0 ? party->id : game().root_party(party->id);
    const Map_event* event = event_of(party_of(top));
    // Stores -1 when there is no event. With attacker 5 and defender 9, asking for 5 stores 9 and
    // asking for 9 stores 5. A bad party id returns earlier and stores nothing.
    call.store(!event ? -1 : event->attacker == top ? event->defender : event->attacker);
}

// ---- New parties

void spawn_party_near_party(Opcode_call& call) { // 1100
    const int party = call.int_value(0);
    const int template_index = call.int_value(1);
    if (!check_party_id(party) || !check_party_template_id(template_index)) return;
    const Party& near = party_of(party);
    // The script finds the result of the spawn in register 0. The radius is not an operand but the
    // game's current spawn_radius, so it has to be set beforehand.
    game_session().registers[0] =
        game().spawn_party_near(near.position[0], near.position[1], template_index, game().spawn_radius);
}

// The troop's party goes where the main party goes, at its pace, and keeps to its limits.
void create_troop_party(Opcode_call& call) { // 1233
    const int troop = call.int_value(0);
    // The new party is placed and paced after the main party, so without a valid main party
    // nothing is spawned.
    if (!check_troop_id(troop) || !game().parties.is_valid_id(game().main_party_id)) return;
    const Party& main = party_of(game().main_party_id);
    const int id = game().spawn_troop_party(troop, main.position[0], main.position[1]);
    if (id < 0) return;
    Party& party = party_of(id);
    party.default_behaviour = 0;
    // Added to the flags the spawn gave the party, which stay set.
    party.flags |= troop_party_flags;
    party.behaviour_value = troop_party_behaviour_value;
    // Both speeds are copied once, here; later changes to the main party's do not carry over
    // through this code.
    party.base_speed = main.base_speed;
    party.speed_multiplier = main.speed_multiplier;
}

// ---- Places on the map

void move_party_near_party(Opcode_call& call) { // 1623
    const int party = call.int_value(0);
    const int other = call.int_value(1);
    if (!check_party_id(party) || !check_party_id(other)) return;
    // An unusable radius leaves the party where it stands.
    if (!usable_radius(call.value[2])) return;
    const Party& near = party_of(other);
    game().place_party_near(near.position[0], near.position[1], party, static_cast<float>(call.value[2]));
}

void move_party_to_register(Opcode_call& call) { // 1626
    const int party = call.int_value(0);
    const int reg = call.int_value(1);
    if (!check_party_id(party) || !check_register_id(reg)) return;
    const qorFrame& frame = position_registers()[reg];
    Party& record = party_of(party);
    record.position[0] = frame.o.x;
    record.position[1] = frame.o.y;
    // The facing is the register's y axis flattened onto the map, so it is brought back to length
    // 1: an axis of (0.6, 0, 0.8) becomes the direction (1, 0).
    qorVector_2d direction{frame.y_axis.x, frame.y_axis.y};
    vec2_normalize(direction);
    record.direction[0] = direction.x;
    record.direction[1] = direction.y;
    std::string error;
    // Position and direction are already written at this point; a failed placement is only logged
    // and does not restore the old ones.
    if (!record.place_on_map(error)) log_warning("%s", error.c_str());
}

// Register a takes the point; false when the radius is unusable or the tries ran out (with a warning).
bool random_point(Opcode_call& call, int kind) {
    const int target = call.int_value(0);
    const int centre_register = call.int_value(1);
    if (!check_register_id(target) || !check_register_id(centre_register)) return false;
    if (!usable_radius(call.value[2])) return false;
    const qorFrame& centre = position_registers()[centre_register];
    // Copied out because the target may be the same register as the centre; the warning below
    // still needs the centre after the target is overwritten.
    const float x = centre.o.x, y = centre.o.y;
    const float radius = static_cast<float>(call.value[2]);
    // Starts at the centre, so the target gets a defined point even if the search writes nothing.
    float point[2] = {x, y};
    const bool found =
        kind == op_store_random_reachable_point
            ? game().random_point_in_region(x, y, radius, point)
            : game().random_point_on_terrain(x, y, radius, point, kind == op_random_water_point);
    // Written whether or not a point was found. Only x and y change; the register's height and
    // axes keep their values.
    qorVector& origin = position_registers()[target].o;
    origin.x = point[0];
    origin.y = point[1];
    if (!found) {
        const char* what = kind == op_random_land_point    ? "land"
                           : kind == op_random_water_point ? "water"
                                                           : "reachable";
        const int tries = kind == op_store_random_reachable_point ? reachable_point_tries : land_point_tries;
        log_warning("No %s map point found within %g of (%g, %g) after %d tries", what,
                    static_cast<double>(radius), static_cast<double>(x), static_cast<double>(y), tries);
    }
    return found;
}

void store_random_reachable_point(Opcode_call& call) { // 1627
    // The outcome is dropped here, so a script learns of a failure only from the log, unlike with
    // the land and water forms below.
    random_point(call, op_store_random_reachable_point);
}

// The opcode is a template argument because a registered body receives nothing but the call; each
// instance thus knows which kind of point to look for.
template <int kind> void random_terrain_point(Opcode_call& call) { // 1628, 1629
    call.result = random_point(call, kind);
}

// ---- AI

void delay_party_decision(Opcode_call& call) { // 1644
    Party* party = checked_party(call, 0);
    if (!party) return;
    // Negative hours count as 0. An operand of 5 resets the timer to -5, while 0 or less is a
    // plain reset.
    const float hours = static_cast<float>(std::max<std::int64_t>(call.value[1], 0));
    party->think_timer.reset(-hours);
}

// ---- Map icons and particle effects

// The low byte of the flags is the main icon, so the map entity is made again.
void set_party_flags(Opcode_call& call) { // 1603
    const std::int32_t party = call.int_value(0);
    if (!check_party_id(party)) return;
    Party& record = party_of(party);
    const std::uint64_t bits = static_cast<std::uint64_t>(call.value[1]);
    // The flags are handled as one 64-bit word, flags below and flags2 above. A third operand
    // other than 0 sets the given bits, 0 clears them: 0x100000002 touches bit 1 of flags and bit
    // 0 of flags2.
    const std::uint64_t word = call.value[2] != 0 ? record.flag_word() | bits : record.flag_word() & ~bits;
    record.flags = static_cast<std::uint32_t>(word);
    record.flags2 = static_cast<std::uint32_t>(word >> 32);
    rebuild_map_entity(record);
}

template <int which> void set_party_icon(Opcode_call& call) { // 1676 main, 1677 banner
    const int party = call.int_value(0);
    const int icon = call.int_value(1);
    if (!check_party_id(party) || !check_map_icon_id(icon)) return;
    Party& record = party_of(party);
    // The main icon shares its word with the party's flags, so only the low byte is replaced:
    // flags 0x80012 with icon 5 become 0x80005. The banner icon has a field of its own.
    if (which == op_set_party_icon)
        record.flags = (record.flags & ~0xFFu) | (static_cast<std::uint32_t>(icon) & 0xFFu);
    else
        record.banner_icon = icon;
    rebuild_map_entity(record);
}

void set_party_extra_icon(Opcode_call& call) { // 1682
    const int party = call.int_value(0);
    const int icon = call.int_value(1);
    if (!check_party_id(party) || !check_map_icon_id(icon)) return;
    // Operands 2 to 5 are the four motion values. All are checked, and the multiplier too, before
    // the first field is written, so a refused call leaves the old icon and its motion whole.
    for (int i = 2; i < 6; ++i)
        if (call.value[i] < 0) return;
    if (!multiplier_usable()) return;
    Party& record = party_of(party);
    record.extra_icon = icon;
    record.bob_amplitude = fixed_to_float(call.value[2]);
    record.bob_frequency = fixed_to_float(call.value[3]);
    record.spin_rate = fixed_to_float(call.value[4]);
    record.pulse_rate = fixed_to_float(call.value[5]);
    rebuild_map_entity(record);
}

void add_party_particle_system(Opcode_call& call) { // 1678
    const int party = call.int_value(0);
    const int kind = call.int_value(1);
    if (!check_party_id(party) || !check_particle_system_id(kind)) return;
    Party& record = party_of(party);
    qorStrategic_entity* entity = map_entity(record);
    // Without a strategic entity there is nothing to carry the effect, and the kind is not
    // remembered for later either.
    if (!entity) return;
    if (qorParticle_system* system = create_particle_system(kind, qorFrame{}, 0)) {
        entity->add_particle_system(system);
        // Recorded only after the system was created and attached, so a failed creation adds no
        // kind to the list.
        record.particle_kinds.push_back(kind);
    }
}

void clear_party_particle_systems(Opcode_call& call) { // 1679
    const int party = call.int_value(0);
    if (!check_party_id(party)) return;
    Party& record = party_of(party);
    if (qorStrategic_entity* entity = map_entity(record)) entity->remove_all_particle_systems();
    // The list is emptied even when the party has no map entity to take systems from.
    record.particle_kinds.clear();
    record.particles_dirty = 0;
}

} // namespace

// The two templates are registered once per opcode they serve, and each instance must be paired
// with its own opcode: set_party_icon picks the field it writes by that argument,
// random_terrain_point the kind of ground it searches.
void register_party_map_opcodes() {
    constexpr const char* family = "campaign parties";
    register_opcode_body(op_end_party_map_event, end_party_map_event, family);
    register_opcode_body(op_spawn_party_near_party, spawn_party_near_party, family);
    register_opcode_body(op_create_troop_party, create_troop_party, family);
    register_opcode_body(op_begin_party_encounter, begin_party_encounter, family);
    register_opcode_body(op_set_casualty_step, set_casualty_step, family);
    register_opcode_body(op_move_party_near_party, move_party_near_party, family);
    register_opcode_body(op_move_party_to_register, move_party_to_register, family);
    register_opcode_body(op_store_random_reachable_point, store_random_reachable_point, family);
    register_opcode_body(op_random_land_point, random_terrain_point<op_random_land_point>, family);
    register_opcode_body(op_random_water_point, random_terrain_point<op_random_water_point>, family);
    register_opcode_body(op_delay_party_decision, delay_party_decision, family);
    register_opcode_body(op_party_leave_encounter, party_leave_encounter, family);
    register_opcode_body(op_set_map_event_script_value, set_map_event_script_value, family);
    register_opcode_body(op_set_party_flags, set_party_flags, family);
    register_opcode_body(op_set_party_icon, set_party_icon<op_set_party_icon>, family);
    register_opcode_body(op_set_party_banner_icon, set_party_icon<op_set_party_banner_icon>, family);
    register_opcode_body(op_add_party_particle_system, add_party_particle_system, family);
    register_opcode_body(op_clear_party_particle_systems, clear_party_particle_systems, family);
    register_opcode_body(op_store_party_event_opponent, store_party_event_opponent, family);
    register_opcode_body(op_set_party_extra_icon, set_party_extra_icon, family);
}
