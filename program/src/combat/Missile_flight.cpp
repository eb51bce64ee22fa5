// Missile flight and its endings: the path sampled once at launch, one frame of flight (sweep,
// terrain, triggers, whistles and impacts), the five ways a flight ends and the stuck meshes that
// outlive the missile record.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Battle_helpers.h"
#include "program/src/agents/Missile.h"
#include "program/src/combat/Hit_sweep.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>

namespace {

// Index of the last path sample. fly clamps to it, and a missile still flying when it gets there
// is removed.
constexpr int last_sample = missile_trajectory_samples - 1;
constexpr int missile_hit_event = -52;
constexpr int shield_bone = 12;
constexpr float quarter_turn = 1.5707964f;
// Prop kind flag tested in end_flight: a prop that has it gets no stuck mesh copy.
constexpr std::uint32_t prop_keeps_no_missiles = 0x80000;

// Takes the upper half of the 64-bit kind flags, so a mask of 0x8000 here tests bit 47 of the
// whole. A null kind gives 0, which compute_trajectory reads as a path with both gravity and drag.
std::uint32_t second_flags(const Item_kind* kind) {
    return kind ? static_cast<std::uint32_t>(kind->flags >> 32) : 0u;
}

bool on_client() {
    return current_network_role() == role_client;
}

// A frame whose second axis is the direction, with z up, orthonormalised.
qorFrame frame_along(const qorVector& direction, const qorVector& origin) {
    qorFrame f;
    f.y_axis = direction;
    f.y_axis.w = 0.0f;
    f.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    f.orthonormalize();
    // Path samples and position carry w = 0 so that they add like plain vectors. A frame's origin
    // needs w = 1, so it is set here.
    f.o = origin;
    f.o.w = 1.0f;
    return f;
}

// Gates the hit trigger and the spawning of pick-up items. The lower bounds are inside and the
// upper ones outside: z = -20 passes, z = 999 does not.
bool in_scene_band(const Battle_context& battle, const qorVector& p) {
    return p.x >= battle.playable_min_x && p.x < battle.playable_max_x && p.y >= battle.playable_min_y &&
           p.y < battle.playable_max_y && p.z >= -20.0f && p.z < 999.0f;
}

// The sound of a launcher: the bow's, the crossbow's, else by the thrown class; firearms last.
int sound_by_launcher(const Item_kind* launcher, int bow, int crossbow, int stone, int axe, int javelin,
                      int knife, int other) {
    const int type = launcher ? launcher->get_type() : -1;
    if (type == item_type_crossbow) return crossbow;
    if (type == item_type_bow) return bow;
    // The class values are shared with never_sticks and get_mesh_rotation: 0x10000 stone, 0x20000
    // knife, 0x30000 axe, 0x40000 javelin.
    switch (ranged_attack_class(launcher)) {
    case 0x10000:
        return stone;
    case 0x30000:
        return axe;
    case 0x40000:
        return javelin;
    case 0x20000:
        return knife;
    default:
        return other;
    }
}

// The division is done in double to keep the fraction of a second. The result is narrowed to
// float, so its resolution coarsens as the clock grows; use it for short intervals only.
float seconds_now() {
    return static_cast<float>(static_cast<double>(application_clock_now()) /
                              static_cast<double>(ticks_per_unit));
}

// One step of a path: gravity, the move, then the air's drag on the speed (never below 0).
void step_path(qorVector& point, qorVector& direction, float& speed, bool straight, bool no_drag,
               float drag) {
    qorVector v = direction.scaled(speed);
    // A fixed loss of vertical speed per step, not multiplied by the sample interval. Changing
    // missile_sample_interval without this number would change how steeply missiles fall.
    if (!straight) v.z -= 0.196f;
    point = point.add(v.scaled(missile_sample_interval));
    const float s = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A missile that has all but stopped keeps its old direction, which avoids a division by zero.
    if (s > 0.00001f) direction = v.scaled(1.0f / s);
    speed = s;
    // Drag grows with the square of the speed: at speed 50 and drag 0.002 the loss is 5 times the
    // sample interval. Only the speed shrinks; the direction was settled by gravity above.
    if (!no_drag) speed = std::max(0.0f, speed - speed * speed * drag * missile_sample_interval);
}

// The unit normal of the terrain triangle under (x, y), chosen as the height sample chooses it.
qorVector terrain_normal(const Terrain_height_grid& grid, float x, float y) {
    const float gx = (x - grid.origin_x) / grid.cell_size;
    const float gy = (y - grid.origin_y) / grid.cell_size;
    // Points outside the grid use the nearest border cell. With origin 100, cell size 2 and x =
    // 105, gx is 2.5, so i is 2 and fx is 0.5.
    const int i = std::clamp(static_cast<int>(std::floor(gx)), 0, grid.columns - 1);
    const int j = std::clamp(static_cast<int>(std::floor(gy)), 0, grid.rows - 1);
    const float fx = gx - static_cast<float>(i), fy = gy - static_cast<float>(j);
    const float s = grid.cell_size;
    // Corners are measured from the cell's own corner in x and y. The normal depends only on
    // differences, so the missing world offset does not matter.
    const auto corner = [&](int di, int dj) {
        return qorVector{static_cast<float>(di) * s, static_cast<float>(dj) * s, grid.height(i + di, j + dj),
                         0.0f};
    };
    const qorVector c00 = corner(0, 0), c10 = corner(1, 0), c01 = corner(0, 1), c11 = corner(1, 1);
    qorVector n;
    // The flag tells which diagonal splits the cell: c00 to c11 when set, c10 to c01 when clear.
    // For fx = 0.7, fy = 0.2 the set flag picks c00, c10, c11, and the clear one picks c00, c10,
    // c01, because 0.2 < 0.3.
    if (grid.samples[i][j].flags & height_sample_diagonal)
        n = fx > fy ? triangle_normal(c00, c10, c11) : triangle_normal(c00, c11, c01);
    else
        n = fy < 1.0f - fx ? triangle_normal(c00, c10, c01) : triangle_normal(c11, c01, c10);
    // The winding of the triangles may give a normal that points down. hit_terrain needs it upward
    // to tell whether the missile is heading into the ground.
    if (n.z < 0.0f) n = n.scaled(-1.0f);
    n.w = 0.0f;
    return n;
}

const qorFrame& quarter_turned() {
    // Built once and shared by reference, so callers copy it before turning it further.
    static const qorFrame turned = [] {
        qorFrame f;
        f.rotate_about_y(quarter_turn);
        return f;
    }();
    return turned;
}

// Every mesh of the meta mesh's levels gets the frame.
void set_mesh_frames(qorMeta_mesh& meta, const qorFrame& frame) {
    for (std::vector<qorMesh*>& level : meta.levels)
        for (qorMesh* mesh : level)
            if (mesh) mesh->mesh_frame = frame;
}

// Returns a new meta mesh that the caller owns. The source mesh stays untouched, and its name is
// carried over because refresh_mesh compares it to see whether the shown mesh is still the right
// one.
qorMeta_mesh* meta_of_copy(const qorMesh& source, const qorFrame& frame) {
    auto* meta = new qorMeta_mesh;
    meta->name = source.name;
    qorMesh* copy = qorMesh::create_copy(source);
    copy->mesh_frame = frame;
    meta->add_mesh(0, copy);
    return meta;
}

} // namespace

