// The host's messages about agents, missiles, mission objects and effects: builders, the host's sends
// and the client's readers. A reader reads its message to the end whatever it holds; it applies the
// message only when it is new, a mission runs and every id names something the client can hold. Ids
// past the module's tables or the skeleton are counted as bad ids; ids the mission does not use now
// are dropped quietly, as the host may have removed the thing a moment before.
#include "program/src/multiplayer/Mission_messages.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_network.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/agents/Riding.h"
#include "program/src/combat/Blood.h"
#include "program/src/combat/Orders.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Game.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_use.h"
#include "program/src/multiplayer/Client_creation.h"
#include "program/src/multiplayer/Creation_payloads.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"

#include "qor/core/Module_settings.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>

namespace {

// Codec parameter sets of these messages.
constexpr Float_codec agent_frame_origin{10, -10.0f, 0.02f};
// A codec holds a bit count, a lowest value and a step, so the highest value is the lowest plus
// (2^bits - 1) steps. Here that is -40 + 8191 * 0.01 = 41.91, and for agent_frame_origin -10 +
// 1023 * 0.02 = 10.46. build_stuck tests its origins against limits of 40 and 10, which must stay
// within these ranges if a codec changes.
constexpr Float_codec object_frame_origin{13, -40.0f, 0.01f};
// The range is lopsided: -50 up to -50 + 32767 * 0.05 = 1588.35, so world positions may lie far
// along an axis but only a little below zero.
constexpr Float_codec sound_position{15, -50.0f, 0.05f};
constexpr Float_codec volume_factor{5, -0.1f, 0.08f};
constexpr Float_codec duration_codec{17, 0.0f, 0.01f};
// The step is fine but zero need not come back exactly through it, so write_motion_tail sends a
// separate bit for a turn of zero.
constexpr Float_codec turn_codec{20, -3000.0f, 0.01f};
constexpr Float_codec offset_codec{10, -10.0f, 0.02f};
// Covers -50 to 52.35. build_s2c_agent_killed writes the same three numbers as literals, so a
// change here has to be made there too.
constexpr Float_codec death_vector{11, -50.0f, 0.05f};
constexpr int sound_mode_bits = 12;
constexpr int cell_bits = 7;
// Seven bits from -3 carry the cells -3 to 124.
constexpr std::int32_t cell_offset = -3;
// Six bits carry the bones 0 to 63, which is the same limit max_bones sets for an agent without a
// skeleton.
constexpr int stuck_bone_bits = 6;
constexpr int prop_health_bar_flag = 0x8000;
constexpr int particle_kind_bits = 14;
constexpr int max_bones = 64;

// ---- fields

void write_agent(Bit_stream& s, int agent) {
    // The codec's bits and offset must be the same here and in read_agent, or every field after
    // the id is read from the wrong bit. The id may be -1 for no agent, as create_mission_object
    // sends it.
    s.write_int(agent, agent_id_codec.bits, agent_id_codec.offset);
}
void write_missile(Bit_stream& s, int missile) {
    s.write_int(missile, missile_id_codec.bits, missile_id_codec.offset);
}
void write_object(Bit_stream& s, int object) {
    s.write_int(object, mission_object_id_codec.bits, mission_object_id_codec.offset);
}
// The three axes go in the order x, y, z with no count before them; read_cells and
// read_rider_change take them back in that order.
void write_cells(Bit_stream& s, const std::int32_t* cells) {
    for (int axis = 0; axis < 3; ++axis)
        s.write_int(cells[axis], cell_bits, cell_offset);
}
// Only the origin's codec is chosen by the caller; the rotation uses frame_rotation_codec in every
// message. Reader and builder therefore have to agree on the origin codec alone.
void write_frame(Bit_stream& s, const qorFrame& f, const Float_codec& origin) {
    s.write_frame(f, origin.bits, origin.min, origin.step, frame_rotation_codec.bits,
                  frame_rotation_codec.min, frame_rotation_codec.step);
}
void write_float(Bit_stream& s, float v, const Float_codec& c) {
    s.write_float(v, c.bits, c.min, c.step);
}
void write_vec3(Bit_stream& s, const qorVector& v, const Float_codec& c) {
    s.write_vec3(v, c.bits, c.min, c.step);
}

// The stream hands back an unsigned number; the cast turns a wrapped -1 into -1 again, so callers
// can test for a negative id.
int read_agent(Bit_stream& s) {
    return static_cast<int>(s.read_uint(agent_id_codec.bits, agent_id_codec.offset));
}
int read_missile(Bit_stream& s) {
    return static_cast<int>(s.read_uint(missile_id_codec.bits, missile_id_codec.offset));
}
int read_object(Bit_stream& s) {
    return static_cast<int>(s.read_uint(mission_object_id_codec.bits, mission_object_id_codec.offset));
}
void read_cells(Bit_stream& s, std::int32_t* cells) {
    for (int axis = 0; axis < 3; ++axis)
        cells[axis] = static_cast<std::int32_t>(s.read_uint(cell_bits, cell_offset));
}
// A frame cut short leaves the stream failed.
qorFrame read_frame(Bit_stream& s, const Float_codec& origin) {
    qorFrame f;
    s.read_frame(f, origin.bits, origin.min, origin.step, frame_rotation_codec.bits, frame_rotation_codec.min,
                 frame_rotation_codec.step);
    return f;
}
float read_float(Bit_stream& s, const Float_codec& c) {
    return s.read_float(c.bits, c.min, c.step);
}
qorVector read_vec3(Bit_stream& s, const Float_codec& c) {
    return s.read_vec3(c.bits, c.min, c.step);
}

// ---- what a reader applies to

Mission* mission_of(Message_context& m) {
    // An old or repeated message gets a null mission, just as when no mission runs. Readers call
    // this after reading their fields, so such a message is still consumed in full and the next
    // one in the packet starts at the right bit.
    return m.is_new ? running_mission() : nullptr;
}
// Passes a null mission on as a null agent. A reader can thus cover an old message, no running
// mission and an id without an agent with a single test, and a non-null agent proves that the
// mission is there too.
Agent* agent_in(Mission* mission, int id) {
    return mission ? mission->agent_at(id) : nullptr;
}
// The id comes from the network, so it is checked with is_valid before record_at is asked for the
// record.
Mission_object_record* object_in(Mission* mission, int id) {
    return mission && mission->mission_objects.is_valid(id) ? mission->mission_objects.record_at(id)
                                                            : nullptr;
}
// Returns true because the message was read whole: only its effect is dropped, while the rest of
// the packet can still be read. Returning false would give up the packet.
bool drop_bad_ids(Message_context& m) {
    ++m.net.manager.drops.bad_ids;
    return true;
}
// A reader's end: false for a stream that ran out (the packet is dropped).
bool done(Message_context& m) {
    return !m.stream.read_failed();
}
// The upper limit is the agent's own bone count, or max_bones without a skeleton. It matters most
// for the shot bone of a death, whose seven bits reach 126: with no skeleton, bone 70 is refused.
bool bone_ok(const Agent& agent, int bone) {
    const qorSkeleton* skeleton = agent_body_skeleton(agent);
    return bone >= 0 && bone < (skeleton ? skeleton->bone_count : max_bones);
}
// Besides the object, its kind must lie inside scene_prop_kinds, because read_mission_object_hit
// uses sub_kind_id as an index into that table. Objects of other kinds come back as null.
Mission_object_record* prop_object(Mission* mission, int id) {
    Mission_object_record* o = object_in(mission, id);
    return o && o->sub_kind_id >= 0 && o->sub_kind_id < scene_prop_kind_count ? o : nullptr;
}

// The frame codec of a stuck form: the ground's in the world, the others relative to what was struck.
const Float_codec& stuck_frame_origin(int type) {
    // build_stuck and read_missile_stuck both take the codec from here, so the two ends cannot
    // differ. The shield form falls into the last case and shares the agent's narrow range.
    return type == s2c_missile_stuck_in_ground   ? frame_origin_codec
           : type == s2c_missile_stuck_in_object ? object_frame_origin
                                                 : agent_frame_origin;
}

// ---- readers: creation

bool read_create_agent(Message_context& m) {
    // The id is checked before the payload is read, since nothing can follow on a stream that has
    // already run out. create_agent_from_message is called even for an old message, because the
    // payload still has to be taken off the stream; the last argument tells it whether to apply
    // what it reads.
    const int id = read_agent(m.stream);
    if (m.stream.read_failed()) return false;
    return create_agent_from_message(m.net, running_mission(), id, m.stream, m.is_new && id >= 0);
}

// Works as read_create_agent does: is_new is handed down instead of returning early, so that the
// payload's bits are consumed either way.
bool read_create_missile(Message_context& m) {
    const int id = read_missile(m.stream);
    if (m.stream.read_failed()) return false;
    return create_missile_from_message(m.net, running_mission(), id, m.stream, m.is_new);
}

bool read_create_mission_object(Message_context& m) {
    Bit_stream& s = m.stream;
    const int id = read_object(s);
    const int agent = read_agent(s);
    // One bit tells whether a linked object's id follows; without it the link is -1 and no id bits
    // are read. build_s2c_create_mission_object writes the fields in the same order: object,
    // agent, bit, link, payload.
    const int linked = s.read_uint(1) != 0 ? read_object(s) : -1;
    if (s.read_failed()) return false;
    return create_mission_object_from_message(m.net, running_mission(), id, linked, agent, s, m.is_new);
}

// ---- readers: missiles

// A stuck missile takes the state, link and frame the host gives, unless it already has them; its
// flight ends either way.
template <int type> bool read_missile_stuck(Message_context& m) {
    // The four stuck messages share this body, and the template argument decides which fields are
    // on the wire: an agent and a bone for a body, an agent alone for a shield, an object for an
    // object, nothing more for the ground. The conditions must match those in build_stuck. Fields
    // that were not sent stay -1.
    Bit_stream& s = m.stream;
    const int id = read_missile(s);
    int agent = -1, object = -1, bone = -1;
    if (type == s2c_missile_stuck_in_agent || type == s2c_missile_stuck_in_shield) agent = read_agent(s);
    if (type == s2c_missile_stuck_in_agent) bone = static_cast<int>(s.read_uint(stuck_bone_bits));
    if (type == s2c_missile_stuck_in_object) object = read_object(s);
    const qorFrame frame = read_frame(s, stuck_frame_origin(type));
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    if (!mission || !mission->missiles.is_valid(id)) return true;
    // A bone can be checked only against the skeleton of an agent this client has.
    const Agent* stuck_agent = agent_in(mission, agent);
    if (type == s2c_missile_stuck_in_agent && stuck_agent && !bone_ok(*stuck_agent, bone))
        return drop_bad_ids(m);
    Missile& missile = *mission->missiles.record_at(id);
    // The message types and the missile states have to list the stuck forms in the same order,
    // since the distance from the ground form is carried over. A type two places after
    // s2c_missile_stuck_in_ground gives the state two places after missile_stuck_in_ground.
    const int state = type - s2c_missile_stuck_in_ground + missile_stuck_in_ground;
    // Two stuck missiles count as the same when the state and the thing struck agree; for the
    // ground the state is enough. Bone and frame are not compared, so a missile this client
    // already shows in the same agent keeps its own frame and does not jump.
    const bool same =
        missile.state == state && (type == s2c_missile_stuck_in_ground ||
                                   (type == s2c_missile_stuck_in_object ? missile.stuck_object == object
                                                                        : missile.stuck_agent == agent));
    if (!same) {
        missile.state = state;
        // The tests for zero or more keep the -1 of an unsent field out of the record: a shield
        // message leaves stuck_bone and stuck_object as they were.
        if (agent >= 0) missile.stuck_agent = agent;
        if (bone >= 0) missile.stuck_bone = bone;
        if (object >= 0) missile.stuck_object = object;
        missile.stuck_frame = frame;
    }
    missile.end_flight();
    return true;
}

// A missile id that is not in use counts as success, as the client may have dropped the missile
// already. Otherwise the state is changed before the flight ends, the same order as in
// read_missile_stuck.
bool read_remove_missile(Message_context& m) {
    const int id = read_missile(m.stream);
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    if (!mission || !mission->missiles.is_valid(id)) return true;
    Missile& missile = *mission->missiles.record_at(id);
    missile.state = missile_removed;
    missile.end_flight();
    return true;
}

// ---- readers: agents

bool read_agent_killed(Message_context& m) {
    // The fields depend on kind: 1 adds an impulse, 2 a fall action, 3 a bone, a direction and a
    // fall action, and 0 nothing. build_s2c_agent_killed has the same conditions in the same
    // order, so a new field must be added in both places.
    Bit_stream& s = m.stream;
    Agent_killed_message k;
    k.victim = read_agent(s);
    k.attacker = read_agent(s);
    k.kill_icon = static_cast<std::int32_t>(s.read_uint(5));
    k.kind = static_cast<std::int32_t>(s.read_uint(2));
    k.horse_has_rider = static_cast<std::uint8_t>(s.read_uint(1));
    std::int32_t cells[3] = {-10000, -10000, -10000};
    if (k.horse_has_rider) read_cells(s, cells);
    qorVector impulse{};
    if (k.kind == 1) impulse = read_vec3(s, death_vector);
    if (k.kind == 3) {
        // Seven bits from -1 give -1 to 126, where -1 means no bone.
        k.shot_bone = static_cast<std::int32_t>(s.read_uint(7, -1));
        const qorVector at = read_vec3(s, death_vector);
        k.shot_direction[0] = at.x;
        k.shot_direction[1] = at.y;
        k.shot_direction[2] = at.z;
    }
    // A ragdoll death (kind 3) also carries a fall action, because limit_received_ragdoll may turn
    // it into kind 2, which needs one.
    if (k.kind == 2 || k.kind == 3) k.fall_action = static_cast<std::int32_t>(s.read_uint(9, -1));
    if (!done(m)) return false;
    Agent* agent = agent_in(mission_of(m), k.victim);
    if (!agent) return true;
    // Only a real bone is tested; -1 passes as no bone. The test comes before
    // limit_received_ragdoll, which would wipe the bone and hide a bad one.
    if (k.kind == 3 && k.shot_bone >= 0 && !bone_ok(*agent, k.shot_bone)) return drop_bad_ids(m);
    // Each client decides by its own ragdoll count, so the same death can be a ragdoll on one
    // machine and an animated fall on another.
    limit_received_ragdoll(k);
    // The impulse is zero unless the kind is 1. It and the cells are copied into the record as
    // well, because die receives both the separate values and the record.
    k.impulse[0] = impulse.x;
    k.impulse[1] = impulse.y;
    k.impulse[2] = impulse.z;
    std::copy(cells, cells + 3, k.cells);
    agent->knock_down_only = 0;
    agent->die(k.attacker, k.kill_icon, cells, impulse, &k);
    return true;
}

bool read_remove_mission_object(Message_context& m) {
    const int id = read_object(m.stream);
    if (!done(m)) return false;
    if (Mission* mission = mission_of(m); mission && mission->mission_objects.is_valid(id))
        mission->remove_mission_object(id, true);
    return true;
}

// An id without an agent is ignored and still returns true, so a removal that arrives for an agent
// already gone does no harm to the rest of the packet.
bool read_remove_agent(Message_context& m) {
    const int id = read_agent(m.stream);
    if (!done(m)) return false;
    if (Mission* mission = mission_of(m); mission && mission->agent_at(id)) mission->remove_agent(id, true);
    return true;
}

bool read_fade_out_agent(Message_context& m) {
    const int id = read_agent(m.stream);
    if (!done(m)) return false;
    if (Agent* agent = agent_in(mission_of(m), id)) {
        // The scan fields are noted last, after life_state has changed, so that they are taken
        // from the agent's new state and not from the one it had before the fade.
        agent->fade_out_body();
        agent->life_state = life_left_battle;
        note_agent_scan_fields(*agent);
    }
    return true;
}

// The mode goes into flags after init_at has filled the request, so that the filling cannot
// overwrite it.
Sound_play_request sound_request(int mode, const qorVector& where, float volume) {
    Sound_play_request request;
    request.init_at(where, volume);
    request.flags = static_cast<std::uint32_t>(mode);
    return request;
}

// One message type serves two forms: a sound made by an object, with just the object's id, and a
// sound at a point, with position and volume.
bool read_sound_at_position(Message_context& m) {
    Bit_stream& s = m.stream;
    const Network_manager& mgr = m.net.manager;
    // The form bit exists only when the module lets objects make sounds. The short circuit
    // matters: without the setting no bit may be read, as build_s2c_sound_at_position wrote none.
    // Host and clients must therefore run with the same setting and the same id widths.
    const bool object_form = module_settings.can_objects_make_sound && s.read_uint(1) != 0;
    int object = -1;
    if (object_form) object = read_object(s);
    const int sound = static_cast<int>(s.read_uint(mgr.id_widths.sound_id_bits));
    const int mode = static_cast<int>(s.read_uint(sound_mode_bits));
    qorVector where{};
    float volume = 1.0f;
    if (!object_form) {
        where = read_vec3(s, sound_position);
        volume = read_float(s, volume_factor);
    }
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    if (!mission) return true;
    if (object_form) {
        // The two forms number their sounds differently: an object's sound is an index into the
        // module's sounds, while a sound at a point is one of the engine's sounds. Each is checked
        // against its own count.
        if (sound >= mgr.id_counts.sounds) return drop_bad_ids(m);
        if (Mission_object_record* o = object_in(mission, object)) o->play_sound(sound, mode);
        return true;
    }
    if (sound >= engine_sound_count) return drop_bad_ids(m);
    Sound_play_request request = sound_request(mode, where, volume);
    sound_kind_table.play_engine_sound(sound, request, 0);
    return true;
}

// Both agent sound messages have the same fields and differ only in the channel the sound is tied
// to: the first uses the agent's voice channel, the second its sound channel. The wire layout is
// the one build_agent_sound writes.
template <bool second> bool read_agent_sound(Message_context& m) {
    Bit_stream& s = m.stream;
    const Network_manager& mgr = m.net.manager;
    const int id = read_agent(s);
    const int sound = static_cast<int>(s.read_uint(mgr.id_widths.sound_id_bits));
    const int mode = static_cast<int>(s.read_uint(sound_mode_bits));
    const qorVector where = read_vec3(s, sound_position);
    const float volume = read_float(s, volume_factor);
    if (!done(m)) return false;
    Agent* agent = agent_in(mission_of(m), id);
    if (!agent) return true;
    if (sound >= mgr.id_counts.sounds) return drop_bad_ids(m);
    // The faction of the agent's troop goes along with the sound; without a game or a troop record
    // it is 0.
    const Troop* troop = current_game ? current_game->troop_record(agent->troop_no) : nullptr;
    Sound_play_request request = sound_request(mode, where, volume);
    request.channel_out = second ? &agent->sound_channel : &agent->voice_channel;
    sound_kind_table.play(sound, request, troop ? troop->faction : 0);
    return true;
}

// No agent id is sent: the message goes to one slot and acts on that client's own player agent.
// Each part of the impulse has 12 bits from -100 in steps of 0.05, so it reaches 104.75;
// build_s2c_knockback repeats these numbers.
bool read_knockback(Message_context& m) {
    const qorVector impulse = m.stream.read_vec3(12, -100.0f, 0.05f);
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    if (Agent* agent = agent_in(mission, mission ? mission->player_agent : -1)) {
        agent->motion_flags &= ~1;
        agent->control_timer.reset(-0.6f);
        // The push is added to the present velocity and does not replace it, so two knocks in a
        // row add up. A message applied twice would do the same, which mission_of prevents through
        // is_new.
        agent->free_velocity.add_in_place(impulse);
    }
    return true;
}

// Repeats on this client the jump of another player's or the host's agent: upward speed, animation
// and sound. The host leaves the jumper's owner out of the recipients.
bool read_agent_jump(Message_context& m) {
    const int id = read_agent(m.stream);
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    Agent* agent = agent_in(mission, id);
    if (!agent) return true;
    const bool horse = agent->is_horse_agent();
    agent->motion_flags &= ~1;
    agent->free_velocity.z += horse ? 6.0f : 4.5f;
    agent->set_action(0, horse ? 560 : 3);
    // The mission needs no test of its own, as agent_in gives no agent without one. The water test
    // uses the agent's position on this client: with the water at 2.0 and a human at height 1.5
    // the sound is 31, on dry ground 29.
    const bool in_water = mission->water_level > agent->position.z;
    const int sound = horse ? (in_water ? 35 : 33) : (in_water ? 31 : 29);
    agent->play_sound(false, sound, -1, 0.1f);
    return true;
}

// The horse is found through the player's agent and its horse_id, so the message needs no id. The
// speed is replaced, not added to; a player who is not mounted here makes the message pass without
// effect.
bool read_horse_vector(Message_context& m) {
    const qorVector_2d v = m.stream.read_vec2(10, -5.0f, 0.05f);
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    const Agent* player = agent_in(mission, mission ? mission->player_agent : -1);
    if (Agent* horse = player ? agent_in(mission, player->horse_id) : nullptr) {
        horse->speed[0] = v.x;
        horse->speed[1] = v.y;
    }
    return true;
}

// The replicated position is relative to the agent's 20 m cell: both move together.
template <int axis> bool read_cell_step(Message_context& m) {
    const int id = read_agent(m.stream);
    const bool negative = m.stream.read_uint(1) != 0;
    if (!done(m)) return false;
    Agent* agent = agent_in(mission_of(m), id);
    if (!agent) return true;
    const int step = negative ? -1 : 1;
    Multiplayer_session& session = m.net.session;
    // The replicated values of all agents lie in one row, a block of fields for each agent, with
    // the position first in its block. With six fields, for example, agent 5 would have its
    // position at index 30.
    const int fields = session.fields_per_object[replicated_kind_agent];
    const int index = id * fields;
    // The row may not reach this agent yet. It is lengthened before the reference below is taken,
    // because growing could move the storage the reference points into.
    session.resize_client_replication(replicated_kind_agent, index + 1);
    Replicated_value& position =
        session.client_replicated[replicated_kind_agent][static_cast<std::size_t>(index)];
    // The shift of 20 and the cell step cancel out, so the agent stays where it is. From cell 3
    // with 20.5 along the axis, a step forward gives cell 4 with 0.5: 3 * 20 + 20.5 and 4 * 20 +
    // 0.5 are both 80.5. Doing just one of the two would move the agent by a whole cell.
    position.vector[axis] -= 20.0f * static_cast<float>(step);
    agent->coarse_cell[axis] += step;
    return true;
}

// The first agent is the attacker and the second the victim, the order in which
// Mission_message_sender::hit_effect passes them on. Each contact point is sent as an offset from
// its agent, so the effect appears on the body where this client shows it, even if the host has it
// slightly elsewhere.
bool read_hit_effect(Message_context& m) {
    Bit_stream& s = m.stream;
    const int first = read_agent(s);
    const int second = read_agent(s);
    const qorVector first_offset = read_vec3(s, offset_codec);
    const qorVector second_offset = read_vec3(s, offset_codec);
    const qorVector direction = s.read_unit_vector(8, -1.02f, 0.01f);
    const float damage = s.read_float(12, 0.0f, 0.25f);
    const int kind = static_cast<int>(s.read_uint(2));
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    if (const Agent* a = agent_in(mission, first); a && a->body_entity)
        show_hit_effect(first, -1, a->position.add(first_offset), direction, damage, kind);
    // Each side is handled by itself, so the victim's effect still shows when the attacker is
    // missing here or has no body. Only the victim bleeds.
    if (Agent* b = agent_in(mission, second); b && b->body_entity) {
        const qorVector point = b->position.add(second_offset);
        show_hit_effect(second, -1, point, direction, damage, kind);
        // The blood springs from the last hit, which on a client only this message tells of.
        b->stored_blow.position = point;
        b->stored_blow.push_direction = direction;
        b->create_blood_effects(damage);
    }
    return true;
}

// Goes through set_horse, which gets the cells the host sent instead of taking them from this
// client. Compare read_rider_link, which changes the one field rider_id.
bool read_rider_change(Message_context& m) {
    const int id = read_agent(m.stream);
    const int other = read_agent(m.stream);
    int cells[3];
    for (int& c : cells)
        c = static_cast<int>(m.stream.read_uint(cell_bits, cell_offset));
    if (!done(m)) return false;
    if (Agent* agent = agent_in(mission_of(m), id)) set_horse(*agent, other, cells);
    return true;
}

bool read_rider_link(Message_context& m) {
    const int id = read_agent(m.stream);
    const int linked = read_agent(m.stream);
    if (!done(m)) return false;
    if (Agent* agent = agent_in(mission_of(m), id)) agent->rider_id = linked;
    return true;
}

bool read_agent_multiplier(Message_context& m) {
    const int id = read_agent(m.stream);
    // Two bits give 0 to 3, which is exactly the size of the pointer table below, so the index
    // needs no check. A fifth multiplier would need a wider field here and in
    // build_s2c_agent_multiplier.
    const int kind = static_cast<int>(m.stream.read_uint(2));
    const float value = m.stream.read_float(10, 0.0f, 0.01f);
    if (!done(m)) return false;
    Agent* agent = agent_in(mission_of(m), id);
    if (!agent) return true;
    // The order is part of the protocol: send_mission_state lists the same four fields in the same
    // order when it picks the kind to send.
    float* multipliers[4] = {&agent->aiming_multiplier, &agent->factor_c, &agent->reload_speed_multiplier,
                             &agent->use_time_multiplier};
    *multipliers[kind] = value;
    return true;
}

// The team is not named in the message: the host sends it to one slot, and the client applies it
// to the team at the index of its own slot.
bool read_division_leader(Message_context& m) {
    const int division = static_cast<int>(m.stream.read_uint(7));
    const int id = read_agent(m.stream);
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    const int own = m.net.session.own_slot;
    if (!mission || own < 0 || own >= static_cast<int>(mission->teams.size())) return true;
    Team& team = mission->teams[static_cast<std::size_t>(own)];
    // Seven bits can name divisions up to 127, so the number is checked against the divisions the
    // team really has.
    if (division >= static_cast<int>(team.divisions.size())) return drop_bad_ids(m);
    team.set_division_leader(division, id);
    return true;
}

bool read_agent_kick(Message_context& m) {
    const int id = read_agent(m.stream);
    if (!done(m)) return false;
    if (Agent* agent = agent_in(mission_of(m), id)) {
        agent->start_kick();
        agent->jump_timer.reset(-1.8f);
    }
    return true;
}

bool read_shift_agent_clock(Message_context& m) {
    const float delay = m.stream.read_float(8, 0.0f, 0.01f);
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    const int own = m.net.session.own_slot;
    if (!mission || !Multiplayer_session::valid_slot(own)) return true;
    // The time the message took is taken off the delay, at 0.0008 for each unit of ping. A delay
    // of 0.30 with a ping of 100 leaves 0.22; a delay of 0.05 with a ping of 60 leaves 0.002,
    // which is below 0.01 and is ignored.
    const float shifted = delay - static_cast<float>(m.net.session.slot(own).ping) * 0.0008f;
    if (Agent* agent = agent_in(mission, mission->player_agent); agent && shifted > 0.01f)
        agent->delay_next_action(shifted);
    return true;
}

// The hard bit is read for every agent but plays the landing action only for those that are not
// horses.
bool read_agent_landed(Message_context& m) {
    const int id = read_agent(m.stream);
    const bool hard = m.stream.read_uint(1) != 0;
    if (!done(m)) return false;
    if (Agent* agent = agent_in(mission_of(m), id)) {
        agent->motion_flags &= ~1;
        if (!agent->is_horse_agent() && hard) agent->set_action(0, 4);
    }
    return true;
}

// ---- readers: mission objects

bool read_use_mission_object(Message_context& m) {
    const int id = read_object(m.stream);
    if (!done(m)) return false;
    // An object that is missing or is no scene prop does not end the reader: begin_local_use is
    // called all the same, with -1 in place of the id.
    if (Mission* mission = mission_of(m)) mission->begin_local_use(prop_object(mission, id) ? id : -1);
    return true;
}

// The form with a start frame puts the object there before the motion begins; the form without
// lets it move on from wherever this client has it. The first is what send_mission_state uses, so
// that a client joining in the middle of a motion sees it from the right place.
template <bool with_start> bool read_object_motion(Message_context& m) {
    Bit_stream& s = m.stream;
    const int id = read_object(s);
    qorFrame start;
    if (with_start) start = read_frame(s, frame_origin_codec);
    const qorFrame target = read_frame(s, frame_origin_codec);
    const float duration = read_float(s, duration_codec);
    // A missing turn is exactly 0, which the turn codec's steps could only come near.
    const float turn = s.read_uint(1) != 0 ? read_float(s, turn_codec) : 0.0f;
    if (!done(m)) return false;
    Mission_object_record* object = object_in(mission_of(m), id);
    if (!object) return true;
    if (with_start) object->frame = start;
    object->animate_to_frame(target, duration, 0, turn);
    return true;
}

bool read_stop_mission_object(Message_context& m) {
    const int id = read_object(m.stream);
    if (!done(m)) return false;
    if (Mission_object_record* object = object_in(mission_of(m), id)) object->stop_animation();
    return true;
}

// A single jump to a frame, without animation. The mission can be dereferenced because object_in
// gives no object without one.
bool read_mission_object_frame(Message_context& m) {
    const int id = read_object(m.stream);
    const qorFrame frame = read_frame(m.stream, frame_origin_codec);
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    if (Mission_object_record* object = object_in(mission, id)) object->set_position(frame, *mission);
    return true;
}

bool read_particle_system(Message_context& m) {
    const int kind = static_cast<int>(m.stream.read_uint(particle_kind_bits));
    const qorFrame frame = read_frame(m.stream, frame_origin_codec);
    const float strength = m.stream.read_float(17, 0.0f, 0.01f);
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    if (!mission) return true;
    // Fourteen bits reach 16383, more than a table need hold, so the kind is compared with the
    // table's count before an emitter is made.
    if (kind >= particle_system_table.count) return drop_bad_ids(m);
    mission->create_particle_emitter(kind, frame, static_cast<int>(strength));
    return true;
}

// Sets the hit points the host worked out, then runs the prop's triggers here so that scripts
// react on the client as well. The hit points have 14 bits from -1000 and so run from -1000 to
// 15383; negative values are legal and mean a blow beyond destruction.
bool read_mission_object_hit(Message_context& m) {
    Bit_stream& s = m.stream;
    const int id = read_object(s);
    const int agent = read_agent(s);
    const qorFrame frame = read_frame(s, frame_origin_codec);
    const int hit_points = static_cast<int>(s.read_uint(14, -1000));
    const bool silent = s.read_uint(1) != 0;
    if (!done(m)) return false;
    Mission* mission = mission_of(m);
    Mission_object_record* object = prop_object(mission, id);
    if (!object) return true;
    object->hit_points = static_cast<float>(hit_points);
    // prop_object has already checked sub_kind_id against the table's size, so the index holds.
    Scene_prop_kind& prop = scene_prop_kinds[object->sub_kind_id];
    // The triggers take their input from these shared parameters and registers: the object's id,
    // the frame of the hit in position 1 and the agent in the x of position 2. All of them must be
    // filled in before fire is called, or the scripts would see the values of an earlier event.
    trigger_parameters()[0] = id;
    trigger_parameters()[1] = 0;
    position_registers()[1] = frame;
    position_registers()[2].o.x = static_cast<float>(agent);
    if (current_game) current_game->event_prop_instance = id;
    prop.triggers.fire(-42);
    // A destroyed object's bodies break away from the scene's queries.
    if (hit_points < 1) object->set_body_collision(false);
    // True when the blow came from this client's own agent. The test for zero or more is needed
    // because a slot without an agent may hold -1, which would match a hit that no agent made.
    const bool own = Multiplayer_session::valid_slot(m.net.session.own_slot) &&
                     m.net.session.slot(m.net.session.own_slot).agent == agent && agent >= 0;
    // The health fraction changes when the prop's kind has the flag, the hit is not silent, and
    // either the hit is the player's own or a fraction is already being kept (it is not negative).
    // With 30 of 120 points it becomes 0.25; below zero points, or with no maximum, it is 0.
    if ((prop.flags & prop_health_bar_flag) != 0 && !silent && (own || mission->prop_health_fraction >= 0.0f))
        mission->prop_health_fraction = object->hit_points_max > 0.0f
                                            ? std::max(object->hit_points / object->hit_points_max, 0.0f)
                                            : 0.0f;
    return true;
}

// The message has no fields, so there is no stream to check and nothing can be cut short.
bool read_arrow_hit_target_sound(Message_context& m) {
    if (!mission_of(m)) return true;
    Sound_play_request request;
    request.init(1);
    sound_kind_table.play_engine_sound(arrow_hit_target_engine_sound, request, 0);
    return true;
}

// ---- builders' shared pieces

void build_id_message(Network_message& m, int type, void (*write)(Bit_stream&, int), int id) {
    // The caller passes the write function that belongs to the id's kind, as agents, missiles and
    // objects each have their own width and offset. The reader of the type has to use the matching
    // read function.
    m.type = static_cast<std::uint16_t>(type);
    Bit_stream s;
    write(s, id);
    m.append_stream(s);
}

// The stuck forms' frames must fit their codec; otherwise the missile is removed on the clients.
bool origin_fits(const qorFrame& f, float limit, bool ground) {
    const float c[3] = {f.o.x, f.o.y, f.o.z};
    // The tests are written as negated comparisons so that a value that is not a number fails as
    // well. For the ground only the lower bound counts. An object form with the origin (12, -41,
    // 3) fails on its second axis.
    for (float v : c)
        if (ground ? !(v > -limit) : !(std::fabs(v) < limit)) return false;
    return true;
}

// A stuck form: the missile, what it struck (an agent, its bone for a body, or an object) and the frame;
// the removal instead when the frame does not fit the form's codec.
void build_stuck(Network_message& m, int type, int missile, int struck, int bone, const qorFrame& f) {
    // All four public stuck builders end here. For the ground, struck and bone are -1 and are not
    // written.
    const bool ground = type == s2c_missile_stuck_in_ground;
    const float limit = ground ? 50.0f : type == s2c_missile_stuck_in_object ? 40.0f : 10.0f;
    // The limits of 40 and 10 are the lower ends of object_frame_origin and agent_frame_origin.
    // The test comes before the type and any field are set, so the removal is built into a message
    // that is still empty.
    if (!origin_fits(f, limit, ground)) return Network_manager::build_s2c_remove_missile(m, missile);
    m.type = static_cast<std::uint16_t>(type);
    Bit_stream s;
    write_missile(s, missile);
    if (type == s2c_missile_stuck_in_agent || type == s2c_missile_stuck_in_shield) write_agent(s, struck);
    if (type == s2c_missile_stuck_in_agent) s.write_int(bone, stuck_bone_bits);
    if (type == s2c_missile_stuck_in_object) write_object(s, struck);
    write_frame(s, f, stuck_frame_origin(type));
    m.append_stream(s);
}

// One layout for both agent sound types, used by the two public builders and by
// Mission_message_sender::agent_sound. read_agent_sound must read the same order: agent, sound,
// mode, position, volume.
void build_agent_sound(const Network_manager& mgr, Network_message& m, int type, int agent, int sound,
                       int mode, const qorVector& position, float volume, int expiry) {
    m.type = static_cast<std::uint16_t>(type);
    m.expiry_class = expiry;
    Bit_stream s;
    write_agent(s, agent);
    s.write_int(sound, mgr.id_widths.sound_id_bits);
    s.write_int(mode, sound_mode_bits);
    write_vec3(s, position, sound_position);
    write_float(s, volume, volume_factor);
    m.append_stream(s);
}

void build_cell_step(Network_message& m, int axis, int agent, bool negative) {
    // The types for x, y and z have to be consecutive, as the axis is simply added; the reader
    // table counts on the same.
    m.type = static_cast<std::uint16_t>(s2c_agent_cell_step_x + axis);
    Bit_stream s;
    write_agent(s, agent);
    s.write_int(negative ? 1 : 0, 1);
    m.append_stream(s);
}

// The common end of both object motion messages. A turn of zero costs a single bit, any other 21
// bits.
void write_motion_tail(Bit_stream& s, const qorFrame& target, float duration, float turn) {
    write_frame(s, target, frame_origin_codec);
    write_float(s, duration, duration_codec);
    s.write_int(turn != 0.0f ? 1 : 0, 1);
    if (turn != 0.0f) write_float(s, turn, turn_codec);
}

// The object whose entity carries this object's entity, or -1.
int carrier_object(const Battle_context& battle, const Mission_object_record& object) {
    // Only a qorStrategic_entity has a carrier, so any other entity, or none, gives -1. The
    // carrier is known just as an entity, so the objects in use are searched for the one that owns
    // it.
    const auto* entity = dynamic_cast<const qorStrategic_entity*>(object.entity);
    if (!entity || !entity->carrier) return -1;
    for (int id = battle.mission_objects.first_used(); id < battle.mission_objects.count;
         battle.mission_objects.next_used(id))
        if (battle.mission_objects.record_at(id)->entity == entity->carrier) return id;
    return -1;
}

// The comparison is exact, so the smallest move counts and the frame is sent. The x axis is left
// out, because in a rotation the other two axes fix it.
bool moved_from_start(const Mission_object_record& o) {
    const qorVector* now[3] = {&o.frame.y_axis, &o.frame.z_axis, &o.frame.o};
    const qorVector* start[3] = {&o.placed_frame.y_axis, &o.placed_frame.z_axis, &o.placed_frame.o};
    for (int i = 0; i < 3; ++i)
        if (now[i]->x != start[i]->x || now[i]->y != start[i]->y || now[i]->z != start[i]->z) return true;
    return false;
}

// The origin value of objects made while the mission runs. send_mission_state creates those on the
// client; for the others it sends at most a frame or a motion, so the client must have them from
// its own scene.
constexpr int run_time_origin = 2;

} // namespace

