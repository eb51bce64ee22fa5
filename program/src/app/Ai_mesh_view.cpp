#include "program/src/app/Ai_mesh_view.h"

#include "program/src/agents/Battle_ai_mesh.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/app/Scene_viewer.h"
#include "program/src/data/Site.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

namespace {

// The viewer runs no mission: a battle state of its own holds the mesh when none is current.
Battle_context& viewer_battle() {
    if (has_current_battle()) return current_battle();
    static Battle_context* own = new Battle_context;
    return *own;
}

void show_ai_mesh(Scene_viewer_build& build) {
    Battle_context& battle = viewer_battle();
    const int steep_cells = build.scene.terrain_height_grid ? terrain_generator.count_steep_cells() : 0;
    set_up_battle_ai_mesh(battle, build.scene, build.site, false, steep_cells);
    AI_mesh& mesh = battle.ai_mesh;
    mesh.selection_mode = ai_select_faces;
    mesh.select_all(ai_select_faces, false);
    for (const Mission_object& object : build.site.objects)
        if (object.meta_type == meta_type_entry_point && object.variation == 0) {
            if (AI_mesh_face* under = build.scene.find_ai_mesh_face(object.frame.o)) under->selected = 1;
            break;
        }
    rebuild_ai_debug_meshes(battle);
    // The vertex and edge marks take a plain white texel; the faces keep the font's white block.
    qorMaterial* plain = resource_manager.get_material("ui_default");
    qorEntity* shown = build.scene.create_entity(entity_type_static);
    for (std::unique_ptr<qorMesh>& debug : battle.ai_debug_meshes) {
        qorMesh* copy = qorMesh::create_copy(*debug);
        if (debug.get() != battle.ai_debug_meshes[2].get()) copy->set_material(plain);
        shown->add_mesh(copy);
    }
    shown->set_frame(qorFrame{});
}

} // namespace

void install_ai_mesh_view() {
    add_scene_viewer_step(show_ai_mesh);
}
