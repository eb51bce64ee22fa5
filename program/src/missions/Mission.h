// The battle state: a Mission is one battle (or the menu's scene) from its start to its end. Each start
// makes the program's Mission anew and the one before ends whole; nothing carries over in its fields.
// The part agents and combat work on is its Battle_context; the rest (entry points, teams and
// relations, the set-up of the running mission) is its own.
#pragma once

#include "program/src/agents/Battle_context.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Item.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <memory>
#include <vector>

class Key_bindings;
class Mission;
struct Scene_light;
class Site;
class qorInput_manager;
class qorEntity;
class qorMesh;
class qorMeta_mesh;
class qorParticle_system;
class qorPhysics_manager;
struct Meta_mission;
struct Terrain_code;
struct Terrain_layers;
struct Terrain_tables;

constexpr int mission_entry_count = 128;
constexpr int mission_team_marker_count = 20;
constexpr int mission_team_count = 251;
constexpr int mission_relation_team_count = 8;
constexpr int mission_side_party_limit = 128;
constexpr int mission_spawn_record_limit = 128;
constexpr int player_inventory_copy_size = 96;
constexpr int player_equipment_copy_size = 10;
// start_mission_by_type chooses among at most this many templates of one type.
constexpr int mission_template_candidate_limit = 32;

// A record of the mission's tagged-record list: scripts switch every record of an id on or off.
struct Tagged_record {
    std::int32_t id = 0;
    std::uint8_t on = 0;
};

// Where agents of one entry point are put (the current frame) and how many went there.
struct Entry_record {
    qorFrame placed;
    qorFrame current;
    qorFrame base;
    qorFrame previous;
    std::int32_t rank_count = 0;
    std::int32_t spawn_count = 0;
    qorTimer timer{mission_clock};
    std::int32_t word = 0;
    float spacing = 6.0f;
    std::uint8_t is_default = 0;
    const void* ground_face = nullptr;
};

// One single-player team's relation (1 allied, 0 neutral, -1 hostile) to each of the 8 teams.
struct Team_relation_override {
    std::int32_t team = 0;
    std::int32_t relation = 0;
};

struct Team_relation {
    std::int32_t team = 0;
    std::int32_t relation[mission_relation_team_count] = {};
    std::vector<Team_relation_override> overrides;

    // Allied with itself, hostile to the others; team 7 is neutral both ways.
    void reset(int own_team);
};

// Where a spawned agent's troop came from.
struct Spawn_choice {
    std::int32_t party = -1;
    std::int32_t stack = -1;
    std::int32_t troop = -1;
    std::int32_t team = -1;
    std::int32_t team_record = -1;
    std::int32_t face_seed = -1;
};

// What spawn_agent makes: a troop (or its horse) at an entry frame with the spawn record's choices.
struct Agent_spawn {
    const qorFrame* frame = nullptr;
    std::int32_t entry = 0;
    Spawn_choice from;
    std::int32_t skin = 0;
    std::int32_t alter_flags = 0;
    std::int32_t ai_flags = 0;
    std::int32_t override_count = 0;
    const std::int32_t* overrides = nullptr; // override_count item kinds, null for none
    std::int32_t player_slot = -1;
    std::int32_t id = -1; // -1 a new id; else the id a server gave
};

// The set-up of a battle that start takes from the encounter.
struct Battle_setup {
    std::int32_t battle_advantage = 0;
    std::int32_t parties[2] = {-1, -1}; // side 0 and side 1, -1 none
    std::int32_t attacker_side = 0;
    std::int32_t player_side_code = 0;
};

// The current game's scene of that index (the spare record once taken); fatal outside.
Site& scene_site(int index);
// The shadows of the mission's scene set up again when the renderer's shader quality changed or a
// script asked for it since they were last set up.
void refresh_stale_shadows(Mission& mission);

// The scene grid's exponent for an extent in metres: cells at most 3 m wide before rounding up.
int scene_grid_exponent(float extent);