// When the number of ragdolls has reached the configured limit, a ragdoll death becomes a fall:
// with a limit of 5, the death that finds 5 ragdolls changes to kind 2 and is animated by its
// fall_action. A limit of 0 allows none. The other kinds are left alone.
void limit_received_ragdoll(Agent_killed_message& k) {
    if (k.kind == 3 && !(config.ragdoll_limit > physics_manager().ragdoll_count)) {
        k.kind = 2;
        k.shot_bone = -1;
    }
}

// Fills in only the entries for this module's messages and leaves the rest of the table as it
// finds them, so several installers can share one table. A new message type needs its line here as
// well as its builder and reader.
void install_mission_message_readers(Message_reader (&client)[64]) {
    client[s2c_create_agent] = read_create_agent;
    client[s2c_create_missile] = read_create_missile;
    client[s2c_create_mission_object] = read_create_mission_object;
    client[s2c_missile_stuck_in_ground] = read_missile_stuck<s2c_missile_stuck_in_ground>;
    client[s2c_missile_stuck_in_agent] = read_missile_stuck<s2c_missile_stuck_in_agent>;
    client[s2c_missile_stuck_in_object] = read_missile_stuck<s2c_missile_stuck_in_object>;
    client[s2c_missile_stuck_in_shield] = read_missile_stuck<s2c_missile_stuck_in_shield>;
    client[s2c_remove_missile] = read_remove_missile;
    client[s2c_agent_killed] = read_agent_killed;
    client[s2c_remove_mission_object] = read_remove_mission_object;
    client[s2c_remove_agent] = read_remove_agent;
    client[s2c_fade_out_agent] = read_fade_out_agent;
    client[s2c_sound_at_position] = read_sound_at_position;
    client[s2c_agent_sound] = read_agent_sound<false>;
    client[s2c_knockback] = read_knockback;
    client[s2c_agent_jump] = read_agent_jump;
    client[s2c_horse_vector] = read_horse_vector;
    client[s2c_agent_cell_step_x] = read_cell_step<0>;
    // The y and z steps have no name of their own here and are reached by counting on from the x
    // type, as build_cell_step does when it sends.
    client[s2c_agent_cell_step_x + 1] = read_cell_step<1>;
    client[s2c_agent_cell_step_x + 2] = read_cell_step<2>;
    client[s2c_hit_effect] = read_hit_effect;
    client[s2c_agent_rider_change] = read_rider_change;
    client[s2c_set_agent_rider_link] = read_rider_link;
    client[s2c_use_mission_object] = read_use_mission_object;
    client[s2c_animate_mission_object] = read_object_motion<false>;
    client[s2c_mission_object_motion] = read_object_motion<true>;
    client[s2c_stop_mission_object] = read_stop_mission_object;
    client[s2c_mission_object_frame] = read_mission_object_frame;
    client[s2c_particle_system] = read_particle_system;
    client[s2c_mission_object_hit] = read_mission_object_hit;
    client[s2c_arrow_hit_target_sound] = read_arrow_hit_target_sound;
    client[s2c_agent_multiplier] = read_agent_multiplier;
    client[s2c_agent_sound_2] = read_agent_sound<true>;
    client[s2c_set_division_leader] = read_division_leader;
    client[s2c_agent_kick] = read_agent_kick;
    client[s2c_shift_agent_clock] = read_shift_agent_clock;
    client[s2c_agent_landed] = read_agent_landed;
}

