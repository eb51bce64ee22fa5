// What the player sees of the campaign map: the terrain cells built from the map mesh, the trees, the
// light and the moving water, an entity with icons and a label for every party and map event, and the
// tracks. The map scene (Map_mesh.h) holds all of it; the map window drives the camera and cursor.
#pragma once

#include <cstdint>
#include <vector>

class Game;
class qorEntity;
class qorMesh;
class qorString;
struct Party;
struct Scene_light;

constexpr int map_cells_max = 8;
// The two words of a map entity that the cursor reads.
constexpr std::uint32_t pick_kind_party = 1;
constexpr std::uint32_t pick_kind_other = 2;
constexpr std::uint32_t pick_kind_map_event = 3;
constexpr std::uint32_t party_flag_no_label = 0x80000;

struct Map_view {
    float sun_colour[4] = {0.5f, 0.48f, 0.47f, 0.0f};
    float fog_colour[4] = {0.8f, 0.8f, 0.8f, 0.0f};
    float ambient_colour[4] = {0.35f, 0.37f, 0.4f, 0.0f};
    Scene_light* sun_light = nullptr; // the map scene's
    qorMesh* tracks_mesh = nullptr;   // on tracks_entity
    qorEntity* tracks_entity = nullptr;
    qorMesh* sky_mesh = nullptr; // on the scene's sky entity
    qorEntity* compass_entity = nullptr;
    // Terrain cells; they outlive a set-up while the map stays loaded.
    qorEntity* cells[map_cells_max][map_cells_max] = {};
    int cell_count[2] = {};
    float bounds[4] = {};            // min x, min y, max x, max y of the map's vertices
    float heights[2] = {1.0f, 0.0f}; // lowest and highest z of the map's vertices; none while empty
    // The water meshes whose textures drift, and the cells' tree meshes (all on the cells).
    std::vector<qorMesh*> ocean, river, foam, reverse_foam, trees;
    // The water shaders' time (seconds of the application clock), held while the map is paused.
    float water_time = 0.0f;
    float view_direction_z = 0.0f; // of the map camera: below -0.8 it looks steeply down
};

// The campaign map's view, made and ended with its mesh and scene (Map_mesh.h).
extern Map_view& map_view;

// Forgets every pointer into the map scene (the scene went or is about to go).
void reset_map_view();

// Label colour of a relation (-1..1) toward the player, dimmer when not detected; alpha 1.
std::uint32_t relation_colour(float relation, bool detected);
// 0.5, 0.75 or 1.0 from the label-size bits 12-13 of the party's flags.
float party_label_scale(const Party& party);
// A moving party's label: its members, and "+" its prisoners when it has any.
qorString party_label_text(std::int64_t members, std::int64_t prisoners);

// A new empty label mesh ("map_legend") on the entity.
qorMesh* create_map_legend_mesh(qorEntity& entity);
// The label's glyphs anew. Centred labels grow with the map zoom (Game::map_icon_scale x scale).
void build_map_label(const Game& game, qorMesh& mesh, const qorString& text, bool centred,
                     std::uint32_t colour, float scale);
void create_party_entity(Game& game, int party_id);
void create_map_event_entity(Game& game, int slot);
// Takes the party's entity out of the map scene.
void release_party_entity(Party& party);

void rebuild_party_icons(Game& game, Party& party);
// The label's text, colour and size (when icon_dirty is set).
void refresh_party_label(Game& game, Party& party);
// The entity after the party's tick: frame, colour, shown or hidden, icon animation.
void present_party(Game& game, Party& party, bool moved);

// Colours the light drifts toward at the current campaign hour and weather (r, g, b, 0).
void ideal_sun_colour(const Game& game, float out[4]);
void ideal_ambient_colour(const Game& game, float out[4]);
void ideal_fog_colour(float out[4]);
// The hour (mod 24) lies in 4 up to but not including 20.
bool is_map_daytime(double hour);
// How close to its ideal a map light colour lands on it: far below one step of an 8-bit channel.
constexpr float map_light_landing = 1.0f / 2048.0f;
void update_map_light(Game& game, float dt);
// The water's drift for a frame of dt real seconds; none while the map's clock stands.
void update_map_water(const Game& game, float dt);

// The terrain cells, their layers and trees from the map mesh (once per loaded map).
void build_map_terrain_meshes();
// Fills the map scene for a started or loaded game (map_was_loaded: the cells of the last game
// stay), restocks the troops' items, then runs the module's game_start once for a new game (the
// game-started flag 0) and game_launch every time.
void setup_map_view(Game& game, bool map_was_loaded);
// The spotted tracks as one mesh, coloured by their age.
void rebuild_tracks_mesh(Game& game);
