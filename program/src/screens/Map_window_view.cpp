// The map window's view of the campaign: its camera, what lies under the mouse, the tooltips and the
// orders a click gives the player's party.
#include "platform/window/Key_codes.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Map_event.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Script_texts.h"
#include "program/src/screens/Map_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// On the pad, up zooms out and down zooms in, while the wheel turned up zooms in.
constexpr int gamepad_zoom_out = key_dpad_up;
constexpr int gamepad_zoom_in = key_dpad_down;
// Opens the list of overlapping parties as a left click does, but gives no orders: those need a
// real left click.
constexpr int gamepad_select = key_right_trigger;
// In the stick's raw units. A tilt below it does nothing, and any tilt beyond it pans at the same
// rate as a key.
constexpr float stick_threshold = 10000.0f;
// Either bit is enough to keep a party from being hovered or listed among overlapping ones.
constexpr std::uint32_t party_flag_hidden_here = party_flag_disabled | party_flag_no_label;
constexpr int tooltip_ground = 0;
constexpr int tooltip_party = 1;
constexpr int tooltip_other = 2;
constexpr int tooltip_track = 3;
// Parties beyond this number are left out of the list but can still be hovered. The rows are cut
// further to map_info_line_count.
constexpr int overlap_candidates_max = 100;

// When lo lies above hi the result is hi, so limits from the module's settings that cross still
// give a definite value.
float clampf(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

// Null when the id names no valid party, so callers test it; checked_party is for ids that must be
// right and stops the program otherwise.
Party* live_party(Game& game, int id) {
    return game.parties.is_valid_id(id) ? &game.parties.get(id) : nullptr;
}

// Party ids from entities, rows and targets must name a slot of the table.
Party& checked_party(Game& game, int id) {
    if (id < 0 || id >= game.parties.next_id) fatal_error("Hash vector failed at index %d", id);
    return game.parties.get(id);
}

// The main party turns to its new order and the camera follows it again.
void order_main_party(Game& game, int behaviour, int target, const float* point) {
    // A target below 0 or a null point leaves the old value in place: an attack passes only a
    // target, a travel order only a point. apply_behaviour comes last, as it works from the fields
    // set before it.
    Party* main = live_party(game, game.main_party_id);
    if (!main) return;
    game.camera_follows = 1;
    game.tracked_party = game.main_party_id;
    main->behaviour = behaviour;
    if (target >= 0) main->behaviour_target = target;
    if (point) {
        main->behaviour_point[0] = point[0];
        main->behaviour_point[1] = point[1];
    }
    main->apply_behaviour(game);
}

// The point where the segment crosses the face's plane inside the face, if it does.
bool segment_hits_face(const qorQuad& face, const qorVector& a, const qorVector& b, qorVector& hit) {
    const qorVector& n = face.normal;
    // Signed distances of the two ends from the plane. Only ends on different sides go on, so da -
    // db is not 0: with da 3 and db -1 the crossing lies at 3 / 4 of the way from a to b.
    const float da = dot_product(n, a.subtract(face.corners[0]));
    const float db = dot_product(n, b.subtract(face.corners[0]));
    if ((da > 0.0f) == (db > 0.0f) || da == db) return false;
    const float t = da / (da - db);
    hit = a.add(b.subtract(a).scaled(t));
    hit.w = 1.0f;
    // The plane already fixes the height, so x and y settle whether the point lies inside the
    // face.
    return face.point_in_face_xy(hit);
}

// Squared distance between point p and the segment a-b.
float segment_point_distance2(const qorVector& a, const qorVector& b, const qorVector& p) {
    const qorVector ab = b.subtract(a);
    const float len2 = dot_product(ab, ab);
    // Where the foot of p falls along the segment. Clamping it to 0..1 makes an end the nearest
    // point when the foot lies beyond it; a segment of no length measures from a.
    float t = len2 > 0.0f ? dot_product(p.subtract(a), ab) / len2 : 0.0f;
    t = clampf(t, 0.0f, 1.0f);
    const qorVector d = a.add(ab.scaled(t)).subtract(p);
    return dot_product(d, d);
}

std::uint32_t faction_colour(const Game& game, int faction) {
    // A faction outside the table is drawn white. For others the top byte is forced to full, so
    // the colour is opaque whatever the table holds there.
    if (faction < 0 || faction >= game.faction_count) return 0xFFFFFFFF;
    return static_cast<std::uint32_t>(game.factions[static_cast<std::size_t>(faction)].color) | 0xFF000000u;
}

// Never below 1, as screen positions are divided by it and the screen may have no size yet.
float screen_extent(int pixels) {
    return static_cast<float>(std::max(pixels, 1));
}

// Moves each end of the segment that lies below the lowest ground or above the highest along the
// segment onto that height.
void clip_to_heights(qorVector& a, qorVector& b) {
    const float lo = map_view.heights[0], hi = map_view.heights[1];
    // Heights in the wrong order give no range to clip to, and a level segment would divide by 0,
    // so both leave the ends alone.
    if (lo > hi || a.z == b.z) return;
    // Copies, because the first call of onto changes a while the second still measures from the
    // old a. With ground from 0 to 10 and ends at 50 and -50, a moves to 0.4 of the way and b to
    // 0.5.
    const qorVector from = a, along = b.subtract(a);
    auto onto = [&](qorVector& end) {
        const float h = end.z < lo ? lo : end.z > hi ? hi : end.z;
        if (h == end.z) return;
        end = from.add(along.scaled((h - from.z) / along.z));
        end.w = 1.0f;
    };
    onto(a);
    onto(b);
}

int player_tracking_skill(Game& game) {
    // Without a main party the skill is 0, and a track's tooltip then stops after its first line.
    return game.parties.is_valid_id(game.main_party_id)
               ? game.parties.get(game.main_party_id).get_skill_level(game, skill_tracking)
               : 0;
}

// The nearest track the player sees whose small sphere (wider farther off) the segment crosses;
// nearer than best (squared distance from a), else -1.
int find_track_under_cursor(const Game& game, const qorVector& a, const qorVector& b, float best) {
    int found = -1;
    for (std::size_t i = 0; i < game.map_tracks.size(); ++i) {
        const Map_track& track = game.map_tracks[i];
        // Tracks not yet spotted count only when the whole map is revealed.
        if (!(track.info & map_track_spotted) && !game.map_revealed) continue;
        const qorVector p{track.position[0], track.position[1], track.position[2], 1.0f};
        const qorVector d = p.subtract(a);
        const float d2 = dot_product(d, d);
        if (d2 >= best) continue;
        // The sphere grows with the distance so that far tracks stay as easy to hit: 0.13 at
        // distance 10, 1.03 at 100.
        const float radius = 0.01f * std::sqrt(d2) + 0.03f;
        if (segment_point_distance2(a, b, p) > radius * radius) continue;
        found = static_cast<int>(i);
        best = d2;
    }
    return found;
}

bool cheats_on() {
    return config.cheat_mode != 0;
}

qorString localised(const char* key) {
    return language_string_table.get_text(key);
}

} // namespace

