/*
 * Lets the player choose, create, edit or delete a multiplayer profile and go on to join or host a
 * game. The profiles and the chosen index live in the network session; this window shows them and
 * writes them to the file after a deletion and on leaving for the network screens. Questions are
 * asked in another window, which leaves its reply in the answer fields for a later update to act
 * on. The portrait is made by lending the profile's face to a troop of the current game, so that
 * troop's own face must be put back before the window closes.
 */
#include "program/src/screens/Profile_window.h"

#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/multiplayer/Multiplayer_profile.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Script_meshes.h"
#include "program/src/shell/Pending_join.h"
#include "qor/core/App_globals.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

// Index into the tableau table's engine codes; a negative code there means that no portrait is
// made.
constexpr int profile_tableau_code = 4;     // "tab_game_profile_window"
// Index into the presentation table's engine codes; hosting stays disabled while the code there is
// negative.
constexpr int admin_panel_presentation = 4; // "prsnt_game_multiplayer_admin_panel"
constexpr std::uint32_t refusal_colour = 0xFFFF4040;

qorString localised(const char* key) {
    return language_string_table.get_text(key);
}

Multiplayer_session& session() {
    return network_context().session;
}

} // namespace

// Null when no profile is chosen (-1) or the index lies past the list. The pointer goes into the
// session's list, so adding or erasing a profile can leave it dangling; fetch it again after such
// a change.
Multiplayer_profile* current_multiplayer_profile() {
    Multiplayer_session& s = session();
    const int index = s.current_profile;
    return index >= 0 && index < static_cast<int>(s.profiles.size())
               ? &s.profiles[static_cast<std::size_t>(index)]
               : nullptr;
}

namespace {

Multiplayer_profile* current_profile() {
    return current_multiplayer_profile();
}

void write_profiles() {
    const Multiplayer_session& s = session();
    write_profiles_file(s.profiles, s.current_profile);
}

void set_enabled(qorWidget_base* widget, bool enabled) {
    if (!widget) return;
    if (enabled)
        widget->enable();
    else
        widget->disable();
}

// The cast gives null both when the window is absent and when it is of another type, so callers
// test the result before asking anything.
Yes_no_window* question_window() {
    return dynamic_cast<Yes_no_window*>(window_manager.window(window_question));
}

// The profiles go to the file as the player leaves for the network screens.
void leave_for(int window, int role) {
    network_context().manager.mode = role;
    write_profiles();
    if (Game_window* next = window_manager.window(window)) next->return_window = window_profile;
    window_manager.switch_to_window(window);
}

} // namespace

// Null comes back for code 0 alone, which means there is nothing to report. Codes 8 and 10 share
// one text.
const char* result_code_text_key(int code) {
    switch (code) {
    case 0:
        return nullptr;
    case 2:
        return "ui_error_server_full";
    case 3:
        return "ui_error_server_full_for_non_private";
    case 4:
        return "ui_error_server_password_incorrect";
    case 7:
        return "ui_error_username_taken";
    case 8:
    case 10:
        return "ui_unable_to_connect_to_server";
    case 9:
        return "ui_connection_to_server_is_lost";
    case 11:
        return "ui_error_banned_from_server";
    case 12:
        return "ui_kicked_from_server";
    case 13:
        return "ui_error_too_many_joins_from_address";
    case join_timed_out_code:
        return "ui_error_join_timed_out";
    default:
        // A server may answer a join with any code: the player still learns that it was refused.
        return "ui_error_join_refused";
    }
}

// Only fills the question window. Switching to it is left to the caller, and should happen only on
// true, since false means there is no message to show.
bool show_result_code_message(int code) {
    const char* key = result_code_text_key(code);
    Yes_no_window* question = question_window();
    if (!key || !question) return false;
    question->show_message(localised("ui_error"), localised(key));
    return true;
}