// ---- builders

void Network_manager::build_s2c_create_agent(Network_message& m, const Battle_context& battle,
                                             int agent) const {
    // The id stands before the payload because read_create_agent takes it off itself and hands the
    // rest of the stream to create_agent_from_message. The payload is read from the agent's
    // present record, so the agent has to exist.
    m.type = s2c_create_agent;
    Bit_stream s;
    write_agent(s, agent);
    write_agent_payload(battle, id_widths, agent, s);
    m.append_stream(s);
}

void Network_manager::build_s2c_create_missile(Network_message& m, const Battle_context& battle,
                                               int missile) const {
    m.type = s2c_create_missile;
    Bit_stream s;
    write_missile(s, missile);
    write_missile_payload(battle, id_widths, missile, s);
    m.append_stream(s);
}

void Network_manager::build_s2c_create_mission_object(Network_message& m, const Battle_context& battle,
                                                      int object, int agent, int linked,
                                                      std::uint8_t prune) const {
    // The agent is written even when it is -1, while a link is written only if there is one, with
    // a bit to say so.
    m.type = s2c_create_mission_object;
    Bit_stream s;
    write_object(s, object);
    write_agent(s, agent);
    s.write_int(linked >= 0 ? 1 : 0, 1);
    if (linked >= 0) write_object(s, linked);
    write_mission_object_payload(battle, id_widths, object, s, prune);
    m.append_stream(s);
}

