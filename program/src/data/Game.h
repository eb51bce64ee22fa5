// The campaign state: one instance, owned by the game session and reached through current_game, which
// is null while no campaign exists. It owns the record tables that change during a campaign, the parties and
// map events of the campaign map, the campaign clocks and counters, the player's identity and the saving
// state. Tables that stay fixed during a campaign (item kinds, menus, strings ...) are module tables outside
// it.
#pragma once

#include "program/src/data/Edit_state.h"
#include "program/src/data/Map_event.h"
#include "program/src/data/Party.h"
#include "program/src/data/Trigger.h"
#include "qor/core/Hash_vector.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class qorMesh;
class qorMeta_mesh;
struct Troop;
struct Faction;
class Site;
struct Quest;
struct Info_page;
class qorIO_Stream;

// A mark a party or a battle left on the campaign map. Packed info of a party track: bits 0-7 its
// troops (at most 255), 8-15 the low byte of its template, 16-19 a random value; of a battle mark:
// bits 0-7 the strength and map_track_battle. map_track_spotted marks a track the player has seen.
constexpr std::uint32_t map_track_battle = 0x10000000;
constexpr std::uint32_t map_track_spotted = 0x20000000;
struct Map_track {
    float position[4] = {};
    float angle = 0; // radians
    float age = 0;   // hours
    std::uint32_t info = 0;
    qorFrame frame; // places the track mesh on the ground; rebuilt, never saved

    // The frame from the map face under the position (the campaign library).
    void orient_on_map();
};

constexpr int player_start_value_count = 4;
constexpr int conversation_text_count = 5;
constexpr int map_info_line_count = 50;
constexpr int stack_random_table_size = 32; // stacks x values
constexpr int group_name_count = 9;

class Save_input_stream;

// Campaign words that the script operations named beside them own; the save keeps them in this
// order.
struct Campaign_values {
    std::uint32_t start_word = 0;      // set when the campaign starts
    float cloud_cover = 0.5f;          // the campaign weather, 0..1 each: drifts hourly, read by
    float haze_density = 0.5f;         // the battle weather; operations 90-93
    float difficulty_average = 0;      // running average of the difficulty ...
    float difficulty_weight = 0;       // ... and its weight
    qorString text;                    // saved and loaded only
    std::uint8_t flag = 0;             // saved and loaded only
    std::uint32_t word = 0;            // saved and loaded only (after the main party's starvation)
    std::uint32_t words_2205[2] = {};  // the first written by operation 2205
    std::uint32_t word_2060 = 0;       // operation 2060
    std::uint32_t words_1080[2] = {};  // operation 1080
    qorString text_1105;               // read by operation 1105
    std::uint32_t reset_words[6] = {}; // cleared by Game::reset_campaign_words
    qorTimer timer_2{campaign_clock};  // a second campaign timer
};

struct Pending_screen_action {
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t code = 0;
    std::uint8_t pending = 0;
};

