/*
 * Runs the server browser: it lists and filters servers, keeps favourites and takes the player
 * from a chosen row to a running battle. The query list is shared under the session lock; update
 * compares its size and pass count with the table and appends rows or rebuilds it. Joining,
 * browsing and leaving are not done in the click but recorded in request members, which
 * step_requests serves one at a time once the network thread has stopped. A join goes through
 * check_join, join_selected and the joining branch of idle_step. A server running another module
 * leaves a pending join, which build picks up.
 */
#include "program/src/screens/Multiplayer_client_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Master_client.h"
#include "program/src/multiplayer/Master_server.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Server_entry.h"
#include "program/src/screens/Network_battle_start.h"
#include "program/src/screens/Profile_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/screens/Window_step.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Pending_join.h"
#include "program/src/shell/qorInput_manager.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Game_scripts.h"
#include "qor/core/App_globals.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Safe_format.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorTable_widget.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <span>

namespace {

// Upper bound, in bytes, for the summary line, whose format comes from the language table.
constexpr std::size_t filter_info_limit = 1024;

qorString localised(const char* key) {
    return language_string_table.get_text(key);
}

// The localised text itself is the format string, and the result is bounded by the buffer of 1024
// bytes.
qorString format_localised(const char* key, const std::vector<Format_arg>& args) {
    char buffer[1024];
    safe_format(buffer, sizeof buffer, localised(key).c_str(), std::span<const Format_arg>(args));
    return qorString(buffer);
}

// The game script's answer in string register 0, or the fallback when it left none.
qorString script_text_or(int code, std::int32_t a, const qorString& fallback) {
    // Emptied first, so that an answer left by an earlier script call is not mistaken for this
    // one's. The result is returned by value because the next call reuses the register.
    game_session().string_registers[0].clear();
    call_game_script_2(code, a, 0);
    const qorString& answer = game_session().string_registers[0];
    return answer.is_empty() ? fallback : answer;
}

// Null when the cell is absent or of another type. The readers below turn that into 0 or an empty
// string, so a wrong column does not crash but reads as no value.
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

// A missing box counts as not ticked, so the filter code also works while the widgets do not
// exist.
bool ticked(const qorWidget_base* box) {
    return box && box->get_int_value() == 1;
}

// Choices 1 to 4 mean 75, 100, 150 and 200. Choice 0 means no limit and is handled by the caller
// before it gets here, since this function would answer 200 for it.
int ping_limit(int choice) {
    static constexpr int limits[] = {75, 100, 150};
    return choice >= 1 && choice <= 3 ? limits[choice - 1] : 200;
}

// The four decimal digits of a version number, for the version questions.
void add_digits(std::vector<Format_arg>& args, int version) {
    // 1234 gives 1, 2, 3 and 4. The first part is not reduced to one digit, so 12345 would give
    // 12, 3, 4 and 5.
    args.emplace_back(version / 1000);
    args.emplace_back((version / 100) % 10);
    args.emplace_back((version / 10) % 10);
    args.emplace_back(version % 10);
}

Yes_no_window* question_window() {
    return dynamic_cast<Yes_no_window*>(window_manager.window(window_question));
}

// Prepares the question but does not open its window; check_join switches to it afterwards. The
// answer goes to a member of the browser window, which step_requests compares with 0 for yes,
// while -1 stands for no answer yet.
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
    // The stripped text is stored as the value too, so comparisons and favourites use the plain
    // form. The displayed text may be shortened, while the value keeps its full length.
    auto* string_cell = dynamic_cast<qorTable_string_cell*>(cell);
    if (!string_cell) return;
    string_cell->value = text.strip_tags();
    string_cell->set_text_shortened(string_cell->value);
}

} // namespace

// The order of these calls fixes the column numbers used through the column constants, so both
// have to change together. Seven hidden columns carry what a join or a filter needs; eight visible
// ones follow, with widths that add up to 0.976.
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

// Appends rows for the entries beyond those the table already has: with 10 rows and 13 servers it
// adds entries 10 to 12. Rows already present are not updated, so a changed entry needs
// rebuild_server_table. The list is the shared query list, so the caller holds the session lock.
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
        // Does nothing when the column holds another cell type, so the column numbers and types
        // are checked at run time.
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
        // Map and game type numbers have a meaning only within one module. For a server of the
        // current module the scripts supply the names; for another module the names sent by the
        // server are shown.
        const bool this_module = s.module_name == current_module_name;
        set_server_text(cells[column_game_type], this_module
                                                     ? script_text_or(script_game_get_mission_template_name,
                                                                      s.map_type_id, s.map_type_name)
                                                     : s.map_type_name);
        set_server_text(cells[column_map_name],
                        this_module ? script_text_or(script_game_get_scene_name, s.map_id, s.map_name)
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
        // The shown columns of numbers and flags show their values ("5/32", "120", "X"); a cleared flag
        // shows nothing.
        for (const int column : {column_players, column_ping, column_dedicated, column_password})
            if (qorTable_cell* cell = cells[column]) {
                const qorString text = cell->cell_text();
                if (!text.is_empty()) cell->set_text(text);
            }
        if (this_module) {
            qorString tooltip;
            // One script call per setting turns its number and value into a line of text. Settings
            // for which the script leaves the register empty get no line.
            for (std::size_t k = 0; k < s.module_settings.size(); ++k) {
                game_session().string_registers[0].clear();
                call_game_script_3(script_game_multiplayer_server_option_for_mission_template_to_string,
                                   s.map_type_id, static_cast<std::int32_t>(k), s.module_settings[k]);
                if (game_session().string_registers[0].is_empty()) continue;
                tooltip.append_c_string(game_session().string_registers[0].strip_tags().c_str());
                tooltip.append_c_string("\n");
            }
            row.set_tooltip_text(tooltip);
        }
    }
    t.sort_by_column(-1);
    // Sets the shown mark of each row, new and old, so it has to run before the rows are laid out.
    apply_filter_summary();
    t.layout_rows();
    // Restores the selection by address and port, because a rebuild or a sort can move the server
    // to a different row number.
    if (!remembered_ip.is_empty() && remembered_port >= 1) {
        for (std::size_t i = 0; i < t.rows.size(); ++i)
            if (text_cell(*t.rows[i], column_ip) == remembered_ip &&
                int_cell(*t.rows[i], column_port) == remembered_port) {
                t.set_int_value(static_cast<int>(i));
                break;
            }
    }
    // Records which browse pass the table reflects. As long as it matches, update may append rows
    // instead of rebuilding.
    shown_list_revision = list_revision;
}