void Network_manager::build_s2c_missile_stuck_in_ground(Network_message& m, int missile, const qorFrame& f) {
    build_stuck(m, s2c_missile_stuck_in_ground, missile, -1, -1, f);
}

void Network_manager::build_s2c_missile_stuck_in_agent(Network_message& m, int missile, int agent, int bone,
                                                       const qorFrame& f) {
    build_stuck(m, s2c_missile_stuck_in_agent, missile, agent, bone, f);
}

void Network_manager::build_s2c_missile_stuck_in_object(Network_message& m, int missile, int object,
                                                        const qorFrame& f) {
    build_stuck(m, s2c_missile_stuck_in_object, missile, object, -1, f);
}

void Network_manager::build_s2c_missile_stuck_in_shield(Network_message& m, int missile, int agent,
                                                        const qorFrame& f) {
    build_stuck(m, s2c_missile_stuck_in_shield, missile, agent, -1, f);
}

void Network_manager::build_s2c_remove_missile(Network_message& m, int missile) {
    build_id_message(m, s2c_remove_missile, write_missile, missile);
}

void Network_manager::build_s2c_agent_killed(Network_message& m, const Agent_killed_message& k) {
    // Kind selects the optional fields, and the reader relies on the same conditions. The bone and
    // the fall action are written with an offset of -1, so that none can be sent as -1.
    m.type = s2c_agent_killed;
    Bit_stream s;
    write_agent(s, k.victim);
    write_agent(s, k.attacker);
    s.write_int(k.kill_icon, 5);
    s.write_int(k.kind, 2);
    s.write_int(k.horse_has_rider ? 1 : 0, 1);
    if (k.horse_has_rider) write_cells(s, k.cells);
    // These literals are the values of death_vector, with which read_agent_killed reads the
    // impulse and the direction; they have to be changed together.
    if (k.kind == 1) s.write_vec3(k.impulse[0], k.impulse[1], k.impulse[2], 11, -50.0f, 0.05f);
    if (k.kind == 3) {
        s.write_int(k.shot_bone, 7, -1);
        s.write_vec3(k.shot_direction[0], k.shot_direction[1], k.shot_direction[2], 11, -50.0f, 0.05f);
    }
    if (k.kind == 2 || k.kind == 3) s.write_int(k.fall_action, 9, -1);
    m.append_stream(s);
}

