/*
 * Puts an agent at its current position in the battle: finds the ground under it, then passes the
 * settled position on to the displayed position, the agent grid and the character proxy. The
 * height search comes first because those later steps copy position as it stands. A first spawn
 * also draws the agent's random AI values and its starting actions.
 */
#include "program/src/agents/Agent.h"
#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/services/Program_context.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

namespace {

constexpr float ground_jitter = 0.01f;
constexpr float fallback_height = 10.0f;
constexpr float unbounded_radius = 100000000.0f;
constexpr std::uint32_t entity_flag_always_visible = 0x10;

// Stretches a draw around its midpoint, so 0.75 becomes 0.5 and 0.25 becomes -0.5.
float spread_draw() {
    return (random_float() - 0.5f) * 2.0f;
}

} // namespace

void Agent::set_position(bool new_spawn, int ground_tries) {
    Battle_context& battle = current_battle();
    yaw_rate = 0.0f;
    ground_face = nullptr;
    acceleration_state = 0;
    strafe_state = 0;
    horse_turn_state = 0;
    const qorVector start = position;

    // Such an agent keeps the height its caller gave it; only the other branch writes position.z.
    if (no_move_step) {
        ground_face = battle.scene ? battle.scene->find_fallback_ground_face() : nullptr;
        if (body_entity) {
            body_entity->set_radius(unbounded_radius, true);
            body_entity->flags |= entity_flag_always_visible;
        }
    } else {
        float height = fallback_height;
        bool found = false;
        for (int i = 0; i < ground_tries && !found; ++i) {
            // The jitter starts over from the caller's point twice rather than wander off.
            if (i == 29 || i == 59) position = start;
            qorBody_part* face = nullptr;
            float h = no_ground_height;
            if (battle.scene) battle.scene->get_ground_height(position, h, &face);
            if (face) {
                ground_face = face;
                height = h;
                found = true;
            } else {
                position.x += (random_float() - 0.5f) * ground_jitter;
                position.y += (random_float() - 0.5f) * ground_jitter;
            }
        }
        // Also reached when ground_tries is zero. After failed tries x and y keep their last
        // jitter, and only the height falls back, to 10.
        if (!found) {
            ground_face = battle.scene ? battle.scene->find_fallback_ground_face() : nullptr;
            height = fallback_height;
        }
        position.z = height;
    }

    if (new_spawn) {
        ai.formation_jitter_x = spread_draw();
        ai.formation_jitter_y = spread_draw();
        ai.control.value_a = spread_draw();
        ai.control.value_b = spread_draw();
        ai.spare_value = 5.0f;
        if (is_horse == 0) {
            stand_action = skin_no != 0 ? 0 : 1;
            walk_action = 74;
        }
    }
    displayed_position = position;
    note_agent_scan_fields(*this);
    if (update_ragdoll(*this)) program_context().combat().update_agent_label(*this);
    // A set node means the agent is already in the grid, so its entry is moved; inserting again
    // would list it twice.
    if (grid_entry.node)
        battle.agent_grid.update_agent(this, position.x, position.y, grid_entry);
    else
        grid_entry = battle.agent_grid.insert(this, position.x, position.y);
    if (character_proxy) character_proxy->set_position(position);
}
