/*
 * Gives a battle's scene its navigation mesh and makes agents let go of faces that are about to
 * disappear. Set-up starts from the block stored with the site, and for some terrain sites then
 * replaces or empties the result. The mesh belongs to the Battle_context and the scene is handed
 * only its address, so the battle's mesh must stay in place while the scene uses it. Agents hold
 * plain pointers to faces, which forget_ai_mesh_face clears without touching the mesh itself.
 */
#include "program/src/agents/Battle_ai_mesh.h"

#include "program/src/agents/Battle_context.h"
#include "program/src/data/Site.h"
#include "qor/core/qorError.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"

#include <string>

void set_up_battle_ai_mesh(Battle_context& battle, qorScene& scene, Site& site, bool user_scene,
                           int steep_cells) {
    AI_mesh& mesh = battle.ai_mesh;
    if (current_network_role() == role_client) {
        // A client follows the host's agents and searches no paths.
        mesh.clear();
        scene.set_ai_mesh(nullptr);
        return;
    }
    site.ai_mesh_stream.rewind();
    qorString error;
    // A scene file without a navigation block (or no scene file) leaves the scene without a mesh; only
    // a block that is there can be bad.
    if (site.ai_mesh_stream.buffer.length() == 0) {
        mesh.clear();
    } else if (!mesh.read(site.ai_mesh_stream, &error)) {
        const std::string file = std::string(site.id.c_str()) + ".sco";
        if (!user_scene) fatal_error("Bad AI mesh in %s: %s", file.c_str(), error.c_str());
        post_warning_line("Bad AI mesh in %s: %s; the scene has none.", file.c_str(), error.c_str());
    }
    mesh.update_derived_data();
    constexpr std::uint32_t rebuilt = site_flag_outdoor_terrain | site_flag_terrain_from_map;
    // Both flags must be set; with one alone the mesh read from the site stays.
    if ((site.flags & rebuilt) == rebuilt) {
        if (steep_cells < ai_mesh_min_steep_cells || !scene.terrain_height_grid) {
            mesh.clear();
        } else {
            mesh.build_from_terrain(*scene.terrain_height_grid, 3);
            // The earlier pass worked on the mesh just replaced, so the derived data is computed
            // again for the new faces, before the edge costs.
            mesh.update_derived_data();
            mesh.compute_edge_costs();
        }
    }
    scene.set_ai_mesh(&mesh);
}

void rebuild_ai_debug_meshes(Battle_context& battle) {
    static const char* const names[3] = {"AI_vertex_mesh", "AI_edge_mesh", "AI_face_mesh"};
    for (int i = 0; i < 3; ++i)
        if (!battle.ai_debug_meshes[i]) {
            battle.ai_debug_meshes[i] = std::make_unique<qorMesh>();
            battle.ai_debug_meshes[i]->name = names[i];
        }
    battle.ai_mesh.build_face_debug_mesh(*battle.ai_debug_meshes[2]);
    battle.ai_mesh.build_edge_debug_mesh(*battle.ai_debug_meshes[1]);
    battle.ai_mesh.build_vertex_debug_mesh(*battle.ai_debug_meshes[0]);
    for (std::unique_ptr<qorMesh>& mesh : battle.ai_debug_meshes)
        mesh->compute_bounding_box();
}

void forget_ai_mesh_face(Battle_context& battle, const AI_mesh_face* face) {
    for (int id = 0; id < battle.agents.count; ++id) {
        if (!battle.agents.is_valid(id)) continue;
        Agent& agent = *battle.agents.record_at(id);
        Agent_ai& ai = agent.ai;
        if (!face) {
            // The whole mesh goes: no face, no path, and the face is looked up again on the next
            // check wherever the agent stands.
            agent.ai_mesh_face = nullptr;
            agent.ai_mesh_check_position = {100000.0f, 10000.0f, 100000.0f, 0.0f};
            ai.goal_face = nullptr;
            ai.path_goal_face = nullptr;
            for (int i = 0; i < ai.path_count && i < ai_path_capacity; ++i)
                ai.path_faces[i] = nullptr;
            ai.path_count = 0;
            ai.path_cursor = 0;
            // Must be tested before path_valid is cleared below, or an agent that was following a
            // path would not ask for a new one.
            if (ai.path_valid != 0) ai.path_request = 1;
            ai.path_valid = 0;
            continue;
        }
        if (agent.ai_mesh_face == face) agent.ai_mesh_face = nullptr;
        if (ai.goal_face == face) ai.goal_face = nullptr;
        if (ai.path_goal_face == face) ai.path_goal_face = nullptr;
        // The entry is emptied in place and path_count stays as it is, so a path can hold null
        // entries afterwards.
        for (const AI_mesh_face*& entry : ai.path_faces)
            if (entry == face) entry = nullptr;
    }
}
