// Window 26, the server browser: the table of the servers the browser found (on the internet, the local
// network or the player's favourites), its filter, the favourites, the checks made before joining a
// chosen server, and the wait for the server's map that ends in the battle screen.
#pragma once

#include "program/src/screens/Game_window.h"

#include <vector>

class qorCheck_box_widget;
class qorCombo_button;
class qorContainer_widget;
class qorPopup;
class qorText_box_simple;
class qorTable_row;
class qorTable_widget;
class qorWidget_base;
struct Server_entry;

// The server table's columns, in order: hidden ones first, then the shown ones.
enum Server_column : int {
    column_ip,
    column_port,
    column_game_version,
    column_module_version,
    column_mission_template,
    column_scene,
    column_steam_id,
    column_server_name,
    column_module_name,
    column_game_type,
    column_map_name,
    column_players,
    column_ping,
    column_dedicated,
    column_password,
    server_column_count
};

// This program's multiplayer version.
constexpr int multiplayer_game_version = 800;

class Multiplayer_client_window : public Game_window {
  public:
    qorPopup* root = nullptr;
    qorWidget_base* exit_button = nullptr;
    qorWidget_base* connect_button = nullptr;
    qorWidget_base* search_button = nullptr;
    qorWidget_base* cancel_button = nullptr;
    qorWidget_base* add_to_fav_button = nullptr;
    qorWidget_base* remove_from_fav_button = nullptr;
    qorText_box_simple* password_textbox = nullptr;
    qorCombo_button* list_type_combo = nullptr; // the browse kind: 0 internet, 1 local network, 2 favourites
    qorWidget_base* filter_background = nullptr;
    qorContainer_widget* filter_panel = nullptr;
    qorTable_widget* server_table = nullptr;
    qorWidget_base* info_text = nullptr;
    qorWidget_base* filter_summary_text = nullptr;
    // The filter: the toggle opens the area and makes the filters apply.
    qorWidget_base* filter_toggle = nullptr;
    qorCheck_box_widget* has_players_box = nullptr;
    qorCheck_box_widget* password_free_box = nullptr;
    qorCheck_box_widget* version_compatible_box = nullptr;
    qorWidget_base* ping_limit_choice = nullptr; // 0 off, 1 = 75, 2 = 100, 3 = 150, 4+ = 200 ms
    qorWidget_base* game_type_choice = nullptr;  // 0 any, else the game type + 1
    qorString remembered_ip;                     // the server last selected, kept across rebuilds
    std::int32_t remembered_port = 0;
    std::int32_t shown_list_revision = 0; // the browse pass the table was built for; -1 forces a build
    qorString join_server_module;
    std::int32_t switch_module_answer = -1;
    std::int32_t download_module_answer = -1;
    std::int32_t download_game_answer = -1;
    std::int32_t join_requested = 0;
    std::int32_t join_state = 0;      // frames the announced map has been held
    std::int32_t browse_request = -1; // the browse kind to start, -1 none
    std::int32_t back_requested = 0;  // acted on in the next frame
    double last_browse_time = -100.0; // application clock seconds of the last browse start

    void build() override;
    void update(float dt) override;
    void close() override;

    bool closes_lower_windows() const override { return true; }

    // The table's columns (the window's build calls it once).
    void add_server_columns();
    // The table anew from the browser's list (the caller holds the session lock); on favourites the
    // answers are copied into the favourites and the long-silent ones dropped.
    void rebuild_server_table();
    // A row for every server of the list that has none yet, then sorting, the filter and the selection
    // of the server chosen before the refresh.
    void fill_server_table(const std::vector<Server_entry>& servers, int list_revision);
    bool is_filtered_out(const qorTable_row& row) const;
    // Hides the rows the filter rejects; the information text counts them and their players.
    void apply_filter_summary();
    void layout_server_list();
    // Joins a server of this module and version at once, else asks or explains.
    void check_join(const qorTable_row& row);

  private:
    void build_filter_widgets();
    void add_game_type_items();
    void show_status();
    void step_requests();
    void idle_step();
    void join_selected();
    void add_selected_to_favourites();
    void remove_selected_from_favourites();
    void switch_to_server_module();
};

// The favourites' rule: a server silent on more than 7 queries and for more than a week is dropped.
bool favourite_is_stale(const Server_entry& favourite, double now);