// A pending join skips the profile screen only if a profile is already chosen. Without one the
// player lands on the profile screen first, and the pending join stays active.
void open_multiplayer_screens() {
    Network_context& net = network_context();
    const bool profile_chosen = current_profile() != nullptr;
    if (pending_join.active && profile_chosen) {
        net.manager.mode = network_mode_client;
        if (Game_window* browser = window_manager.window(window_multiplayer_client))
            browser->return_window = window_profile;
        window_manager.switch_to_window(window_multiplayer_client);
        return;
    }
    window_manager.switch_to_window(window_profile);
}

void Profile_window::build() {
    // -1 means not answered. update acts on a 0, so one left over from an earlier visit would
    // delete or create a profile as soon as the screen opened.
    create_answer = edit_answer = delete_answer = -1;
    UI_manager.clear_screen();
    // refresh_character_image removes whatever these two point to from root, so pointers to the
    // cleared screen's widgets must not survive into the new one.
    character_image = nullptr;
    character_shadow = nullptr;
    root = add_window_root("profile", false);
    root->set_mesh_fill(copy_ui_mesh("mp_ui_profile"), widget_slot_background);
    const auto button = [this](const char* name, const char* caption) -> qorWidget_base* {
        return add_defined_medium_button(*root, name, qorString(caption), -1.0f, -1.0f, 0.0f);
    };
    exit_button = button("exit_button", "ui_back");
    create_button = button("create_button", "ui_create");
    edit_button = button("edit_button", "ui_edit");
    delete_button = button("delete_button", "ui_delete");
    join_button = button("join_button", "ui_join_game");
    host_button = button("host_button", "ui_host_game");
    add_text_widget(*root, "text_choose_profile", qorString("ui_choose_profile"), -1.0f, -1.0f, 0.0f);
    add_text_widget(*root, "text_multiplayer", qorString("ui_multiplayer"), -1.0f, -1.0f, 0.0f);
    profiles_combo = add_combo_button(*root, "profiles_combo", -1.0f, -1.0f, 0.0f);
    Multiplayer_session& s = session();
    // profiles.dat comes from outside: an index it names past the list is not used.
    if (s.current_profile < -1 || s.current_profile >= static_cast<int>(s.profiles.size()))
        s.current_profile = s.profiles.empty() ? -1 : 0;
    // Items are added in list order, so an item's index in the combo is also the profile's index;
    // choosing and deleting rely on this.
    for (const Multiplayer_profile& profile : s.profiles)
        profiles_combo->add_item(profile.profile_name);
    if (s.current_profile >= 0) profiles_combo->set_int_value(s.current_profile);
    enable_profile_buttons();
    shown_width = static_cast<float>(UI_manager.screen_width);
    shown_height = static_cast<float>(UI_manager.screen_height);
    show_character();
}

void Profile_window::close() {
    // Without this the game's troop would keep the profile's face after the screen is gone.
    give_back_troop_face();
    root = nullptr;
    exit_button = create_button = edit_button = delete_button = join_button = host_button = nullptr;
    profiles_combo = nullptr;
    character_image = nullptr;
    character_shadow = nullptr;
    close_and_clear_screen();
}

// Must be called again whenever the list may have become empty or gained its first profile.
// Hosting also needs the admin panel presentation to be present.
void Profile_window::enable_profile_buttons() {
    const bool has_profile = current_profile() != nullptr;
    set_enabled(join_button, has_profile);
    set_enabled(edit_button, has_profile);
    set_enabled(delete_button, has_profile);
    set_enabled(host_button, has_profile && presentation_table.engine_codes[admin_panel_presentation] >= 0);
}

void Profile_window::show_character() {
    refresh_character_image(current_profile(), session().current_profile);
}

