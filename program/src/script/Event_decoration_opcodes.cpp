// Meshes of the object whose event runs, decorated by its scripts: an agent's item being built (-50)
// takes vertex colours, copies of resource meshes and other materials; a prop being made (-40), an
// item (-50) and a map icon (-70) wear tableau materials. Rows of another event do nothing.
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_texts.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Tableau_manager.h"
#include "program/src/script/Trigger_events.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"

#include <algorithm>
#include <vector>

namespace {

// Each body compares its event with the run's id_word and returns without touching a mesh when
// they differ.
constexpr int item_event = -50;
constexpr int prop_event = -40;
constexpr int map_icon_event = -70;

// The expanded name of a string operand with its blanks made underscores; false after the check failed.
bool resource_name(const Opcode_call& call, int i, qorString& out) {
    // The id is checked before the text is read, and out is left alone on failure. A text "iron
    // helm" comes out as "iron_helm".
    if (!check_string_id(call.int_value(i), call.tag[i])) return false;
    std::string text = operand_text(call, i).c_str();
    std::replace(text.begin(), text.end(), ' ', '_');
    out = text.c_str();
    return true;
}

// The end is exclusive and both bounds are clamped, so 0 to meta_mesh_levels covers every level.
void set_meta_mesh_material(qorMeta_mesh& meta, qorMaterial* material, int first, int end) {
    for (int level = std::max(first, 0); level < std::min(end, meta_mesh_levels); ++level)
        for (qorMesh* mesh : meta.levels[level])
            mesh->set_material(material);
}

void set_subject_vertex_colour(Opcode_call& call) { // 1962
    if (call.context.id_word != item_event) return;
    qorMeta_mesh* meta = event_meta_mesh(item_event);
    if (!meta) return;
    // This is a position within each level, not a level number. It is kept in 64 bits until the
    // range test has passed, so a huge value cannot wrap to a valid index. Levels with too few
    // meshes are skipped.
    const std::int64_t index = call.value[0];
    for (std::vector<qorMesh*>& level : meta->levels)
        if (index >= 0 && index < static_cast<std::int64_t>(level.size()))
            level[static_cast<std::size_t>(index)]->set_vertex_colors(
                static_cast<std::uint32_t>(call.value[1]));
}

// One body serves two opcodes. The material name, when present, is operand 1 and pushes the level
// range from operands 1 and 2 to operands 2 and 3. Names are checked before the event, so a bad
// string id is caught in any run.
void add_subject_mesh_copies(Opcode_call& call) { // 1963, 1964
    const bool with_material = call.op.opcode() == op_add_subject_mesh_copies_with_material;
    qorString mesh_name, material_name;
    if (!resource_name(call, 0, mesh_name)) return;
    if (with_material && !resource_name(call, 1, material_name)) return;
    if (call.context.id_word != item_event) return;
    const int levels_at = with_material ? 2 : 1;
    const std::vector<qorMesh*> listed = resource_manager.find_lod_meshes(mesh_name.c_str());
    qorMaterial* material = with_material ? resource_manager.get_material(material_name.c_str()) : nullptr;
    qorMeta_mesh* meta = event_meta_mesh(item_event);
    if (!meta) return;
    // Levels beyond the listed meshes or the meta mesh's levels have nothing to copy or nowhere to go.
    const std::int64_t end_operand = call.value[levels_at + 1];
    // An end of zero or less means all listed meshes. With three listed and enough levels, 0 gives
    // 3, 2 gives 2 and 10 is cut to 3.
    const std::int64_t end = std::min<std::int64_t>(
        end_operand > 0 ? end_operand : static_cast<std::int64_t>(listed.size()),
        std::min<std::int64_t>(static_cast<std::int64_t>(listed.size()), meta_mesh_levels));
    // A negative first level starts at 0, and a first level at or past the end copies nothing.
    for (std::int64_t i = std::max<std::int64_t>(call.value[levels_at], 0); i < end; ++i) {
        // The listed mesh is copied so that setting a material below changes the copy and not the
        // shared resource. Mesh i goes to level i.
        qorMesh* copy = qorMesh::create_copy(*listed[static_cast<std::size_t>(i)]);
        if (material) copy->set_material(material);
        meta->add_mesh(static_cast<int>(i), copy);
    }
}

void set_subject_material(Opcode_call& call) { // 1978
    qorString name;
    if (!resource_name(call, 0, name) || call.context.id_word != item_event) return;
    qorMaterial* material = resource_manager.get_material(name.c_str());
    if (qorMeta_mesh* meta = event_meta_mesh(item_event)) {
        // Zero or less means up to the last level, so operands 1 and 0 dress everything except
        // level 0.
        const std::int64_t end = call.value[2] > 0 ? call.value[2] : meta_mesh_levels;
        // Clamping happens in 64 bits before the cast to int, so large operands cannot wrap into
        // the range.
        set_meta_mesh_material(*meta, material,
                               static_cast<int>(std::clamp<std::int64_t>(call.value[1], 0, meta_mesh_levels)),
                               static_cast<int>(std::min<std::int64_t>(end, meta_mesh_levels)));
    } else if (qorMesh* mesh = event_mesh(item_event)) {
        // Reached only when the event has no meta mesh; a single mesh has no levels, so the range
        // operands are ignored.
        mesh->set_material(material);
    }
}

// The opcode decides which event the row belongs to, and the row acts only when the run is for
// that same event. An opcode that is neither the item nor the prop one counts as the map icon's.
void set_subject_tableau(Opcode_call& call) { // 1981, 1982, 1983
    const int tableau = call.int_value(0);
    if (!check_tableau_id(tableau)) return;
    const int opcode = call.op.opcode();
    const int event = opcode == op_set_item_tableau   ? item_event
                      : opcode == op_set_prop_tableau ? prop_event
                                                      : map_icon_event;
    if (call.context.id_word != event) return;
    qorMesh* mesh = event_mesh(event);
    qorMeta_mesh* meta = event_meta_mesh(event);
    if (!mesh && !meta) return;
    // Asked for only once there is a mesh or meta mesh, so a row with nothing to dress requests no
    // tableau material.
    qorMaterial* material = Tableau_manager::get_material(tableau, call.int_value(1));
    // An item dresses every level; a prop its own mesh before its meta mesh; a map icon its mesh only.
    if (event == item_event && meta)
        set_meta_mesh_material(*meta, material, 0, meta_mesh_levels);
    else if (mesh)
        mesh->set_material(material);
    else if (event != map_icon_event)
        set_meta_mesh_material(*meta, material, 0, meta_mesh_levels);
}

} // namespace

// Two bodies are registered under several opcodes and tell them apart by call.op.opcode(). Another
// tableau opcode added here also needs its own case in set_subject_tableau, or it would be handled
// as a map icon.
void register_event_decoration_opcodes() {
    constexpr const char* family = "event decoration";
    register_opcode_body(op_set_subject_vertex_colour, set_subject_vertex_colour, family);
    register_opcode_body(op_add_subject_mesh_copies_with_material, add_subject_mesh_copies, family);
    register_opcode_body(op_add_subject_mesh_copies, add_subject_mesh_copies, family);
    register_opcode_body(op_set_subject_material, set_subject_material, family);
    register_opcode_body(op_set_item_tableau, set_subject_tableau, family);
    register_opcode_body(op_set_prop_tableau, set_subject_tableau, family);
    register_opcode_body(op_set_map_icon_tableau, set_subject_tableau, family);
}