class Game {
  public:
    // Everything empty and no tables allocated, then reset().
    Game();
    // Frees the module tables when they are loaded, then everything else.
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Start values of the campaign fields; tables are kept.
    void reset();
    // The identity of a new or loaded campaign.
    void set_identity(const char* module_name, int slot, bool special_start);
    // Frees the troop, faction, scene, quest and info page tables.
    void free_module_data();
    // Removes every party marked for removal (in-use word 2), in slot order.
    void remove_pending_parties();
    // The first state of a new campaign: clocks, trigger phases, parties.txt, the troop pass (points,
    // equipment, faces, classes), the group names, the stack random table and a fresh player.
    void start_campaign();
    // Every troop without the hero flag rolls its equipment.
    void equip_regular_troops();
    // The derived values of every troop.
    void update_troop_stats();
    // The campaign after the save-game header; gives 0. Parties marked for removal are removed first.
    int write_state(qorIO_Stream& stream);
    // Reads what write_state wrote into this freshly loaded game. The parts kept outside the game
    // (campaign clock, the five options, globals, party-template values, item-kind slots, skill
    // caps) change only when the whole file read cleanly. False on any load error (the stream keeps
    // its text); the caller then deletes this game.
    bool read_state(Save_input_stream& stream);
    // The party table as parties.txt (text_form) or a save holds it; false with the reason when a
    // count, slot or id is out of range.
    bool read_party_table(qorIO_Stream& stream, bool text_form, std::string& error);
    // Every field write_state saves, one a line.
    std::string dump_state();
    // The stack of pending screen actions that scripts push for the game screens. The top's code and
    // argument (0 when empty); pop and clear do nothing on an empty stack.
    int top_pending_action() const;
    int top_pending_action_argument() const;
    void push_pending_action(int code, int argument);
    void pop_pending_action();
    void clear_pending_actions();
    // The difficulty the options make, in percent; and its running average over the campaign's hours
    // (the campaign values' average and weight), brought up to now.
    int difficulty_rating() const;
    void update_difficulty_average();
    // ---- Campaign picks and tests (Game_campaign_picks.cpp); each draw steps the shared generator.
    // A quest in [first, end) that may start again and is not started: at most 1000 tries, -1 then.
    int random_unstarted_quest(int first, int end) const;
    // An index in [first, end) other than -1 and the encounter party; 0 after 100000 tries.
    int random_index_except_encounter(int first, int end) const;
    // A troop up the troop's first-upgrade chain, further for a higher-level player; the troop itself
    // when it has no upgrade.
    int random_upgrade_of_troop(int troop) const;
    // A buyable item kind of one of the types (-1 for no type), weighed by price against the
    // player's level; -1 with a warning and no draw when none can be taken, -1 after 1000000 tries.
    int random_item_kind_of_types(const int (&types)[4]) const;
    // Whether a troop of a party is hit when the casualties of a campaign battle are applied; one
    // draw. A modifier m above 0 makes a hit likelier (factor 1 + 0.2 m), below 0 rarer.
    bool troop_is_hit(int troop, int modifier) const;
    // The troop's class; 0 for a troop outside the table.
    int get_troop_class(int troop) const;
    // A troop's raw level in a skill, plus the skill-modifier game script's value when asked;
    // 0..the skill's maximum (0 for a troop outside the table).
    int get_troop_skill_level(int troop, int skill, bool with_modifier) const;

