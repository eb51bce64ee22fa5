// The scene set-up: the current site and template become a ready battle scene, in a fixed order that
// the template's triggers and the first frames rely on.
#include "program/src/agents/Battle_ai_mesh.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Party.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skybox.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_terrain.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/missions/Hud_indicators.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorError.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorMath.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"
#include "qor/scene/Terrain_lighting.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Turns a site record and a mission template into a battle that can be played. The start functions
// pack the sides and advantage into a Battle_setup and start a new Mission with it;
// finish_mission_start then numbers the current mission and runs setup_scene. The helpers here
// each serve a step of that set-up and work on shared state: the global terrain generator, the
// physics manager and the game's environment overrides. Order carries the data: early triggers may
// set overrides that fog reads, the ground's extent sizes the physics world, and spawning precedes
// the props that follow the player.
constexpr int event_before_mission_start = -19;
constexpr int event_after_mission_start = -20;
// Together with physics_margin: generated ground 200 wide is playable from 24 to 176, and its
// physics world reaches from -26 to 226.
constexpr float playable_margin = 24.0f;
constexpr float physics_margin = 50.0f;
constexpr float physics_floor = -40.0f;
constexpr float physics_ceiling = 200.0f;
constexpr float generated_water_level = -0.3f;
constexpr float setup_frame_time = 0.1f;
constexpr float sky_scale = 200.0f;
constexpr std::uint64_t prop_flag_near_player = 0x1000;

Game& require_game() {
    if (!current_game) fatal_error("No game is loaded.");
    return *current_game;
}

// Null for an index outside the table. setup_scene then still builds the scene, but resets no
// template triggers and spawns no groups.
Mission_template* template_at(int index) {
    return index >= 0 && index < mission_template_count ? &mission_templates[index] : nullptr;
}

void check_triggers(int event) {
    check_mission_triggers(event);
}

// Corners of a site without generated terrain size its grid: a reversed, empty or huge rectangle
// would make a scene of no cells or of more than the grid can hold.
void check_site_corners(const Site& site) {
    // Two finite corners can still differ by more than a float holds, for example 3e38 and -3e38,
    // so the sides are tested for infinity as well as the corners.
    const float w = site.max_corner[0] - site.min_corner[0];
    const float h = site.max_corner[1] - site.min_corner[1];
    const bool finite = std::isfinite(site.min_corner[0]) && std::isfinite(site.min_corner[1]) &&
                        std::isfinite(site.max_corner[0]) && std::isfinite(site.max_corner[1]);
    if (!finite || !(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) || !std::isfinite(h) ||
        scene_grid_exponent(w + 2.0f) > max_grid_exponent ||
        scene_grid_exponent(h + 2.0f) > max_grid_exponent)
        fatal_error("scenes.txt: scene %s has corners (%g, %g)-(%g, %g) that make no scene grid",
                    site.id.c_str(), static_cast<double>(site.min_corner[0]),
                    static_cast<double>(site.min_corner[1]), static_cast<double>(site.max_corner[0]),
                    static_cast<double>(site.max_corner[1]));
}

void reset_environment_overrides(Game& game) {
    game.environment_overrides = Game::Environment_overrides{};
}

// The scene bounds take in a prop's kind sphere carried through the prop's axes and origin.
void grow_bounds_to_prop(Mission& mission, const Mission_object_record& object) {
    // A prop whose kind is not in the table has no sphere and leaves the bounds as they are.
    if (object.sub_kind_id < 0 || object.sub_kind_id >= scene_prop_kind_count) return;
    const Scene_prop_kind& kind = scene_prop_kinds[object.sub_kind_id];
    const qorVector local{kind.center[0], kind.center[1], kind.center[2], 0.0f};
    const qorVector turned = object.frame.rotate_to_parent(local);
    // The rotation turns the sphere's centre without moving it, so the origin is added here. An
    // unturned prop at x 10 with its centre 2 along x and a radius of 3 covers 9 to 15: a
    // scene_max_x of 12 grows to 15, and a scene_min_x of 0 stays.
    const float cx = object.frame.o.x + turned.x, cy = object.frame.o.y + turned.y, r = kind.radius;
    mission.scene_min_x = std::min(mission.scene_min_x, cx - r);
    mission.scene_min_y = std::min(mission.scene_min_y, cy - r);
    mission.scene_max_x = std::max(mission.scene_max_x, cx + r);
    mission.scene_max_y = std::max(mission.scene_max_y, cy + r);
}

