// Battles and ships on the campaign map, parties put on the map mesh, and the tracks parties and
// battles leave.
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorError.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// The trigger id simulate_round() fires so that the module can fight the round itself.
constexpr int event_simulate_battle = -5;
constexpr int battle_event = Map_event::battle_type;
constexpr int ship_event = Map_event::ship_type;

// Takes the pointer by reference and clears it even when there is no scene, so a second call does
// nothing.
template <class Entity> void remove_entity(Entity*& entity) {
    if (entity && map_scene) map_scene->remove_entity(entity->id);
    entity = nullptr;
}

// The side's main party leaves the battle: it thinks again soon and its escorts go their way.
// Gives its members.
std::int64_t leave_battle(Game& game, int party, float think_interval) {
    // An invalid party counts 0, so finish() can add up both sides without a check.
    if (!game.parties.is_valid_id(party)) return 0;
    Party& p = game.parties.get(party);
    p.think_interval = think_interval;
    p.behaviour = 0;
    p.think_timer.restart();
    p.map_event = -1;
    // Counted before the escorts are detached.
    const std::int64_t members = p.count_members(game, count_no_prisoners);
    // Walks from the end, so a child taken out of the list by detach_party() does not shift those
    // still to be visited. Children not attached as escorts stay attached.
    for (int i = static_cast<int>(p.attached.size()) - 1; i >= 0; --i) {
        const int child = p.attached[static_cast<std::size_t>(i)];
        if (!game.parties.is_valid_id(child) || !game.parties.get(child).attached_as_escort) continue;
        game.parties.get(child).behaviour = 0;
        game.detach_party(child);
    }
    return members;
}

} // namespace

bool no_tracks_on(int terrain) {
    const std::vector<int>& codes = module_settings.no_tracks_on_region;
    return std::find(codes.begin(), codes.end(), terrain) != codes.end();
}

// The higher of ground and face, so a party on a bridge stands on it: ground 1 and face 3 give 3.
// Without a face, a ground height of -100000 or less counts as no ground and gives 0.
float height_on_face(int face, float x, float y) {
    const float ground = map_ground_height(x, y);
    if (face >= 0) return std::max(ground, map_face_height(face, x, y));
    return ground > -100000.0f ? ground : 0.0f;
}

// Runs each frame for a slot in use. A round may end the battle and free the slot in the middle of
// this call, which is why in_use is tested again before the entity is touched.
void Map_event::update(Game& game) {
    if (attacker == game.main_party_id || defender == game.main_party_id) {
        // The player's battle runs as a mission.
        if (entity) entity->visible = 0;
        return;
    }
    if (type == battle_event) {
        if (visibility > 0.5f && !game.map_revealed && sound_timer.get_elapsed_time() > 10.5f) {
            Sound_play_request request;
            request.init_at(entity ? entity->frame.o : qorVector{position[0], position[1], height, 1.0f},
                            1.0f);
            // The channel number is written into the event itself, so that the stop below can find
            // it.
            request.channel_out = &sound;
            sound_kind_table.play_engine_sound(snd_battle, request, 0);
            sound_timer.restart();
        }
        // Silences a battle that went out of sight, but only within 10 seconds of the start; the
        // next sound may start after 10.5.
        if (visibility < 0.05f && sound != -1 && sound_timer.get_elapsed_time() < 10.0f) {
            sound_manager.stop_channel(sound);
            sound = -1;
        }
        if (round_timer.get_elapsed_time() > round_interval) {
            // The next round follows in 0.36 to 0.72, drawn anew each time, so battles do not fall
            // into step with each other.
            round_interval = 0.36f + 0.36f * random_float();
            round_timer.restart();
            simulate_round(game);
        }
    }
    if (entity && in_use) {
        const float alpha = std::clamp(visibility, 0.0f, 1.0f);
        // Visibility becomes the alpha byte over white: 0.5 gives 127, or 0x7FFFFFFF.
        entity->set_color((static_cast<std::uint32_t>(alpha * 255.0f) << 24) | 0xFFFFFFu);
        entity->visible = visibility > 0.01f ? 1 : 0;
    }
}