// A row is hidden as soon as one active filter rejects it; with the main toggle off nothing is
// hidden. The ping test comes last and its result is returned directly, so a further filter has to
// be placed before it.
bool Multiplayer_client_window::is_filtered_out(const qorTable_row& row) const {
    if (!ticked(filter_toggle)) return false;
    const auto* players = cell_of<qorTable_player_count_cell>(row, column_players);
    // A row without a readable player count is treated as empty.
    if (ticked(has_players_box) && (!players || players->players == 0)) return true;
    // Compatible here means the same game version and the same module name. The module version is
    // left to check_join.
    if (ticked(version_compatible_box) && !(int_cell(row, column_game_version) == multiplayer_game_version &&
                                            text_cell(row, column_module_name) == current_module_name))
        return true;
    const auto* password = cell_of<qorTable_bool_cell>(row, column_password);
    if (ticked(password_free_box) && password && password->value) return true;
    const int game_type = game_type_choice ? game_type_choice->get_int_value() : 0;
    if (game_type > 0) {
        // Choice 0 is off, so the script gets the choice minus one. The register is zeroed first,
        // which makes a script that sets nothing compare as template 0.
        game_session().registers[0] = 0;
        call_game_script_2(script_game_multiplayer_get_game_type_mission_template, game_type - 1, 0);
        if (static_cast<std::int64_t>(int_cell(row, column_mission_template)) != game_session().registers[0])
            return true;
    }
    const int ping_choice = ping_limit_choice ? ping_limit_choice->get_int_value() : 0;
    // The limit itself is still allowed: with choice 2 a ping of 100 stays and 101 is hidden.
    if (ping_choice > 0) return int_cell(row, column_ping) > ping_limit(ping_choice);
    return false;
}

// Marks the rows and counts the hidden ones together with their players. It also has to run when
// the filter is switched off, as that is what makes the hidden rows visible again. The caller lays
// the rows out afterwards.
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

// Opening the filter panel shortens the list and moves it down by two separately configured
// amounts. With a list size of 0.60 and an area height of 0.15 the list becomes 0.45 high.
void Multiplayer_client_window::layout_server_list() {
    if (!server_table) return;
    const bool open = ticked(filter_toggle);
    const float a = open ? -game_variable("multiplayer_client_filter_area_height") : 0.0f;
    const float b = open ? -game_variable("multiplayer_client_filter_area_height2") : 0.0f;
    const float size_y = game_variable("multiplayer_client_servers_list_size_y") + a;
    const float position_y = game_variable("multiplayer_client_servers_list_position_y") + b;
    server_table->set_size(game_variable("multiplayer_client_servers_list_size_x"), size_y);
    server_table->set_position(game_variable("multiplayer_client_servers_list_position_x"), position_y);
    // The opposite of the list's shift is added here, which cancels the move for the sort icon.
    server_table->sort_icon_y_displacement =
        -b + game_variable("table_sort_icon_position_y_displacement_offset");
    server_table->layout_rows();
    // The status text sits on the upper edge of the list and so follows it when the panel opens.
    if (info_text)
        info_text->set_position(game_variable("multiplayer_client_info_text_position_x"),
                                position_y + size_y);
}

// Compares module name, then game version, then module version, and stops at the first mismatch.
// Only a full match requests the join; the other cases prepare a question or a message and open
// the question window.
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
            // Returns before the pending join is cleared below, because join_selected still needs
            // its address and password. The joining progress starts again from 0.
            join_state = 0;
            join_requested = 1;
            return;
        }
        // The order of the digits matters to the text: four for the server's version first, then
        // four for our own.
        add_digits(digits, server_module_version);
        add_digits(digits, module_version);
        // A newer server leads to a question that can open the download page. With an older server
        // a download would not help, so there is only a message.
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
    // Whatever waited for this server is not going to happen now.
    pending_join.clear();
    window_manager.switch_to_window(window_question);
}

