/*
 * Advances a running battle by one frame and keeps the bookkeeping that follows from it.
 * update_frame steps the physics, moves the mission clock, spawns, checks triggers, flies
 * missiles, animates objects, updates the agents and then refreshes markers and counts. The clock
 * moves early because pruning, the river and the team counts read it later in the same frame.
 * Clients skip reinforcements, pruning, divisions and counting. count_team_agents rebuilds the
 * team_counts table near the end of the frame, and the team queries answer from that table without
 * walking the agents.
 */
#include "program/src/missions/Mission.h"

#include "program/src/agents/Agent_scan.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr std::uint32_t spawn_keeps_entry = 0x80000;
constexpr int mission_trigger_event = 16;
constexpr float missile_flight_limit = 1.0f;
constexpr int prune_keep_limit = 500;
constexpr std::uint32_t edit_marker_prop_flag = 0x4000;

// The mission clock stops here, far enough below the 64-bit limit that timers set ahead of it
// (now + a few seconds) still fit.
constexpr std::int64_t clock_ceiling = std::numeric_limits<std::int64_t>::max() / 4;

// Frame time as clock ticks: a negative or non-finite time counts as none (the clock never runs
// backwards) and a huge one saturates instead of overflowing the conversion.
std::int64_t frame_ticks(float dt) {
    // NaN fails any ordered comparison, so the negated test catches it together with zero and
    // negative times; isfinite is left to stop infinity.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return 0;
    const double ticks = static_cast<double>(dt) * static_cast<double>(ticks_per_unit);
    // The limit is tested in double before the cast, because converting a value outside the 64-bit
    // range to an integer is undefined.
    return ticks >= static_cast<double>(clock_ceiling) ? clock_ceiling : static_cast<std::int64_t>(ticks);
}

// Holds the network session lock outside single player.
class Session_lock {
  public:
    // The choice is made once and kept in taken_, so the destructor unlocks exactly when the
    // constructor locked.
    explicit Session_lock(bool take) : taken_(take) {
        if (taken_) program_context().session().lock_network();
    }
    ~Session_lock() {
        if (taken_) program_context().session().unlock_network();
    }
    Session_lock(const Session_lock&) = delete;
    Session_lock& operator=(const Session_lock&) = delete;

  private:
    bool taken_;
};

constexpr std::int64_t river_clock_period = 1000000000;

// -1 outside edit mode; else whether the edit markers show (1) or hide (0): they show while the edit
// mode is on and its dialog is not up.
int edit_marker_visibility() {
    if (!config.enable_edit_mode) return -1;
    return current_game && current_game->edit_mode_on && !current_game->edit_mode_dialog_flag ? 1 : 0;
}

} // namespace

// The phase grows by 0.04 per unit of dt. Past 100 just its fraction is kept, so 100.02 becomes
// 0.02, which looks the same on a texture that repeats at whole offsets.
void Mission::scroll_river(float dt) {
    if (!river_entity) return;
    river_phase += dt * 0.04f;
    if (river_phase > 100.0f) river_phase = std::fmod(river_phase, 1.0f);
    // The water's own clock: kept below 10^9 ticks so that the float keeps its precision.
    const float water_time =
        0.75f *
        static_cast<float>(static_cast<double>(Clocks[mission_clock] % river_clock_period) / ticks_per_unit);
    for (qorMesh* mesh : river_entity->meshes) {
        mesh->texture_offset[0] = mesh->texture_offset[1] = river_phase;
        mesh->texture_offset[2] = water_time;
    }
}

