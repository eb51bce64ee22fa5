// What scripts set up and make in the running battle: its outcome and countdown, the water level they
// read, a ray into the scene, and agents, horses, dropped items and props made at the Game's spawn
// frame (the id of what was made goes to register 0).
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Scene_preview.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_windows.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Tableau_manager.h"
#include "qor/core/qorClock.h"
#include "program/src/script/Trigger_events.h"
#include "program/src/services/Program_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorSkeleton.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Script opcode bodies that check the ids they are given and then act on the running mission,
// mostly doing nothing when there is none. The spawning bodies share two pieces of state: they
// read the place from current_game->spawn_frame and leave the new id in game register 0, where the
// next spawn overwrites it. The ray and the particle emitters work from position registers
// instead, and script lights go to the subject named by the call's context. Scripts reach these
// bodies only after register_mission_spawn_opcodes has tied each one to its opcode.
constexpr int meta_type_dropped_item = 6;
constexpr int meta_type_spawned_prop = 10;
constexpr int highest_horse_modifier = 42;

void set_register_0(std::int64_t id) {
    game_session().registers[0] = id;
}

void set_mission_result(Opcode_call& call) { // 1906
    if (Mission* mission = running_mission()) mission->result = call.int_value(0);
}

void start_mission_countdown(Opcode_call& call) { // 1907
    if (Mission* mission = running_mission()) mission->start_countdown(call.int_value(0));
}

// The water level in fixed point; without a running mission the runner leaves the statement to the body,
// which stores nothing. The body's and the runner's read.
bool read_water_level(std::int64_t, std::int64_t, std::int64_t& value) { // 1945
    const Mission* mission = running_mission();
    if (!mission) return false;
    // The fraction beyond the fixed-point step is cut off: with a multiplier of 100, a level of
    // 1.257 gives 125.
    value = truncate_to_int64(static_cast<double>(mission->water_level) *
                              static_cast<double>(fixed_point_multiplier()));
    return true;
}

void store_water_level(Opcode_call& call) {
    std::int64_t value = 0;
    if (read_water_level(0, 0, value)) call.store(value);
}

constexpr float unlimited_ray = 10000000.0f;
constexpr std::uint32_t ray_skip_mask = 0x200100;

// Axis 1 along the normal. The other axes start as the identity's; a normal along z takes (0, -1, 0)
// as its third axis instead, which would otherwise leave no axis to build from.
qorFrame frame_on_normal(const qorVector& point, const qorVector& normal) {
    qorFrame out;
    out.y_axis = {normal.x, normal.y, normal.z, 0.0f};
    if (std::fabs(normal.x) < 1e-4f && std::fabs(normal.y) < 1e-4f) out.z_axis = {0.0f, -1.0f, 0.0f, 0.0f};
    out.orthonormalize();
    // The origin carries w 1 and the axes w 0, so the frame moves points but only turns
    // directions.
    out.o = {point.x, point.y, point.z, 1.0f};
    return out;
}

