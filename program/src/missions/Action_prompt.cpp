// What the player looks at: a ray from the agent's head along its look finds the nearest thing it can
// act on (a horse to mount, someone to talk to, a chest, a passage, an item, a usable or destructible
// prop, the edge of the field) and the two-line prompt under the crosshair names it. The same ray puts
// the order flag on the ground.
#include "program/src/missions/Action_prompt.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_use.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int prompt_horse = 2;
constexpr int prompt_dismount = 3;
constexpr int event_hit = -42;
constexpr int use_kind_chest = 5;
constexpr int use_kind_leave_area = 10;
constexpr std::uint32_t colour_enemy = 0xFFD06050;
constexpr std::uint32_t colour_ally = 0xFF60D050;
constexpr std::uint32_t colour_action = 0xFFFF9D10;
constexpr float prompt_reach = 10.5f;
// An agent is met as an upright capsule of this radius from its knees to its head.
constexpr float agent_radius = 0.35f;
constexpr float item_radius = 0.3f;

struct Candidate {
    int kind = prompt_none;
    int target = -1;
    float distance = 0.0f; // the prompt distance
};

qorVector point(const qorVector& v) {
    return {v.x, v.y, v.z, 1.0f};
}

// The distance from start along the ray to where a sphere of the radius (widened by the ray's own) is
// met; negative when the ray passes by.
float meet_segment(const qorVector& start, const qorVector& end, const qorVector& a, const qorVector& b,
                   float radius) {
    qorVector on_ray, on_body;
    segment_closest_points(start, end, a, b, on_ray, on_body);
    if (on_ray.subtract(on_body).length() > radius + 0.1f) return -1.0f;
    return on_ray.subtract(start).length();
}

// Whether the segment from start along the unit direction over the length passes through the box
// widened by the margin: a thing it misses cannot be met, which spares the exact tests.
bool segment_meets_box(const qorVector& start, const qorVector& direction, float length, const qorVector& lo,
                       const qorVector& hi, float margin) {
    float enter = 0.0f, leave = length;
    const float from[3] = {start.x, start.y, start.z};
    const float along[3] = {direction.x, direction.y, direction.z};
    const float low[3] = {lo.x - margin, lo.y - margin, lo.z - margin};
    const float high[3] = {hi.x + margin, hi.y + margin, hi.z + margin};
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(along[i]) < 1e-9f) {
            if (from[i] < low[i] || from[i] > high[i]) return false;
            continue;
        }
        float t0 = (low[i] - from[i]) / along[i];
        float t1 = (high[i] - from[i]) / along[i];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

// The required riding skill of a horse item: its difficulty moved by the modifier.
int required_riding(const Item& horse) {
    const Item_kind* kind = horse.get_kind();
    if (!kind || kind->difficulty == 0) return kind ? 0 : 1000;
    int required = kind->difficulty;
    switch (horse.get_modifier()) {
    case 33:
        required -= 1;
        break;
    case 32:
        required += 1;
        break;
    case 36:
        required += 2;
        break;
    default:
        break;
    }
    return required;
}

int player_riding_skill() {
    const Game* game = current_game;
    if (!game || !game->troops || game->player_troop < 0 || game->player_troop >= game->troop_count) return 0;
    return game->get_troop_skill_level(game->player_troop, skill_riding, true) +
           game->troops[game->player_troop].derived_values[troop_riding_check_bonus];
}

// Scripts may forbid talking to anyone in the mission (and allow it again).
bool talk_blocked() {
    return current_game && current_game->talk_prompt_block != 0;
}

