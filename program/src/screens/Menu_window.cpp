/*
 * Shows the current game menu and turns what its scripts ask for into window switches. build runs
 * the menu's operations before it creates widgets, then lays out picture, tableau, text and
 * buttons; refresh_menu_text runs the item conditions and decides which items get a button. update
 * polls keys and buttons, runs the consequences of the taken item and then calls
 * handle_pending_action. Scripts and window talk through fields of the current game, such as the
 * pending actions, the background mesh and the item state, so these are reset before a script runs
 * and read after it.
 */
#include "program/src/screens/Menu_window.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Presentation_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Script_meshes.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Game_script_codes.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <string>

namespace {

// Numbers looked up through key_bindings by game_key_pressed, not raw keyboard codes.
constexpr int game_key_inventory = 44;
constexpr int game_key_party = 45;
constexpr int game_key_game_log = 47;
constexpr std::uint32_t button_highlight = 0xff55ff50;
constexpr std::uint32_t menu_text_flags = 0x310;
constexpr float button_height = 0.04f;

// A menu or item text: its localised text under its id, else its own, with the tokens expanded and the
// markup taken out.
qorString shown_text(const qorString& id, const qorString& own) {
    // The tokens are expanded before the tags are stripped, so markup that a token brings in is
    // removed as well.
    const qorString* translated = language_string_table.find_translation(id.c_str());
    qorString expanded;
    app_globals.expand_template(expanded, (translated ? *translated : own).c_str());
    return expanded.strip_tags();
}

// Null when there is no game or the index is outside the table, so callers have to test it. Fetch
// the record again after running a script, which may have changed the current menu.
Game_menu* current_menu_record() {
    const int index = current_menu_index();
    return index < 0 ? nullptr : &game_menus[index];
}

bool game_key_pressed(int key) {
    return key_bindings.went_down(key, input_manager);
}

// Adds the bit and runs the dispatcher at once, within the same frame. Used on the paths where
// this window has no window to return to.
void serve(std::uint32_t action) {
    meta_mission.pending_actions |= action;
    run_pending_game_action();
}

void conclude_battle() {
    if (current_game) meta_mission.conclude_battle();
}

// Null area is accepted, because the scrollers are null between close and the next build.
qorScrollbar_widget* wheel_target(const qorScrollable_widget* area) {
    return area ? area->vertical_bar : nullptr;
}

} // namespace

int current_menu_index() {
    const Game* game = current_game;
    if (!game) return -1;
    // A missing table counts like an index out of range. update asks for the menu on each frame,
    // so a bad index logs the warning again every frame; having no game gives -1 silently.
    if (game->current_menu >= 0 && game->current_menu < game_menu_count && game_menus)
        return game->current_menu;
    Engine_log.write_c_string(
        ("WARNING: game menu " + std::to_string(game->current_menu) + " is not in the menu table.\n")
            .c_str());
    return -1;
}