// Only a starting camera: update_camera sets the perspective, viewport and frame again on each
// call, with the same near and far distances of 0.2 and 300.
Map_window::Map_window() {
    map_camera.perspective = 1;
    map_camera.left = -0.1f;
    map_camera.right = 0.1f;
    map_camera.top = 0.07f;
    map_camera.bottom = -0.07f;
    map_camera.near = 0.2f;
    map_camera.far = 300.0f;
    map_camera.update_frustum();
    map_camera.frame.o = qorVector{0.0f, 0.0f, 10.0f, 1.0f};
}

// Turns keys, stick, wheel and pushes at the screen's edge into velocities only; update_camera,
// which runs after it, moves the camera by them and lets them fade.
void Map_window::handle_camera_keys(float dt) {
    Game* game_pointer = current_game;
    if (!game_pointer) return;
    Game& game = *game_pointer;
    qorAxes_2d axes{{1.0f, 0.0f}, {0.0f, 1.0f}};
    // Turned by the yaw, so that right and forward mean the directions seen on the screen and not
    // the map's own axes.
    rotate_axes_2d(axes, -yaw);
    const float right[2] = {axes.a.x, axes.a.y};
    const float forward[2] = {axes.b.x, axes.b.y};
    // Panning is faster from farther off: zoom 5 gives a factor of 15, zoom 30 one of 40.
    const float s = zoom + 10.0f;
    // A pan also lets go of the party. The tracked party is set back to the main one, so a later
    // return to following leads to the player's party and not to another that was tracked.
    auto pan = [&](const float* d, float sign) {
        pan_velocity[0] += sign * d[0] * s * dt;
        pan_velocity[1] += sign * d[1] * s * dt;
        game.camera_follows = 0;
        game.tracked_party = game.main_party_id;
    };
    const float stick_x = input_manager.left_stick_x, stick_y = input_manager.left_stick_y;
    if (game.text_input_mode == 0) {
        // Bindings 2 and 3 pan left and right, 0 and 1 forward and back. Key and stick are joined
        // by an or, so using both does not pan twice as fast.
        if (key_bindings.is_down(2, input_manager) || stick_x < -stick_threshold) pan(right, -1.0f);
        if (key_bindings.is_down(3, input_manager) || stick_x > stick_threshold) pan(right, 1.0f);
        if (key_bindings.is_down(0, input_manager) || stick_y > stick_threshold) pan(forward, 1.0f);
        if (key_bindings.is_down(1, input_manager) || stick_y < -stick_threshold) pan(forward, -1.0f);
        // Home brings the camera back to the player's party after a pan, as an order would.
        if (input_manager.key_went_down(key_home)) {
            game.camera_follows = 1;
            game.tracked_party = game.main_party_id;
        }
        if (input_manager.key_went_down(key_mouse_right)) mouse_moved = 0;
        if (input_manager.mouse_moved_x != 0) mouse_moved = 1;
    }
    // Only the signs of the two pushes are used below, so a push at the edge pans at a fixed rate,
    // however strong it is.
    const float ex = clampf(static_cast<float>(UI_manager.push_x) * 0.1f, -1.0f, 1.0f);
    const float ey = clampf(static_cast<float>(UI_manager.push_y) * 0.1f, -2.0f, 2.0f);
    if (ex < 0.0f) pan(right, -1.0f);
    if (ex > 0.0f) pan(right, 1.0f);
    // Typing still allows the sideways pushes above, but not the forward and back ones or the
    // zoom.
    if (game.text_input_mode != 0) return;
    // Each frame of wheel or pad adds a fifth of the present zoom to the zoom's velocity, so steps
    // stay in proportion: 1 at zoom 5, 10 at zoom 50. Zooming in wins when both directions are
    // asked for.
    const bool wheel_forward = input_manager.key_down(key_wheel_up);
    const bool wheel_back = input_manager.key_down(key_wheel_down);
    const bool zoom_in = input_manager.key_down(gamepad_zoom_in),
               zoom_out = input_manager.key_down(gamepad_zoom_out);
    if (ey == 0.0f && !wheel_forward && !wheel_back && !zoom_in && !zoom_out) return;
    if (ey > 0.0f) pan(forward, 1.0f);
    if (ey < 0.0f) pan(forward, -1.0f);
    if (wheel_forward || zoom_in)
        zoom_velocity -= zoom * 0.2f;
    else if (wheel_back || zoom_out)
        zoom_velocity += zoom * 0.2f;
}

