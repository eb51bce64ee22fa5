/*
 * Runs the battle screen: builds the scene view with the HUD over it, then takes each frame
 * through input, orders, the mission's step, the camera, the action prompt, the keys and the
 * presentations. The window shares its state with the rest of the battle through screen, the
 * battle screen globals and the mission itself. Scripts take part through mission triggers, whose
 * result can let a key act or end the battle. Reasons to end are gathered during the frame and
 * acted on last, so that presentations and a due change of scene still get their turn.
 */
#include "program/src/screens/Tactical_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Script_meshes.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Item_drops.h"
#include "program/src/missions/Hud_indicators.h"
#include "program/src/missions/Mission.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/missions/Action_prompt.h"
#include "program/src/missions/Order_panel.h"
#include "program/src/missions/Scene_save.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/screens/Conversation_window.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/screens/Network_battle_start.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Presentation_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Frame_state.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorVector.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/core/qorMath.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Key codes the battle reads directly.
constexpr int pad_back = key_gamepad_start;
// Game keys.
constexpr int game_key_action = 4;
constexpr int game_key_drop_weapon = 16;
constexpr int game_key_leave = 18;
constexpr int game_key_inventory = 44;
constexpr int game_key_party = 45;
constexpr int game_key_game_log = 47;
constexpr int game_key_quick_save = 48;
// Template trigger events.
constexpr int event_trigger_request = -8;
constexpr int event_player_ready = -15;
constexpr int event_round_restart = -16;
// For the leave, inventory and escape events the scripts decide: a result other than 0 lets the
// key act. The results of the other events here are not looked at.
constexpr int event_leave_key = -21;
constexpr int event_inventory_key = -22;
constexpr int event_escape = -23;
constexpr int event_screen_built = -24;
constexpr int event_left_area = -30;

// These serve the first camera of a build; apply_mission_camera puts the mission camera's planes
// and angle in their place before the build is over.
constexpr float scene_near = 0.1f;
constexpr float scene_far = 800.0f;
constexpr float scene_field_of_view = 1.7453293f; // 100 degrees
constexpr std::uint32_t shadow_colour = 0xFF000000;
constexpr float target_health_seconds = 2.0f;
// How long the battle stands still before the next round's scene: a host gives its clients the
// longer wait's head start.
constexpr float client_scene_change_wait = 5.0f;
// Both waits are given to the timer as negative times: the host's elapsed time starts at -3 and
// change_scene holds back until it is above 0.
constexpr float host_scene_change_wait = 3.0f;

// Set by the constructor, for the free function that has to ask about the order panel.
Tactical_window* the_window = nullptr;

// A game key is a number in key_bindings, which finds the physical key for it; codes such as
// pad_back go to input_manager directly.
bool game_key_went_down(int key) {
    return key_bindings.went_down(key, input_manager);
}

void display_ui_message(const char* key) {
    UI_manager.display_message(translated_ui_text(qorString(key)), 0xFFFFFFFF);
}

// The copy can take its own sort order, colours and material without changing the shared resource.
// Null when there is no mesh of that name.
qorMesh* resource_mesh_copy(const char* name) {
    const qorMesh* mesh = resource_manager.find_mesh(name);
    return mesh ? qorMesh::create_copy(*mesh) : nullptr;
}

// A widget laid out by a definition, holding a copy of a resource mesh (none when the pack lacks it).
qorWidget_base* defined_picture(qorContainer_widget& parent, const char* key, const char* mesh_name,
                                int sort_order) {
    // The widget is made, placed and returned even when the mesh is missing, so the HUD's pointers
    // hold without a picture.
    auto* widget = new qorWidget_base;
    apply_widget_definition(qorString(key), widget);
    if (qorMesh* mesh = resource_mesh_copy(mesh_name)) {
        mesh->sort_order = sort_order;
        widget->set_mesh_fill(mesh, widget_slot_background);
    }
    parent.add_child(widget);
    return widget;
}

// A bar and its background use the same definition and the same mesh, so they cover the same spot.
// The black one has sort order 4 and the coloured one 8, which keeps them apart.
qorWidget_base* health_bar(qorContainer_widget& parent, const char* key, bool background) {
    auto* widget = new qorWidget_base;
    apply_widget_definition(qorString(key), widget);
    if (qorMesh* mesh = resource_mesh_copy("status_health_bar")) {
        if (background) mesh->set_vertex_colors(0xFF000000);
        mesh->sort_order = background ? 4 : 8;
        widget->set_mesh_fill(mesh, widget_slot_background);
    }
    parent.add_child(widget);
    return widget;
}

// The shadow goes into the root first, at the text's place, drawn black with the background font.
Shadowed_text shadowed_text(qorContainer_widget& root, qorContainer_widget& parent, const char* key,
                            const char* text) {
    // The text is laid out first because the shadow copies its position, size, text size and
    // flags. A null key leaves the text without a definition.
    Shadowed_text out;
    out.text = new qorWidget_base;
    if (key) apply_widget_definition(qorString(key), out.text);
    out.shadow = new qorWidget_base;
    out.shadow->set_position(out.text->position_x, out.text->position_y);
    out.shadow->set_size(out.text->size_x, out.text->size_y);
    out.shadow->set_text_size(out.text->text_size_x, out.text->text_size_y);
    out.shadow->set_text_flags(out.text->text_flags);
    out.shadow->set_color(shadow_colour);
    root.add_child(out.shadow);
    out.shadow->set_text(qorString(text));
    if (qorMesh* mesh = out.shadow->mesh_at(widget_slot_text))
        mesh->set_material(get_ui_font_background_material());
    // Half a step above its shadow: at one depth the shadow's glyph quads, drawn first, kept the text
    // out and only the black outline showed (an empty quiver's red "0" among others).
    out.text->depth_bias = 0.5f;
    parent.add_child(out.text);
    out.text->set_text(qorString(text));
    return out;
}

// The shadow's material is set again after each change, on the mesh that its text slot holds by
// then; the text itself keeps its own material.
void set_shadowed(Shadowed_text& t, const qorString& text) {
    t.shadow->set_text(text);
    if (qorMesh* mesh = t.shadow->mesh_at(widget_slot_text))
        mesh->set_material(get_ui_font_background_material());
    t.text->set_text(text);
}

// Either half may be null: outside multiplayer the gold, notification and watching texts are empty
// pairs.
void set_shadowed_visible(Shadowed_text& t, bool visible) {
    for (qorWidget_base* w : {t.text, t.shadow}) {
        if (!w) continue;
        if (visible)
            w->show();
        else
            w->hide();
    }
}

