/*
 * Turns the campaign clock, the party's map position and the terrain weights into a battle's
 * weather, then applies it to the scene as fog and light. compute_battle_weather fills the
 * mission's environment and ends with a skybox index; set_up_battle_fog_and_lights reads that
 * environment, so it has to run later. It sets the fog before the lights, because the sun dims
 * with the final density. Values preset in the environment are kept, while skybox scores and
 * script fog colours are written into the shared skybox table. Outside multiplayer the draws use
 * the shared random generator, so their number and order matter.
 */
#include "program/src/missions/Battle_weather.h"

#include "program/src/agents/Battle_context.h"
#include "program/src/data/Game.h"
#include "program/src/data/Skybox.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Battle_terrain.h"
#include "program/src/missions/Mission.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorMath.h"
#include "qor/core/qorNoise.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float light_distance = 10000.0f;
constexpr float light_range = 20000.0f;
constexpr float sky_radius = 100000000.0f;
constexpr std::uint32_t sky_mesh_flag_cleared = 0x10000;

double campaign_hours() {
    return static_cast<double>(Clocks[campaign_clock]) / static_cast<double>(ticks_per_unit);
}

// Every peer of a multiplayer game must find the same weather: no draws there.
float weather_draw(bool multiplayer) {
    return multiplayer ? 0.5f : random_float();
}

float component_sum(const qorVector& v) {
    return v.x + v.y + v.z;
}

// Yields null for -1, which choose_skybox returns for an empty table, so callers test the pointer
// and not the index.
const Skybox* skybox_at(int index) {
    return index >= 0 && index < skybox_table.count ? &skybox_table.skyboxes[index] : nullptr;
}

float fog_byte(std::uint32_t colour, int shift) {
    return static_cast<float>((colour >> shift) & 0xFF) / 255.0f;
}

void set_colour(float (&out)[3], float r, float g, float b) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

// Without shader effects the fixed pipeline lights linearly: colours are square-rooted to match.
float shaded(float c) {
    return effects_enabled ? c : std::sqrt(std::max(c, 0.0f));
}

Scene_light* new_directional_light(qorScene& scene, const qorVector& direction, std::uint32_t flags) {
    Scene_light* light = scene.add_light();
    light->construct();
    light->kind = scene_light_directional;
    light->direction[0] = direction.x;
    light->direction[1] = direction.y;
    light->direction[2] = direction.z;
    light->set_position(direction.scaled(-light_distance));
    light->range = light_range;
    light->flags = flags;
    return light;
}

} // namespace

qorVector compute_climate_noise(double hours) {
    // The hour runs along a different axis in each call and the other coordinates are fixed
    // offsets, so the three samples follow separate paths. Nothing but the hour enters: the same
    // hour gives the same climate in every campaign and at every position.
    const float h = static_cast<float>(hours);
    const float a = turbulence_3d(96.0f, 0.65f, 4, false, {h, 0.0f, 0.0f, 0.0f}).x;
    const float b = turbulence_3d(72.0f, 0.63f, 4, false, {713.0f, h, 973.0f, 0.0f}).x;
    const qorVector cd = turbulence_3d(24.0f, 0.63f, 4, false, {-125.0f, 6337.0f, h, 0.0f});
    return {a, b, cd.x, cd.y};
}

Climate get_climate_at(const Game&, const float*) {
    const qorVector noise = compute_climate_noise(campaign_hours());
    return {noise.x, noise.y, noise.z, noise.w};
}

int choose_skybox(const Game& game, float time_of_day, int cloud_level, bool multiplayer) {
    const int count = skybox_table.count;
    if (count <= 0) return -1;
    const Game::Environment_overrides& overrides = game.environment_overrides;
    // An override outside the table is ignored, not clamped. The HDR one counts only while HDR
    // rendering is on; otherwise the plain one gets its turn.
    if (hdr_rendering && overrides.hdr_skybox >= 0 && overrides.hdr_skybox < count)
        return overrides.hdr_skybox;
    if (overrides.skybox >= 0 && overrides.skybox < count) return overrides.skybox;
    const int category = time_of_day > 7.0f && time_of_day < 17.0f   ? 0
                         : time_of_day > 4.0f && time_of_day < 20.0f ? 1
                                                                     : 2;
    int best = 0;
    for (int i = 0; i < count; ++i) {
        Skybox& sky = skybox_table.skyboxes[i];
        // The draw does little more than break ties: a matching hour is worth 1 and each cloud
        // level of difference costs 0.1. In multiplayer a sky of the right hour three levels off
        // scores 0.005 + 1 - 0.3 = 0.705 and beats an exact cloud match of the wrong hour at
        // 0.005.
        sky.score = 0.01f * weather_draw(multiplayer);
        if (sky.time_category() == category) sky.score += 1.0f;
        sky.score -= 0.1f * static_cast<float>(std::abs(cloud_level - sky.cloud_level()));
        // The wrong HDR kind drops to 0 instead of being skipped, so a table holding only such
        // skies still yields an index. Among equal scores the lowest index wins.
        if (((sky.flags & skybox_hdr) != 0) != hdr_rendering) sky.score = 0.0f;
        if (sky.score > skybox_table.skyboxes[best].score) best = i;
    }
    return best;
}