bool is_scene_prop(const Mission_object_record& object) {
    return object.meta_type == static_cast<std::int32_t>(meta_type_scene_prop) ||
           object.meta_type == static_cast<std::int32_t>(meta_type_runtime_prop);
}

// Interiors have their own post effects; outside, the sky brings its own unless it has none.
void select_post_effects(const Mission& mission, const Site& site) {
    if (!effects_enabled) return;
    if (site.flags & site_flag_indoor) {
        select_postfx_params("pfx_indoors");
        return;
    }
    // The skybox must already be chosen, so this runs after the weather step. An index outside the
    // table, like a sky named "none", leaves the selected post effects alone.
    const int index = mission.environment.skybox;
    if (index < 0 || index >= skybox_table.count) return;
    const qorString& name = skybox_table.skyboxes[index].postfx_name;
    if (!name.equals_c_string("none")) select_postfx_params(name.c_str());
}

void generate_outdoor_ground(Mission& mission, Site& site) {
    Terrain_generator& generator = terrain_generator;
    qorScene& scene = *mission.scene;
    // The generator gets the scene's light before it builds, which is why fog and lights are set
    // up earlier. In a scene without a sun it keeps the sun colour it had.
    generator.ambient_colour = scene.ambient_colour;
    if (const Scene_light* sun = scene.find_sun_light()) generator.sun_colour = sun->get_diffuse();
    // The record outlives a battle, and an earlier read may have left the stream at its end.
    site.ground_paint_stream.rewind();
    bool read = false;
    if (site.ground_paint_stream.buffer.length() > 0) {
        qorString error;
        if (!mission.terrain_layers->read_checked(site.ground_paint_stream, error))
            fatal_error("Bad ground paint in %s.sco: %s", site.id.c_str(), error.c_str());
        read = true;
    }
    // The last argument is true when no saved paint was read into the layers.
    generator.generate(&scene, mission.terrain_layers.get(), !read);
}

void set_secondary_ambient(Mission& mission, const Site& site, const Game& game) {
    // A first component of 0 or more means an override was given, and that one stands. Interiors
    // keep the ground ambient they have.
    if (game.environment_overrides.secondary_ambient_colour[0] >= 0.0f || (site.flags & site_flag_indoor) ||
        !mission.scene)
        return;
    qorScene& scene = *mission.scene;
    qorVector sun{0.0f, 0.0f, 0.0f, 0.0f};
    if (const Scene_light* light = scene.find_sun_light()) sun = light->get_diffuse();
    const qorVector& tint = terrain_generator.ground_colour;
    const qorVector& a = scene.ambient_colour;
    // Ambient plus a third of the sun, tinted by the ground. With ambient 0.3, sun 0.9 and tint
    // 0.5 a channel becomes (0.3 + 0.297) * 0.5, about 0.299; without a sun it is ambient times
    // tint, 0.15.
    scene.ground_ambient_colour = {(a.x + 0.33f * sun.x) * tint.x, (a.y + 0.33f * sun.y) * tint.y,
                                   (a.z + 0.33f * sun.z) * tint.z, 1.0f};
}

// Generated ground leaves this to the terrain generator's materials. Other open scenes fit the
// shadow to the corners of their collision faces, so they need the manifold; interiors and scenes
// without one are left alone.
void set_up_shadows(Mission& mission, std::uint32_t site_flags) {
    if (site_flags & site_flag_outdoor_terrain) {
        terrain_generator.update_terrain_materials();
        return;
    }
    if ((site_flags & site_flag_indoor) || !mission.scene || !mission.scene->collision_manifold) return;
    qorScene& scene = *mission.scene;
    // The bounds are emptied first, then widened point by point, and the shadow is set up from the
    // result. Without the reset, points of an earlier fit would still count.
    shadow_reset_bounds(scene);
    const qorManifold& manifold = *scene.collision_manifold;
    for (const Manifold_face& face : manifold.faces)
        for (int k = 0; k < 3 && k < face.corner_count; ++k) {
            shadow_add_point_to_bounds(
                manifold.vertices[static_cast<std::size_t>(face.vertices[k])].position);
        }
    shadow_setup_locked();
}

