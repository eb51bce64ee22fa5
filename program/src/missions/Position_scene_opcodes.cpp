// Position registers against the battle's scene: the line of sight between two origins and the ground
// under one.
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "qor/scene/qorScene.h"

namespace {

// Script statements that measure position registers against the running mission's scene.
// checked_register turns an operand into a register pointer or null, mission_scene answers null
// without a mission, and the bodies do nothing further when what they need is null. One body
// serves both height opcodes and tells them apart by the opcode it was called with.
qorFrame* checked_register(const Opcode_call& call, int i) {
    const int reg = call.int_value(i);
    return check_register_id(reg) ? &position_registers()[reg] : nullptr;
}

qorScene* mission_scene() {
    return has_current_mission() ? current_mission().scene : nullptr;
}

void line_of_sight(Opcode_call& call) { // 707
    const qorFrame* a = checked_register(call, 0);
    const qorFrame* b = a ? checked_register(call, 1) : nullptr;
    if (!b) return;
    const qorScene* scene = mission_scene();
    // Without a scene the test fails; a refused register has already left with the result
    // untouched.
    call.result = scene && scene->is_line_clear(a->o, b->o, 100000.0f, nullptr);
}

void set_to_ground(Opcode_call& call) { // 791
    qorFrame* r = checked_register(call, 0);
    const qorScene* scene = r ? mission_scene() : nullptr;
    if (scene && current_mission().is_inside_scene_bounds(r->o)) r->o.z = scene->get_ground_height_at(r->o);
}

void store_height_above(Opcode_call& call) { // 792, 793
    const qorFrame* r = checked_register(call, 1);
    if (!r || !has_current_mission()) return;
    const qorScene* scene = mission_scene();
    float h = 0.0f;
    if (call.op.opcode() == op_store_height_above_ground) {
        if (!scene) return;
        h = scene->get_ground_height_at(r->o);
    } else if (scene && scene->terrain_height_grid) {
        // Without a scene or grid h stays 0 and the register's plain z is stored, where the ground
        // opcode stores nothing.
        h = scene->terrain_height_grid->sample(r->o.x, r->o.y);
    }
    // Scripts hold whole numbers: 2.5 above the ground with a multiplier of 100 is stored as 250.
    call.store(round_to_int64((r->o.z - h) * static_cast<float>(fixed_point_multiplier())));
}

} // namespace

void register_position_scene_opcodes() {
    constexpr const char* family = "position register";
    register_opcode_body(op_line_of_sight, line_of_sight, family);
    register_opcode_body(op_set_to_ground, set_to_ground, family);
    register_opcode_body(op_store_height_above_grid, store_height_above, family);
    register_opcode_body(op_store_height_above_ground, store_height_above, family);
}
