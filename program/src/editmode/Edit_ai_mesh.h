// The Edit AI Mesh sub-mode: picking and moving parts of the battle's navigation mesh with the mouse
// and the keys, and the dialog's panel of selection modes and topology operations.
#pragma once

#include "platform/dialogs/Dialog.h"
#include "program/src/editmode/Edit_mode.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>
#include <string>

class AI_mesh;
class Edit_mode_dialog;
class Mission;
class Tactical_window;
struct Edit_state;

// The panel's controls.
enum Edit_ai_mesh_control : int {
    edc_create_ai_mesh = 200,
    edc_vertex_mode,
    edc_edge_mode,
    edc_face_mode,
    edc_create_new_face,
    edc_convert_to_vertices,
    edc_convert_to_edges,
    edc_convert_to_faces,
    edc_extrude,
    edc_fill,
    edc_connect,
    edc_subdivide,
    edc_grow_selection,
    edc_weld,
    edc_remove,
    edc_break_selected,
    edc_ai_mesh_id_caption,
    edc_ai_mesh_id,
};

// Which of the three views (vertices, edges, faces) need rebuilding.
struct Ai_mesh_views {
    bool flagged[3] = {};
    void flag_all() { flagged[0] = flagged[1] = flagged[2] = true; }
    bool any() const { return flagged[0] || flagged[1] || flagged[2]; }
};
// The mission's views of its mesh, rebuilt by the frame step.
Ai_mesh_views& ai_mesh_views();

// One frame of input as the AI-mesh step reads it.
struct Ai_mesh_frame_input {
    Manipulation_keys keys;
    int raw_dy = 0;             // the device's vertical movement
    bool right_pressed = false; // went down this frame
    qorVector ray_start;        // the ray under the mouse, unit direction
    qorVector ray_direction{0.0f, 0.0f, -1.0f, 0.0f};
    bool mode_key[3] = {}; // 1, 2, 3 went down
    bool del = false;
    bool copy = false;  // Ctrl + C
    bool paste = false; // Ctrl + V without Shift
    qorFrame camera_frame;
};

struct Ai_mesh_frame_result {
    bool face_picked = false; // the id field shows picked_face_id
    std::uint32_t picked_face_id = 0;
    bool mode_changed = false; // the selection-mode buttons follow
};

// Steps 1 to 10 of the sub-mode's frame on the mesh: selection, mode keys, moving, deleting, copy and
// paste; the views to rebuild are flagged.
Ai_mesh_frame_result step_ai_mesh_edit(AI_mesh& mesh, Edit_state& edit, const Ai_mesh_frame_input& in,
                                       Ai_mesh_views& views);
// The sub-mode's frame on the battle screen: input, the step, the dialog and the views.
void edit_mode_ai_mesh_frame(Tactical_window& window);

// ---- The panel
void add_ai_mesh_controls(platform::Dialog_form& form);
// Shown in sub-mode 4, enabled by selection mode; the id field emptied.
void show_ai_mesh_controls(platform::Dialog_form& form, const Edit_state& edit);
// The panel's commands and the Edit AI Mesh mode button; false for other controls.
bool handle_ai_mesh_action(Edit_mode_dialog& dialog, Edit_state& edit, Mission& mission,
                           const platform::Dialog_action& action);