namespace {

// The first constant decides between a refresh and a full search in idle_step; the other two
// decide when a favourite is dropped. 604800 seconds are seven days.
constexpr double refresh_window_seconds = 20.0;
constexpr int stale_query_count = 7;
constexpr double stale_answer_seconds = 604800.0;

Network_context& net() {
    return network_context();
}

void write_profiles() {
    const Multiplayer_session& s = net().session;
    write_profiles_file(s.profiles, s.current_profile);
}

void set_shown(qorWidget_base* widget, bool shown) {
    if (!widget) return;
    if (shown)
        widget->show();
    else
        widget->hide();
}

void set_enabled(qorWidget_base* widget, bool enabled) {
    if (!widget) return;
    if (enabled)
        widget->enable();
    else
        widget->disable();
}

bool thread_running() {
    return Network_manager::is_thread_running(net());
}

// The table's selection is checked against the present number of rows, so the result can be used
// as an index without a further test. -1 means no selection.
int selected_row(const qorTable_widget* table) {
    if (!table) return -1;
    const int selected = table->get_int_value();
    return selected >= 0 && selected < static_cast<int>(table->rows.size()) ? selected : -1;
}

// The host part of "host:port".
qorString host_part(const qorString& address) {
    // Cuts at the first colon: "host:7240" becomes "host", and a text without a colon is returned
    // unchanged.
    std::string text = address.c_str();
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) text.resize(colon);
    return qorString(text.c_str());
}

qorCheck_box_widget* filter_box(qorContainer_widget& panel, const char* name, const char* caption,
                                std::uint32_t word) {
    qorCheck_box_widget* box = add_check_box(panel, name, qorString(caption), -1.0f, -1.0f, 0.0f);
    box->set_int_value(word ? 1 : 0);
    return box;
}

qorString label_text(const char* key) {
    qorString text = localised(key);
    text.append_c_string(":");
    return text;
}

// Only the program's own download pages are opened: a server's texts never reach the browser.
qorString typed_password(const qorText_box_simple* box) {
    // A missing box gives an empty password.
    qorString text;
    if (box) box->get_text(text);
    return text;
}

void open_download_page(const qorString& address) {
    if (main_window && main_window->window_system) main_window->window_system->open_url(address.c_str());
}

// A joined client whose battle has started tells its server which map it loaded.
void confirm_joined_scene() {
    Network_context& n = net();
    bool own_slot = false;
    {
        // The slot is looked up and marked ready under the lock, while the confirmation is sent
        // after the lock is released. Without a valid slot there is no server to tell, so the
        // mission's countdown is started at 0 instead.
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        const int own = n.session.own_slot;
        own_slot = Multiplayer_session::valid_slot(own);
        if (own_slot) n.session.slot(own).ready = 1;
    }
    if (own_slot)
        Network_manager::confirm_loaded_scene(n);
    else if (has_current_mission())
        current_mission().start_countdown(0);
}

} // namespace

// Both conditions must hold. A favourite with 8 queries whose last answer is six days old stays,
// and so does one that is eight days old but was queried only 7 times.
bool favourite_is_stale(const Server_entry& favourite, double now) {
    return favourite.query_count > stale_query_count &&
           now - static_cast<double>(favourite.last_answer_time) > stale_answer_seconds;
}

// Resets the requests and answers, creates the widgets, shows the list remembered in the profile
// and then asks for a first browse. The request is served by a later update, not here.
void Multiplayer_client_window::build() {
    browse_request = -1;
    join_requested = back_requested = 0;
    // -1 means unanswered. Since 0 means yes, a zero left here would start a switch or open a page
    // without a question.
    switch_module_answer = download_module_answer = download_game_answer = -1;
    shown_list_revision = -1;
    remembered_ip.clear();
    remembered_port = -1;
    join_state = 0;
    // Far enough back that the first press of the search button counts as a full search and not as
    // a refresh.
    last_browse_time = -100.0;
    Network_context& n = net();
    {
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        // Removes the traces of an earlier game, so a map change left from it is not taken for the
        // start of a new battle.
        n.session.current_map = n.session.current_map_type = -1;
        n.session.map_change_pending = false;
    }
    UI_manager.clear_screen();
    // Clearing the screen has ended the old table, so the pointer must be null before
    // rebuild_server_table, which would otherwise try to remove it from the new root.
    server_table = nullptr;
    root = add_window_root("multiplayer_client", false);
    root->set_mesh_fill(copy_ui_mesh("mp_ui_bg"), widget_slot_background);
    const auto button = [this](const char* name, const char* caption) -> qorWidget_base* {
        return add_defined_medium_button(*root, name, qorString(caption), -1.0f, -1.0f, 0.0f);
    };
    exit_button = button("exit_button", "ui_back");
    connect_button = button("connect_button", "ui_connect");
    search_button = button("search_button", "ui_refresh");
    cancel_button = button("cancel_button", "ui_cancel");
    add_to_fav_button =
        add_text_button(*root, "add_to_fav_button", qorString("ui_add_to_favorites"), -1.0f, -1.0f, 0.0f, 0);
    remove_from_fav_button = add_text_button(*root, "remove_from_fav_button",
                                             qorString("ui_remove_from_favorites"), -1.0f, -1.0f, 0.0f, 0);
    cancel_button->hide();
    remove_from_fav_button->hide();
    add_text_widget(*root, "password_text", qorString("ui_server_password"), -1.0f, -1.0f, 0.0f);
    password_textbox = add_text_box(*root, "password_textbox", qorString(), -1.0f, -1.0f, 0.0f, 0.0f, 0);
    add_text_widget(*root, "list_type_text", qorString("ui_source"), -1.0f, -1.0f, 0.0f);
    list_type_combo = add_combo_button(*root, "list_type_combo", -1.0f, -1.0f, 0.0f);
    // The position in the combo is used directly as the browse kind, so the order of these items
    // has to match the browse constants.
    for (const char* item : {"ui_internet", "ui_local_area_network", "ui_favorites"})
        list_type_combo->add_item(localised(item));
    info_text = add_text_widget(*root, "info_text", qorString(), -1.0f, -1.0f, 0.0f);
    info_text->hide();
    const Multiplayer_profile* profile = current_multiplayer_profile();
    // A stored source above 2 has no entry in the combo and falls back to 0.
    int source = profile && profile->server_source <= 2 ? static_cast<int>(profile->server_source) : 0;
    // With no master server named the internet has no list to give: the screen opens on the local
    // network, where a server can still be found, instead of on an error.
    if (source == browse_internet && master_server_address().empty()) source = browse_local_network;
    list_type_combo->set_int_value(source);
    // Comes before the table is built, because filling the table applies the filters and writes
    // the summary text.
    build_filter_widgets();
    {
        // The remembered servers are copied into the query list first, since rebuild_server_table
        // replaces the profile's remembered list with whatever the query list holds at that
        // moment.
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        n.browser.query_list.clear();
        if (profile)
            for (const Server_entry& e : profile->last_shown) {
                n.browser.query_list.emplace_back();
                n.browser.query_list.back().assign(e);
            }
        rebuild_server_table();
    }
    // The list is emptied so that the typed address is the only server expected. update waits for
    // a table with exactly one row for this host before it starts the join.
    if (pending_join.active) {
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        n.browser.query_list.clear();
        n.browser.typed_address = pending_join.address.c_str();
        browse_request = 4;
    } else {
        browse_request = source;
    }
}