// Props of kinds that follow the player start within a metre of the player's agent.
void move_props_to_player(Mission& mission) {
    // Without a player agent the props stay where the scene placed them. This is why setup_scene
    // calls the function after the first agents have been spawned.
    const Agent* player = mission.agent_at(mission.player_agent);
    if (!player || !mission.scene) return;
    for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
         mission.mission_objects.next_used(id)) {
        Mission_object_record& object = *mission.mission_objects.record_at(id);
        if (!is_scene_prop(object) || object.sub_kind_id < 0 || object.sub_kind_id >= scene_prop_kind_count)
            continue;
        if (!(scene_prop_kinds[object.sub_kind_id].flags & prop_flag_near_player)) continue;
        // A draw of 0.75 gives an offset of 0.5, and one of 0.25 gives -0.5. The two axes are
        // drawn separately.
        const float dx = (random_float() - 0.5f) * 2.0f;
        const float dy = (random_float() - 0.5f) * 2.0f;
        qorVector at{player->position.x + dx, player->position.y + dy, player->position.z + 1.0f, 0.0f};
        float height = 0.0f;
        qorBody_part* face = nullptr;
        mission.scene->get_ground_height(at, height, &face);
        // When no ground face is found the height means nothing, so the prop takes the player's
        // own z.
        object.frame.o = {at.x, at.y, face ? height : player->position.z, object.frame.o.w};
        // The entity was made from the old frame earlier in the set-up and has to be given the new
        // one, or it would stay at the old place.
        if (object.entity)
            object.entity->set_frame_and_scale(object.frame,
                                               {object.scale[0], object.scale[1], object.scale[2], 0.0f});
    }
}

// Plants of generated ground join its flora without an entity (false); elsewhere, and in edit mode,
// a plant drawn by instances is also in the flora, and gets its entity.
bool add_plant_to_flora(Mission_object_record& object, bool outdoor) {
    // The result tells the caller whether to make an entity. The flora is given the frame and
    // scale as they are now.
    const qorVector scale{object.scale[0], object.scale[1], object.scale[2], 0.0f};
    if (outdoor && !config.enable_edit_mode) {
        terrain_generator.add_flora_instance(object.sub_kind_id, object.frame, scale, object.variation_id,
                                             false);
        return false;
    }
    // No flora table, or a kind outside it, still answers true: the caller goes on to make the
    // entity and nothing joins the flora.
    if (flora_kind_table.count <= 0 || object.sub_kind_id < 0 || object.sub_kind_id >= flora_kind_table.count)
        return true;
    const Flora_kind& kind = flora_kind_table.kinds[object.sub_kind_id];
    // Wrapped before it is used as an index into the variants, and stored back, so the entity made
    // afterwards uses the same variant as the flora.
    object.variation_id = wrap_flora_variation(object.variation_id, kind.variant_count);
    // The order of the tests matters: the variant count and the mesh pointer are checked before
    // the variant and its levels are read. A mesh with a single level does not join the flora.
    if (!(kind.flags & flora_flag_always_instanced) && effects_enabled && (kind.flags & 0x680000) &&
        kind.variant_count > 0 && kind.variants[object.variation_id].meta_mesh &&
        kind.variants[object.variation_id].meta_mesh->level_count >= 2)
        terrain_generator.add_flora_instance(object.sub_kind_id, object.frame, scale, object.variation_id,
                                             true);
    return true;
}

} // namespace

