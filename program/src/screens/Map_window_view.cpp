// The map window's view of the campaign: its camera, what lies under the mouse, the tooltips and the
// orders a click gives the player's party.
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Map_event.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Script_texts.h"
#include "program/src/screens/Map_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int key_left_ctrl = 29;
constexpr int key_left_shift = 42;
constexpr int key_left_click = 224;
constexpr int key_right_click = 225;
constexpr int key_wheel_forward = 238;
constexpr int key_wheel_back = 239;
constexpr int gamepad_zoom_out = 244;
constexpr int gamepad_zoom_in = 245;
constexpr int gamepad_select = 253;
constexpr float stick_threshold = 10000.0f;
constexpr std::uint32_t party_flag_hidden_here = party_flag_disabled | party_flag_no_label;
constexpr int tooltip_ground = 0;
constexpr int tooltip_party = 1;
constexpr int tooltip_other = 2;

float clampf(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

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
    const float da = dot_product(n, a.subtract(face.corners[0]));
    const float db = dot_product(n, b.subtract(face.corners[0]));
    if ((da > 0.0f) == (db > 0.0f) || da == db) return false;
    const float t = da / (da - db);
    hit = a.add(b.subtract(a).scaled(t));
    hit.w = 1.0f;
    return face.point_in_face_xy(hit);
}

// Squared distance between point p and the segment a-b.
float segment_point_distance2(const qorVector& a, const qorVector& b, const qorVector& p) {
    const qorVector ab = b.subtract(a);
    const float len2 = dot_product(ab, ab);
    float t = len2 > 0.0f ? dot_product(p.subtract(a), ab) / len2 : 0.0f;
    t = clampf(t, 0.0f, 1.0f);
    const qorVector d = a.add(ab.scaled(t)).subtract(p);
    return dot_product(d, d);
}

bool cheats_on() {
    return config.cheat_mode != 0;
}

qorString localised(const char* key) {
    return language_string_table.get_text(key);
}

} // namespace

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