void Multiplayer_client_window::build_filter_widgets() {
    const Multiplayer_profile* profile = current_multiplayer_profile();
    // Reads a saved filter setting, or 0 without a profile. Word 0 is the main toggle, 1 has
    // players, 3 password free, 5 ping limit, 6 game type and 7 compatible version; update writes
    // the same places.
    const auto word = [profile](int i) { return profile ? profile->filter_words[i] : 0u; };
    filter_background = add_widget(*root, "server_filter_checkbox_background", "ui_server_filter_button",
                                   game_variable("server_filter_checkbox_background_pos_x"),
                                   game_variable("server_filter_checkbox_background_pos_y"),
                                   game_variable("server_filter_checkbox_background_size_x"),
                                   game_variable("server_filter_checkbox_background_size_y"));
    auto* toggle =
        add_check_box(*root, "server_filter_checkbox", qorString("ui_server_filter"), -1.0f, -1.0f, 0.0f);
    toggle->set_int_value(word(0) ? 1 : 0);
    filter_toggle = toggle;
    filter_panel = new qorContainer_widget(qorString("server_filter_panel"));
    const float width = game_variable("server_filter_panel_size_x");
    const float height = game_variable("server_filter_panel_size_y");
    filter_panel->set_position(game_variable("server_filter_panel_pos_x"),
                               game_variable("server_filter_panel_pos_y"));
    filter_panel->set_size(width, height);
    root->add_child(filter_panel);
    qorContainer_widget& panel = *filter_panel;
    add_widget(panel, "server_filter_panel_back", "ui_server_filter_panel", 0.0f, 0.0f, width, height);
    has_players_box = filter_box(panel, "has_players_checkbox", "ui_has_players", word(1));
    password_free_box = filter_box(panel, "is_password_free_checkbox", "ui_is_password_free", word(3));
    version_compatible_box =
        filter_box(panel, "is_version_compatible_checkbox", "ui_is_version_compatible", word(7));
    add_text_widget(panel, "ping_limit_label", label_text("ui_ping_limit"), -1.0f, -1.0f, 0.0f);
    add_text_widget(panel, "game_type_label", label_text("ui_game_type"), -1.0f, -1.0f, 0.0f);
    qorCombo_label_widget* ping = add_combo_label(panel, "ping_limit_combo_label", -1.0f, -1.0f, 0.0f);
    ping->add_item(localised("ui_off2"));
    for (const char* limit : {"75", "100", "150", "200"})
        ping->add_item(qorString(limit));
    // The combo has five entries, off and four limits, so a larger saved number is reduced to 4,
    // the last one.
    ping->set_int_value(static_cast<int>(std::min<std::uint32_t>(word(5), 4)));
    ping_limit_choice = ping;
    game_type_choice = add_combo_label(panel, "game_type_combo_label", -1.0f, -1.0f, 0.0f);
    add_game_type_items();
    // Set after the items have been added, because the number refers to an entry of the list.
    game_type_choice->set_int_value(static_cast<int>(word(6)));
    filter_summary_text = add_text_widget(panel, "filter_info_text", qorString(), -1.0f, -1.0f, 0.0f);
    // The panel and the closed background take turns: exactly one of them is visible, and update
    // keeps to the same rule.
    const bool on = word(0) != 0;
    set_shown(filter_panel, on);
    set_shown(filter_background, !on);
}