// Builds in two stages: first the scripts settle which menu is shown and with what picture, then
// the widgets are made. The widgets are created even when nothing is to be displayed, so the later
// code can rely on them.
void Menu_window::build() {
    UI_manager.clear_screen();
    sound_manager.stop_sounds(false);
    Game* game = current_game;
    const Game_menu* menu = current_menu_record();
    // The colour is the high half of the flags with the alpha forced to opaque: flags
    // 0x0012345600000010 give 0xff123456.
    text_colour = static_cast<std::uint32_t>((menu ? menu->flags : 0) >> 32) | 0xff000000u;
    if (game) {
        // Left-over actions are dropped before the operations run, so an action found afterwards
        // was pushed by the operations themselves.
        game->clear_pending_actions();
        game->pending_encounter_flags = 0;
        game->menu_background_mesh = menu ? menu->mesh_name : qorString("none");
        game->menu_tableau = -1;
    }
    if (Game_menu* record = current_menu_record()) record->operations.run(menu_caller_code);
    menu = current_menu_record(); // the operations may have jumped elsewhere
    // When the operations already pushed an action, the menu stays an empty frame and
    // handle_pending_action serves the action on the next update.
    const bool displayed = menu && game && game->top_pending_action() == 0;

    std::fill(std::begin(buttons), std::end(buttons), nullptr);
    root = add_window_root("menu", false);
    // Reset after the operations, so a value they set is dropped. The item conditions run later,
    // in refresh_menu_text, and can still set it before it is read below.
    if (game) game->menu_presentation = -1;
    tableau_image = new qorWidget_base;
    tableau_image->set_position(0.1f, 0.1f);
    tableau_image->set_size(0.00001f, 0.00001f);
    tableau_image->hide();
    root->add_child(tableau_image);

    if (displayed) {
        if (!(game->menu_background_mesh == "none")) {
            if (const qorMesh* picture = resource_manager.find_mesh(game->menu_background_mesh.c_str())) {
                // The picture is scaled and moved below, so it works on a copy and leaves the mesh
                // held by the resource manager unchanged.
                qorMesh* copy = qorMesh::create_copy(*picture);
                const float aspect = static_cast<float>(UI_manager.screen_width) /
                                     static_cast<float>(std::max(UI_manager.screen_height, 1));
                // Squeezes the picture to the width of a 1.33 screen and pushes it to the right
                // edge. At 1920 by 1080 the aspect is 1.778, the scale 0.748 and the shift 0.252,
                // so x from 0 to 1 becomes 0.252 to 1. Scaling has to come first, or the shift
                // would be scaled too.
                if ((menu->flags & menu_flag_narrow_picture) && aspect > 1.35f) {
                    copy->scale(qorVector{1.33f / aspect, 1.0f, 1.0f, 1.0f});
                    copy->translate(qorVector{1.0f - 1.33f / aspect, 0.0f, 0.0f, 0.0f});
                }
                root->set_mesh(copy, widget_slot_up);
            } else {
                Engine_log.write_c_string(
                    ("get_object failed for mesh: " + std::string(game->menu_background_mesh.c_str()) + "\n")
                        .c_str());
            }
        }
        if (game->menu_tableau >= 0) {
            // When no mesh is made, the tableau widget just stays hidden.
            if (qorMesh* mesh =
                    create_tableau_mesh(game->menu_tableau, static_cast<int>(game->menu_tableau_value))) {
                if (game->menu_tableau_scale != 1.0f) mesh->scale_uniformly(game->menu_tableau_scale);
                tableau_image->set_mesh(mesh, widget_slot_background);
                tableau_image->set_position(game->menu_tableau_x, game->menu_tableau_y);
                tableau_image->show();
            }
        }
    }

    root->set_color(0xffffffff);
    shown_count = 0;
    text_widget = new qorWidget_base;
    text_widget->set_position(0.0f, 0.0f);
    text_widget->set_text_flags(menu_text_flags);
    text_widget->set_size(0.65f, 0.75f);
    text_widget->set_color(text_colour);

    qorScrollbar_widget* text_bar = add_scroll_bar(*root, 0.66f, 0.38f, 0.01f, 0.31f);
    auto* text_content = new qorContainer_widget(qorString("menu_text_container"));
    text_content->set_size(text_widget->size_x, text_widget->size_y);
    text_content->add_child(text_widget);
    text_scroller = add_scrollable(text_content, text_bar, 0.01f, 0.38f, 0.65f, 0.31f);
    root->add_child(text_scroller);

    button_container = new qorContainer_widget(qorString("menu_buttons"));
    button_container->set_size(0.75f, 0.36f);
    qorScrollbar_widget* button_bar = add_scroll_bar(*root, 0.7f, 0.02f, 0.01f, 0.36f);
    button_scroller = add_scrollable(button_container, button_bar, 0.01f, 0.02f, 0.75f, 0.36f);
    root->add_child(button_scroller);
    // All the buttons are made once and hidden; refresh_menu_text then only reuses them, and an
    // item's place in this array is its place on the screen.
    for (qorSimple_button*& button : buttons) {
        button = new qorSimple_button;
        button->set_highlight_color(button_highlight);
        button->set_size(0.64f, button_height);
        button->set_color(text_colour);
        button->hide();
        button_container->add_child(button);
    }

    if (!displayed) return;
    // Has to come before the presentation is shown, since the item conditions run here.
    refresh_menu_text();
    show_presentation_in_window(runtime, *root, game->menu_presentation, nullptr);
    // The default background is skipped when this window's own runtime is the current one and has
    // already filled the background slot.
    if (!(current_presentation_runtime == &runtime && root->meshes[widget_slot_background]))
        root->set_mesh_fill(copy_ui_mesh("meeting_window"), widget_slot_background);
}