class Mission : public Battle_context {
  public:
    // A Mission between battles, from a fresh head cache.
    Mission();
    // The same for a start: the set-up resets the head cache, so this one leaves it (and the shared
    // generator) alone.
    struct Start_of_battle {};
    explicit Mission(Start_of_battle);
    ~Mission();
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    std::int32_t progress_code = 0;
    Item player_inventory_copy[player_inventory_copy_size];
    Item player_equipment_copy[player_equipment_copy_size];
    std::uint8_t player_agent_spawned = 0;
    // The local player was given another agent: the mission input turns the view to its heading once.
    std::uint8_t face_player_heading = 0;
    float script_value = 0.0f;
    Entry_record entry_points[mission_entry_count];
    std::vector<Team> teams = std::vector<Team>(mission_team_count);
    Team_relation team_relations[mission_relation_team_count];
    // The division update and the orders' formation refresh run on one timer.
    qorTimer& division_timer = formation_timer;
    std::int32_t site = 0;
    std::int32_t player_entry = 0;
    std::uint8_t auto_charge_switch = 1; // AI teams charge on their own while enemies remain
    std::int32_t side_parties[2][mission_side_party_limit] = {};
    std::int32_t side_party_count[2] = {};
    std::int32_t attacker_side = 0;
    std::int32_t player_side_code = 0;
    std::int32_t team_counts[8][6] = {};
    float team_counts_changed = 0.0f;
    qorTimer countdown_timer{mission_clock};
    std::uint8_t countdown_armed = 0;
    qorTimer round_timer{mission_clock};
    std::int32_t battle_advantage = 0;
    std::int32_t frame_count = 0;
    qorVector camera_point{10.0f, 10.0f, 10.0f, 0.0f};
    // Multiplayer scripts' team markers: a scene prop kind per team (-1 none) and prop instances
    // (-1 ends the list), which the entry point choice measures against.
    std::int32_t team_marker_kinds[2] = {-1, -1};
    std::int32_t team_markers[mission_team_marker_count];
    float river_phase = 0.0f;
    std::uint8_t announce_reinforcements = 0;
    std::uint8_t announce_new_enemies = 0;
    // The scripted camera: a frame and a field of view moving from start to target over one duration
    // (eased unless camera_ease is 0), a follow value, and the agent it watches. Nothing advances
    // them: the readers below compute the current value from the timer.
    std::int32_t camera_mode = 0;
    qorFrame camera_start_frame;
    qorFrame camera_target_frame;
    std::int32_t camera_follow_value = -1; // -1 while the camera moves between the two frames
    float camera_start_fov = 75.0f;        // degrees
    float camera_target_fov = 75.0f;
    float camera_duration = 0.0f; // seconds; not above 0: the start values hold
    qorTimer camera_timer{mission_clock};
    std::int32_t camera_ease = 0;
    std::int32_t camera_agent = -1;
    std::int32_t camera_agent_value = 0;
    // A colour and a value scripts fade over time; the colour's fade writes its target back at the end.
    std::uint32_t mission_colour = 0; // ARGB
    std::uint32_t mission_colour_target = 0;
    float mission_colour_duration = 0.0f;
    qorTimer mission_colour_timer{mission_clock};
    float mission_value = 0.0f;
    float mission_value_target = 0.0f;
    float mission_value_duration = 0.0f;
    qorTimer mission_value_timer{mission_clock};
    std::uint8_t mission_flag = 0;
    // The scripts' three stopwatches.
    qorTimer mission_timer_a{mission_clock};
    qorTimer mission_timer_b{mission_clock};
    qorTimer mission_timer_c{mission_clock};
    std::uint8_t spawn_exhausted[mission_spawn_record_limit] = {};
    std::uint8_t reset_happened = 0;
    std::int64_t previous_mission_time = 0;
    // The last mission frame's clock ticks (its time is the battle's mission_frame_time).
    std::int64_t last_mission_step_ticks = 0;
    std::vector<qorEntity*> corpses; // oldest first
    // Emptied for every battle.
    std::vector<Tagged_record> tagged_records;
    qorEntity* edit_marker_entity = nullptr; // not owned
    std::int32_t key_mode = 0;
    // What scripts, messages and other screens set for the battle screen in this battle.
    Battle_screen_globals screen_globals;
    std::uint8_t pool_full_warned = 0;     // the full agent pool was reported this mission
    std::uint8_t pool_full_this_frame = 0; // the spawn rounds stop for this frame
    std::int32_t mission_number = 0;       // the set-up record's counter when the mission started
    std::uint32_t site_flags = 0;          // of the site the scene was set up from
    qorString outer_terrain;               // the site's, for the terrain generator
    std::vector<qorMesh*> interior_meshes; // copies, owned by the interior entity
    qorEntity* interior_entity = nullptr;  // not owned
    qorEntity* sky_entity = nullptr;       // not owned
    qorEntity* river_entity = nullptr;     // not owned
    // The battle screen's own entities (owned by the scene): rain or snow around the camera and the
    // sun flare (the HUD's gadgets are hud_gadgets).
    qorEntity* precipitation_entity = nullptr;
    qorEntity* flare_entity = nullptr;
    qorMesh* flare_mesh = nullptr;
    // How much of the sun the battle view sees (0-1, the renderer's smoothed test against the shadow
    // map or the scene): the flare's glare fades with it behind hills and walls.
    float sun_glare_factor = 1.0f;
    std::int32_t rain_sound_channel = -1; // below 0 while no rain is heard
    std::unique_ptr<Terrain_layers> terrain_layers;
    // The battle's copies of the module's ground specs and flora kinds, made with the Mission; the
    // terrain reads them while it is current.
    std::unique_ptr<Terrain_tables> terrain_tables;
    // The battle's physics: its world is made by the scene set-up and ended with the battle; the engine
    // works on it while the Mission is current.
    std::unique_ptr<qorPhysics_manager> physics;
    // What the -19 triggers left set of the environment overrides.
    std::uint8_t fog_distance_overridden = 0;
    std::uint8_t fog_colour_overridden = 0;
    // Set by scripts: above 0 the battle is won, below 0 lost.
    std::int32_t result = 0;
    // The mission's time-speed factor, blended towards its target on its timer while its duration is
    // above 0.
    float time_speed = 1.0f;
    float time_speed_target = 1.0f;
    float time_speed_duration = 0.0f;
    qorTimer time_speed_timer{application_clock};
    // Replaced by a newer Mission and waiting to be freed: it has let go of what the program shares.
    std::uint8_t retired = 0;
    std::uint8_t frame_flag = 0; // cleared each battle-screen frame before the mission frame
    // The edit mode's overlays, made when it is first switched on (owned by the scene).
    qorEntity* ai_mesh_entity = nullptr;
    qorEntity* water_plane_entity = nullptr;
    // The edit cursor on the selected object, the highlight of the object under the mouse and the
    // preview of what add-object mode adds (owned by the scene, made with the overlays).
    qorEntity* edit_cursor_entity = nullptr;
    qorEntity* hover_entity = nullptr;
    qorEntity* preview_entity = nullptr;
    // The battle screen's crosshair pieces and direction arrows (owned by the scene, hidden until the
    // HUD shows them; see Hud_indicators.h).
    qorEntity* hud_gadgets[7] = {};

