#include "program/src/screens/Multiplayer_client_window.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/multiplayer/Server_entry.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Game_scripts.h"
#include "qor/core/App_globals.h"
#include "qor/core/Safe_format.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorTable_widget.h"

#include <cstring>
#include <span>

namespace {

constexpr int game_script_scene_name = 37;
constexpr int game_script_mission_template_name = 38;
constexpr int game_script_server_option_text = 41;
constexpr int game_script_game_type_mission_template = 46;
constexpr std::size_t filter_info_limit = 1024;

qorString localised(const char* key) {
    return language_string_table.get_text(key);
}

qorString format_localised(const char* key, const std::vector<Format_arg>& args) {
    char buffer[1024];
    safe_format(buffer, sizeof buffer, localised(key).c_str(), std::span<const Format_arg>(args));
    return qorString(buffer);
}

// The game script's answer in string register 0, or the fallback when it left none.
qorString script_text_or(int code, std::int32_t a, const qorString& fallback) {
    app_globals.string_registers[0].clear();
    call_game_script_1(code, a);
    const qorString& answer = app_globals.string_registers[0];
    return answer.is_empty() ? fallback : answer;
}

template <class Cell> Cell* cell_of(const qorTable_row& row, int column) {
    return dynamic_cast<Cell*>(row.cell(column));
}

int int_cell(const qorTable_row& row, int column) {
    const auto* cell = cell_of<qorTable_int_cell>(row, column);
    return cell ? cell->value : 0;
}

qorString text_cell(const qorTable_row& row, int column) {
    const auto* cell = cell_of<qorTable_string_cell>(row, column);
    return cell ? cell->value : qorString();
}

bool ticked(const qorWidget_base* box) {
    return box && box->get_int_value() == 1;
}

int ping_limit(int choice) {
    static constexpr int limits[] = {75, 100, 150};
    return choice >= 1 && choice <= 3 ? limits[choice - 1] : 200;
}

// The four decimal digits of a version number, for the version questions.
void add_digits(std::vector<Format_arg>& args, int version) {
    args.emplace_back(version / 1000);
    args.emplace_back((version / 100) % 10);
    args.emplace_back((version / 10) % 10);
    args.emplace_back(version % 10);
}

Yes_no_window* question_window() {
    return dynamic_cast<Yes_no_window*>(window_manager.window(window_question));
}

void ask(const char* key, const std::vector<Format_arg>& args, std::int32_t* answer) {
    if (Yes_no_window* question = question_window())
        question->ask(format_localised(key, args), localised("ui_yes"), localised("ui_no"), answer);
}

void tell(const char* key, const std::vector<Format_arg>& args) {
    if (Yes_no_window* question = question_window())
        question->show_message(qorString(), format_localised(key, args));
}

// A server's own texts are shown as plain text: no markup of its reaches the screen.
void set_server_text(qorTable_cell* cell, const qorString& text) {
    auto* string_cell = dynamic_cast<qorTable_string_cell*>(cell);
    if (!string_cell) return;
    string_cell->value = text.strip_tags();
    string_cell->set_text_shortened(string_cell->value);
}

} // namespace

void Multiplayer_client_window::add_server_columns() {
    qorTable_widget& t = *server_table;
    t.add_hidden_column(qorString("ip"), cell_string);
    t.add_hidden_column(qorString("port"), cell_int);
    t.add_hidden_column(qorString("zrv_version_no"), cell_int);
    t.add_hidden_column(qorString("module_version_no"), cell_int);
    t.add_hidden_column(qorString("mission_template_id"), cell_int);
    t.add_hidden_column(qorString("scene_id"), cell_int);
    t.add_hidden_column(qorString("steam_id"), cell_uint64);
    t.add_column(localised("ui_server_name"), cell_string, 0.228f);
    t.add_column(localised("ui_module_name"), cell_string, 0.14f);
    t.add_column(localised("ui_game_type"), cell_string, 0.2f);
    t.add_column(localised("ui_map_name"), cell_string, 0.2f);
    t.add_column(localised("ui_number_of_players"), cell_player_count, 0.1f);
    t.add_column(localised("ui_ping"), cell_int, 0.06f);
    t.add_column(localised("ui_dedicated"), cell_bool, 0.024f, qorString("mp_dedicated_server"));
    t.add_column(localised("ui_password_protected"), cell_bool, 0.024f, qorString("mp_server_lock"));
}

