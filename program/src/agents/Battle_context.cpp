/*
 * Keeps one pointer to the battle in play and answers questions about it. set_current_battle does
 * not take ownership, so a battle must be replaced or unset before it is destroyed. Without one,
 * current_battle ends in a fatal error, while snap_to_battle_ground and check_mission_triggers
 * quietly do nothing.
 */
#include "program/src/agents/Battle_context.h"

#include "program/src/agents/Agent_animation.h"
#include "program/src/services/Program_context.h"
#include "program/src/data/Mission_template.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"

float animation_time_step = 0.01f;

namespace {

Battle_context* current = nullptr;

} // namespace

Battle_context::Battle_context() {
    agent_grid.init(1.5f, 8, 8);
}

// Defined here, where qorMesh is a complete type: the header only declares it, and destroying the
// debug meshes' unique_ptrs needs the definition.
Battle_context::~Battle_context() = default;

namespace {

bool template_has_flag(const Battle_context& battle, std::uint32_t flag) {
    const int index = battle.template_index;
    return index >= 0 && index < mission_template_count && (mission_templates[index].flags & flag) != 0;
}

} // namespace

bool Battle_context::template_has_flag_2() const {
    return template_has_flag(*this, 0x2u);
}

bool Battle_context::template_has_flag_1() const {
    return template_has_flag(*this, 0x1u);
}

Battle_context& current_battle() {
    if (!current) fatal_error("No battle is set up.");
    return *current;
}

void set_current_battle(Battle_context* battle) {
    current = battle;
}

bool has_current_battle() {
    return current != nullptr;
}

void snap_to_battle_ground(qorVector& point) {
    if (!current || !current->scene) return;
    float height = 0.0f;
    qorBody_part* face = nullptr;
    current->scene->get_ground_height(point, height, &face);
    // The height counts only when a face was found; otherwise the point keeps its own z.
    if (face) point.z = height;
}

void check_mission_triggers(int event) {
    if (!current) return;
    const int index = current->template_index;
    if (index >= 0 && index < mission_template_count) mission_templates[index].triggers.check_all(event);
}

int current_network_role() {
    return program_context().session().network_role();
}
