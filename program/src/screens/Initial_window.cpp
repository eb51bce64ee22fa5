/*
 * Builds the main menu and turns each click into a loading window, a switch to another window or a
 * request to quit. While building, it shows a mission already running behind the menu again, or
 * lets the module's script choose a scene when a game is loaded and none was started. A static
 * background is the last resort when there is neither a scene nor a presentation. Each frame runs
 * the presentation, then the scene's camera and mission, and reads the buttons last. scene_started
 * outlives the closing of the window and tells the next build whether a menu mission was started.
 */
#include "program/src/screens/Initial_window.h"

#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Save_files.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/screens/Loading_window.h"
#include "program/src/screens/Starting_window.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/Sound_manager.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int achievement_other_module = 18;
constexpr int presentation_game_start = 0;
constexpr int presentation_custom_battle = 6;
// The scripted camera gives its field of view in degrees and set_perspective() takes radians: 75
// degrees become about 1.309.
constexpr float degrees_to_radians = 0.017453292f;
// The scene's view: the camera's perspective while the menu runs it, and the one it starts with.
constexpr float scene_near = 0.05f;
constexpr float scene_far = 2000.0f;
constexpr float first_field_of_view = 1.7453293f;
constexpr float first_aspect = 0.75f;
constexpr float first_near = 0.1f;
constexpr float first_far = 800.0f;
constexpr std::uint32_t scene_view_black = 0xFF000000;
// The view's zoom and focus values: the depth-of-field range and the focus as a share of the far
// distance, as the battle screen's zoom and prompt set them on its view.
constexpr float scene_view_zoom = 5.0f;
constexpr float scene_view_focus = 0.01f;

// Falls back to 4:3 while the UI has no height, which would otherwise be a division by zero; 1920
// by 1080 gives about 1.78.
float screen_aspect() {
    return UI_manager.screen_height > 0
               ? static_cast<float>(UI_manager.screen_width) / static_cast<float>(UI_manager.screen_height)
               : 4.0f / 3.0f;
}

// The mission's scripted camera now; identity at the origin and 75 degrees when it is not finite.
void scripted_camera(Mission& mission, qorFrame& frame, float& field_of_view) {
    // Callers pass in a field of view of 0, which update() later divides by; the defaults replace
    // it before the mission is asked.
    frame = qorFrame();
    field_of_view = 75.0f;
    compute_mission_camera_frame(mission, frame, field_of_view);
}

qorSimple_button* menu_button(qorPopup& root, const char* name, const char* text) {
    return add_text_button(root, name, qorString(text), -1.0f, -1.0f, 0.0f, 0);
}

// The layout is looked up under the root's name, an underscore and the label's own name: under a
// root named "initial", "version_info" uses the definition "initial_version_info".
qorWidget_base* defined_label(qorPopup& root, const char* name, const qorString& text) {
    auto* label = new qorWidget_base;
    qorString definition = root.name;
    definition.append_char('_').append_c_string(name);
    apply_widget_definition(definition, label);
    root.add_child(label);
    label->set_text(text);
    return label;
}

// The multiplayer screens leave the role at client or server; every way into a game of one's own
// starts from single player.
void play_alone() {
    network_context().manager.mode = network_mode_none;
}

// The return window is written before the switch, so that the target already knows the way back
// when it opens. An id without a window skips only that step.
void switch_returning_here(int id) {
    if (Game_window* target = window_manager.window(id)) target->return_window = window_initial;
    window_manager.switch_to_window(id);
}

} // namespace

// The thousands are the major part and the other three digits the decimals: 1153 gives "1.153" and
// 1100 gives "1.1", but 1050 gives "1.050", because its last two digits are not both 0.
qorString module_version_text(int version) {
    if (version % 100 == 0) return safe_format("%d.%d", {version / 1000, version / 100 % 10});
    return safe_format("%d.%d%d%d", {version / 1000, version / 100 % 10, version / 10 % 10, version % 10});
}