    // Back to the state between missions: once the drawing thread's frame is drawn, the scene is
    // destroyed, agents and missiles freed; pools and the grid keep their memory. The head cache starts
    // over (one draw of the shared generator per slot).
    void clear();
    // What clear does but the head cache's reset, which belongs to the next set-up: the mission lets go
    // of its physics world and what the program shares (the drawing thread's frame, sound channels).
    void end_battle();
    // Records the set-up of a mission and resets the per-mission state.
    void start(int template_number, int site_number, int entry, const Battle_setup& setup);
    // start with a template of the mission type (see choose_mission_template_by_type), site and
    // entry 0.
    void start_by_type(int type, const Battle_setup& setup);
    void reset_for_start();
    // The end of a battle: each human agent's health, experience and fate written back into its
    // troop and party stack; and the player's items as they were at the start.
    void apply_agent_results();
    void restore_player_inventory();
    // Between multiplayer rounds: missiles, timed mission objects, agents and corpses go; objects
    // without a lifetime stay.
    void remove_all_agents_and_spawned_objects();
    // A multiplayer player slot takes the agent: the agent's slot, the local player's agent and
    // camera, and the slot's record through the player slot hooks (a server tells every player).
    void set_player_agent(int player, int agent);
    // Binds the slot to the agent on any side: the agent's slot, and for this machine's own slot the
    // player's agent under the player's control (others take no controller); a host or a single-player
    // battle makes it the leader of its team record's leaderless divisions; a host tells every player.
    void bind_player_agent(int slot, int agent);
    // The use the player asked for (the use-requested flag still set) starts: the player's agent uses the
    // object, with the progress bar when the prop kind takes time; the flag is cleared.
    void begin_local_use(int object);
    // Frees the agent's id with its proxy and grid node; a server with notify tells its clients.
    void remove_agent(int agent, bool notify);
    void remove_mission_object(int object, bool notify);
    // Both input words of every agent in use (input lost).
    void clear_agent_controls();
    // The member count of a division of a Team record; ignored outside its divisions.
    void change_division_members(int team_record, int division, int delta);
    void reset_entry_record(int n);
    void reset_team_relations();