// A prop's prompt by its kind: chest, leave-area, use or destructible; none otherwise.
int prop_prompt(const Agent& player, int object, const Mission_object_record& record) {
    if (record.sub_kind_id < 0 || record.sub_kind_id >= scene_prop_kind_count) return prompt_none;
    const Scene_prop_kind& kind = scene_prop_kinds[record.sub_kind_id];
    const int use_kind = static_cast<int>(kind.flags & 0xFF);
    if (use_kind == use_kind_chest) return prompt_chest;
    if (use_kind == use_kind_leave_area) {
        const qorVector gap = record.frame.o.subtract(player.position);
        return gap.length_squared() < 16.0f ? prompt_leave_area : prompt_none;
    }
    if (kind.triggers.has_event(event_use_completed) &&
        (current_network_role() != role_single_player ||
         module_settings.can_use_scene_props_in_single_player) &&
        player.use_timer.get_elapsed_time() >= 0.0f && can_use_mission_object(player, object))
        return prompt_use;
    if (kind.triggers.has_event(event_hit) && (kind.flags & prop_kind_destructible) != 0 &&
        record.hit_points > 0.0f)
        return prompt_use_destructible;
    return prompt_none;
}

// The nearest thing along the ray within reach (each one accepted shortens the reach). A thing is met
// at a point of the ray within reach, so one whose box the ray's part within reach misses is passed
// over before the exact test.
Candidate find_candidate(const Mission& mission, const Agent& player, const qorVector& start,
                         const qorVector& end, float reach) {
    Candidate best;
    qorVector direction = end.subtract(start);
    direction.w = 0.0f;
    const float span = direction.length();
    if (span > 0.0f) direction = direction.scaled(1.0f / span);
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& agent = *mission.agents.record_at(id);
        if (id == player.id) continue;
        // The agent's upright capsule (at most 1.8 m x its scale high), met within its radius + 0.1:
        // first the circle about the middle of the ray's part within reach, then its box.
        const qorVector& at_feet = agent.position;
        const float half = 0.5f * std::min(reach, span);
        const float dx = at_feet.x - (start.x + half * direction.x);
        const float dy = at_feet.y - (start.y + half * direction.y);
        const float around = half + agent_radius + 0.1f;
        if (dx * dx + dy * dy > around * around) continue;
        const float top = std::max(1.8f * agent.scale, 1.6f);
        if (!segment_meets_box(start, direction, std::min(reach, span),
                               {at_feet.x, at_feet.y, at_feet.z + 0.4f, 1.0f},
                               {at_feet.x, at_feet.y, at_feet.z + top, 1.0f}, agent_radius + 0.1f))
            continue;
        // Agents whose bodies stand in the scene. A horse is never "shown" (that rule serves the
        // camera and the spectators), yet its body is there to be mounted.
        if (agent.is_horse_agent() ? agent.body_entity == nullptr : !agent.is_shown()) continue;
        int kind = prompt_none;
        if (agent.is_horse_agent()) {
            // A riderless living horse. The riding state describes a rider (2 while on a horse): a
            // horse's never reads 2, so it is not asked here.
            const Item_kind* item = agent.horse_item.get_kind();
            if (item && item->get_type() == item_type_horse && agent.rider_id < 0 &&
                agent.life_state == life_alive)
                kind = prompt_horse;
        } else if (agent.is_human() && agent.life_state == life_alive && !player.is_enemy_of(agent) &&
                   !talk_blocked()) {
            kind = prompt_agent;
        }
        if (kind == prompt_none) continue;
        const float height = agent.is_horse_agent() ? 1.6f : 1.8f * agent.scale;
        const qorVector base = agent.position;
        const float at = meet_segment(start, end, point(base.add({0.0f, 0.0f, 0.4f, 0.0f})),
                                      point(base.add({0.0f, 0.0f, height, 0.0f})), agent_radius);
        if (at < 0.0f || at > reach) continue;
        reach = at;
        const qorVector centre = base.add({0.0f, 0.0f, 0.5f * height, 0.0f});
        best = {kind, id, centre.subtract(start).length()};
    }
    const Game* game = current_game;
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        const Mission_object_record& record = *mission.mission_objects.record_at(id);
        // A body is met where the ray's capsule (0.1 m) touches it; an object without one within
        // 0.3 + 0.1 m of its place.
        qorBody_part* body = record.entity ? record.entity->body_part : nullptr;
        const float near_reach = std::min(reach + 0.2f, span);
        if (body ? !segment_meets_box(start, direction, near_reach, body->get_bounds_min(),
                                      body->get_bounds_max(), 0.2f)
                 : !segment_meets_box(start, direction, near_reach, record.frame.o, record.frame.o,
                                      item_radius + 0.1f))
            continue;
        int kind = prompt_none;
        if (record.meta_type == 0 || record.meta_type == 10)
            kind = prop_prompt(player, id, record);
        else if (record.meta_type == 5)
            kind = game && game->current_menu >= 0 && game->current_menu < game_menu_count &&
                           record.variation_2 < game_menus[game->current_menu].item_count
                       ? prompt_passage
                       : prompt_none;
        else if (is_spawned_item_meta_type(record.meta_type))
            kind = prompt_item;
        if (kind == prompt_none) continue;
        float at = -1.0f;
        if (body) {
            qorCapsule ray(0.1f, start, end);
            Body_contact contact;
            if (collide_body_parts(ray, *body, 1, &contact) > 0) at = contact.point.subtract(start).length();
        } else {
            at = meet_segment(start, end, point(record.frame.o), point(record.frame.o), item_radius);
        }
        if (at < 0.0f || at > reach) continue;
        reach = at;
        best = {kind, id, at};
    }
    return best;
}