void Network_manager::build_s2c_remove_mission_object(Network_message& m, int object) {
    build_id_message(m, s2c_remove_mission_object, write_object, object);
}

void Network_manager::build_s2c_remove_agent(Network_message& m, int agent) {
    build_id_message(m, s2c_remove_agent, write_agent, agent);
}

void Network_manager::build_s2c_fade_out_agent(Network_message& m, int agent) {
    build_id_message(m, s2c_fade_out_agent, write_agent, agent);
}

void Network_manager::build_s2c_sound_at_position(Network_message& m, int sound, int mode,
                                                  const qorVector& position, float volume,
                                                  int expiry_class) const {
    m.type = s2c_sound_at_position;
    m.expiry_class = expiry_class;
    Bit_stream s;
    // The 0 marks the form with a position. The bit is written under the same module setting that
    // makes read_sound_at_position look for it.
    if (module_settings.can_objects_make_sound) s.write_int(0, 1);
    s.write_int(sound, id_widths.sound_id_bits);
    s.write_int(mode, sound_mode_bits);
    write_vec3(s, position, sound_position);
    write_float(s, volume, volume_factor);
    m.append_stream(s);
}

void Network_manager::build_s2c_mission_object_sound(Network_message& m, int object, int sound,
                                                     int mode) const {
    // Shares its type with the sound at a point. The 1 stands for the object form, in which
    // neither position nor volume follows.
    m.type = s2c_sound_at_position;
    Bit_stream s;
    s.write_int(1, 1);
    write_object(s, object);
    s.write_int(sound, id_widths.sound_id_bits);
    s.write_int(mode, sound_mode_bits);
    m.append_stream(s);
}