// Resets the flight state and works out the whole path in advance; fly then only interpolates
// between samples. The launch and visual start values, the position and the ammo must be set
// before the call, since later changes to them do not alter the path.
void Missile::compute_trajectory() {
    Battle_context& battle = current_battle();
    above_water = battle.water_level < launch_position.z ? 1 : 0;
    state = missile_flying;
    hit_horse = 0;
    stuck_object = stuck_agent = stuck_bone = -1;
    attack.damage_factor = 1.0f;
    attack.hit_horse = attack.hit_object = attack.agents_hit = attack.crushed_through = attack.blocked = 0;
    whistle_channel = -1;
    const qorVector listener = battle.listener_position();
    // State 1 means the listener lies ahead of the launch, so the missile may still whistle past;
    // 0 means it does not. fly moves 1 to 3 once the missile has gone by.
    whistle_state = dot_product(launch_direction, listener.subtract(position)) > 0.1f ? 1 : 0;

    const Item_kind* ammo_kind = ammo.get_kind();
    const std::uint32_t flags2 = second_flags(ammo_kind);
    const bool straight = (flags2 & 0x8000) != 0;
    const bool no_drag = (flags2 & 0x10000) != 0;
    const float drag = ammo_kind && ammo_kind->get_type() == item_type_bullets
                           ? module_settings.air_friction_bullet
                           : module_settings.air_friction_arrow;
    trajectory[0] = launch_position;
    sample_before = 0;
    sample_after = 1;
    // Two paths are stepped side by side, one from the real launch and one from where the missile
    // is seen to start, so that the shown flight can merge into the real one.
    qorVector true_point = launch_position, true_dir = launch_direction;
    float true_speed = launch_speed;
    qorVector seen_point = visual_start, seen_dir = visual_velocity;
    // normalize leaves a unit direction and returns the old length, which splits the visual
    // velocity into direction and speed.
    float seen_speed = seen_dir.normalize();
    for (int i = 1; i < missile_trajectory_samples; ++i) {
        step_path(true_point, true_dir, true_speed, straight, no_drag, drag);
        step_path(seen_point, seen_dir, seen_speed, straight, no_drag, drag);
        if (i < 25) {
            // The weights slide from the seen path to the true one and add up to 25, hence the
            // factor 0.04. Sample 5 is 0.2 true and 0.8 seen; from sample 25 on the path is the
            // true one alone.
            const float a = static_cast<float>(i), b = static_cast<float>(25 - i);
            trajectory[i] = true_point.scaled(a).add(seen_point.scaled(b)).scaled(0.04f);
        } else {
            trajectory[i] = true_point;
        }
        trajectory[i].w = 0.0f;
    }
}