    // ---- Parties (Game_parties.cpp). A party argument is an id: an id never given out is fatal
    // where the record is reached without a liveness test, dead ids are skipped elsewhere.
    // Tree walks visit each party once, so a cycle from a damaged save cannot hang them.
    int create_party();
    // The troop record, null outside the table (such a troop is a non-hero without skills).
    const Troop* troop_record(int troop) const;
    bool is_hero_troop(int troop) const;
    // A hero's wounds: its hit points below the module's threshold (the player's own or heroes').
    bool is_troop_wounded(int troop) const;
    // The fixed appearance seed of a soldier of a party that keeps no seed table.
    std::int32_t party_stack_seed(int party, int stack, int soldier, int extra) const;
    // Refuses (with a warning) an attachment that would close a cycle.
    void attach_party(int child, int parent);
    void detach_party(int child);
    // Attaches to the player's party (0), the encounter party (1) or its helper (2) as an escort.
    void attach_to_special_party(int party, int which);
    int root_party(int party) const;
    // Pre-order: the party, then each attached tree in list order; at most party_tree_max ids.
    void collect_party_tree(int party, int (&ids)[party_tree_max], int& n) const;
    // Adds the counts of the whole tree (get_ starts from 0).
    void count_party_tree(int party, std::int64_t& members, std::int64_t& wounded, std::int64_t& prisoners,
                          std::int64_t& heroes) const;
    void get_party_tree_counts(int party, std::int64_t& members, std::int64_t& wounded,
                               std::int64_t& prisoners, std::int64_t& heroes) const;
    // The party alone; heroes count once.
    void get_party_counts(int party, std::int64_t& members, std::int64_t& wounded,
                          std::int64_t& prisoners) const;
    std::int64_t count_troops_of_kind(int party, int troop, bool prisoners) const;
    float party_relation(int a, int b) const;
    // Whether b's limits take a's troops (crossed with swap); the two parties alone.
    bool can_join_party(int a, int b, bool swap) const;
    // Troops gained (0 when refused); the player's party draws seeds for the newcomers.
    int add_troops_to_party(int party, int troop, int n, bool prisoners);
    // Troops removed from the last stack of that troop and kind.
    int remove_troops_from_party(int party, int troop, int n, bool prisoners, bool from_wounded);
    // The size of a template's stack for a new party, one draw.
    int template_stack_size(int template_index, int entry) const;
    void add_template_troops(int party, int template_index, bool as_prisoners);
    void copy_party_tree_troops(int party, Party& target);
    // The target holds the tree's troops, heroes first.
    void collect_party_tree_troops(int party, Party& target);
    // The stacks collect_party_tree_troops gives a flagless target, in its order, into
    // party_tree_stacks without allocating once warm; gives their number.
    int merge_party_tree_troops(int party);
    std::vector<Troop_stack> party_tree_stacks;
    // Every stack of from into to (healthy, crossed with swap), then from is removed.
    void transfer_party_troops(int from, int to, bool swap);
    // The source's regular soldiers one by one over the tree of party, weighted by healthy troops.
    void distribute_troops(const Party& source, int party);
    void remove_party(int party);
    void mark_faction_parties(int faction);
    void remove_empty_stacks(int party);
    // ---- Experience, training and upgrades (Party_experience.cpp)
    // Experience shared over the member stacks: a hero's stack weighs 10 as stack 0, 3 elsewhere, a
    // regular stack its count; the player's party is told.
    void share_party_experience(int party, int points);
    // The player's troop gets the points, the other heroes of the party share them.
    void give_player_and_companions_experience(int points);
    // Experience with a random spread (the player's stack weighing 10), then every ready soldier is
    // promoted along the path (0: one of 1 and 2 drawn for the call; 2 falls back to 1).
    void train_party(int party, int points, int path);
    // The day's training of the player's party by its heroes.
    void daily_training();
    // Sum of upgrade_ready over the regular member stacks of the player's party.
    int count_player_upgradeable() const;
    // Every troop's items made whole again (the player's own only where they refill).
    void restock_troop_items();
    // Experience a regular soldier of the troop needs for an upgrade.
    int get_upgrade_xp(int troop) const;
    // ---- Battles between parties and the encounter (the campaign library)
    // A battle map event between a and b (either -1) at the point; both sides enter it.
    int create_battle_event(const float point[2], int a, int b);
    // The hunter met its prey: a new battle, the player's encounter, or a third party joining.
    bool start_or_join_battle(int attacker, int defender);
    // A battle event between a and b at their midpoint; with a the player's party, b becomes the
    // encounter party. Refused while the player rests protected, or while either is in a live event.
    bool begin_party_encounter(int a, int b);
    // n casualty attempts over the party's tree; record (when given) lists one stack a casualty.
    void inflict_casualties(int party, int n, Party* record);
    // The advantage shown before a battle, -20..20.
    int battle_advantage(int player, int enemy, int ally) const;
    void clear_hero_wounds(int party);
    // Seeds of the party's first 32 stacks and soldiers.
    void fill_party_seed_table(Soldier_seed_table& table, int party) const;
    std::int32_t total_weekly_wage() const;
    // The holding party's troops go back on the map as parties of their own.
    void release_holding_party();
    // ---- Campaign routines (the campaign library)
    void update_party_visibility(float dt);
    void hourly_routine();
    void update_tracks(float dt);
    void update_map_icon_scale(float zoom);

    // ---- Campaign map (the campaign library)
    void add_party_track(int party, const float point[3], float angle);
    void add_battle_mark(const float point[3], int strength);
    int spawn_party_from_template(float x, float y, int template_index);
    int spawn_troop_party(int troop, float x, float y);
    int spawn_party_near(float x, float y, int template_index, float radius);
    // False when the party is not live or no map face lies at the point found.
    bool place_party_near(float x, float y, int party, float radius);
    // False when no point was accepted (out then holds the last point tried, or the centre).
    bool random_point_in_region(float x, float y, float radius, float (&out)[2]) const;
    bool random_point_on_terrain(float x, float y, float radius, float (&out)[2], bool water) const;