void Multiplayer_client_window::add_game_type_items() {
    auto* choice = static_cast<qorCombo_label_widget*>(game_type_choice);
    choice->add_item(localised("ui_off2"));
    // The script leaves the first game type in register 0 and the end, itself excluded, in
    // register 1. Answers 0 and 8 give the types 0 to 7; an end of 1000 would be cut to 64 types.
    // If the script sets nothing, only the off entry remains.
    game_session().registers[0] = game_session().registers[1] = 0;
    call_game_script_2(script_game_get_multiplayer_game_type_enum, 0, 0);
    const std::int64_t first = game_session().registers[0];
    // The module says how many game types there are: a runaway answer must not make a runaway list.
    const std::int64_t end = std::min<std::int64_t>(game_session().registers[1], first + 64);
    for (std::int64_t n = first; n < end; ++n) {
        // The registers are cleared on each round, so a type the script does not know does not
        // inherit the template or name of the one before.
        game_session().registers[0] = 0;
        call_game_script_2(script_game_multiplayer_get_game_type_mission_template,
                           static_cast<std::int32_t>(n), 0);
        const auto mission_template = static_cast<std::int32_t>(game_session().registers[0]);
        game_session().string_registers[0].clear();
        call_game_script_2(script_game_get_mission_template_name, mission_template, 0);
        choice->add_item(game_session().string_registers[0]);
    }
}

// Drops the pointers together with the widgets on the screen. update tests root and the table
// first and returns while they are null.
void Multiplayer_client_window::close() {
    root = nullptr;
    server_table = nullptr;
    info_text = filter_summary_text = filter_toggle = nullptr;
    has_players_box = password_free_box = version_compatible_box = nullptr;
    ping_limit_choice = game_type_choice = nullptr;
    exit_button = connect_button = search_button = cancel_button = nullptr;
    add_to_fav_button = remove_from_fav_button = nullptr;
    password_textbox = nullptr;
    list_type_combo = nullptr;
    filter_background = nullptr;
    filter_panel = nullptr;
    close_and_clear_screen();
}

// Replaces the whole table with the present query list and brings the favourites and the
// remembered list up to date on the way. It reads and may shorten the shared list, so the caller
// holds the session lock.
void Multiplayer_client_window::rebuild_server_table() {
    if (!root) return;
    Network_context& n = net();
    float scroll = 0.0f;
    if (server_table) {
        // The scroll position is saved from the old table and set on the new one at the end, so
        // the list does not jump when a new pass arrives.
        if (server_table->scroll_bar) scroll = server_table->scroll_bar->get_float_value();
        root->remove_child(server_table, true);
        server_table = nullptr;
    }
    server_table = add_table(*root, "servers_list", -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f);
    add_server_columns();
    server_table->build();
    layout_server_list();
    Multiplayer_profile* profile = current_multiplayer_profile();
    const int source = list_type_combo ? list_type_combo->get_int_value() : 0;
    std::vector<Server_entry>& list = n.browser.query_list;
    if (profile && source == browse_saved_list) {
        const double now = network_now();
        // Walks backwards, so that erasing an entry does not move those still to be visited.
        for (std::size_t i = list.size(); i-- > 0;) {
            const Server_entry& e = list[i];
            auto favourite = std::find_if(
                profile->favourites.begin(), profile->favourites.end(),
                [&e](const Server_entry& f) { return f.address == e.address && f.port == e.port; });
            // In the favourites view an entry that is not a favourite is removed from the list
            // itself, not just hidden by a filter.
            if (favourite == profile->favourites.end()) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // The stored favourite takes over the entry's current data, and its time and query
            // count start again.
            favourite->assign(e);
            favourite->last_answer_time = static_cast<float>(now);
            favourite->query_count = 0;
        }
        // Runs after the loop, so a favourite just brought up to date has a count of 0 and cannot
        // be dropped here.
        std::erase_if(profile->favourites,
                      [now](const Server_entry& f) { return favourite_is_stale(f, now); });
        write_profiles();
    }
    if (profile) {
        // Remembers what is shown and the chosen source, which build uses when the screen is
        // opened again.
        profile->last_shown.clear();
        for (const Server_entry& e : list) {
            profile->last_shown.emplace_back();
            profile->last_shown.back().assign(e);
        }
        profile->server_source = static_cast<std::uint32_t>(std::max(source, 0));
    }
    fill_server_table(list, n.browser.browse_passes);
    if (server_table->scroll_bar) server_table->scroll_bar->set_float_value(scroll);
}

// Translates the network manager's stage into a line of text. Stage 0 hides the line; a stage not
// listed leaves the previous text in place.
void Multiplayer_client_window::show_status() {
    if (!info_text) return;
    Network_manager& manager = net().manager;
    const int stage = manager.stage;
    if (stage == 0) {
        info_text->hide();
        return;
    }
    info_text->show();
    switch (stage) {
    case 3:
        info_text->set_text(localised("ui_scanning_lan"));
        break;
    case 4:
        info_text->set_text(localised("ui_retrieving_servers"));
        break;
    case 5:
        // A count that is not yet known may be negative and is shown as 0.
        info_text->set_text(
            format_localised("ui_retrieving_server_infos", {std::max(manager.server_count, 0)}));
        break;
    case 6:
        info_text->set_text(localised("ui_connecting_to_server"));
        break;
    case 7:
        info_text->set_text(localised("ui_requesting_to_join_the_game"));
        break;
    case 8:
        info_text->set_text(localised("ui_loading"));
        break;
    case 9: {
        std::int64_t bytes = 0;
        {
            // The received data is guarded by the session lock, so only its size is taken inside
            // and the text is formatted outside.
            std::lock_guard<std::recursive_mutex> lock(net().session_lock);
            bytes = static_cast<std::int64_t>(manager.client.download.received.size());
        }
        // Whole units of 1024 bytes, rounded down: 5000 bytes are shown as 4.
        info_text->set_text(format_localised("ui_downloading_map", {static_cast<int>(bytes / 1024)}));
        break;
    }
    default:
        break;
    }
}