std::uint8_t Mission::update_frame(float dt, bool allow_spawning) {
    const int role = current_network_role();
    const bool client = role == role_client;
    Session_service& session = program_context().session();
    Client_link_service& link = program_context().client_link();
    // A changed shader quality, or a script that changed the sun, sets the battle's shadows up again.
    refresh_stale_shadows(*this);
    if (physics_manager().has_world()) physics_manager().step(dt, false);

    // progress_code takes a new number before each stage, so its value tells how far the frame
    // got; both exits leave it at 43.
    progress_code = 30;
    previous_mission_time = Clocks[mission_clock];
    const std::int64_t ticks = frame_ticks(dt);
    // A dt too short to make a single tick counts as no time here as well, though the updates
    // below still receive dt as given.
    mission_frame_time = ticks > 0 ? dt : 0.0f;
    std::int64_t& clock = Clocks[mission_clock];
    // Comparing with the room left avoids an overflowing sum: with 5 ticks left below the ceiling,
    // a step of 8 lands on the ceiling.
    if (clock < clock_ceiling) clock = ticks > clock_ceiling - clock ? clock_ceiling : clock + ticks;
    last_mission_step_ticks = ticks;
    const Mission_template* running = template_index >= 0 && template_index < mission_template_count
                                          ? &mission_templates[template_index]
                                          : nullptr;
    // Runs on frame counts 1, 17, 33 and so on, and resets the entry record of the groups that
    // lack the spawn_keeps_entry bit.
    if (!client && frame_count % 16 == 1 && running) {
        for (int t = 0; t < running->group_count; ++t)
            if ((running->groups[t].flags_a & spawn_keeps_entry) == 0) reset_entry_record(t);
    }
    if (is_host_role(role)) session.server_spawn_pass();
    // Reinforcements wait while the next mission is prepared: the host's next map or the game's own.
    const bool next_mission_pending =
        session.map_change_pending() || (current_game && current_game->screen_template >= 1);
    if (!client && allow_spawning && !next_mission_pending) spawn_reinforcement_rounds();
    // The first frame checks no triggers, as frame_count is raised at the end of the frame. The
    // lock is held for this block alone.
    if (frame_count != 0) {
        Session_lock lock(role != role_single_player);
        check_mission_triggers(mission_trigger_event);
    }

    progress_code = 31;
    for (int id = missiles.first_used(); id < missiles.count; missiles.next_used(id))
        missiles.record_at(id)->fly(dt);

    progress_code = 32;
    // Everything up to the last missile over the limit goes, not just those over it: if the second
    // of three has expired, last_old is 1, the first two end their flight and the third becomes
    // the new front. Flights are ended before the erase destroys the records.
    int last_old = -1;
    for (std::size_t i = 0; i < flying_missiles.size(); ++i) {
        flying_missiles[i].fly(dt);
        if (flying_missiles[i].flight_timer.get_elapsed_time() > missile_flight_limit)
            last_old = static_cast<int>(i);
    }
    if (last_old >= 0) {
        for (int i = 0; i <= last_old; ++i)
            flying_missiles[i].end_flight();
        flying_missiles.erase(flying_missiles.begin(), flying_missiles.begin() + last_old + 1);
    }

    progress_code = 33;
    // Two passes, so that every object's animation has been updated before any object follows its
    // parent.
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id))
        mission_objects.record_at(id)->update_animation(dt);
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id))
        mission_objects.record_at(id)->follow_parent(*this);

    progress_code = 34;
    if (!client) prune_mission_objects();
    update_direction_key(key_bindings, input_manager);

    progress_code = 35;
    if (client) link.client_prediction_step();

    progress_code = 36;
    // The scans over every agent read the scan table through the updates (kept in step by every
    // write of what it copies), the records again once the loop is left, however it is left.
    struct Scan_table_use {
        Agent_scan_table& table;
        ~Scan_table_use() { table.deactivate(); }
    } scan_table_use{scan_table};
    // The table must be active before the first agent update. It is switched off by hand after
    // post_update, so the later steps work from the records, and again by the guard's destructor,
    // so deactivate has to bear a second call.
    scan_table.activate(agents);
    Agent_update_lookahead humans_ahead(agents, false);
    // Agents that are not horses are all updated before the first horse, so a horse's update finds
    // this frame's state of its rider, while a rider sees the horse as the previous frame left it.
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id))
        if (!agents.record_at(id)->is_horse_agent()) {
            humans_ahead.before_update(id);
            agents.record_at(id)->update(dt);
        }
    progress_code = 37;
    Agent_update_lookahead horses_ahead(agents, true);
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id))
        if (agents.record_at(id)->is_horse_agent()) {
            horses_ahead.before_update(id);
            agents.record_at(id)->update(dt);
        }
    progress_code = 38;
    // Runs as a separate pass because post_update may count on every agent, horses included,
    // having finished its update.
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id))
        agents.record_at(id)->post_update();
    scan_table.deactivate();

    progress_code = 39;
    update_fading_out_entities();
    limit_corpses();
    update_marker_visibility();
    scroll_river(dt);

    progress_code = 40;
    if (!client) update_divisions();
    if (scene) scene->update_entities(dt);

    progress_code = 41;
    // Counting comes after the agent updates, so deaths and spawns of this frame are already in
    // the table when the next frame asks.
    if (!client) count_team_agents();

    progress_code = 42;
    ++frame_count;
    // Answers 1 while the player's agent exists and is shown. Otherwise an agent that still exists
    // gets its head meshes back, and outside single player the link to it is dropped, so later
    // frames find no player agent.
    if (agents.is_valid(player_agent) && agents.record_at(player_agent)->is_shown()) {
        progress_code = 43;
        return 1;
    }
    if (agents.is_valid(player_agent)) agents.record_at(player_agent)->set_head_meshes_render_mask_full();
    if (role != role_single_player) player_agent = -1;
    link.empty_prediction_rings();
    progress_code = 43;
    return 0;
}

