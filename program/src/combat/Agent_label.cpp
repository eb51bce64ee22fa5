/*
 * Refreshes one agent's banner label from the current battle. It first decides whether the agent
 * is on the player's side and whether the player leads its division, by separate tests for
 * multiplayer and single player. Those two answers set the visibility masks. Colour and height
 * follow only for a shown label, so a hidden one keeps its last values.
 */
#include "program/src/combat/Agent_label.h"

#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/combat/Team.h"
#include "program/src/services/Program_context.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"

namespace {

constexpr int banner_label_mesh = 26;

// The leader of the agent's division in its Team record, -1 without one.
int division_leader(const Agent& agent, int team_record) {
    const Battle_context& battle = current_battle();
    if (!battle.team_records || team_record < 0 || team_record >= battle.team_record_count) return -1;
    const Division* division = battle.team_records[team_record].division_at(agent.get_division());
    return division ? division->leader : -1;
}

// White whose alpha grows with the camera's squared horizontal distance.
std::uint32_t banner_colour(const Agent& agent) {
    const Battle_context& battle = current_battle();
    const qorVector& at = agent.body_entity ? agent.body_entity->frame.o : agent.position;
    const float dx = battle.camera_frame.o.x - at.x;
    const float dy = battle.camera_frame.o.y - at.y;
    const float h = dx * dx + dy * dy;
    // The ramp runs on the squared distance, which saves a root: alpha stays 165 up to 20 units,
    // reaches 255 just past 24.5, and at h = 500 is 165 + 45 = 210.
    std::uint32_t alpha = 165;
    if (h > 600.0f)
        alpha = 255;
    else if (h > 400.0f)
        alpha = 165 + static_cast<std::uint32_t>((h - 400.0f) / 200.0f * 90.0f);
    return (alpha << 24) | 0xffffffu;
}

} // namespace

void update_agent_label_visibility(Agent& agent) {
    qorMeta_mesh* label = agent.body_meshes[banner_label_mesh];
    if (!label || label->levels[0].empty()) return;
    qorMesh* banner = label->levels[0][0];
    qorMesh* highlight = label->levels[0].size() > 1 ? label->levels[0][1] : nullptr;
    const Battle_context& battle = current_battle();
    bool led = false;
    bool friend_of_player = false;
    if (battle.is_multiplayer) {
        const int slot = program_context().session().local_player_slot();
        const int own = slot >= 0 ? program_context().session().player_agent(slot) : -1;
        const Agent* player = battle.agent_at(own);
        const int record = agent.get_team_record_index();
        // In multiplayer the team record index is matched against the player's own number, and the
        // division must also have a leader that resolves to an agent.
        led = agent.player_no < 0 && player && record == player->player_no &&
              battle.agent_at(division_leader(agent, record)) != nullptr;
        friend_of_player = player && agent.get_team() == player->get_team();
    } else {
        const Agent* player = battle.agent_at(battle.player_agent);
        led = agent.controller == controller_ai && player &&
              division_leader(agent, agent.get_team_record_index()) == player->id;
        friend_of_player = player && player->is_ally_of(agent);
    }
    banner->visibility_mask = friend_of_player ? 1 : 0;
    if (highlight) highlight->visibility_mask = friend_of_player && led ? 1 : 0;
    if (!friend_of_player) return;
    banner->colour = led ? banner_led_colour : banner_colour(agent);
    if (highlight) highlight->colour = banner_highlight_colour;
    const Agent* horse = battle.agent_at(agent.horse_id);
    // At scale 1 the label sits at 2.05 on foot and 2.9 on a horse of scale 1. A rider of scale
    // 1.1 lowers the latter to 2.75.
    label->frame.o.z =
        horse ? horse->scale * 2.9f - (agent.scale - 1.0f) * 1.5f : 2.05f - (agent.scale - 1.0f) * 0.06f;
}