void Map_window::handle_camera_keys(float dt) {
    Game* game_pointer = current_game;
    if (!game_pointer) return;
    Game& game = *game_pointer;
    qorAxes_2d axes{{1.0f, 0.0f}, {0.0f, 1.0f}};
    rotate_axes_2d(axes, -yaw);
    const float right[2] = {axes.a.x, axes.a.y};
    const float forward[2] = {axes.b.x, axes.b.y};
    const float s = zoom + 10.0f;
    auto pan = [&](const float* d, float sign) {
        pan_velocity[0] += sign * d[0] * s * dt;
        pan_velocity[1] += sign * d[1] * s * dt;
        game.camera_follows = 0;
        game.tracked_party = game.main_party_id;
    };
    const float stick_x = input_manager.left_stick_x, stick_y = input_manager.left_stick_y;
    if (game.text_input_mode == 0) {
        if (key_bindings.is_down(2, input_manager) || stick_x < -stick_threshold) pan(right, -1.0f);
        if (key_bindings.is_down(3, input_manager) || stick_x > stick_threshold) pan(right, 1.0f);
        if (key_bindings.is_down(0, input_manager) || stick_y > stick_threshold) pan(forward, 1.0f);
        if (key_bindings.is_down(1, input_manager) || stick_y < -stick_threshold) pan(forward, -1.0f);
        if (input_manager.key_went_down(key_right_click)) mouse_moved = 0;
        if (input_manager.mouse_moved_x != 0) mouse_moved = 1;
    }
    const float ex = clampf(static_cast<float>(UI_manager.push_x) * 0.1f, -1.0f, 1.0f);
    const float ey = clampf(static_cast<float>(UI_manager.push_y) * 0.1f, -2.0f, 2.0f);
    if (ex < 0.0f) pan(right, -1.0f);
    if (ex > 0.0f) pan(right, 1.0f);
    if (game.text_input_mode != 0) return;
    const bool wheel_forward = input_manager.key_down(key_wheel_forward);
    const bool wheel_back = input_manager.key_down(key_wheel_back);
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
    if (game.text_input_mode == 0 && input_manager.key_down(key_left_ctrl) &&
        input_manager.key_down(key_left_shift) && cheats_on()) {
        hi = module_settings.map_max_distance * 1.5f;
        yaw = yaw_velocity = 0.0f;
    }
    if (std::fabs(zoom_velocity) > 0.00001f) {
        const float before = zoom;
        zoom = clampf(zoom + zoom_velocity * k, lo, hi);
        if (zoom != before) game.update_map_icon_scale(zoom);
    }
    const float f = std::max(0.0f, 1.0f - 9.8f * dt);
    pan_velocity[0] *= f;
    pan_velocity[1] *= f;
    yaw_velocity *= f;
    zoom_velocity *= f;
    camera_target[0] = clampf(camera_target[0], map_min_x, map_max_x);
    camera_target[1] = clampf(camera_target[1], map_min_y, map_max_y);
    pitch =
        clampf(zoom * 0.028f + 0.23f, module_settings.map_min_elevation, module_settings.map_max_elevation);
    if (game.camera_follows) {
        if (!game.parties.is_valid_id(game.tracked_party)) {
            camera_velocity[0] = camera_velocity[1] = camera_velocity[2] = 0.0f;
        } else {
            const Party& party = game.parties.get(game.tracked_party);
            float d[3] = {party.position[0] - camera_target[0], party.position[1] - camera_target[1],
                          party.position[2] + 1.0f - camera_target[2]};
            if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > zoom * 0.05f) {
                d[0] = clampf(d[0], -10.0f, 10.0f);
                d[1] = clampf(d[1], -10.0f, 10.0f);
                for (int i = 0; i < 3; ++i)
                    camera_velocity[i] += 4.0f * d[i] * dt;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        camera_target[i] += camera_velocity[i] * dt;
        camera_velocity[i] *= 1.0f - 2.0f * dt;
    }
    qorFrame frame;
    frame.o = qorVector{camera_target[0], camera_target[1], camera_target[2], 1.0f};
    frame.rotate_about_x(1.5707964f);
    frame.rotate_about_y(-yaw);
    frame.rotate_about_x(-pitch);
    // The camera looks along minus its third axis, from zoom behind the target.
    const qorVector back = frame.z_axis;
    qorVector position = frame.o.add(back.scaled(zoom));
    position.w = 1.0f;
    if (map_scene) {
        const qorVector behind = position.subtract(back.scaled(0.5f));
        float g = map_ground_height(behind.x, behind.y);
        if (g < -100000.0f) g = 0.0f;
        if (g + 0.5f > position.z) position.z = g + 0.5f;
    }
    frame.o = position;
    const float o = game.campaign_values.cloud_cover, m = game.campaign_values.haze_density;
    float fog = (o + 1.0f) * (m + 0.4f) * (m + 0.4f) * 0.08f / (zoom + 10.0f);
    if (m > 0.9f) fog *= 1.7f;
    if (m > 0.94f) fog *= 1.6f;
    if (m > 0.98f) fog *= 1.5f;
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
        v.fog_end = clampf(1.0f / std::max(fog, 0.0001f), 0.0f, 10000.0f);
        v.fog_colour = pack_colour(clampf(map_view.fog_colour[0], 0, 1), clampf(map_view.fog_colour[1], 0, 1),
                                   clampf(map_view.fog_colour[2], 0, 1), 1.0f);
        v.fog_density = fog;
        map_scene->camera_position = position;
    }
    if (scene_widget) scene_widget->view.camera = map_camera;
}

void Map_window::place_compass() {
    qorEntity* compass = map_view.compass_entity;
    if (!compass) return;
    float s = -0.17f * 10.5551f;
    if (UI_manager.is_scaled_layout() && UI_manager.screen_height > 0)
        s /= std::max(1.0f, static_cast<float>(UI_manager.screen_width) /
                                (static_cast<float>(UI_manager.screen_height) / 0.75f) * 0.75f);
    const qorVector at = transform_point_by_frame(map_camera.frame, qorVector{s, -1.11943f, -4.09602f, 1.0f});
    qorFrame frame;
    frame.x_axis = frame.x_axis.scaled(8.5f);
    frame.y_axis = frame.y_axis.scaled(8.5f);
    frame.z_axis = frame.z_axis.scaled(8.5f);
    frame.o = qorVector{at.x, at.y, at.z, 1.0f};
    compass->set_frame_and_mark_moved(frame);
    for (qorMesh* mesh : compass->meshes)
        mesh->sort_order = 200;
}