void Network_manager::build_s2c_agent_sound(Network_message& m, int agent, int sound, int mode,
                                            const qorVector& position, float volume, int expiry_class) const {
    build_agent_sound(*this, m, s2c_agent_sound, agent, sound, mode, position, volume, expiry_class);
}

void Network_manager::build_s2c_agent_sound_2(Network_message& m, int agent, int sound, int mode,
                                              const qorVector& position, float volume,
                                              int expiry_class) const {
    build_agent_sound(*this, m, s2c_agent_sound_2, agent, sound, mode, position, volume, expiry_class);
}

void Network_manager::build_s2c_knockback(Network_message& m, const qorVector& impulse) {
    m.type = s2c_knockback;
    m.expiry_class = 1;
    Bit_stream s;
    s.write_vec3(impulse, 12, -100.0f, 0.05f);
    m.append_stream(s);
}

void Network_manager::build_s2c_agent_jump(Network_message& m, int agent) {
    build_id_message(m, s2c_agent_jump, write_agent, agent);
    m.expiry_class = 1;
}

// Each part covers -5 to 46.15 in steps of 0.05. read_horse_vector repeats the three numbers, so
// they must be changed together.
void Network_manager::build_s2c_horse_vector(Network_message& m, float x, float y) {
    m.type = s2c_horse_vector;
    m.expiry_class = 2;
    Bit_stream s;
    s.write_vec2(x, y, 10, -5.0f, 0.05f);
    m.append_stream(s);
}

void Network_manager::build_s2c_agent_cell_step_x(Network_message& m, int agent, bool negative) {
    build_cell_step(m, 0, agent, negative);
}
void Network_manager::build_s2c_agent_cell_step_y(Network_message& m, int agent, bool negative) {
    build_cell_step(m, 1, agent, negative);
}
void Network_manager::build_s2c_agent_cell_step_z(Network_message& m, int agent, bool negative) {
    build_cell_step(m, 2, agent, negative);
}

// The offsets belong to the agents in the same order: first_offset to first, second_offset to
// second. Each must stay within -10 to 10.46 of its agent to fit offset_codec. Damage goes in
// quarters, up to 1023.75.
void Network_manager::build_s2c_hit_effect(Network_message& m, int first, int second,
                                           const qorVector& first_offset, const qorVector& second_offset,
                                           const qorVector& direction, float damage, int hit_kind) {
    m.type = s2c_hit_effect;
    m.expiry_class = 4;
    Bit_stream s;
    write_agent(s, first);
    write_agent(s, second);
    write_vec3(s, first_offset, offset_codec);
    write_vec3(s, second_offset, offset_codec);
    s.write_unit_vector(direction.x, direction.y, direction.z, 8, -1.02f, 0.01f);
    s.write_float(damage, 12, 0.0f, 0.25f);
    s.write_int(hit_kind, 2);
    m.append_stream(s);
}

void Network_manager::build_s2c_agent_rider_change(Network_message& m, int agent, int other,
                                                   const std::int32_t (&cells)[3]) {
    m.type = s2c_agent_rider_change;
    Bit_stream s;
    write_agent(s, agent);
    write_agent(s, other);
    write_cells(s, cells);
    m.append_stream(s);
}

void Network_manager::build_s2c_set_agent_rider_link(Network_message& m, int agent, int linked) {
    m.type = s2c_set_agent_rider_link;
    Bit_stream s;
    write_agent(s, agent);
    write_agent(s, linked);
    m.append_stream(s);
}

// The reader gets only the object's id, as the user is the player of the client it is sent to.
void Network_manager::build_s2c_use_mission_object(Network_message& m, int object) {
    build_id_message(m, s2c_use_mission_object, write_object, object);
}

void Network_manager::build_s2c_animate_mission_object(Network_message& m, int object, const qorFrame& target,
                                                       float duration, float turn) {
    m.type = s2c_animate_mission_object;
    Bit_stream s;
    write_object(s, object);
    write_motion_tail(s, target, duration, turn);
    m.append_stream(s);
}

void Network_manager::build_s2c_mission_object_motion(Network_message& m, int object, const qorFrame& start,
                                                      const qorFrame& target, float duration, float turn) {
    m.type = s2c_mission_object_motion;
    Bit_stream s;
    write_object(s, object);
    write_frame(s, start, frame_origin_codec);
    write_motion_tail(s, target, duration, turn);
    m.append_stream(s);
}