// Tests the segment from a to b against the ground and, if the missile is still flying, ends the
// flight there. Returns true for any hit, even when the state has already changed and nothing more
// is done.
bool Missile::hit_terrain(const qorVector& a, const qorVector& b) {
    const Battle_context& battle = current_battle();
    const Terrain_height_grid* grid = battle.scene ? battle.scene->terrain_height_grid : nullptr;
    if (!grid || grid->columns <= 0 || grid->rows <= 0) return false;
    std::int32_t far_face = -1, near_face = -1;
    float h = grid->sample(b.x, b.y, &far_face);
    // The far end must be below the ground for a hit. Written as a negation, the test also rejects
    // a NaN height.
    if (!(h > b.z)) return false;
    grid->sample(a.x, a.y, &near_face);
    qorVector near_end = a, far_end = b;
    bool far_moved_last = true;
    // Halves the segment, keeping the far end under the ground, until both ends lie on the same
    // terrain face. Sixteen halvings bound the work and shrink a segment to 1/65536 of its length.
    for (int halving = 0; halving < 16 && near_face != far_face; ++halving) {
        const qorVector mid = near_end.add(far_end).scaled(0.5f);
        std::int32_t face = -1;
        const float hm = grid->sample(mid.x, mid.y, &face);
        if (hm > mid.z) {
            far_end = mid;
            far_face = face;
            h = hm;
            far_moved_last = true;
        } else {
            near_end = mid;
            near_face = face;
            far_moved_last = false;
        }
    }
    // A hole in the ground (no face) stops nothing.
    if (far_face < 0) return false;
    const qorVector& moved = far_moved_last ? far_end : near_end;
    const qorVector n = terrain_normal(*grid, moved.x, moved.y);
    qorVector d = b.subtract(a);
    d.w = 0.0f;
    d.normalize();
    const float facing = -dot_product(d, n);
    // Turns the vertical depth of b into a distance back along the path. On flat ground, with b
    // 0.3 too deep and d.z = -0.5, l is 0.3 / 0.5 = 0.6. A path running along or away from the
    // surface gets 0, which also avoids dividing by almost nothing.
    const float l = facing > 0.0001f ? n.z * (h - b.z) / facing : 0.0f;
    if (state == missile_flying) stick_in_ground(position.add(d.scaled(get_length() - l)));
    return true;
}

