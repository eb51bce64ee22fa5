/*
 * Builds a site's ground in two steps that share one generator: generate_site_ground makes the
 * terrain, then finish_site_ground adds the plants and builds the render data.
 */
#include "program/src/data/Site_ground.h"

#include "program/src/data/Site.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"

#include <memory>

void generate_site_ground(Terrain_generator& generator, qorScene& scene, Site& site) {
    auto block = std::make_unique<Terrain_layers>();
    bool init = true;
    if (site.ground_paint_stream.buffer.length() > 0) {
        site.ground_paint_stream.rewind();
        qorString error;
        // The block is handed over as already filled only after a complete read; empty or
        // unreadable paint leaves init true.
        if (block->read_checked(site.ground_paint_stream, error)) init = false;
    }
    generator.generate(&scene, block.get(), init);
}

void finish_site_ground(Terrain_generator& generator, const Site& site) {
    for (const Mission_object& object : site.objects) {
        if (object.meta_type != meta_type_plant) continue;
        const qorVector scale{object.scale[0], object.scale[1], object.scale[2], 0.0f};
        generator.add_flora_instance(object.kind, object.frame, scale, object.variation, false);
    }
    // Must come after the loop, so that the batches include the added plants.
    generator.build_render_data(false, true, false);
}