void compute_battle_weather(Mission& mission, int party, const float (&w)[16], int terrain) {
    if (!current_game) return;
    // Has to come first: the computation keeps an hour that is not negative and a rain kind other
    // than -1, and it reads the cloud cover that the request may raise.
    apply_battle_weather_request(mission, *current_game);
    compute_weather_at_party(mission.environment, *current_game, party, w, terrain,
                             current_network_role() != role_single_player);
}

void compute_weather_at_party(Battle_environment& env, const Game& game, int party, const float (&w)[16],
                              int terrain, bool multiplayer) {
    const double hours = campaign_hours();
    // A negative hour means none has been set. fmod keeps the fraction, so campaign hour 49.5
    // becomes 1.5.
    if (env.time_of_day < 0.0f) env.time_of_day = static_cast<float>(std::fmod(hours, 24.0));

    float position[2] = {0.0f, 0.0f};
    float height = 0.0f;
    int face = 0;
    if (game.parties.is_valid_id(party)) {
        const Party& p = game.parties.get(party);
        position[0] = p.position[0];
        position[1] = p.position[1];
        height = p.position[2];
        face = std::max(p.current_face, 0);
    }
    const Climate climate = get_climate_at(game, position);

    // Folds the terrain mix into one factor from 0 to 1 that feeds humidity, clouds and fog. A
    // face of terrain 0 within one map unit weighs 10 and fills it alone (0.1 * 10 = 1), while
    // uniform weights of 0.2 give about 0.028.
    const float c =
        std::clamp(0.1f * w[0] + 0.003f * w[1] + 0.0005f * w[2] + 0.001f * w[3] + 0.005f * w[4] +
                       0.01f * w[8] + 0.005f * w[9] + 0.0015f * w[10] + 0.002f * w[11] + 0.01f * w[12],
                   0.0f, 1.0f);
    // The seed selects a path through the noise and the hour moves along it, so campaigns with
    // different seeds get different weather. The third coordinate, 0 or 700, keeps n1 and n2
    // apart.
    const float seed = static_cast<float>(static_cast<std::int32_t>(game.campaign_seed)) * 0.1f;
    const float h = static_cast<float>(hours);
    const float n1 = 5.0f * component_sum(turbulence_3d(96.0f, 0.7f, 4, false, {seed, h, 0.0f, 0.0f}));
    const float n2 = 5.0f * component_sum(turbulence_3d(72.0f, 0.7f, 4, false, {seed, h, 700.0f, 0.0f}));
    const float r = weather_draw(multiplayer);
    const float humidity = std::clamp((2.0f * n1 + 0.5f) * c + 0.05f * r, 0.0f, 1.0f);

    env.map_height = height;
    env.temperature = climate.temperature;
    env.wind_x = climate.wind_x;
    env.wind_y = climate.wind_y;
    env.humidity = humidity;

    const float cloud_cover = game.campaign_values.cloud_cover;
    const float haze = game.campaign_values.haze_density;
    env.cloud_level = round_to_int((c + 1.5f) * 1.5f * cloud_cover);
    float density = 0.008f * (c + 0.5f) * (cloud_cover + 0.3f) * haze * haze + 0.0001f;
    // -1 means undecided. Any other preset, 0 included, keeps its kind and strength, so a preset 0
    // stays dry even when the test below would bring rain.
    const bool rain_from_script = env.rain_kind != -1;
    if (!rain_from_script) {
        env.rain_kind = 0;
        env.rain_strength = 0.0f;
    }
    // The haze steps stack: at a haze of 0.95 a density of 0.003 becomes 0.0299 and then 0.0599.
    // The cap of 0.15 is applied only at the end.
    if (haze > 0.9f) {
        density = (density + 0.02f) * 1.3f;
        if (haze > 0.94f) {
            density = (density + 0.02f) * 1.2f;
            if (haze > 0.98f) density += 0.01f;
        }
    }
    const float e = weather_draw(multiplayer);
    // At a cloud cover of 0.6 or less no rain is drawn, and preset rain gets no extra clouds or
    // fog. With cover 0.9, humidity 0 and e at 0.5, n2 has to exceed 0.195.
    if (cloud_cover > 0.6f && 0.2f * cloud_cover + n2 + 0.1f * humidity + 0.05f * e > 0.4f) {
        if (!rain_from_script) {
            env.rain_kind = rain_kind_rain;
            env.rain_strength = 0.5f * weather_draw(multiplayer) + 0.5f;
        }
        // Drawn rain has a strength of at least 0.5 and so lifts the clouds to 3; only a preset
        // strength can be weak enough for 2. This must be settled before choose_skybox scores
        // skies against the level.
        env.cloud_level = std::max(env.cloud_level, env.rain_strength > 0.3f ? 3 : 2);
        const float k = weather_draw(multiplayer);
        density += 0.0015f * k * k * env.rain_strength;
        // Reached only with preset snow, since the draw above yields nothing but rain.
        if (env.rain_kind == rain_kind_snow) {
            const float j = weather_draw(multiplayer);
            const float q = j * j;
            density = (density + 0.0025f * q * env.rain_strength) * (1.0f + q / 2.0f);
        }
    }
    env.fog_density = std::min(density, 0.15f);
    env.map_face = face;
    env.terrain_type = terrain;
    env.skybox = choose_skybox(game, env.time_of_day, env.cloud_level, multiplayer);
}