// The state kept from frame to frame is the point looked at, with yaw, zoom and the velocities;
// the camera's position is worked out from these every time. The order is: move and damp, follow
// the party, place the camera above the ground, then pass it on to the fog, the view and the
// sound.
void Map_window::update_camera(float dt) {
    Game* game_pointer = current_game;
    if (!game_pointer) return;
    Game& game = *game_pointer;
    const float k = dt * 10.0f;
    camera_target[0] += pan_velocity[0] * k;
    camera_target[1] += pan_velocity[1] * k;
    yaw += yaw_velocity * k;
    const float lo = module_settings.map_min_distance;
    float hi = module_settings.map_max_distance;
    // With cheats on, these keys let the camera go half as far out again and turn it back to a yaw
    // of 0.
    if (game.text_input_mode == 0 && input_manager.key_down(key_left_ctrl) &&
        input_manager.key_down(key_left_shift) && cheats_on()) {
        hi = module_settings.map_max_distance * 1.5f;
        yaw = yaw_velocity = 0.0f;
    }
    // The limits are applied only while the zoom moves, and the icon scale is renewed only when
    // the zoom really changed, as it does not once a limit is reached.
    if (std::fabs(zoom_velocity) > 0.00001f) {
        const float before = zoom;
        zoom = clampf(zoom + zoom_velocity * k, lo, hi);
        if (zoom != before) game.update_map_icon_scale(zoom);
    }
    // The share of speed kept over the frame: about 0.84 at 0.016 s. Without the floor of 0, a
    // frame longer than about 0.1 s would turn the motion round.
    const float f = std::max(0.0f, 1.0f - 9.8f * dt);
    pan_velocity[0] *= f;
    pan_velocity[1] *= f;
    yaw_velocity *= f;
    zoom_velocity *= f;
    camera_target[0] = clampf(camera_target[0], map_min_x, map_max_x);
    camera_target[1] = clampf(camera_target[1], map_min_y, map_max_y);
    // The pitch is never steered but follows from the zoom, so the view gets steeper farther out:
    // zoom 5 gives 0.37 before the module's limits. A pitch read from a save lasts only until
    // here.
    pitch =
        clampf(zoom * 0.028f + 0.23f, module_settings.map_min_elevation, module_settings.map_max_elevation);
    if (game.camera_follows) {
        if (!game.parties.is_valid_id(game.tracked_party)) {
            camera_velocity[0] = camera_velocity[1] = camera_velocity[2] = 0.0f;
        } else {
            const Party& party = game.parties.get(game.tracked_party);
            float d[3] = {party.position[0] - camera_target[0], party.position[1] - camera_target[1],
                          party.position[2] + 1.0f - camera_target[2]};
            // Within a twentieth of the zoom the party is not chased, so small steps do not shake
            // the view: at zoom 20 it may stray by 1.
            if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > zoom * 0.05f) {
                // The sideways distance counts as 10 at most, so a party across the map does not
                // fling the camera towards it.
                d[0] = clampf(d[0], -10.0f, 10.0f);
                d[1] = clampf(d[1], -10.0f, 10.0f);
                for (int i = 0; i < 3; ++i)
                    camera_velocity[i] += 4.0f * d[i] * dt;
            }
        }
    }
    // Runs when nothing is followed too, so that speed gained while following dies away instead of
    // stopping short.
    for (int i = 0; i < 3; ++i) {
        camera_target[i] += camera_velocity[i] * dt;
        camera_velocity[i] *= 1.0f - 2.0f * dt;
    }
    qorFrame frame;
    frame.o = qorVector{camera_target[0], camera_target[1], camera_target[2], 1.0f};
    // The order matters: the quarter turn first stands the frame's y axis upright, so that the yaw
    // swings around the target, and only then does the pitch tilt the view.
    frame.rotate_about_x(1.5707964f);
    frame.rotate_about_y(-yaw);
    frame.rotate_about_x(-pitch);
    // The camera looks along minus its third axis, from zoom behind the target.
    const qorVector back = frame.z_axis;
    qorVector position = frame.o.add(back.scaled(zoom));
    position.w = 1.0f;
    if (map_scene) {
        // The ground is measured half a unit from the camera towards the target. The camera is
        // then kept at least 0.5 above that height, without changing its direction.
        const qorVector behind = position.subtract(back.scaled(0.5f));
        float g = map_ground_height(behind.x, behind.y);
        // A height this low is taken to mean that there is no ground at the point, and 0 is used
        // instead.
        if (g < -100000.0f) g = 0.0f;
        if (g + 0.5f > position.z) position.z = g + 0.5f;
    }
    frame.o = position;
    const float o = game.campaign_values.cloud_cover, m = game.campaign_values.haze_density;
    // Haze counts by its square and a farther camera thins the fog. With no cloud, haze 0.5 and
    // zoom 20 it is 0.81 * 0.08 / 30 = 0.00216, which ends the fog at about 463.
    float fog = (o + 1.0f) * (m + 0.4f) * (m + 0.4f) * 0.08f / (zoom + 10.0f);
    // The three factors add up as the haze passes each mark: above 0.98 all of them apply, about
    // 4.1 times the fog in total.
    if (m > 0.9f) fog *= 1.7f;
    if (m > 0.94f) fog *= 1.6f;
    if (m > 0.98f) fog *= 1.5f;
    // At least 1 each, so that a screen without size does not make the aspect ratio a division by
    // 0.
    const int width = std::max(UI_manager.screen_width, 1), height = std::max(UI_manager.screen_height, 1);
    map_camera.frame = frame;
    map_camera.set_perspective(0.6981317f, static_cast<float>(width) / static_cast<float>(height), 0.2f,
                               300.0f);
    map_camera.viewport_x = 0.0f;
    map_camera.viewport_y = 0.0f;
    map_camera.viewport_width = static_cast<float>(width);
    map_camera.viewport_height = static_cast<float>(height);
    map_camera.update_frustum();
    map_view.view_direction_z = -back.z;
    if (map_scene) {
        Scene_view_settings& v = map_scene->view_settings;
        v.fog_enabled = 1;
        v.fog_start = 0.0f;
        // The floor of 0.0001 avoids dividing by 0 in clear air and puts the farthest end at
        // 10000.
        v.fog_end = clampf(1.0f / std::max(fog, 0.0001f), 0.0f, 10000.0f);
        v.fog_colour = pack_colour(clampf(map_view.fog_colour[0], 0, 1), clampf(map_view.fog_colour[1], 0, 1),
                                   clampf(map_view.fog_colour[2], 0, 1), 1.0f);
        v.fog_density = fog;
        map_scene->camera_position = position;
    }
    if (scene_widget) scene_widget->view.camera = map_camera;
    // The map's sounds (a battle's, say) are heard from the camera.
    sound_manager.set_listener(frame);
}

void Map_window::place_compass() {
    qorEntity* compass = map_view.compass_entity;
    if (!compass) return;
    // The compass keeps its place at the left of the layout, which a wide screen moves inwards.
    const float s = -0.17f * 10.5551f / UI_manager.layout_widening();
    // The place is given in the camera's own axes, so the compass stays at one spot of the picture
    // however the camera moves.
    const qorVector at = transform_point_by_frame(map_camera.frame, qorVector{s, -1.11943f, -4.09602f, 1.0f});
    // A fresh frame, not the camera's: only the origin moves with the view, while the axes keep
    // the world's directions, so the compass seems to turn as the camera does.
    qorFrame frame;
    frame.x_axis = frame.x_axis.scaled(8.5f);
    frame.y_axis = frame.y_axis.scaled(8.5f);
    frame.z_axis = frame.z_axis.scaled(8.5f);
    frame.o = qorVector{at.x, at.y, at.z, 1.0f};
    compass->set_frame_and_mark_moved(frame);
    for (qorMesh* mesh : compass->meshes)
        mesh->sort_order = 200;
}

