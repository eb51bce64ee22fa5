// Edit mode's frame on the battle screen, leaving it with the save question, and showing its dialog.
#include "platform/dialogs/Dialog_layer.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Site.h"
#include "program/src/editmode/Debug_window.h"
#include "program/src/editmode/Edit_add_object.h"
#include "program/src/editmode/Edit_ai_mesh.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/editmode/Edit_mode_wiring.h"
#include "program/src/editmode/Terrain_gen_window.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Dialog_layer_host.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/qorClock.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"

#include <memory>
#include <vector>

namespace {

// At 5000 ticks to 0.05 s the clock counts 100,000 ticks a second, so the labels are drawn at most
// about 20 times a second.
constexpr std::int64_t label_interval_ticks = 5000; // 0.05 s
constexpr float highlight_lift = 0.01f;
constexpr int dialog_x = 10;
constexpr int dialog_y = 30;

Tactical_window* battle_window() {
    return static_cast<Tactical_window*>(window_manager.window(window_tactical));
}

// Lets callers ask whether the dialog exists without making it; edit_mode_dialog() would create
// one just by being asked.
std::unique_ptr<Edit_mode_dialog>& dialog_slot() {
    static std::unique_ptr<Edit_mode_dialog> dialog;
    return dialog;
}

// A key without a translation is shown as the key itself, so the text is never null.
qorString localised(const char* key) {
    const char* text = find_translation(key);
    return qorString(text ? text : key);
}

void hide(qorEntity* entity) {
    // Accepts null, so callers can pass a mission's optional entities unchecked.
    if (entity) entity->visible = 0;
}

// The selection highlight on the edit cursor, rebuilt when the selection changed.
void rebuild_selection_highlight(Mission& mission, const Edit_state& edit) {
    // The highlight lives in the cursor's first mesh, which is redrawn in place; without that mesh
    // there is nothing to draw into. The selected object must be valid here, since its record is
    // read unchecked; the caller tests that first.
    qorEntity* cursor = mission.edit_cursor_entity;
    if (!cursor || cursor->meshes.empty() || !cursor->meshes[0]) return;
    qorMesh& highlight = *cursor->meshes[0];
    draw_object_highlight(highlight, mission, edit.selected_object, highlight_current);
    // The cursor entity is given the selected object's frame, so the highlights of the other
    // objects are built relative to that same frame to land on their own objects.
    const qorFrame& frame = mission.mission_objects.record_at(edit.selected_object)->frame;
    for (std::size_t i = 0; i + 1 < edit.selection.size(); ++i)
        if (edit.selection[i] != edit.selected_object)
            add_object_highlight(highlight, frame, mission, edit.selection[i], highlight_selected);
    // Done after the last highlight is added, so that the lift applies to the whole selection and
    // not just to the first object.
    highlight.inflate_along_normals(highlight_lift);
    // Culled by its box, which follows the rebuilt mesh only when asked.
    cursor->update_bounds();
}

} // namespace

// Creates the dialog on the first call and returns the same one until release_edit_mode_dialog()
// empties the slot. The hooks look the battle window up at each call instead of keeping a pointer
// to it.
Edit_mode_dialog& edit_mode_dialog() {
    std::unique_ptr<Edit_mode_dialog>& dialog = dialog_slot();
    if (!dialog) {
        Edit_dialog_hooks hooks;
        hooks.leave = [] {
            leave_edit_mode(true);
            if (Tactical_window* window = battle_window()) {
                window->screen.edit_mode = 0;
                window->screen.edited = 0;
            }
        };
        hooks.refresh_labels = [] {
            if (Tactical_window* window = battle_window()) refresh_edit_labels(*window);
        };
        hooks.open_help = [] {
            if (game_dialog_layer) game_dialog_layer->open_modal(make_edit_mode_help());
        };
        dialog = std::make_unique<Edit_mode_dialog>(std::move(hooks));
        // Runs once the slot is filled, so a call back to edit_mode_dialog() during the set-up
        // finds this dialog and does not start a second one.
        dialog->initialise();
    }
    return *dialog;
}