int skybox_around_main_party(const Game& game) {
    const int party = game.main_party_id;
    float weights[terrain_weight_count];
    std::fill(std::begin(weights), std::end(weights), 0.2f);
    int terrain = 0;
    if (game.parties.is_valid_id(party)) {
        program_context().campaign().compute_terrain_weights(party, weights);
        terrain = game.parties.get(party).terrain;
    }
    Battle_environment env;
    // A look at the weather, not a battle: the shared generator's sequence stays as the game left it.
    const std::uint32_t seed = Random_seed;
    compute_weather_at_party(env, game, party, weights, terrain,
                             current_network_role() != role_single_player);
    Random_seed = seed;
    return env.skybox;
}

qorEntity* create_sky_entity(qorScene& scene, const Game& game, int skybox, float scale) {
    const Skybox* sky = skybox_at(skybox);
    if (!sky || sky->mesh_name.length() == 0 || sky->mesh_name.equals_c_string("none")) return nullptr;
    const qorMesh* source = resource_manager.get_mesh(sky->mesh_name.c_str());
    if (!source) return nullptr;
    qorEntity* entity = scene.create_entity(entity_type_strategic);
    entity->flags = 1;
    // The copy keeps the scaling and the flag change away from the mesh held by the resource
    // manager.
    qorMesh* mesh = qorMesh::create_copy(*source);
    mesh->scale_uniformly(scale);
    mesh->flags &= ~sky_mesh_flag_cleared;
    entity->add_mesh(mesh);
    // Noon leaves the sky as stored; every hour turns it 15 degrees back.
    const int hour = static_cast<int>(game.campaign_timer.get_elapsed_time()) % 24;
    const float degrees = sky->heading - static_cast<float>(hour - 12) * 15.0f;
    qorFrame frame;
    frame.rotate_about_z(degrees * static_cast<float>(M_PI) / 180.0f);
    entity->set_frame(frame);
    entity->set_radius(sky_radius, false);
    return entity;
}

float fog_density_from_distance(float distance) {
    // The reciprocal works both ways, so set_scene_fog_from_density also uses it to turn a density
    // into a distance: 0.01 gives 100. The floor keeps zero or negative input from dividing by
    // zero; such input yields 10000.
    return std::clamp(1.0f / std::max(distance, 0.0001f), 0.0f, 10000.0f);
}

void set_scene_fog(qorScene& scene, float start, float end, std::uint32_t colour) {
    Scene_view_settings& v = scene.view_settings;
    v.fog_enabled = 1;
    v.fog_start = start;
    v.fog_end = end;
    v.fog_colour = colour;
    v.fog_density = std::clamp(3.0f / end, 0.001f, 0.95f);
}

void set_scene_fog_from_density(qorScene& scene, float density, std::uint32_t colour) {
    Scene_view_settings& v = scene.view_settings;
    v.fog_enabled = 1;
    v.fog_start = 0.0f;
    v.fog_end = fog_density_from_distance(density);
    v.fog_colour = colour;
    v.fog_density = density;
}

