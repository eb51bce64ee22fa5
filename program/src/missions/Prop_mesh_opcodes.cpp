// The first mesh of a prop instance for scripts: its level of detail, its vertex animation (a time
// shown, or frames played once or looping over mission time) and its materials; and a group of
// navigation faces moved as one, for props that carry walkable ground.
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Script_variables.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "qor/core/qorRounding.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorEntity.h"

namespace {

// The prop instance of operand i after its check, with its entity; null when either is missing.
qorEntity* prop_entity(const Opcode_call& call, int i) {
    const Mission_object_record* object = running_prop(call.int_value(i));
    if (!object) object = checked_prop(call, i); // reports
    return object ? object->entity : nullptr;
}

qorMeta_mesh* first_mesh(qorEntity* entity) {
    return entity && !entity->meta_meshes.empty() ? entity->meta_meshes.front() : nullptr;
}

qorMeta_mesh* prop_mesh(const Opcode_call& call, int i) {
    return first_mesh(prop_entity(call, i));
}

void move_ai_mesh_group(Opcode_call& call) { // 2550
    const int reg = call.int_value(1);
    if (!check_register_id(reg) || !has_current_mission()) return;
    AI_mesh& mesh = current_mission().ai_mesh;
    const qorVector& by = position_registers()[reg].o;
    const qorVector offset{by.x, by.y, by.z, 0.0f};
    // The records' scratch numbers mark what has moved: a corner or side shared by faces of the group
    // moves once.
    for (AI_mesh_vertex* v = mesh.first_vertex(); v; v = v->next)
        v->index = 0;
    for (AI_mesh_edge* e = mesh.first_edge(); e; e = e->next)
        e->index = 0;
    const std::int64_t group = call.value[0];
    for (AI_mesh_face* face = mesh.first_face(); face; face = face->next) {
        if (face->group != group) continue;
        for (int i = 0; i < face->num_vertices && i < 4; ++i) {
            if (AI_mesh_vertex* v = face->vertices[i]; v && !v->index) {
                v->position = v->position.add(offset);
                v->index = 1;
            }
            if (AI_mesh_edge* e = face->edges[i]; e && !e->index) {
                e->midpoint = e->midpoint.add(offset);
                e->index = 1;
            }
        }
        face->centre = face->centre.add(offset);
    }
}

void set_level(Opcode_call& call) { // 2600
    qorMeta_mesh* mesh = prop_mesh(call, 0);
    const std::int64_t level = call.value[1];
    if (mesh && level >= -1 && level < mesh->level_count)
        mesh->forced_level = static_cast<std::int32_t>(level);
}

void set_animation_time(Opcode_call& call) { // 2610
    if (qorEntity* entity = prop_entity(call, 0))
        entity->set_mesh_anim_time(static_cast<float>(call.value[1]));
}

void play_animation(Opcode_call& call) { // 2611, 2612
    qorMeta_mesh* mesh = prop_mesh(call, 0);
    if (!mesh) return;
    const float seconds = static_cast<float>(static_cast<double>(call.value[3]) * 0.001);
    const int mode = call.op.opcode() == op_play_prop_mesh_animation ? meta_anim_once : meta_anim_repeat;
    mesh->set_animation(mode, static_cast<float>(call.value[1]), static_cast<float>(call.value[2]), seconds);
}

// The values of a prop's first mesh that 2615 and 2616 store, the body's and the runner's read.
std::int64_t animation_progress(const qorMeta_mesh& mesh) { // 2615
    const float progress = mesh.anim_mode > meta_anim_off ? mesh.get_animation_progress() : 0.0f;
    return truncate_to_int64(progress * 100.0f);
}

// The first mesh's time read in place (get_vertex_animation_time's rule).
std::int64_t animation_time(const qorMeta_mesh& mesh) { // 2616
    const float time =
        mesh.level_count > 0 && !mesh.levels[0].empty() ? mesh.levels[0].front()->anim_time : 0.0f;
    return round_half_down_to<std::int32_t>(time); // as round_to_int
}

template <std::int64_t (*value)(const qorMeta_mesh&)> void store_mesh_value(Opcode_call& call) {
    if (const qorMeta_mesh* mesh = prop_mesh(call, 1)) call.store(value(*mesh));
}

// Read in every frame of an animated prop's script: the runner reads it itself (Object_read) for a
// prop instance in use with a mesh; any other id or a prop without a mesh goes to the body, which
// reports the one and stores nothing for the other.
template <std::int64_t (*value)(const qorMeta_mesh&)>
bool read_mesh_value(std::int64_t prop, std::int64_t, std::int64_t& out) {
    const Mission_object_record* object = running_prop(static_cast<std::int32_t>(prop));
    const qorMeta_mesh* mesh = object ? first_mesh(object->entity) : nullptr;
    if (!mesh) return false;
    out = value(*mesh);
    return true;
}

void set_material(Opcode_call& call) { // 2617
    qorMeta_mesh* mesh = prop_mesh(call, 0);
    if (!check_string_id(call.int_value(2), call.tag[2]) || !mesh) return;
    qorString name = operand_text(call, 2);
    name.spaces_to_underscores();
    qorMaterial* material = resource_manager.get_material(name.c_str());
    if (!material) return;
    const std::int64_t index = call.value[1];
    for (int level = 0; level < mesh->level_count && level < meta_mesh_levels; ++level) {
        std::vector<qorMesh*>& parts = mesh->levels[level];
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (index < 0 || static_cast<std::size_t>(index) == i) parts[i]->set_material(material);
    }
}

} // namespace

void register_prop_mesh_opcodes() {
    constexpr const char* family = "prop mesh";
    register_opcode_body(op_move_ai_mesh_group, move_ai_mesh_group, family);
    register_opcode_body(op_set_prop_mesh_level, set_level, family);
    register_opcode_body(op_set_prop_mesh_time, set_animation_time, family);
    register_opcode_body(op_play_prop_mesh_animation, play_animation, family);
    register_opcode_body(op_loop_prop_mesh_animation, play_animation, family);
    register_opcode_body(op_store_prop_mesh_progress, store_mesh_value<animation_progress>, family,
                         handler_read_object, read_mesh_value<animation_progress>);
    register_opcode_body(op_store_prop_mesh_time, store_mesh_value<animation_time>, family,
                         handler_read_object, read_mesh_value<animation_time>);
    register_opcode_body(op_set_prop_mesh_material, set_material, family);
}
