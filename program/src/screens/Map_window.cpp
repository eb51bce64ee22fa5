/*
 * Puts the campaign map on the screen, runs its frame and takes it down again. The build lays the
 * bar and labels over a view of the shared map scene and sets the camera on the main party;
 * closing forgets the root, and without a root the frame does nothing. Each frame first serves
 * typed commands, pending actions, screen buttons and a battle of the main party, and ends at the
 * first of these that leads to another window. Only a frame that gets past them moves the camera,
 * chooses the time mode and advances the campaign. The rest wait and the text input mode live in
 * the current Game, and both hold back most shortcuts.
 */
#include "program/src/screens/Map_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/campaign/Map_mesh.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Script_variables.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorScene.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Shadow_map.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>

namespace {

// Making camp is a battle against the camp party; the next frame's encounter runs its scripts. Nothing in
// the module names the camp party: it is made, empty and hidden, on first use, as the party screen's
// holding party is.
void make_camp(Game& game) {
    if (!game.parties.is_valid_id(game.main_party_id)) return;
    // The id is kept in the Game, so later camps reuse the same party. Its disabled flag is one of
    // the two that keep a party from being picked under the cursor.
    if (!game.parties.is_valid_id(game.camp_party)) {
        game.camp_party = game.create_party();
        game.parties.get(game.camp_party).flags |= party_flag_disabled;
    }
    // The main party is looked up only after create_party has run, so no reference into the party
    // table is held while a party is added to it.
    const Party& main = game.parties.get(game.main_party_id);
    const float point[2] = {main.position[0], main.position[1]};
    game.create_battle_event(point, game.main_party_id, game.camp_party);
}

// Start does what Escape does in update, and the right trigger ends a cancelable rest as the left
// mouse button does.
constexpr int gamepad_back = key_gamepad_start;
constexpr int gamepad_cancel_wait = key_right_trigger;

// These are numbers of key bindings, not key codes: they go through game_key_pressed, while codes
// such as key_escape go straight to the input manager.
constexpr int game_key_character = 43;
constexpr int game_key_inventory = 44;
constexpr int game_key_party = 45;
constexpr int game_key_quests = 46;
constexpr int game_key_game_log = 47;
constexpr int game_key_quick_save = 48;

// Both are fired through the Game's simple triggers: the encounter event just before the encounter
// script, the map-built one as the last step of build.
constexpr int event_encounter = -6;
constexpr int event_map_built = -75;
// Values compared with the top of the Game's pending-action stack. The action is popped before its
// window opens, or the map would open it again on its next frame.
constexpr int action_menu = 18;
constexpr int stack_action_presentation = 15;
constexpr int stack_action_notes = 16;
// A text_input_mode of 0 means that nothing is being typed. This mode alone survives a rebuild of
// the window and lets the arrow keys walk the history.
constexpr int command_line_mode = 3;
constexpr int reports_menu = 4;
constexpr int notes_kind_quests = 4;

// The map view's depth of field: its range for a camera looking straight down, and its focus.
constexpr float map_view_dof_per_elevation = 2.75f;
constexpr float map_view_dof_focus = 0.01f;

// Shared by all the buttons of the bar, which is 0.05 high: 0.006 below a button and 0.03 of
// button leave 0.014 above it.
constexpr float button_y = 0.006f;
constexpr float button_height = 0.03f;

bool ctrl_held() {
    return input_manager.key_down(key_left_ctrl) || input_manager.key_down(key_right_ctrl);
}

bool game_key_pressed(int key) {
    return key_bindings.went_down(key, input_manager);
}

qorString localised(const char* key) {
    return language_string_table.get_text(key);
}

// Campaign hours since the campaign began.
double campaign_hours(const Game& game) {
    // The division is done in doubles to keep the fraction of an hour, which the time-of-day bands
    // need.
    return static_cast<double>(Clocks[campaign_clock] - game.campaign_timer.start) /
           static_cast<double>(ticks_per_unit);
}

// The key is looked up once, here, so a caption keeps its text until the next build.
qorWidget_base* add_caption(qorContainer_widget& container, float x, float y, float width, float height,
                            float text_size, const char* key) {
    auto* label = new qorWidget_base;
    label->set_position(x, y);
    label->set_size(width, height);
    label->set_color(0xFFFFFFFF);
    label->set_text_size(text_size, text_size);
    container.add_child(label);
    label->set_text(localised(key));
    return label;
}

} // namespace