// Standing within 0.5 m of an edge of the playable rectangle and looking out over it.
bool looks_out_of_field(const Mission& mission, const Agent& player, const qorVector& look) {
    const qorVector& p = player.position;
    return (p.x - mission.playable_min_x < 0.5f && look.x < -0.5f) ||
           (mission.playable_max_x - p.x < 0.5f && look.x > 0.5f) ||
           (p.y - mission.playable_min_y < 0.5f && look.y < -0.5f) ||
           (mission.playable_max_y - p.y < 0.5f && look.y > 0.5f);
}

qorString ui_text(const char* key) {
    return translated_ui_text(qorString(key));
}

} // namespace

int chest_troop_of(const Mission& mission, int object) {
    const Game* game = current_game;
    const Mission_object_record* record =
        mission.mission_objects.is_valid(object) ? mission.mission_objects.record_at(object) : nullptr;
    if (!record || !game || !game->scenes || mission.site < 0 || mission.site >= game->scene_count) return -1;
    const Site& site = game->scenes[mission.site];
    const int chest = record->variation_id;
    if (chest < 0 || chest >= site.chest_troop_count || chest >= site_max_chest_troops) return -1;
    return static_cast<int>(site.chest_troops[chest]);
}

namespace {

// The name line of the thing and its action line when it is available; false when nothing is said.
bool prompt_lines(const Mission& mission, int kind, int target, bool available, qorString& name,
                  std::uint32_t& name_colour, qorString& action) {
    const Agent* player = mission.agent_at(mission.player_agent);
    const Mission_object_record* object =
        mission.mission_objects.is_valid(target) ? mission.mission_objects.record_at(target) : nullptr;
    name_colour = 0xFFFFFFFF;
    switch (kind) {
    case prompt_agent: {
        const Agent* agent = mission.agent_at(target);
        const Game* game = current_game;
        // A player's agent goes by its player's name.
        if (agent && mission.is_multiplayer && agent->player_no >= 0)
            name = qorString(program_context().session().player_name(agent->player_no).c_str());
        else if (agent && game && game->troops && agent->troop_no >= 0 && agent->troop_no < game->troop_count)
            name = game->troops[agent->troop_no].get_name();
        if (agent && player) name_colour = player->is_enemy_of(*agent) ? colour_enemy : colour_ally;
        action = ui_text("ui_talk");
        break;
    }
    case prompt_horse: {
        const Agent* horse = mission.agent_at(target);
        if (horse) {
            char text[item_name_buffer_size];
            horse->horse_item.format_name(text);
            name = qorString(text);
        }
        const Agent* player_agent = player;
        if (horse && player_agent && player_agent->horse_id < 0 &&
            player_riding_skill() < required_riding(horse->horse_item)) {
            action = ui_text("ui_riding_skill_not_adequate_to_mount");
            available = true; // said whatever the distance
        } else {
            action = ui_text("ui_mount");
        }
        break;
    }
    case prompt_dismount:
        action = ui_text("ui_dismount");
        break;
    case prompt_chest: {
        const bool chest = chest_troop_of(mission, target) >= 0;
        name = ui_text(chest ? "ui_chest" : "ui_baggage");
        action = ui_text(chest ? "ui_open" : "ui_access_inventory");
        break;
    }
    case prompt_passage: {
        const Game* game = current_game;
        if (object && game && game->current_menu >= 0 && game->current_menu < game_menu_count &&
            object->variation_2 >= 0 && object->variation_2 < game_menus[game->current_menu].item_count)
            name = game_menus[game->current_menu].items[object->variation_2].text;
        action = ui_text("ui_go");
        break;
    }
    case prompt_item: {
        if (object) {
            Item item;
            item.set_kind(object->sub_kind_id);
            item.set_modifier(object->variation_id);
            char text[item_name_buffer_size];
            item.format_name(text);
            name = qorString(text);
        }
        action = ui_text("ui_equip");
        break;
    }
    case prompt_leave_area:
        action = ui_text(mission.template_has_flag_2() ? "ui_retreat_battle" : "ui_leave_area");
        break;
    case prompt_use:
        // The module may say what using this prop means.
        script_result_string() = ui_text("ui_use");
        call_game_script_2(script_game_get_use_string, target, 0);
        action = script_result_string();
        break;
    case prompt_use_destructible:
        action = ui_text("ui_destructible_target");
        break;
    default:
        return false;
    }
    if (!available) action = qorString();
    return name.length() > 0 || action.length() > 0;
}

} // namespace