void Multiplayer_client_window::fill_server_table(const std::vector<Server_entry>& servers,
                                                  int list_revision) {
    if (!server_table) return;
    qorTable_widget& t = *server_table;
    qorString row_name = t.name;
    row_name.append_c_string("_row");
    for (std::size_t i = t.rows.size(); i < servers.size(); ++i) {
        const Server_entry& s = servers[i];
        qorTable_row& row = *t.add_row(row_name);
        qorTable_cell* cells[server_column_count] = {};
        for (qorTable_cell*& cell : cells)
            cell = t.add_cell_to_row(row);
        const auto set_int = [&](int column, int value) {
            if (auto* cell = dynamic_cast<qorTable_int_cell*>(cells[column])) cell->value = value;
        };
        if (auto* ip = dynamic_cast<qorTable_string_cell*>(cells[column_ip])) ip->value = s.address;
        set_int(column_port, s.port);
        set_int(column_game_version, s.multiplayer_version);
        set_int(column_module_version, s.module_version);
        set_int(column_mission_template, s.map_type_id);
        set_int(column_scene, s.map_id);
        set_server_text(cells[column_server_name], s.server_name);
        set_server_text(cells[column_module_name], s.module_name);
        const bool this_module = s.module_name == current_module_name;
        set_server_text(cells[column_game_type], this_module
                                                     ? script_text_or(game_script_mission_template_name,
                                                                      s.map_type_id, s.map_type_name)
                                                     : s.map_type_name);
        set_server_text(cells[column_map_name],
                        this_module ? script_text_or(game_script_scene_name, s.map_id, s.map_name)
                                    : s.map_name);
        if (auto* players = dynamic_cast<qorTable_player_count_cell*>(cells[column_players])) {
            players->players = s.players;
            players->maximum = s.max_players;
        }
        set_int(column_ping, s.ping);
        if (auto* dedicated = dynamic_cast<qorTable_bool_cell*>(cells[column_dedicated]))
            dedicated->value = s.dedicated ? 1 : 0;
        if (auto* password = dynamic_cast<qorTable_bool_cell*>(cells[column_password]))
            password->value = s.has_password ? 1 : 0;
        if (this_module) {
            qorString tooltip;
            for (std::size_t k = 0; k < s.module_settings.size(); ++k) {
                app_globals.string_registers[0].clear();
                call_game_script_3(game_script_server_option_text, s.map_type_id,
                                   static_cast<std::int32_t>(k), s.module_settings[k]);
                if (app_globals.string_registers[0].is_empty()) continue;
                tooltip.append_c_string(app_globals.string_registers[0].strip_tags().c_str());
                tooltip.append_c_string("\n");
            }
            row.set_tooltip_text(tooltip);
        }
    }
    t.sort_by_column(-1);
    apply_filter_summary();
    t.layout_rows();
    if (!remembered_ip.is_empty() && remembered_port >= 1) {
        for (std::size_t i = 0; i < t.rows.size(); ++i)
            if (text_cell(*t.rows[i], column_ip) == remembered_ip &&
                int_cell(*t.rows[i], column_port) == remembered_port) {
                t.set_int_value(static_cast<int>(i));
                break;
            }
    }
    shown_list_revision = list_revision;
}

