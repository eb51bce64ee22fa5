// The battle's scene prop instances as scripts see them: counted and found by kind, their frames,
// scale, hit points, parent, timer and script values read and set, placed and moved over time (a host
// tells its clients), pushed, their collision switched, damaged (a destructible prop's -43 once its
// hit points are gone), their sounds and particle systems, and kinds replaced while the mission is set
// up.
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Site.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_windows.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include <cmath>

namespace {

// Script statements on the mission's pool of objects, mostly its props. A body takes the prop
// through checked_prop, which reports a bad id and answers null, then reads or changes the record
// and, where there is one, the entity that stands for it in the scene. Plain reads come in pairs,
// a body and a quick read for the script runner, which falls back to the body when the read
// refuses. Placing and moving change the local record first and then, on a host, send the same
// frame to the clients. register_prop_instance_opcodes binds the opcodes to the bodies and must
// name each one.
bool is_prop_type(int meta_type) {
    return meta_type == 0 || meta_type == 10;
}

// The prop's entity as the strategic type, which the fade and particle bodies need. The type id is
// tested before the static_cast, since a cast of another entity type would be undefined; no entity
// and a wrong type both give null.
qorStrategic_entity* strategic(Mission_object_record& object) {
    qorEntity* e = object.entity;
    if (!e || !entity_type_derives_from(e->get_type_id(), entity_type_strategic)) return nullptr;
    return static_cast<qorStrategic_entity*>(e);
}

// The objects of the pool in index order that match.
template <class Match> void each_object(Match match) {
    // The callback answers true to go on and false to stop the walk. Without a mission it isn't
    // called at all, so a count stays 0 and a search finds nothing.
    if (!has_current_mission()) return;
    auto& pool = current_mission().mission_objects;
    for (int id = pool.first_used(); id < pool.count; pool.next_used(id))
        if (!match(id, *pool.record_at(id))) return;
}

// 1810, 1811, 1830-1833: how many objects of the meta types have the kind, or the n-th of them.
void count_or_find(Opcode_call& call, bool props, int meta_type, bool find) {
    const int kind = call.int_value(1);
    if (props ? !check_scene_prop_id(kind) : !check_item_kind_id(kind)) return;
    // When counting, n is -1, which seen never equals, so the walk reaches the end of the pool.
    // When finding, n counts from 0.
    const std::int64_t n = find ? call.value[2] : -1;
    std::int64_t seen = 0;
    std::int64_t found = -1;
    each_object([&](int id, const Mission_object_record& object) {
        const bool type = props ? is_prop_type(object.meta_type) : object.meta_type == meta_type;
        if (!type || object.sub_kind_id != kind) return true;
        // With matches at ids 2, 5 and 9, n = 1 passes id 2 (seen was 0) and stops at id 5 (seen
        // was 1).
        if (seen++ == n) {
            found = id;
            return false;
        }
        return true;
    });
    // A count is stored even when it is 0. A search with no n-th match, a negative n among them,
    // fails the statement and leaves the destination as it was.
    if (!find) {
        call.store(seen);
    } else if (found >= 0) {
        call.store(found);
    } else {
        call.result = false;
    }
}

// Every record of the id in the mission's tagged-record list on or off.
void switch_tagged_records(Opcode_call& call) { // 1805
    if (!has_current_mission()) return;
    // Any operand but 0 counts as on and is kept as 1.
    const std::uint8_t on = call.value[1] != 0 ? 1 : 0;
    for (Tagged_record& record : current_mission().tagged_records)
        if (record.id == call.value[0]) record.on = on;
}

void store_prop_count(Opcode_call& call) { // 1810
    count_or_find(call, true, 0, false);
}
void store_prop_of_kind(Opcode_call& call) { // 1811
    count_or_find(call, true, 0, true);
}
void store_placed_item_count(Opcode_call& call) { // 1830
    count_or_find(call, false, 2, false);
}
void store_placed_item(Opcode_call& call) { // 1831
    count_or_find(call, false, 2, true);
}
void store_dropped_item_count(Opcode_call& call) { // 1832
    count_or_find(call, false, 6, false);
}
void store_dropped_item(Opcode_call& call) { // 1833
    count_or_find(call, false, 6, true);
}

// The division is done in whole numbers before the cast: an operand of 250 gives 2 and resets the
// timer to -2.0, and one of 99 gives 0.
void set_prop_timer(Opcode_call& call) { // 1800
    if (Mission_object_record* object = checked_prop(call, 0))
        object->timer.reset(-static_cast<float>(call.value[1] / 100));
}

// dest = Field of the prop (operand 1); each row its own body, without a switch per statement.
template <class Field> void store_prop_value(Opcode_call& call) {
    if (Mission_object_record* object = checked_prop(call, 1)) call.store(Field{}(*object));
}

// The runner's read (Object_read) of Field of the prop instance a, refusing every id checked_prop
// refuses; the body then runs and reports it.
template <class Field> bool read_prop_field(std::int64_t prop, std::int64_t, std::int64_t& value) {
    // No report from here: a false answer sends the runner to the body, whose checked_prop names
    // the bad id.
    const Mission_object_record* object = running_prop(static_cast<std::int32_t>(prop));
    if (!object) return false;
    value = Field{}(*object);
    return true;
}

// Binds the body and the runner's read to the same Field, so that the two can't give different
// values for one opcode.
template <class Field> void register_prop_read(int opcode, const char* family) {
    register_opcode_body(opcode, store_prop_value<Field>, family, handler_read_object,
                         read_prop_field<Field>);
}

struct Prop_shown { // 1812
    std::int64_t operator()(const Mission_object_record& o) const {
        // A prop without an entity counts as not shown.
        return o.entity && o.entity->visible ? 1 : 0;
    }
};
struct Prop_hit_points { // 1815
    // The fraction is cut off: a prop with 0.5 hit points left reads as 0 here, while damage_prop
    // still takes it as standing.
    std::int64_t operator()(const Mission_object_record& o) const { return truncate_to_int64(o.hit_points); }
};
struct Prop_max_hit_points { // 1816
    std::int64_t operator()(const Mission_object_record& o) const {
        return truncate_to_int64(o.hit_points_max);
    }
};
struct Prop_script_word { // 1817
    std::int64_t operator()(const Mission_object_record& o) const { return o.script_word; }
};
struct Prop_counter_a { // 1840
    std::int64_t operator()(const Mission_object_record& o) const { return o.counter_a; }
};
struct Prop_counter_b { // 1841
    std::int64_t operator()(const Mission_object_record& o) const { return o.counter_b; }
};
struct Prop_parent { // 1856
    std::int64_t operator()(const Mission_object_record& o) const { return o.parent; }
};
struct Prop_moving { // 1862
    // A marker of -1 stands for no move under way; any other value reads as moving.
    std::int64_t operator()(const Mission_object_record& o) const { return o.animation_marker != -1 ? 1 : 0; }
};
struct Prop_kind { // 1853
    std::int64_t operator()(const Mission_object_record& o) const { return o.sub_kind_id; }
};

// The kind is stored, and the statement fails when there is none (below 0).
void store_prop_kind(Opcode_call& call) { // 1853
    if (Mission_object_record* object = checked_prop(call, 1)) {
        // Both happen for a prop without a kind: the negative kind is stored and the statement
        // fails. The result has to be set here because the runner's read hands such props over.
        call.result = object->sub_kind_id >= 0;
        call.store(Prop_kind{}(*object));
    }
}

// The runner's read of 1853 takes a prop with a kind only: a failing store goes to the body.
bool read_prop_kind(std::int64_t prop, std::int64_t, std::int64_t& value) {
    const Mission_object_record* object = running_prop(static_cast<std::int32_t>(prop));
    if (!object || object->sub_kind_id < 0) return false;
    value = Prop_kind{}(*object);
    return true;
}

// One body for five setters, told apart by the opcode. The entity's visibility is the one value
// kept outside the record.
void set_prop_value(Opcode_call& call) { // 1813, 1814, 1818, 1819, 1820
    Mission_object_record* object = checked_prop(call, 0);
    if (!object) return;
    const std::int64_t value = call.value[1];
    switch (call.op.opcode()) {
    case op_set_prop_shown:
        // Without an entity there is nothing to show or hide, and the request is not remembered in
        // the record.
        if (object->entity) object->entity->visible = value != 0 ? 1 : 0;
        break;
    case op_set_prop_hit_points_and_max:
        object->hit_points = object->hit_points_max = static_cast<float>(value);
        break;
    case op_set_prop_script_word:
        object->script_word = static_cast<std::int32_t>(value);
        break;
    case op_set_prop_lifetime:
        // A negative lifetime, or a prop whose do_prune is off, is ignored without a report.
        if (value >= 0 && object->do_prune) object->set_lifetime(static_cast<float>(value));
        break;
    default: // op_set_prop_hit_points
        object->hit_points = static_cast<float>(value);
        // The maximum is raised where needed but never lowered, so hit points don't exceed it.
        // With a maximum of 100, setting 150 makes both 150, and setting 40 leaves 40 of 100.
        if (object->hit_points_max < object->hit_points) object->hit_points_max = object->hit_points;
        break;
    }
}

// While the campaign map is on top, 1850 and 1855 name an entity of the map's scene by its id; an id
// that names none is refused as a prop instance that is not in use.
qorEntity* checked_map_entity(const Opcode_call& call, int i) {
    const int id = call.int_value(i);
    // Without a map scene no id can name an entity, so each is refused the same way as an unknown
    // one.
    qorScene* scene = program_context().campaign().map_scene();
    qorEntity* entity = scene ? scene->find_entity_by_id(id) : nullptr;
    if (!entity) refuse_prop_instance_id(id);
    return entity;
}

void store_prop_frame(Opcode_call& call) { // 1850-1852, 1858, 1863
    const int reg = call.int_value(0);
    if (!check_register_id(reg)) return;
    // Just the plain frame opcode has a meaning on the campaign map; the other four go on to the
    // mission's props even while the map is on top.
    if (call.op.opcode() == op_store_prop_frame && script_map_screen_is_current()) {
        if (const qorEntity* entity = checked_map_entity(call, 1)) position_registers()[reg] = entity->frame;
        return;
    }
    Mission_object_record* object = checked_prop(call, 1);
    if (!object) return;
    qorFrame& out = position_registers()[reg];
    switch (call.op.opcode()) {
    case op_store_prop_frame: {
        const qorEntity* e = object->entity;
        // While physics moves the body, the entity's frame is the one that follows it, so it is
        // preferred; otherwise the record's own frame counts.
        out = e && e->rigid_body && e->dynamic_physics ? e->frame : object->frame;
        break;
    }
    case op_store_prop_initial_frame:
        out = object->placed_frame;
        break;
    case op_store_prop_scale:
        // The scale goes out on the diagonal: a prop scaled 1, 2, 1 gives x_axis.x 1, y_axis.y 2
        // and z_axis.z 1, with the origin at zero.
        out = qorFrame{};
        out.x_axis.x = object->scale[0];
        out.y_axis.y = object->scale[1];
        out.z_axis.z = object->scale[2];
        out.o = {0.0f, 0.0f, 0.0f, 1.0f};
        break;
    case op_store_prop_local_frame: {
        const Mission_object_record* parent =
            current_mission().mission_objects.checked_record_at(object->parent);
        // A parent index is kept as a plain number and may outlive its prop, so it must be
        // non-negative and the record in use. Otherwise the prop counts as having no parent and
        // its world frame is given.
        out = object->parent >= 0 && parent && parent->in_use ? parent->frame.frame_to_local(object->frame)
                                                              : object->frame;
        break;
    }
    default: // op_store_prop_target_frame
        // The frame the prop's last move was heading for, taken as the record holds it; whether a
        // move is still running is not asked.
        out = object->animation_target_frame;
        break;
    }
}

void set_prop_scale(Opcode_call& call) { // 1854
    Mission_object_record* object = checked_prop(call, 0);
    // The multiplier divides the operands below, so it has to be usable before anything is
    // changed.
    if (!object || !multiplier_usable()) return;
    // Operands 1 to 3 are the x, y and z scale: 150 with a multiplier of 100 becomes 1.5.
    for (int k = 0; k < 3; ++k)
        object->scale[k] = static_cast<float>(static_cast<double>(call.value[k + 1]) /
                                              static_cast<double>(fixed_point_multiplier()));
    // The record keeps the scale on its own; the entity has to be given frame and scale again to
    // show it.
    if (object->entity)
        object->entity->set_frame_and_scale(object->frame,
                                            {object->scale[0], object->scale[1], object->scale[2], 0.0f});
}

void set_prop_parent(Opcode_call& call) { // 1857
    Mission_object_record* object = checked_prop(call, 0);
    if (!object) return;
    const int parent = call.int_value(1);
    // -1 takes the parent away and so skips the check; any other number must name a prop in use.
    if (parent != -1 && !checked_prop(call, 1)) return;
    object->parent = parent;
}

// The prop of operand 0 and the position register of operand 1, both checked.
Mission_object_record* prop_and_register(const Opcode_call& call, const qorFrame*& frame) {
    Mission_object_record* object = checked_prop(call, 0);
    const int reg = call.int_value(1);
    if (!object || !check_register_id(reg)) return nullptr;
    frame = &position_registers()[reg];
    return object;
}

bool on_host() {
    return is_host_role(current_network_role());
}

// The register's frame is taken as it is and the entity's scale goes back to 1. Nothing is sent to
// clients, unlike place_prop in a mission.
void place_map_entity(Opcode_call& call) { // 1855 on the campaign map
    qorEntity* entity = checked_map_entity(call, 0);
    const int reg = call.int_value(1);
    if (!entity || !check_register_id(reg)) return;
    entity->set_frame_and_scale(position_registers()[reg], {1.0f, 1.0f, 1.0f, 0.0f});
    entity->moved = 1; // the scene files it again where it now stands
}

void place_prop(Opcode_call& call) { // 1855, 1859
    if (call.op.opcode() == op_place_prop && script_map_screen_is_current()) return place_map_entity(call);
    const qorFrame* frame = nullptr;
    Mission_object_record* object = prop_and_register(call, frame);
    if (!object) return;
    // A copy, because the parent's transform below changes the frame and the script's register
    // must keep its value.
    qorFrame placed = *frame;
    // The register is read as relative to the parent: with an unturned parent at x 10, a register
    // at x 1 places the prop at x 11. Without a parent in use the register is taken as a world
    // frame.
    if (call.op.opcode() == op_place_prop_in_parent && object->parent >= 0)
        if (const Mission_object_record* parent = running_prop(object->parent))
            placed = parent->frame.transform_frame(*frame);
    object->set_position(placed, current_mission());
    // Operand 2 other than 0 keeps the placing on this machine. The message carries the finished
    // world frame, so a client needs no parent to apply it.
    if (call.value[2] == 0 && on_host())
        program_context().host_messages().send_mission_object_frame(object->id, placed);
}

void move_prop(Opcode_call& call) { // 1860, 1865
    const qorFrame* frame = nullptr;
    Mission_object_record* object = prop_and_register(call, frame);
    if (!object) return;
    // Times and turns come in hundredths: an operand of 250 is 2.5 seconds.
    const float seconds = static_cast<float>(call.value[2]) * 0.01f;
    // Operand 3 is read just for the turning opcode; the plain move passes a turn of 0.
    const float turn =
        call.op.opcode() == op_move_and_turn_prop ? static_cast<float>(call.value[3]) * 0.01f : 0.0f;
    object->animate_to_frame(*frame, seconds, 0, turn);
    // Clients get the target, time and turn and run the move themselves, so these must be the same
    // values as in the call above.
    if (on_host())
        program_context().host_messages().send_animate_mission_object(object->id, *frame, seconds, turn);
}

void stop_prop_move(Opcode_call& call) { // 1861
    Mission_object_record* object = checked_prop(call, 0);
    if (!object) return;
    // The record is stopped first, on any machine; the host then tells the clients by the prop's
    // id.
    object->stop_animation();
    if (on_host()) program_context().host_messages().send_stop_mission_object(object->id);
}

// 1872-1874 on a prop whose entity carries a rigid body that physics moves.
void push_prop(Opcode_call& call) {
    const qorFrame* frame = nullptr;
    Mission_object_record* object = prop_and_register(call, frame);
    qorEntity* entity = object ? object->entity : nullptr;
    // Props without a moving body are passed over without a report: the ids were good, there is
    // just nothing to push.
    if (!entity || !entity->rigid_body || !entity->dynamic_physics) return;
    // The register serves as a vector here: its origin holds x, y and z, and its axes are ignored.
    const qorVector v{frame->o.x, frame->o.y, frame->o.z, 0.0f};
    switch (call.op.opcode()) {
    case op_set_prop_velocity:
        physics_manager().set_linear_velocity(entity->rigid_body, v);
        break;
    case op_set_prop_spin:
        physics_manager().set_angular_velocity(entity->rigid_body, v);
        break;
    default: // op_push_prop
        // The impulse acts at the entity's origin, not at a point the script chooses.
        physics_manager().apply_point_impulse(entity->rigid_body, v, entity->frame.o);
        break;
    }
    // Marks the entity as active in physics again after any of the three changes.
    entity->physics_active = 1;
}

// The two parameters of a prop's rigid body: x its mass, y its friction.
void set_prop_mass_and_friction(Opcode_call& call) { // 1871
    const qorFrame* frame = nullptr;
    Mission_object_record* object = prop_and_register(call, frame);
    qorEntity* entity = object ? object->entity : nullptr;
    // Unlike the push opcodes, this one asks for a rigid body alone, not for one that physics
    // moves.
    if (!entity || !entity->rigid_body) return;
    physics_manager().set_mass_and_friction(entity->rigid_body, frame->o.x, frame->o.y);
}

// 1822 fades a prop out (it stays, unseen), 1823 in, over fixed seconds. The record stays the
// mission's: removing the prop frees it first (Mission::release_fading_entity), as does a later fade.
void fade_prop(Opcode_call& call) {
    Mission_object_record* object = checked_prop(call, 0);
    // The entity must be of the strategic type, and the multiplier divides the duration below; the
    // fade isn't begun unless both hold.
    if (!object || !strategic(*object) || !multiplier_usable()) return;
    Mission& mission = current_mission();
    const double multiplier = static_cast<double>(fixed_point_multiplier());
    // Done before the new record is made, so that the entity isn't in two fades at once.
    mission.release_fading_entity(object->entity);
    Fading_out_entity& fade = *mission.fading_out_entities.record_at(mission.new_fading_out_entity());
    fade.take_entity(object->entity, false);
    // Set after take_entity, so that these values stand whatever it put there. Cleared, this flag
    // is what keeps the prop in the mission once it has faded.
    fade.remove_when_done = 0;
    fade.fading_out = call.op.opcode() == op_fade_out_prop ? 1 : 0;
    // The operand is fixed point: 150 with a multiplier of 100 fades over 1.5 seconds.
    fade.fade_duration = static_cast<float>(static_cast<double>(call.value[1]) / multiplier);
}

// The meshes others put on the prop (missiles stuck in it) come off and leave the list.
void remove_prop_extra_meshes(Opcode_call& call) { // 1885
    Mission_object_record* object = checked_prop(call, 0);
    if (object) current_mission().remove_attached_meta_meshes(object->id);
}

void play_prop_sound(Opcode_call& call) { // 1881
    Mission_object_record* object = checked_prop(call, 0);
    const int sound = call.int_value(1);
    // The sound id is checked only for a good prop, so a statement with both wrong reports the
    // prop alone.
    if (object && check_sound_id(sound)) object->play_sound(sound, call.int_value(2));
}

void stop_prop_sound(Opcode_call& call) { // 1882
    Mission_object_record* object = checked_prop(call, 0);
    if (!object) return;
    if (object->sound_handle >= 0) sound_manager.stop_channel(object->sound_handle);
    // Forgetting the handle makes a second stop do nothing and 1883 answer -1, instead of reaching
    // a channel that may by then play something else.
    object->sound_handle = -1;
}

// A question to the sound mixer, not a field of the prop: it stays with the body.
struct Prop_sound_progress { // 1883
    std::int64_t operator()(const Mission_object_record& o) const {
        // A prop that holds no sound handle answers -1 without asking the mixer.
        return o.sound_handle < 0 ? -1 : sound_manager.get_channel_progress(o.sound_handle);
    }
};

// A missing part touches nothing. The contacts themselves aren't wanted, just whether there are
// any, so no room for them is passed.
bool parts_touch(qorBody_part* a, qorBody_part* b) {
    return a && b && collide_body_parts(*a, *b, 0, nullptr) > 0;
}

// The whole bodies, then the other's parts (but those of flags 0x8002) against the first's whole
// body, then each part of the first against the other's whole body and each of its parts.
bool entities_touch(const qorEntity& first, const qorEntity& other) {
    if (parts_touch(first.body_part, other.body_part)) return true;
    for (qorBody_part* part : other.extra_body_parts)
        if (part && !(part->flags & 0x8002) && parts_touch(first.body_part, part)) return true;
    for (qorBody_part* part : first.extra_body_parts) {
        if (parts_touch(part, other.body_part)) return true;
        for (qorBody_part* theirs : other.extra_body_parts)
            if (parts_touch(part, theirs)) return true;
    }
    return false;
}

void props_touch(Opcode_call& call) { // 1880
    // Cleared first, so that each early return below leaves the test failed.
    call.result = false;
    Mission_object_record* first = checked_prop(call, 0);
    const int other = call.int_value(1);
    // Operand 1 of -1 asks about any other prop and so isn't checked as an id.
    if (!first || (other != -1 && !checked_prop(call, 1)) || !first->entity) return;
    if (other != -1) {
        // The unchecked lookup relies on checked_prop having accepted the id above.
        const qorEntity* theirs = current_mission().mission_objects.record_at(other)->entity;
        // A prop never counts as touching itself, and one without an entity touches nothing.
        call.result = other != first->id && theirs && entities_touch(*first->entity, *theirs);
        return;
    }
    each_object([&](int id, const Mission_object_record& object) {
        if (id != first->id && is_prop_type(object.meta_type) && object.entity &&
            entities_touch(*first->entity, *object.entity))
            call.result = true;
        // Stops at the first prop touched, since one is enough and the body tests are costly to
        // repeat.
        return !call.result;
    });
}

// Without a running mission or a game, or on a scene index outside the table, the test holds: the runner
// leaves it to the body, which leaves the result. The body's and the runner's test.
bool read_scene_has_no_flag_0x800(std::int64_t, std::int64_t, std::int64_t& value) { // 1834
    const Mission* mission = running_mission();
    if (!mission || !current_game || mission->site < 0 || mission->site >= current_game->scene_count)
        return false;
    // The value is 1 when the flag is clear, so the statement holds for scenes without it.
    value = (current_game->scenes[mission->site].flags & 0x800) == 0;
    return true;
}

void scene_has_no_flag_0x800(Opcode_call& call) {
    std::int64_t value = 0;
    if (read_scene_has_no_flag_0x800(0, 0, value)) call.result = value != 0;
}

// The mission is asked for first; without one no id is valid.
bool prop_is_valid(std::int64_t prop) {
    return has_current_mission() && is_prop_instance_id(static_cast<std::int32_t>(prop));
}

void prop_instance_valid(Opcode_call& call) { // 1838
    call.result = prop_is_valid(call.int_value(0));
}

// The runner's read of 1838: any id, without a report, as the body.
bool read_prop_instance_valid(std::int64_t prop, std::int64_t, std::int64_t& value) {
    value = prop_is_valid(prop);
    return true;
}

void set_prop_collision(Opcode_call& call) { // 1864
    if (Mission_object_record* object = checked_prop(call, 0)) object->set_body_collision(call.value[1] != 0);
}

// Ends the turning and forgets the angles it had built up. The prop's frame isn't touched, so it
// stays as far turned as it is.
void clear_prop_rotation(Opcode_call& call) { // 1866
    if (Mission_object_record* object = checked_prop(call, 0)) {
        object->rotating = 0;
        object->accumulated_angle = 0.0f;
        object->current_angle = 0.0f;
    }
}

// The counterpart of damage_prop: with a maximum above 0 the prop can take damage again, and its
// -43 can fire once more.
void restore_prop(Opcode_call& call) { // 1870
    if (Mission_object_record* object = checked_prop(call, 0)) {
        object->hit_points = object->hit_points_max;
        object->set_body_collision(true);
    }
}

// With 30 hit points and a damage of 50 the prop goes to -20, loses its collision and fires -43. A
// second call finds the hit points at or below 0 and leaves before any of that.
void damage_prop(Opcode_call& call) { // 1877
    Mission_object_record* object = checked_prop(call, 0);
    if (!object) return;
    const int agent = call.int_value(1);
    // -1 stands for no agent and is passed on as such to the trigger.
    if (agent != -1 && !check_agent_id(agent)) return;
    const std::int64_t damage = call.value[2];
    // Once the hit points are gone the prop takes no more: its -43 fires once.
    if (damage <= 0 || object->hit_points <= 0.0f) return;
    object->hit_points -= static_cast<float>(damage);
    if (object->hit_points > 0.0f) return;
    // Comes before the tests of the kind, so a prop that isn't destructible, or has no kind, also
    // loses its collision; only the trigger is kept from it.
    object->set_body_collision(false);
    const int kind = object->sub_kind_id;
    if (kind < 0 || kind >= scene_prop_kind_count) return;
    Scene_prop_kind& record = scene_prop_kinds[static_cast<std::size_t>(kind)];
    if (!(record.flags & prop_kind_destructible)) return;
    // The trigger's scripts read the prop, the agent and the event's prop instance from here, so
    // all three must be set before fire.
    trigger_parameters()[0] = call.value[0];
    trigger_parameters()[1] = agent;
    if (current_game) current_game->event_prop_instance = object->id;
    record.triggers.fire(-43);
}

void add_prop_particle_system(Opcode_call& call) { // 1886
    Mission_object_record* object = checked_prop(call, 0);
    const int kind = call.int_value(1);
    const int reg = call.int_value(2);
    if (!object || !check_particle_system_id(kind) || !check_register_id(reg)) return;
    qorStrategic_entity* entity = strategic(*object);
    if (!entity) return;
    // Just the register's origin is used; its axes don't turn the system.
    qorFrame at;
    at.o = position_registers()[reg].o;
    // When no system could be made, the entity is left as it is.
    if (qorParticle_system* system = create_particle_system(kind, at, 0)) entity->add_particle_system(system);
}

void stop_prop_particle_systems(Opcode_call& call) { // 1887
    if (Mission_object_record* object = checked_prop(call, 0))
        if (qorStrategic_entity* entity = strategic(*object)) entity->stop_particle_systems();
}

void remove_prop_particle_systems(Opcode_call& call) { // 1888
    Mission_object_record* object = checked_prop(call, 0);
    qorStrategic_entity* entity = object ? strategic(*object) : nullptr;
    if (!entity) return;
    const int kind = call.int_value(1);
    // Kind 0 and below mean all systems, so a kind of number 0 can't be removed on its own.
    if (kind <= 0)
        entity->remove_all_particle_systems();
    else
        entity->remove_particle_systems_of_kind(kind);
}

// The kind changes below are allowed only while a trigger with one of these two ids runs.
// Elsewhere they do nothing and give no report, though bad ids are still reported first.
bool in_setup_trigger(const Opcode_call& call) {
    return call.context.id_word == -19 || call.context.id_word == -20;
}

// Indexes the table without a check: callers must have passed the kind through
// check_scene_prop_id.
const char* prop_kind_name(int kind) {
    return scene_prop_kinds[static_cast<std::size_t>(kind)].id.c_str();
}

void set_prop_kind_in_setup(Opcode_call& call) { // 1889
    Mission_object_record* object = checked_prop(call, 0);
    const int kind = call.int_value(1);
    if (!object || !check_scene_prop_id(kind) || !in_setup_trigger(call)) return;
    // Kind and name change together, because 1890 finds its props by name and would otherwise miss
    // or mistake this one. The entity isn't changed here.
    object->sub_kind_id = kind;
    object->name = prop_kind_name(kind);
}

void replace_prop_kind_in_setup(Opcode_call& call) { // 1890
    const int from = call.int_value(0);
    const int to = call.int_value(1);
    if (!check_scene_prop_id(from) || !check_scene_prop_id(to) || !in_setup_trigger(call)) return;
    // Props are matched by the name of the kind, not by its number, so one whose name differs from
    // its kind's is judged by the name.
    const qorString old_name = prop_kind_name(from);
    each_object([&](int, Mission_object_record& object) {
        if (is_prop_type(object.meta_type) && object.name == old_name) {
            object.sub_kind_id = to;
            object.name = prop_kind_name(to);
        }
        return true;
    });
}

void replace_items_by_props_in_setup(Opcode_call& call) { // 1891
    const int item = call.int_value(0);
    const int kind = call.int_value(1);
    if (!check_item_kind_id(item) || !check_scene_prop_id(kind) || !in_setup_trigger(call)) return;
    each_object([&](int, Mission_object_record& object) {
        if (object.meta_type == 2 && object.sub_kind_id == item) {
            // The record stays in place and keeps its id. With meta type 0 it passes is_prop_type,
            // so from now on 1810 counts it and 1830 no longer does.
            object.meta_type = 0;
            object.sub_kind_id = kind;
            object.name = prop_kind_name(kind);
        }
        return true;
    });
}

} // namespace