void Map_window::update_cursor_mesh() {
    // Here the platform's own cursor is shown and the mesh dropped. Marking it dirty makes a later
    // change to the stereo cursor build a new one.
    if (!stereo_display || UI_manager.is_scaled_layout()) {
        if (!UI_manager.cursor_visible) UI_manager.show_cursor(true);
        UI_manager.set_cursor_mesh(nullptr);
        cursor_dirty = 1;
        return;
    }
    if (UI_manager.cursor_visible) UI_manager.show_cursor(false);
    const int width = UI_manager.screen_width, height = UI_manager.screen_height;
    const bool resized = width != cursor_screen_size[0] || height != cursor_screen_size[1];
    if (UI_manager.cursor_mesh && !cursor_dirty && !resized) return;
    // The old mesh goes before the size is tested, so a screen without size is left with none.
    UI_manager.set_cursor_mesh(nullptr);
    cursor_screen_size[0] = width;
    cursor_screen_size[1] = height;
    // A screen of no pixels has no cursor size.
    if (width <= 0 || height <= 0) return;
    // The cursor's pixels as shares of the screen: on one 1024 wide it is 0.03125 across. The
    // height is scaled by 0.75 further on, to the layout's height.
    const float sx = 32.0f / static_cast<float>(width), sy = 32.0f / static_cast<float>(height);
    // 32 x 32 pixels hanging below the hot spot.
    auto* mesh = new qorMesh;
    mesh->add_quad(qorVector{0.0f, -0.75f * sy, 0.0f, 0.0f}, qorVector{sx, 0.0f, 0.0f, 0.0f}, 0.0f,
                   -0.023493f, 1.0f, 1.02349f, 0xFFFFFFFF);
    if (qorMaterial* material = resource_manager.get_material("ui_cursor")) {
        // Puts 7 into the four bits from bit 24 up and leaves the other flags alone; the change is
        // made on the looked-up material itself, not on a copy.
        material->flags = (material->flags & ~0x0F000000) | 7 << 24;
        mesh->set_material(material);
    }
    mesh->sort_order = 255;
    UI_manager.set_cursor_mesh(mesh);
    cursor_dirty = 0;
}

void Map_window::close_party_list() {
    // The mode is set first, because show_party_list then deletes the list and stops. With the old
    // mode it would go on to draw one.
    party_list_mode = -1;
    show_party_list(-1);
}

// Serves a list that is already open: finds the row under the mouse, then acts on a click, closes,
// or draws the list again with the new highlight.
void Map_window::update_party_list(bool left_click) {
    Game& game = *current_game;
    list_selected_row = -1;
    float m[2] = {}, mx[2] = {};
    // The screen was cleared under the list (a window switch): it is gone.
    if (!UI_manager.list_box(m[0], m[1], mx[0], mx[1])) {
        close_party_list();
        return;
    }
    const float x = UI_manager.mouse_x, y = UI_manager.mouse_y;
    const int count = std::clamp(game.map_info_line_count_used, 0, map_info_line_count);
    if (x > m[0] - 0.01f && x < mx[0] + 0.01f && y > m[1] - 0.01f && y < mx[1] + 0.01f) {
        const float above = std::max(y - m[1], 0.0f);
        const int row = static_cast<int>(above / 0.015f);
        if (row < count) list_selected_row = count - row - 1;
    }
    const int selected = list_selected_row;
    if (left_click && selected >= 0) {
        const int subject = party_list_subject;
        // The colour array carries each row's value here, not a colour: the script's number in the
        // context menu, a party id in the list of overlapping parties. The cast brings back
        // negative values.
        const auto value = static_cast<std::int32_t>(game.map_info_colours[selected]);
        // In the context menu -7 orders an attack and -6 to follow, both ignored when the subject
        // is the main party itself. Other values are the script's own and go back to it with the
        // subject.
        if (party_list_mode == 0) {
            if (value == -7 && subject != game.main_party_id) {
                order_main_party(game, behaviour_attack, checked_party(game, subject).id, nullptr);
            } else if (value == -6 && subject != game.main_party_id) {
                Party& target = checked_party(game, subject);
                if (Party* main = live_party(game, game.main_party_id)) {
                    const float point[2] = {target.position[0], target.position[1]};
                    main->set_move_target_on_face(point, target.current_face);
                    order_main_party(game, behaviour_follow, target.id, nullptr);
                }
            } else if (value != -7 && value != -6) {
                call_game_script_2(script_game_event_context_menu_button_clicked, subject, value);
            }
        } else if (value != game.main_party_id) {
            order_main_party(game, behaviour_attack, checked_party(game, value).id, nullptr);
        }
        close_party_list();
        return;
    }
    // The mouse may stray up to 0.2 from the list before it closes, so that a slightly careless
    // move does not lose it. A click that hit no row closes it at once.
    const bool far_out = x < m[0] - 0.2f || x > mx[0] + 0.2f || y < m[1] - 0.2f || y > mx[1] + 0.2f;
    if (far_out || left_click) {
        close_party_list();
        return;
    }
    show_party_list(party_list_subject);
}

void Map_window::show_party_list(int subject) {
    Game& game = *current_game;
    const int selected = list_selected_row;
    // An unchanged context menu is rebuilt once a second at most. The list of overlapping parties
    // has mode 1 and is built again on every call.
    if (party_list_mode == 0 && subject == list_shown_subject && selected == list_shown_selection &&
        list_tooltip_time < 1.0f)
        return;
    // Compared before the new subject is stored. A list is placed only when its subject changes,
    // so it does not slide about with a moving party; closing stores -1, so that opening it on the
    // same party places it again.
    const bool place = subject != list_shown_subject;
    list_shown_subject = subject;
    list_shown_selection = selected;
    list_tooltip_time = 0.0f;
    UI_manager.delete_list();
    if (party_list_mode < 0) return;
    Party* party = subject >= 0 ? &checked_party(game, subject) : nullptr;
    // Only the context menu has the subject's name as a title; in the other list the names are the
    // rows themselves.
    if (party_list_mode == 0 && party) {
        const std::uint32_t colour =
            module_settings.show_faction_color
                ? faction_colour(game, party->faction)
                : relation_colour(game.party_relation(party->id, game.main_party_id), true);
        UI_manager.add_list_line(party->translated_name(), 0.021f, colour);
    }
    const int count = std::clamp(game.map_info_line_count_used, 0, map_info_line_count);
    for (int i = 0; i < count; ++i)
        UI_manager.add_list_line(game.map_info_lines[i], 0.015f, i == selected ? 0xFFFF0000 : 0xFFFFFFFF);
    if (place && party) {
        // Pixels become layout units, with y turned to grow upwards: on a screen of 1000 by 750
        // the point (500, 150) gives 0.5 and (1 - 0.2) * 0.75 = 0.6.
        const qorVector_2d at = map_camera.world_to_screen(
            qorVector{party->position[0], party->position[1], party->position[2], 1.0f});
        UI_manager.set_list_position(at.x / screen_extent(UI_manager.screen_width),
                                     (1.0f - at.y / screen_extent(UI_manager.screen_height)) * 0.75f);
    }
}