// Collects the bodies along the segment as candidates, collides a thin capsule with each, keeps
// the contact nearest the start and writes its frame to the out register. The call succeeds on a
// hit of whatever kind; the stored value stays -1 unless the body belongs to a valid mission
// object.
void cast_ray(Opcode_call& call) { // 1900
    const int out = call.int_value(1);
    const int ray = call.int_value(2);
    // Tested before any write, so a bad register number leaves the destination and call.result as
    // they were. From here on, each early return means a failed call with -1 stored.
    if (!check_register_id(out) || !check_register_id(ray)) return;
    call.result = false;
    call.store(-1);
    const Mission* mission = running_mission();
    if (!mission || !mission->scene) return;
    const qorFrame& from = position_registers()[ray];
    const std::int64_t distance = call.value[3];
    // The distance is multiplied by the multiplier, not divided.
    const float length = distance <= 0 ? unlimited_ray
                                       : static_cast<float>(static_cast<double>(distance) *
                                                            static_cast<double>(fixed_point_multiplier()));
    const qorVector start{from.o.x, from.o.y, from.o.z, 1.0f};
    // The ray follows the y axis of the register's frame. The axis is not normalized here, so a
    // scaled frame stretches the ray by the same factor.
    const qorVector end{start.x + from.y_axis.x * length, start.y + from.y_axis.y * length,
                        start.z + from.y_axis.z * length, 1.0f};
    qorCapsule segment;
    segment.set_segment(start, end, 0.0001f);
    // Kept per thread so that its storage is reused between rays; it must be cleared first, as it
    // still holds the parts of the last ray.
    thread_local std::vector<qorBody_part*> parts;
    parts.clear();
    mission->scene->collect_bodies_along_segment(start, end, ray_skip_mask, parts);
    const qorBody_part* hit = nullptr;
    Body_contact nearest;
    float best = 0.0f;
    for (qorBody_part* part : parts) {
        Body_contact contact;
        if (collide_body_parts(segment, *part, 1, &contact) <= 0) continue;
        const float d2 = contact.point.subtract(start).length_squared();
        // The first contact is taken whatever its distance, so the starting 0 in best is never
        // compared. On equal distances the earlier part stays.
        if (!hit || d2 < best) {
            hit = part;
            best = d2;
            nearest = contact;
        }
    }
    if (!hit) return;
    call.result = true;
    // The out register may be the same as the ray register: from refers into that array, but it
    // was last read when start and end were built.
    position_registers()[out] = frame_on_normal(nearest.point, nearest.normal);
    // Two different ids are in play: the body's owner_id finds the scene entity, while the
    // entity's owner_id is the mission object's number, and that one goes to the script.
    const qorEntity* entity = mission->scene->find_entity_by_id(hit->owner_id);
    if (entity && entity->owner_kind == mission_object_entity_kind &&
        mission->mission_objects.is_valid(entity->owner_id))
        call.store(entity->owner_id);
}

// A run-time item at the spawn frame: full (1971) or with one unit used (1976).
void spawn_item_object(Opcode_call& call, bool one_used) {
    const int kind = call.int_value(0);
    if (!check_item_kind_id(kind)) return;
    Mission* mission = running_mission();
    const std::int64_t modifier = call.value[1];
    // A refusal here leaves register 0 with its earlier value, unlike the agent and horse spawns,
    // which write -1 first.
    if (!mission || !current_game || modifier < 0) return;
    Item item;
    item.set_kind(kind);
    item.set_modifier(static_cast<std::int32_t>(std::min<std::int64_t>(modifier, 0x7FFFFFFF)));
    // A kind with hit points keeps them whole: its low bits are hit points, not units used.
    const int type = item_kinds[kind].get_type();
    const bool hit_points =
        type == item_type_horse || type == item_type_shield || type == item_type_with_hit_points;
    // A shield therefore comes out whole from 1976 just as from 1971; only kinds without hit
    // points lose a unit.
    if (one_used && !hit_points)
        item.use_quantity(1);
    else
        item.refill(0);
    const std::int64_t seconds = call.value[2];
    // A lifetime of 30 is passed as 30.0; anything below one second becomes -1, the value
    // spawn_prop passes too.
    const int id = mission->spawn_mission_object(meta_type_dropped_item, kind, static_cast<int>(modifier),
                                                 current_game->spawn_frame, 0,
                                                 seconds >= 1 ? static_cast<float>(seconds) : -1.0f);
    // The spawn call takes only the kind and the modifier, so the quantity set above reaches the
    // object through this copy of the word. The checked lookup skips it when no object was made.
    if (Mission_object_record* object = mission->mission_objects.checked_record_at(id))
        object->item_word = item.word;
    set_register_0(id);
}

void spawn_item(Opcode_call& call) { // 1971
    spawn_item_object(call, false);
}

void spawn_used_item(Opcode_call& call) { // 1976
    spawn_item_object(call, true);
}

