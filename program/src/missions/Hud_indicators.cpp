// The crosshair pieces spread with the aim error of a ranged weapon; with a melee weapon one arrow
// shows the direction of the attack or block under way, or the attack the player's control would give
// against the agent faced. They are scene entities a few metres before the camera, drawn over
// everything, so that they sit in the view whatever the screen's size.
#include "program/src/missions/Hud_indicators.h"

#include "program/src/agents/Action_channel.h"
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/data/Item_kind.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

// Alpha change per second. A piece rises at 0.5 x 1.2 = 0.6, so it takes 1.5 s from 0 to its
// target of 0.9 and 1.8 s back; an arrow rises at 3.0, so it reaches 0.7 in about 0.23 s.
constexpr float piece_rate = 0.5f, arrow_rate = 2.5f, rising_factor = 1.2f;
constexpr float piece_target = 0.9f, arrow_target = 0.7f;
constexpr float gadget_distance = 5.0f;
// Radians, about 130 degrees from straight up: the two lower pieces lie at 0.77 of the radius to
// the side and 0.64 of it below the centre.
constexpr float piece_turn = 2.2689f;
constexpr std::uint32_t piece_rgb = 0xFFFFFF, arrow_rgb = 0xFFBB11;

// In the order of Hud_gadget, since one index picks the mesh here, the entity, the offset, the
// target and the alpha.
const char* const gadget_meshes[hud_gadget_count] = {"crosshair_up", "crosshair_left", "crosshair_right",
                                                     "arrow_up",     "arrow_right",    "arrow_down",
                                                     "arrow_left"};

bool is_ranged_type(int type) {
    return type == 8 || type == 9 || type == 10 || type == 16 || type == 17;
}

// Holds as long as the three crosshair pieces come first in Hud_gadget.
bool is_piece(int gadget) {
    return gadget <= gadget_crosshair_right;
}

// Direction 0 (thrust) points down, 1 right, 2 left, 3 overhead up.
int arrow_of_direction(int direction) {
    switch (direction) {
    case 0:
        return gadget_arrow_down;
    case 1:
        return gadget_arrow_right;
    case 2:
        return gadget_arrow_left;
    case 3:
        return gadget_arrow_up;
    default:
        return -1;
    }
}

// With the display option on, an attack under way wins, then a defence in directions 0 to 3, while
// defence 4 gives no arrow; any other defence value means neither is under way, and the attack to
// come is suggested. With the option off, a suggestion is made just when attack_direction_control
// is 0. The answer -1 means no arrow.
int melee_arrow_direction(const Agent& agent) {
    const int action = agent.action_channels[upper_channel].action;
    bool suggest = false;
    if (config.display_attack_direction) {
        if (is_attack_action(action)) return get_attack_action_direction(action).direction;
        const int defence = get_defend_action_direction(action).direction;
        if (defence >= 0 && defence <= 3) return defence;
        if (defence == 4) return -1;
        suggest = true;
    } else {
        suggest = config.attack_direction_control == 0;
    }
    if (!suggest) return -1;
    const int faced = agent.find_look_target();
    return faced < 0 ? -1 : agent.get_player_attack_direction(faced);
}

} // namespace

void create_hud_gadgets(Mission& mission) {
    // The first gadget marks the whole set as made, so a repeated call adds no second set to the
    // scene.
    if (!mission.scene || mission.hud_gadgets[0]) return;
    qorMaterial* material = resource_manager.materials.empty()
                                ? nullptr
                                : resource_manager.get_material("ui_gadgets_add_nodepth");
    for (int g = 0; g < hud_gadget_count; ++g) {
        qorEntity* entity = mission.scene->create_entity(0);
        const qorMesh* source = resource_manager.find_mesh(gadget_meshes[g]);
        // The material, the sort order and later the colour are written to the mesh, so each
        // gadget needs its own copy and not the shared resource. A mesh that is not found gives an
        // empty one, which keeps the entity and its index in place.
        qorMesh* mesh = source ? qorMesh::create_copy(*source) : new qorMesh;
        if (material) mesh->set_material(material);
        mesh->sort_order = 200;
        entity->add_mesh(mesh);
        entity->set_frame(qorFrame{});
        entity->set_radius(9999.9f, false);
        entity->visible = 0;
        mission.hud_gadgets[g] = entity;
    }
}