void Map_window::update_cursor() {
    Game* game_pointer = current_game;
    if (!game_pointer) return;
    Game& game = *game_pointer;
    update_cursor_mesh();
    // Cleared on every frame, as nothing is picked while a list is open and a stale find must not
    // remain.
    hovered_kind = 0;
    hovered_id = -1;
    ground_face = -1;
    // 0.05 is the height of the bar, so a click on its buttons gives the party no order; neither
    // does one made while a widget has the focus.
    const bool over_view = UI_manager.mouse_y > 0.05f;
    const bool left_click = over_view && input_manager.key_pressed(key_mouse_left) && !UI_manager.focused;
    if (party_list_mode >= 0) {
        update_party_list(left_click);
    } else {
        pick_under_cursor(game, left_click);
    }
    // A followed or hunted party that went out of sight: the main party goes where it was last seen.
    if (Party* main = live_party(game, game.main_party_id)) {
        if ((main->behaviour == behaviour_attack || main->behaviour == behaviour_follow) &&
            main->behaviour_target >= 0) {
            const Party& target = checked_party(game, main->behaviour_target);
            // A target is lost when it is gone, hardly visible, attached to another party or
            // flagged as not updatable.
            const bool counts = target.in_use == 1 && target.visibility >= 0.01f && target.attached_to < 0 &&
                                !(target.flags & party_flag_not_updatable);
            if (!counts) {
                const float point[2] = {target.position[0], target.position[1]};
                // The order becomes a journey to a fixed point, so this test does not match again
                // and the message comes once.
                main->behaviour = behaviour_travel_to_point;
                main->behaviour_point[0] = point[0];
                main->behaviour_point[1] = point[1];
                UI_manager.queue_message(localised("ui_target_lost"), 0xFFFFFFFF);
            }
            // Reached with the target still in sight too, so a chase has its order applied again
            // on every frame.
            main->apply_behaviour(game);
        }
    }
}

// Works from the nearest ground hit outwards: the ground sets the distance to beat, parties and
// other entities compete within it, and tracks are tried only when no entity was found. The list,
// the tooltip and the order then follow from the winner.
void Map_window::pick_under_cursor(Game& game, bool left_click) {
    if (!map_scene) return;
    qorVector a, b;
    map_camera.mouse_ray(static_cast<float>(UI_manager.cursor_x), static_cast<float>(UI_manager.cursor_y), a,
                         b);
    a.w = b.w = 1.0f;
    // Distances below are measured from the clipped start, so the ground, the entities and the
    // tracks are all compared from the same point.
    clip_to_heights(a, b);
    if (stereo_display) UI_manager.cursor_depth = 2.5f;
    std::vector<qorBody_part*> parts;
    map_scene->collect_bodies_along_segment(a, b, 0x200110, parts);
    float best = 1e12f;
    for (qorBody_part* part : parts) {
        if (part->get_type() != body_part_face) continue;
        const auto* face = static_cast<const qorQuad*>(part);
        if (!map_mesh.valid_face(face->manifold_face)) continue;
        qorVector hit;
        if (!segment_hits_face(*face, a, b, hit)) continue;
        const qorVector d = hit.subtract(a);
        const float d2 = dot_product(d, d);
        if (d2 < best) {
            best = d2;
            ground_face = face->manifold_face;
            ground_point[0] = hit.x;
            ground_point[1] = hit.y;
            ground_point[2] = hit.z;
        }
    }
    // Entities stand on the ground, so the centre of one may lie slightly beyond the point hit.
    // The extra 1, in squared distance, keeps such an entity from losing to the ground under it.
    best += 1.0f;
    int candidates[overlap_candidates_max];
    int candidate_count = 0;
    std::vector<qorEntity*> entities;
    map_scene->collect_entities_of_type(entity_type_strategic, entities);
    for (qorEntity* e : entities) {
        if (!e->visible || !e->body_part || e->body_part->get_type() != body_part_sphere) continue;
        auto* entity = static_cast<qorStrategic_entity*>(e);
        // The entity's first word holds its pick kind and the second an id: a slot of the event
        // table for a map event, a party's id for the other kinds.
        const auto kind = static_cast<std::int32_t>(entity->words[0]);
        const auto id = static_cast<std::int32_t>(entity->words[1]);
        if (kind < 1 || kind > 3) continue;
        const auto* sphere = static_cast<const qorSphere*>(entity->body_part);
        if (segment_point_distance2(a, b, sphere->centre) > sphere->radius * sphere->radius) continue;
        const bool is_party = kind != static_cast<std::int32_t>(pick_kind_map_event);
        const Party* party = is_party ? &checked_party(game, id) : nullptr;
        // Gathered whatever their distance, so that parties hidden behind the nearest one can be
        // offered in a list. The main party is not offered.
        if (party && id != game.main_party_id && !(party->flags & party_flag_hidden_here) &&
            candidate_count < overlap_candidates_max)
            candidates[candidate_count++] = id;
        const qorVector d = entity->frame.o.subtract(a);
        float score = d.x * d.x + d.y * d.y + d.z * d.z;
        bool takeable = true;
        // Squared distance less a bonus: 0.4 for a party, but only 0.05 for the main one, so
        // another party at the same spot is hovered before the player's own.
        if (kind == static_cast<std::int32_t>(pick_kind_party)) {
            score -= 0.4f;
            if (id == game.main_party_id) score += 0.35f;
            takeable = !(party->flags & party_flag_hidden_here);
        }
        if (score < best && takeable) {
            hovered_kind = kind;
            hovered_id = id;
            best = score;
        }
    }
    if (hovered_kind != 0) {
        if (game.text_input_mode == 0) {
            // The menu's rows name their subject as a party: a battle has none.
            if (input_manager.key_pressed(key_mouse_right) && !mouse_moved &&
                hovered_kind != static_cast<std::int32_t>(pick_kind_map_event)) {
                // The script is to fill the rows. With the count zeroed first, a script that adds
                // none opens no menu, rather than the rows of the last one.
                game.map_info_line_count_used = 0;
                list_selected_row = -1;
                party_list_subject = hovered_id;
                call_game_script_2(script_game_context_menu_get_buttons, hovered_id, 0);
                if (game.map_info_line_count_used > 0) {
                    // The mode must be set before the call, as show_party_list draws nothing while
                    // it is below 0.
                    party_list_mode = 0;
                    show_party_list(hovered_id);
                }
            } else if ((left_click || input_manager.key_pressed(gamepad_select)) && candidate_count > 1 &&
                       !(candidate_count == 2 && checked_party(game, candidates[0]).map_event ==
                                                     checked_party(game, candidates[1]).map_event)) {
                const int rows = std::min(candidate_count, map_info_line_count);
                game.map_info_line_count_used = rows;
                list_selected_row = -1;
                party_list_subject = candidates[0];
                for (int i = 0; i < rows; ++i) {
                    game.map_info_lines[i] = checked_party(game, candidates[i]).translated_name();
                    // The party's id is stored as the row's value, for update_party_list to read
                    // back on a click.
                    game.map_info_colours[i] = static_cast<std::uint32_t>(candidates[i]);
                }
                party_list_mode = 1;
                show_party_list(candidates[0]);
            }
            if (party_list_mode < 0) {
                if (hovered_kind == static_cast<std::int32_t>(pick_kind_party) &&
                    !(checked_party(game, hovered_id).flags & party_flag_no_label))
                    show_map_tooltip(tooltip_party, hovered_id);
                else if (hovered_kind == static_cast<std::int32_t>(pick_kind_other))
                    show_map_tooltip(tooltip_other, hovered_id);
            } else {
                // The list opens over the party, where its tooltip stands: the tooltip goes while the
                // list is open, and comes back anew once it closes.
                UI_manager.reset_tooltip(nullptr, true);
                tooltip_type = tooltip_index = -1;
            }
        }
    } else {
        // The distance left by the ground test is the limit, so a track behind a hill is not found
        // through it.
        hovered_track = find_track_under_cursor(game, a, b, best);
        if (hovered_track >= 0)
            show_map_tooltip(tooltip_track, hovered_track);
        else
            show_map_tooltip(tooltip_ground, ground_face);
    }
    // A click that has just opened a list gives no order; the choice of a row will.
    if (party_list_mode >= 0 || !left_click) return;
    // Any click on the map brings the view back to the player's party, whether an order follows or not.
    game.camera_follows = 1;
    game.tracked_party = game.main_party_id;
    // The attack order serves for every party clicked, friend or foe; behaviour_text accordingly
    // calls it travelling when the main party has it.
    if (hovered_kind == static_cast<std::int32_t>(pick_kind_party) && hovered_id != game.main_party_id) {
        order_main_party(game, behaviour_attack, hovered_id, nullptr);
    } else if (hovered_kind == static_cast<std::int32_t>(pick_kind_map_event) && hovered_id >= 0 &&
               hovered_id < game.map_events.slot_count) {
        // A battle is entered by going after its attacker. For a ship the order's target is the
        // slot of the event, not the id of a party.
        const Map_event& event = game.map_events.record_of_slot(hovered_id);
        if (event.type == Map_event::battle_type)
            order_main_party(game, behaviour_attack, event.attacker, nullptr);
        else if (event.type == Map_event::ship_type)
            order_main_party(game, behaviour_board_ship, hovered_id, nullptr);
    } else if (hovered_kind == 0 && ground_face >= 0) {
        Party* main = live_party(game, game.main_party_id);
        if (!main) return;
        // With cheats on, Ctrl and a click put the party straight onto the point, even on ground
        // it could not walk to.
        const bool debug_move =
            game.text_input_mode == 0 && input_manager.key_down(key_left_ctrl) && cheats_on();
        if (debug_move) {
            main->position[0] = ground_point[0];
            main->position[1] = ground_point[1];
            main->position[2] = ground_point[2];
            // The face must change with the position, since the test of connected faces starts
            // from it on the next click.
            main->current_face = find_map_face(ground_point[0], ground_point[1]);
            // A jump leaves no trail: the next track starts where the party lands.
            for (int k = 0; k < 2; ++k)
                main->previous_position[k] = ground_point[k];
            std::copy(ground_point, ground_point + 3, main->last_track_position);
        } else if (!map_mesh.faces_connected(ground_face, main->current_face, true)) {
            // No way leads from the party's face to the one clicked: the view has returned to the
            // party, but its order stays as it was.
            return;
        }
        order_main_party(game, behaviour_travel_to_point, -1, ground_point);
        // The order above gave the party a point to walk to; it already stands there, so the
        // target is dropped.
        if (debug_move) main->clear_move_target();
    }
}