void Initial_window::build() {
    sound_manager.set_music_situation(music_situation_main_menu);
    UI_manager.clear_screen();
    root = add_window_root("initial", false);
    background =
        add_widget(*root, "menu_background", "p_main_menu_background_picture", -1.0f, -1.0f, 0.0f, 0.0f);
    // A button the module leaves out is not assigned below, and update() still tests them all, so
    // pointers from an earlier build must not remain.
    tutorial_button = new_game_button = load_game_button = multiplayer_button = nullptr;
    if (module_settings.has_tutorial)
        tutorial_button = menu_button(*root, "tutorial_button", "ui_start_tutorial");
    if (module_settings.has_single_player) {
        new_game_button = menu_button(*root, "start_new_game_button", "ui_start_a_new_game");
        load_game_button = menu_button(*root, "resume_game_button", "ui_restore_a_saved_game");
    }
    if (module_settings.has_multiplayer)
        multiplayer_button = menu_button(*root, "multiplayer_button", "ui_multiplayer");
    custom_battle_button = menu_button(*root, "custom_battle_button", "ui_custom_battle");
    options_button = menu_button(*root, "options_button", "ui_options");
    credits_button = menu_button(*root, "credits_button", "ui_credits");
    quit_button = menu_button(*root, "quit_button", "ui_exit_to_windows");
    // A negative code means the module has no custom battle presentation; the button stays in the
    // menu but cannot be used.
    if (presentation_table.engine_codes[presentation_custom_battle] < 0) custom_battle_button->disable();
    logo = add_game_logo(*root);

    const qorString version_format = language_string_table.get_text("ui_version_value");
    const qorString program_version = safe_format("%d.%d", {program_version_major, program_version_minor});
    version_label =
        defined_label(*root, "version_info", safe_format(version_format.c_str(), {program_version}));
    const bool standard_module = current_module_name == default_module_name;
    // The module's own line needs three things at once: a module other than the default, a version
    // of at least 1, and a position variable for the line among the module's variables.
    module_version_label = nullptr;
    if (module_version >= 1 && !standard_module &&
        Game_variables.find_key("initial_module_version_info_position_x") >= 0) {
        qorString line = current_module_name;
        line.append_char(' ').append(
            safe_format(version_format.c_str(), {module_version_text(module_version)}));
        module_version_label = defined_label(*root, "module_version_info", line);
    }

    // The slot is found here and used only when a new game is clicked. With no slot free it is -1,
    // and the button is disabled so that -1 is not handed to the loading window.
    new_game_slot = first_missing_savegame_slot(current_module_name.c_str());
    if (new_game_slot < 0 && new_game_button) new_game_button->disable();
    if (!standard_module) achievement_manager.unlock(achievement_other_module);
    // A scene started earlier is shown again without asking the script a second time. The script
    // is asked only when none was started and a game is loaded.
    scene_view = nullptr;
    if (scene_started && has_current_mission() && current_mission().scene) {
        add_scene_view();
        float field_of_view = 0.0f;
        scripted_camera(current_mission(), menu_camera.frame, field_of_view);
        menu_camera.set_perspective(field_of_view * degrees_to_radians, screen_aspect(), scene_near,
                                    scene_far);
        scene_view->view.camera = menu_camera;
    } else if (!scene_started && current_game) {
        start_menu_scene();
    }

    const int shown = show_presentation_in_window(
        runtime, *root, presentation_table.engine_codes[presentation_game_start], nullptr);
    if (shown < 0 && !scene_view)
        set_module_background(*root, "main_menu_background", "main_menu_nord", background_reported);
    if (qorMesh* picture = root->meshes[widget_slot_background])
        picture->fit_to_rectangle({0.0f, 0.0f, 0.0f}, {1.0f, screen_picture_top, 0.0f});
    // A running session (a dedicated host behind the menu) keeps its role; one left behind does not.
    if (!network_context().manager.active) play_alone();
}

// Needs the current mission, the root and the background to be in place already. The widget is
// sized in screen units, 1 wide and 0.75 high, while the camera's viewport is in pixels.
void Initial_window::add_scene_view() {
    scene_view = new qorScene_widget;
    scene_view->scene = current_mission().scene;
    scene_view->set_position(0.0f, 0.0f);
    scene_view->set_size(1.0f, 0.75f);
    // Cleared to black and drawn after the frame's own backdrop, under the menu's buttons.
    scene_view->view.flags |= context_clear_colour | context_clear_depth | context_draw_last;
    scene_view->view.clear_colour = scene_view_black;
    // Its shadows are the scene's: the renderer draws them while the environment-shadow option is on.
    scene_view->view.dof_range = scene_view_zoom;
    scene_view->view.dof_focus = scene_view_focus;
    menu_camera.viewport_x = menu_camera.viewport_y = 0.0f;
    // At least one pixel each way, so that the viewport is not empty when the UI reports no size.
    menu_camera.viewport_width = static_cast<float>(std::max(UI_manager.screen_width, 1));
    menu_camera.viewport_height = static_cast<float>(std::max(UI_manager.screen_height, 1));
    // First of the menu's widgets, so that its view is drawn before the buttons, logo and versions;
    // the menu's picture would hide it and goes.
    root->insert_child(scene_view, 0);
    if (background) background->hide();
}