    // Cuts every attachment that closes a cycle (a damaged save); gives the number cut.
    int break_attachment_cycles();
    // A party outside the table for gathering troops (it draws nothing when made).
    Party& scratch_party();

    // ---- Scenes (Site.cpp)
    // "Modules/<module name>/<file>".
    std::string get_module_file_path(const char* file) const;
    // "SceneObj/<id>.sco" of a scene of the table.
    std::string get_scene_objects_path(int scene) const;
    // The index of the scene whose whole id is this; -1 when the table has none.
    int find_scene_id(const char* id) const;
    // A scene a server names: the scene at index when its id and both CRCs match; else the user's
    // copy ("<id>.txt" and "<id>.sco" in the user's scene folder) read into the spare record. Gives
    // the index (also stored in index), -1 when the files are missing, the id is not a safe file
    // name or the CRCs differ, -2 when they could not be read.
    int find_or_load_user_scene(int& index, const char* id, std::uint64_t text_crc, std::uint64_t file_crc);

    // ---- Identity and saving
    std::int32_t save_slot = -1; // last slot saved to or loaded from (0..8)
    std::uint32_t campaign_seed = 0;
    qorString save_name;
    std::uint8_t special_start = 0; // quick battle, multiplayer and other non-campaign starts
    qorString module_name;          // the module folder's name
    std::int32_t main_party_id = 0;
    std::int32_t player_troop = 0;
    // 0: autosave, and the escape menu saves only on exit; else saving at any time.
    std::uint32_t save_anytime = 0;
    std::uint32_t player_start_values[player_start_value_count] = {};
    std::int32_t player_words[3] = {}; // [0] the dump troop: what the inventory screen throws away
    int dump_troop() const { return player_words[0]; }
    Campaign_values campaign_values;
    qorString group_names[group_name_count];
    std::int32_t campaign_references[5] = {-1, -1, -1, -1, -1}; // set at campaign start
    std::int32_t campaign_counters[2] = {};
    // Camera and map-view constants set when the module data is loaded (four groups of four, then
    // four corner pairs).
    float view_values[24] = {};

    // ---- Campaign map
    Map_event_pool map_events;
    Hash_vector<Party> parties;
    std::vector<std::pair<std::int32_t, std::int32_t>> pending_actions; // (code, argument), newest last
    std::vector<Map_track> map_tracks;
    std::uint8_t map_revealed = 0; // every party and event shown, battles silent
    float map_icon_scale = 1.0f;   // size factor of the centred map labels, from the camera zoom
    std::int32_t selected_map_event = -1;
    std::int32_t selected_party = -1;
    std::int32_t selected_object = -1;
    qorString map_info_lines[map_info_line_count];
    std::uint32_t map_info_colours[map_info_line_count] = {};
    std::int32_t map_info_line_count_used = 0; // lines filled for the object under the mouse

    // ---- Module record tables; allocated while module_data_loaded is set
    std::uint8_t module_data_loaded = 0;
    std::unique_ptr<Troop[]> troops;
    std::int32_t troop_count = 0;
    std::unique_ptr<Faction[]> factions;
    std::int32_t faction_count = 0;
    std::unique_ptr<Site[]> scenes; // scene_count records and a spare one after them
    std::int32_t scene_count = 0;
    std::uint8_t spare_scene_taken = 0; // the spare record counts among the scenes
    std::unique_ptr<Quest[]> quests;
    std::int32_t quest_count = 0;
    std::unique_ptr<Info_page[]> info_pages;
    std::int32_t info_page_count = 0;