// One frame of the screen: selection and filters first, then the table is matched with the query
// list, then network results and requests are handled. Rows are read before the table may be
// replaced, and requests are served after it.
void Multiplayer_client_window::update(float) {
    if (!root || !server_table) return;
    Network_context& n = net();
    qorTable_widget& t = *server_table;
    int selected = selected_row(server_table);
    set_enabled(connect_button, selected >= 0);
    set_enabled(add_to_fav_button, selected >= 0);
    set_enabled(remove_from_fav_button, selected >= 0);
    {
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        // Selects the first row when nothing is selected, so the connect button has a target as
        // soon as there are results.
        if (selected < 0 && !n.browser.query_list.empty() && !t.rows.empty()) t.set_int_value(0);
    }
    // Starts a prepared join once its server has answered and browsing has ended. The test of
    // join_requested keeps check_join from running again while the request waits for the thread to
    // stop.
    if (pending_join.active && !join_requested && t.rows.size() == 1 && browse_request < 0 &&
        !thread_running() && text_cell(*t.rows[0], column_ip) == host_part(pending_join.address))
        check_join(*t.rows[0]);
    if (UI_manager.wheel_sum != 0) t.scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
    if (filter_toggle && filter_toggle->take_event(widget_event_activated)) {
        // The toggle changes the height of the list as well as its content, so the layout is
        // redone along with the filtering.
        const bool on = ticked(filter_toggle);
        if (Multiplayer_profile* profile = current_multiplayer_profile())
            profile->filter_words[0] = on ? 1 : 0;
        write_profiles();
        set_shown(filter_panel, on);
        set_shown(filter_background, !on);
        layout_server_list();
        apply_filter_summary();
        t.layout_rows();
    }
    bool filter_changed = false;
    // Goes through all the controls without stopping at the first hit, so each pending event is
    // consumed in this frame.
    for (qorWidget_base* w :
         {static_cast<qorWidget_base*>(has_players_box), static_cast<qorWidget_base*>(password_free_box),
          static_cast<qorWidget_base*>(version_compatible_box), ping_limit_choice, game_type_choice})
        if (w && w->take_event(widget_event_activated)) filter_changed = true;
    if (filter_changed) {
        if (Multiplayer_profile* profile = current_multiplayer_profile()) {
            profile->filter_words[1] = ticked(has_players_box) ? 1 : 0;
            profile->filter_words[3] = ticked(password_free_box) ? 1 : 0;
            profile->filter_words[7] = ticked(version_compatible_box) ? 1 : 0;
            profile->filter_words[5] =
                static_cast<std::uint32_t>(std::max(ping_limit_choice->get_int_value(), 0));
            profile->filter_words[6] =
                static_cast<std::uint32_t>(std::max(game_type_choice->get_int_value(), 0));
        }
        write_profiles();
        apply_filter_summary();
        t.layout_rows();
    }
    show_status();
    const bool favourites = list_type_combo && list_type_combo->get_int_value() == browse_saved_list;
    set_shown(add_to_fav_button, !favourites);
    set_shown(remove_from_fav_button, favourites);
    set_shown(search_button, !n.session.browsing);
    set_shown(cancel_button, n.session.browsing);
    {
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        const std::size_t entries = n.browser.query_list.size();
        // A new pass or fewer entries than rows means existing rows may be wrong, so the table is
        // rebuilt. With the same pass and more entries the missing rows are simply appended: 10
        // rows and 12 entries add two.
        if (n.browser.browse_passes != shown_list_revision || t.rows.size() > entries)
            rebuild_server_table();
        else if (t.rows.size() < entries)
            fill_server_table(n.browser.query_list, n.browser.browse_passes);
    }
    // The rebuild may have replaced the table, so from here on the reference taken at the top must
    // not be used; step_requests fetches the table again.
    if (!server_table) return;
    // The result is handled once and set back to 0, so the message does not appear again on the
    // next frame.
    if (const int code = n.manager.result_code) {
        if (show_result_code_message(code)) window_manager.push_window(window_question);
        n.manager.result_code = 0;
        Network_manager::signal_stop(n);
    }
    step_requests();
    // Back counts only while this window is the current one and no map change is pending; a
    // question opened during this frame therefore keeps the click from leaving the screen.
    if (!back_requested && !n.session.map_change_pending && window_manager.current_window() == this &&
        took_click(exit_button))
        back_requested = 1;
}

// Serves one request per frame, with joining before the answers, leaving and browsing. A request
// that needs the network thread to be idle asks it to stop and stays set, so the next frame tries
// again. Ordinary input is looked at only when nothing is waiting.
void Multiplayer_client_window::step_requests() {
    Network_context& n = net();
    if (join_requested) {
        for (qorWidget_base* w :
             {connect_button, add_to_fav_button, remove_from_fav_button, search_button, cancel_button})
            set_enabled(w, false);
        if (thread_running()) {
            Network_manager::signal_stop(n);
            return;
        }
        join_selected();
        // Cleared whether or not the connection worked, so a failed join is not repeated by
        // itself.
        join_requested = 0;
    } else if (switch_module_answer == 0) {
        if (thread_running()) {
            Network_manager::signal_stop(n);
            return;
        }
        switch_module_answer = -1;
        switch_to_server_module();
    } else if (download_module_answer == 0) {
        download_module_answer = -1;
        open_download_page(app_globals.module_download_page_address);
    } else if (download_game_answer == 0) {
        download_game_answer = -1;
        open_download_page(app_globals.download_page_address);
    } else if (back_requested) {
        // The flag stays set while the thread is stopping, and the window is left on the first
        // frame after it has ended.
        if (thread_running())
            Network_manager::signal_stop(n);
        else
            window_manager.switch_to_window(window_profile);
    } else if (browse_request >= 0) {
        if (thread_running()) {
            Network_manager::signal_stop(n);
            return;
        }
        // A refresh does not restart the time window, so repeated refreshing still leads to a full
        // search once 20 seconds have passed.
        if (browse_request != browse_refresh) last_browse_time = network_now();
        // The option as the options file gives it: the file is read after the network hooks are set up.
        n.browser.look_on_this_machine = config.look_for_server_on_this_machine != 0;
        Network_manager::start_browsing(n, browse_request);
        browse_request = -1;
    } else {
        idle_step();
    }
}

