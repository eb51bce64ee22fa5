// The time of day, weather, sky and wind of a battle. The weather computation and the scripts' weather
// and fog operations fill it when a scene is set up; agents and combat read the rain (bows, crossbows,
// blows, soldiers' and horses' pace), the fog (an AI archer's aim) and the terrain and sky for their
// ground effects.
#pragma once

#include <cstdint>

constexpr std::int32_t rain_kind_rain = 1;
constexpr std::int32_t rain_kind_snow = 2;

struct Battle_environment {
    float time_of_day = -1.0f; // hours 0-24; below 0 not set
    std::int32_t map_face = 0;
    float temperature = 0.0f;
    float humidity = 0.0f;
    float map_height = 0.0f;
    std::int32_t cloud_level = 0;
    float rain_strength = 0.0f;
    std::int32_t rain_kind = -1;    // -1 not set, 0 none, 1 rain, 2 snow
    std::int32_t weather_state = 0; // 3 once a script asked for strong weather
    std::int32_t terrain_type = 0;
    std::int32_t skybox = 0; // index into the skybox table
    float fog_distance = -1.0f;
    float fog_density = 0.0f;
    float wind_x = 0.0f;
    float wind_y = 0.0f;
};