    // ---- Triggers of the campaign (triggers.txt, simple_triggers.txt and the timed scripts)
    Trigger_list triggers;
    Simple_trigger_list simple_triggers;
    std::int32_t menu_presentation = -1; // shown by the game menu window when it is built
    // ---- Game menus and the screens they open (not saved: the menu window rebuilds them)
    std::int32_t current_menu = 0;
    qorString menu_text;            // the current menu's expanded text
    qorString menu_background_mesh; // "none" for no picture
    std::int32_t menu_tableau = -1; // tableau material, -1 none; with its value, place and scale
    std::int64_t menu_tableau_value = 0;
    float menu_tableau_x = 0.0f, menu_tableau_y = 0.0f, menu_tableau_scale = 1.0f;
    std::uint8_t menu_item_disabled = 0; // set by an item's condition
    qorString menu_item_tooltip;         // likewise
    std::int32_t question_answer = 0;    // where script questions answer (0 yes, 1 no)
    std::int32_t notes_subject_kind = 0; // what the notes screen opens on: kind 1-5 and id
    std::int32_t notes_subject_id = 0;
    // Set by the notes' "show on map" button: the map screen centres on that party.
    std::uint8_t show_party_on_map = 0;
    std::int32_t party_to_show_on_map = -1;
    // Encounter flag words for Meta_mission::apply_encounter_flags: the menu's own, and the one a
    // talk's end applies (a talk's start clears it).
    std::uint32_t pending_encounter_flags = 0;
    std::uint32_t deferred_encounter_flags = 0;
    // What scripts prepare for the screen an action opens; the next mission's scene, template and
    // entry are saved with the campaign values.
    std::int32_t screen_troop = -1;
    std::int32_t screen_party = -1;
    std::int32_t screen_scene = 0;
    std::int32_t screen_template = 0;
    std::int32_t screen_mission_value = 0;
    std::uint8_t interface_hidden = 0; // the UI leaves part of the interface undrawn
    // ---- The party, character and conversation screens (not saved)
    std::int32_t holding_party = -1;          // the party screen's spare right-hand party
    std::int32_t mercenary_source_party = -1; // where the party screen hires from (mode 3)
    std::int32_t default_prisoner_price = 50; // when game_get_prisoner_price does not answer
    std::int32_t shown_relation = 0;          // the current speaker's relation, -100..100
    std::uint8_t relation_bar_shown = 0;      // the conversation's relation bar may show
    std::uint8_t talk_overlay_refresh = 0;
    std::int32_t note_request = 0; // the notes window opens on note_request_troop
    std::int32_t note_request_troop = -1;
    std::uint8_t inventory_tutorial_flags = 0; // bit 0: the trade tutorial was shown in this game

    // ---- Event context: the subject of the event being fired, recorded before the firing
    std::int32_t event_prop_instance = -1;
    std::int32_t event_agent = -1;
    std::int32_t event_troop = -1; // item triggers of a character's meshes
    std::int32_t event_equipment_slot = -1;
    std::int32_t event_missile = -1;
    qorMesh* event_mesh = nullptr;
    qorMeta_mesh* event_meta_mesh = nullptr;
    qorMeta_mesh* event_second_meta_mesh = nullptr; // a glove's wrist piece
    // Where scripts put lights and particle systems on their subject, relative to its frame (m), and
    // the colour of the lights scripts make.
    float script_light_offset[3] = {};
    float script_light_colour[3] = {1.0f, 1.0f, 1.0f};
    // Where script spawning places: a prop being made sets it to its frame.
    qorFrame spawn_frame;
    void set_spawn_frame(const qorFrame& frame);
    // Switches scripts set for the battle screen's action prompt.
    std::uint8_t enemy_prompt_switch = 0;
    std::uint8_t talk_prompt_block = 0;

    // ---- Script debugging: stop in the named script at the break line while on
    std::uint8_t script_debugging = 0;
    qorString debug_script_name;
    std::int32_t debug_break_line = 0;
    std::uint8_t debug_window_on = 0;    // "Debug Mode Window" asked for the debugger's window
    std::uint8_t debug_window_shown = 0; // the frame step shows it

    // ---- Time
    qorTimer campaign_timer{campaign_clock}; // elapsed ticks / 100000 = elapsed game hours
    qorTimer session_timer{campaign_clock};  // restarted by reset()
    qorTimer campaign_timer_3{campaign_clock};
    qorTimer campaign_timer_4{campaign_clock};
    qorTimer application_timer{application_clock};
    float reset_time = 0; // application time in seconds at the last reset()
    // Whole elapsed hours, days (24 h), weeks (168 h), months (720 h) and years (8640 h) handled so far.
    std::int32_t elapsed_hours = 0;
    std::int32_t elapsed_days = 0;
    std::int32_t elapsed_weeks = 0;
    std::int32_t elapsed_months = 0;
    std::int32_t elapsed_years = 0;

