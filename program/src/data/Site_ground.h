// The generated ground of a site, as the scene viewer and the scripts' scene preview build it: the
// terrain of the generator's code over the site's painted ground, the site's hand-placed plants among
// its flora, and the render data of both.
#pragma once

class qorScene;
class Site;
class Terrain_generator;

// Generates the generator's code into the scene over the site's painted ground; a site without paint,
// or whose paint cannot be read, gets the default layers.
void generate_site_ground(Terrain_generator& generator, qorScene& scene, Site& site);
// The site's plants join the generated flora; then the ground's meshes and the flora batches are
// built, without bodies.
void finish_site_ground(Terrain_generator& generator, const Site& site);