// Does nothing without a Game. It clears the Game's edit flag but not the battle screen's own
// edit_mode and edited, which the dialog's leave hook resets after this call. The dialog is not
// hidden here: update_edit_mode_dialogs() does that when it sees the mode off.
void leave_edit_mode(bool terrain_changed) {
    if (!current_game) return;
    Game& game = *current_game;
    Edit_state& edit = game.edit_state;
    game.edit_mode_on = 0;
    edit.add_object_mode = 0;
    // -1 stands for nothing chosen and nothing previewed, so no choice from this session carries
    // over into the next.
    edit.category = edit.kind = edit.previewed_category = edit.previewed_kind = -1;
    Tactical_window* window = battle_window();
    if (has_current_mission()) {
        Mission& mission = current_mission();
        // The water plane is the edit mode's as much as the cursor is: outside it the battle shows none.
        for (qorEntity* entity : {mission.edit_cursor_entity, mission.hover_entity, mission.preview_entity,
                                  mission.ai_mesh_entity, mission.water_plane_entity})
            hide(entity);
        // The collision body is built again only when the caller reports changed terrain and the
        // site has outdoor terrain with a height grid.
        if (terrain_changed && (mission.site_flags & site_flag_outdoor_terrain) != 0 && mission.scene &&
            mission.scene->terrain_height_grid)
            terrain_generator.create_terrain_piece_physics_body();
    }
    if (edit.modified) {
        // Cleared before the question is put, so leaving again without a new edit does not ask
        // twice.
        edit.modified = 0;
        // The question gets this variable's address for its answer; resetting it first keeps an
        // earlier answer from being taken for the new one.
        battle_screen_globals().end_request = -1;
        if (auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question))) {
            question->ask(localised("ui_question_save_changes"), localised("ui_yes_save"),
                          localised("ui_no_discard_changes"), &battle_screen_globals().end_request);
            window_manager.push_window(window_question);
        }
        game.edit_mode_on = 0;
    }
    if (window) window->screen.hide_highlights = 0;
}