// Fights one round through the module: the trigger gets the first chance, the script runs if the
// trigger left the result at 0, and a nonzero result from either ends the battle.
void Map_event::simulate_round(Game& game) {
    trigger_parameters()[0] = defender;
    trigger_parameters()[1] = attacker;
    // Without this, a result left by an earlier script would end the battle at once.
    script_result() = 0;
    game.simple_triggers.fire(event_simulate_battle);
    if (script_result() == 0) call_game_script_2(script_game_event_simulate_battle, defender, attacker);
    // The round may have emptied stacks in either side's main party or in one attached to it, so
    // the whole tree is tidied and marked changed.
    for (int side : {defender, attacker}) {
        if (!game.parties.is_valid_id(side)) continue;
        int ids[party_tree_max];
        int n = 0;
        game.collect_party_tree(side, ids, n);
        for (int i = 0; i < n; ++i) {
            if (!game.parties.is_valid_id(ids[i])) continue;
            game.remove_empty_stacks(ids[i]);
            game.parties.get(ids[i]).changed = 1;
        }
    }
    if (script_result() != 0) {
        // finish() frees the slot, so the ids are copied first; the end script then runs with the
        // battle already closed.
        const int d = defender;
        const int a = attacker;
        finish(game);
        call_game_script_2(script_game_event_battle_end, d, a);
    }
}

// Ends the event with its consequences: parties let go, a battle mark left, emptied parties
// removed. The slot is freed last, since the steps before it still compare with it.
void Map_event::finish(Game& game) {
    if (type == battle_event) {
        int sides[2][party_tree_max];
        int counts[2] = {0, 0};
        const int side_party[2] = {defender, attacker};
        // The trees are collected before leave_battle() detaches the escorts; afterwards those
        // would no longer be found and their emptied parties would stay on the map.
        for (int s = 0; s < 2; ++s)
            if (game.parties.is_valid_id(side_party[s]))
                game.collect_party_tree(side_party[s], sides[s], counts[s]);
        std::int64_t troops = leave_battle(game, attacker, 0.4f);
        troops += leave_battle(game, defender, 0.1f);
        int terrain = -1;
        // The first valid side gives the terrain, the defender before the attacker; off the mesh
        // its stored terrain is used.
        for (int party : {defender, attacker}) {
            if (!game.parties.is_valid_id(party)) continue;
            const Party& p = game.parties.get(party);
            const int face = find_map_face(p.position[0], p.position[1]);
            terrain = face >= 0 ? map_mesh.faces[static_cast<std::size_t>(face)].terrain : p.terrain;
            break;
        }
        // A mark needs losses: 100 troops at the start and 100 left leave none.
        if (troops < start_troops && !no_tracks_on(terrain)) {
            const float point[3] = {position[0], position[1], height};
            game.add_battle_mark(point, start_troops);
        }
        // Which side the player's party fought on: as attacker or defender, or as a helper on the
        // side the battle set-up names.
        const int main = game.main_party_id;
        // leave_battle() has cleared map_event for the two side parties only, so a main party
        // still pointing here is a helper.
        const bool main_helps = game.parties.is_valid_id(main) && game.parties.get(main).map_event == slot &&
                                main != attacker && main != defender;
        const bool player_attacks = main == attacker || (main_helps && meta_mission.side_flag == 0);
        const bool player_defends = main == defender || (main_helps && meta_mission.side_flag == 1);
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < counts[s]; ++i) {
                const int id = sides[s][i];
                if (!game.parties.is_valid_id(id)) continue;
                const Party& p = game.parties.get(id);
                // Static parties stay on the map even when emptied, as does a party that still has
                // troops.
                if ((p.flags & party_flag_static) || p.num_troops() > 0) continue;
                // s = 0 is the defender's tree, so its emptied parties count for the player when
                // he attacks, and the attacker's when he defends.
                const bool by_player = s == 0 ? player_attacks : player_defends;
                if (by_player && p.party_template >= 0 && p.party_template < party_template_count)
                    ++party_templates[p.party_template].emptied_count;
                game.remove_party(id);
            }
    }
    remove_entity(entity);
    if (game.parties.is_valid_id(game.main_party_id) &&
        game.parties.get(game.main_party_id).map_event == slot)
        game.parties.get(game.main_party_id).map_event = -1;
    game.map_events.free(slot);
}