// The site, template_index and mission_number must be set before the call. They are read after
// clear(), so clear() has to leave them alone.
void Mission::setup_scene() {
    // The bodies of the set-up go into this battle's world, whichever battle is current.
    Scoped_physics own_physics(*physics);
    // 1. From a clean mission and no physics world.
    clear();
    // Each timer starts at the present reading of its own clock, so it measures from this set-up
    // and not from an earlier battle.
    for (qorTimer* timer : {&start_timer, &formation_timer, &countdown_timer, &round_timer})
        timer->start = Clocks[timer->clock_index];
    clear_physics_body_links();
    physics_manager().reset();
    frame_count = 0;
    Game& game = require_game();
    Site& record = scene_site(site);
    site_flags = record.flags;
    scene_indoor = (record.flags & site_flag_indoor) ? 1 : 0;
    const bool outdoor = (record.flags & site_flag_outdoor_terrain) != 0;
    const int role = current_network_role();
    const bool client = role == role_client;
    Mission_template* mission_template = template_at(template_index);

    // 2-4. Entry counters, trigger phases, the scene file.
    if (role != role_single_player) record.clear_entry_counters();
    // Each battle starts its template's triggers afresh: one that an earlier battle left delaying or
    // rearming (a trigger that runs once rearms for 10^8 s) would otherwise run late or never in this one.
    if (mission_template)
        for (int i = 0; i < mission_template->triggers.count; ++i) {
            Trigger& trigger = mission_template->triggers.triggers[i];
            trigger.state = 0;
            trigger.randomize_phase();
        }
    if (!record.objects_loaded) load_scene_objects(record, &game, false);

    // 5. The ground the party stands on.
    const int party = game.main_party_id;
    int terrain = game.parties.get(party).terrain;
    float weights[16] = {};
    Campaign_service& map = program_context().campaign();
    map.compute_terrain_weights(party, weights);

    // 6. The scene's objects keep their ids; what an earlier set-up left points into its scene.
    mission_objects.free_all();
    for (std::size_t i = 0;
         i < record.objects.size() && i < static_cast<std::size_t>(mission_object_id_limit); ++i) {
        const Mission_object& source = record.objects[i];
        // The id asked for is the index in the record, so the third stored object becomes id 2.
        // Objects past the id limit are left out, and so is one whose id cannot be claimed.
        Mission_object_record* object = mission_objects.claim(static_cast<int>(i));
        if (!object) continue;
        const int meta = static_cast<int>(source.meta_type);
        // An entry point's number is its variation, as the editor numbers and saves it (kept in 0-127).
        object->fill(meta, source.kind, source.variation, source.frame, source.id.c_str());
        // fill takes neither the second variation nor the scale, so both are copied separately.
        object->variation_2 = source.variation_2;
        std::copy(source.scale, source.scale + 3, object->scale);
    }

    // 7-8. The triggers before the start see the environment unset.
    environment.time_of_day = -1.0f;
    environment.rain_kind = -1;
    environment.fog_distance = -1.0f;
    // The overrides belong to the game, not to the mission, so those of the last battle would
    // otherwise still be in force here.
    reset_environment_overrides(game);
    // The triggers before the start find the terrain kind of the main party's place in the first
    // parameter.
    trigger_parameters()[0] = terrain;
    if (mission_template)
        for (int i = 0; i < mission_template->triggers.count; ++i)
            mission_template->triggers.triggers[i].state = 0;
    check_triggers(event_before_mission_start);
    // Read after the triggers, which may just have set the overrides. A distance counts when it is
    // above 0, a colour when it is not 0.
    fog_distance_overridden = game.environment_overrides.fog_distance > 0.0f ? 1 : 0;
    fog_colour_overridden = game.environment_overrides.fog_colour != 0 ? 1 : 0;

    // 9-10. Outer terrain, time of day, weather and sky.
    outer_terrain = record.outer_terrain;
    ::compute_battle_weather(*this, party, weights, terrain);

    // 11. Extent of the ground.
    if (outdoor) {
        // Parsed afresh from the record for each battle, so that the variation below starts from
        // the site's own code and not from one already varied.
        terrain_generator.code.parse(record.terrain_code.c_str());
        terrain_generator.code.words[3] &= ~(1u << 30); // shade_occluded: not for generation
        if (record.flags & site_flag_terrain_from_map)
            vary_battle_terrain_code(terrain_generator.code, weights, terrain,
                                     battle_terrain_inputs(game, mission_number, role));
        scene_min_x = scene_min_y = 0.0f;
        // The size is read from the finished code, after the map may have varied it.
        scene_max_x = static_cast<float>(terrain_generator.code.size_x());
        scene_max_y = static_cast<float>(terrain_generator.code.size_y());
        water_level = generated_water_level;
        playable_min_x = scene_min_x + playable_margin;
        playable_min_y = scene_min_y + playable_margin;
        playable_max_x = scene_max_x - playable_margin;
        playable_max_y = scene_max_y - playable_margin;
    } else {
        check_site_corners(record);
        // Here the playable area is the whole rectangle between the corners. Step 13 later widens
        // the scene bounds alone, so a prop reaching outside does not enlarge the playable area or
        // the physics world.
        scene_min_x = playable_min_x = record.min_corner[0];
        scene_min_y = playable_min_y = record.min_corner[1];
        scene_max_x = playable_max_x = record.max_corner[0];
        scene_max_y = playable_max_y = record.max_corner[1];
        water_level = record.water_level;
    }
    terrain_generator.outer_terrain_name = outer_terrain;

    // 12. The physics world over the playable rectangle and a margin.
    physics_manager().create_world(
        {playable_min_x - physics_margin, playable_min_y - physics_margin, physics_floor, 0.0f},
        {playable_max_x + physics_margin, playable_max_y + physics_margin, physics_ceiling, 0.0f});

    // 13. Props reach past the corners of a site without generated terrain.
    if (!outdoor)
        for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id))
            if (mission_objects.record_at(id)->meta_type == static_cast<std::int32_t>(meta_type_scene_prop))
                grow_bounds_to_prop(*this, *mission_objects.record_at(id));

    // 14-17. The scene, its fog and lights, the sky and its post effects.
    create_scene_world(site);
    const float fog =
        fog_distance_overridden ? game.environment_overrides.fog_distance : environment.fog_distance;
    // A colour of 0 stands for no override, the same rule by which the flag was set.
    set_up_battle_fog_and_lights(*this, fog,
                                 fog_colour_overridden ? game.environment_overrides.fog_colour : 0);
    if (scene) sky_entity = create_sky_entity(*scene, game, environment.skybox, sky_scale);
    select_post_effects(*this, record);

    // 18. The ground.
    if (outdoor)
        generate_outdoor_ground(*this, record);
    else
        create_interior_mesh(site);

    // 19-20. Navigation mesh and entry points.
    if (!client) {
        // The spare record after the module's scenes holds a scene a server named, read from the user's
        // folder: a bad block there is the user's file, not the module's.
        const bool user_scene = site >= game.scene_count;
        // Steep cells are counted on generated ground, so the mesh has to wait until the ground is
        // built; other scenes pass 0.
        set_up_battle_ai_mesh(*this, *scene, record, user_scene,
                              outdoor ? terrain_generator.count_steep_cells() : 0);
        // The default entry points are laid out around the middle of the playable area, 100 for
        // one from 24 to 176. Scenes without generated ground use the origin.
        const float cx = outdoor ? 0.5f * (playable_min_x + playable_max_x) : 0.0f;
        const float cy = outdoor ? 0.5f * (playable_min_y + playable_max_y) : 0.0f;
        lay_out_default_entry_points(cx, cy);
        place_default_entry_points();
    }
    if (config.enable_edit_mode) {
        char line[64];
        std::snprintf(line, sizeof line, "Entry points for scene %d:", site);
        Engine_log.write_c_string(line);
    }
    // Runs after the defaults are in place. Clients, which skip the block above, come here too.
    apply_scene_entry_points();
    if (config.enable_edit_mode) {
        // Counts the entry points whose number is in range; one outside 0 to mission_entry_count -
        // 1 is not in the logged total.
        int count = 0;
        for (int id = mission_objects.first_used(); id < mission_objects.count;
             mission_objects.next_used(id)) {
            const Mission_object_record& object = *mission_objects.record_at(id);
            if (object.meta_type == static_cast<std::int32_t>(meta_type_entry_point) &&
                object.variation_id >= 0 && object.variation_id < mission_entry_count)
                ++count;
        }
        char line[80];
        std::snprintf(line, sizeof line, "\nTotal entry points for scene %d: %d\n", site, count);
        Engine_log.write_c_string(line);
    }

    // 21. Entities of the objects: plants of generated ground join its flora.
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id)) {
        Mission_object_record& object = *mission_objects.record_at(id);
        // Cleared first because a plant that goes into the generated flora skips the creation
        // below. Its null entity is what the later passes over the objects test for.
        object.entity = nullptr;
        if (object.meta_type == static_cast<std::int32_t>(meta_type_plant))
            if (!add_plant_to_flora(object, outdoor)) continue;
        create_mission_object_entity(id, 0);
    }

    // 22-24. Face adjacency, markers, the ground's render data and the walls.
    if (scene->collision_manifold) scene->collision_manifold->build_adjacency();
    update_marker_visibility();
    if (outdoor) {
        // The result may be null; apply_river_mud checks for that before it changes a material.
        river_entity =
            terrain_generator.build_render_data(true, true, (record.flags & site_flag_terrain_from_map) != 0);
        if (record.flags & site_flag_muddy_river) apply_river_mud();
    }
    add_boundary_walls();

    // 25-27. Secondary ambient, baked light, the battle screen's entities.
    set_secondary_ambient(*this, record, game);
    // Baking needs the entities of step 21, since it goes through their meshes, and it follows the
    // ground ambient set just above.
    bake_scene_lighting();
    create_battle_screen_entities(*this);
    create_hud_gadgets(*this);

    // 28-31. Counts, entry points on the ground, the first agents.
    for (auto& row : team_counts)
        std::fill(std::begin(row), std::end(row), 0);
    // Divided as a double and narrowed afterwards, so a large clock count does not lose digits
    // before the division.
    team_counts_changed = static_cast<float>(static_cast<double>(Clocks[mission_clock]) / ticks_per_unit);
    script_value = 0.0f;
    countdown_armed = 0;
    drop_entry_points_to_ground();
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < side_party_count[side]; ++i)
            reset_party_spawn_counts(side_parties[side][i]);
    // These counters sit in the game's troop table and outlive the mission, so they are zeroed
    // before this battle spawns anyone.
    for (int i = 0; i < game.troop_count; ++i)
        game.troops[i].spawned = 0;
    // Clients fill no groups and spawn no agents here.
    if (!client && mission_template) {
        clear_spawn_exhausted();
        // The groups are zeroed in a pass of their own, so no group still holds numbers from an
        // earlier battle when the next loop begins to add troops.
        for (int j = 0; j < mission_template->group_count; ++j)
            mission_template->groups[j].agents_left = mission_template->groups[j].agents_placed = 0;
        for (int j = 0; j < mission_template->group_count; ++j)
            add_spawn_troops(j, static_cast<std::int32_t>(mission_template->groups[j].troop_count));
        spawn_reinforcement_rounds();
    }

    // 32-35. Two settling frames, props by the player, shadows, the triggers after the start.
    if (role == role_single_player) {
        // Two frames of 0.1, 0.2 in all, run in single player so that the new agents have been
        // updated before the props and shadows are placed.
        update_frame(setup_frame_time, true);
        update_frame(setup_frame_time, true);
    }
    move_props_to_player(*this);
    set_up_shadows(*this, record.flags);
    // Cleared after the settling frames, not before them.
    mute_step_sounds = 0;
    // Set again, because the triggers and frames run since the first time may have written other
    // values there.
    trigger_parameters()[0] = terrain;
    check_triggers(event_after_mission_start);
}