    // ---- The scripted camera, colour and value now (Mission_camera.cpp)
    qorFrame get_camera_frame() const;
    // The one place the camera enters the scene (axis 2 points back from the view): the scene's view
    // point, the sound listener and the sky around the camera. Zoom scales the agents' detail.
    void set_camera_frame(const qorFrame& frame, float zoom);
    // The drawing detail of every agent for a camera at that point: full near it and for the player
    // and the player's horse, falling with the squared distance, and lower in a dense crowd.
    void update_agent_detail(const qorVector& camera_point, float zoom_factor);
    float get_camera_fov() const;
    float get_mission_value() const;
    // Ends a finished colour fade: the target becomes the colour.
    std::uint32_t get_mission_colour();
    // The living agents of the teams allied to t against the battle's size, at least 1 while one lives;
    // 0 without a player agent on a team.
    int get_team_strength(int team) const;
    // 7 down to 0: the highest team with a living agent, -1 when none.
    int highest_team_with_agents() const;

    void start_countdown(int seconds);
    bool is_countdown_finished() const;
    // Minimum edges inside, maximum edges outside.
    bool is_inside_scene_bounds(const qorVector& point) const;
    // Into the scene rectangle less a 15 m margin; the lower bound wins when it is narrower than 30 m.
    void clamp_to_scene_bounds(qorVector& point) const;
    // The time-speed factor now; a transition that has run its time ends on the target.
    float current_time_speed();
    // The screen colour now, channel by channel; a blend that has run its time ends on the target.
    std::uint32_t get_screen_color();
    void clear_spawn_exhausted();
    // The last of forward, backward, left, right that went down this frame (forward first).
    void update_direction_key(const Key_bindings& bindings, const qorInput_manager& input);

    // ---- Scene set-up (Scene_setup.cpp): the site and template set by start become a ready battle
    // scene with its first agents; the template's -19 and -20 triggers run before and after.
    void setup_scene();
    // Bakes static lighting into the meshes of every mission object's entity except plants.
    void bake_object_lighting();
    // The static light baked into the objects' meshes and, in a scene without outdoor terrain, the
    // interior's (at the scene's set-up, and again on the debug key).
    void bake_scene_lighting();
    // The river's water drifts with the phase (its two texture scrolls) and the mission clock.
    void scroll_river(float dt);
    // A mission object's scene entity (Mission_object_entities.cpp): its meshes, its body or the
    // shape it is picked by, and its kind's creation triggers (agent: the one behind an item, -1
    // none). A respawned dropped item settles on what lies under it.
    void create_mission_object_entity(int object, int respawn, int agent = -1);
    // A particle emitter of the kind in the scene (far from the camera the kind's lighter next one with
    // half the count); none for a kind outside the table.
    qorParticle_system* create_particle_emitter(int kind, const qorFrame& frame, int count);
    // The river's meshes take the "river_mud" material; false without a river or that material.
    bool apply_river_mud();
    // A script's point light in the scene at the Game's spawn frame moved by the script light offset,
    // in the script light colour, with the two flicker factors; none without a scene or a Game.
    Scene_light* add_scene_light(float flicker_amount, float flicker_scale);