void spawn_troop_agent(Opcode_call& call) { // 1972
    // Written before the checks, so a bad troop, no mission or no game leaves -1 and not the id of
    // an earlier spawn.
    set_register_0(-1);
    const int troop = call.int_value(0);
    Mission* mission = running_mission();
    if (!check_troop_id(troop) || !mission || !current_game) return;
    Agent_spawn spawn;
    spawn.frame = &current_game->spawn_frame;
    spawn.entry = -1;
    spawn.from.troop = troop;
    // Drawn anew for each spawn, so two agents of one troop need not share a seed.
    spawn.from.face_seed = random_draw();
    const Troop* record = current_game->troop_record(troop);
    // The skin is the low four bits of the troop's flags, 0 to 15, or 0 when the troop has no
    // record.
    spawn.skin = record ? record->get_flags_low_nibble() : 0;
    set_register_0(mission->spawn_agent_with_horse(spawn));
}

void spawn_horse(Opcode_call& call) { // 1973
    set_register_0(-1);
    const int kind = call.int_value(0);
    Mission* mission = running_mission();
    if (!check_item_kind_id(kind) || !mission || !current_game) return;
    Item horse;
    horse.set_kind(kind);
    const std::int64_t modifier = call.value[1];
    // A modifier of 42 is set, while 43 is ignored and the horse keeps what set_kind left.
    if (modifier <= highest_horse_modifier) horse.set_modifier(static_cast<std::int32_t>(modifier));
    Agent_spawn spawn;
    spawn.frame = &current_game->spawn_frame;
    spawn.entry = -1;
    spawn.from.troop = 1;
    const int id = mission->spawn_agent(spawn, horse, -1);
    // The host announces the horse from here, and only when an agent was really made.
    if (id >= 0 && is_host_role(current_network_role()))
        program_context().host_messages().send_create_agent(id);
    set_register_0(id);
}

void spawn_prop(Opcode_call& call) { // 1974
    const int kind = call.int_value(0);
    if (!check_scene_prop_id(kind) || !current_game) return;
    // On the campaign map the prop becomes an entity of the map's scene, named by its entity id.
    if (script_map_screen_is_current()) {
        qorScene* scene = program_context().campaign().map_scene();
        if (!scene) return;
        // Register 0 changes only when the prop was made; without a scene or an entity it keeps
        // its old value.
        if (const qorEntity* entity =
                scene->create_scene_prop(kind, current_game->spawn_frame, {1.0f, 1.0f, 1.0f, 0.0f}))
            set_register_0(entity->id);
        return;
    }
    Mission* mission = running_mission();
    if (!mission) return;
    // In a battle the register takes a mission object id, not an entity id as on the map, so the
    // two results cannot be used in place of each other.
    set_register_0(mission->spawn_mission_object(meta_type_spawned_prop, kind, call.int_value(1),
                                                 current_game->spawn_frame, 0, -1.0f));
}

// An emitter at the register's frame; 1969 on a host tells the players near it.
void add_particle_emitter(Opcode_call& call, bool announce) {
    const int kind = call.int_value(0);
    const int reg = call.int_value(1);
    if (!check_particle_system_id(kind) || !check_register_id(reg)) return;
    const std::int64_t asked = call.value[2];
    // A count of 0 means 100. Other values are clamped before the cast, so a 64-bit value cannot
    // wrap into an unrelated count.
    const int count =
        asked == 0 ? 100 : static_cast<int>(std::clamp<std::int64_t>(asked, -0x7FFFFFFF, 0x7FFFFFFF));
    const qorFrame frame = position_registers()[reg];
    if (Mission* mission = running_mission()) mission->create_particle_emitter(kind, frame, count);
    // The last argument grows with the count: 100 gives 100 / 2 + 20 = 70, and 101 gives 70 as
    // well because the division is between integers.
    if (announce && is_host_role(current_network_role()))
        program_context().host_messages().send_particle_system(kind, frame, count,
                                                               static_cast<float>(count / 2 + 20));
}