// Fits the shadow again when its state no longer belongs to this mission's scene, and otherwise
// returns at once. It works from site_flags, which setup_scene copied from the record.
void refresh_stale_shadows(Mission& mission) {
    if (!shadow_state_is_stale(mission.scene)) return;
    mark_shadow_state_current();
    set_up_shadows(mission, mission.site_flags);
}

void Mission::bake_scene_lighting() {
    bake_object_lighting();
    const bool outdoor = (site_flags & site_flag_outdoor_terrain) != 0;
    // Interior meshes are baked without a frame, unlike the meshes of objects. Generated ground is
    // left out.
    if (scene && !outdoor && !interior_meshes.empty())
        bake_static_lighting(*scene, interior_meshes.data(), static_cast<int>(interior_meshes.size()));
}

void Mission::bake_object_lighting() {
    if (!scene) return;
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id)) {
        const Mission_object_record& object = *mission_objects.record_at(id);
        // Skips plants, and objects that never got an entity.
        if (!object.entity || object.meta_type == static_cast<std::int32_t>(meta_type_plant)) continue;
        const qorEntity& entity = *object.entity;
        bake_static_lighting(*scene, entity.meshes.data(), static_cast<int>(entity.meshes.size()),
                             entity.frame);
        // Each level of detail is baked, not just the first, so the light is there whichever level
        // is drawn.
        for (const qorMeta_mesh* meta : entity.meta_meshes)
            for (const std::vector<qorMesh*>& level : meta->levels)
                bake_static_lighting(*scene, level.data(), static_cast<int>(level.size()), entity.frame);
    }
}