// Shows the menu text, then walks the items in order and gives the next free button to each one
// whose conditions hold. Stops when the buttons run out, so further items are neither tested nor
// shown.
void Menu_window::refresh_menu_text() {
    Game* game = current_game;
    const Game_menu* menu = current_menu_record();
    if (!game || !menu || !text_widget) return;
    game->menu_text = shown_text(menu->id, menu->text);
    text_widget->set_text(game->menu_text);
    fit_scroll_content(*text_scroller);
    // Undoes what an earlier refresh left, so a button that was disabled for one item does not
    // stay disabled for another.
    for (qorSimple_button* button : buttons) {
        button->hide();
        button->enable();
    }
    shown_count = 0;
    for (int item = 0; item < menu->item_count && shown_count < max_buttons; ++item) {
        Game_menu_item& record = menu->items[item];
        // Cleared for each item, because its conditions may set them and the values of the item
        // before must not carry over.
        game->menu_item_disabled = 0;
        game->menu_item_tooltip = qorString();
        if (!record.conditions.run(menu_caller_code)) continue;
        qorSimple_button* button = buttons[shown_count];
        button->set_text(shown_text(record.id, record.text));
        // The buttons of an automatic menu stay hidden but are still counted, since update takes
        // the first counted item without a click.
        if (!(menu->flags & menu_flag_automatic)) button->show();
        if (game->menu_item_disabled) button->disable();
        if (!game->menu_item_tooltip.is_empty()) button->set_tooltip_text(game->menu_item_tooltip);
        // Skipped items use no button, so the two numberings drift apart: if item 1 of four fails,
        // the map holds 0, 2, 3.
        button_items[shown_count] = item;
        ++shown_count;
    }
    // The list is at least six rows high and fills from the top. Three items give a height of 0.24
    // and y values 0.20, 0.16 and 0.12; ten items give 0.40, from 0.36 down to 0, and the list
    // scrolls.
    const float list_height = std::max(button_height * static_cast<float>(shown_count), 0.24f);
    for (int i = 0; i < shown_count; ++i)
        buttons[i]->set_position(0.325f - buttons[i]->size_x / 2.0f,
                                 list_height - button_height * static_cast<float>(i + 1));
    button_container->set_size(0.75f, list_height);
    button_scroller->update_scrollbars();
}

// The widgets belong to the screen being cleared, so the pointers are dropped with them; the null
// tests elsewhere depend on that.
void Menu_window::close() {
    close_and_clear_screen();
    root = nullptr;
    text_widget = nullptr;
    text_scroller = button_scroller = nullptr;
    button_container = nullptr;
    tableau_image = nullptr;
    std::fill(std::begin(buttons), std::end(buttons), nullptr);
    shown_count = 0;
}

void Menu_window::update(float) {
    runtime.run_frame();
    if (UI_manager.wheel_sum != 0) {
        // The lower part of the screen scrolls the choices, the rest scrolls the text.
        qorScrollbar_widget* bar = wheel_target(UI_manager.mouse_y < 0.3f ? button_scroller : text_scroller);
        if (bar) {
            bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
            bar->post_event(widget_event_activated);
        }
    }
    Game* game = current_game;
    const Game_menu* menu = current_menu_record();
    const std::uint64_t flags = menu ? menu->flags : 0;
    // With no key flag set the game log key works alone, menu_flag_game_keys adds inventory and
    // party, and menu_flag_no_game_keys blocks all three. A key that was handled ends the frame,
    // so no choice is taken after a window switch.
    if (!(flags & menu_flag_no_game_keys)) {
        if ((flags & menu_flag_game_keys) && game_key_pressed(game_key_inventory)) {
            if (Game_window* inventory = window_manager.window(window_inventory)) {
                inventory->open_mode = 0;
                inventory->return_window = window_menu;
            }
            window_manager.switch_to_window(window_inventory);
            return;
        }
        if ((flags & menu_flag_game_keys) && game_key_pressed(game_key_party)) {
            call_game_script_2(script_game_party_screen_requested, 0, 0);
            return;
        }
        if (game_key_pressed(game_key_game_log)) {
            if (Game_window* log = window_manager.window(window_game_log)) {
                log->open_mode = 0;
                log->return_window = window_menu;
            }
            window_manager.switch_to_window(window_game_log);
            return;
        }
    }
    if (!game || !menu) return;
    int taken = -1;
    if (flags & menu_flag_automatic) {
        if (shown_count > 0) taken = button_items[0];
    } else if (game->top_pending_action() == 0) {
        // The loop does not stop at the first hit, so each button's event is consumed; with two in
        // one frame the later button wins.
        for (int i = 0; i < shown_count; ++i)
            if (buttons[i] && buttons[i]->take_event(widget_event_activated)) taken = button_items[i];
    }
    if (taken >= 0) {
        game->screen_mission_value = 0;
        menu->items[taken].consequences.run(menu_caller_code);
    }
    // Runs after the consequences, so an action they push is served in the same frame.
    handle_pending_action();
}