// Handles at most one event per call: a network result first, then a combo choice or a click, and
// a question's answer only when there was neither.
void Profile_window::update(float) {
    if (!root) return;
    const auto width = static_cast<float>(UI_manager.screen_width);
    const auto height = static_cast<float>(UI_manager.screen_height);
    // The portrait is fitted to the screen size, so it is fitted again only when that size
    // changes.
    if (width != shown_width || height != shown_height) {
        shown_width = width;
        shown_height = height;
        fit_tableau_image(character_image, tableau_material_table.engine_codes[profile_tableau_code], true);
    }
    Network_manager& manager = network_context().manager;
    if (const int code = manager.result_code) {
        if (show_result_code_message(code)) window_manager.switch_to_window(window_question);
        // The code is cleared even if no message could be shown, so each result is reported at
        // most once.
        manager.result_code = 0;
        return;
    }
    Multiplayer_session& s = session();
    Yes_no_window* question = question_window();
    // The reply is read in a later frame, so the answer, name and gender must be written to
    // members of the window; locals of this call would be gone by then.
    const auto ask_name = [&](const char* title, const qorString& initial, std::int32_t* answer) {
        if (!question) return;
        *answer = -1;
        question->ask_with_choice(localised(title), localised("ui_enter_username"), localised("ui_ok"),
                                  localised("ui_cancel"), initial, localised("ui_gender"),
                                  {localised("ui_male"), localised("ui_female")}, answer, &entered_name,
                                  &chosen_gender);
        window_manager.switch_to_window(window_question);
    };
    if (profiles_combo && profiles_combo->take_event(widget_event_activated)) {
        const int chosen = profiles_combo->get_int_value();
        if (chosen >= 0 && chosen < static_cast<int>(s.profiles.size())) s.current_profile = chosen;
        show_character();
    } else if (took_click(create_button)) {
        chosen_gender = 0;
        ask_name("ui_new_profile", qorString("New_Player"), &create_answer);
    } else if (took_click(edit_button)) {
        if (const Multiplayer_profile* profile = current_profile()) {
            chosen_gender = profile->gender;
            ask_name("ui_edit_profile", profile->profile_name, &edit_answer);
        }
    } else if (took_click(delete_button)) {
        delete_answer = -1;
        if (question) {
            question->ask(localised("ui_confirmation"), localised("ui_yes"), localised("ui_no"),
                          &delete_answer);
            window_manager.switch_to_window(window_question);
        }
    } else if (took_click(join_button)) {
        leave_for(window_multiplayer_client, network_mode_client);
    } else if (took_click(host_button)) {
        leave_for(window_multiplayer_server, network_mode_server);
    } else if (took_click(exit_button)) {
        window_manager.reset_windows();
        destroy_game();
        open_loading_window(loading_main_menu, 0);
    } else if (delete_answer == 0) {
        // Answer 0 is the first choice, yes. It is reset before the work so that the next frame
        // does not delete another profile.
        delete_answer = -1;
        const int index = s.current_profile;
        if (index >= 0 && index < static_cast<int>(s.profiles.size())) {
            s.profiles.erase(s.profiles.begin() + index);
            if (profiles_combo) profiles_combo->remove_item(index);
            // Deleting the last of three leaves index 2 with size 2, so it drops to 1; deleting
            // the only profile gives -1. Deleting from the middle keeps the index, which now names
            // the profile that followed.
            if (s.current_profile >= static_cast<int>(s.profiles.size())) --s.current_profile;
            // Written only after the index is corrected, so the file does not name a profile past
            // the end of the list.
            write_profiles();
            if (profiles_combo && s.current_profile >= 0) profiles_combo->set_int_value(s.current_profile);
        }
        enable_profile_buttons();
        show_character();
    } else if (create_answer == 0 || edit_answer == 0) {
        take_name_answer();
    }
}