// Connects to the row of a pending join or to the selected one. What is needed from the pending
// join is copied out before it is cleared.
void Multiplayer_client_window::join_selected() {
    Network_context& n = net();
    qorTable_widget& t = *server_table;
    // update started a pending join only with a single row in the table, so its server is row 0.
    int row = pending_join.active ? (t.rows.empty() ? -1 : 0) : selected_row(server_table);
    if (!pending_join.active) write_profiles();
    if (row < 0) return;
    call_game_script_2(script_game_quick_start, 0, 0);
    {
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        n.session.current_map = -1;
    }
    const qorString password = pending_join.active ? pending_join.password : typed_password(password_textbox);
    const qorString address = text_cell(*t.rows[static_cast<std::size_t>(row)], column_ip);
    const int port = int_cell(*t.rows[static_cast<std::size_t>(row)], column_port);
    const bool was_pending = pending_join.active != 0;
    // The pending join has been used: its password is not kept beyond this attempt.
    pending_join.clear();
    // The port is checked before it is narrowed to 16 bits, as 65537 would otherwise turn into
    // port 1. A failed check gives the same message as a failed connection.
    if (port < 1 || port > 65535 ||
        !Network_manager::connect_to_server(n, address.c_str(), static_cast<std::uint16_t>(port),
                                            password.c_str())) {
        if (Yes_no_window* question = question_window()) {
            question->show_message(localised("ui_error"), localised("ui_unable_to_connect_to_server"));
            window_manager.push_window(window_question);
        }
        return;
    }
    // The list held just the one typed server, so it is emptied and not kept as the list to show
    // on the next visit.
    if (was_pending) {
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        if (Multiplayer_profile* profile = current_multiplayer_profile()) profile->last_shown.clear();
        n.browser.query_list.clear();
        write_profiles();
    }
}

// Stores the selected server as a pending join before asking for the module switch. build finds it
// active when this screen opens again and carries on with the join.
void Multiplayer_client_window::switch_to_server_module() {
    if (!pending_join.active) {
        const int row = selected_row(server_table);
        if (row < 0) return;
        qorString address = text_cell(*server_table->rows[static_cast<std::size_t>(row)], column_ip);
        address.append_c_string(":");
        address.append_c_string(
            std::to_string(int_cell(*server_table->rows[static_cast<std::size_t>(row)], column_port))
                .c_str());
        // The port is part of the stored address, written as "host:port"; update later compares
        // only the host part.
        pending_join.address = address;
        pending_join.password = typed_password(password_textbox);
        pending_join.active = 1;
    }
    // The join check offered only a plain folder name of an installed module.
    if (!is_safe_module_name(join_server_module.c_str()) || !module_exists(join_server_module.c_str()))
        pending_join.clear();
    else
        request_module_switch(join_server_module.c_str());
}