float nearest_face_contact(const qorScene& scene, const qorVector& from, const qorVector& to, float radius,
                           std::uint32_t mask, bool facing_only, float* facing_dot) {
    qorVector direction = to.subtract(from);
    const float span = direction.length();
    if (span <= 0.0f) return -1.0f;
    direction = direction.scaled(1.0f / span);
    direction.w = 0.0f;
    qorCapsule segment;
    segment.set_segment(point(from), point(to), radius);
    thread_local std::vector<qorBody_part*> parts;
    scene.collect_bodies_along_segment(point(from), point(to), mask, parts);
    float best = -1.0f;
    for (qorBody_part* part : parts) {
        if (part->get_type() != body_part_face) continue;
        const float d = dot_product(static_cast<const qorQuad*>(part)->normal, direction);
        if (facing_only && d <= 0.0f) continue;
        // Only the exact test of a face the segment passes near can find a contact.
        if (!segment_meets_box(from, direction, span, part->get_bounds_min(), part->get_bounds_max(),
                               radius + 0.01f))
            continue;
        Body_contact contact;
        if (collide_body_parts(segment, *part, 1, &contact) <= 0) continue;
        const float dist = contact.point.subtract(from).length();
        if (best < 0.0f || dist < best) {
            best = dist;
            if (facing_dot) *facing_dot = d;
        }
    }
    return best;
}

bool prompt_is_available(const Mission& mission, const Agent& player, int kind, int target, float distance) {
    switch (kind) {
    case prompt_agent: {
        const Agent* agent = mission.agent_at(target);
        if (!agent || distance > 3.5f) return false;
        const bool quiet = mission.template_index >= 0 && mission.template_index < mission_template_count &&
                           (mission_templates[mission.template_index].flags & 0x1u) != 0;
        // Scripts may allow talking where the template does not (a battle, a quiet mission).
        const bool allowed = (!mission.template_has_flag_2() && !quiet) ||
                             (current_game && current_game->enemy_prompt_switch != 0);
        return allowed && !talk_blocked() && !player.is_enemy_of(*agent);
    }
    case prompt_horse: {
        const Agent* horse = mission.agent_at(target);
        if (!horse || player.horse_id >= 0) return false;
        const qorVector gap = horse->position.subtract(player.position);
        return player_riding_skill() >= required_riding(horse->horse_item) &&
               gap.length_squared() < 1.6899998f;
    }
    case prompt_dismount:
    case prompt_leave_area:
        return true;
    case prompt_chest:
        return distance <= 5.0f;
    case prompt_passage:
    case prompt_item:
    case prompt_use:
        return distance <= 2.7f;
    case prompt_use_destructible: {
        const Mission_object_record* object =
            mission.mission_objects.is_valid(target) ? mission.mission_objects.record_at(target) : nullptr;
        return object && object->hit_points > 0.0f && distance <= 3.6f;
    }
    default:
        return false;
    }
}