    // ---- Edit mode (Edit_overlays.cpp)
    // What is missing of the AI-mesh display (hidden) and the water plane (shown); the player's head
    // shown in full again.
    void create_edit_overlays();
    // Generated terrain only: the AI mesh built anew from the ground, and its display.
    void create_ai_mesh();
    // The scene's record takes back the objects of the scene (origin 0) in pool order.
    void store_props_in_site();
    // The object's entity takes the object's frame and scale and updates its bounds; nothing for an
    // object without an entity or an id out of the pool.
    void apply_object_frame_and_scale(int object);
    // What add-object mode previews for a kind: the meshes (emptied first) or the mesh set to copy. A
    // plant's variant is first reduced to its kind's variants.
    void collect_preview_meshes(int meta_type, int kind, int& variant, std::vector<qorMesh*>& meshes,
                                qorMeta_mesh*& mesh_set) const;

    // ---- Scene world (Scene_world.cpp)
    // Forgets, without freeing, the rigid bodies of the scene's entities before the physics world
    // that owns them goes.
    void clear_physics_body_links();
    // The scene sized to the site and, without generated terrain, its ground body.
    void create_scene_world(int site_index);
    // The interior entity of the site's mesh and its variants; none for "none".
    void create_interior_mesh(int site_index);
    // Four invisible walls around the square over the playable rectangle.
    void add_boundary_walls();

    // ---- Entry points (Entry_points.cpp)
    // Every entry point laid out on a grid around c, flagged default.
    void lay_out_default_entry_points(float cx, float cy);
    // Spread and multiplayer layouts, then every placed frame onto the ground.
    void place_default_entry_points();
    // Entry points the site's entry-point objects place (0-127), made upright.
    void apply_scene_entry_points();
    // Every entry point's current frame onto a collision face, then reset.
    void drop_entry_points_to_ground();

    // ---- The mission frame (Mission_frame.cpp): clock, triggers, missiles, objects, agents, corpses,
    // divisions and counts, in that order. Answers whether the player's agent is shown.
    std::uint8_t update_frame(float dt, bool allow_spawning);
    // Expired timed objects go; beyond 500 waiting, the one nearest its time goes too.
    void prune_mission_objects();
    // team_counts by team and state word; team_counts_changed moves only on a change.
    void count_team_agents();
    // A team (0-7) has members while its counts hold agents not yet spawned or alive.
    bool team_has_members(int team) const;
    // Of the 8 teams, how many have members.
    int count_teams_with_members() const;
    // Whether a team hostile (-1) to the given one has members.
    bool hostile_team_has_members(int team) const;
    void update_marker_visibility();

    // ---- Divisions (Divisions.cpp): followed agents every frame; members, merges, ranks,
    // formation offsets, facings and attacker counts every 1.1 s.
    void update_divisions();
    void follow_division_agents();
    void face_divisions(int team_records);

    // ---- Corpses (Corpses.cpp)
    // Takes over the dead agent's body: listed as a corpse when it lies on the ground (snap lifts it
    // onto a moving carrier), faded out when it lies higher or force is set.
    void add_corpse(Agent& agent, bool snap, bool force);
    // Fades out corpses over the limit (oldest first) and those whose carrier started to move.
    void limit_corpses();
    void fade_out_corpse(qorEntity* entity);