// Takes the first band whose end lies above the hour, so the bands must stay in rising order and
// each end belongs to the next band: 5.9 is dawn, 6.0 early morning. Hours from 23 on match no
// band and fall through to midnight, which thus runs from 23 to 1.
const char* time_of_day_key(float h) {
    struct Band {
        float end;
        const char* key;
    };
    static constexpr Band bands[] = {{1, "ui_midnight"},      {4, "ui_late_night"},      {6, "ui_dawn"},
                                     {8, "ui_early_morning"}, {11, "ui_morning"},        {13, "ui_noon"},
                                     {16, "ui_afternoon"},    {18, "ui_late_afternoon"}, {20, "ui_dusk"},
                                     {23, "ui_evening"}};
    for (const Band& band : bands)
        if (h < band.end) return band.key;
    return "ui_midnight";
}

void Map_window::close() {
    UI_manager.clear_screen();
    // The pointers not cleared here, such as the bar's and the labels', are guarded by this one:
    // update returns at once while root is null.
    root = nullptr;
    scene_widget = nullptr;
    command_box = nullptr;
    command_caption = nullptr;
    shown_hour = -1;
    time_text.clear();
    // No tooltip has type -1, so the first one after a rebuild is drawn anew instead of being
    // taken for the one already shown.
    tooltip_type = tooltip_index = -1;
}

