// The drawing language of tableau blocks: camera, projection, colours, lights, module meshes, map
// icons and nested tableaus placed into the tableau scene being drawn, and how the characters drawn
// into it are dressed. With no tableau being drawn every row does nothing once its checks ran.
#include "program/src/data/Map_icon.h"
#include "program/src/data/Module_resources.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_meshes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Tableau_manager.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"

namespace {

// Divides in double and narrows last: with a multiplier of 100, 150 gives 1.5. Callers test
// multiplier_usable first, since nothing here guards against a zero multiplier.
float fixed(const Opcode_call& call, int i) {
    return static_cast<float>(static_cast<double>(call.value[i]) /
                              static_cast<double>(fixed_point_multiplier()));
}

// A fixed-point factor where 0 stands for 1; false (after the multiplier's warning) when it cannot be
// divided.
bool factor_or_one(const Opcode_call& call, int i, float& out) {
    // out is set on every path. An operand of 0 succeeds without looking at the multiplier, so
    // success does not prove that the multiplier is usable.
    out = 1.0f;
    if (call.value[i] == 0) return true;
    if (!multiplier_usable()) return false;
    out = fixed(call, i);
    return true;
}

void add_tableau_mesh(Opcode_call& call) { // 1980
    const int tableau = call.int_value(0);
    const int reg = call.int_value(2);
    if (!check_tableau_id(tableau) || !check_register_id(reg)) return;
    float scale;
    if (!tableau_manager.current() || !factor_or_one(call, 3, scale)) return;
    // The mesh is created last, once nothing can return early, because place_mesh takes ownership
    // of it and also copes with null.
    tableau_manager.place_mesh(create_tableau_mesh(tableau, call.int_value(1)), position_registers()[reg],
                               scale);
}

// The block can only turn the flag on; prepare_scene turns it off before the next run, and
// fill_context reports it to the renderer.
void set_tableau_no_depth(Opcode_call&) { // 1984
    if (tableau_manager.current()) tableau_manager.no_depth = true;
}

void set_tableau_clear_colour(Opcode_call& call) { // 1985
    // Keeps the low 32 bits of the operand, so -1 becomes 0xFFFFFFFF.
    if (Tableau_scene* scene = tableau_manager.current())
        scene->clear_colour = static_cast<std::uint32_t>(call.value[0]);
}

void set_tableau_ambient(Opcode_call& call) { // 1987
    Tableau_scene* scene = tableau_manager.current();
    if (!scene || !multiplier_usable()) return;
    // The values are not clamped: with a multiplier of 100, an operand of 250 gives 2.5.
    // fill_context later uses this colour for both the ambient and the ground ambient.
    scene->ambient_colour = {fixed(call, 0), fixed(call, 1), fixed(call, 2), 1.0f};
}

void set_tableau_camera(Opcode_call& call) { // 1988
    const int reg = call.int_value(0);
    if (!check_register_id(reg)) return;
    if (Tableau_scene* scene = tableau_manager.current()) {
        scene->camera.frame = position_registers()[reg];
        // The frustum is recomputed after the frame is replaced, so that it matches the new view.
        scene->camera.update_frustum();
    }
}

// Sets a view window centred on the camera's axis. Operands 1 and 2 are its full width and height:
// with a multiplier of 100, a width of 200 gives left -1 and right 1.
void set_tableau_projection(Opcode_call& call) { // 1989
    Tableau_scene* scene = tableau_manager.current();
    if (!scene || !multiplier_usable()) return;
    qorCamera& camera = scene->camera;
    // The operand is inverted: any nonzero value turns perspective off.
    camera.perspective = call.value[0] != 0 ? 0 : 1;
    const float width = fixed(call, 1), height = fixed(call, 2);
    camera.left = -width / 2.0f;
    camera.right = width / 2.0f;
    camera.top = height / 2.0f;
    camera.bottom = -height / 2.0f;
    camera.near = fixed(call, 3);
    camera.far = fixed(call, 4);
    camera.update_frustum();
}

// Serves both light opcodes, which share the same operands: a register, then red, green and blue
// in fixed point. The colour is not clamped, and for a point light its sum also sets the range.
void add_tableau_light(Opcode_call& call) { // 1990, 1991
    const int reg = call.int_value(0);
    if (!check_register_id(reg) || !tableau_manager.current() || !multiplier_usable()) return;
    const qorVector colour{fixed(call, 1), fixed(call, 2), fixed(call, 3), 0.0f};
    if (call.op.opcode() == op_add_tableau_point_light)
        tableau_manager.add_point_light(position_registers()[reg], colour);
    else
        tableau_manager.add_directional_light(position_registers()[reg], colour);
}

// Serves the plain and the coloured opcode. An alpha operand of 0 stands for 1, so it leaves the
// mesh's vertex alpha alone rather than hiding it; a faint mesh needs a small nonzero value.
void add_tableau_module_mesh(Opcode_call& call) { // 1992, 1993
    const int mesh = call.int_value(0);
    const int reg = call.int_value(1);
    if (!check_mesh_id(mesh) || !check_register_id(reg)) return;
    float scale, alpha;
    if (!tableau_manager.current() || !factor_or_one(call, 2, scale) || !factor_or_one(call, 3, alpha))
        return;
    // Operand 4 is read for the coloured opcode alone; -1 tells draw_module_mesh to keep the
    // mesh's own colours.
    const std::int64_t colour = call.op.opcode() == op_add_tableau_coloured_mesh ? call.value[4] : -1;
    tableau_manager.draw_module_mesh(mesh, position_registers()[reg], {scale, scale, scale, 0.0f}, alpha,
                                     colour);
}

// The scale comes per axis from the second register's origin, in fixed point like the operands.
void add_tableau_mesh_scaled(Opcode_call& call) { // 2000
    const int mesh = call.int_value(0);
    const int reg = call.int_value(1);
    const int scale_reg = call.int_value(2);
    if (!check_mesh_id(mesh) || !check_register_id(reg) || !check_register_id(scale_reg)) return;
    float alpha;
    // The multiplier is tested on its own because factor_or_one skips that test when the alpha
    // operand is 0, while the scale below is divided by it in any case.
    if (!tableau_manager.current() || !multiplier_usable() || !factor_or_one(call, 3, alpha)) return;
    // Unlike a scale operand, 0 does not stand for 1 here: an origin of (100, 200, 0) with a
    // multiplier of 100 scales by 1, 2 and 0.
    const qorVector& o = position_registers()[scale_reg].o;
    const auto m = static_cast<float>(fixed_point_multiplier());
    tableau_manager.draw_module_mesh(mesh, position_registers()[reg], {o.x / m, o.y / m, o.z / m, 0.0f},
                                     alpha, call.value[4]);
}

void add_tableau_map_icon(Opcode_call& call) { // 1994
    const int icon = call.int_value(0);
    const int reg = call.int_value(1);
    if (!check_map_icon_id(icon) || !check_register_id(reg)) return;
    float scale;
    if (!tableau_manager.current() || !factor_or_one(call, 2, scale)) return;
    const qorMesh* mesh = module_get_mesh(map_icons[static_cast<std::size_t>(icon)].mesh_name.c_str());
    // The module's mesh is shared, so a copy is placed: place_mesh takes ownership and may scale
    // the vertices.
    if (mesh) tableau_manager.place_mesh(qorMesh::create_copy(*mesh), position_registers()[reg], scale);
}

void set_tableau_equipment_mask(Opcode_call& call) { // 1997
    if (Tableau_scene* scene = tableau_manager.current()) scene->equipment.mask = call.int_value(0);
}

// Resetting the count is enough: the old kinds stay in the array until later appends overwrite
// them from index 0.
void clear_tableau_items(Opcode_call&) { // 1998
    if (Tableau_scene* scene = tableau_manager.current()) scene->equipment.count = 0;
}

void add_tableau_item(Opcode_call& call) { // 1999
    Tableau_scene* scene = tableau_manager.current();
    // The list holds ten: later appends are ignored.
    if (!scene || scene->equipment.count >= tableau_item_list_size) return;
    // The count is both the next free index and the length: the first append writes kinds[0] and
    // leaves 1. The item kind itself is not checked here.
    scene->equipment.kinds[scene->equipment.count++] = call.int_value(0);
}

} // namespace