// Starts the event: the first round comes after 0.1, and the visibility lies far below the
// thresholds in update(), so the event begins unseen and silent.
void Map_event::place() {
    locate();
    round_timer.restart();
    round_interval = 0.1f;
    visibility = -10000;
    sound = -1;
}

void Map_event::locate() {
    // Filled for battles too, whatever the name says; only a ship must have water or a bridge
    // here.
    water_face = find_map_face(position[0], position[1]);
    // An event off the mesh stands on the ground there; nothing reads its missing face.
    if (water_face < 0)
        log_warning("Map event %d at (%2.2f, %2.2f) lies on no map face", slot, position[0], position[1]);
    height = height_on_face(water_face, position[0], position[1]);
    // Stays -1 for a battle and for a ship whose land position is off the mesh.
    land_face = -1;
    if (type != ship_event) return;
    const int water_terrain =
        water_face >= 0 ? map_mesh.faces[static_cast<std::size_t>(water_face)].terrain : -1;
    if (water_face >= 0 && !is_water_or_bridge(water_terrain)) show_warning("Ship position not in water");
    land_face = find_map_face(land_position[0], land_position[1]);
    if (land_face < 0) {
        log_warning("Map event %d: its land position (%2.2f, %2.2f) lies on no map face", slot,
                    land_position[0], land_position[1]);
        return;
    }
    if (!is_land_or_bridge(map_mesh.faces[static_cast<std::size_t>(land_face)].terrain))
        show_warning("Ship land position not on land");
}

// Puts the party on the mesh at its x and y. On failure only the error text is set and the party
// is left as it was.
bool Party::place_on_map(std::string& error) {
    const int face = find_map_face(position[0], position[1]);
    if (face < 0) {
        char text[max_message_length + 1];
        // Most often the map file is at fault (damaged, or another module's): it is named.
        format_text(text, sizeof text,
                    "Unable to position party %s at (%2.2f, %2.2f). No face of the map %s lies there.",
                    name.c_str(), position[0], position[1],
                    map_mesh.file_name.empty() ? "(none loaded)" : map_mesh.file_name.c_str());
        error = text;
        return false;
    }
    current_face = face;
    // Set before the copies below, which take the height along.
    position[2] = height_on_face(face, position[0], position[1]);
    terrain = map_mesh.faces[static_cast<std::size_t>(face)].terrain;
    // Steering, path end and last track all move to the new place, so the party neither walks on
    // to an old goal nor measures its next track from where it stood before.
    for (float* point : {steer_point, path_end_point, last_track_position})
        std::copy(std::begin(position), std::end(position), point);
    move_target_point[0] = position[0];
    move_target_point[1] = position[1];
    path_goal_face_id = -1;
    patrol_point_set = 0;
    if (entity) {
        // Only the origin changes; the entity keeps its orientation.
        qorFrame frame = entity->frame;
        frame.o = qorVector{position[0], position[1], position[2], 1.0f};
        entity->set_frame_and_mark_moved(frame);
    }
    return true;
}

// For callers that cannot go on with an unplaced party: the failure is fatal.
void Party::place_on_map() {
    std::string error;
    if (!place_on_map(error)) fatal_error("%s", error.c_str());
}

void Party::disable() {
    // A static party with a template below 1 cannot be disabled; the call leaves it unchanged.
    if ((flags & party_flag_static) && party_template < 1) return;
    release_party_entity(*this);
    flags |= party_flag_disabled;
}

// Closes the event without the consequences of finish(): no mark, no emptied parties removed, no
// escorts detached.
void Map_event::end(Game& game) {
    // Both sides, and a party that joined without being one (the player helping a side), leave it.
    for (int id = game.parties.first_valid_id(); id != game.parties.next_id; game.parties.next_valid_id(id)) {
        Party& party = game.parties.get(id);
        if (party.map_event != slot) continue;
        party.map_event = -1;
        party.behaviour = 0;
    }
    remove_entity(entity);
    game.map_events.free(slot);
}