void add_announced_particle_emitter(Opcode_call& call) { // 1969
    add_particle_emitter(call, true);
}

void add_quiet_particle_emitter(Opcode_call& call) { // 1975
    add_particle_emitter(call, false);
}

void set_conversation_agent(Opcode_call& call) { // 1920
    // This only files a request in the battle screen's globals, overwriting an earlier one.
    if (Mission* mission = running_mission())
        battle_screen_globals().conversation_request = mission->find_last_agent_of_troop(call.int_value(0));
}

void add_reinforcements(Opcode_call& call) { // 1930
    if (Mission* mission = running_mission())
        mission->add_reinforcements(call.int_value(0), static_cast<std::int32_t>(call.value[1]));
}

// ---- Script lights (1960, 1961): in the scene at the spawn frame, or on an item's mesh or bone (-50)

constexpr int event_item_mesh = -50;
constexpr std::uint32_t light_follows_entity = 4;

// The light an item's mesh or bone owns: the script light settings, the offset as its place on them.
Scene_light* new_item_light(float a, float b, std::int64_t intensity) {
    // The caller gets a bare pointer and must hand it to a mesh or bone at once, since nothing
    // else keeps it.
    auto* light = new Scene_light;
    light->construct();
    light->kind = scene_light_point;
    light->flicker_amount = a;
    light->flicker_scale = b;
    if (current_game)
        for (int k = 0; k < 3; ++k) {
            light->diffuse[k] = light->specular[k] = current_game->script_light_colour[k];
            light->local_position[k] = current_game->script_light_offset[k];
        }
    // A positive intensity is used directly as the range, so 12 gives 12.0; zero or less leaves
    // the strength to update_intensity.
    if (intensity > 0)
        light->range = static_cast<float>(intensity);
    else
        light->update_intensity();
    return light;
}

// Only the triggers that run before the battle's spawns set the hour; the weather and sky follow it.
void set_mission_time_of_day(Opcode_call& call) { // 1266
    Mission* mission = running_mission();
    if (!mission || call.context.id_word != -19) return;
    // The hour wraps at 24, so 30 becomes 6.
    mission->environment.time_of_day = static_cast<float>(call.value[0] % 24);
}

// One body serves both opcodes. Outside the item mesh event the light goes into the mission's
// scene, and the attached form also ties it to the event's entity. In that event the plain form
// hangs the light on the first mesh of the item, or on the bone if there is none, and the attached
// form goes straight to the bone.
void add_script_light(Opcode_call& call) { // 1960, 1961
    const std::int64_t a = call.value[0];
    const std::int64_t b = call.value[1];
    if (a < 0 || b < 0) return;
    // The operands are hundredths: 150 becomes 1.5.
    const float flicker_a = static_cast<float>(a) / 100.0f;
    const float flicker_b = static_cast<float>(b) / 100.0f;
    const std::int64_t intensity = call.value[2];
    const bool attached = call.op.opcode() == op_add_attached_script_light;
    const int event = call.context.id_word;
    if (event != event_item_mesh) {
        Mission* mission = running_mission();
        Scene_light* light = mission ? mission->add_scene_light(flicker_a, flicker_b) : nullptr;
        // The plain form ends here, so the intensity operand counts only for the attached form in
        // this branch.
        if (!light || !attached) return;
        light->flags |= light_follows_entity;
        if (intensity > 0) light->range = static_cast<float>(intensity);
        qorStrategic_entity* entity = event_strategic_entity(event);
        if (!entity) return;
        // The entity owns the light it carries: one it carried before leaves the scene.
        if (entity->attached_light && entity->attached_light != light) {
            // The old light must leave the scene's list before it is deleted, or the list would
            // keep a dangling pointer. The mission is not null here, since the light came from it.
            auto& lights = mission->scene->lights;
            lights.erase(std::remove(lights.begin(), lights.end(), entity->attached_light), lights.end());
            delete entity->attached_light;
        }
        entity->attached_light = light;
        // Entity and light now point at each other, so both links must be changed together. The
        // position is set at once from the entity's origin.
        light->carrier = entity;
        light->set_position(entity->frame.o);
        return;
    }
    qorStrategic_entity* entity = event_strategic_entity(event);
    if (!entity) return;
    const int bone = event_item_bone(event);
    if (!attached) {
        qorMeta_mesh* meta = event_meta_mesh(event);
        if (meta && meta->level_count > 0 && !meta->levels[0].empty() && meta->levels[0].front()) {
            qorMesh* mesh = meta->levels[0].front();
            // The mesh owns a single light, so the old one is freed before the pointer is
            // replaced; deleting null does nothing, so a mesh without a light needs no test.
            delete mesh->attached_light;
            mesh->attached_light = new_item_light(flicker_a, flicker_b, intensity);
            return;
        }
    }
    // The light is built only once the bone is found, so a missing bone leaves no light without an
    // owner.
    if (qorBone* target = skeleton_bone(*entity, bone))
        target->set_attached_light(new_item_light(flicker_a, flicker_b, intensity));
}