// The way from an operand to a prop for the bodies in this family. Null means the bad id has been
// reported, so a caller just returns. The record belongs to the mission's pool.
Mission_object_record* checked_prop(const Opcode_call& call, int i) {
    const int id = call.int_value(i);
    // Prop rows run in every battle frame: the validator only for its message.
    if (Mission_object_record* object = running_prop(id)) return object;
    check_prop_instance_id(id); // reports
    return nullptr;
}

// Opcodes with a read beside the body can be answered by the runner itself; the others go through
// the body each time. The family name is the same for all.
void register_prop_instance_opcodes() {
    constexpr const char* family = "prop instances";
    register_opcode_body(op_set_prop_timer, set_prop_timer, family);
    register_opcode_body(op_switch_tagged_records, switch_tagged_records, family);
    register_opcode_body(op_store_prop_count, store_prop_count, family);
    register_opcode_body(op_store_prop_of_kind, store_prop_of_kind, family);
    register_opcode_body(op_store_placed_item_count, store_placed_item_count, family);
    register_opcode_body(op_store_placed_item, store_placed_item, family);
    register_opcode_body(op_store_dropped_item_count, store_dropped_item_count, family);
    register_opcode_body(op_store_dropped_item, store_dropped_item, family);
    register_prop_read<Prop_shown>(op_store_prop_shown, family);
    register_prop_read<Prop_hit_points>(op_store_prop_hit_points, family);
    register_prop_read<Prop_max_hit_points>(op_store_prop_max_hit_points, family);
    register_prop_read<Prop_script_word>(op_store_prop_script_word, family);
    register_prop_read<Prop_counter_a>(op_store_prop_counter_a, family);
    register_prop_read<Prop_counter_b>(op_store_prop_counter_b, family);
    register_opcode_body(op_store_prop_kind, store_prop_kind, family, handler_read_object, read_prop_kind);
    register_prop_read<Prop_parent>(op_store_prop_parent, family);
    register_prop_read<Prop_moving>(op_store_prop_moving, family);
    // set_prop_value handles op_set_prop_hit_points in its default branch, so an opcode added to
    // this list without a case of its own would set hit points.
    for (int op : {op_set_prop_shown, op_set_prop_hit_points_and_max, op_set_prop_script_word,
                   op_set_prop_lifetime, op_set_prop_hit_points})
        register_opcode_body(op, set_prop_value, family);
    // Here too the last opcode is the default branch: one added without a case would store the
    // target frame.
    for (int op : {op_store_prop_frame, op_store_prop_initial_frame, op_store_prop_scale,
                   op_store_prop_local_frame, op_store_prop_target_frame})
        register_opcode_body(op, store_prop_frame, family);
    register_opcode_body(op_set_prop_scale, set_prop_scale, family);
    register_opcode_body(op_set_prop_parent, set_prop_parent, family);
    register_opcode_body(op_prop_instance_valid, prop_instance_valid, family, handler_test_object,
                         read_prop_instance_valid);
    // The test names no prop; its read ignores both operands.
    register_opcode_body(op_scene_has_no_flag_0x800, scene_has_no_flag_0x800, family, handler_test_object,
                         read_scene_has_no_flag_0x800);
    register_opcode_body(op_props_touch, props_touch, family);
    register_opcode_body(op_set_prop_collision, set_prop_collision, family);
    register_opcode_body(op_clear_prop_rotation, clear_prop_rotation, family);
    register_opcode_body(op_restore_prop, restore_prop, family);
    register_opcode_body(op_damage_prop, damage_prop, family);
    // Both placing opcodes share one body, as do both moving ones below; the body asks the opcode
    // for the difference.
    register_opcode_body(op_place_prop, place_prop, family);
    register_opcode_body(op_place_prop_in_parent, place_prop, family);
    register_opcode_body(op_move_prop, move_prop, family);
    register_opcode_body(op_move_and_turn_prop, move_prop, family);
    register_opcode_body(op_stop_prop_move, stop_prop_move, family);
    // op_push_prop is the default branch of push_prop, so an opcode added without a case would
    // apply an impulse.
    for (int op : {op_set_prop_velocity, op_set_prop_spin, op_push_prop})
        register_opcode_body(op, push_prop, family);
    register_opcode_body(op_set_prop_mass_and_friction, set_prop_mass_and_friction, family);
    register_opcode_body(op_fade_out_prop, fade_prop, family);
    register_opcode_body(op_fade_in_prop, fade_prop, family);
    register_opcode_body(op_remove_prop_extra_meshes, remove_prop_extra_meshes, family);
    register_opcode_body(op_play_prop_sound, play_prop_sound, family);
    register_opcode_body(op_stop_prop_sound, stop_prop_sound, family);
    // Registered with the body alone, through the same store_prop_value as the paired reads.
    register_opcode_body(op_store_prop_sound_progress, store_prop_value<Prop_sound_progress>, family);
    register_opcode_body(op_add_prop_particle_system, add_prop_particle_system, family);
    register_opcode_body(op_stop_prop_particle_systems, stop_prop_particle_systems, family);
    register_opcode_body(op_remove_prop_particle_systems, remove_prop_particle_systems, family);
    register_opcode_body(op_set_prop_kind_in_setup, set_prop_kind_in_setup, family);
    register_opcode_body(op_replace_prop_kind_in_setup, replace_prop_kind_in_setup, family);
    register_opcode_body(op_replace_items_by_props_in_setup, replace_items_by_props_in_setup, family);
}