// Runs one frame in a fixed order: place the missile on its path, sweep for hits, test the
// terrain, fire triggers, play sounds, then settle an ending. Of dt only the sign matters, because
// the position comes from flight_timer.
void Missile::fly(float dt) {
    Battle_context& battle = current_battle();
    // An ended missile lingers for a few frames. end_flight sets the count to 1, so the fourth
    // call after it reaches 5 and frees the record, which must not be touched afterwards. The id
    // check makes sure the slot still belongs to this missile.
    if (removal_countdown != 0) {
        ++removal_countdown;
        if (removal_countdown > 4 && !predicted && battle.missiles.checked_record_at(id) == this && in_use)
            battle.missiles.free(id);
        return;
    }
    const Item_kind* launcher_kind = launcher.get_kind();
    if (dt > 0.0f && state == missile_flying) {
        previous_position = position;
        float t = flight_timer.get_elapsed_time();
        // A clock set back (or NaN) starts the path over instead of reading before it.
        if (!(t >= 0.0f)) t = 0.0f;
        // The clamp is done in float, before the cast, so a very long time cannot overflow the
        // int. At 3.4 intervals the samples are 3 and 4 and f is 0.4; past the end both are the
        // last sample and f is 0.
        const float index =
            std::min(std::floor(t / missile_sample_interval), static_cast<float>(last_sample));
        sample_before = static_cast<int>(index);
        sample_after = sample_before + 1;
        if (sample_after > last_sample) sample_before = sample_after = last_sample;
        const float f =
            sample_before == sample_after
                ? 0.0f
                : (t - static_cast<float>(sample_before) * missile_sample_interval) / missile_sample_interval;
        position = trajectory[sample_before].add(
            trajectory[sample_after].subtract(trajectory[sample_before]).scaled(f));
        position.w = 0.0f;

        if (above_water && battle.water_level > position.z) {
            // Cleared before the script call, so the dive is reported once per flight. From here
            // on the hit trigger gets 10 in place of the sweep result.
            above_water = 0;
            position_registers()[1].o = {position.x, position.y, battle.water_level, 1.0f};
            call_game_script_2(script_game_missile_dives_into_water, ammo.kind, 0);
            if (auto* shown = dynamic_cast<qorStrategic_entity*>(entity))
                shown->remove_all_particle_systems();
        }
        // The entity is shown once it is more than 1.7 units from the launch point; 2.89 is 1.7
        // squared.
        if (entity && position.subtract(launch_position).length_squared() > 2.89f) entity->visible = 1;

        qorVector d = position.subtract(previous_position);
        d.w = 0.0f;
        d.normalize();
        Blow blow;
        clear_action_record(blow);
        bool hit = false, impact = false, terrain_decides_hit = true, terrain_decides_impact = true;
        int sweep_result = -1;
        // Without a valid shooter nothing is swept, and only the terrain or the end of the path
        // can stop the missile.
        if (battle.agents.is_valid(shooter)) {
            float factor = 1.0f;
            sweep_result = sweep_hits(shooter, launcher, this, blow, attack, factor);
            switch (sweep_result) {
            case sweep_nothing:
                break;
            // A struck agent counts as a hit but not as an impact, so no impact sound is played
            // below and the terrain is not tested.
            case sweep_agent:
                hit = true;
                terrain_decides_hit = terrain_decides_impact = false;
                break;
            case sweep_scene:
            case sweep_object_ground:
            case sweep_ally:
            case sweep_neutral:
                hit = impact = true;
                terrain_decides_hit = terrain_decides_impact = false;
                break;
            // Other results count as a hit, yet the terrain is still tested and may add the
            // impact.
            default:
                hit = true;
                terrain_decides_hit = false;
                break;
            }
        }
        if (terrain_decides_impact) {
            qorCapsule capsule;
            set_sweep_capsule(capsule, d);
            if (hit_terrain(capsule.end_a, capsule.end_b)) {
                impact = true;
                if (terrain_decides_hit) hit = true;
            }
        }

        // The trigger runs on the item that does the damage. The registers and parameters must be
        // filled before fire: the place and heading of the hit, then the shooter and the sweep
        // result.
        const Item_kind* damage_kind = get_damage_item() ? get_damage_item()->get_kind() : nullptr;
        if (hit && !predicted && damage_kind && in_scene_band(battle, position) &&
            damage_kind->triggers.has_event(missile_hit_event)) {
            position_registers()[1] = frame_along(d, position);
            trigger_parameters()[0] = shooter;
            trigger_parameters()[1] = above_water ? sweep_result : 10;
            const_cast<Item_kind*>(damage_kind)->triggers.fire(missile_hit_event);
        }

        const qorVector listener = battle.listener_position();
        if (!hit && whistle_state == 1) {
            const qorVector velocity = get_velocity();
            qorVector along = velocity;
            const float speed = along.normalize();
            // Looks 0.23 time units ahead, so the whistle starts a little before the missile
            // passes: at speed 40 the point is 9.2 units in front.
            const qorVector p = position.add(velocity.scaled(0.23f));
            if (dot_product(listener.subtract(p), along) < 0.0f && listener.z - 1.0f < p.z) {
                // Set even when the listener is too far off to hear it, so each missile gets a
                // single chance to whistle. The hearing limit below is 20 units, squared.
                whistle_state = 3;
                if (listener.subtract(p).length_squared() < 400.0f) {
                    const int sound = sound_by_launcher(launcher_kind, 47, 48, 50, 51, 49, 52, 53);
                    play_engine_sound(sound, p, 0.92f + 0.08f * random_float() + 0.01f * speed,
                                      &whistle_channel);
                    whistle_time = seconds_now();
                }
            }
        }

        // Reaching the last sample while still flying means nothing was struck, so the missile
        // vanishes without an impact sound.
        if (state == missile_flying && sample_before == last_sample) {
            remove();
        } else if (impact && !predicted && listener.subtract(position).length_squared() < 1600.0f) {
            // Incoming means that the missile had not yet passed the listener. Outgoing means that
            // it had, or that the player's own agent shot it away from the listener. Other
            // missiles land silently. The check for shooter >= 0 keeps a missing shooter from
            // matching a missing player agent.
            const bool incoming = whistle_state == 1;
            const bool outgoing =
                whistle_state == 3 || (whistle_state == 0 && shooter >= 0 && shooter == battle.player_agent);
            if (incoming || outgoing) {
                // A whistle younger than 0.6 seconds is cut so that it does not sound over the
                // impact; an older one is left to run out.
                if (whistle_channel >= 0 && seconds_now() - whistle_time < 0.6f) {
                    sound_manager.stop_channel(whistle_channel);
                    whistle_channel = -1;
                }
                const int sound = incoming ? sound_by_launcher(launcher_kind, 54, 55, 57, 58, 56, 59, 60)
                                           : sound_by_launcher(launcher_kind, 61, 62, 64, 65, 63, 66, 67);
                play_engine_sound(sound, position, 1.0f, nullptr);
            }
        }
    }

    update_entity();
    // A client goes no further, so spawning the pick-up, sending messages and calling end_flight
    // from here are left to the other roles.
    if (on_client() || state == missile_flying) return;

    const Item_kind* ammo_kind = ammo.get_kind();
    const int ammo_type = ammo_kind ? ammo_kind->get_type() : -1;
    if (state == missile_stuck_in_ground &&
        (ammo_type == item_type_arrows || ammo_type == item_type_bolts || ammo_type == item_type_thrown)) {
        // The stuck missile becomes an item lying in the scene. Changing the state first makes the
        // host announce a removal and keeps end_flight from leaving a second mesh. Outside the
        // playable band no item is spawned.
        state = missile_removed;
        if (in_scene_band(battle, stuck_frame.o)) {
            Item pick_up;
            pick_up.set_kind(ammo.kind);
            pick_up.set_modifier(ammo.get_modifier());
            // Uses up all but one of the maximum quantity: 29 for a maximum of 30. The max keeps a
            // kind without quantity at 0 rather than -1.
            pick_up.use_quantity(std::max(0, pick_up.get_max_quantity() - 1));
            program_context().battle_mission().spawn_stuck_missile_item(pick_up, stuck_frame);
        }
    }
    if (is_host_role(current_network_role())) {
        Host_message_service& host = program_context().host_messages();
        // The frame sent is in world space for the ground and local to the struck object, bone or
        // shield otherwise.
        switch (state) {
        case missile_removed:
            host.send_missile_removed(id);
            break;
        case missile_stuck_in_ground:
            host.send_missile_stuck_in_ground(id, stuck_frame);
            break;
        case missile_stuck_in_agent:
            host.send_missile_stuck_in_agent(id, stuck_agent, stuck_bone, stuck_frame);
            break;
        case missile_stuck_in_object:
            host.send_missile_stuck_in_object(id, stuck_object, stuck_frame);
            break;
        case missile_stuck_in_shield:
            host.send_missile_stuck_in_shield(id, stuck_agent, stuck_frame);
            break;
        default:
            break;
        }
    }
    end_flight();
}

