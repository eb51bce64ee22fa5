// The battlefield from the campaign map: the terrain mix around the player's party, and the site's
// terrain code varied so that a battle matches the ground where it is fought and comes out the same
// every time at the same spot.
#pragma once

#include <cstdint>

struct Terrain_code;
struct Terrain_tables;

constexpr int terrain_weight_count = 16;
constexpr float terrain_weight_reach_squared = 324.0f; // 18 map units

// Adds a map face's share to the weights: 10 over its squared distance (at least 1) from the party.
inline void add_terrain_face_weight(float face_x, float face_y, int code, float party_x, float party_y,
                                    float (&weights)[terrain_weight_count]) {
    const float dx = face_x - party_x, dy = face_y - party_y;
    float d2 = dx * dx + dy * dy;
    if (!(d2 < terrain_weight_reach_squared)) return;
    if (d2 < 1.0f) d2 = 1.0f;
    if (code >= 0 && code < terrain_weight_count) weights[code] += 10.0f / d2;
}

// The weights over every face (each with centre[0], centre[1] and terrain) of a map; without a map
// every terrain weighs 0.2.
template <class Faces>
void compute_terrain_weights(const Faces* faces, float party_x, float party_y,
                             float (&weights)[terrain_weight_count]) {
    for (float& w : weights)
        w = faces ? 0.0f : 0.2f;
    if (!faces) return;
    for (const auto& face : *faces)
        add_terrain_face_weight(face.centre[0], face.centre[1], face.terrain, party_x, party_y, weights);
}

struct Battle_terrain_inputs {
    float party_x = 0.0f; // the party's campaign-map position
    float party_y = 0.0f;
    std::int32_t campaign_seed = 0;
    std::int32_t variation = 0; // the mission counter when the battle started
    bool multiplayer = false;
    std::uint32_t scene_seed = 0; // the server's, in multiplayer
};

class Game;

// The inputs of a battle at the game's main party: its map position, the campaign's seed and the
// mission number; in multiplayer (any network role but 0) the session's map word seeds it instead.
Battle_terrain_inputs battle_terrain_inputs(const Game& game, std::int32_t mission_number, int network_role);

// Seeds, river, valley, ruggedness, hill height and vegetation of the code from the weights and the
// terrain type (which may change: a river crossing becomes plain ground). Multiplayer weights are
// replaced by drawn ones. The second random generator keeps the variation's last state.
void vary_battle_terrain_code(Terrain_code& code, float (&weights)[terrain_weight_count], int& terrain,
                              const Battle_terrain_inputs& inputs);

// The module's Data/ground_specs.txt records as the terrain takes them, into the tables.
void copy_module_ground_specs(Terrain_tables& to);
// The module's Data/flora_kinds.txt kinds as the terrain takes them, into the tables (none before the
// module's data is read).
void copy_module_flora_kinds(Terrain_tables& to);