// Looks at the player's input when no request is waiting, or follows a join already under way. The
// buttons are tested in one chain, so at most one of them acts per frame.
void Multiplayer_client_window::idle_step() {
    Network_context& n = net();
    qorTable_widget& t = *server_table;
    const int selected = selected_row(server_table);
    set_enabled(connect_button, selected >= 0);
    set_enabled(add_to_fav_button, selected >= 0);
    set_enabled(remove_from_fav_button, selected >= 0);
    set_enabled(search_button, true);
    set_enabled(cancel_button, true);
    bool joining = false;
    {
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        // Slots in use without browsing mean that a connection to a server is being made or
        // exists.
        joining = !n.session.browsing && n.session.in_use_count > 0;
    }
    if (joining) {
        for (qorWidget_base* w : {exit_button, connect_button, search_button, cancel_button,
                                  add_to_fav_button, remove_from_fav_button})
            set_enabled(w, false);
        // While the map change is pending, the battle start is called on each frame until it
        // reports success, and only then is the scene confirmed. If the thread has ended with no
        // map change, the attempt has failed.
        if (map_change_pending(network_context())) {
            if (start_joined_battle(join_state)) confirm_joined_scene();
        } else if (!thread_running()) {
            if (Yes_no_window* question = question_window()) {
                question->show_message(localised("ui_error"), localised("ui_unable_to_connect_to_server"));
                window_manager.push_window(window_question);
            }
            std::lock_guard<std::recursive_mutex> lock(n.session_lock);
            n.session.current_map = n.session.current_map_type = -1;
        }
        return;
    }
    // The second press of a double click also reports the table's selection: the double click wins, or a
    // double-clicked row would never be joined.
    const bool double_clicked =
        selected >= 0 && t.rows[static_cast<std::size_t>(selected)]->has_event(widget_event_double_click);
    if (!double_clicked && t.take_event(widget_event_activated)) {
        if (selected >= 0) {
            // Remembered by address and port and not by row number, so fill_server_table can find
            // the server again in a rebuilt table.
            remembered_ip = text_cell(*t.rows[static_cast<std::size_t>(selected)], column_ip);
            remembered_port = int_cell(*t.rows[static_cast<std::size_t>(selected)], column_port);
        }
    } else if (selected >= 0 &&
               (t.rows[static_cast<std::size_t>(selected)]->take_event(widget_event_double_click) ||
                took_click(connect_button))) {
        check_join(*t.rows[static_cast<std::size_t>(selected)]);
    } else if (took_click(search_button) || input_manager.key_pressed(key_f5)) {
        // After a search at second 100, a press at 115 only refreshes the servers, while one at
        // 120 or later runs the chosen source again.
        browse_request = network_now() - last_browse_time < refresh_window_seconds
                             ? browse_refresh
                             : (list_type_combo ? list_type_combo->get_int_value() : 0);
    } else if (list_type_combo && list_type_combo->take_event(widget_event_activated)) {
        const int kind = list_type_combo->get_int_value();
        // Choosing the internet or the favourites asks a running search to stop at once. For the
        // local network that is left to step_requests, which does it when the request is served.
        if (kind != browse_local_network) {
            Network_manager::signal_stop(n);
            if (kind == browse_saved_list) {
                std::lock_guard<std::recursive_mutex> lock(n.session_lock);
                n.browser.query_list.clear();
                if (const Multiplayer_profile* profile = current_multiplayer_profile())
                    for (const Server_entry& e : profile->favourites) {
                        n.browser.query_list.emplace_back();
                        n.browser.query_list.back().assign(e);
                    }
                n.browser.browse_passes = 0;
                // Differs from the pass count of 0 set just above, which makes update rebuild the
                // table from the favourites.
                shown_list_revision = -1;
            }
        }
        browse_request = kind;
    } else if (took_click(cancel_button)) {
        Network_manager::signal_stop(n);
        // After a cancel the next press of the search button is a full search, since there may be
        // no complete list to refresh.
        last_browse_time = -100.0;
        browse_request = -1;
    } else if (took_click(add_to_fav_button)) {
        if (selected >= 0) add_selected_to_favourites();
    } else if (took_click(remove_from_fav_button)) {
        if (selected >= 0) remove_selected_from_favourites();
    }
}

void Multiplayer_client_window::add_selected_to_favourites() {
    Multiplayer_profile* profile = current_multiplayer_profile();
    const int selected = selected_row(server_table);
    if (!profile || selected < 0) return;
    const qorTable_row& row = *server_table->rows[static_cast<std::size_t>(selected)];
    const qorString address = text_cell(row, column_ip);
    const int port = int_cell(row, column_port);
    // Address and port together identify a favourite. Adding the same server again overwrites its
    // entry, so there are no duplicates.
    auto it = std::find_if(profile->favourites.begin(), profile->favourites.end(),
                           [&](const Server_entry& f) { return f.address == address && f.port == port; });
    if (it == profile->favourites.end()) {
        profile->favourites.emplace_back();
        // Adding an element may move the vector's storage, so the iterator is taken again from the
        // new end.
        it = profile->favourites.end() - 1;
    }
    Server_entry& f = *it;
    f.address = address;
    f.port = port;
    f.multiplayer_version = int_cell(row, column_game_version);
    f.module_version = int_cell(row, column_module_version);
    f.map_type_id = int_cell(row, column_mission_template);
    f.map_id = int_cell(row, column_scene);
    // The names are taken from the table cells, so they are stored without markup, and the game
    // type and map as the scripts named them.
    f.server_name = text_cell(row, column_server_name);
    f.module_name = text_cell(row, column_module_name);
    f.map_type_name = text_cell(row, column_game_type);
    f.map_name = text_cell(row, column_map_name);
    if (const auto* players = cell_of<qorTable_player_count_cell>(row, column_players)) {
        f.players = players->players;
        f.max_players = players->maximum;
    }
    f.ping = int_cell(row, column_ping);
    if (const auto* dedicated = cell_of<qorTable_bool_cell>(row, column_dedicated))
        f.dedicated = dedicated->value;
    if (const auto* password = cell_of<qorTable_bool_cell>(row, column_password))
        f.has_password = password->value;
    write_profiles();
}

void Multiplayer_client_window::remove_selected_from_favourites() {
    Network_context& n = net();
    Multiplayer_profile* profile = current_multiplayer_profile();
    const int selected = selected_row(server_table);
    if (!profile || selected < 0) return;
    const qorTable_row& row = *server_table->rows[static_cast<std::size_t>(selected)];
    // Address and port are copied, so the comparison below does not depend on the row or on the
    // lists being erased from.
    const qorString address = text_cell(row, column_ip);
    const int port = int_cell(row, column_port);
    const auto same = [&](const Server_entry& e) { return e.address == address && e.port == port; };
    std::erase_if(profile->favourites, same);
    {
        std::lock_guard<std::recursive_mutex> lock(n.session_lock);
        std::erase_if(n.browser.query_list, same);
        // The higher pass count tells update that the table is out of date, and the next frame
        // rebuilds it without this server.
        ++n.browser.browse_passes;
    }
    write_profiles();
}