// Builds the screen from nothing each time the map comes up, unless a presentation is waiting:
// then it hands over before it makes a single widget.
void Map_window::build() {
    Game* game = current_game;
    if (game && game->top_pending_action() == stack_action_presentation) {
        Game_window* presentation = window_manager.window(window_presentation);
        if (presentation) {
            presentation->return_window = window_map;
            presentation->open_mode = game->top_pending_action_argument();
        }
        // Popped before the switch: the presentation returns to the map, and its build would
        // otherwise find the same action and start the presentation again.
        game->pop_pending_action();
        window_manager.switch_to_window(window_presentation);
        return;
    }
    UI_manager.clear_screen();
    sound_manager.stop_sounds(false);
    if (game) game->camera_follows = 1;

    root = add_window_root("map", false);
    // The map view goes first, so that the bar and the labels draw over it.
    scene_widget = nullptr;
    if (map_scene) {
        scene_widget = new qorScene_widget;
        scene_widget->scene = map_scene.get();
        scene_widget->set_position(0.0f, 0.0f);
        // The layout is 1 wide and 0.75 high, so the view fills it. The same 0.75 turns screen
        // heights into layout heights for the tooltips and the party list.
        scene_widget->set_size(1.0f, 0.75f);
        scene_widget->view.flags |= context_clear_colour | context_no_animated_depth | context_draw_last;
        scene_widget->view.camera = map_camera;
        root->add_child(scene_widget);
    }
    bar = new qorBoard_widget(qorString("bar"));
    bar->set_position(0.0f, 0.0f);
    bar->set_size(1.0f, 0.05f);
    // The bar gets a copy of its own because update stretches the mesh to the screen's width,
    // which must not change the shared map_bar resource.
    if (const qorMesh* mesh = resource_manager.find_mesh("map_bar"))
        bar->set_mesh(qorMesh::create_copy(*mesh), widget_slot_background);
    // A size of 0 by 0 differs from a real screen's, so the next update fits the bar's fresh mesh.
    seen_screen_size[0] = seen_screen_size[1] = 0;
    // Cleared first, so that a button from a build in edit mode does not outlive its screen when
    // edit mode is off.
    terrain_button = nullptr;
    if (game && game->edit_mode_on)
        terrain_button = add_short_button(*bar, localised("ui_terrain"), 0.002f, button_y, button_height);
    // The medium buttons stand 0.116 apart, from 0.1 and 0.216 up to 0.68, which leaves the right
    // end from 0.8 to the time and date.
    camp_button = add_medium_button(*bar, localised("ui_camp"), 0.1f, button_y, button_height);
    reports_button = add_medium_button(*bar, localised("ui_reports"), 0.216f, button_y, button_height);
    quests_button = add_medium_button(*bar, localised("ui_quests"), 0.332f, button_y, button_height);
    inventory_button = add_medium_button(*bar, localised("ui_inventory"), 0.448f, button_y, button_height);
    character_button = add_medium_button(*bar, localised("ui_character"), 0.564f, button_y, button_height);
    party_button = add_medium_button(*bar, localised("ui_party"), 0.68f, button_y, button_height);
    root->add_child(bar);
    time_label = add_text_label(*root, qorString(), 0.8f, -0.006f, 0.2f, 0.027f);
    date_label = add_text_label(*root, qorString(), 0.8f, 0.015f, 0.2f, 0.027f);
    for (qorWidget_base* label : {time_label, date_label}) {
        label->set_text_flags(17);
        label->set_color(0xFFFFFFFF);
    }
    // Whole hours are never below 0, so -1 makes the next update ask for the date. The time text
    // starts as empty as its new label, so the two agree.
    shown_hour = -1;
    time_text.clear();

    paused_label = add_caption(*root, 0.445f, 0.06f, 0.09f, 0.04f, 0.03f, "ui_paused");
    cancel_wait_label =
        add_caption(*root, 0.73f, 0.045f, 0.27f, 0.03f, 0.018f, "ui_click_left_button_to_cancel_wait");
    cancel_wait_label->hide();
    // The box is made only when the command line opens. A pointer left from the screen before
    // would make open_command_line take a cleared widget for its own.
    command_box = nullptr;
    command_caption = nullptr;
    if (game) {
        // A command line open before the rebuild comes back with its unfinished text; another
        // input mode is dropped, as its text box is gone.
        if (game->text_input_mode == command_line_mode)
            open_command_line();
        else
            game->text_input_mode = 0;
        // The camera starts on the party, with the same height of 1 above it that update_camera
        // aims for, so following has no distance to make up at first.
        if (game->parties.is_valid_id(game->main_party_id)) {
            const Party& main = game->parties.get(game->main_party_id);
            camera_target[0] = main.position[0];
            camera_target[1] = main.position[1];
            camera_target[2] = main.position[2] + 1.0f;
        }
        camera_velocity[0] = camera_velocity[1] = 0.0f;
        pan_velocity[0] = pan_velocity[1] = yaw_velocity = zoom_velocity = 0.0f;
        mouse_moved = 0;
        party_list_mode = -1;
        // The starting zoom of 5, or one read from a save, may lie below the module's minimum. The
        // icons are scaled by the zoom, so their scale is renewed with it.
        zoom = std::max(zoom, module_settings.map_min_distance);
        game->update_map_icon_scale(zoom);
        // A step of 0 seconds moves nothing but works out the camera's frame, so the view is right
        // from its first picture.
        update_camera(0.0f);
        set_up_map_shadows();
        // A battle left its own post effects behind.
        if (effects_enabled) select_postfx_params("pfx_map_params");
        if (map_scene) map_scene->request_entity_textures();
        // Fired last, so that scripts triggered by it find the widgets, the camera and the shadows
        // in place.
        game->simple_triggers.fire(event_map_built);
    }
}