// The light pair and the module mesh pair share a body that tells its opcodes apart at run time.
// Another opcode registered on one of them would get the fallback: a directional light, or a mesh
// without a colour.
void register_tableau_opcodes() {
    constexpr const char* family = "tableau drawing";
    register_opcode_body(op_add_tableau_mesh, add_tableau_mesh, family);
    register_opcode_body(op_set_tableau_no_depth, set_tableau_no_depth, family);
    register_opcode_body(op_set_tableau_clear_colour, set_tableau_clear_colour, family);
    register_opcode_body(op_set_tableau_ambient, set_tableau_ambient, family);
    register_opcode_body(op_set_tableau_camera, set_tableau_camera, family);
    register_opcode_body(op_set_tableau_projection, set_tableau_projection, family);
    register_opcode_body(op_add_tableau_point_light, add_tableau_light, family);
    register_opcode_body(op_add_tableau_sun_light, add_tableau_light, family);
    register_opcode_body(op_add_tableau_module_mesh, add_tableau_module_mesh, family);
    register_opcode_body(op_add_mesh_to_tableau, add_tableau_mesh_scaled, family);
    register_opcode_body(op_add_tableau_coloured_mesh, add_tableau_module_mesh, family);
    register_opcode_body(op_add_tableau_map_icon, add_tableau_map_icon, family);
    register_opcode_body(op_set_tableau_equipment_mask, set_tableau_equipment_mask, family);
    register_opcode_body(op_clear_tableau_items, clear_tableau_items, family);
    register_opcode_body(op_add_tableau_item, add_tableau_item, family);
}
