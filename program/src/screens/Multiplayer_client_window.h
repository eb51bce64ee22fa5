// Window 26, the server browser: the table of the servers the browser found, its filter and the checks
// made before joining a chosen server. The table helpers live here; the window's build and frame come
// with the multiplayer screens.
#pragma once

#include "program/src/screens/Game_window.h"

#include <vector>

class qorCheck_box_widget;
class qorCombo_button;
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
    qorTable_widget* server_table = nullptr;
    qorWidget_base* info_text = nullptr;
    qorWidget_base* filter_summary_text = nullptr;
    // The filter: the toggle opens the area and makes the filters apply.
    qorWidget_base* filter_toggle = nullptr;
    qorCheck_box_widget* has_players_box = nullptr;
    qorCheck_box_widget* password_free_box = nullptr;
    qorCheck_box_widget* version_compatible_box = nullptr;
    qorCombo_button* ping_limit_choice = nullptr; // 0 off, 1 = 75, 2 = 100, 3 = 150, 4+ = 200 ms
    qorCombo_button* game_type_choice = nullptr;  // 0 any, else the game type + 1
    qorString remembered_ip;
    std::int32_t remembered_port = 0;
    std::int32_t shown_list_revision = 0;
    qorString join_server_module;
    std::int32_t switch_module_answer = -1;
    std::int32_t download_module_answer = -1;
    std::int32_t download_game_answer = -1;
    std::int32_t join_requested = 0;
    std::int32_t join_state = 0;

    bool closes_lower_windows() const override { return true; }

    // The table's columns (the window's build calls it once).
    void add_server_columns();
    // A row for every server of the list that has none yet, then sorting, the filter and the selection
    // of the server chosen before the refresh.
    void fill_server_table(const std::vector<Server_entry>& servers, int list_revision);
    bool is_filtered_out(const qorTable_row& row) const;
    // Hides the rows the filter rejects; the information text counts them and their players.
    void apply_filter_summary();
    void layout_server_list();
    // Joins a server of this module and version at once, else asks or explains.
    void check_join(const qorTable_row& row);
};