// The return window and the mode are set before the switch, so that the opened window can build
// itself by them.
void open_returning_here(int id, int mode) {
    if (Game_window* w = window_manager.window(id)) {
        w->return_window = window_tactical;
        w->open_mode = mode;
    }
    window_manager.switch_to_window(id);
}

} // namespace

// The result slot is shared by the scripts. Zeroed first, it gives 0 when no trigger answers; a
// value left by an earlier script would otherwise pass for a yes and could, for one, end the
// mission on the leave key.
std::int64_t run_mission_triggers(int event) {
    script_result() = 0;
    check_mission_triggers(event);
    return script_result();
}

// True while the battle is the current window and its HUD is built, since close sets the container
// to null. Whether the container is hidden does not enter into it.
bool tactical_order_panel_shown() {
    return the_window && window_manager.current_window() == the_window && the_window->orders_container;
}

// Makes the window and its screen state reachable for the battle code that has no pointer to them.
Tactical_window::Tactical_window() {
    the_window = this;
    set_current_battle_screen(&screen);
}

// The presentations are deleted first, while the window is still registered. Each global is
// cleared only if it still points here, so a window made later would keep its own registration.
Tactical_window::~Tactical_window() {
    release_presentations();
    if (the_window == this) the_window = nullptr;
    if (&current_battle_screen() == &screen) set_current_battle_screen(nullptr);
}

// One running presentation without the no-mouse flag is enough to take the mouse from the battle;
// with none running the battle has it.
bool Tactical_window::presentation_takes_mouse() const {
    for (const Presentation_runtime* p : presentations)
        if ((p->flags & presentation_no_mouse) == 0) return true;
    return false;
}

bool Tactical_window::shows_mouse_cursor() const {
    return screen.edit_mode ? true : presentation_takes_mouse();
}

void Tactical_window::release_presentations() {
    // Asked before the list is emptied, because afterwards the answer would be no in any case and
    // the host would not be told that the player is back.
    const bool took_mouse = presentation_takes_mouse();
    for (Presentation_runtime* p : presentations) {
        p->clear_overlays();
        delete p;
    }
    presentations.clear();
    // Scripts find the running presentation through this pointer, and it may name one of those
    // just deleted.
    current_presentation_runtime = nullptr;
    // The screen over the battle went with the battle screen: the host must not keep the player on it.
    if (took_mouse) Network_manager::set_own_player_flag(network_context(), 0);
}

// The presentations go before the screen is cleared, while the widgets they were shown in still
// stand. The widgets themselves are left to the UI manager; here just the pointers are dropped,
// with the copies that screen holds for other battle code.
void Tactical_window::close() {
    release_presentations();
    root = nullptr;
    screen.hud_root = nullptr;
    screen.chat_box = screen.chat_caption = nullptr;
    scene_widget = nullptr;
    status_container = nullptr;
    orders_container = nullptr;
    screen.orders_container = nullptr;
    for (qorWidget_base*& label : screen.order_labels)
        label = nullptr;
    UI_manager.clear_screen();
}

// change_scene calls this once the next mission has started, so the free camera is placed by the
// new mission's bounds. Pause and slow motion do not carry over, while the zoom distance is handed
// back to the reset and so stays.
void Tactical_window::notify() {
    battle_screen_globals().slow_motion = 0;
    battle_screen_globals().paused = 0;
    screen.reset_camera_and_input(battle_screen_globals().zoom_distance);
    reset_free_camera_position();
}

// Puts the camera 10 above the ground in the middle of the playable area. With x from 0 to 100, y
// from 0 to 60 and ground at 5, it stands at (50, 30, 15). Without a scene the ground counts as 0.
void Tactical_window::reset_free_camera_position() {
    if (!has_current_mission()) return;
    const Mission& mission = current_mission();
    qorVector middle{0.5f * (mission.playable_min_x + mission.playable_max_x),
                     0.5f * (mission.playable_min_y + mission.playable_max_y), 0.0f, 1.0f};
    const float ground = mission.scene ? mission.scene->get_ground_height_at(middle) : 0.0f;
    screen.free_camera_position = {middle.x, middle.y, ground + 10.0f, 1.0f};
}

// Looks through the meshes of the root's direct children and adds up what their load calls return;
// 0 when textures are not loaded on demand or no HUD is built.
int Tactical_window::request_hud_textures() {
    if (!config.use_ondemand_textures || !root) return 0;
    int requests = 0;
    for (qorWidget_base* child : root->children)
        for (qorMesh* mesh : child->meshes)
            if (mesh) requests += mesh->load_ondemand_textures();
    return requests;
}