// What leaving means depends on the role: an escort is only detached, a side's main party ends the
// whole battle, and a helper goes alone.
void Party::leave_encounter(Game& game) {
    if (attached_to >= 0 && attached_as_escort) {
        game.detach_party(id);
        return;
    }
    if (map_event < 0 || map_event >= game.map_events.slot_count) return;
    Map_event& event = game.map_events.record_of_slot(map_event);
    if (!event.in_use) return;
    if (event.attacker == id || event.defender == id) {
        // finish() may remove this very party if it has no troops left, so nothing of it is
        // touched afterwards.
        event.finish(game);
        return;
    }
    // A party that joined a side's battle leaves it alone; the battle goes on.
    map_event = -1;
    behaviour = 0;
}

// Packs the track into info: troops in bits 0-7, template in bits 8-15, a random number 0-15 from
// bit 16. 30 troops of template 5 with a draw of 3 give 0x3051E.
void Game::add_party_track(int party, const float point[3], float angle) {
    std::int64_t members = 0, wounded = 0, prisoners = 0, heroes = 0;
    get_party_tree_counts(party, members, wounded, prisoners, heroes);
    // Held to 255 so that a large party does not spill into the template's bits.
    const std::int64_t troops = std::clamp<std::int64_t>(members + prisoners, 0, 255);
    const int template_index = parties.is_valid_id(party) ? parties.get(party).party_template : 0;
    Map_track track;
    std::copy(point, point + 3, track.position);
    track.angle = angle;
    track.info = static_cast<std::uint32_t>(troops) |
                 (static_cast<std::uint32_t>(template_index & 0xFF) << 8) |
                 (static_cast<std::uint32_t>(random_draw() & 15) << 16);
    // After info is filled, because the size of the track is read from it.
    track.orient_on_map();
    map_tracks.push_back(track);
}

// The low byte holds the strength, as a party track holds its troops, so orient_on_map() sizes
// both alike; map_track_battle tells them apart. The direction is random.
void Game::add_battle_mark(const float point[3], int strength) {
    Map_track track;
    std::copy(point, point + 3, track.position);
    track.angle = random_float() * 6.2831855f;
    track.info = static_cast<std::uint32_t>(std::clamp(strength, 0, 255)) | map_track_battle;
    track.orient_on_map();
    map_tracks.push_back(track);
}

// Builds the frame from position, angle and info. Off the mesh the axes stay unturned and the
// given height is kept; the size applies either way.
void Map_track::orient_on_map() {
    frame = qorFrame();
    frame.o = qorVector{position[0], position[1], position[2], 1.0f};
    const int face = find_map_face(position[0], position[1]);
    if (face >= 0 && map_mesh.manifold) {
        // Lifted slightly so that the track does not lie in the same plane as the ground.
        frame.o.z = map_face_height(face, position[0], position[1]) + 0.01f;
        const qorVector n = map_mesh.manifold->faces[static_cast<std::size_t>(face)].normal;
        // Angle 0 points along +y. The cross products lay that direction onto the slope; on flat
        // ground, angle 0 gives back the plain x, y and z axes.
        const qorVector forward{-std::sin(angle), std::cos(angle), 0.0f, 0.0f};
        frame.z_axis = qorVector{n.x, n.y, n.z, 0.0f};
        frame.x_axis = cross_product(forward, frame.z_axis);
        frame.x_axis.normalize();
        frame.y_axis = cross_product(frame.z_axis, frame.x_axis);
        frame.y_axis.normalize();
    }
    // 0 troops give 0.5, 50 give 1.0, and from 200 on it stays at 2.5. The mask keeps the other
    // parts of info out.
    const float scale = std::min(0.5f + 0.01f * static_cast<float>(info & 255u), 2.5f);
    frame.x_axis = frame.x_axis.scaled(scale);
    frame.y_axis = frame.y_axis.scaled(scale);
    frame.z_axis = frame.z_axis.scaled(scale);
}
