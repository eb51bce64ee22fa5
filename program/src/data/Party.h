// A party on the campaign map, kept in the Game's party table and addressed by id.
#pragma once

#include "program/src/data/Notes.h"
#include "program/src/data/Slot_array.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorSimple_game_object.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <string>
#include <vector>

class Game;
class qorEntity;
class qorMesh;
class qorIO_Stream;

constexpr int party_reserved_stacks = 32;
constexpr int party_max_stacks = 512;
constexpr int party_max_member_stacks = 256; // and as many prisoner stacks, for add_new_stack
constexpr int party_tree_max = 128;          // parties a tree collection lists
constexpr int soldier_seed_rows = 32;        // rows (stacks) and entries (soldiers) of a seed table

using Soldier_seed_table = std::int32_t[soldier_seed_rows][soldier_seed_rows];

// Bits of Party::flags.
constexpr std::uint32_t party_flag_disabled = 0x100;
constexpr std::uint32_t party_flag_static = 0x400;
constexpr std::uint32_t party_flag_limits = 0x100000; // adding troops respects the two limits
constexpr std::uint32_t party_flag_on_water = 0x200;
constexpr std::uint32_t party_flag_keeps_default = 0x10000; // the AI never leaves its default behaviour
constexpr std::uint32_t party_flag_remove_inside = 0x20000; // removed once it went inside another
constexpr std::uint32_t party_flag_half_transparent = 0x1000000;
constexpr std::uint32_t party_flag_not_updatable = 0x1080100;
constexpr std::uint32_t party_flag_ignores_marked = 0x2000000; // does not attack parties marked ...
constexpr std::uint32_t party_flag_marked = 0x4000000;         // ... so

// Party behaviours.
enum Party_behaviour : std::int32_t {
    behaviour_hold = 0,
    behaviour_travel_to_party = 1,
    behaviour_patrol_point = 2,
    behaviour_patrol_party = 3,
    behaviour_attack = 4,
    behaviour_flee = 5,
    behaviour_travel_to_point = 6,
    behaviour_in_battle = 7,
    behaviour_inside = 8,
    behaviour_board_ship = 9,
    behaviour_follow = 10,
    behaviour_flee_fast = 11,
};

// Masks of Party::count_stack_members: what a count leaves out.
constexpr unsigned count_no_player = 0x20;
constexpr unsigned count_no_leader = 0x01;
constexpr unsigned count_no_heroes = 0x02;
constexpr unsigned count_no_wounded_heroes = 0x04;
constexpr unsigned count_no_regulars = 0x08;
constexpr unsigned count_no_prisoners = 0x10;
constexpr unsigned count_healthy = 0x100; // regular stacks count their healthy soldiers only

// So many soldiers of one troop kind.
struct Troop_stack {
    std::int32_t count = 0;
    std::int32_t troop = -1;
    std::int32_t flags = 0; // bit 0: prisoners
    std::int32_t moved_in = 0;
    std::int32_t wounded = 0;
    std::int32_t upgrade_ready = 0;
    float xp = 0;
};