void set_scene_underwater_fog(qorScene& scene, float start, float end, std::uint32_t colour,
                              float water_level) {
    Scene_view_settings& v = scene.view_settings;
    v.underwater_fog_start = start;
    v.underwater_fog_end = end;
    v.underwater_fog_colour = colour;
    v.water_level = water_level;
    v.fog_enabled = 1;
    v.underwater_fog_density = std::clamp(3.0f / end, 0.001f, 0.95f);
}

void setup_scene_lights(qorScene& scene, Scene_light*& sun, Scene_light*& second, std::uint32_t site_flags,
                        int skybox, float density, const Game& game) {
    static const Skybox no_sky;
    const Skybox& sky = skybox_at(skybox) ? *skybox_at(skybox) : no_sky;
    const std::uint32_t fog = static_cast<std::uint32_t>(sky.last_word);
    const float fr = fog_byte(fog, 16), fg = fog_byte(fog, 8), fb = fog_byte(fog, 0);
    // j is the share of the sun that fog takes outdoors: a density of 1/60 or more gives 1 and a
    // black sun, 0.005 gives 0.3 and a sun at 0.7^1.5, about 0.59. The same j adds some of the
    // fog's colour to the ambient light.
    const float j = std::clamp(60.0f * density, 0.0f, 1.0f);

    const int hour = static_cast<int>(game.campaign_timer.get_elapsed_time()) % 24;
    const qorVector d = sky.compute_sun_direction(static_cast<float>(hour));
    sun = new_directional_light(scene, d, 0);

    // The second light comes roughly from the side opposite the sun: the sun's direction is
    // flattened, turned by 3.5 radians (about 200 degrees) and tilted some 42 degrees downwards by
    // z = -0.9.
    qorVector flat{d.x, d.y, 0.0f, 0.0f};
    flat.normalize();
    qorFrame turn;
    turn.rotate_about_z(3.5f);
    qorVector d2 = turn.rotate_to_parent(flat);
    d2.z = -0.9f;
    d2.w = 0.0f;
    d2.normalize();
    second = new_directional_light(scene, d2, scene_light_not_sun);
    set_colour(second->diffuse, 0.5f * sky.second_color[0], 0.5f * sky.second_color[1],
               0.5f * sky.second_color[2]);
    std::copy(second->diffuse, second->diffuse + 3, second->specular);

    if (site_flags & site_flag_indoor) {
        set_colour(sun->diffuse, 0.0f, 0.0f, 0.0f);
        set_colour(second->diffuse, 0.06f, 0.05f, 0.04f);
        scene.ground_ambient_colour = {0.02f, 0.02f, 0.02f, 1.0f};
        const float a = effects_enabled ? 0.03f : 0.15f;
        scene.ambient_colour = {a, a, a, 1.0f};
    } else {
        const float k = std::pow(1.0f - j, 1.5f);
        set_colour(sun->diffuse, sky.color[0] * k, sky.color[1] * k, sky.color[2] * k);
        // Measured before shaded(), whose square root could lift a dim sun over the threshold: a
        // single channel at 0.05 squares to 0.0025 and casts no shadows.
        const float squared = sun->diffuse[0] * sun->diffuse[0] + sun->diffuse[1] * sun->diffuse[1] +
                              sun->diffuse[2] * sun->diffuse[2];
        if ((sky.flags & skybox_sun_casts_no_shadows) || squared < 0.010000001f)
            sun->flags |= scene_light_no_shadows;
        for (float& c : sun->diffuse)
            c = shaded(c);
        const qorVector ambient{shaded(sky.second_color[0] + 0.2f * j * fr),
                                shaded(sky.second_color[1] + 0.2f * j * fg),
                                shaded(sky.second_color[2] + 0.2f * j * fb), 1.0f};
        scene.ambient_colour = ambient;
        scene.ground_ambient_colour = ambient;
    }
    std::copy(sun->diffuse, sun->diffuse + 3, sun->specular);

    const Game::Environment_overrides& o = game.environment_overrides;
    // A negative first component means no override. These apply indoors as well. The sun's colour
    // goes through shaded() as a sky colour does, the ambient ones are taken as given, and the
    // shadow flag chosen above stays.
    if (o.sun_colour[0] >= 0.0f) {
        set_colour(sun->diffuse, shaded(o.sun_colour[0]), shaded(o.sun_colour[1]), shaded(o.sun_colour[2]));
        std::copy(sun->diffuse, sun->diffuse + 3, sun->specular);
    }
    if (o.ambient_colour[0] >= 0.0f)
        scene.ambient_colour = {o.ambient_colour[0], o.ambient_colour[1], o.ambient_colour[2], 1.0f};
    if (o.secondary_ambient_colour[0] >= 0.0f)
        scene.ground_ambient_colour = {o.secondary_ambient_colour[0], o.secondary_ambient_colour[1],
                                       o.secondary_ambient_colour[2], 1.0f};
    scene.ambient_colour.w = scene.ground_ambient_colour.w = 1.0f;
}