// Needs the root and a current mission: the mission decides whether the multiplayer widgets are
// made. The health backgrounds are added before their bars, and the panel pictures follow with the
// higher sort order 16.
void Tactical_window::build_hud() {
    qorPopup& r = *root;
    status_container = new qorContainer_widget(qorString("status_container"));
    apply_widget_definition(qorString("game_ui_container"), status_container);
    player_panel = nullptr;
    auto* container = status_container;
    player_health_background = health_bar(*container, "game_ui_player_health", true);
    horse_health_background = health_bar(*container, "game_ui_horse_health", true);
    player_health_bar = health_bar(*container, "game_ui_player_health", false);
    horse_health_bar = health_bar(*container, "game_ui_horse_health", false);
    player_panel = defined_picture(*container, "game_ui_player", "status_background_player", 16);
    horse_panel = defined_picture(*container, "game_ui_horse", "status_background_horse", 16);
    shield_status = new qorWidget_base;
    apply_widget_definition(qorString("game_ui_shield_status"), shield_status);
    container->add_child(shield_status);
    ammo_status = new qorWidget_base;
    apply_widget_definition(qorString("game_ui_ammo_status"), ammo_status);
    ammo_status->set_mesh(new qorMesh, 0);
    ammo_status->set_mesh(new qorMesh, 4);
    container->add_child(ammo_status);
    ammo = shadowed_text(*container, *container, "game_ui_ammo", "0");
    set_shadowed_visible(ammo, false);
    ammo_ready_icon = new qorWidget_base;
    ammo_ready_icon->set_position(0.15208828f, 0.0884114f);
    ammo_ready_icon->set_size(0.05f, 0.04f);
    // The module's own mesh comes first, and the resource mesh stands in when the module has none
    // or it cannot be made. With neither, the icon exists without a picture.
    qorMesh* ready = nullptr;
    if (const int index = find_module_mesh("mesh_status_ammo_ready"); index >= 0)
        ready = create_module_mesh(index);
    if (!ready) ready = resource_mesh_copy("status_ammo_ready");
    if (ready) {
        ready->scale_uniformly(0.5f);
        ammo_ready_icon->set_mesh(ready, widget_slot_background);
    }
    ammo_ready_icon->hide();
    container->add_child(ammo_ready_icon);
    r.add_child(container);
    // The choice to show the status panel lives in the globals, so it outlasts a rebuild of the
    // HUD.
    if (!battle_screen_globals().status_shown) container->hide();

    placeholder_text = new qorWidget_base;
    placeholder_text->set_position(0.1f, 0.8f);
    placeholder_text->set_text_size(0.02f, 0.02f);
    r.add_child(placeholder_text);
    placeholder_text->set_text(qorString("0"));
    placeholder_text->hide();

    orders_container = new qorContainer_widget(qorString("orders_container"));
    apply_widget_definition(qorString("game_ui_orders_container"), orders_container);
    r.add_child(orders_container);
    for (int i = 0; i < 8; ++i) {
        auto* label = new qorWidget_base;
        label->set_position(0.0f, 0.16f - 0.03f * static_cast<float>(i));
        // The line's width is the band its text is laid out in: a line without one shrinks its text
        // to nothing.
        label->set_size(orders_container->size_x, 0.03f);
        label->set_text_flags(0x1); // left-aligned, placed within the line's height
        label->set_text_size(0.02f, 0.02f);
        orders_container->add_child(label);
        label->hide();
        order_labels[i] = label;
        screen.order_labels[i] = label;
    }
    orders_container->hide();
    screen.orders_container = orders_container;

    const Mission& mission = current_mission();
    if (mission.is_multiplayer) {
        gold = shadowed_text(r, r, module_settings.show_multiplayer_gold ? "game_ui_gold" : nullptr, "0");
        gold_icon = defined_picture(r, "game_ui_gold_mesh", "mp_ico_gold", 128);
        notification = shadowed_text(r, r, "game_ui_notification", "");
        watching = shadowed_text(r, r, "game_ui_watching", "");
    } else {
        // Emptied on purpose: pointers from an earlier multiplayer HUD would name widgets that are
        // gone, and update tests these texts for null before it uses them.
        gold = notification = watching = Shadowed_text{};
        gold_icon = nullptr;
    }
    // These hold what the texts show at the moment. After a build they stand for nothing shown, so
    // the first real value differs and is written into the new widgets.
    gold_shown = -1;
    notification_seconds = -1;
    watching_agent = -1;
    // The use bar and the target's health bar share one place on the screen; both start empty and
    // hidden.
    use_progress_bar = add_progress_bar(r, 0.3f, 0.3f, 0.4f, 0.03f);
    use_progress_bar->set_float_value(0.0f);
    use_progress_bar->hide();
    target_health_bar = add_progress_bar(r, 0.3f, 0.3f, 0.4f, 0.03f);
    target_health_bar->set_float_value(0.0f);
    target_health_bar->hide();
}

// Starts the free camera 1.5 above the player's agent, or over the middle of the area when there
// is none. The old selection and the marks for changes are dropped, so that leaving edit mode
// reports what was changed in this session.
void Tactical_window::enter_edit_mode() {
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    if (const Agent* player = mission.agent_at(mission.player_agent))
        screen.free_camera_position = {player->position.x, player->position.y, player->position.z + 1.5f,
                                       1.0f};
    else
        reset_free_camera_position();
    mission.first_person_view = 0;
    screen.edit_mode = 1;
    screen.hide_highlights = 0;
    if (current_game) {
        Edit_state& edit = current_game->edit_state;
        current_game->edit_mode_on = 1;
        edit.selected_object = -1;
        edit.selection.clear();
        edit.modified = 0;
    }
    screen.edit_camera_speed = 1.0f;
    mission.create_edit_overlays();
    UI_manager.show_cursor(true);
    // update hands this mark to leave_edit_mode, which so learns whether anything was edited since
    // this point.
    screen.edited = 0;
}

void Tactical_window::build() {
    // Now and then the device's copies of every texture go, so that a long campaign does not keep what
    // earlier battles loaded.
    if (random_float() < 0.05f) post_device_reset();
    UI_manager.clear_screen();
    // The selection may name objects of the mission before.
    if (current_game) {
        current_game->edit_state.selected_object = -1;
        current_game->edit_state.selection.clear();
    }
    // Without a mission the screen stays cleared and nothing is built.
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    Agent* player = mission.agent_at(mission.player_agent);

    // Things changed on other screens reach the agent here, before the HUD is made from its state.
    if (battle_screen_globals().reequip_player) {
        if (player) mission.refresh_agent_equipment(*player);
        battle_screen_globals().reequip_player = 0;
    } else if (screen.character_changed) {
        const Game* game = current_game;
        if (game && game->troops && game->player_troop >= 0 && game->player_troop < game->troop_count) {
            // A raised maximum also raises the current hit points by the same amount. With a saved
            // maximum of 50, a new one of 53 and 20 points left, the agent goes on with 23 of 53.
            // An equal or lower maximum changes nothing.
            const float maximum = static_cast<float>(game->troops[game->player_troop].get_max_hit_points());
            if (maximum > screen.saved_max_health && player) {
                player->set_health(player->hit_points + (maximum - screen.saved_max_health));
                player->max_hit_points = maximum;
            }
        }
        screen.character_changed = 0;
    }

    screen.reset_for_build();
    battle_screen_globals().end_request = -1;
    // The values last displayed belonged to the old widgets and say nothing about the new ones.
    shown_player_health = shown_horse_health = -1.0f;
    shown_ammo = shown_shield = -2;
    shown_item_kind = -1;
    mission.prop_health_fraction = -1.0f;

    root = new qorPopup(qorString("tactical"), false);
    // The screen is 1 wide and 0.75 high in UI units whatever its pixel size; the scene widget
    // below covers the same area.
    root->set_position(0.0f, 0.0f);
    root->set_size(1.0f, 0.75f);
    UI_manager.add_root(root);
    screen.hud_root = root;
    screen.chat_box = screen.chat_caption = nullptr;

    // The scene goes first, so that the HUD draws over it.
    scene_widget = new qorScene_widget;
    scene_widget->scene = mission.scene;
    scene_widget->set_position(0.0f, 0.0f);
    scene_widget->set_size(1.0f, 0.75f);
    // Drawn after the frame's own backdrop (the start-up window's clear), before the HUD over it.
    scene_widget->view.flags |= context_draw_last;
    // Half the width of the picture at the near plane is 0.1 * tan(50 degrees), about 0.119; half
    // the height is three quarters of that, about 0.089, for a 4:3 picture.
    const float t = std::tan(0.5f * scene_field_of_view);
    camera.perspective = 1;
    camera.near = scene_near;
    camera.far = scene_far;
    camera.fov = scene_field_of_view;
    camera.left = -0.1f * t;
    camera.right = 0.1f * t;
    camera.top = 0.075f * t;
    camera.bottom = -0.075f * t;
    camera.update_frustum();
    scene_widget->view.camera = camera;
    root->add_child(scene_widget);
    build_hud();

    // A command line survives the rebuild outside multiplayer; the team and all-chat lines only in it.
    const int mode = screen.chat_mode;
    const bool keeps = mission.is_multiplayer ? (mode == 1 || mode == 2) : mode == chat_command_line;
    if (!keeps) screen.chat_mode = chat_closed;
    // The old chat widgets went with the cleared screen and their pointers were set to null above,
    // so a line that stays open has to be brought up in the new HUD.
    if (screen.chat_mode != chat_closed) update_chat_input(screen);

    shown_shield_level = -1;
    update_equipped_item_display();
    // The view starts in the direction the player's agent faces, and no turning is left over from
    // before the build.
    screen.yaw = player ? player->movement_dirf : 0.0f;
    screen.yaw_velocity = screen.pitch_velocity = 0.0f;
    // A tiny time step gives the mission camera its place without moving it on noticeably, so that
    // the first picture already has the right view.
    update_mission_camera(screen, 0.001f);
    apply_mission_camera();
    mission.refresh_player_agent_meshes();
    // Runs after the widgets, the camera and the player's meshes are ready, so that scripts
    // answering it find a finished screen. The textures are requested after it, which takes in
    // pictures that the scripts have added to the root's children.
    run_mission_triggers(event_screen_built);
    request_hud_textures();
}