    // ---- The campaign time step (the campaign library). Time stands while the map is frozen;
    // time_mode 0 stands, 1 runs while the main party travels, 2 runs. The rest is the wait request
    // of operations 1030 and 1031, which the save keeps; the rest of the step is not saved.
    std::uint8_t map_frozen = 0;
    std::int32_t time_mode = 0;
    float rest_hours = 0;        // a rest runs fast until these campaign hours passed
    std::int32_t rest_speed = 0; // its speed-up; 0 (or below) meaning 10
    std::int32_t rest_cancelable = 0;
    std::uint8_t rest_protected = 0; // the resting main party is neither simulated nor seen
    float campaign_dt = 0;           // campaign hours of this frame
    std::int64_t campaign_step_ticks = 0;
    float main_party_previous_position[2] = {};
    qorTimer hunger_timer{campaign_clock};
    qorTimer coast_timer{campaign_clock}; // game_on_disembark at most every 0.05 h
    std::int32_t tracks_frame_counter = 0;
    std::uint8_t tracks_rebuilt = 0;
    // A notice shown over the map once its timer reads 0 or more, time running fast until then.
    struct Timed_notice {
        std::uint8_t active = 0;
        qorTimer timer{campaign_clock};
        qorString title;
        qorString text;
        qorString pending_text; // copied into text when it falls due
        std::uint8_t show_now = 0;
    } timed_notice;
    // ---- The map window's state in the game
    std::uint8_t camera_follows = 1;
    std::int32_t tracked_party = -1;
    std::int32_t text_input_mode = 0; // 3 the command line
    std::int32_t show_position = 0;
    // The advance of a campaign frame of dt real seconds: campaign_dt set, clock 1 moved, triggers,
    // routines, every party's tick, the map events.
    void update_campaign_map(float dt);
    // The strength of a party and the parties attached to it (each counted once); 0 for an id not in
    // use.
    float party_strength(int party) const;

    // ---- Conversation
    std::int32_t repeat_object = 0; // object of the current repeated conversation line
    qorString conversation_texts[conversation_text_count];
    std::int32_t conversation_text_used = 0;  // set when a script changed one of the texts
    std::int32_t conversation_values[2] = {}; // scripts' values for the conversation screen