void Profile_window::take_name_answer() {
    // Read before both answers are reset, since it is the only thing that tells a new profile from
    // an edited one.
    const bool creating = create_answer == 0;
    create_answer = edit_answer = -1;
    // A new profile starts from the module's own face; the face generator keeps the troop's own.
    give_back_troop_face();
    entered_name.trim_blanks();
    // A name of blanks only is empty after the trim and is dropped without a message, unlike an
    // invalid one.
    if (entered_name.is_empty()) return;
    if (!App_globals::is_valid_name(entered_name.c_str())) {
        UI_manager.display_message(localised("ui_invalid_username"), refusal_colour);
        return;
    }
    Multiplayer_session& s = session();
    const int gender = std::clamp(chosen_gender, 0, 1);
    const int troop = gender + 1; // the profile troops: 1 a man, 2 a woman
    if (creating) {
        Multiplayer_profile profile(entered_name, gender);
        // Without a game or a troop record the profile keeps the face its constructor gave it.
        if (const Troop* record = current_game ? current_game->troop_record(troop) : nullptr)
            std::copy(std::begin(record->face_codes[0]), std::end(record->face_codes[0]), profile.face_code);
        s.profiles.push_back(std::move(profile));
        // The new profile is the last in the list and becomes the chosen one: after three existing
        // profiles its index is 3.
        s.current_profile = static_cast<int>(s.profiles.size()) - 1;
    } else if (Multiplayer_profile* profile = current_profile()) {
        // Only the name and gender change here; the face code stays as it was.
        profile->profile_name = entered_name;
        profile->gender = gender;
    } else {
        return;
    }
    if (Game_window* faces = window_manager.window(window_face_gen)) {
        // Mode 1 goes with a new profile and 2 with an edited one. The troop follows the gender
        // just entered, not the one the portrait last used.
        faces->open_mode = creating ? 1 : 2;
        faces->subject_troop = troop;
        faces->return_window = window_profile;
    }
    window_manager.switch_to_window(window_face_gen);
}

// Rebuilds the shadow and the portrait from nothing on each call, so it serves for a changed
// profile as well as for a first display.
void Profile_window::refresh_character_image(const Multiplayer_profile* profile, int profile_index) {
    if (!root) return;
    if (character_shadow) {
        root->remove_child(character_shadow, true);
    }
    character_shadow = new qorImage_button_widget;
    apply_widget_definition(qorString("profile_character_shadow"), character_shadow);
    character_shadow->set_mesh_fill(find_resource_mesh_copy("character_window_shadow"),
                                    widget_slot_background);
    root->add_child(character_shadow);
    character_shadow->show();
    if (character_image) {
        root->remove_child(character_image, true);
        character_image = nullptr;
    }
    if (!profile || profile_index < 0) {
        // With no profile to show, the loan ends and the new shadow is hidden, leaving the place
        // empty.
        give_back_troop_face();
        character_shadow->hide();
        return;
    }
    const int tableau = tableau_material_table.engine_codes[profile_tableau_code];
    if (tableau < 0) return;
    // The face is lent before the picture is made and stays lent afterwards, until the next
    // refresh, a name answer or close gives it back.
    lend_profile_face(*profile);
    character_image = add_picture_widget(*root, "character_image",
                                         create_tableau_mesh(tableau, profile_index * 2 + profile->gender),
                                         -1.0f, -1.0f, 0.0f, 0.0f);
    fit_tableau_image(character_image, tableau, true);
}

void Profile_window::lend_profile_face(const Multiplayer_profile& profile) {
    // There is room for one saved face. A second loan on top of the first would save the earlier
    // profile's face as the troop's own, and the real one would be lost.
    give_back_troop_face();
    Game* game = current_game;
    const int troop = std::clamp(profile.gender, 0, 1) + 1;
    if (!game || !game->troops || troop >= game->troop_count) return;
    Troop& record = game->troops[troop];
    // The troop's face must be saved before the next line overwrites it.
    std::copy(std::begin(record.face_codes[0]), std::end(record.face_codes[0]), troop_own_face);
    std::copy(std::begin(profile.face_code), std::end(profile.face_code), record.face_codes[0]);
    lent_troop = troop;
}

// May be called with nothing lent, as lent_troop is then -1 and no face is copied. If the game has
// gone, the loan is simply forgotten.
void Profile_window::give_back_troop_face() {
    Game* game = current_game;
    if (lent_troop >= 0 && game && game->troops && lent_troop < game->troop_count)
        std::copy(std::begin(troop_own_face), std::end(troop_own_face),
                  game->troops[static_cast<std::size_t>(lent_troop)].face_codes[0]);
    lent_troop = -1;
}