// ---- Endings

namespace {

// Stones and firearm shots never stay where they struck.
bool never_sticks(const Missile& missile) {
    // Both the launcher and the damaging item are checked, since either may be the stone.
    const std::uint32_t launcher_class = ranged_attack_class(missile.launcher.get_kind());
    const Item* damage = missile.get_damage_item();
    return launcher_class == 0x10000 || launcher_class == 0x70000 || launcher_class == 0x80000 ||
           (damage && ranged_attack_class(damage->get_kind()) == 0x10000);
}

} // namespace

// Axes and knives get a random extra turn, so two calls differ. Store the result where the pose
// must stay still, as the stick methods do in stuck_frame.
qorFrame Missile::get_mesh_rotation() const {
    qorFrame r = quarter_turned();
    const Item* damage = get_damage_item();
    const Item_kind* kind = damage ? damage->get_kind() : nullptr;
    if (kind && kind->get_type() == item_type_thrown) {
        const std::uint32_t c = ranged_attack_class(kind);
        if (c == 0x30000) r.rotate_about_z(0.5f + 0.4f * random_float());
        if (c == 0x20000) r.rotate_about_z(3.2415926f + 0.4f * random_float());
    }
    return r;
}

void Missile::stick_in_ground(const qorVector& point) {
    if (never_sticks(*this)) return remove();
    state = missile_stuck_in_ground;
    const qorVector d = get_direction();
    // The origin is set back from the struck point by the missile's length less 0.02, leaving the
    // tip 0.02 deep. For a length of 0.9 it lies 0.88 behind the point.
    const qorFrame f = frame_along(d, point.add(d.scaled(0.02f - get_length())));
    stuck_frame = f.transform_frame(get_mesh_rotation());
    update_entity();
}