// The sun's shadow map over the map's ground (the corners of its picking surface), set up once for
// the map scene: a battle in between made its own scene current.
void Map_window::set_up_map_shadows() {
    if (!map_scene || !effects_enabled || sun_shadow.scene == map_scene.get()) return;
    qorScene& scene = *map_scene;
    // The bounds are emptied first, so that points of the scene before do not stay in them, then
    // grown by every ground vertex, and only then updated for the locked shadow setup.
    shadow_reset_bounds(scene);
    if (const qorManifold* ground = scene.collision_manifold)
        for (const Manifold_vertex& vertex : ground->vertices)
            shadow_add_point_to_bounds(vertex.position);
    shadow_map.update_bounds();
    shadow_setup_locked();
}

// The widgets are made on the first opening after a build and merely shown again on later ones.
void Map_window::open_command_line() {
    if (!command_box) {
        command_box = add_text_box(*root, "command_line", qorString(), 0.2f, 0.5f, 0.6f, 0.02f, 0);
        command_caption = new qorWidget_base;
        command_caption->set_position(0.2f, 0.53f);
        command_caption->set_text_size(0.02f, 0.02f);
        command_caption->set_text_flags(0x200);
        command_caption->set_color(0xFFFFFFFF);
        root->add_child(command_caption);
    }
    command_caption->set_text(localised("ui_command_line"));
    command_caption->show();
    command_box->show();
    // Focused as a click focuses it: editing, so that what is typed goes in.
    command_box->take_focus();
    // command_text follows the box while it is edited, so this restores a line that a rebuild or a
    // loss of focus cut short.
    command_box->set_text(command_text);
}

void Map_window::hide_command_line() {
    if (command_caption) command_caption->hide();
    if (command_box) command_box->hide();
    // A hidden box that kept the focus would stop left clicks on the map and the command line's
    // own key, as both ask that nothing is focused.
    if (UI_manager.focused == command_box) UI_manager.focused = nullptr;
}

// The return window and mode are set before the switch, so that they are in place when the target
// takes over.
void Map_window::open_window(int id, int mode) {
    if (Game_window* target = window_manager.window(id)) {
        target->return_window = window_map;
        target->open_mode = mode;
    }
    window_manager.switch_to_window(id);
}

// Writes a label only when its content changes. At 30.5 hours the time of day is taken from 6.5,
// early morning, while the date script gets day 1 and hour 30, counted from the campaign's start
// and not from midnight.
void Map_window::update_time_labels() {
    Game& game = *current_game;
    const double hours = campaign_hours(game);
    const qorString text =
        localised(time_of_day_key(static_cast<float>(std::fmod(std::max(hours, 0.0), 24.0))));
    if (!(text == time_text)) {
        time_label->set_text(text);
        time_text = text;
    }
    const std::int32_t whole = static_cast<std::int32_t>(std::max(hours, 0.0));
    if (whole != shown_hour) {
        // The result string is shared by scripts: cleared first, it gives an empty date, not
        // another script's text, when this script sets none.
        script_result_string().clear();
        call_game_script_2(script_game_get_date_text, whole / 24, whole);
        date_label->set_text(script_result_string());
        shown_hour = whole;
    }
}