void Map_window::update_cursor() {
    Game* game_pointer = current_game;
    if (!game_pointer) return;
    Game& game = *game_pointer;
    UI_manager.show_cursor(true);
    hovered_kind = 0;
    hovered_id = -1;
    ground_face = -1;
    const bool over_view = UI_manager.mouse_y > 0.05f;
    const bool left_click = over_view && input_manager.key_pressed(key_left_click) && !UI_manager.focused;
    if (map_scene) {
        qorVector a, b;
        map_camera.mouse_ray(static_cast<float>(UI_manager.cursor_x), static_cast<float>(UI_manager.cursor_y),
                             a, b);
        a.w = b.w = 1.0f;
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
        best += 1.0f;
        std::vector<qorEntity*> entities;
        map_scene->collect_entities_of_type(entity_type_strategic, entities);
        for (qorEntity* e : entities) {
            if (!e->visible || !e->body_part || e->body_part->get_type() != body_part_sphere) continue;
            auto* entity = static_cast<qorStrategic_entity*>(e);
            const auto kind = static_cast<std::int32_t>(entity->words[0]);
            const auto id = static_cast<std::int32_t>(entity->words[1]);
            if (kind < 1 || kind > 3) continue;
            const auto* sphere = static_cast<const qorSphere*>(entity->body_part);
            if (segment_point_distance2(a, b, sphere->centre) > sphere->radius * sphere->radius) continue;
            const qorVector d = entity->frame.o.subtract(a);
            float score = d.x * d.x + d.y * d.y + d.z * d.z;
            bool takeable = true;
            if (kind == static_cast<std::int32_t>(pick_kind_party)) {
                const Party& party = checked_party(game, id);
                score -= 0.4f;
                if (id == game.main_party_id) score += 0.35f;
                takeable = !(party.flags & party_flag_hidden_here);
            }
            if (score < best && takeable) {
                hovered_kind = kind;
                hovered_id = id;
                best = score;
            }
        }
    }
    if (hovered_kind != 0 && game.text_input_mode == 0) {
        if (hovered_kind == static_cast<std::int32_t>(pick_kind_party) &&
            !(checked_party(game, hovered_id).flags & party_flag_no_label))
            show_map_tooltip(tooltip_party, hovered_id);
        else if (hovered_kind == static_cast<std::int32_t>(pick_kind_other))
            show_map_tooltip(tooltip_other, hovered_id);
    } else if (hovered_kind == 0) {
        show_map_tooltip(tooltip_ground, ground_face);
    }
    if (left_click || input_manager.key_pressed(gamepad_select)) {
        if (!left_click) return;
        if (hovered_kind == static_cast<std::int32_t>(pick_kind_party) && hovered_id != game.main_party_id) {
            order_main_party(game, behaviour_attack, hovered_id, nullptr);
        } else if (hovered_kind == static_cast<std::int32_t>(pick_kind_map_event) && hovered_id >= 0 &&
                   hovered_id < game.map_events.slot_count) {
            const Map_event& event = game.map_events.record_of_slot(hovered_id);
            if (event.type == Map_event::battle_type)
                order_main_party(game, behaviour_attack, event.attacker, nullptr);
            else if (event.type == Map_event::ship_type)
                order_main_party(game, behaviour_board_ship, hovered_id, nullptr);
        } else if (hovered_kind == 0 && ground_face >= 0) {
            Party* main = live_party(game, game.main_party_id);
            if (!main) return;
            const bool debug_move =
                game.text_input_mode == 0 && input_manager.key_down(key_left_ctrl) && cheats_on();
            if (debug_move) {
                main->position[0] = ground_point[0];
                main->position[1] = ground_point[1];
                main->position[2] = ground_point[2];
                main->current_face = find_map_face(ground_point[0], ground_point[1]);
            } else if (!map_mesh.faces_connected(ground_face, main->current_face, true)) {
                return;
            }
            order_main_party(game, behaviour_travel_to_point, -1, ground_point);
            if (debug_move) main->clear_move_target();
        }
    }
    // A followed or hunted party that went out of sight: the main party goes where it was last seen.
    if (Party* main = live_party(game, game.main_party_id)) {
        if ((main->behaviour == behaviour_attack || main->behaviour == behaviour_follow) &&
            main->behaviour_target >= 0) {
            const Party& target = checked_party(game, main->behaviour_target);
            const bool counts = target.in_use == 1 && target.visibility >= 0.01f && target.attached_to < 0 &&
                                !(target.flags & party_flag_not_updatable);
            if (!counts) {
                const float point[2] = {target.position[0], target.position[1]};
                main->behaviour = behaviour_travel_to_point;
                main->behaviour_point[0] = point[0];
                main->behaviour_point[1] = point[1];
                UI_manager.queue_message(localised("ui_target_lost"), 0xFFFFFFFF);
            }
            main->apply_behaviour(game);
        }
    }
}