void Missile::stick_in_agent(int agent, int bone, const qorVector& point) {
    if (never_sticks(*this)) return remove();
    state = missile_stuck_in_agent;
    stuck_agent = agent;
    stuck_bone = bone;
    const Agent* struck = current_battle().agent_at(agent);
    // Sinks 8% of the length but at least 0.08, and half as much again in a horse. A length of 0.9
    // gives 0.08, or 0.12 in a horse; 1.5 gives 0.12 or 0.18.
    float depth = std::max(get_length() * 0.08f, 0.08f);
    if (struck && struck->is_horse_agent()) depth *= 1.5f;
    const qorVector d = get_direction();
    const qorFrame f = frame_along(d, point.add(d.scaled(depth - get_length())));
    qorFrame bone_frame;
    if (struck && agent_bone_world_frame(*struck, bone, bone_frame)) {
        // update_entity orthonormalises the bone frame in the same way before applying
        // stuck_frame. If only one side did so, a scaled bone would shift the missile.
        bone_frame.orthonormalize();
        stuck_frame = bone_frame.frame_to_local(f);
    } else {
        // With no bone to hang on, the world frame is kept. update_entity hides the missile for as
        // long as the bone cannot be found.
        stuck_frame = f;
    }
    update_entity();
}

// object_frame has to be the frame of the object's entity, because update_entity multiplies by
// that one to bring the missile back into the world.
void Missile::stick_in_mission_object(int object, const qorFrame& object_frame, const qorVector& point) {
    if (never_sticks(*this)) return remove();
    state = missile_stuck_in_object;
    stuck_object = object;
    const qorVector d = get_direction();
    const qorFrame f = frame_along(d, point.add(d.scaled(0.12f - get_length())));
    stuck_frame = object_frame.frame_to_local(f.transform_frame(get_mesh_rotation()));
    // The push is optional: without a live record, a body part or a physics body the missile still
    // sticks, and the object simply does not move.
    const Mission_object_record* record = current_battle().mission_objects.checked_record_at(object);
    if (record && record->in_use && record->entity && record->entity->body_part &&
        physics_manager().has_world())
        if (qorRigid_body* body = physics_manager().find_body_record(record->entity->body_part))
            physics_manager().apply_point_impulse(body, d.scaled(20.0f), f.o);
    update_entity();
}

void Missile::stick_in_shield(int agent) {
    if (never_sticks(*this)) return remove();
    // The missile needs an item in wield slot 1 and a body with the shield bone; otherwise it is
    // removed.
    const Agent* bearer = current_battle().agent_at(agent);
    qorFrame bone_frame;
    if (!bearer || bearer->wielded_item[1] < 0 || !bearer->body_entity ||
        !agent_bone_world_frame(*bearer, shield_bone, bone_frame))
        return remove();
    state = missile_stuck_in_shield;
    stuck_agent = agent;
    stuck_bone = shield_bone;
    qorFrame g = bone_frame.frame_to_local(frame_along(get_direction(), position));
    // Pulls the contact point to within 0.18 of the centre (0, 0.23) in the bone's x-y plane and
    // drops its height. An offset of (0.3, 0.4) has length 0.5 and becomes (0.108, 0.144), so the
    // origin is (0.108, 0.374, 0). A zero offset has no direction and uses the centre itself.
    qorVector v{g.o.x, g.o.y - 0.23f, 0.0f, 0.0f};
    const float length = v.normalize();
    const float kept = std::clamp(length, 0.0f, 0.18f);
    const qorVector centre{0.0f, 0.23f, 0.0f, 1.0f};
    const qorVector origin = length > 0.0f ? centre.add(v.scaled(kept)) : centre;
    g.o = origin;
    g = g.transform_frame(get_mesh_rotation());
    g.o.x += (random_float() - 0.5f) * 0.02f;
    g.o.y += (random_float() - 0.5f) * 0.02f;
    const float speed = get_velocity().length();
    // The distance the origin is drawn back from the shield; a faster missile is drawn back less
    // and sits deeper. Length 0.9 at speed 40 gives 0.85 - 0.02 = 0.83, less the random part.
    const float sink = (get_length() - 0.05f) - (0.01f * random_float() + 0.0005f * speed);
    g.o = g.o.subtract(g.y_axis.scaled(sink));
    g.o.w = 1.0f;
    g.orthonormalize();
    stuck_frame = g;
    update_entity();
}