void set_up_battle_fog_and_lights(Mission& mission, float fog_distance, std::uint32_t fog_colour) {
    if (!mission.scene || !current_game) return;
    qorScene& scene = *mission.scene;
    Battle_environment& env = mission.environment;
    Skybox* sky = skybox_at(env.skybox) ? &skybox_table.skyboxes[env.skybox] : nullptr;
    const bool indoor = (mission.site_flags & site_flag_indoor) != 0;

    const float density = indoor ? std::min(env.fog_density, 0.01f) : env.fog_density;
    set_scene_fog_from_density(scene, density, sky ? static_cast<std::uint32_t>(sky->last_word) : 0);
    env.fog_distance = fog_density_from_distance(env.fog_density);
    // A script's fog that is not a number is none.
    const bool distance_set = std::isfinite(fog_distance) && fog_distance > 0.0f;
    const bool colour_set = fog_colour != 0;
    if (distance_set) env.fog_distance = fog_distance;
    // A script's fog colour stays with the skybox for later battles under it.
    if (colour_set && sky) sky->last_word = static_cast<std::int32_t>(fog_colour);
    // A colour alone keeps the distance derived from the weather. A requested distance of 200
    // gives a density of 3 / 200 = 0.015, which is stored back so that setup_scene_lights dims the
    // sun by the fog the scene really has.
    if (distance_set || colour_set) {
        set_scene_fog(scene, 1.0f, env.fog_distance,
                      sky ? static_cast<std::uint32_t>(sky->last_word) : fog_colour);
        env.fog_density = scene.view_settings.fog_density;
    }
    set_scene_underwater_fog(scene, -5.0f, 10.0f, 0xFF334455, mission.water_level);

    Scene_light* sun = nullptr;
    Scene_light* second = nullptr;
    setup_scene_lights(scene, sun, second, static_cast<std::uint32_t>(mission.site_flags), env.skybox,
                       env.fog_density, *current_game);
}

Sun_glare compute_sun_frame_and_glare(const qorFrame& camera, const qorVector& d, float glare_strength,
                                      float glare_factor, float fog_distance) {
    Sun_glare out;
    qorFrame& f = out.frame;
    // The sprite's forward axis is the sun's direction, up is the world's up.
    f.y_axis = {d.x, d.y, d.z, 0.0f};
    f.z_axis = {0.0f, 0.0f, 1.0f, 0.0f};
    f.orthonormalize();
    f.o = camera.o.subtract(d.scaled(500.0f));
    f.o.w = 1.0f;
    // d is where the light travels: the view meets the sun when it runs against it.
    const qorVector view = camera.z_axis.scaled(-1.0f);
    // l is 0 until the view comes within about 72 degrees of the sun and 1 when facing it; a
    // cosine of 0.65 gives 0.5. m removes the glare at a fog distance of 150 or less and halves it
    // at 300.
    const float l = std::clamp((-dot_product(view, d) - 0.3f) / 0.7f, 0.0f, 1.0f);
    const float m = std::clamp(1.0f - 150.0f / fog_distance, 0.0f, 1.0f);
    const float t = glare_strength * l * l * glare_factor * m;
    const auto channel = [](float v) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    };
    // Alpha is always full, so a missing glare shows as zero in the low 24 bits, which is what
    // place_sun_flare tests.
    out.colour = 0xFF000000u | channel(1.1f * t) << 16 | channel(t) << 8 | channel(0.8f * t);
    if (t != 0.0f) {
        // The axes are scaled last because orthonormalizing would undo it. Facing the sun at
        // strength 1 gives (5 + 2) * 50 = 350.
        const float s = (5.0f * l * l * l * l + 2.0f) * 50.0f * glare_strength;
        f.x_axis = f.x_axis.scaled(s);
        f.y_axis = f.y_axis.scaled(s);
        f.z_axis = f.z_axis.scaled(s);
    }
    return out;
}