// While text is typed, a frame serves just one of Escape, the history keys, Enter and plain
// editing, in this order.
bool Map_window::update_command_line() {
    Game& game = *current_game;
    if (game.text_input_mode != 0) {
        if (command_caption) command_caption->show();
        // The input mode is left set here on purpose of the Escape test in update, which sees the
        // same key press: a mode other than 0 makes it end the typing instead of opening the
        // escape window.
        if (input_manager.key_went_down(key_escape)) {
            command_text.clear();
            hide_command_line();
            return false;
        }
        const bool up = input_manager.key_went_down(key_up_arrow);
        if (game.text_input_mode == command_line_mode &&
            (up || input_manager.key_went_down(key_down_arrow)) && app_globals.has_history()) {
            // The entry goes into both the text and the box, so that the next frame, which reads
            // the box back, finds the same line.
            command_text = up ? app_globals.next_history_entry() : app_globals.previous_history_entry();
            if (command_box) command_box->set_text(command_text);
            return false;
        }
        if (input_manager.key_went_down(key_enter) || input_manager.key_went_down(key_numpad_enter)) {
            // Read once more before it is used, so that the line holds what the box has at the
            // moment of Enter. An empty line runs nothing and just closes the box.
            if (command_box) command_box->get_text(command_text);
            if (!command_text.is_empty()) {
                app_globals.run_console_line(command_text.c_str());
                command_text.clear();
            }
            game.text_input_mode = 0;
            hide_command_line();
        } else if (command_box && UI_manager.focused == command_box) {
            command_box->get_text(command_text);
        } else {
            // The box lost the focus, to a click elsewhere for instance. The typed text is kept
            // and stands in the box when it opens again.
            game.text_input_mode = 0;
            hide_command_line();
        }
        return false;
    }
    // Nothing may be focused, or the key would be taken away from a text box that is being typed
    // into.
    if (!UI_manager.focused && input_manager.key_went_down(key_grave) &&
        (ctrl_held() || input_manager.key_down(key_left_shift) || input_manager.key_down(key_right_shift))) {
        game.text_input_mode = command_line_mode;
        open_command_line();
    }
    return false;
}