    // ---- Mission objects and fading-out entities (Mission_objects.cpp)
    // A new object (id -1) or one at an id a peer gave: -1 when that id is in use or out of range,
    // nothing changed. An entry point takes the lowest entry number no other entry point holds.
    int add_mission_object(int meta_type, int kind, int variation, const qorFrame& frame, int creation_flags,
                           int id = -1);
    // A new object made while the mission runs; lifetime >= 0 seconds makes it timed. Servers tell
    // their clients.
    int spawn_mission_object(int meta_type, int kind, int variation, const qorFrame& frame,
                             int creation_flags, float lifetime);
    // A dropped item lives for the module's prune time (none when that is negative). Items the fallen
    // let go are of meta type 8, those the living drop of 6.
    int spawn_dropped_item(const Item& item, const qorFrame& frame, int creation_flags, int meta_type = 8);
    // The agent takes the item into its weapon slots: merged into a stack, into a free or spent slot,
    // or in place of the held shield or weapon (which is dropped). False when it cannot.
    bool agent_pick_up_item(int agent, const Item& item);
    int find_mission_object_by_entity(const qorEntity* entity) const;
    // The object's sound; with notify, a server that lets objects make sound tells its clients.
    void play_mission_object_sound(int object, bool notify, int sound, int sound_flags);
    int new_fading_out_entity();
    // Frees the fading-out records that hold the entity, leaving it as it is (before it goes, or
    // before another fade takes it).
    void release_fading_entity(const qorEntity* entity);
    // The meshes listed as put on the object's entity (missiles stuck in it) are taken off and
    // deleted, and their pairs leave the list.
    void remove_attached_meta_meshes(int object);
    // Every fading-out entity's step; finished ones are freed.
    void update_fading_out_entities();

    // ---- Agent creation and equipment (Agent_creation.cpp)
    // Skeleton, capsule, equipment, meshes and particle effects of a freshly reset agent, then its
    // place on the ground.
    void create_agent_body(Agent& agent);
    // The item of one slot: the troop's, or with the slot's alter bit the first fitting override
    // (taken from the list when consume). found is 1 where the troop's own slot was used.
    static Item choose_slot_item(int troop, int slot, std::int32_t alter_flags, std::int32_t override_count,
                                 std::int32_t* overrides, bool consume, std::uint8_t& found);
    // The spawn's equipment chooser: the troop's ten slots in order, each override taken once; found
    // (optional) gets each slot's flag. Needs no battle: screens and tableaus dress characters by it.
    static void choose_equipment(int troop, std::int32_t alter_flags, std::int32_t override_count,
                                 const std::int32_t* overrides, Item* items, std::uint8_t* found);
    void fill_agent_equipment(Agent& agent) const;
    // Re-equips an agent from its troop (the conversation scene).
    void refresh_agent_equipment(Agent& agent);
    // The mirrored player items under mission flag 0x10000: the first copy that is old becomes new.
    void replace_player_item(const Item& old_item, const Item& new_item);
    // The player troop's 96 inventory items and then its 10 equipment items into the player-item store.
    void store_player_items();
    // The player's weapon meshes again, and the head meshes hidden in the first-person view.
    void refresh_player_agent_meshes();

    // ---- Spawning and reinforcements (Spawning.cpp)
    // Adds troops to spawn record j of the running template (scaled by the battle size and the
    // advantage unless exact); gives how many.
    int add_spawn_troops(int record, std::int32_t value);
    // A script's reinforcements: the record's entry point starts over, the record gets the troops and
    // the side it fights on is announced. A record outside the template only warns.
    void add_reinforcements(int record, std::int32_t value);
    // The highest-numbered agent in use of the troop, -1 none.
    int find_last_agent_of_troop(int troop) const;
    void spawn_reinforcement_rounds();
    bool spawn_from_entry_record(int record);
    Spawn_choice choose_spawn_troop(int record);
    int spawn_agent_with_horse(const Agent_spawn& spawn);
    // horse_item in is the horse's item (a horse) or empty (a person); out, the horse the troop
    // rides. rider is the horse's rider. -1 when no agent could be made.
    int spawn_agent(const Agent_spawn& spawn, Item& horse_item, int rider);
    void reset_party_spawn_counts(int party);
    // Moves the entry point's current frame on to the next free spot after an agent was placed.
    void advance_entry_spawn_position(int entry);
    // A server's agents for the multiplayer players whose scripts asked for one, in slot order; it
    // lives with the session it reads (program/src/multiplayer/Player_spawn.cpp).
    void spawn_requested_player_agents();
    // The ground and water effects of a new agent's entity (with the particle option or the
    // module's forced particles).
    void add_particle_effects(Agent& agent);
};