// A lifetime timer starts in the future, so elapsed is negative while the object waits: a start 5
// units ahead gives -5, and the object goes once the value rises above 0.
void Mission::prune_mission_objects() {
    const std::int64_t now = Clocks[mission_clock];
    int nearest = -1;
    double nearest_elapsed = -10000000.0;
    int waiting = 0;
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id)) {
        const Mission_object_record& object = *mission_objects.record_at(id);
        if (!object.do_prune) continue;
        const double elapsed =
            static_cast<double>(now - object.lifetime_timer.start) / static_cast<double>(ticks_per_unit);
        if (elapsed > 0.0) {
            // Removal happens in the middle of the walk, so next_used must be able to go on from
            // an id just freed, and object must not be touched after this call.
            remove_mission_object(id, true);
            continue;
        }
        ++waiting;
        // Among negative values the largest is the closest to expiry: -2 replaces -7.
        if (elapsed > nearest_elapsed) {
            nearest_elapsed = elapsed;
            nearest = id;
        }
    }
    // With more than 500 objects waiting, the one due soonest goes early. That is one per frame,
    // so a large surplus shrinks gradually.
    if (waiting > prune_keep_limit && nearest >= 0) remove_mission_object(nearest, true);
}

void Mission::count_team_agents() {
    std::int32_t old[8][6];
    // The copy takes 8 teams by 6 life states, so old must keep the same shape as team_counts for
    // this and the comparison below to hold.
    std::memcpy(old, team_counts, sizeof old);
    std::memset(team_counts, 0, sizeof team_counts);
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
        const Agent& agent = *agents.record_at(id);
        if (!agent.is_human() || agent.team < 0 || agent.team > 7) continue;
        // A state word outside the table is not counted rather than written past it.
        if (agent.life_state < 0 || agent.life_state > 5) continue;
        ++team_counts[agent.team][agent.life_state];
    }
    // The time is stamped just when some count differs from the last frame's, so it tells when the
    // table last changed.
    if (std::memcmp(old, team_counts, sizeof old) != 0)
        team_counts_changed = static_cast<float>(static_cast<double>(Clocks[mission_clock]) / ticks_per_unit);
}

// Members still to be spawned count as well as living ones, so a team waiting for its first spawn
// is not taken for an empty one.
bool Mission::team_has_members(int team) const {
    if (team < 0 || team > 7) return false;
    return team_counts[team][life_not_spawned] + team_counts[team][life_alive] > 0;
}

int Mission::count_teams_with_members() const {
    int n = 0;
    for (int team = 0; team < 8; ++team)
        n += team_has_members(team) ? 1 : 0;
    return n;
}

bool Mission::hostile_team_has_members(int team) const {
    // The bound is that of the relation table, while the loop covers the eight teams of
    // team_counts. Just a relation of exactly -1 is hostile.
    if (team < 0 || team >= mission_relation_team_count) return false;
    for (int other = 0; other < 8; ++other)
        if (team_relations[team].relation[other] == -1 && team_has_members(other)) return true;
    return false;
}

void Mission::update_marker_visibility() {
    const int shown = edit_marker_visibility();
    // Outside edit mode nothing is written, so the entities keep whatever visibility they had.
    if (shown < 0) return;
    const std::uint8_t visible = shown ? 1 : 0;
    if (edit_marker_entity) edit_marker_entity->visible = visible;
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id)) {
        Mission_object_record& object = *mission_objects.record_at(id);
        if (!object.entity) continue;
        const int type = object.meta_type;
        // Entry points and passages are markers by type. For props with a valid kind the kind's
        // flag decides instead, and a prop with an out-of-range kind is left alone.
        bool marker =
            type == static_cast<int>(meta_type_entry_point) || type == static_cast<int>(meta_type_passage);
        if ((type == static_cast<int>(meta_type_scene_prop) ||
             type == static_cast<int>(meta_type_runtime_prop)) &&
            object.sub_kind_id >= 0 && object.sub_kind_id < scene_prop_kind_count)
            marker = (scene_prop_kinds[object.sub_kind_id].flags & edit_marker_prop_flag) != 0;
        if (marker) object.entity->visible = visible;
    }
}
