// The edit mode's view of what it edits beside the props: the navigation mesh as three coloured meshes
// (marks, lines, shading) and the water level as a translucent plane.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_entities.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/Terrain_code.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

namespace {

constexpr float overlay_radius = 100000.0f;
constexpr float water_plane_half_side = 1000.0f;
constexpr std::uint32_t water_plane_colour = 0x663333FF;
constexpr const char* overlay_material = "vertex_color_blend_mat";
constexpr const char* highlight_material = "vertex_color_add_mat";
// The edit cursor's reach (its arrows stand out from the selection) and the hover's and preview's.
constexpr float edit_cursor_radius = 290.5f;
constexpr float highlight_radius = 33.5f;

qorMesh* overlay_mesh() {
    auto* mesh = new qorMesh;
    // Without any pack (the headless tools) the overlays have no material.
    if (!resource_manager.materials.empty())
        mesh->set_material(resource_manager.get_material(overlay_material));
    return mesh;
}

// Vertex marks, edge lines and face shading, in the entity's mesh order.
void build_ai_mesh_display(AI_mesh& ai_mesh, qorEntity& entity) {
    if (entity.meshes.size() < 3 || resource_manager.materials.empty()) return;
    ai_mesh.build_vertex_debug_mesh(*entity.meshes[0]);
    ai_mesh.build_edge_debug_mesh(*entity.meshes[1]);
    ai_mesh.build_face_debug_mesh(*entity.meshes[2]);
}

} // namespace

void Mission::create_edit_overlays() {
    if (!scene) return;
    if (!ai_mesh_entity) {
        ai_mesh_entity = scene->create_entity(entity_type_strategic);
        for (int i = 0; i < 3; ++i)
            ai_mesh_entity->add_mesh(overlay_mesh());
        build_ai_mesh_display(ai_mesh, *ai_mesh_entity);
        // Both overlays span the scene: their box, which the scene's view test reads, is rebuilt as wide
        // as their radius. Left as their meshes were when added (a point at the scene's origin), it
        // culled them whenever that point was out of view.
        ai_mesh_entity->set_radius(overlay_radius, true);
        ai_mesh_entity->visible = 0;
    }
    if (!water_plane_entity) {
        water_plane_entity = scene->create_entity(entity_type_strategic);
        qorMesh* plane = overlay_mesh();
        const float h = water_plane_half_side;
        const qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
        const qorVector corners[4] = {{-h, -h, water_level, 1.0f},
                                      {h, -h, water_level, 1.0f},
                                      {h, h, water_level, 1.0f},
                                      {-h, h, water_level, 1.0f}};
        for (const qorVector& corner : corners)
            plane->add_vertex(plane->add_position(corner), 0.0f, 0.0f, water_plane_colour, up);
        plane->add_face(0, 1, 2);
        plane->add_face(0, 2, 3);
        // Its geometry moves with the water level the author sets.
        plane->draw_state.vertex_dynamic = 1;
        plane->draw_state.index_dynamic = 1;
        plane->compute_bounding_box();
        water_plane_entity->add_mesh(plane);
        water_plane_entity->set_radius(overlay_radius, true);
    }
    // Shown at every entry: leaving the edit mode hides it.
    water_plane_entity->visible = 1;
    // The edit cursor's and the hover's highlights are drawn over what they light.
    for (qorEntity** entity : {&edit_cursor_entity, &hover_entity, &preview_entity}) {
        if (*entity) continue;
        *entity = scene->create_entity(entity_type_strategic);
        if (entity != &preview_entity) {
            qorMesh* highlight = new qorMesh;
            if (!resource_manager.materials.empty())
                highlight->set_material(resource_manager.get_material(highlight_material));
            highlight->draw_state.vertex_dynamic = 1;
            highlight->draw_state.index_dynamic = 1;
            (*entity)->add_mesh(highlight);
        }
        // The highlight stays the cursor's first mesh: the selection is drawn into it.
        if (entity == &edit_cursor_entity)
            if (const qorMesh* cursor = resource_manager.find_mesh("edit_cursor"))
                (*entity)->add_mesh(qorMesh::create_copy(*cursor));
        (*entity)->set_radius(entity == &edit_cursor_entity ? edit_cursor_radius : highlight_radius, false);
        (*entity)->visible = 0;
    }
    if (Agent* player = agent_at(player_agent)) player->set_head_meshes_render_mask_full();
}

void Mission::apply_object_frame_and_scale(int object) {
    if (!mission_objects.is_valid(object)) return;
    Mission_object_record& record = *mission_objects.record_at(object);
    if (!record.entity) return;
    record.entity->set_frame_and_scale(record.frame,
                                       {record.scale[0], record.scale[1], record.scale[2], 0.0f});
    record.entity->update_bounds();
}

void Mission::create_ai_mesh() {
    if ((site_flags & site_flag_outdoor_terrain) == 0 || !scene || !scene->terrain_height_grid) return;
    Terrain_code code;
    code.parse(scene_site(site).terrain_code.c_str());
    const int step = (code.words[5] & 0x3u) == 0 ? 3 : 2;
    ai_mesh.build_from_terrain(*scene->terrain_height_grid, step);
    ai_mesh.update_derived_data();
    if (ai_mesh_entity) build_ai_mesh_display(ai_mesh, *ai_mesh_entity);
}

void Mission::collect_preview_meshes(int meta_type, int kind, int& variant, std::vector<qorMesh*>& meshes,
                                     qorMeta_mesh*& mesh_set) const {
    meshes.clear();
    mesh_set = nullptr;
    // The object the kind would add, its looks chosen as the scene's objects' are.
    const char* name = mission_object_kind_name(meta_type, kind);
    const bool named = meta_type == static_cast<int>(meta_type_entry_point) ||
                       meta_type == static_cast<int>(meta_type_passage);
    if (!name && !named) return;
    Mission_object_record object;
    object.fill(meta_type, kind, variant, qorFrame{}, name);
    Object_looks looks;
    choose_object_looks(object, looks);
    variant = object.variation_id;
    mesh_set = looks.mesh_set;
    if (looks.item_mesh) meshes.push_back(looks.item_mesh);
    if (looks.mesh_name[0] && !resource_manager.meshes.empty())
        meshes = resource_manager.find_mesh_variants(looks.mesh_name);
}
