// The entities of a battle that belong to the screen rather than to the world: rain or snow around
// the camera, the sun flare; and what the camera moves of them every frame.
#include "program/src/data/Game.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Site.h"
#include "program/src/data/Skybox.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Sound_kind_table.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int engine_particle_rain = 0; // "psys_game_rain"
constexpr int engine_particle_snow = 1; // "psys_game_snow"
constexpr float precipitation_radius = 10000000.0f;
constexpr float flare_radius = 2000000.0f;
constexpr std::int32_t endless_particles = 1000000000;

const Skybox* battle_skybox(const Mission& mission) {
    const int index = mission.environment.skybox;
    return index >= 0 && index < skybox_table.count ? &skybox_table.skyboxes[index] : nullptr;
}

bool particles_wanted() {
    return config.enable_particles || module_settings.has_forced_particles;
}

// Rain or snow from an emitter ahead of and above the camera, blown by the wind and as bright as the
// sky's ambient light.
void create_precipitation(Mission& mission) {
    const Battle_environment& env = mission.environment;
    const int code = env.rain_kind == rain_kind_rain   ? engine_particle_rain
                     : env.rain_kind == rain_kind_snow ? engine_particle_snow
                                                       : -1;
    if (code < 0) return;
    const int kind = particle_system_table.engine_codes[code];
    if (kind < 0 || kind >= particle_system_table.count) return;
    const Skybox* sky = battle_skybox(mission);
    const float brightness = 1.2f * (sky ? sky->second_color[0] : 0.0f) + 0.4f;
    const qorVector wind{0.35f * env.wind_x, 0.35f * env.wind_y, -10.0f, 0.0f};

    auto* system = new qorParticle_system;
    system->clock_index = mission_clock;
    system->reset();
    qorFrame emitter;
    emitter.o = {0.0f, 6.5f, 6.0f, 1.0f};
    init_particle_system_from_kind(*system, kind, emitter);
    if (!system->particle_mesh) {
        delete system;
        return;
    }
    if (env.rain_kind == rain_kind_rain && system->lifetime > 0.0f) {
        const float k = system->lifetime;
        system->set_emit_velocity({wind.x / k, wind.y / k, -10.0f / k, 0.0f});
    }
    for (float* keys : {system->red_keys, system->green_keys, system->blue_keys}) {
        keys[1] *= brightness;
        keys[3] *= brightness;
    }
    system->emission_rate *= env.rain_strength;
    restart_particle_system(*system, endless_particles);

    auto* entity = dynamic_cast<qorStrategic_entity*>(mission.scene->create_entity(entity_type_strategic));
    if (!entity) {
        delete system;
        return;
    }
    qorFrame frame;
    frame.o = {0.0f, 0.0f, 30.0f, 1.0f};
    entity->set_frame(frame);
    // The box too: the scene culls an entity by its box, and an empty one at the camera's own place lies
    // behind the near plane, so the rain was never drawn.
    entity->set_radius(precipitation_radius, true);
    entity->add_particle_system(system);
    mission.precipitation_entity = entity;
}

void create_sun_flare(Mission& mission) {
    qorEntity* entity = mission.scene->create_entity(entity_type_strategic);
    auto* mesh = new qorMesh;
    mesh->flags &= ~0x10000u;
    // The screen's own art is optional: a module without it shows nothing there.
    if (const qorMesh* sprite = resource_manager.find_mesh("sample_flare"))
        mesh->append_mesh(*sprite, qorFrame{}, -1, 0xFFFFFFFFu, false);
    mesh->set_material(resource_manager.get_material("flare"));
    entity->add_mesh(mesh);
    // Its box from the radius, as the rain's: with an empty box the scene culled the flare every frame.
    entity->set_radius(flare_radius, true);
    entity->set_frame(qorFrame{});
    entity->visible = 0; // until the camera looks towards the sun
    mission.flare_entity = entity;
    mission.flare_mesh = mesh;
    // The renderer follows the sun's visibility from the views of a scene with a flare.
    mission.scene->sun_flag = 1;
}

// The rain follows the camera and looks where it looks, level with the ground.
void move_precipitation(Mission& mission, const qorFrame& camera) {
    qorEntity* entity = mission.precipitation_entity;
    qorFrame frame;
    frame.o = camera.o;
    frame.y_axis = camera.z_axis.scaled(-1.0f);
    frame.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    frame.x_axis = cross_product(frame.y_axis, frame.z_axis);
    frame.x_axis.normalize();
    frame.y_axis = cross_product(frame.z_axis, frame.x_axis);
    entity->set_frame(frame);
    if (mission.rain_sound_channel < 0 && mission.environment.rain_kind == rain_kind_rain) {
        Sound_play_request request;
        request.init(sound_2d | sound_looping);
        request.channel_out = &mission.rain_sound_channel;
        sound_kind_table.play_engine_sound(snd_rain, request, 0);
    }
}

// The flare stands where the sun is and glows as the view turns towards it.
void place_sun_flare(Mission& mission, const qorFrame& camera) {
    const Skybox* sky = battle_skybox(mission);
    const Scene_light* sun = mission.scene ? mission.scene->find_sun_light() : nullptr;
    if (!sky || !sun) {
        mission.flare_entity->visible = 0;
        return;
    }
    const Sun_glare glare =
        compute_sun_frame_and_glare(camera, sun->get_direction(), sky->light_intensity,
                                    mission.sun_glare_factor, mission.environment.fog_distance);
    const bool shown = (glare.colour & 0xFFFFFFu) != 0;
    mission.flare_entity->visible = shown ? 1 : 0;
    if (!shown) return;
    mission.flare_entity->set_frame(glare.frame);
    if (mission.flare_mesh) mission.flare_mesh->set_color(glare.colour);
}

} // namespace

void create_battle_screen_entities(Mission& mission) {
    if (!mission.scene) return;
    const bool indoor = (mission.site_flags & site_flag_indoor) != 0;
    if (particles_wanted() && !indoor) {
        if (mission.environment.rain_kind > 0) create_precipitation(mission);
        create_sun_flare(mission);
    }
}

void update_battle_screen_entities(Mission& mission, const qorFrame& camera) {
    if (mission.precipitation_entity) move_precipitation(mission, camera);
    if (mission.flare_entity) place_sun_flare(mission, camera);
    if (mission.scene && (mission.site_flags & site_flag_outdoor_terrain))
        terrain_generator.update_flora_cells_for_view(camera);
}

void apply_battle_weather_request(Mission& mission, Game& game) {
    const Battle_weather_request& request = battle_weather_request;
    if (request.hour >= 0.0f) mission.environment.time_of_day = request.hour;
    if (!request.rain) return;
    mission.environment.rain_kind = rain_kind_rain;
    mission.environment.rain_strength = 1.0f;
    game.campaign_values.cloud_cover = std::max(game.campaign_values.cloud_cover, 0.9f);
}