// Only marks the ending and hides the entity. The entity and the record are released later,
// through end_flight and the countdown in fly.
void Missile::remove() {
    state = missile_removed;
    update_entity();
}

// ---- Meshes

bool Missile::has_mesh() const {
    const Item* damage = get_damage_item();
    Item_kind* kind = damage && damage->get_kind() ? &item_kinds[damage->kind] : nullptr;
    return kind && kind->get_mesh(damage->get_modifier()) != nullptr;
}

// Returns null when there is no damaging item, kind or mesh; otherwise the caller owns the result.
// The random turn for axes and knives is drawn anew on each call.
qorMeta_mesh* Missile::create_mesh() const {
    const Item* damage = get_damage_item();
    if (!damage || !damage->get_kind()) return nullptr;
    const qorMesh* mesh = item_kinds[damage->kind].get_mesh(damage->get_modifier());
    if (!mesh) return nullptr;
    return meta_of_copy(*mesh, get_mesh_rotation());
}

void Missile::refresh_mesh() {
    if (!entity || entity->meta_meshes.empty()) return;
    const Item* damage = get_damage_item();
    const qorString wanted = damage ? damage->get_mesh_name() : qorString();
    if (entity->meta_meshes.front() && entity->meta_meshes.front()->name == wanted) return;
    // The replacement is made before the old mesh is deleted. The front slot is then refilled or
    // erased, so the entity never keeps a pointer to the deleted mesh.
    qorMeta_mesh* fresh = create_mesh();
    delete entity->meta_meshes.front();
    if (fresh)
        entity->meta_meshes.front() = fresh;
    else
        entity->meta_meshes.erase(entity->meta_meshes.begin());
}

// Places the entity according to the state, so callers set state and stuck_frame first. After the
// flight, a missile whose object, agent or bone is gone is hidden rather than left in the air.
void Missile::update_entity() {
    if (!entity) return;
    const Battle_context& battle = current_battle();
    if (state == missile_flying) {
        entity->frame = frame_along(get_direction(), position);
        if (!entity->meta_meshes.empty() && entity->meta_meshes.front()) {
            qorFrame turn = quarter_turned();
            // The angle comes from the flight time, not from a running sum, so frame rate does not
            // affect it: at a rate of 10 after 0.2 seconds it is 1.5 - 2 = -0.5.
            if (spin_rate > 0.0f) turn.rotate_about_z(1.5f - spin_rate * flight_timer.get_elapsed_time());
            set_mesh_frames(*entity->meta_meshes.front(), turn);
        }
        entity->update_placement();
        return;
    }
    if (predicted) {
        entity->visible = 0;
    } else if (state == missile_stuck_in_ground) {
        entity->frame = stuck_frame;
    } else if (state == missile_stuck_in_object) {
        const Mission_object_record* object = battle.mission_objects.checked_record_at(stuck_object);
        if (object && object->in_use && object->entity)
            entity->frame = object->entity->frame.transform_frame(stuck_frame);
        else
            entity->visible = 0;
    } else if (state == missile_stuck_in_agent || state == missile_stuck_in_shield) {
        const Agent* agent = battle.agent_at(stuck_agent);
        qorFrame bone_frame;
        if (agent && agent->body_entity && agent_bone_world_frame(*agent, stuck_bone, bone_frame)) {
            bone_frame.orthonormalize();
            entity->frame = bone_frame.transform_frame(stuck_frame);
        } else {
            entity->visible = 0;
        }
    } else {
        entity->visible = 0;
    }
    if (!entity->meta_meshes.empty()) refresh_mesh();
    entity->update_placement();
}

