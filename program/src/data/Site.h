// A scene of the module: its record from the scene list and what its scene object file adds. The
// Game holds the table, with one spare record after the module's scenes.
#pragma once

#include "program/src/data/Mission_object.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/core/qorSimple_game_object.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <string>
#include <vector>

class Game;

constexpr int site_max_passages = 16;
constexpr int site_max_chest_troops = 16;

constexpr std::int32_t sco_magic = -717;
constexpr std::uint32_t sco_version = 4;
constexpr std::uint32_t ground_paint_saved_magic = 0xFF4AD1A6u;

constexpr std::uint32_t site_flag_indoor = 0x1;
constexpr std::uint32_t site_flag_outdoor_terrain = 0x100;
constexpr std::uint32_t site_flag_terrain_from_map = 0x200;
constexpr std::uint32_t site_flag_spread_entries = 0x400;
constexpr std::uint32_t site_flag_muddy_river = 0x1000;

constexpr std::int32_t site_no_face_key = -53453;

// One of a scene's 128 visitor slots, one per spawn-record index: the troops queued to visit with
// their teams and Team records (taken from the back), the face key they are drawn with, and a
// counter of what is queued.
struct Site_entry {
    std::vector<std::int32_t> troops;
    std::vector<std::int32_t> teams;
    std::vector<std::int32_t> team_records;
    std::int32_t face_key = site_no_face_key;
    std::int32_t counter = 0;
    std::uint8_t flag = 0;
};

// What load_scene_objects found.
enum class Scene_file_status { loaded, missing, malformed };

class Site : public qorSimple_game_object {
  public:
    // A new record: empty strings, zero counts, no objects, both blocks empty, CRCs 0.
    Site() = default;

    std::uint64_t text_crc_value = 0; // 0 until first computed
    std::uint64_t file_crc_value = 0;
    qorString id; // names the scene object file
    qorString name;
    std::uint32_t flags = 0;
    qorString mesh_name;
    qorString body_name;
    float min_corner[2] = {};
    float max_corner[2] = {};
    float water_level = 0;
    qorString terrain_code;
    std::uint8_t objects_loaded = 0;
    std::uint8_t saved = 0; // set once the scene file has been written
    std::uint32_t passages[site_max_passages] = {};
    std::int32_t passage_count = 0;
    std::uint32_t chest_troops[site_max_chest_troops] = {};
    std::int32_t chest_troop_count = 0;
    std::vector<Mission_object> objects;
    Site_entry entries[site_entry_count];
    qorIO_binary_stream ground_paint_stream;
    qorIO_binary_stream ai_mesh_stream;
    Slot_array slots;
    qorString outer_terrain;

    // One scenes.txt record. More than 16 passages or chest troops is fatal.
    void read(qorIO_Stream& stream);
    // The record's text form, numbers always with a decimal point.
    qorString write_text() const;
    // CRC-32 of write_text, computed once per read.
    std::uint64_t text_crc();
    // CRC-32 of the scene file; loads the objects from the module folder first when they are not.
    std::uint64_t file_crc();
    // The scene file: magic, version 4, the objects whose origin word equals origin, the AI-mesh
    // block and, when there is one, the ground-paint block. Sets saved.
    void write_scene_objects(qorIO_Stream& stream, int origin);
    void clear_entry_counters();
    // Back to a new record: empty strings, no objects, both blocks empty, CRCs 0.
    void clear();
};

// Reads the scene's file (the user's scene folder first when from_user_folder is set and the file
// is there, else the module's SceneObj folder) into the site. A missing file leaves the objects
// unloaded. A malformed file from the module is fatal, naming the file and record; one from the
// user folder answers malformed and leaves the site as it was.
Scene_file_status load_scene_objects(Site& site, const void* owner, bool from_user_folder);

// Reads a scene file held in memory (the whole file in data); path names it in messages. On
// success the site holds the objects and blocks; otherwise it is unchanged and error (when given)
// says what was wrong.
bool read_scene_objects(Site& site, const void* owner, const char* data, std::size_t size, const char* path,
                        std::string* error);

// Writes the scene file to path through a temporary file that replaces it only when complete.
bool save_scene_objects_file(Site& site, const char* path, int origin);

// "<documents>/<product>/SceneObj/<name>"; the folder is made when missing.
std::string user_scene_path(const char* name);

// Whether a scene id may name a file: letters, digits, '_' and '-' only, not empty.
bool is_safe_scene_id(const char* id);

// The whole of scenes.txt into the game's table, with room for the spare record.
void read_scenes(Game& game, qorIO_Stream& stream);
// scenes.txt of the current module ("Unable to open %s" when missing).
void load_scenes_file(Game& game);

// The hint when that scene prop kind has the id, else the first kind with it, else -1.
int find_scene_prop_kind(const qorString& id, int hint);
// The same over the flora kinds.
int find_flora_kind(const qorString& id, int hint);