namespace {

constexpr std::uint32_t party_flag_name_only = 0x200000;
constexpr std::uint32_t party_flag_show_faction = 0x400000;
constexpr std::uint32_t party_flag_label_colour = 0x40000;

std::uint32_t faction_colour(const Game& game, int faction) {
    if (faction < 0 || faction >= game.faction_count) return 0xFFFFFFFF;
    return static_cast<std::uint32_t>(game.factions[static_cast<std::size_t>(faction)].color) | 0xFF000000u;
}

qorString party_name_of(Game& game, int id) {
    return id >= 0 && id < game.parties.next_id ? party_display_name(game.parties.get(id)) : qorString();
}

qorString with_target(const char* key, const qorString& target) {
    qorString text = localised(key);
    text.append(target);
    return text;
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
        const bool static_target = party.behaviour_target >= 0 &&
                                   party.behaviour_target < game.parties.next_id &&
                                   (game.parties.get(party.behaviour_target).flags & party_flag_static);
        if (party.id != game.main_party_id && !static_target) return with_target("ui_following", target);
        return with_target("ui_travelling_to", target);
    }
    case behaviour_flee:
        return with_target("ui_running_from", target);
    case behaviour_travel_to_point:
        return localised(party.position[0] == game.main_party_previous_position[0] &&
                                 party.id == game.main_party_id &&
                                 party.position[1] == game.main_party_previous_position[1]
                             ? "ui_holding"
                             : "ui_travelling");
    case behaviour_in_battle: {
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

void add_party_side(Game& game, Party& side, bool first, bool single) {
    const float r = game.party_relation(side.id, game.main_party_id);
    const std::uint32_t c = relation_colour(r, true);
    const std::uint32_t fc = module_settings.show_faction_color ? faction_colour(game, side.faction) : c;
    if (first) {
        UI_manager.tooltip_panel_colour = r < -0.001f ? 0xFF200000 : r > 0.001f ? 0xFF002000 : 0xFF101010;
        UI_manager.tooltip_panel_state = 0;
    }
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
            const qorString name = party_display_name(p);
            qorString line = name;
            if (!(p.flags & party_flag_name_only)) {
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
        UI_manager.add_tooltip_line(party_display_name(side), 0.021f, fc, true);
    }
    if ((side.flags & party_flag_show_faction) && side.faction >= 0 && side.faction < game.faction_count) {
        const Faction& faction = game.factions[static_cast<std::size_t>(side.faction)];
        if (!(faction.flags & 1)) {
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
        if (side.path_valid || side.behaviour != behaviour_hold) {
            const qorString format = localised("ui_speed_equals");
            UI_manager.add_tooltip_line(safe_format(format.c_str(), {static_cast<double>(side.get_speed())}),
                                        0.021f, 0xFFB0A090, true);
        }
    }
    if (side.detected && !(side.flags & party_flag_name_only)) {
        UI_manager.add_tooltip_line(
            localised((side.flags & party_flag_static) ? "ui_defenders" : "ui_troops"), 0.02f, 0xFFC08020,
            true);
        bool prisoners = false;
        for (int i = 0; i < side.stack_count && i < static_cast<int>(side.stacks.size()); ++i) {
            const Troop_stack& stack = side.stacks[static_cast<std::size_t>(i)];
            if (stack.troop < 0 || stack.troop >= game.troop_count) continue;
            if ((stack.flags & 1) && !prisoners) {
                prisoners = true;
                UI_manager.add_tooltip_line(localised("ui_prisoners"), 0.02f, 0xFFC08020, true);
            }
            const Troop& troop = game.troops[static_cast<std::size_t>(stack.troop)];
            std::uint32_t colour = prisoners ? 0xFFC0A060 : 0xFFD0B0E0;
            const qorString name = troop_name(stack.troop);
            qorString line;
            if (troop.flags & 0x10) {
                colour |= 0x000F0F0F;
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
    if (type != tooltip_ground) {
        const qorVector_2d at = map_camera.world_to_screen(anchor);
        const float w = static_cast<float>(std::max(UI_manager.screen_width, 1));
        const float h = static_cast<float>(std::max(UI_manager.screen_height, 1));
        UI_manager.set_tooltip_position(at.x / w, (1.0f - at.y / h) * 0.75f, 0);
    }
    tooltip_type = type;
    tooltip_index = index;
}