// The mission camera's frame and field of view into the window's camera record and the scene widget.
void Tactical_window::apply_mission_camera() {
    // The angle is kept in degrees and the camera wants radians: 60 becomes about 1.047. A screen
    // height of 0 would divide by zero in the aspect, so 4:3 is taken then.
    const float fov = screen.field_of_view * 0.017453292f;
    const float aspect = UI_manager.screen_height > 0 ? static_cast<float>(UI_manager.screen_width) /
                                                            static_cast<float>(UI_manager.screen_height)
                                                      : 4.0f / 3.0f;
    camera.frame = screen.camera_frame;
    camera.set_perspective(fov, aspect, screen.camera_near, screen.camera_far);
    fit_camera_to_window();
    if (!scene_widget) return;
    // Handed over after the perspective and the viewport are set, so that the widget draws with
    // the finished camera.
    scene_widget->view.camera = camera;
    // The zoom's depth of field: its range grows with the zoom, sharp where the action prompt looked.
    scene_widget->view.dof_range = 8.0f * screen.zoom_level;
    // In edit mode the hovered object's distance sets the focus instead (the edit labels).
    if (!screen.edit_mode) scene_widget->view.dof_focus = screen.focus_value;
}

// The view fills the window: the mouse ray and the projection to the screen work in its pixels.
void Tactical_window::fit_camera_to_window() {
    // A screen size of 0 is taken as one pixel, so the viewport has an area whatever the window's
    // state.
    camera.viewport_x = camera.viewport_y = 0.0f;
    camera.viewport_width = static_cast<float>(std::max(UI_manager.screen_width, 1));
    camera.viewport_height = static_cast<float>(std::max(UI_manager.screen_height, 1));
}