void Network_manager::build_s2c_stop_mission_object(Network_message& m, int object) {
    build_id_message(m, s2c_stop_mission_object, write_object, object);
}

void Network_manager::build_s2c_mission_object_frame(Network_message& m, int object, const qorFrame& frame) {
    m.type = s2c_mission_object_frame;
    Bit_stream s;
    write_object(s, object);
    write_frame(s, frame, frame_origin_codec);
    m.append_stream(s);
}

void Network_manager::build_s2c_particle_system(Network_message& m, int kind, const qorFrame& frame,
                                                float strength) {
    m.type = s2c_particle_system;
    // The one builder here that picks a resend mode; the others keep what init set in the message.
    m.resend_mode = resend_after_confirmation;
    m.expiry_class = 1;
    Bit_stream s;
    s.write_int(kind, particle_kind_bits);
    write_frame(s, frame, frame_origin_codec);
    s.write_float(strength, 17, 0.0f, 0.01f);
    m.append_stream(s);
}

// The hit points have to lie between -1000 and 15383 to fit their 14 bits. The frame is that of
// the hit, which the reader passes on to the prop's triggers.
void Network_manager::build_s2c_mission_object_hit(Network_message& m, int object, int agent,
                                                   const qorFrame& frame, int hit_points, bool silent) {
    m.type = s2c_mission_object_hit;
    Bit_stream s;
    write_object(s, object);
    write_agent(s, agent);
    write_frame(s, frame, frame_origin_codec);
    s.write_int(hit_points, 14, -1000);
    s.write_int(silent ? 1 : 0, 1);
    m.append_stream(s);
}

void Network_manager::build_s2c_agent_multiplier(Network_message& m, int agent, int kind, float value) {
    m.type = s2c_agent_multiplier;
    Bit_stream s;
    write_agent(s, agent);
    s.write_int(kind, 2);
    // Ten bits in hundredths reach 10.23, which is the largest multiplier that can be sent.
    s.write_float(value, 10, 0.0f, 0.01f);
    m.append_stream(s);
}

void Network_manager::build_s2c_set_division_leader(Network_message& m, int division, int agent) {
    m.type = s2c_set_division_leader;
    Bit_stream s;
    s.write_int(division, 7);
    write_agent(s, agent);
    m.append_stream(s);
}

void Network_manager::build_s2c_agent_kick(Network_message& m, int agent) {
    build_id_message(m, s2c_agent_kick, write_agent, agent);
}

// Eight bits in hundredths reach 2.55, the longest delay the message can carry.
void Network_manager::build_s2c_shift_agent_clock(Network_message& m, float delay) {
    m.type = s2c_shift_agent_clock;
    Bit_stream s;
    s.write_float(delay, 8, 0.0f, 0.01f);
    m.append_stream(s);
}

void Network_manager::build_s2c_agent_landed(Network_message& m, int agent, bool hard) {
    m.type = s2c_agent_landed;
    Bit_stream s;
    write_agent(s, agent);
    s.write_int(hard ? 1 : 0, 1);
    m.append_stream(s);
}

// ---- the host's sends

namespace {

// Each send: nothing outside a host mode; under the session lock, a record, the builder, the
// recipients.
template <class Build, class Deliver> void host_send(Network_context& net, Build build, Deliver deliver) {
    // The check comes first so that mission code may call every sender without asking which mode
    // runs. Outside a host it costs nothing: neither the lock nor the builder is touched.
    if (!net.manager.is_server()) return;
    const Network_cost_lap lap(host_send_meter());
    // The mutex is recursive, so a send made by code that already holds the session lock does not
    // block itself.
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    Network_message m;
    // The builders set the type and now and then an expiry class or a resend mode; everything else
    // in the message has to come from init.
    m.init();
    build(m);
    deliver(m);
}

// The returned function keeps a reference to net; that is sound because host_send calls it before
// the send returns.
auto to_all(Network_context& net) {
    return [&net](const Network_message& m) { Network_server(net).broadcast_message(m); };
}

auto to_slot(Network_context& net, int slot) {
    return [&net, slot](const Network_message& m) {
        // A slot outside the valid range sends nothing, so callers may pass the slot of an agent
        // that no player owns.
        if (Multiplayer_session::valid_slot(slot)) net.session.slot(slot).send_message(m);
    };
}

// Leaves out the player whose agent it is. For a jump this matters, as the reader adds the upward
// speed: a client that has already jumped by itself would get it twice.
auto to_all_but_owner(Network_context& net, int agent) {
    return [&net, agent](const Network_message& m) {
        Network_server(net).broadcast_message_except(m, net.session.find_player_by_agent(agent));
    };
}

} // namespace

void Mission_message_sender::create_agent(int agent) {
    // The payload is taken from the agent's record, so an id without an agent has to stop here.
    // The removal messages below carry just an id and need no such check; they can be sent after
    // the record is gone.
    if (!battle.agent_at(agent)) return;
    host_send(
        net, [&](Network_message& m) { net.manager.build_s2c_create_agent(m, battle, agent); }, to_all(net));
}

void Mission_message_sender::create_missile(int missile) {
    if (!battle.missiles.is_valid(missile)) return;
    host_send(
        net, [&](Network_message& m) { net.manager.build_s2c_create_missile(m, battle, missile); },
        to_all(net));
}

// Sent without an agent (-1). The prune value is read from the object's record, after the id has
// been found valid.
void Mission_message_sender::create_mission_object(int object, int linked) {
    if (!battle.mission_objects.is_valid(object)) return;
    const std::uint8_t prune = static_cast<std::uint8_t>(battle.mission_objects.record_at(object)->do_prune);
    host_send(
        net,
        [&](Network_message& m) {
            net.manager.build_s2c_create_mission_object(m, battle, object, -1, linked, prune);
        },
        to_all(net));
}

void Mission_message_sender::remove_agent(int agent) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_remove_agent(m, agent); }, to_all(net));
}

void Mission_message_sender::remove_mission_object(int object) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_remove_mission_object(m, object); },
        to_all(net));
}

void Mission_message_sender::remove_missile(int missile) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_remove_missile(m, missile); }, to_all(net));
}

void Mission_message_sender::missile_stuck_in_ground(int missile, const qorFrame& frame) {
    host_send(
        net,
        [&](Network_message& m) { Network_manager::build_s2c_missile_stuck_in_ground(m, missile, frame); },
        to_all(net));
}

void Mission_message_sender::missile_stuck_in_agent(int missile, int agent, int bone, const qorFrame& frame) {
    host_send(
        net,
        [&](Network_message& m) {
            Network_manager::build_s2c_missile_stuck_in_agent(m, missile, agent, bone, frame);
        },
        to_all(net));
}

void Mission_message_sender::missile_stuck_in_object(int missile, int object, const qorFrame& frame) {
    host_send(
        net,
        [&](Network_message& m) {
            Network_manager::build_s2c_missile_stuck_in_object(m, missile, object, frame);
        },
        to_all(net));
}

void Mission_message_sender::missile_stuck_in_shield(int missile, int agent, const qorFrame& frame) {
    host_send(
        net,
        [&](Network_message& m) {
            Network_manager::build_s2c_missile_stuck_in_shield(m, missile, agent, frame);
        },
        to_all(net));
}

void Mission_message_sender::agent_killed(const Agent_killed_message& message) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_agent_killed(m, message); }, to_all(net));
}

void Mission_message_sender::agent_faded(int agent) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_fade_out_agent(m, agent); }, to_all(net));
}

// The cells may be null. Then the agent's own cells are sent, and zeros if there is no such agent.
// The copy is made before the send, so the builder has a full array in every case.
void Mission_message_sender::rider_change(int agent, int other, const std::int32_t* cells) {
    std::int32_t c[3] = {};
    if (cells)
        std::copy(cells, cells + 3, c);
    else if (const Agent* a = battle.agent_at(agent))
        std::copy(std::begin(a->coarse_cell), std::end(a->coarse_cell), c);
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_agent_rider_change(m, agent, other, c); },
        to_all(net));
}

void Mission_message_sender::rider_link(int horse, int rider) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_set_agent_rider_link(m, horse, rider); },
        to_all(net));
}

void Mission_message_sender::object_sound(int object, int sound, int mode) {
    host_send(
        net, [&](Network_message& m) { net.manager.build_s2c_mission_object_sound(m, object, sound, mode); },
        to_all(net));
}

