#include "program/src/missions/Scene_preview.h"

#include "program/src/data/Game.h"
#include "program/src/data/Site.h"
#include "program/src/data/Site_ground.h"
#include "program/src/missions/Battle_terrain.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_object_entities.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"
#include "program/src/script/Tableau_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorClock.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <memory>

namespace {

// On ground that follows the map: the code from the main party's place, its terrain kind and the
// terrain around it.
void vary_from_main_party(Terrain_code& code, const Game& game) {
    const Party& party = game.parties.get(game.main_party_id);
    float weights[terrain_weight_count];
    std::fill(std::begin(weights), std::end(weights), 0.2f);
    program_context().campaign().compute_terrain_weights(game.main_party_id, weights);
    Battle_terrain_inputs inputs;
    inputs.party_x = party.position[0];
    inputs.party_y = party.position[1];
    inputs.campaign_seed = static_cast<std::int32_t>(game.campaign_seed);
    inputs.variation = current_mission().mission_number;
    int terrain = party.terrain;
    vary_battle_terrain_code(code, weights, terrain, inputs);
}

// Props show their kinds' meshes where they stand; plants are among the ground's flora.
void place_props(qorScene& scene, const Site& site) {
    for (const Mission_object& source : site.objects) {
        if (source.meta_type != meta_type_scene_prop && source.meta_type != meta_type_runtime_prop) continue;
        Mission_object_record object;
        object.fill(static_cast<int>(source.meta_type), source.kind, source.variation, source.frame,
                    source.id.c_str());
        std::copy(source.scale, source.scale + 3, object.scale);
        create_object_look_entity(scene, object);
    }
}

void setup_scene_preview_row(Opcode_call& call) { // 1979
    const int scene = call.int_value(0);
    if (!check_scene_id(scene)) return;
    setup_scene_preview(scene);
}

} // namespace

void setup_scene_preview(int scene_index) {
    Tableau_scene* target = tableau_manager.current();
    Game* game = current_game;
    if (!target || !game || !game->scenes || scene_index < 0 || scene_index >= game->scene_count) return;
    Site& site = game->scenes[scene_index];
    if (!(site.flags & site_flag_outdoor_terrain)) return;
    if (!site.objects_loaded) load_scene_objects(site, game, false);
    // A generator of its own: a battle's ground and flora stay as they are.
    auto generator = std::make_unique<Terrain_generator>();
    generator->code = scene_preview_code(site, *game);
    // Generating sets the sun's shadow up for the scene it fills; the scene on screen keeps its own
    // (the tableau's scene is gone once drawn). Its draws from the shared generator are its own too: a
    // tableau drawn while a battle runs leaves the battle's sequence as it was.
    const Sun_shadow_state shadow = sun_shadow;
    const std::uint32_t seed = Random_seed;
    qorScene& scene = *target->scene;
    // The ground bakes the scene's ambient into its vertices as it is built; the tableau's scene takes
    // the tableau ambient only once its block has run, so it is given that colour now.
    const qorVector ambient{target->ambient_colour.x, target->ambient_colour.y, target->ambient_colour.z,
                            1.0f};
    scene.ambient_colour = ambient;
    scene.ground_ambient_colour = ambient;
    generate_site_ground(*generator, scene, site);
    place_props(scene, site);
    finish_site_ground(*generator, site);
    sun_shadow = shadow;
    Random_seed = seed;
}

Terrain_code scene_preview_code(const Site& site, const Game& game) {
    Terrain_code code;
    code.parse(site.terrain_code.c_str());
    code.words[3] &= ~(1u << 30); // shade_occluded: not for generation
    if ((site.flags & site_flag_terrain_from_map) && game.main_party_id >= 0 && has_current_mission() &&
        game.parties.is_valid_id(game.main_party_id))
        vary_from_main_party(code, game);
    return code;
}

void register_scene_preview_opcode() {
    register_opcode_body(op_setup_scene_preview, setup_scene_preview_row, "mission set-up");
}