void update_action_prompt(Battle_screen& s) {
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    Agent* player = mission.agent_at(mission.player_agent);
    if (!player) return;
    const bool unzoomed = std::fabs(8.0f * s.zoom_level) < 0.001f;
    const bool flag_mode = s.order_key && s.order_key_timer.get_elapsed_time() > 0.3f;

    qorVector origin = player->position;
    origin.z += player->get_head_height();
    origin.w = 1.0f;
    qorVector direction = player->control.look_dir;
    if (key_bindings.is_down(game_key_view_outfit, input_manager) && s.prompt_kind != prompt_use)
        direction = s.camera_frame.z_axis.scaled(-1.0f);
    direction.w = 0.0f;
    const float reach_length = flag_mode ? 1000.5f : unzoomed ? prompt_reach : 100.5f;
    const qorVector end = point(origin.add(direction.scaled(reach_length)));
    qorVector start = point(origin.add(direction.scaled(0.05f)));

    float hit = 1.0e9f;
    if (mission.scene) {
        const std::uint32_t mask = unzoomed && !flag_mode ? 0x200110u : 0x200100u;
        const float found = nearest_face_contact(*mission.scene, start, end, 0.0001f, mask, false, nullptr);
        if (found >= 0.0f) hit = found;
    }

    start = point(start.add(direction.scaled(0.1f)));
    Candidate c = find_candidate(mission, *player, start, end, hit + 0.49f);
    // The zoomed view is sharp where the look meets the scene or, nearer, the thing prompted.
    const float focus = c.kind != prompt_none ? c.distance : hit < 1.0e9f ? hit : s.camera_far;
    s.focus_value = unzoomed || s.camera_far <= 0.0f ? 0.0f : std::clamp(focus / s.camera_far, 0.0f, 1.0f);
    if (c.distance > prompt_reach) c = Candidate{};
    const Agent* horse = mission.agent_at(player->horse_id);
    if ((c.kind == prompt_none || c.kind == prompt_use_destructible) && horse && s.pitch < -0.96590996f &&
        std::fabs(horse->speed[1]) < 0.0001f && std::fabs(horse->speed[0]) < 0.0001f)
        c = {prompt_dismount, -1, 0.0f};
    if (c.kind == prompt_none && looks_out_of_field(mission, *player, direction))
        c = {prompt_leave_area, -1, 0.0f};

    bool available = prompt_is_available(mission, *player, c.kind, c.target, c.distance);
    if (c.kind == prompt_item) {
        const Mission_object_record* object = mission.mission_objects.record_at(c.target);
        Item item;
        item.set_kind(object->sub_kind_id);
        item.set_modifier(object->variation_id);
        if (!player->can_pick_up(item)) c = Candidate{};
    }
    if (mission.is_multiplayer &&
        (c.kind == prompt_chest || c.kind == prompt_passage || c.kind == prompt_leave_area))
        c = Candidate{};
    if (c.kind == prompt_none) available = false;

    UI_manager.reset_tooltip(nullptr, true);
    UI_manager.set_tooltip_position(0.5f, 0.23f, 0);
    qorString name, action;
    std::uint32_t name_colour = 0xFFFFFFFF;
    if (prompt_lines(mission, c.kind, c.target, available, name, name_colour, action)) {
        if (name.length() > 0) UI_manager.add_tooltip_line(name, 0.027f, name_colour, true);
        if (action.length() > 0) {
            UI_manager.add_tooltip_line(qorString(" "), 0.01f, colour_action, true);
            UI_manager.add_tooltip_line(action, 0.035f, colour_action, true);
        }
    }
    s.prompt_kind = c.kind;
    s.prompt_target = c.target;
    s.prompt_available = available ? 1 : 0;

    if (flag_mode && s.flag_entity) {
        if (hit < 1000.45f) {
            s.flag_entity->frame.o = point(origin.add(direction.scaled(hit)));
            s.flag_entity->visible = 1;
        } else {
            s.flag_entity->visible = 0;
        }
    }
}
