// The scene editor over the battle screen: switching it off, its per-frame dispatch, selecting, moving,
// turning, scaling and deleting scene objects, the object under the mouse and its label. The dialog's
// model is Edit_mode_dialog; the Game's Edit_state and the battle screen's record hold the state.
#pragma once

#include "program/src/data/Edit_state.h"
#include "qor/core/qorFrame.h"
#include "qor/core/qorVector.h"

#include <cstdint>

class Mission;
class Mission_object_record;
class Tactical_window;
class qorEntity;
class qorMesh;
struct Battle_screen;

// Key codes of the input manager that edit mode reads.
namespace edit_keys {
constexpr int a = 0x1E;
constexpr int b = 0x30;
constexpr int g = 0x22;
constexpr int r = 0x13;
constexpr int t = 0x14;
constexpr int u = 0x16;
constexpr int x = 0x2D;
constexpr int y = 0x15;
constexpr int z = 0x2C;
constexpr int space = 0x39;
constexpr int del = 0xD3;
constexpr int left_ctrl = 0x1D;
constexpr int right_ctrl = 0x9D;
constexpr int left_alt = 0x38;
constexpr int right_alt = 0xB8;
constexpr int left_shift = 0x2A;
constexpr int right_mouse = 0xE1;
constexpr int one = 0x02;
constexpr int two = 0x03;
constexpr int three = 0x04;
constexpr int c = 0x2E;
constexpr int v = 0x2F;
constexpr int right_shift = 0x36;
} // namespace edit_keys

// Highlight colours (ARGB).
constexpr std::uint32_t highlight_current = 0xA0DD7711;
constexpr std::uint32_t highlight_selected = 0x70886611;
constexpr std::uint32_t highlight_hovered = 0x80229933;

// What the manipulation keys read in one frame.
struct Manipulation_keys {
    float dx = 0.0f; // mouse movement, pixels
    float dy = 0.0f;
    bool ctrl = false;
    bool alt = false;
    bool left_shift = false;
    bool g = false, t = false, r = false, x = false, y = false, z = false, u = false, b = false;
    bool b_pressed = false; // went down this frame
    float camera_yaw = 0.0f;
};

// The keys and the mouse of this frame from the input manager.
Manipulation_keys read_manipulation_keys(float camera_yaw);

struct Manipulation_result {
    bool moved = false;
    bool rotated = false;
    bool scaled = false;
};

// Moves, turns and scales what it is given by the held keys and the mouse (G, T, R, X, Y, Z, U, B); R
// gives the rotation template, which Shift (left)+R first takes from the last selected object's axes
// (last_axes, null when the selection is empty). manipulating is only ever set.
Manipulation_result apply_manipulation_keys(const Manipulation_keys& keys, qorVector& position,
                                            qorFrame& axes, qorVector& scale, bool& manipulating,
                                            qorFrame& rotation_template, const qorFrame* last_axes);

// ---- The selection (ids of the mission-object pool)
// Removes ids the pool no longer holds (objects picked up or removed by others meanwhile); the current
// object becomes the last one left, or -1.
void drop_stale_selection(Edit_state& edit, const Mission& mission);
// The right mouse button's choice with the hovered object (-1 none); answers whether the selection was
// touched (the dialog's list follows then).
bool select_hovered_object(Edit_state& edit, int hovered, bool ctrl, Battle_screen& screen);
// Every live object, in pool order; the first is current.
void select_all_objects(Edit_state& edit, const Mission& mission);
// Removes every selected object, the highest id first, telling clients; modified once.
void delete_selected_objects(Edit_state& edit, Mission& mission);
// The manipulation keys on the selection: moves and turns all of it about the current object, scales
// the current one; answers what changed.
Manipulation_result manipulate_selection(Edit_state& edit, Mission& mission, const Manipulation_keys& keys,
                                         bool& manipulating);
// The object's frame with its axes carrying its scale.
qorFrame scaled_frame(const Mission_object_record& object);
// An upright frame one metre ahead of the camera, facing along its view projected onto the ground.
qorFrame camera_front_frame(const qorFrame& camera);

// ---- Highlights
// The highlight mesh emptied, then the object's meshes appended in colour about its own scaled frame.
void draw_object_highlight(qorMesh& highlight, const Mission& mission, int object, std::uint32_t colour);
// The object's meshes appended in colour, placed by its scaled frame relative to the given frame;
// mirrored when its scale mirrors.
void add_object_highlight(qorMesh& highlight, const qorFrame& relative_to, const Mission& mission, int object,
                          std::uint32_t colour);

// ---- The object under the mouse
// The best hit of each group: distance from the ray's start and the object id (-1 none).
struct Pick_hit {
    float distance = 1e9f;
    std::int32_t object = -1;
};
// A body hit wins only when the sphere hit is more than 1.25 times as far.
int choose_picked_object(const Pick_hit& sphere, const Pick_hit& body, float& distance);
// Tests every live object with an entity shown against the ray from start to end.
int pick_object(Mission& mission, const qorVector& start, const qorVector& end, float& distance);
// The hovered object's label lines by meta type; answers how many (at most 3).
int edit_label_lines(const Mission& mission, int object, char (&lines)[3][128]);

// ---- The frame
// The battle screen's per-frame step while edit mode is on.
void update_edit_mode(Battle_screen& screen, float dt);
// Edit mode off; with changes the save question follows; with terrain_changed the terrain's bodies are
// rebuilt.
void leave_edit_mode(bool terrain_changed);
// The object under the mouse, its label and its highlight.
void draw_edit_mode_labels(Tactical_window& window);
// The labels drawn again and the selection highlight rebuilt on the next frame.
void refresh_edit_labels(Tactical_window& window);
// The edit objects step (selection, deletion, manipulation).
void edit_mode_edit_objects_frame(Tactical_window& window);
// The ground brush step: a held right (paint) or middle (erase) button on a moving mouse strokes the
// ground under the cursor; the heights follow when the button goes up.
void edit_mode_ground_brush_frame(Tactical_window& window);