// Serves the newest action in one of two ways. Without a return window the request goes through
// the pending-action dispatcher; with one, the target window is opened directly and told to come
// back here.
void Menu_window::handle_pending_action() {
    Game* game = current_game;
    if (!game) return;
    if (game->top_pending_action() == 0) {
        // Only with something to serve: with nothing, the dispatcher would open this menu again, every
        // frame, rerunning its operations and dropping every click.
        if (return_window == NO_RETURN_WINDOW && pending_game_action_waiting()) run_pending_game_action();
        return;
    }
    // Kept in a local, because the cases clear the actions while the code is still needed.
    const int code = game->top_pending_action();
    switch (code) {
    case screen_action_leave_menu:
        game->clear_pending_actions();
        if (return_window == NO_RETURN_WINDOW) {
            game->pending_encounter_flags |= 1;
            run_pending_game_action();
        } else {
            conclude_battle();
            window_manager.switch_to_window(return_window);
        }
        return;
    case screen_action_inventory_all:
        game->clear_pending_actions();
        serve(action_inventory);
        return;
    case screen_action_trade:
    case screen_action_loot:
        if (Game_window* inventory = window_manager.window(window_inventory)) {
            inventory->return_window = window_menu;
            inventory->open_mode = code == screen_action_trade ? 4 : 2;
            inventory->subject_troop = game->screen_troop;
        }
        window_manager.switch_to_window(window_inventory);
        return;
    case screen_action_party_exchange:
    case screen_action_party_give:
    case screen_action_party_take:
        if (Game_window* party = window_manager.window(window_party)) {
            party->return_window = window_menu;
            party->subject_party = game->screen_party;
            // Exchange opens the party window in mode 1, give in mode 6 and take in mode 7.
            party->open_mode = code == screen_action_party_exchange ? 1
                               : code == screen_action_party_give   ? 6
                                                                    : 7;
        }
        window_manager.switch_to_window(window_party);
        game->clear_pending_actions();
        return;
    case screen_action_party:
        game->clear_pending_actions();
        serve(action_party);
        return;
    case screen_action_mission:
        start_prepared_action(action_mission_with_template);
        return;
    case screen_action_mission_conversation:
        start_prepared_action(action_mission_conversation);
        return;
    case screen_action_presentation:
        if (Game_window* presentation = window_manager.window(window_presentation)) {
            // The argument belongs to the pending action, so it is read before the actions are
            // cleared at the end of this case.
            presentation->open_mode = game->top_pending_action_argument();
            if (return_window != NO_RETURN_WINDOW) presentation->return_window = window_menu;
        }
        if (return_window == NO_RETURN_WINDOW)
            serve(action_presentation);
        else
            window_manager.switch_to_window(window_presentation);
        game->clear_pending_actions();
        return;
    case screen_action_notes:
        game->clear_pending_actions();
        if (return_window == NO_RETURN_WINDOW) {
            serve(action_notes);
        } else {
            if (Game_window* notes = window_manager.window(window_notes)) notes->return_window = window_menu;
            window_manager.switch_to_window(window_notes);
        }
        return;
    case screen_action_map:
        game->clear_pending_actions();
        // The bit is only set here; the dispatcher is not run, as the window is switched directly.
        meta_mission.pending_actions |= action_map;
        conclude_battle();
        window_manager.switch_to_window(window_map);
        return;
    case screen_action_jump_menu:
        jump_to_game_menu(return_window);
        return;
    default:
        return;
    }
}