bool Multiplayer_client_window::is_filtered_out(const qorTable_row& row) const {
    if (!ticked(filter_toggle)) return false;
    const auto* players = cell_of<qorTable_player_count_cell>(row, column_players);
    if (ticked(has_players_box) && (!players || players->players == 0)) return true;
    if (ticked(version_compatible_box) && !(int_cell(row, column_game_version) == multiplayer_game_version &&
                                            text_cell(row, column_module_name) == current_module_name))
        return true;
    const auto* password = cell_of<qorTable_bool_cell>(row, column_password);
    if (ticked(password_free_box) && password && password->value) return true;
    const int game_type = game_type_choice ? game_type_choice->get_int_value() : 0;
    if (game_type > 0) {
        app_globals.registers[0] = 0;
        call_game_script_1(game_script_game_type_mission_template, game_type - 1);
        if (static_cast<std::int64_t>(int_cell(row, column_mission_template)) != app_globals.registers[0])
            return true;
    }
    const int ping_choice = ping_limit_choice ? ping_limit_choice->get_int_value() : 0;
    if (ping_choice > 0) return int_cell(row, column_ping) > ping_limit(ping_choice);
    return false;
}

void Multiplayer_client_window::apply_filter_summary() {
    int hidden = 0, hidden_players = 0;
    if (server_table)
        for (qorTable_row* row : server_table->rows) {
            const bool out = is_filtered_out(*row);
            row->shown = out ? 0 : 1;
            if (!out) continue;
            ++hidden;
            if (const auto* players = cell_of<qorTable_player_count_cell>(*row, column_players))
                hidden_players += players->players;
        }
    if (!filter_summary_text) return;
    std::string text = safe_format(localised("ui_filter_info").c_str(), {hidden, hidden_players}).c_str();
    if (text.size() > filter_info_limit) text.resize(filter_info_limit);
    filter_summary_text->set_text(qorString(text.c_str()));
}

void Multiplayer_client_window::layout_server_list() {
    if (!server_table) return;
    const bool open = ticked(filter_toggle);
    const float a = open ? -ui_game_variable("multiplayer_client_filter_area_height") : 0.0f;
    const float b = open ? -ui_game_variable("multiplayer_client_filter_area_height2") : 0.0f;
    const float size_y = ui_game_variable("multiplayer_client_servers_list_size_y") + a;
    const float position_y = ui_game_variable("multiplayer_client_servers_list_position_y") + b;
    server_table->set_size(ui_game_variable("multiplayer_client_servers_list_size_x"), size_y);
    server_table->set_position(ui_game_variable("multiplayer_client_servers_list_position_x"), position_y);
    server_table->sort_icon_y_displacement =
        -b + ui_game_variable("table_sort_icon_position_y_displacement_offset");
    server_table->layout_rows();
    if (info_text)
        info_text->set_position(ui_game_variable("multiplayer_client_info_text_position_x"),
                                position_y + size_y);
}

void Multiplayer_client_window::check_join(const qorTable_row& row) {
    join_server_module = text_cell(row, column_module_name);
    const int game_version = int_cell(row, column_game_version);
    const int server_module_version = int_cell(row, column_module_version);
    std::vector<Format_arg> digits;
    if (!(join_server_module == current_module_name)) {
        // The name comes from the server: only a plain folder name of an installed module is offered.
        if (is_safe_module_name(join_server_module.c_str()) && module_exists(join_server_module.c_str()))
            ask("ui_switch_to_module_question", {}, &switch_module_answer);
        else
            ask("ui_download_module_question", {}, &download_module_answer);
    } else if (game_version == multiplayer_game_version) {
        if (server_module_version == compatible_module_version) {
            join_state = 0;
            join_requested = 1;
            return;
        }
        add_digits(digits, server_module_version);
        add_digits(digits, module_version);
        if (server_module_version > compatible_module_version)
            ask("ui_download_module_new_version_question", digits, &download_module_answer);
        else
            tell("ui_download_module_old_version_question", digits);
    } else {
        add_digits(digits, game_version);
        add_digits(digits, multiplayer_game_version);
        if (game_version > multiplayer_game_version)
            ask("ui_download_zrv_new_version_question", digits, &download_game_answer);
        else
            tell("ui_download_zrv_old_version_question", digits);
    }
    window_manager.switch_to_window(window_question);
}