void edit_mode_edit_objects_frame(Tactical_window& window) {
    if (!current_game || !has_current_mission()) return;
    Mission& mission = current_mission();
    Edit_state& edit = current_game->edit_state;
    Battle_screen& screen = window.screen;
    Edit_mode_dialog& dialog = edit_mode_dialog();
    // Comes first because the steps below look up records by the ids held in the selection.
    drop_stale_selection(edit, mission);
    const bool ctrl =
        input_manager.key_down(edit_keys::left_ctrl) || input_manager.key_down(edit_keys::right_ctrl);

    if (input_manager.key_went_down(edit_keys::right_mouse)) {
        // The hovered id may belong to an object that is gone; it then counts as -1, nothing
        // hovered.
        const int hovered =
            mission.mission_objects.is_valid(screen.hovered_object) ? screen.hovered_object : -1;
        select_hovered_object(edit, hovered, ctrl, screen);
        // Only a request: update_edit_mode_dialogs() later syncs the list, refreshes the labels
        // and clears it.
        edit.list_sync_request = 1;
        dialog.show_object_properties();
    }
    if (ctrl && input_manager.key_went_down(edit_keys::a)) {
        select_all_objects(edit, mission);
        screen.labels_dirty = 1;
        edit.list_sync_request = 1;
        dialog.show_object_properties();
    }
    edit.camera_front_frame = camera_front_frame(window.camera.frame);

    // Taken after the click and select-all steps, so an object picked in this frame is already
    // highlighted and can be manipulated.
    const bool selected = mission.mission_objects.is_valid(edit.selected_object);
    if (selected && mission.edit_cursor_entity) {
        if (!screen.hide_highlights) mission.edit_cursor_entity->visible = 1;
        mission.edit_cursor_entity->set_frame(mission.mission_objects.record_at(edit.selected_object)->frame);
        // The flag is cleared only where the highlight is rebuilt. With no valid selection or no
        // cursor entity it stays set, and the rebuild happens once both are there.
        if (screen.labels_dirty) {
            screen.labels_dirty = 0;
            rebuild_selection_highlight(mission, edit);
        }
    }
    if (selected && input_manager.key_went_down(edit_keys::del)) {
        delete_selected_objects(edit, mission);
        dialog.fill_object_list();
        refresh_edit_labels(window);
        // The flag `selected` was worked out before the deletion, so going on would use an id that
        // may no longer be valid.
        return;
    }
    // The parts list follows the selection; manipulation leaves the selection as it is.
    dialog.fill_part_list();
    if (!selected) return;

    screen.manipulating = 0;
    bool manipulating = false;
    const Manipulation_result result =
        manipulate_selection(edit, mission, read_manipulation_keys(screen.yaw), manipulating);
    screen.manipulating = manipulating ? 1 : 0;
    // Ctrl+U puts the entities back at their placed_frame. Only the entities move; the frames in
    // the records are left alone.
    if (input_manager.key_down(edit_keys::left_ctrl) && input_manager.key_went_down(edit_keys::u))
        for (int id = mission.mission_objects.first_used(); id < mission.mission_objects.count;
             mission.mission_objects.next_used(id)) {
            Mission_object_record& object = *mission.mission_objects.record_at(id);
            if (object.entity) object.entity->set_frame(object.placed_frame);
        }
    if (result.moved || result.rotated || result.scaled) {
        edit.modified = 1;
        dialog.show_object_properties();
    }
    // Checked again after the manipulation, before the record is read. The cursor was placed from
    // the old frame above, so without this second set_frame it would trail a moving object by one
    // frame.
    if (!mission.mission_objects.is_valid(edit.selected_object)) return;
    const qorFrame& frame = mission.mission_objects.record_at(edit.selected_object)->frame;
    if (mission.edit_cursor_entity) mission.edit_cursor_entity->set_frame(frame);
    // The hovered object may be one of those just moved, so its marker follows as well.
    if (mission.hover_entity && mission.mission_objects.is_valid(screen.hovered_object))
        mission.hover_entity->set_frame(mission.mission_objects.record_at(screen.hovered_object)->frame);
}

void update_edit_mode(Battle_screen& screen, float) {
    if (!current_game || !has_current_mission()) return;
    Tactical_window* window = battle_window();
    if (!window) return;
    Mission& mission = current_mission();
    Edit_state& edit = current_game->edit_state;
    // Both are hidden at the start of each frame, and the step of the active sub-mode shows what
    // it needs again. A sub-mode that does not use them therefore has no clean-up to do.
    hide(mission.edit_cursor_entity);
    hide(mission.ai_mesh_entity);
    if (edit.submode == edit_objects) {
        // Leaves the whole function, so the labels and the tooltip reset below are skipped too.
        if (screen.hide_highlights) return;
        if (input_manager.key_went_down(edit_keys::space)) {
            edit.add_object_mode = edit.add_object_mode ? 0 : 1;
            // Each switch, in either direction, returns the preview to its natural size and zero
            // height offset.
            edit.preview_scale = {1.0f, 1.0f, 1.0f, 1.0f};
            edit.preview_height_offset = 0.0f;
            Edit_mode_dialog& dialog = edit_mode_dialog();
            dialog.update_mode_buttons();
            if (!edit.add_object_mode) dialog.show_object_properties();
        }
        // Adding by double click takes the same path even while add_object_mode is 0, so the two
        // flags are tested together.
        if (edit.add_object_mode || edit.add_on_double_click) {
            hide(mission.hover_entity);
            edit_mode_add_object_frame(*window);
        } else {
            hide(mission.preview_entity);
            edit_mode_edit_objects_frame(*window);
        }
    }
    if (edit.submode == edit_ai_mesh) edit_mode_ai_mesh_frame(*window);
    // Relies on the ground brush sub-modes being consecutive values; a sub-mode inserted between
    // them would be run as a brush.
    if (edit.submode >= edit_ground_texture_paint && edit.submode <= edit_ground_color_paint) {
        hide(mission.hover_entity);
        hide(mission.preview_entity);
        edit_mode_ground_brush_frame(*window);
    }
    const std::int64_t now = Clocks[application_clock];
    // The comparison is strict: with label_time 7000 the labels wait at 12000 and are drawn at
    // 12001. The time is stored only after a drawing.
    if (edit.submode == edit_objects && !edit.add_object_mode &&
        now - screen.label_time > label_interval_ticks) {
        draw_edit_mode_labels(*window);
        screen.label_time = now;
    }
    if (screen.hovered_object == -1) {
        UI_manager.reset_tooltip(nullptr, true);
        UI_manager.set_tooltip_position(0.5f, 0.5f, 0);
    }
}