// True when the river now shows mud. On false nothing was changed, which setup_scene accepts
// without a message.
bool Mission::apply_river_mud() {
    if (!river_entity) return false;
    qorMaterial* mud = resource_manager.get_material("river_mud");
    // A name that is not found can come back as the default material, so that is refused too: a
    // plain river is kept instead of one drawn with a placeholder.
    if (!mud || mud == resource_manager.get_default_material()) return false;
    for (qorMesh* mesh : river_entity->meshes)
        mesh->material = mud;
    return true;
}

namespace {

// Copies the sides and the battle's terms out of the record, which it leaves unchanged. The
// callers decide the template, site and entry.
void start_from_record(const Meta_mission& record, int template_number, int site_number, int entry) {
    Battle_setup setup;
    setup.battle_advantage = record.battle_advantage;
    setup.parties[0] = record.side_parties[0];
    setup.parties[1] = record.side_parties[1];
    setup.attacker_side = record.attacker_side;
    setup.player_side_code = record.player_side_code;
    // Every start sets up a Mission of its own: nothing of the battle before carries over.
    begin_new_mission().start(template_number, site_number, entry, setup);
}

} // namespace

// The choice is written into the record first, so the record names the battle that is running.
void start_mission_with_template(Meta_mission& record, int template_number, int site_number, int entry) {
    record.mission_template = template_number;
    record.mission_site = site_number;
    record.mission_entry = entry;
    start_from_record(record, template_number, site_number, entry);
}

