// A battle's light and atmosphere: the weather from the campaign clock, climate and terrain, the
// skybox that fits it, the scene's fog, its two directional lights and its ambient colours.
#pragma once

#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>

class Game;
class Mission;
class qorEntity;
class qorScene;
struct Battle_environment;
struct Scene_light;
struct Skybox;

// Temperature, a second climate value, wind x and wind y at a campaign-map position.
struct Climate {
    float temperature = 0.0f;
    float second = 0.0f;
    float wind_x = 0.0f;
    float wind_y = 0.0f;
};

// Four values (a, b, c, d) that drift slowly with the campaign hour.
qorVector compute_climate_noise(double hours);
// The game keeps no climate anchors: the drifting noise alone.
Climate get_climate_at(const Game& game, const float position[2]);

// Time of day, humidity, clouds, rain, fog density and skybox into the mission's environment; the
// weights are the terrain mix around the party, terrain its terrain type.
void compute_battle_weather(Mission& mission, int party, const float (&weights)[16], int terrain);
// The same weather for any party into env, without a battle's weather request; multiplayer draws
// nothing (each draw counts 0.5).
void compute_weather_at_party(Battle_environment& env, const Game& game, int party,
                              const float (&weights)[16], int terrain, bool multiplayer);
// The skybox for the hour and the clouds (-1 for an empty table); the overrides of the game win.
int choose_skybox(const Game& game, float time_of_day, int cloud_level, bool multiplayer);
// The skybox a battle where the main party stands would have now (-1 for none); the shared generator
// is left as it was.
int skybox_around_main_party(const Game& game);
// A strategic entity with a copy of the skybox's mesh scaled by scale and turned for the campaign hour
// (noon leaves the skybox's heading); none for an unknown skybox or one without a mesh.
qorEntity* create_sky_entity(qorScene& scene, const Game& game, int skybox, float scale);

float fog_density_from_distance(float distance);
void set_scene_fog(qorScene& scene, float start, float end, std::uint32_t colour);
void set_scene_fog_from_density(qorScene& scene, float density, std::uint32_t colour);
void set_scene_underwater_fog(qorScene& scene, float start, float end, std::uint32_t colour,
                              float water_level);

// Creates the sun and the second light and sets both ambient colours from the skybox (none: -1) and
// the fog density; the game's colour overrides apply last.
void setup_scene_lights(qorScene& scene, Scene_light*& sun, Scene_light*& second, std::uint32_t site_flags,
                        int skybox, float density, const Game& game);
// The set-up step: the scene's fog from the weather (or what scripts asked for), then its lights.
void set_up_battle_fog_and_lights(Mission& mission, float fog_distance, std::uint32_t fog_colour);

// Where the sun sprite stands for a camera, and its glare colour (0 for none).
struct Sun_glare {
    qorFrame frame;
    std::uint32_t colour = 0;
};
Sun_glare compute_sun_frame_and_glare(const qorFrame& camera, const qorVector& sun_direction,
                                      float glare_strength, float glare_factor, float fog_distance);

// The set-up step for the battle screen's own entities: rain or snow and the sun flare outdoors when
// particles are wanted, and the HUD's gadgets, hidden.
void create_battle_screen_entities(Mission& mission);
// What follows the camera: the rain and its sound, the sun flare and, on generated ground, the flora
// cells near the view.
void update_battle_screen_entities(Mission& mission, const qorFrame& camera);

// The weather asked for on the command line (--weather): an hour and rain, for looking at a battle
// under them; an hour below 0 leaves the campaign's.
struct Battle_weather_request {
    float hour = -1.0f;
    bool rain = false;
};
inline Battle_weather_request battle_weather_request;
// Before the weather is worked out: the asked hour and a heavy rain under a clouded sky.
void apply_battle_weather_request(Mission& mission, Game& game);