// Hands the visible missile over to whatever it struck, then releases the entity and the record.
// state and the stuck fields must be final before the call.
void Missile::end_flight() {
    Battle_context& battle = current_battle();
    const bool shown = !predicted && has_mesh();
    if (shown) {
        switch (state) {
        case missile_stuck_in_ground:
            refresh_mesh();
            if (entity) entity->frame = stuck_frame;
            break;
        case missile_stuck_in_agent: {
            Agent* agent = battle.agent_at(stuck_agent);
            qorSkeleton* skeleton = agent ? agent_body_skeleton(*agent) : nullptr;
            if (skeleton)
                if (qorMeta_mesh* copy = create_mesh())
                    skeleton->attach_mesh_to_bone_at(stuck_bone, copy, stuck_frame);
            break;
        }
        case missile_stuck_in_object: {
            Mission_object_record* object = battle.mission_objects.checked_record_at(stuck_object);
            const bool keeps = object && object->in_use && object->entity &&
                               !(object->sub_kind_id >= 0 && scene_prop_kinds &&
                                 (scene_prop_kinds[object->sub_kind_id].flags & prop_keeps_no_missiles));
            if (keeps)
                if (qorMeta_mesh* copy = create_mesh()) {
                    copy->frame = stuck_frame;
                    object->entity->add_meta_mesh(copy);
                    // The two lists run in parallel: the same index names the object and the mesh
                    // attached to it. Add to or remove from both together.
                    battle.attached_meta_mesh_objects.push_back(stuck_object);
                    battle.attached_meta_meshes.push_back(copy);
                }
            break;
        }
        case missile_stuck_in_shield:
            if (Agent* agent = battle.agent_at(stuck_agent)) agent->add_missile_to_shield(*this, stuck_frame);
            break;
        default:
            break;
        }
    }
    // A missile shown in the ground has no body to carry a copy, so its own entity stays in the
    // scene. In the other endings the entity goes, and clearing the pointer turns later
    // update_entity calls into no-ops.
    const bool keep_entity = (shown && state == missile_stuck_in_ground) || state == missile_flying;
    if (!keep_entity && entity) {
        if (battle.scene) battle.scene->remove_entity(entity->id);
        entity = nullptr;
    }
    if (predicted) return;
    if (on_client()) {
        // On a client the record is freed at once, without the countdown, so the caller must not
        // use this missile afterwards.
        if (in_use && battle.missiles.checked_record_at(id) == this) battle.missiles.free(id);
        return;
    }
    // Starts the countdown in fly, and leaves one that is already running where it is.
    removal_countdown = std::max(removal_countdown, 1);
}

// All missiles in one shield are merged into a single mesh per weapon slot. The frame must be
// local to the shield bone, as stick_in_shield stores it.
void Agent::add_missile_to_shield(const Missile& missile, const qorFrame& frame) {
    const int slot = wielded_item[1];
    if (slot < 0 || slot >= agent_weapon_slots) return;
    const Item* damage = missile.get_damage_item();
    if (!damage || ranged_attack_class(damage->get_kind()) == 0x10000) return;
    qorMeta_mesh* copy = missile.create_mesh();
    if (!copy) return;
    // A reference into the array, so the assignment below also stores the new mesh for the next
    // missile.
    qorMeta_mesh*& merged = shield_missile_meshes[slot];
    if (!merged) {
        qorSkeleton* skeleton = agent_body_skeleton(*this);
        if (!skeleton) {
            delete copy;
            return;
        }
        // The first missile creates an empty base mesh with its own material. It hangs on the bone
        // with an identity frame, so each piece's bone-local frame can be used unchanged when it
        // is appended.
        merged = new qorMeta_mesh;
        auto* base = new qorMesh;
        const qorMesh* first = copy->levels[0].empty() ? nullptr : copy->levels[0].front();
        if (first) base->set_material(first->material);
        merged->add_mesh(0, base);
        qorFrame identity;
        skeleton->attach_mesh_to_bone_at(shield_bone, merged, identity);
        place_weapon_meshes();
    }
    const Item_kind* launcher = missile.launcher.get_kind();
    qorMesh* piece = copy->levels[0].empty() ? nullptr : copy->levels[0].front();
    if (piece && !merged->levels[0].empty() && merged->levels[0].front()) {
        if (launcher && launcher->get_type() == item_type_bow) piece->scale_uniformly(0.87f);
        merged->levels[0].front()->append_mesh(*piece, frame, -1, 0xFFFFFFFFu, false);
    }
    // The piece's geometry now lives in the merged mesh, so the temporary copy is deleted whether
    // or not it was appended.
    delete copy;
}