namespace {
bool edit_entry_requested = false;
} // namespace

void request_edit_mode_entry() {
    edit_entry_requested = true;
}

bool edit_mode_entry_pending() {
    return edit_entry_requested;
}

// The pending entry is handled first, so edit mode switched on here gets its dialog in the same
// call.
void update_edit_mode_dialogs() {
    Game* game = current_game;
    if (!game) return;
    Edit_state& edit = game->edit_state;
    if (edit_entry_requested && window_manager.current_window_id() == window_tactical &&
        has_current_mission()) {
        // The request is used up only when the battle screen is on top with a mission; until then
        // it stays pending from frame to frame.
        edit_entry_requested = false;
        config.enable_edit_mode = 1;
        // Asked for from the command line the editor starts over the middle of the field, 10 m up:
        // at the player's head it would stand inside the crowd that spawned around it.
        if (Tactical_window* window = battle_window(); window && !game->edit_mode_on) {
            window->enter_edit_mode();
            window->reset_free_camera_position();
        }
    }
    if (window_manager.current_window_id() == window_tactical && game->edit_mode_on) {
        // Read before edit_mode_dialog() can create the dialog. A new one has just been set up by
        // initialise(), so only an older one needs its kind list filled again.
        const bool made = dialog_slot() != nullptr;
        Edit_mode_dialog& dialog = edit_mode_dialog();
        // dialog_shown makes this block run once per showing, not each frame.
        if (!edit.dialog_shown) {
            if (made) dialog.fill_kind_list();
            dialog.fill_object_list();
            dialog.fill_ground_layer_list();
            dialog.update_mode_buttons();
            if (game_dialog_layer) {
                game_dialog_layer->add(dialog, dialog_x, dialog_y);
                game_dialog_layer->show(dialog, true);
            }
            edit.dialog_shown = 1;
        }
        if (edit.list_sync_request) {
            dialog.sync_object_list();
            if (Tactical_window* window = battle_window()) refresh_edit_labels(*window);
            edit.list_sync_request = 0;
        }
    }
    // Tests the mode alone, so another window coming on top does not hide the dialog. The slot is
    // checked first so that hiding never creates one.
    if (!game->edit_mode_on && edit.dialog_shown) {
        if (game_dialog_layer && dialog_slot()) game_dialog_layer->show(*dialog_slot(), false);
        edit.dialog_shown = 0;
    }
    update_debug_window();
}

void install_edit_mode() {
    install_debug_window();
}

void release_edit_mode_dialog() {
    // The layer was given a reference to the dialog, so it must let go of it before the dialog is
    // destroyed.
    if (game_dialog_layer && dialog_slot()) game_dialog_layer->remove(*dialog_slot());
    dialog_slot().reset();
    release_debug_window();
}