namespace {

// Bits that add_party_side reads from a party's flags: the first leaves out numbers and troops,
// the second adds a line for the faction, the third replaces the name's colour.
constexpr std::uint32_t party_flag_name_only = 0x200000;
constexpr std::uint32_t party_flag_show_faction = 0x400000;
constexpr std::uint32_t party_flag_label_colour = 0x40000;

qorString party_name_of(Game& game, int id) {
    // An id outside the table, such as the -1 of no target, gives an empty name, so the text
    // around it still stands.
    return id >= 0 && id < game.parties.next_id ? game.parties.get(id).translated_name() : qorString();
}

qorString with_target(const char* key, const qorString& target) {
    qorString text = localised(key);
    text.append(target);
    return text;
}

// The main party's last position is the Game's, taken at the start of each campaign frame; every other
// party keeps its own, taken at its tick.
bool moved_since_last_tick(const Game& game, const Party& party) {
    const float* before =
        party.id == game.main_party_id ? game.main_party_previous_position : party.previous_position;
    // Compared exactly and without the height: the smallest step sideways counts as movement.
    return party.position[0] != before[0] || party.position[1] != before[1];
}

qorString behaviour_text(Game& game, const Party& party) {
    const qorString target = party_name_of(game, party.behaviour_target);
    switch (party.behaviour) {
    case behaviour_hold:
        return localised("ui_waiting");
    case behaviour_travel_to_party:
        return with_target("ui_travelling_to", target);
    case behaviour_patrol_point:
        return localised("ui_patrolling");
    case behaviour_patrol_party:
        return with_target("ui_patrolling_around", target);
    case behaviour_attack: {
        // An attack reads as travelling when the main party makes it or when its target is static;
        // other parties are shown as following theirs.
        const bool static_target = party.behaviour_target >= 0 &&
                                   party.behaviour_target < game.parties.next_id &&
                                   (game.parties.get(party.behaviour_target).flags & party_flag_static);
        if (party.id != game.main_party_id && !static_target) return with_target("ui_following", target);
        return with_target("ui_travelling_to", target);
    }
    case behaviour_flee:
        return with_target("ui_running_from", target);
    case behaviour_travel_to_point:
        return localised(moved_since_last_tick(game, party) ? "ui_travelling" : "ui_holding");
    case behaviour_in_battle: {
        // Whoever is not the attacker is shown fighting the attacker. Without a valid event the id
        // stays -1 and the name empty.
        int other = -1;
        if (party.map_event >= 0 && party.map_event < game.map_events.slot_count) {
            const Map_event& event = game.map_events.record_of_slot(party.map_event);
            other = event.attacker == party.id ? event.defender : event.attacker;
        }
        return with_target("ui_fighting_against", party_name_of(game, other));
    }
    case behaviour_follow:
        return with_target("ui_accompanying", target);
    default:
        return qorString();
    }
}

// Adds one party's block to the tooltip. The first side alone colours the frame and panel, and a
// party shown on its own also gets its behaviour and speed, which a side of a battle does not.
void add_party_side(Game& game, Party& side, bool first, bool single) {
    const float r = game.party_relation(side.id, game.main_party_id);
    const std::uint32_t c = relation_colour(r, true);
    const std::uint32_t fc = module_settings.show_faction_color ? faction_colour(game, side.faction) : c;
    if (first) {
        UI_manager.tooltip_frame_colour = c;
        // Dark red for a hostile party, dark green for a friendly one, grey within 0.001 of
        // neutral.
        UI_manager.tooltip_panel_colour = r < -0.001f ? 0xFF200000 : r > 0.001f ? 0xFF002000 : 0xFF101010;
        UI_manager.tooltip_panel_state = 0;
    }
    // Only a detected party shows the parties attached to it and their numbers; of others just the
    // name is given.
    if (side.detected) {
        int ids[party_tree_max];
        int count = 0;
        game.collect_party_tree(side.id, ids, count);
        for (int i = 0; i < count; ++i) {
            const Party& p = game.parties.get(ids[i]);
            const float pr = game.party_relation(p.id, game.main_party_id);
            std::uint32_t colour = module_settings.show_faction_color ? faction_colour(game, p.faction)
                                                                      : relation_colour(pr, true);
            if (p.flags & party_flag_label_colour) colour = pr < -0.01f ? 0xFFAA22DD : 0xFF22AAFF;
            const qorString name = p.translated_name();
            qorString line = name;
            if (!(p.flags & party_flag_name_only)) {
                // A count n of 30 with w 5 and pr_count 8 is written "(25/30 + 8)"; a part that is
                // 0 is left out, down to a plain "(30)".
                std::int64_t n = 0, w = 0, pr_count = 0;
                game.get_party_counts(p.id, n, w, pr_count);
                if (w && pr_count)
                    line = safe_format("%s (%d/%d + %d)", {name.c_str(), n - w, n, pr_count});
                else if (w)
                    line = safe_format("%s (%d/%d)", {name.c_str(), n - w, n});
                else if (pr_count)
                    line = safe_format("%s (%d + %d)", {name.c_str(), n, pr_count});
                else
                    line = safe_format("%s (%d)", {name.c_str(), n});
            }
            UI_manager.add_tooltip_line(line, 0.021f, colour, true);
        }
    } else {
        UI_manager.add_tooltip_line(side.translated_name(), 0.021f, fc, true);
    }
    if ((side.flags & party_flag_show_faction) && side.faction >= 0 && side.faction < game.faction_count) {
        const Faction& faction = game.factions[static_cast<std::size_t>(side.faction)];
        if (!(faction.flags & 1)) {
            // The translation is found by the faction's id and takes the place of its name, so it
            // is passed over for a custom name, which it would hide.
            const qorString* translated =
                faction.custom_name ? nullptr : language_string_table.find_translation(faction.id.c_str());
            const float fr = game.party_relation(side.id, game.main_party_id);
            std::uint32_t colour = fr < -0.001f ? 0xFFFF4422 : fr > 0.001f ? 0xFF44FF22 : 0xFFFFFFFF;
            if (module_settings.show_faction_color) colour = faction_colour(game, side.faction);
            UI_manager.add_tooltip_line(
                safe_format("(%s)", {(translated ? *translated : faction.name).c_str()}), 0.022f, colour,
                true);
        }
    }
    // Split at line breaks into one tooltip line each. The end of the string closes the last piece
    // like a break would, and texts of up to two characters are not shown.
    if (side.extra_string.length() > 2) {
        const char* text = side.extra_string.c_str();
        const char* start = text;
        for (const char* p = text;; ++p)
            if (*p == '\n' || *p == '\0') {
                UI_manager.add_tooltip_line(qorString(std::string(start, p).c_str()), 0.023f, 0xFFFFFFFF,
                                            true);
                if (*p == '\0') break;
                start = p + 1;
            }
    }
    if (single && !(side.flags & party_flag_static)) {
        UI_manager.add_tooltip_line(behaviour_text(game, side), 0.021f, 0xFFC0B0A0, true);
        if (moved_since_last_tick(game, side)) {
            // The translated text is itself the format, so every language's version has to take
            // exactly one floating-point number.
            const qorString format = localised("ui_speed_equals");
            UI_manager.add_tooltip_line(safe_format(format.c_str(), {static_cast<double>(side.get_speed())}),
                                        0.021f, 0xFFB0A090, true);
        }
    }
    if (side.detected && !(side.flags & party_flag_name_only)) {
        UI_manager.add_tooltip_line(
            localised((side.flags & party_flag_static) ? "ui_defenders" : "ui_troops"), 0.02f, 0xFFC08020,
            true);
        // The whole attached tree's troops, heroes first.
        const int stacks = game.merge_party_tree_troops(side.id);
        bool prisoners = false;
        for (int i = 0; i < stacks; ++i) {
            const Troop_stack& stack = game.party_tree_stacks[static_cast<std::size_t>(i)];
            if (stack.troop < 0 || stack.troop >= game.troop_count) continue;
            // The heading comes once, before the first stack with this flag, and all later stacks
            // get the prisoners' colour. This relies on the prisoners coming last.
            if ((stack.flags & 1) && !prisoners) {
                prisoners = true;
                UI_manager.add_tooltip_line(localised("ui_prisoners"), 0.02f, 0xFFC08020, true);
            }
            const Troop& troop = game.troops[static_cast<std::size_t>(stack.troop)];
            std::uint32_t colour = prisoners ? 0xFFC0A060 : 0xFFD0B0E0;
            const qorString name = troop_name(stack.troop);
            qorString line;
            if (troop.flags & troop_flag_hero) {
                colour |= 0x000F0F0F;
                // At least 1, to avoid dividing by 0. The small addition before the cast keeps a
                // whole percentage from dropping by one through rounding: 35 of 50 points shows
                // 70.
                const int maximum = std::max(troop.get_max_hit_points(), 1);
                const int percent =
                    static_cast<int>(troop.hit_points * 100.0f / static_cast<float>(maximum) + 0.0001f);
                line = safe_format("%s (%d%%)", {name.c_str(), percent});
            } else if (stack.wounded > 0) {
                line = safe_format("%s (%d/%d)", {name.c_str(), stack.count - stack.wounded, stack.count});
            } else {
                line = safe_format("%s (%d)", {name.c_str(), stack.count});
            }
            UI_manager.add_tooltip_line(line, 0.015f, colour, false);
        }
    }
}

} // namespace

