/*
 * Builds a viewed scene's ground with the shared terrain generator, or hands over to the flat
 * ground. The generator is a global, so it is reset before it takes this scene's code, colours and
 * outer terrain; objects are lifted only after generation, when the height grid can be sampled.
 */
#include "program/src/app/Terrain_preview.h"

#include "program/src/app/Scene_viewer.h"
#include "program/src/data/Site.h"
#include "program/src/data/Site_ground.h"
#include "qor/render/Scene_light.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorScene.h"

#include <algorithm>

void build_outdoor_terrain(Scene_viewer_build& build) {
    Site& site = build.site;
    Terrain_code code;
    code.parse(site.terrain_code.c_str());
    const float low = std::min(std::min(site.min_corner[0], site.max_corner[0]),
                               std::min(site.min_corner[1], site.max_corner[1]));
    // Corners (-20, 5) and (80, 90) give a low of -20 and so the flat ground. Written as !(low >=
    // 0) the test also catches a low that is NaN.
    if (!(site.flags & site_flag_outdoor_terrain) || site.terrain_code.length() < 3 || !(low >= 0.0f)) {
        build_flat_ground(build);
        return;
    }
    qorScene& scene = build.scene;
    Terrain_generator& g = terrain_generator;
    g.reset();
    g.code = code;
    g.code.words[3] &= ~(1u << 30); // shade_occluded: not for generation
    g.ambient_colour = scene.ambient_colour;
    if (!scene.lights.empty()) g.sun_colour = scene.lights.front()->get_diffuse();
    g.outer_terrain_name = site.outer_terrain;
    generate_site_ground(g, scene, site);
    // Objects made for the scene stand on the ground: none sinks into it (the camera circles the
    // first entry point, the figure stands there).
    if (const Terrain_height_grid* grid = scene.terrain_height_grid)
        for (Mission_object& object : site.objects)
            object.frame.o.z = std::max(object.frame.o.z, grid->sample(object.frame.o.x, object.frame.o.y));
    finish_site_ground(g, site);
    g.update_terrain_materials();
}