void Map_window::update(float dt) {
    Game* game_pointer = current_game;
    if (!game_pointer || !root) return;
    Game& game = *game_pointer;
    // The options asked for a shadow map of another size while the map kept its drawn one.
    if (effects_enabled && map_scene && sun_shadow.scene == map_scene.get() && shadow_map.static_shadows &&
        shadow_map_size_outdated())
        shadow_setup_locked();
    // The mesh is refitted only when the screen changes size. A widening of 1.5 puts 0.25 of bar
    // beyond each side; a widening of 1 puts none.
    if (seen_screen_size[0] != UI_manager.screen_width || seen_screen_size[1] != UI_manager.screen_height) {
        seen_screen_size[0] = UI_manager.screen_width;
        seen_screen_size[1] = UI_manager.screen_height;
        // On a wide screen the bar reaches from edge to edge, beyond the layout's 0..1.
        const float beyond = 0.5f * UI_manager.layout_widening() - 0.5f;
        if (qorMesh* mesh = bar->meshes[widget_slot_background])
            mesh->fit_to_rectangle(qorVector{-beyond, 0.0f, 0.0f, 0.0f},
                                   qorVector{bar->size_x + beyond, bar->size_y, 0.0f, 0.0f});
    }
    if (scene_widget) {
        // The depth of field widens as the camera looks down more steeply.
        scene_widget->view.dof_range = map_view_dof_per_elevation * map_camera.frame.z_axis.z;
        scene_widget->view.dof_focus = map_view_dof_focus;
    }
    update_time_labels();
    update_command_line();
    // Worked out after the command line's turn, so that a line opened or closed in this frame
    // already counts.
    const bool free = game.rest_hours <= 0.0f && game.text_input_mode == 0;
    // Quick saving is allowed during a rest but not while typing, where the key belongs to the
    // text.
    if (game.text_input_mode == 0 && game_key_pressed(game_key_quick_save)) quick_save();

    switch (game.top_pending_action()) {
    case action_menu:
        game.pop_pending_action();
        open_window(window_menu);
        return;
    case stack_action_presentation: {
        // The argument belongs to the top action, so it is read before the pop.
        const int argument = game.top_pending_action_argument();
        game.pop_pending_action();
        open_window(window_presentation, argument);
        return;
    }
    case stack_action_notes:
        game.pop_pending_action();
        open_window(window_notes);
        return;
    default:
        break;
    }
    if (input_manager.key_went_down(key_escape) || input_manager.key_went_down(gamepad_back)) {
        // Reached with the mode set when update_command_line met this same Escape and left the
        // mode for this place to clear.
        if (game.text_input_mode != 0) {
            game.text_input_mode = 0;
            hide_command_line();
            return;
        }
        open_window(window_escape);
        return;
    }
    if (took_click(terrain_button)) {
        open_window(window_terrain_gen);
        return;
    }
    if (free && (took_click(quests_button) || game_key_pressed(game_key_quests))) {
        if (module_settings.show_quest_notes) {
            game.notes_subject_kind = notes_kind_quests;
            game.notes_subject_id = 0;
            open_window(window_notes);
        } else {
            open_window(window_quests);
        }
        return;
    }
    // The notice is laid over the map, not switched to. Its flag is cleared even when the question
    // window could not be found, so it is tried once and not every frame.
    if (game.timed_notice.show_now) {
        if (auto* question = dynamic_cast<Yes_no_window*>(window_manager.window(window_question))) {
            question->show_message(game.timed_notice.title, game.timed_notice.text);
            window_manager.push_window(window_question);
        }
        game.timed_notice.show_now = 0;
        return;
    }
    if (game.parties.is_valid_id(game.main_party_id)) {
        const Party& main = game.parties.get(game.main_party_id);
        const int slot = main.map_event;
        if (slot >= 0 && slot < game.map_events.slot_count && game.map_events.record_of_slot(slot).in_use &&
            game.map_events.record_of_slot(slot).type == Map_event::battle_type) {
            const Map_event& event = game.map_events.record_of_slot(slot);
            // With the main party on one side, the other side is the party met. When it stands on
            // neither, the defender is met and the attacker recorded as helper: attacker 7 and
            // defender 12 give party 12, helper 7.
            if (event.attacker == main.id || event.defender == main.id) {
                game.encounter_party = event.attacker == main.id ? event.defender : event.attacker;
                game.encounter_helper = -100000;
            } else {
                game.encounter_party = event.defender;
                game.encounter_helper = event.attacker;
            }
            // The battle record set up for the event before the encounter scripts run, and completed with
            // the menu they chose (-1 none) after them.
            meta_mission.setup_battle_event(slot);
            // Zeroed first, so that a menu above 0 afterwards is one the trigger or the script
            // chose in this encounter.
            game.current_menu = 0;
            game.screen_mission_value = 0;
            game.simple_triggers.fire(event_encounter);
            call_game_script_2(script_game_event_party_encounter, game.encounter_party,
                               game.encounter_helper);
            const int menu = game.current_menu > 0 ? game.current_menu : -1;
            meta_mission.begin_encounter(menu);
            pending_action_state.conversation_started = 0;
            meta_mission.menu_at_return = menu;
            run_pending_game_action();
            return;
        }
    }
    if (free) {
        if (took_click(inventory_button) || game_key_pressed(game_key_inventory)) {
            open_window(window_inventory);
            return;
        }
        if (took_click(party_button) || game_key_pressed(game_key_party)) {
            // The script decides what the request leads to; no window is opened here.
            call_game_script_2(script_game_party_screen_requested, 0, 0);
            return;
        }
        if (took_click(character_button) || game_key_pressed(game_key_character)) {
            // The sheet may have been left on another troop, so it is turned back to the player
            // before it opens.
            if (Game_window* sheet = window_manager.window(window_character))
                sheet->subject_troop = game.player_troop;
            open_window(window_character);
            return;
        }
        if (game_key_pressed(game_key_game_log)) {
            open_window(window_game_log);
            return;
        }
        if (took_click(camp_button)) {
            make_camp(game);
            return;
        }
    }
    // Asked outside the block above, so the reports open during a rest too.
    if (took_click(reports_button)) {
        game.current_menu = reports_menu;
        open_window(window_menu);
        return;
    }
    if (game.campaign_dt == 0.0f)
        paused_label->show();
    else
        paused_label->hide();
    UI_manager.flush_queued_messages();
    // Taken before the cancel: in the frame that ends the rest the camera keys still wait, while
    // the cursor and time mode below already run.
    const bool cancelable_rest = game.rest_hours > 0.0f && game.rest_cancelable != 0;
    if (cancelable_rest) {
        cancel_wait_label->show();
        if (input_manager.key_went_down(key_mouse_left) || input_manager.key_went_down(gamepad_cancel_wait))
            game.rest_hours = 0.0f;
    } else {
        cancel_wait_label->hide();
    }
    if (!cancelable_rest) handle_camera_keys(dt);
    update_camera(dt);
    if (game.rest_hours <= 0.0f) {
        update_cursor();
        party_tooltip_time += dt;
        list_tooltip_time += dt;
        // Worked out anew each frame: 0 by default, 1 when the party's order takes it somewhere, 2
        // while Space is held, whatever the order.
        game.time_mode = 0;
        if (game.parties.is_valid_id(game.main_party_id)) {
            Party& main = game.parties.get(game.main_party_id);
            switch (main.behaviour) {
            case behaviour_attack:
            case behaviour_follow:
            case behaviour_travel_to_party:
            case behaviour_travel_to_point:
            case behaviour_board_ship:
                game.time_mode = 1;
                break;
            default:
                break;
            }
            if (game.text_input_mode == 0 && input_manager.key_down(key_space)) {
                // Plain Space also turns the order into hold, so the mode falls to 0 once the key
                // is let go. With Ctrl the order stays, and a travelling party goes back to 1.
                if (!ctrl_held()) {
                    main.behaviour = behaviour_hold;
                    main.apply_behaviour(game);
                }
                game.time_mode = 2;
            }
        }
    }
    // Runs after the input, so that the orders and time mode of this frame already apply. The
    // compass comes after update_camera because it hangs on the camera's frame.
    game.update_campaign_map(dt);
    place_compass();
    print_position(game);
}