struct Party : qorSimple_game_object {
    // 0 free, 1 live, 2 marked for removal (taken out by Game::remove_pending_parties).
    std::int32_t in_use = 0;
    std::int32_t id = -1;
    qorString name;
    std::uint8_t name_set = 0;
    qorString string_id;
    float position[4] = {}; // x, y, z, w on the campaign map
    float direction[2] = {1, 0};
    float heading_offset[2] = {0.1f, 0};
    float heading = 0;
    qorString extra_string;
    float radius = 0.15f;
    float visibility = -1000;
    std::int32_t detected = 0;
    std::int32_t faction = -1;
    std::int32_t ai_bits = 0;
    std::int32_t truce_sensitive = -1;
    std::int32_t terrain_bonus = 0;
    std::int32_t bonus_terrain = -1;
    float attraction = 0;
    float morale = 0.7f;
    float starvation = 0;
    float saved_float = 0; // kept for the save only
    std::int32_t map_event = -1;
    std::int32_t party_template = 0; // the template the party was spawned from
    std::int32_t template_value = 0;
    std::int32_t banner_icon = 0;
    std::int32_t extra_icon = 0;
    float bob_amplitude = 0;
    float bob_frequency = 0;
    float spin_rate = 0;
    float pulse_rate = 0;
    std::uint32_t flags = 0;
    std::uint32_t flags2 = 0;
    std::vector<Troop_stack> stacks; // at least party_reserved_stacks entries
    std::int32_t stack_count = 0;
    std::int32_t initiative_by_strength = 0;
    float base_speed = 0;
    float speed_multiplier = 1;
    std::uint8_t changed = 1;
    std::uint8_t icon_dirty = 1;
    std::vector<std::int32_t> attached; // ids of the parties attached to this one
    std::int32_t attached_to = -1;      // the party this one travels with, -1 for none
    std::uint8_t attached_as_escort = 0;
    float unsaved_value = 1;
    qorTimer patrol_timer{campaign_clock};
    std::int32_t patrol_point_set = 0;
    std::int32_t default_behaviour = 0;
    std::int32_t default_target = 0;
    float default_point[2] = {};
    float patrol_spread = 10.0f;
    qorTimer think_timer{campaign_clock};
    float think_interval = 0;                     // hours between two decisions
    qorTimer icon_sound_timer{application_clock}; // the map icon's sound
    std::int32_t behaviour = 0;                   // 7 while in a battle
    std::int32_t behaviour_target = 0;
    float behaviour_value = 0;
    float behaviour_point[2] = {};
    float follow_offset[2] = {};  // kept behind a followed party; each in [-1, 1), drawn at reset
    std::int32_t path_failed = 0; // the last search found nothing: refused moves ask for none
    qorTimer target_timer{campaign_clock};
    qorTimer path_timer{campaign_clock};
    float target_interval = 0; // hours between two choices of the movement target
    float initiative = 1;
    float battle_join_factor = 1;
    // Path block: path_count nodes (map faces) from the party's face on, and as many waypoints of
    // four floats (the crossing into the next node; the last one the goal face's centre).
    std::vector<std::int32_t> path_nodes;
    std::vector<float> path_points;
    std::int32_t path_count = 0;
    std::int32_t path_index = 0;
    float path_end_point[4] = {};        // the point the path leads to
    std::int32_t path_goal_face_id = -1; // its face
    float steer_point[4] = {};           // where the party heads now
    std::int32_t current_face = -1;      // the map face under the party, -1 before it is placed
    std::int32_t terrain = 0;            // that face's terrain code
    float last_track_position[4] = {};
    // Where its last tick found it (x, y). No save word: a loaded party has not moved.
    float previous_position[2] = {};
    std::uint8_t path_valid = 0;
    std::uint8_t repath = 0;
    float last_followed_position[2] = {-100000, -1000000};
    std::int32_t move_mode = 0; // 0 none, 1 to a point, 2 to a party, 3 follow a party
    float move_target_point[2] = {};
    std::int32_t move_target_party = -1;
    std::int32_t move_goal_face = -1;      // the map face of the movement goal
    qorTimer follow_timer{campaign_clock}; // reads one second after construction
    qorEntity* entity = nullptr;           // the map entity, owned by the map view
    qorMesh* label_mesh = nullptr;         // on the entity
    qorMesh* icon_meshes[3] = {};          // on the entity: main, banner, extra
    float track_interval = 1;              // distance to the next track: (r1 + r2) x 0.7 + 0.5
    std::vector<std::int32_t> particle_kinds;
    std::uint8_t particles_dirty = 0;
    Notes notes;
    Slot_array slots;
    // Values scripts set and read for the campaign's own rules; not part of the saved record.
    std::int32_t script_values[3] = {};
    float ratio_a = 0, ratio_c = 0, ratio_d = 0;
    std::int32_t value_a = 0, value_b = 0;
    float script_ai_timer = 0, script_ai_value = 0;
    std::uint8_t counter_byte = 0; // read 20 times over and cleared by scripts
    qorTimer truce_timer{campaign_clock};
    std::uint32_t walk_mark = 0; // the tree walk that visited it last (Game::party_walk)

    // Strings and vectors empty, timers started now, then reset() (four draws of the shared
    // generator).
    Party();
    // A record that draws nothing: the defaults of reset() with fixed values in place of the draws.
    // Scratch parties and records about to be read from a save start this way.
    struct No_draw {};
    explicit Party(No_draw);
    // The start state of a party; keeps the name, ids, notes and saved extras.
    void reset() override;
    // Frees the strings and vectors.
    void destroy();