void start_conversation_mission(const Meta_mission& record, int template_number, int site_number) {
    // Works on a copy, so the advantage and side code zeroed for the talk are still in the
    // caller's record for the battle that may follow.
    Meta_mission talk = record;
    talk.battle_advantage = 0;
    talk.player_side_code = 0;
    start_from_record(talk, template_number, site_number, 0);
}

void start_mission_by_type(Meta_mission& record) {
    // Starts at site 0 and entry 0; unlike a start with a given template, the choice is not
    // written back to the record.
    start_from_record(record, choose_mission_template_by_type(record.mission_type), 0, 0);
}

void finish_mission_start(Meta_mission& record) {
    Mission& mission = current_mission();
    // The mission takes the counter as it stands and the record moves on: with a counter of 7 this
    // is mission 7 and the next one gets 8. It has to come before setup_scene, which feeds the
    // number into the terrain variation.
    mission.mission_number = record.mission_counter;
    record.mission_counter += 1;
    mission.setup_scene();
    // Screen text goes back to its default place, size and alignment, since scripts of an earlier
    // mission may have changed them.
    UI_manager.screen_text_x = 0.5f;
    UI_manager.screen_text_y = 0.65f;
    UI_manager.screen_text_size_x = UI_manager.screen_text_size_y = 0.017f;
    UI_manager.screen_text_centred = 0;
    // Text still built from before would otherwise stay on screen in the new battle.
    if (UI_manager.screen_text_mesh) UI_manager.screen_text_mesh->clear_geometry();
}