void Map_window::show_map_tooltip(int type, int index) {
    Game* game_pointer = current_game;
    if (!game_pointer) return;
    Game& game = *game_pointer;
    qorVector anchor{0.0f, 0.0f, 0.0f, 1.0f};
    if (type == tooltip_party && index >= 0 && index < game.parties.next_id) {
        const Party& p = game.parties.get(index);
        anchor = qorVector{p.position[0], p.position[1], p.position[2], 1.0f};
    }
    if (type == tooltip_track && index >= 0 && static_cast<std::size_t>(index) < game.map_tracks.size()) {
        const Map_track& t = game.map_tracks[static_cast<std::size_t>(index)];
        anchor = qorVector{t.position[0], t.position[1], t.position[2], 1.0f};
    }
    // The subject already shown is rebuilt only once a second, so that its numbers stay current
    // without work on every frame. A new subject is shown at once.
    if (type == tooltip_type && index == tooltip_index && party_tooltip_time < 1.0f) return;
    party_tooltip_time = 0.0f;
    UI_manager.reset_tooltip(nullptr, true);
    if (type == tooltip_party) {
        Party& party = checked_party(game, index);
        int sides[2] = {party.id, -1};
        int count = 1;
        if (party.map_event >= 0 && party.map_event < game.map_events.slot_count &&
            game.map_events.record_of_slot(party.map_event).in_use) {
            const Map_event& event = game.map_events.record_of_slot(party.map_event);
            UI_manager.add_tooltip_line(localised("ui_capital_battle"), 0.02f, 0xFFFFFFFF, true);
            // In a battle the defender comes first, so the tooltip's frame takes its colour from
            // the relation with the defender.
            sides[0] = event.defender;
            sides[1] = event.attacker;
            count = 2;
        }
        for (int i = 0; i < count; ++i) {
            if (sides[i] < 0) continue;
            if (i > 0) {
                UI_manager.add_tooltip_line(qorString(" "), 0.01f, 0xFFFFFFFF, true);
                UI_manager.add_tooltip_line(localised("ui_capital_versus"), 0.024f, 0xFFFFFFFF, true);
            }
            add_party_side(game, checked_party(game, sides[i]), i == 0, count == 1);
        }
    }
    if (type == tooltip_track) show_track_tooltip(index);
    // Over bare ground the reset above is all that happens: no line is added, and no place is set.
    if (type != tooltip_ground) {
        const qorVector_2d at = map_camera.world_to_screen(anchor);
        UI_manager.set_tooltip_position(at.x / screen_extent(UI_manager.screen_width),
                                        (1.0f - at.y / screen_extent(UI_manager.screen_height)) * 0.75f, 0);
    }
    tooltip_type = type;
    tooltip_index = index;
}