void Map_window::print_position(Game& game) {
    // Not taken while typing, where the keys belong to the text box.
    if (game.edit_mode_on && game.text_input_mode == 0 && ctrl_held() && input_manager.key_went_down(key_e))
        game.show_position = game.show_position ? 0 : 1;
    if (!game.show_position || !game.parties.is_valid_id(game.main_party_id)) return;
    const Party& main = game.parties.get(game.main_party_id);
    debug_text_stream.write_c_string(";-------------------;");
    debug_text_stream.write_string(
        safe_format("Position: %3.2f, %3.2f ;",
                    {static_cast<double>(main.position[0]), static_cast<double>(main.position[1])}));
    debug_text_stream.write_c_string(";-------------------;");
}

// Nine plain floats without names or a count: load_state reads them by position, so the order here
// and in its two tables must change together.
void Map_window::save_state(qorIO_Stream& stream) {
    for (float value : {camera_target[0], camera_target[1], camera_target[2], camera_velocity[0],
                        camera_velocity[1], camera_velocity[2], yaw, pitch, zoom})
        stream.write_float(value);
}

void Map_window::load_state(qorIO_Stream& stream) {
    // A window just made supplies the fallback values, so they follow the header's defaults: a
    // zoom that is no number becomes 5, a pitch 1.
    const Map_window made;
    const float* defaults[9] = {&made.camera_target[0],
                                &made.camera_target[1],
                                &made.camera_target[2],
                                &made.camera_velocity[0],
                                &made.camera_velocity[1],
                                &made.camera_velocity[2],
                                &made.yaw,
                                &made.pitch,
                                &made.zoom};
    float* fields[9] = {&camera_target[0],
                        &camera_target[1],
                        &camera_target[2],
                        &camera_velocity[0],
                        &camera_velocity[1],
                        &camera_velocity[2],
                        &yaw,
                        &pitch,
                        &zoom};
    for (int k = 0; k < 9; ++k) {
        float value = 0.0f;
        stream.read_float(value);
        *fields[k] = std::isfinite(value) ? value : *defaults[k];
    }
}