// A mission with that template on that site at that entry, the rest of the set-up from the record,
// which keeps the three values.
void start_mission_with_template(Meta_mission& record, int template_number, int site_number, int entry);
// A mission with a template of the record's type on site 0 at entry 0.
void start_mission_by_type(Meta_mission& record);
// A talk's own scene at entry 0: no advantage, the player on side 0, and the record's mission arguments
// (a prepared battle's template, site and entry) kept for the battle that may follow.
void start_conversation_mission(const Meta_mission& record, int template_number, int site_number);
// After a start: the mission takes the record's counter as its number, the scene is set up and the
// screen text starts over.
void finish_mission_start(Meta_mission& record);

// The troop count scale of a side with that advantage: B x clamp((x + 15) / 15, 0.2, 2.5), with
// B = 4 x battle size + 1.25.
float battle_scale(float battle_size, int advantage);

// Index of a mission template of the type, drawn with the shared generator when several match
// (among the first 32); none is fatal.
int choose_mission_template_by_type(int type);

// The program's Mission; while set, its context is also the current battle.
Mission& current_mission();
bool has_current_mission();
// The program lost its input (the window lost the focus): the running mission's agents keep no held
// key or request, since no key-up will come for them. Nothing without a mission.
void clear_agent_controls_on_input_loss();
// The running mission or null, without a call: script rows that run in every battle frame ask it. It
// holds no state of its own: it points at the owner of the current battle.
extern Mission* current_mission_ptr;
inline Mission* running_mission() {
    return current_mission_ptr;
}
// The scripts' slots of the running mission's agent, team record or scene prop by the script's kind of
// object; null without a mission, for an id not in use (below the pool's count and in use, as the
// scripts' checks have it) and for any other kind. The script services' object_slots.
Slot_array* running_object_slots(int kind, int id);
// The running mission's object of that id while it is in use, else null: the prop instance check
// straight on the pool, without its message. The count never passes the records made, so one
// unsigned comparison bounds the id.
inline Mission_object_record* running_prop(int id) {
    Mission* mission = current_mission_ptr;
    if (!mission || static_cast<unsigned>(id) >= static_cast<unsigned>(mission->mission_objects.count))
        return nullptr;
    Mission_object_record* object = mission->mission_objects.record_at(id);
    return object->in_use ? object : nullptr;
}
void set_current_mission(Mission* mission);
// The program's own Mission, which current_mission() answers unless a test or a second network
// context made its own current: made at start-up (and at each module switch), made anew by each start
// and by the end of a game, destroyed at exit.
void create_default_mission();
void destroy_default_mission();
// The Mission a start sets up: a fresh one in place of the program's own (which answers current_mission()
// from here on), or, while someone else's Mission is current, that one as it is. The program's Mission it
// replaces ends its battle at once and is freed by release_retired_missions: the window, screen or
// script that started the new one may still be walking it.
Mission& begin_new_mission();
// The program's battle ends whole (the game it belongs to goes): cleared, then a fresh empty Mission
// takes its place.
void end_current_mission();
// Frees the Missions that were replaced; the application calls it once a frame's steps are done. A
// start frees those retired before the previous start, so that code which never ends a frame (tests,
// tools) keeps at most two.
void release_retired_missions();
// How many replaced Missions wait to be freed.
int retired_mission_count();
