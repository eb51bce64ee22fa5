#include "program/src/agents/Battle_context.h"

#include "program/src/agents/Agent_steps.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMesh.h"

Battle_services battle_services;
Agent_steps agent_steps;
float animation_time_step = 0.01f;

namespace {

Battle_context* current = nullptr;

} // namespace

Battle_context::Battle_context() {
    agent_grid.init(1.5f, 8, 8);
}

Battle_context::~Battle_context() = default;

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

int current_network_role() {
    return program_context().network().network_role();
}