// The mouse state before the loop is kept because the end of the method compares it with the state
// afterwards: that is how it notices that the last presentation with the mouse has gone.
void Tactical_window::start_presentation(int presentation) {
    const bool took_mouse = presentation_takes_mouse();
    // A presentation of the same id replaces the running one; one that may stay (flag bit 1) stays.
    for (std::size_t i = 0; i < presentations.size();) {
        // After an erase the next presentation has moved into place i, so i goes up only when the
        // one looked at stays.
        Presentation_runtime* p = presentations[i];
        if (p->presentation == presentation || (p->flags & presentation_stays) == 0) {
            p->clear_overlays();
            delete p;
            presentations.erase(presentations.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    auto* runtime = new Presentation_runtime;
    // The new presentation starts with a duration of 1, which holds unless its own start sets
    // another.
    runtime->clock = application_clock;
    runtime->duration = 1.0f;
    presentations.push_back(runtime);
    if (root) show_presentation_in_window(*runtime, *root, presentation, nullptr);
    // The flags are read after the presentation has been shown, as its start may set them. One
    // that wants the mouse gets the cursor at once; if the mouse stays where it was, the host
    // hears nothing.
    if ((runtime->flags & presentation_no_mouse) == 0) {
        UI_manager.show_cursor(true);
        // The host learns that the player's mouse is on a presentation, not in the battle.
        Network_manager::set_own_player_flag(network_context(), 1);
    } else if (took_mouse && !presentation_takes_mouse()) {
        // One without the mouse replaced the last that had it.
        UI_manager.show_cursor(shows_mouse_cursor());
        Network_manager::set_own_player_flag(network_context(), 0);
    }
}

// Works from the top of the stack until it is empty or holds a 0 on top. A request for a screen
// ends the loop; presentations are started one after the other, and the rest are dropped.
void Tactical_window::serve_pending_actions() {
    Game* game = current_game;
    while (game && !game->pending_actions.empty() && game->top_pending_action() != 0) {
        const int code = game->top_pending_action();
        const int target = code == screen_action_controls  ? window_controls
                           : code == screen_action_options ? window_options
                           : code == screen_action_map     ? window_map
                                                           : -1;
        if (target >= 0) {
            // The whole stack goes, not just its top, so no older request is waiting when the
            // player comes back to the battle.
            game->clear_pending_actions();
            open_returning_here(target, 0);
            // Tells end_mission later in the same frame that a window has been opened, so that it
            // does not run the game's next action over it.
            screen.switched = 1;
            return;
        }
        if (code == screen_action_presentation) {
            // The argument is read and the action popped before the start: an action pushed while
            // the presentation starts is then not the one removed, and the loop serves it next.
            const int presentation = game->top_pending_action_argument();
            game->pop_pending_action();
            start_presentation(presentation);
            continue;
        }
        game->pop_pending_action(); // the battle serves no other request
    }
}

// Steps each presentation and removes those whose time is up. Setting a duration to 0 is therefore
// a way to end one, which restart_round uses.
void Tactical_window::run_presentations() {
    for (std::size_t i = 0; i < presentations.size();) {
        Presentation_runtime* p = presentations[i];
        // The scripts run by this frame find their presentation through this pointer.
        current_presentation_runtime = p;
        p->run_frame();
        if (p->elapsed_seconds() > p->duration) {
            // Has to be asked before the presentation is deleted, while it still counts.
            const bool took_mouse = presentation_takes_mouse();
            p->clear_overlays();
            delete p;
            presentations.erase(presentations.begin() + static_cast<std::ptrdiff_t>(i));
            // This one was the last with the mouse; a replacement that drops the last tells the host itself.
            const bool lost_mouse = took_mouse && !presentation_takes_mouse();
            UI_manager.show_cursor(shows_mouse_cursor());
            // An ended presentation may have asked for a successor. It is started at once, without
            // waiting for serve_pending_actions in the next frame.
            Game* game = current_game;
            if (game && !game->pending_actions.empty() &&
                game->top_pending_action() == screen_action_presentation) {
                const int next = game->top_pending_action_argument();
                game->pop_pending_action();
                start_presentation(next);
            }
            if (lost_mouse && !presentation_takes_mouse())
                Network_manager::set_own_player_flag(network_context(), 0);
            continue;
        }
        ++i;
    }
    // Outside run_frame no presentation is the current one, and the last one stepped may have been
    // deleted.
    current_presentation_runtime = nullptr;
}

// Answers the action key by the kind of the current prompt. Windows are not opened here: a
// conversation or a chest leaves a request that check_screen_keys takes up at the end of the
// frame. A text field with the focus keeps the key for itself.
void Tactical_window::handle_action_key(bool& inventory_requested) {
    Mission& mission = current_mission();
    if (!game_key_went_down(game_key_action) || !mission.agent_at(mission.player_agent) || text_has_focus() ||
        !screen.prompt_available)
        return;
    // The target is an agent's number for an agent prompt and an object's for a passage, so the
    // record may be null and the passage case tests it.
    const int target = screen.prompt_target;
    const Mission_object_record* object =
        mission.mission_objects.is_valid(target) ? mission.mission_objects.record_at(target) : nullptr;
    switch (screen.prompt_kind) {
    case prompt_agent:
        battle_screen_globals().conversation_request = target;
        break;
    case prompt_chest:
        // With a chest set, the inventory opens in mode 3 on the chest's troop instead of on the
        // player alone.
        screen.chest_troop = chest_troop_of(mission, target);
        inventory_requested = true;
        break;
    case prompt_passage: {
        // The passage's variation is where the next mission enters; the menu option it stands for
        // says which mission that is (its consequences set the pending site).
        Game* game = current_game;
        if (!object || !game) break;
        // The entry is stored before the consequences run, so they can already use it. variation_2
        // picks the option by its position: 2 runs the third one, and a number outside the menu
        // runs nothing.
        game->screen_mission_value = object->variation_id;
        const int menu = game->current_menu;
        if (menu >= 0 && menu < game_menu_count && object->variation_2 >= 0 &&
            object->variation_2 < game_menus[menu].item_count)
            game_menus[menu].items[object->variation_2].consequences.run(menu_caller_code);
        break;
    }
    case prompt_item:
        // A client asks its host, whose pick-up comes back with the session's messages.
        if (current_network_role() == role_client)
            Network_manager::send_pick_up_item(network_context(), target);
        else
            handle_pick_up_item(mission, mission.player_agent, target);
        break;
    default: // a leave-area prompt is answered after this frame's leave answer
        break;
    }
}

// update calls this after it has tested leave_area_answer, so an answer given here counts from the
// next frame on.
void Tactical_window::handle_leave_area_key() {
    Mission& mission = current_mission();
    if (screen.prompt_kind != prompt_leave_area || !game_key_went_down(game_key_action) ||
        !mission.agent_at(mission.player_agent) || text_has_focus() || !screen.prompt_available)
        return;
    switch (decide_leave_area(mission)) {
    case Leave_area::leave:
        screen.leave_area_answer = 0; // the mission ends on the next frame
        break;
    case Leave_area::refuse:
        display_ui_message("ui_cant_retreat_there_are_enemies_nearby");
        break;
    case Leave_area::ask:
        if (auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question))) {
            // -1 stands while the question is open. The window writes 0 for yes through the
            // pointer, and update looks for that 0 in each frame.
            screen.leave_area_answer = -1;
            question->ask(qorString("ui_question_leave_area"), qorString("ui_yes"), qorString("ui_no"),
                          &screen.leave_area_answer);
            window_manager.push_window(window_question);
        }
        break;
    }
}

// First half of a change of round: ends the mission for the campaign side, starts the wait, tells
// the clients and closes the presentations. The battle goes on until change_scene finds the wait
// over.
void Tactical_window::restart_round() {
    Mission& mission = current_mission();
    Battle_screen_globals& g = mission.screen_globals;
    Network_context& net = network_context();
    // A next map announced in the battle (a host's script, or the host's load-scene message on a
    // client) asks for the next round.
    if (mission.is_multiplayer && !g.scene_change_pending) {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        if (net.session.map_change_pending) g.round_restart_request = 1;
    }
    // While a change is pending no further request is taken, so a repeated announcement cannot
    // start the wait again.
    if (!g.round_restart_request || g.scene_change_pending || !mission.is_multiplayer) return;
    g.round_restart_request = 0;
    g.scene_change_pending = 1;
    if (current_game) meta_mission.end_mission();
    if (current_network_role() == role_client) {
        // Elapsed time starts at -5 and the change comes once it is above 0, five seconds later;
        // the host's starts at -3.
        g.scene_change_timer.reset(-client_scene_change_wait);
        call_game_script_2(script_game_set_multiplayer_mission_end, 0, 0);
    } else {
        g.scene_change_timer.reset(-host_scene_change_wait);
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        if (net.manager.is_server()) {
            // The seed for the next mission is drawn before the load-scene message is built and
            // sent, and the session stays locked for all three steps.
            net.session.draw_mission_seed(true);
            Network_message m;
            m.init();
            net.manager.build_s2c_load_scene(m, Network_server(net).expected_scene());
            Network_server(net).broadcast_message(m);
        }
    }
    // No presentation is deleted here. With a duration of 0 they end in run_presentations, which
    // update calls later in this frame and which also clears overlays and gives the mouse back.
    for (Presentation_runtime* p : presentations)
        p->duration = 0.0f;
    run_mission_triggers(event_round_restart);
}

// Second half of a change of round. True means that a new mission is running, and the caller must
// not go on with the one it held before.
bool Tactical_window::change_scene() {
    Battle_screen_globals& g = battle_screen_globals();
    if (!g.scene_change_pending || g.scene_change_timer.get_elapsed_time() <= 0.0f) return false;
    Network_context& net = network_context();
    int map = -1;
    int map_type = -1;
    const bool server = net.manager.is_server();
    {
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        // The client is still downloading: the change stays pending and is tried again in the next
        // frame.
        if (net.manager.client.download_running) return false;
        g.scene_change_pending = 0;
        net.session.reset_for_hosting(server);
        // Every player confirms the new round's scene again, and is then sent its world.
        if (server)
            for (int slot = 1; slot < multiplayer_slot_count; ++slot)
                if (slot != net.session.own_slot) net.session.slot(slot).ready = 0;
        // Map and type are copied out under the lock, so that the long start of the mission runs
        // without holding it.
        map = net.session.current_map;
        map_type = net.session.current_map_type;
    }
    start_network_mission(map, map_type);
    // Comes after the start, because the free camera is placed by the bounds of the new mission.
    notify();
    const int own = net.session.own_slot;
    if (Multiplayer_session::valid_slot(own)) net.session.slot(own).ready = 1;
    if (current_network_role() == role_client) {
        Network_manager::confirm_loaded_scene(net);
    } else if (server) {
        // The trigger's scripts read the slot of the player who is ready from parameter 0. A
        // client confirms the scene to its host instead.
        trigger_parameters()[0] = own;
        run_mission_triggers(event_player_ready);
    }
    // Going to the battle window anew gives the new mission its own scene view and HUD.
    window_manager.switch_to_window(window_tactical);
    return true;
}

// Shows whom the camera follows. The text is hidden when nobody is followed, when it is the
// player's own agent or when spectator mode is -1.
void Tactical_window::update_watching_text(const Mission& mission) {
    const int followed = screen.followed_agent;
    const Agent* agent = mission.agent_at(followed);
    if (!agent || followed == mission.player_agent || screen.spectator_mode == -1) {
        set_shadowed_visible(watching, false);
        // Forgetting the agent makes the line be written anew when the same one is followed again.
        watching_agent = -1;
        return;
    }
    if (followed != watching_agent) {
        // A player's agent goes by the player's name in the session, another by its troop's name;
        // with neither at hand the name stays empty.
        qorString name;
        const Game* game = current_game;
        if (agent->player_no >= 0)
            name = qorString(session_player_name(agent->player_no).c_str());
        else if (game && game->troops && agent->troop_no >= 0 && agent->troop_no < game->troop_count)
            name = game->troops[agent->troop_no].get_name();
        char line[256];
        format_text(line, sizeof line, translated_ui_text(qorString("ui_watching_value")).c_str(),
                    name.c_str());
        set_shadowed(watching, qorString(line));
        watching_agent = followed;
    }
    set_shadowed_visible(watching, true);
}

void Tactical_window::update_gold_text() {
    Network_context& net = network_context();
    std::int32_t amount = 0;
    {
        // The lock covers just the reading of the amount; the text is made after it is released.
        // Without a slot of its own the player keeps the old text.
        std::lock_guard<std::recursive_mutex> lock(net.session_lock);
        const int own = net.session.own_slot;
        if (!Multiplayer_session::valid_slot(own)) return;
        amount = net.session.slot(own).gold;
    }
    if (amount == gold_shown) return;
    // The longest 32-bit number, -2147483648, takes 11 characters and the closing zero, so 16 are
    // enough.
    char line[16];
    std::snprintf(line, sizeof line, "%d", amount);
    set_shadowed(gold, qorString(line));
    gold_shown = amount;
}

// Decides whether the hit points of the aimed-at prop are to be shown. A fraction of -1 means
// none; 30 of 120 points give 0.25.
void Tactical_window::update_target_health(Mission& mission) {
    const Agent* player = mission.agent_at(mission.player_agent);
    if (!player) return;
    const int target = screen.prompt_target;
    const Mission_object_record* object =
        mission.mission_objects.is_valid(target) ? mission.mission_objects.record_at(target) : nullptr;
    const Scene_prop_kind* kind =
        object && object->sub_kind_id >= 0 && object->sub_kind_id < scene_prop_kind_count
            ? &scene_prop_kinds[object->sub_kind_id]
            : nullptr;
    // True when the prop's kind has all the given flags. A kind is found only through a valid
    // object, so a yes here also means that object may be read.
    const auto has = [&](std::uint64_t flags) { return kind && (kind->flags & flags) == flags; };
    // A prop that shows its hit points while aimed at.
    if ((screen.prompt_kind == prompt_use || screen.prompt_kind == prompt_use_destructible) &&
        screen.prompt_available && has(prop_kind_destructible | prop_kind_shows_health) &&
        object->hit_points_max > 0.0f) {
        mission.prop_health_fraction = object->hit_points / object->hit_points_max;
        // The timer starts at -2 and reaches 0 two seconds after the last frame in which the prop
        // was aimed at.
        mission.prop_health_timer.reset(-target_health_seconds);
    }
    if (player->life_state != life_alive || mission.prop_health_fraction < 0.0f) return;
    // The fraction outlives this frame only while the prompt is available and still stands on a
    // destructible prop; a prompt of another kind takes it away.
    const int k = screen.prompt_kind;
    const bool prop_prompt =
        k != prompt_agent && k != 2 && k != 3 && k != 4 && k != prompt_passage && k != prompt_leave_area;
    if (!(object && prop_prompt && has(prop_kind_destructible) && screen.prompt_available))
        mission.prop_health_fraction = -1.0f;
}

// Leaves the battle by the first way that fits: a multiplayer game goes to the profile screen, a
// battle with a return window goes back there or to the map, and otherwise the game's pending
// action says what comes next.
void Tactical_window::end_mission() {
    Mission& mission = current_mission();
    // A change of scene still waiting must not start a new round out of a battle that is over.
    battle_screen_globals().scene_change_pending = 0;
    // The results go back to the campaign.
    if (current_game) meta_mission.end_mission();
    if (mission.is_multiplayer) {
        // The battle over is the game left: the session ends here with its goodbye (a host's to every
        // player, a player's to the host), so that nobody waits out a link gone silent, and a new game
        // from the profile screen starts on a network at rest.
        program_context().driver().end_session_by_player();
        window_manager.switch_to_window(window_profile);
        return;
    }
    Game* game = current_game;
    if (return_window != NO_RETURN_WINDOW) {
        // A battle fought while the party waits goes back to the waiting on the map.
        const bool waiting = game && game->rest_hours > 0.0f && game->rest_cancelable != 0;
        window_manager.switch_to_window(waiting ? window_map : return_window);
        return;
    }
    // serve_pending_actions has opened a window in this frame, and the next action of the game
    // would replace it.
    if (screen.switched) return;
    if (game && game->current_menu > 0 && game->current_menu < game_menu_count &&
        (game_menus[game->current_menu].flags & 0x10) != 0)
        game->pending_encounter_flags |= 1;
    run_pending_game_action();
}

// Serves at most one request a frame, the inventory before the others. The screen lock holds back
// the inventory, the party screen and the quick save, but not the game log, the escape key or a
// conversation.
void Tactical_window::check_screen_keys() {
    Mission& mission = current_mission();
    Game* game = current_game;
    const bool locked = battle_screen_globals().screen_lock != 0;
    if (screen.inventory_requested && mission.player_agent >= 0 && !locked) {
        // The mission's own items: what the player's agent wears is what the inventory shows.
        const Agent* player = mission.agent_at(mission.player_agent);
        if (player && game && game->troops && game->player_troop >= 0 &&
            game->player_troop < game->troop_count && mission.template_index >= 0 &&
            mission.template_index < mission_template_count &&
            (mission_templates[mission.template_index].flags & template_keeps_inventory) != 0)
            std::copy(std::begin(player->items), std::end(player->items),
                      std::begin(game->troops[game->player_troop].equipment));
        if (Game_window* inventory = window_manager.window(window_inventory)) {
            // -1 stands for no other troop. A chest's troop number is held to the last troop of
            // the table, so a number too high still names one.
            inventory->subject_troop = -1;
            if (screen.chest_troop >= 0 && game)
                inventory->subject_troop = std::min(screen.chest_troop, game->troop_count - 1);
        }
        open_returning_here(window_inventory, screen.chest_troop >= 0 ? 3 : 0);
        return;
    }
    if (game_key_went_down(game_key_party) && !locked && !mission.template_has_flag_2() &&
        !text_has_focus()) {
        // No window is opened from here: the module's script gets the request and decides what to
        // do about it.
        call_game_script_2(script_game_party_screen_requested, 0, 0);
        return;
    }
    if (game_key_went_down(game_key_game_log) && !text_has_focus()) {
        open_returning_here(window_game_log, 0);
        return;
    }
    if ((input_manager.key_went_down(key_escape) || input_manager.key_went_down(pad_back)) &&
        !text_has_focus()) {
        // Opens nothing in multiplayer or while a chat line is open. The mission template's flag
        // chooses between the options and the escape menu.
        if (!mission.is_multiplayer && screen.chat_mode == chat_closed)
            open_returning_here(mission.template_has_flag_2() ? window_options : window_escape, 0);
        return;
    }
    if (game_key_went_down(game_key_quick_save) && !locked && !text_has_focus()) {
        if (mission.template_has_flag_2())
            display_ui_message("ui_cant_quick_save");
        else
            quick_save();
        return;
    }
    const int request = battle_screen_globals().conversation_request;
    if (request != -1) {
        const Agent* partner = mission.agent_at(request);
        if (request < 0 || !partner) return;
        // Cleared before the talk begins, or the same conversation would start again when the
        // player returns to the battle.
        battle_screen_globals().conversation_request = -1;
        if (Game_window* talk = window_manager.window(window_conversation))
            talk->return_window = window_tactical;
        // The conversation is set up with its partner before the switch, so that the window finds
        // it ready.
        start_battle_conversation(mission, request);
        window_manager.switch_to_window(window_conversation);
        return;
    }
    // A next mission the scripts (or a passage) set up replaces this one.
    if (game && game->screen_scene >= 0) {
        // The running mission is ended first, so its results are in before the pending action sets
        // up the next one.
        meta_mission.end_mission();
        meta_mission.pending_actions |= action_mission_with_template;
        run_pending_game_action();
    }
}

// The order of the steps matters: input and orders come before the mission's step, the camera
// after it, and the ways out of the battle last. Edit mode leaves halfway, before the prompt, the
// triggers and the presentations.
void Tactical_window::update(float dt) {
    if (!has_current_mission()) return;
    Mission& mission = current_mission();
    Battle_screen_globals& g = mission.screen_globals;
    // These marks hold for one frame. A chest troop left over, for one, would make a plain
    // inventory key open the chest.
    screen.switched = 0;
    screen.inventory_requested = 0;
    screen.chest_troop = -1;

    // The code is changed from step to step, and each way out from here on leaves it at 45.
    mission.progress_code = 56;
    update_use_progress(mission);
    mission.progress_code = 57;
    if (mission.is_multiplayer && notification.text) {
        const float left = mission.round_timer.get_elapsed_time();
        if (left >= 0.0f) {
            set_shadowed_visible(notification, false);
        } else {
            // The round timer is negative before the start: -4.2 is rounded down to -5 and shows
            // 5, and the last fraction of a second still shows 1. The text is rewritten when the
            // number changes, not in each frame.
            const int seconds = -static_cast<int>(std::floor(left));
            if (seconds != notification_seconds) {
                char line[256];
                format_text(line, sizeof line,
                            translated_ui_text(qorString("ui_round_starts_in_value_seconds")).c_str(),
                            seconds);
                set_shadowed(notification, qorString(line));
                notification_seconds = seconds;
            }
            set_shadowed_visible(notification, true);
        }
    }
    if (mission.is_multiplayer && watching.text) update_watching_text(mission);
    mission.progress_code = 58;
    // From here on dt is the battle's own time, for input, mission and camera alike. The targeting
    // reticule below takes the application's frame time instead.
    dt = scale_battle_frame_time(mission, dt);
    mission.progress_code = 59;
    // Set before the input is handled, so that the battle's input can tell whether a presentation
    // has the mouse.
    screen.mouse_taken = presentation_takes_mouse() ? 1 : 0;
    handle_mission_input(screen, dt);
    mission.progress_code = 60;
    run_order_panel_step(screen);
    mission.progress_code = 61;
    // Comes after input and orders and before the mission's step, so what they set is dropped
    // until 0.3 seconds before the round starts. A client leaves this to its host.
    if (current_network_role() != role_client && mission.round_timer.get_elapsed_time() < -0.3f)
        mission.clear_agent_controls();
    mission.frame_flag = 0;
    mission.progress_code = 62;
    mission.update_frame(dt, true);
    mission.progress_code = 63;
    // What the renderer saw of the sun in the last frame fades the flare placed with the camera.
    if (scene_widget) mission.sun_glare_factor = scene_widget->view.sun_visibility;
    // The camera moves after the agents have, so it follows where they stand in this frame; the
    // reticule and the displays come after it.
    update_mission_camera(screen, dt);
    apply_mission_camera();
    update_targeting_reticule(screen, mission, application_frame_time, reticule_alphas);
    update_equipped_item_display();
    update_progress_bars();
    mission.progress_code = 64;
    // The scene's tint follows the scripted screen colour; the renderer lays it over the battle view.
    const std::uint32_t tint = mission.get_screen_color();
    // Read by the render thread while it draws the frame before this one.
    if (mission.scene)
        std::atomic_ref<std::uint32_t>(mission.scene->screen_tint).store(tint, std::memory_order_relaxed);
    UI_manager.flush_queued_messages();
    if (mission.is_multiplayer && gold.text && module_settings.show_multiplayer_gold) update_gold_text();

    mission.progress_code = 44;
    // Leaving edit mode ends the frame here; entering it falls through to the edit step below in
    // the same frame.
    if (edit_mode_toggle_pressed()) {
        if (screen.edit_mode) {
            if (status_container) status_container->show();
            // Told about the edits before the mark for them is cleared.
            program_context().edit_mode().leave_edit_mode(screen.edited != 0);
            screen.edit_mode = 0;
            screen.edited = 0;
            mission.progress_code = 45;
            return;
        }
        enter_edit_mode();
    }
    if (screen.edit_mode) {
        program_context().edit_mode().update_edit_mode(screen, dt);
        mission.progress_code = 45;
        return;
    }

    // Any reason to end the mission clears this, and it is acted on at the end of the frame.
    bool goes_on = true;
    // A finished countdown waits while a question is open, so that the question is not torn from
    // under the player.
    if (mission.is_countdown_finished() && window_manager.current_window_id() != window_question)
        goes_on = false;
    // -1 is no request, 0 saves the edited scene and plays on, and any other value ends the
    // mission. It is reset below, so each request is served once.
    if (g.end_request == 0)
        save_edited_scene(mission);
    else if (g.end_request != -1)
        goes_on = false;
    g.end_request = -1;

    // The action prompt.
    Agent* player = mission.agent_at(mission.player_agent);
    if (player && !presentation_takes_mouse()) {
        if (player->life_state == life_alive) {
            // Another agent may have taken the item since the last look, and a prompt for it must
            // not stay until the next regular refresh.
            const bool object_gone =
                screen.prompt_kind == prompt_item && !mission.mission_objects.is_valid(screen.prompt_target);
            if ((g.prompt_refresh || (screen.order_key && screen.order_key_timer.get_elapsed_time() > 0.3f) ||
                 screen.prompt_timer.get_elapsed_time() > 0.1f || object_gone)) {
                // Looking for a target is not done in each frame: it waits for 0.1 seconds to
                // pass, unless a refresh is asked for, the order key has been held for more than
                // 0.3 seconds or the item is gone.
                update_action_prompt(screen);
                if (scene_widget) scene_widget->view.dof_focus = screen.focus_value;
                screen.prompt_timer.restart();
                g.prompt_refresh = 0;
            }
        }
        if (screen.prompt_kind == prompt_none || player->life_state != life_alive) {
            UI_manager.reset_tooltip(nullptr, true);
            UI_manager.set_tooltip_position(0.5f, 0.5f, 0);
        }
    } else {
        // With the mouse on a presentation, or without an agent, nothing is aimed at.
        screen.prompt_target = -1;
    }
    // The target's health.
    if (!(screen.prompt_kind == prompt_use && screen.prompt_available) && mission.use_progress >= 0.0f)
        mission.use_progress = -1.0f;
    update_target_health(mission);

    // Gathers the two ways to the inventory: a chest opened with the action key, and the inventory
    // key when the triggers allow it.
    bool inventory_requested = false;
    handle_action_key(inventory_requested);
    if (game_key_went_down(game_key_drop_weapon)) {
        // A client asks the host, whose drop comes back with the session's messages.
        if (current_network_role() == role_client)
            Network_manager::send_drop_wielded_item(network_context());
        else
            handle_drop_weapon(mission, mission.player_agent);
    }
    if (game_key_went_down(game_key_inventory) && run_mission_triggers(event_inventory_key) != 0)
        inventory_requested = true;
    screen.inventory_requested = inventory_requested ? 1 : 0;
    if (config.enable_edit_mode && input_manager.key_down(key_left_alt) && input_manager.key_pressed(key_l)) {
        mission.bake_scene_lighting();
        UI_manager.display_message(qorString("meshes shaded.. "), 0xFFFFFF00);
    }
    // The 0 comes from a yes in the question window or from handle_leave_area_key in an earlier
    // frame. The scripts hear of it before the mission ends.
    if (screen.leave_area_answer == 0) {
        run_mission_triggers(event_left_area);
        goes_on = false;
    }
    // With Alt held the key belongs to another combination and must not end the battle. The
    // triggers are run last, so scripts hear just of presses that count.
    if (game_key_went_down(game_key_leave) && !input_manager.key_down(key_left_alt) &&
        !input_manager.key_down(key_right_alt) && !text_has_focus() &&
        run_mission_triggers(event_leave_key) != 0)
        goes_on = false;
    if (input_manager.key_went_down(key_escape) || input_manager.key_went_down(pad_back)) {
        // Escape closes an open chat or command line first. With none open and the order panel
        // hidden the scripts are asked; a visible order panel keeps them from hearing the key.
        if (screen.chat_mode != chat_closed) {
            screen.chat_mode = chat_closed;
            UI_manager.focused = nullptr;
        } else if (!orders_container || (orders_container->state_flags & widget_hidden)) {
            if (run_mission_triggers(event_escape) != 0) goes_on = false;
        }
    }
    if (g.trigger_event_request != -1) {
        // The scripts read the requested number from parameter 0, so it has to be there before the
        // triggers run.
        trigger_parameters()[0] = g.trigger_event_request;
        run_mission_triggers(event_trigger_request);
        g.trigger_event_request = -1;
    }
    handle_leave_area_key();

    // Has to come before run_presentations, which ends in this same frame the presentations whose
    // duration is set to 0 here.
    restart_round();
    // A screen opened here only marks the frame: its presentations, a due scene change and the end of
    // a mission decided in it still run.
    serve_pending_actions();
    run_presentations();
    if (change_scene()) {
        // The reference held since the start of the frame belongs to the mission before the
        // change, so the current one is asked for anew.
        current_mission().progress_code = 45;
        return;
    }

    // In the frame that ends the mission the screen keys are not looked at, so no window opens
    // over the way out.
    if (!goes_on) {
        end_mission();
    } else {
        check_screen_keys();
    }
    mission.progress_code = 45;
}