    // ---- Stack list: members first, then prisoners; at most 512 stacks; storage for at least 32.
    // Counts are summed in 64 bits and never wrap.
    std::int64_t num_troops() const;
    std::int64_t num_members() const;
    std::int64_t num_prisoners() const;
    // The name players read: the id when the module shows ids instead of names, else a name given in
    // play, else the translation of the id, else the module's name.
    qorString translated_name() const;
    int count_member_stacks() const; // index of the first prisoner stack
    int num_prisoner_stacks() const { return stack_count - count_member_stacks(); }
    // Troop of a stack; -1 outside the used stacks.
    int stack_troop(int index) const {
        return index >= 0 && index < stack_count ? stacks[static_cast<std::size_t>(index)].troop : -1;
    }
    void set_stack_count(int n);
    // Index of the stack troops of that kind would go to: an existing one, stack_count for a new
    // stack, -1 when a limit (check_limits with the limits flag) or the stack cap refuses.
    int find_stack_slot(const Game& game, int troop, int flags, bool check_limits) const;
    // The index used, 0 for no troops, -1 when refused (then only `changed` is set).
    int add_troops(const Game& game, int troop, int count, int flags, int wounded, bool ignore_limits);
    int move_stack_before_prisoners(int index);
    // Seeds (the player's soldier seeds) move up with the stacks below 32.
    void remove_stack(int index, Soldier_seed_table* seeds);
    // True when the stack emptied and went.
    bool remove_troops_from_stack(int index, int n, Soldier_seed_table* seeds, bool from_wounded);

    // ---- Accounting
    int count_stack_members(const Game& game, int index, unsigned mask) const;
    std::int64_t count_members(const Game& game, unsigned mask) const;
    // The stack holding the n-th counted soldier, -1 when n is not below the total.
    int stack_at_member_position(const Game& game, std::int64_t n, unsigned mask) const;
    void clamp_wounded(const Game& game);
    // Ready counts clamped to the counts and empty stacks removed (with the seed rows when given).
    void tidy_stacks(Soldier_seed_table* seeds);
    void move_stack(int to, int from);
    // Hero stacks first among members and among prisoners; stable.
    void sort_heroes_first(const Game& game);
    // A new stack (never merged); a hero may push out the last regular stack when there is no room.
    int add_new_stack(Game& game, int troop, int count, int flags, int wounded);
    // The party's level in a skill: its best healthy hero, plus the leader bonus of flagged skills.
    int get_skill_level(const Game& game, int skill) const;
    int get_companion_limit(const Game& game) const;
    int get_prisoner_limit(const Game& game) const;
    void add_xp_to_stack(Game& game, int index, int n);
    // Stores and gives base_speed.
    float compute_base_speed(Game& game);

    // ---- Campaign map (the campaign library)
    // Puts the party on the map face under its position: face, height, terrain and the points that
    // follow the position. False, with the placement text in error, when no face lies there.
    bool place_on_map(std::string& error);
    // The same, fatal when no face lies there.
    void place_on_map();
    // Hides the party and drops its entity, unless it is a static place no template made.
    void disable();
    // An escort is detached; a side of a map event ends that event, a party that joined one leaves it.
    void leave_encounter(Game& game);
    // A path from the party's face to goal_face for the point; false when none within the bound.
    // The main party searches exactly, the others with the cheap bound.
    bool request_path(const Game& game, int goal_face, const float point[2]);
    // Skips the next waypoint when it is near and straight ahead; steers to the current one.
    void advance_along_path(const Game& game);

    // ---- The campaign tick (the campaign library). dt in campaign hours.
    void update(Game& game, float dt);
    // Map units a campaign hour.
    float get_speed() const;
    // game_get_party_speed_multiplier's answer in percent, 100 unless the module answers.
    void refresh_speed_multiplier();
    void clear_move_target();
    void set_move_target_on_face(const float point[2], int face);
    void set_move_target_point(const float point[2]);
    // Only toward a party the own face is connected to.
    void set_move_target_party(const Game& game, int target);
    void set_follow_party(const Game& game, int target);
    // The behaviour as a movement target; the next tick chooses the target again.
    void apply_behaviour(Game& game);
    void choose_movement_target(Game& game);
    void refresh_path(const Game& game);
    // Not attached, not disabled and not hidden inside another.
    bool is_updatable() const;
    // Once a campaign hour (the campaign library): wounds heal; the main party eats, starves or
    // gains morale, and its lame horses recover.
    void hourly_update(Game& game);
    // ---- Decisions (the campaign library): what to do about the parties in sight.
    void think(Game& game);
    float spotting_size(const Game& game) const;
    float spotting_range(const Game& game) const;
    // At most max ids in slot order; gives their number.
    int collect_visible_parties(const Game& game, int* ids, int max) const;

    std::uint64_t flag_word() const { return flags | (static_cast<std::uint64_t>(flags2) << 32); }

    // The record shared by parties.txt (text_form: the first part only, then attraction from the
    // flags) and save games. Counts the bytes left cannot hold stop the stream (see
    // Save_input_stream). False on a count out of range; the stream names the reason when checked.
    bool read_record(qorIO_Stream& stream, bool text_form);
    void write_record(qorIO_Stream& stream) const;
};