// The banner over the head of the agent in trigger parameter 1 takes the tableau; an id that names
// no agent of the battle does nothing, without a message.
void set_agent_banner_tableau(Opcode_call& call) { // 1986
    const int tableau = call.int_value(0);
    if (!check_tableau_id(tableau) || !has_current_mission()) return;
    const std::int64_t id = trigger_parameters()[0];
    // Checked before the narrowing cast: 4294967296 would otherwise become 0 and name agent 0.
    if (id < 0 || id > INT32_MAX) return;
    Agent* agent = current_mission().agent_at(static_cast<int>(id));
    qorMeta_mesh* banner = agent ? agent->body_meshes[mesh_entry_banner] : nullptr;
    if (!banner || banner->level_count <= 0 || banner->levels[0].empty() || !banner->levels[0].front())
        return;
    // Only the first mesh of level 0 takes the material; further levels keep theirs.
    banner->levels[0].front()->set_material(Tableau_manager::get_material(tableau, call.int_value(1)));
    agent->label_flag = 1;
}

} // namespace

void register_mission_spawn_opcodes() {
    constexpr const char* family = "mission set-up";
    register_opcode_body(op_cast_ray, cast_ray, family);
    register_opcode_body(op_set_mission_result, set_mission_result, family);
    register_opcode_body(op_start_mission_countdown, start_mission_countdown, family);
    // The water level registers its read next to its body, and both go through read_water_level,
    // so they give the same value.
    register_opcode_body(op_store_water_level, store_water_level, family, handler_read_object,
                         read_water_level);
    register_opcode_body(op_spawn_item, spawn_item, family);
    register_opcode_body(op_spawn_troop_agent, spawn_troop_agent, family);
    register_opcode_body(op_spawn_horse, spawn_horse, family);
    register_opcode_body(op_spawn_prop, spawn_prop, family);
    register_opcode_body(op_spawn_used_item, spawn_used_item, family);
    register_opcode_body(op_add_particle_emitter, add_announced_particle_emitter, family);
    register_opcode_body(op_add_quiet_particle_emitter, add_quiet_particle_emitter, family);
    register_opcode_body(op_set_conversation_agent, set_conversation_agent, family);
    register_opcode_body(op_add_reinforcements, add_reinforcements, family);
    register_opcode_body(op_set_mission_time_of_day, set_mission_time_of_day, family);
    // Both light opcodes share add_script_light, which tells them apart by call.op.opcode(); a
    // further opcode bound to it would act as the plain form.
    register_opcode_body(op_add_script_light, add_script_light, "subject effects");
    register_opcode_body(op_add_attached_script_light, add_script_light, "subject effects");
    register_opcode_body(op_set_agent_banner_tableau, set_agent_banner_tableau, "subject effects");
    register_scene_preview_opcode();
}