void compute_reticule_targets(const Mission& mission, float (&targets)[hud_gadget_count]) {
    // Zeroed first, so that each early return below means that every gadget fades out.
    std::fill(std::begin(targets), std::end(targets), 0.0f);
    const Agent* agent = mission.agent_at(mission.player_agent);
    if (!agent || agent->life_state != life_alive) return;
    const Item_kind* kind = agent->get_wielded_item(0).get_kind();
    if (!kind || key_bindings.is_down(game_key_view_outfit, input_manager)) return;
    const int type = kind->get_type();
    if (is_ranged_type(type)) {
        // A rider's window of aim is not modelled: the pieces show as they do on foot.
        if (config.display_targeting_reticule && !agent->is_couching_lance())
            for (int g = 0; g <= gadget_crosshair_right; ++g)
                targets[g] = piece_target;
        return;
    }
    if (type < 2 || type > 4) return;
    const int arrow = arrow_of_direction(melee_arrow_direction(*agent));
    if (arrow >= 0) targets[arrow] = arrow_target;
}

// For example, with a frame of 0.1 s and a rate of 0.5, an alpha of 0.5 rises to 0.56 toward 0.9,
// or falls to 0.45 toward 0. The clamp stops it on the target, so it does not swing around it.
float step_indicator_alpha(float alpha, float target, float frame_time, float rate) {
    if (alpha < target) return std::min(target, alpha + frame_time * rate * rising_factor);
    return std::max(target, alpha - frame_time * rate);
}

void update_targeting_reticule(const Battle_screen& screen, Mission& mission, float frame_time,
                               float (&alphas)[hud_gadget_count]) {
    // All are hidden first and shown again at the end by their alphas. When the reticule is off,
    // the return below leaves the alphas as they are, and the fade later goes on from there.
    for (qorEntity* entity : mission.hud_gadgets)
        if (entity) entity->visible = 0;
    if (!mission.screen_globals.reticule_shown) return;
    float targets[hud_gadget_count];
    compute_reticule_targets(mission, targets);
    if (const Agent* agent = mission.agent_at(mission.player_agent)) {
        const qorFrame& camera = screen.camera_frame;
        const float fov = screen.field_of_view * 0.017453292f;
        // The scale grows with the field of view, given in degrees and turned to radians above, to
        // make up for a wide view shrinking things: at 60 degrees it is about 0.407 x 7.14 + 4.7 =
        // 7.6.
        const float k = (fov - 0.64f) * 7.14f + 4.7f;
        const float spread = agent->aim_spread + agent->aim_sway;
        // The aim error as a share of the view: an error of half the field of view gives 0.5. At
        // 60 degrees an error of 0.05 radians gives about 0.043, which the scale of 7.6 turns into
        // some 0.33 m in the scene.
        const float radius = std::tan(spread) * 0.5f / std::tan(fov / 2.0f);
        // Right and up offsets in Hud_gadget order, before scaling. The pieces move with the
        // radius; the arrows stay at fixed places around the centre.
        const float offsets[hud_gadget_count][2] = {
            {0.0f, radius},
            {-radius * std::sin(piece_turn), radius * std::cos(piece_turn)},
            {radius * std::sin(piece_turn), radius * std::cos(piece_turn)},
            {0.0f, 0.075f},
            {0.15f, -0.025f},
            {0.0f, -0.075f},
            {-0.15f, -0.025f}};
        // The camera's own axes keep the gadgets facing it. Scaled, they enlarge the mesh and its
        // offset by the same factor, so the layout keeps its proportions.
        qorFrame placed = camera;
        placed.x_axis = camera.x_axis.scaled(k);
        placed.y_axis = camera.y_axis.scaled(k);
        placed.z_axis = camera.z_axis.scaled(k);
        // The camera looks along its negative z axis, so subtracting puts the centre ahead of it.
        const qorVector centre = camera.o.subtract(camera.z_axis.scaled(gadget_distance));
        for (int g = 0; g < hud_gadget_count; ++g) {
            qorEntity* entity = mission.hud_gadgets[g];
            if (!entity) continue;
            placed.o =
                centre.add(placed.x_axis.scaled(offsets[g][0])).add(placed.y_axis.scaled(offsets[g][1]));
            // Keeps the origin a point, whatever the sums above left in w.
            placed.o.w = 1.0f;
            entity->set_frame(placed);
        }
    }
    // Runs without an agent too: the targets are then 0, and the gadgets fade out where they were
    // last placed.
    for (int g = 0; g < hud_gadget_count; ++g) {
        alphas[g] =
            step_indicator_alpha(alphas[g], targets[g], frame_time, is_piece(g) ? piece_rate : arrow_rate);
        // Alphas under about 0.002 round to 0 and stay hidden. An arrow at 0.5 gives 127.5,
        // rounded to 128, and so the colour 0x80FFBB11 with alpha in the top byte.
        const long byte = std::lround(alphas[g] * 255.0f);
        qorEntity* entity = mission.hud_gadgets[g];
        if (!entity || byte == 0) continue;
        entity->visible = 1;
        const std::uint32_t colour =
            static_cast<std::uint32_t>(byte) << 24 | (is_piece(g) ? piece_rgb : arrow_rgb);
        for (qorMesh* mesh : entity->meshes)
            mesh->set_color(colour);
    }
}