    // ---- Script-visible flags and values
    std::uint8_t key_input_locked = 0; // key tests of scripts fail while set
    std::uint8_t encounter_flag = 0;   // 1 while the player's encounter is in progress
    std::int32_t encounter_party = -1;
    std::int32_t encounter_helper = -1;
    std::int32_t encounter_player_attacked = 0; // 1: another party attacked the player
    // Soldier seeds of the encounter's enemy and of the other side party.
    Soldier_seed_table enemy_seeds = {};
    Soldier_seed_table ally_seeds = {};
    std::int32_t camp_party = -1;      // the player's camp: making camp is a battle against it
    std::int32_t scratch_troop = -1;   // its inventory is emptied when an encounter begins
    std::int32_t script_flag_word = 0; // set by scripts, read by agent and mission code
    std::uint8_t game_switch_a = 0;    // two switches scripts set for other subsystems
    std::uint8_t game_switch_b = 0;
    // What mission triggers set before a battle starts in place of its environment; the scene set-up
    // puts them back to "not set" before it runs them.
    struct Environment_overrides {
        std::int32_t hdr_skybox = -1;                    // -1 none
        std::int32_t skybox = -1;                        // -1 none
        float fog_distance = -1.0f;                      // not above 0: none
        std::uint32_t fog_colour = 0;                    // 0 none
        float sun_colour[4] = {-1.0f, 0.0f, 0.0f, 0.0f}; // first below 0: none
        float ambient_colour[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
        float secondary_ambient_colour[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
    } environment_overrides;
    // The scene light's colour and the scene's two colours scripts last set (red, green, blue).
    float scene_light_colour[4] = {};
    float scene_colour_a[3] = {};
    float scene_colour_b[3] = {};
    // The scene edit mode: on, and the flag its dialogs read.
    std::uint8_t edit_mode_on = 0;
    std::uint8_t edit_mode_dialog_flag = 0;
    Edit_state edit_state;
    // A party scripts name for the campaign, and the flag that says it was named.
    std::int32_t designated_party = -1;
    std::uint8_t designated_party_flag = 0;
    // A screen action scripts leave for the game screens: two values, a code and the pending flag.
    Pending_screen_action pending_screen_action;
    std::int32_t current_day = -1; // set by the campaign; the date stamp of notes scripts write
    float spawn_radius = 3.0f;     // around a party scripts spawn another beside
    std::int32_t entry_scene = -1; // the scene whose entry lists scripts fill
    // The party scripts name for the next encounter.
    std::int32_t designated_encounter_party = -1;
    std::uint8_t notifications_on = 1; // gold and item notices of the player's troop
    float merchandise_quality = 1.0f;  // the price factor random merchandise modifiers lean to

    // The player agent's battle counters, and whether a campaign was started or loaded.
    std::int32_t player_kills = 0;
    std::int32_t player_knockouts = 0;
    std::int32_t player_ally_kills = 0;
    std::int32_t player_ally_knockouts = 0;
    std::uint8_t started = 0;
    // 0 from a new campaign's start until the map set-up has run game_start; the reset every load
    // begins with sets it, so a loaded game never runs game_start again. Not saved.
    std::int32_t game_started = 1;
    // The channel of the latest sound a script played; the sound layer writes it (-1 once it ends),
    // so the Game lets go of it before it goes.
    std::int32_t last_sound_channel = -1;

    // 15-bit random values drawn at campaign start: 32 for each of the main party's first 32 stacks.
    // The player's soldier seeds: row r belongs to stack r, entry k to its k-th soldier.
    std::int32_t stack_random_table[stack_random_table_size][stack_random_table_size] = {};
    // Mixed into the face seed of a visitor whose slot has no face key.
    std::int32_t visitor_face_word = 0;

  private:
    // Calls visit(record) for each live party of the tree once, in pre-order; visit answers whether
    // to go on.
    template <class Visit> void walk_party_tree(int party, Visit&& visit) const;

    std::unique_ptr<Party> party_scratch;
    std::vector<Troop_stack> party_merge_members, party_merge_prisoners;
    std::vector<std::uint32_t> party_merge_mark; // per troop and prisoner bit: the merge that saw it
    std::vector<std::int32_t> party_merge_index; // ... and its index in that merge's list
    std::uint32_t party_merge_serial = 0;
    mutable std::uint32_t party_walk_serial = 0;
    mutable std::vector<std::int32_t> party_walk_stack;
};

// The campaign being played, or null: the game the current game session owns, unless a scoped switch
// (or a test) lends another for a while. It reads like a pointer to the Game; only the session and the
// switches change what it names, so it cannot name a game that is gone.
class Current_game {
  public:
    Game* get() const { return now; }
    operator Game*() const { return now; }
    Game* operator->() const { return now; }
    Game& operator*() const { return *now; }

  private:
    friend void refresh_current_game();
    static inline Game* now = nullptr; // kept in step by refresh_current_game
};
inline constexpr Current_game current_game{};

// Names the game the session or a switch makes current; called by whatever changes either.
void refresh_current_game();

// For its lifetime the given game (or none, for null) is the current one; the one before comes back.
// The caller keeps the game alive meanwhile.
class Scoped_current_game {
  public:
    explicit Scoped_current_game(Game* game);
    ~Scoped_current_game();
    Scoped_current_game(const Scoped_current_game&) = delete;
    Scoped_current_game& operator=(const Scoped_current_game&) = delete;

  private:
    bool was_lending;
    Game* was_lent;
};

// A game its caller owns is current until the lending ends (tests and tools that build a Game of their
// own; the program itself uses Scoped_current_game).
void lend_current_game(Game* game);
// No game is current: a lent game is given back and the current session's own game goes.
void clear_current_game();