namespace {

// The range of whole units a reader with tracking skill c makes of a value v: steps of v / 3 at skill 2,
// two narrower a level, between 1 and 10.
void tracking_range(int v, int c, int& lo, int& hi) {
    // For 12 at skill 2 the step is 4, giving 12 to 15; at skill 4 it falls to 1, which gives
    // exactly 12. For 30 at skill 3 it is 8, giving 24 to 31.
    const int step = std::clamp(v / 3 + 2 * (2 - c), 1, 10);
    lo = step * (v / step);
    hi = lo + step - 1;
}

} // namespace

void Map_window::show_track_tooltip(int index) {
    Game& game = *current_game;
    if (index < 0 || static_cast<std::size_t>(index) >= game.map_tracks.size()) return;
    add_track_tooltip_lines(game, game.map_tracks[static_cast<std::size_t>(index)],
                            player_tracking_skill(game));
}

void add_track_tooltip_lines(const Game& game, const Map_track& track, int c) {
    const bool battleground = (track.info & map_track_battle) != 0;
    // The low byte of info is the size of the party; the byte above it, read further down, is the
    // number of its template.
    const int s = static_cast<int>(track.info & 0xFF);
    UI_manager.add_tooltip_line(localised(battleground ? "ui_battleground" : "ui_tracks"), 0.02f, 0xFFF0E0D0,
                                true);
    if (c <= 1) return;
    // A negative age, or one that is no number, counts as 0. The cap keeps a huge one within what
    // an int can hold.
    const int age = track.age > 0.0f ? static_cast<int>(std::min(track.age, 1e6f)) : 0;
    int lo = 0, hi = 0;
    tracking_range(age, c, lo, hi);
    // Ages are shown between 1 and 32 hours. At skill 2 an age of 100 gives 100 to 109, both ends
    // come down to 32, and the text names a single number.
    lo = std::clamp(lo, 1, 32);
    hi = std::clamp(hi, 1, 32);
    qorString hours;
    if (lo == hi)
        hours = lo <= 1 ? localised("ui_1_hour") : safe_format(localised("ui_n_hours").c_str(), {lo});
    else
        hours = safe_format(localised("ui_between_hours").c_str(), {lo, hi});
    UI_manager.add_tooltip_line(hours, 0.025f, 0xFFF0F0F0, true);
    tracking_range(s, c, lo, hi);
    // A size of 0 would give a range from 0, so both ends start at 1. A battleground ignores the
    // range and shows its stored number at any skill from 2 on.
    lo = std::max(lo, 1);
    hi = std::max(hi, 1);
    qorString size;
    if (battleground)
        size = safe_format(localised("ui_combatants").c_str(), {s});
    else if (lo == hi)
        size = safe_format(localised("ui_party_size").c_str(), {s});
    else
        size = safe_format(localised("ui_party_size_between").c_str(), {lo, hi});
    // 255 is the most the byte can hold, so the plus says that there may have been more.
    if (s == 255) size.append("+");
    UI_manager.add_tooltip_line(size, 0.025f, 0xFFF0F0F0, true);
    if (c < 4 || battleground) return;
    const int d = static_cast<int>((track.info >> 8) & 0xFF);
    // Which templates can be told apart grows with the skill: at 4 only numbers divisible by 7, at
    // 10 all of them. Number 16 leaves a remainder of 2 and so needs skill 6. Numbers 0 and 255
    // never give a kind.
    if (d == 0 || d == 255 || d % 7 > c - 4 || d >= party_template_count) return;
    const Party_template& source = party_templates[static_cast<std::size_t>(d)];
    const qorString* translated = language_string_table.find_translation(source.id.c_str());
    const int faction = static_cast<int>(source.faction);
    std::uint32_t colour = faction_colour(game, faction);
    if (!module_settings.show_faction_color) {
        // Without faction colours the line is coloured by the first entry of the faction's
        // relations, or as neutral when the faction is unknown or has none.
        float relation = 0.0f;
        if (faction >= 0 && faction < game.faction_count) {
            const Faction& f = game.factions[static_cast<std::size_t>(faction)];
            if (!f.relations.empty()) relation = f.relations[0];
        }
        colour = relation_colour(relation, true);
    }
    UI_manager.add_tooltip_line(translated ? *translated : source.name, 0.025f, colour, true);
}
