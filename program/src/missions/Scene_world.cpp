// The battle's world: the scene sized to the site, its ground, the interior mesh and the walls that
// keep agents near the playable area.
#include "program/src/data/Game.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Mission.h"
#include "qor/core/qorError.h"
#include "qor/core/qorMath.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/Terrain_generator.h"

#include <cmath>

namespace {

constexpr std::uint32_t ground_quad_flags = 1;
constexpr std::uint32_t wall_flags = 0x1000C;
// The boundary walls reach from 50 units below zero to 100 above it, whatever the height of the
// ground.
constexpr float wall_bottom = -50.0f;
constexpr float wall_top = 100.0f;
constexpr float interior_radius = 100000.0f;

qorVector point(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// Registers a part as a static body of the scene, carried through the frame first.
void register_static(qorScene& scene, qorBody_part* part, const qorFrame& frame) {
    // The part is moved into scene coordinates before it is registered, so the frame has to be
    // final when this is called.
    part->transform(frame);
    scene.register_body(part, frame, false);
}

} // namespace

// Valid indices run from 0 to scene_count - 1, plus scene_count itself once the spare record is
// taken: with 10 scenes, index 10 passes only then.
Site& scene_site(int index) {
    // The spare record after the module's scenes counts once a server's scene was read into it.
    if (!current_game || index < 0 ||
        index >= current_game->scene_count + (current_game->spare_scene_taken ? 1 : 0))
        fatal_error("Scene index %d is out of range", index);
    return current_game->scenes[index];
}

// Gives the smallest n for which 3 * 2^n covers the extent: 100 / 3 is 33.3, its log2 is 5.06, so
// n is 6 and 3 * 64 = 192. The extent must be above zero. The one-unit margins added by
// create_scene_world keep it at 2 or more, for which the result is 0 or higher.
int scene_grid_exponent(float extent) {
    return ceil_to_int(std::log2(extent / 3.0f));
}

void Mission::clear_physics_body_links() {
    // Agents' proxies are their own and go with them; entities only point at bodies the physics
    // manager owns.
    if (scene) {
        // Entities still waiting to join the scene can hold a body pointer as well, so both lists
        // are cleared.
        for (qorEntity* entity : scene->active_entities)
            entity->rigid_body = nullptr;
        for (qorEntity* entity : scene->pending_entities)
            entity->rigid_body = nullptr;
    }
    // The link is dropped only when it points at this mission's scene; one set for another scene
    // stays.
    if (physics_manager().ground_scene == scene) physics_manager().ground_scene = nullptr;
    // The generated ground's body goes with the world, not with the next generation.
    terrain_generator.ground_body = nullptr;
}

// Settles the bounds first, because the scene's constructor needs them, and registers the ground
// last, because that needs the scene.
void Mission::create_scene_world(int site_index) {
    Site& site = scene_site(site_index);
    float low[2], high[2];
    qorBody_part* ground = nullptr;
    // Outdoor ground is not made here: the pointer stays null, so this function neither sets a
    // manifold nor registers a body for such a site.
    if (site.flags & site_flag_outdoor_terrain) {
        low[0] = playable_min_x - 1.0f;
        low[1] = playable_min_y - 1.0f;
        high[0] = playable_max_x + 1.0f;
        high[1] = playable_max_y + 1.0f;
    } else if (!site.body_name.equals_c_string("none")) {
        if (resource_manager.bodies.empty()) fatal_error("Unable to find body %s", site.body_name.c_str());
        // The part placed and measured here is a clone, which keeps the body held by the resource
        // manager as it was loaded.
        ground = resource_manager.get_body(site.body_name.c_str())->clone_part();
        ground->transform(qorFrame{});
        qorVector min_corner, max_corner;
        ground->compute_min_corner(min_corner);
        ground->compute_max_corner(max_corner);
        low[0] = min_corner.x - 1.0f;
        low[1] = min_corner.y - 1.0f;
        high[0] = max_corner.x + 1.0f;
        high[1] = max_corner.y + 1.0f;
    } else {
        low[0] = playable_min_x - 1.0f;
        low[1] = playable_min_y - 1.0f;
        high[0] = playable_max_x + 1.0f;
        high[1] = playable_max_y + 1.0f;
        // With no body named, a flat quad at height zero serves as ground. A playable area from 0
        // to 100 gives corners at -1 and 101, the same margin as the scene itself.
        auto* quad = new qorQuad(point(low[0], low[1], 0.0f), point(high[0], low[1], 0.0f),
                                 point(high[0], high[1], 0.0f), point(low[0], high[1], 0.0f));
        quad->flags = ground_quad_flags;
        ground = quad;
    }
    const int n = scene_grid_exponent(high[0] - low[0]);
    const int m = scene_grid_exponent(high[1] - low[1]);
    scene = new qorScene(low[0], low[1], high[0], high[1], n, m, mission_clock);
    physics_manager().ground_scene = scene;
    if (ground) {
        scene->set_collision_manifold(new qorManifold);
        register_static(*scene, ground, qorFrame{});
    }
}

// Needs the scene from create_scene_world. With no scene, or a mesh named "none", the list stays
// empty and the entity null.
void Mission::create_interior_mesh(int site_index) {
    Site& site = scene_site(site_index);
    interior_meshes.clear();
    interior_entity = nullptr;
    if (site.mesh_name.equals_c_string("none") || !scene) return;
    const std::vector<qorMesh*> found = resource_manager.find_mesh_variants(site.mesh_name.c_str());
    if (found.empty()) fatal_error("Error unable to find interior mesh %s", site.mesh_name.c_str());
    interior_entity = scene->create_entity(entity_type_strategic);
    for (qorMesh* mesh : found) {
        // The entity and interior_meshes share the same copy, so a change made through the list
        // shows on the entity.
        qorMesh* copy = qorMesh::create_copy(*mesh);
        interior_meshes.push_back(copy);
        interior_entity->add_mesh(copy);
    }
    interior_entity->set_radius(interior_radius, false);
}

// Encloses the playable rectangle in a square whose side is the longer of its two dimensions. For
// x from 0 to 200 and y from 50 to 150 the side is 200, so the far y wall stands at 250, 100 units
// beyond the playable edge.
void Mission::add_boundary_walls() {
    if (!scene) return;
    const float width = playable_max_x - playable_min_x;
    const float height = playable_max_y - playable_min_y;
    const float s = std::max(width, height);
    const float r = s / 2.0f;
    // The square starts at the rectangle's own corner: anchored on x for both axes it would cut into
    // a rectangle whose minimum y lies below its minimum x.
    const float qx = playable_min_x;
    const float qy = playable_min_y;
    struct Wall {
        float turn_degrees;
        float x, y;
    };
    // In order: the walls at maximum x, minimum x, minimum y and maximum y. The quad is built
    // along local x, and the turns bring its local -y side to face the inside of the square.
    const Wall walls[4] = {
        {-90.0f, qx + s, qy + r}, {90.0f, qx, qy + r}, {180.0f, qx + r, qy}, {0.0f, qx + r, qy + s}};
    for (const Wall& wall : walls) {
        qorFrame frame;
        frame.rotate_about_z(wall.turn_degrees * static_cast<float>(M_PI) / 180.0f);
        frame.o = {wall.x, wall.y, 0.0f, 1.0f};
        auto* quad = new qorQuad(point(-r, 0.0f, wall_bottom), point(r, 0.0f, wall_bottom),
                                 point(r, 0.0f, wall_top), point(-r, 0.0f, wall_top));
        quad->flags = wall_flags;
        register_static(*scene, quad, frame);
    }
}

// Returns null without a scene or a game. Colour and offset come from values the scripts left in
// the game record, so they must be set before the call.
Scene_light* Mission::add_scene_light(float flicker_amount, float flicker_scale) {
    if (!scene || !current_game) return nullptr;
    const Game& game = *current_game;
    Scene_light* light = scene->add_light();
    light->construct();
    light->kind = scene_light_point;
    for (int k = 0; k < 3; ++k)
        light->diffuse[k] = light->specular[k] = game.script_light_colour[k];
    const qorVector offset{game.script_light_offset[0], game.script_light_offset[1],
                           game.script_light_offset[2], 1.0f};
    // The offset is relative to the spawn frame and turns with it; it is not a world position.
    light->set_position(transform_point_by_frame(game.spawn_frame, offset));
    light->flicker_amount = flicker_amount;
    light->flicker_scale = flicker_scale;
    // Runs after the colour and both flicker values are in place.
    light->update_intensity();
    return light;
}