void Mission_message_sender::animate_mission_object(int object, const qorFrame& target, float duration,
                                                    float turn) {
    host_send(
        net,
        [&](Network_message& m) {
            Network_manager::build_s2c_animate_mission_object(m, object, target, duration, turn);
        },
        to_all(net));
}

void Mission_message_sender::stop_mission_object(int object) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_stop_mission_object(m, object); },
        to_all(net));
}

void Mission_message_sender::mission_object_frame(int object, const qorFrame& frame) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_mission_object_frame(m, object, frame); },
        to_all(net));
}

// The particles go only to players near the frame's origin, within radius; all other object and
// agent effects in this class go to everyone or to one slot. The count travels as the message's
// strength, and the reader turns it back into a whole number.
void Mission_message_sender::particle_system(int kind, const qorFrame& frame, int count, float radius) {
    host_send(
        net,
        [&](Network_message& m) {
            Network_manager::build_s2c_particle_system(m, kind, frame, static_cast<float>(count));
        },
        [&](const Network_message& m) { Network_server(net).send_message_near(m, frame.o, radius); });
}

void Mission_message_sender::mission_object_hit(int object, int agent, const qorFrame& frame, int hit_points,
                                                bool silent) {
    host_send(
        net,
        [&](Network_message& m) {
            Network_manager::build_s2c_mission_object_hit(m, object, agent, frame, hit_points, silent);
        },
        to_all(net));
}

void Mission_message_sender::agent_multiplier(int agent, int kind, float value) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_agent_multiplier(m, agent, kind, value); },
        to_all(net));
}

// Only the sign of step is sent, and the reader moves the agent by exactly one cell, so each cell
// crossed needs its own call. The axis is checked because it is added to the message type: 3 would
// produce the type of a different message.
void Mission_message_sender::cell_step(int agent, int axis, int step) {
    if (axis < 0 || axis > 2) return;
    host_send(
        net, [&](Network_message& m) { build_cell_step(m, axis, agent, step < 0); }, to_all(net));
}

void Mission_message_sender::agent_kick(int agent) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_agent_kick(m, agent); }, to_all(net));
}

void Mission_message_sender::agent_jump(int agent) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_agent_jump(m, agent); },
        to_all_but_owner(net, agent));
}

void Mission_message_sender::agent_landed(int agent, bool hard) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_agent_landed(m, agent, hard); },
        to_all_but_owner(net, agent));
}

// Kind 2 chooses the second sound message, which plays on the agent's sound channel; any other
// kind uses the voice channel. The mode is sent as 0.
void Mission_message_sender::agent_sound(int slot, int kind, int agent, int sound, const qorVector& where,
                                         float volume, int expiry) {
    host_send(
        net,
        [&](Network_message& m) {
            build_agent_sound(net.manager, m, kind == 2 ? s2c_agent_sound_2 : s2c_agent_sound, agent, sound,
                              0, where, volume, expiry);
        },
        to_slot(net, slot));
}

void Mission_message_sender::sound_at_position(int slot, int sound, const qorVector& where, float volume,
                                               int expiry) {
    host_send(
        net,
        [&](Network_message& m) {
            net.manager.build_s2c_sound_at_position(m, sound, 0, where, volume, expiry);
        },
        to_slot(net, slot));
}

// The slot chooses both the recipient and the team, since the client applies the message to the
// team of its own slot.
void Mission_message_sender::division_leader(int slot, int division, int agent) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_set_division_leader(m, division, agent); },
        to_slot(net, slot));
}

void Mission_message_sender::order_announcement(int slot, const Order_message& order) {
    host_send(
        net,
        [&](Network_message& m) {
            net.manager.build_s2c_order_announcement(m, order.sender, order.kind, order.entries,
                                                     order.entry_count);
        },
        to_slot(net, slot));
}

void Mission_message_sender::arrow_hit_sound(int slot) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_arrow_hit_target_sound(m); },
        to_slot(net, slot));
}

void Mission_message_sender::knock_back(int slot, const qorVector& impulse) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_knockback(m, impulse); },
        to_slot(net, slot));
}

// This method takes the victim first, while the builder and the wire have the attacker first. The
// pairs are swapped here together with their offsets; swapping only the ids would draw each effect
// at the other agent's offset, and the blood would come from the second agent.
void Mission_message_sender::hit_effect(int slot, int victim, const qorVector& from_victim, int attacker,
                                        const qorVector& from_attacker, const qorVector& direction,
                                        float damage, int kind) {
    host_send(
        net,
        [&](Network_message& m) {
            Network_manager::build_s2c_hit_effect(m, attacker, victim, from_attacker, from_victim, direction,
                                                  damage, kind);
        },
        to_slot(net, slot));
}

// The full delay is sent; the client takes off its own share for the ping in
// read_shift_agent_clock.
void Mission_message_sender::action_delay(int slot, float seconds) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_shift_agent_clock(m, seconds); },
        to_slot(net, slot));
}

void Mission_message_sender::use_mission_object(int slot, int object) {
    host_send(
        net, [&](Network_message& m) { Network_manager::build_s2c_use_mission_object(m, object); },
        to_slot(net, slot));
}

// ---- the full state's mission part

void send_mission_state(Network_context& net, const Battle_context& battle, int slot) {
    // Brings a player up to date with the running mission: agents with their multipliers, then
    // missiles, then objects made at run time, and last the motions and frames of objects. Things
    // are created before messages that refer to them, because the readers quietly drop ids the
    // client does not have.
    if (!Multiplayer_session::valid_slot(slot)) return;
    std::lock_guard<std::recursive_mutex> lock(net.session_lock);
    Multiplayer_player& to = net.session.slot(slot);
    const Network_manager& mgr = net.manager;
    Network_message m;
    for (int id = battle.agents.first_used(); id < battle.agents.count; battle.agents.next_used(id)) {
        // One message record serves the whole function, so it must be reset before each build or
        // it would still hold the data of the message before.
        m.init();
        mgr.build_s2c_create_agent(m, battle, id);
        to.send_message(m);
        const Agent& a = *battle.agents.record_at(id);
        const float multipliers[4] = {a.aiming_multiplier, a.factor_c, a.reload_speed_multiplier,
                                      a.use_time_multiplier};
        for (int kind = 0; kind < 4; ++kind) {
            // A multiplier of 1.0 changes nothing and is not sent, which saves up to four messages
            // for each agent. The others follow the agent's creation, as read_agent_multiplier
            // needs the agent to be there.
            if (multipliers[kind] == 1.0f) continue;
            m.init();
            Network_manager::build_s2c_agent_multiplier(m, id, kind, multipliers[kind]);
            to.send_message(m);
        }
    }
    for (int id = battle.missiles.first_used(); id < battle.missiles.count; battle.missiles.next_used(id)) {
        // A missile whose removal is already counting down is left out, so the client does not get
        // one that is about to go.
        if (battle.missiles.record_at(id)->removal_countdown != 0) continue;
        m.init();
        mgr.build_s2c_create_missile(m, battle, id);
        to.send_message(m);
    }
    const auto& objects = battle.mission_objects;
    for (int id = objects.first_used(); id < objects.count; objects.next_used(id)) {
        const Mission_object_record& o = *objects.record_at(id);
        // Objects of the scene are skipped here and handled in the second pass, where only those
        // that move or have moved are sent.
        if (o.origin != run_time_origin) continue;
        m.init();
        // The carrier is looked up afresh, so that an object riding on another is linked to it on
        // the client as well.
        mgr.build_s2c_create_mission_object(m, battle, id, -1, carrier_object(battle, o),
                                            static_cast<std::uint8_t>(o.do_prune));
        to.send_message(m);
    }
    Network_server server(net);
    // A second pass over all objects, made once every run-time object has been created, since a
    // motion for an unknown id would be dropped.
    for (int id = objects.first_used(); id < objects.count; objects.next_used(id)) {
        const Mission_object_record& o = *objects.record_at(id);
        m.init();
        if (o.animation_marker != -1) {
            // Only the rest of the motion is sent, from the object's present frame to its target:
            // with a duration of 10 and 4 elapsed, the client animates for 6 and arrives together
            // with the host.
            const float left = o.animation_duration - o.animation_timer.get_elapsed_time();
            Network_manager::build_s2c_mission_object_motion(m, id, o.frame, o.animation_target_frame, left,
                                                             o.rotation_angle);
        } else if (o.origin != run_time_origin && moved_from_start(o)) {
            // Reached by objects of the scene that stand still but no longer where they were
            // placed. Run-time objects are left out, as they were created by a message of their
            // own above.
            Network_manager::build_s2c_mission_object_frame(m, id, o.frame);
        } else {
            continue;
        }
        server.broadcast_message(m);
    }
}