void Initial_window::start_menu_scene() {
    Game& game = *current_game;
    // The script answers in the next mission's scene and template; what it leaves at -1 it did not choose.
    const std::int32_t scene_before = game.screen_scene;
    const std::int32_t template_before = game.screen_template;
    game.screen_scene = game.screen_template = -1;
    call_game_script_2(script_game_initial_window_start, 0, 0);
    // The answer is checked against the tables before use. If it cannot be used, the two fields
    // get their earlier values back, so that the attempt leaves no mark on them.
    const int scene = game.screen_scene;
    const int chosen_template = game.screen_template;
    // Without the battle machinery (no mission object) the menu keeps its picture.
    if (scene < 0 || scene >= game.scene_count || chosen_template < 0 ||
        chosen_template >= mission_template_count || !has_current_mission()) {
        game.screen_scene = scene_before;
        game.screen_template = template_before;
        return;
    }
    start_mission_with_template(meta_mission, chosen_template, scene, game.screen_mission_value);
    finish_mission_start(meta_mission);
    // The choice has been used up, so the fields go to -1 here and not back to their earlier
    // values.
    game.screen_scene = game.screen_template = -1;
    // Returning here leaves scene_started at 0, so the next build asks the script again.
    if (!current_mission().scene) return;
    add_scene_view();
    // Only the position and direction of the scripted camera count for the first view, which has a
    // fixed perspective; update() brings in the scripted field of view from its first frame on.
    float unused_field_of_view = 0.0f;
    scripted_camera(current_mission(), menu_camera.frame, unused_field_of_view);
    menu_camera.set_perspective_vertical(first_field_of_view, first_aspect, first_near, first_far);
    scene_view->view.camera = menu_camera;
    scene_started = 1;
}

// The mission and scene_started are left as they are, so that a return from the options or the
// credits can show the same scene again.
void Initial_window::close() {
    root = nullptr;
    scene_view = nullptr;
    close_and_clear_screen();
}

void Initial_window::update(float dt) {
    runtime.run_frame();
    if (scene_view && has_current_mission()) {
        Mission& mission = current_mission();
        qorFrame frame;
        float field_of_view = 0.0f;
        scripted_camera(mission, frame, field_of_view);
        menu_camera.frame = frame;
        menu_camera.update_frustum();
        menu_camera.set_perspective(field_of_view * degrees_to_radians, screen_aspect(), scene_near,
                                    scene_far);
        // The zoom is the ratio of the 75 degree default to the current field of view: 37.5
        // degrees give a zoom of 2.
        mission.set_camera_frame(frame, 75.0f / field_of_view);
        // Assigned after both the frame and the perspective are set, so that the view does not mix
        // this frame's position with the last frame's angle.
        scene_view->view.camera = menu_camera;
        mission.update_frame(dt, true);
    }
    // The chain acts on one button a frame. The branches that destroy the game also clear
    // scene_started, or the next build would look for the old game's scene and not ask the script
    // for a new one.
    if (took_click(tutorial_button)) {
        destroy_game();
        scene_started = 0;
        play_alone();
        open_loading_window(loading_tutorial, 0, window_initial);
    } else if (took_click(new_game_button)) {
        destroy_game();
        scene_started = 0;
        play_alone();
        open_loading_window(loading_new_campaign, new_game_slot);
    } else if (took_click(multiplayer_button)) {
        // This start does not call play_alone(), so the network role stays as it is.
        destroy_game();
        scene_started = 0;
        open_loading_window(loading_multiplayer, 0, window_initial);
    } else if (took_click(load_game_button)) {
        // The current game and its scene are kept here, since the player may come back from the
        // list without loading anything.
        play_alone();
        switch_returning_here(window_load_save);
    } else if (took_click(custom_battle_button)) {
        destroy_game();
        scene_started = 0;
        play_alone();
        open_loading_window(loading_quick_battle, 0, window_initial);
    } else if (took_click(options_button)) {
        switch_returning_here(window_options);
    } else if (took_click(credits_button)) {
        switch_returning_here(window_credits);
    } else if (took_click(quit_button)) {
        game_quit_requested = true;
    }
}
