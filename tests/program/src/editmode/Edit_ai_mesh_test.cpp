// The Edit AI Mesh sub-mode: the frame step's selection and keys, and the dialog panel's commands with
// their questions and warnings.
#include "platform/window/Message_box.h"
#include "program/src/editmode/Edit_ai_mesh.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "qor/scene/AI_mesh.h"
#include "tests/program/src/missions/Spawn_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace spawn_test;
using platform::Dialog_action;
using platform::Dialog_action_kind;

// Drives the sub-mode from both sides, through step_ai_mesh_edit with hand-made input and through
// the dialog with control actions. Both work on the same mission mesh and edit state.
class Ai_mesh_edit_test : public Spawn_fixture {
  protected:
    Edit_mode_dialog dialog;
    platform::Recording_message_box_backend boxes;
    platform::Message_box_backend* previous_boxes = nullptr;
    // Change marks for the frame step, which gets them as an argument. The dialog's commands mark
    // the shared ai_mesh_views() instead.
    Ai_mesh_views views;

    // The base SetUp runs first because the mesh and the edit state belong to its mission and
    // game. The shared views are emptied so that marks from an earlier test cannot satisfy a
    // check.
    void SetUp() override {
        Spawn_fixture::SetUp();
        previous_boxes = platform::set_message_box_backend(&boxes);
        ai_mesh_views() = {};
        // One 6 m square about (1, 1): corners (-2, -2) to (4, 4).
        ai_mesh_create_new_face(mesh(), {1, 1, 0, 1});
        // The sub-mode is written directly and not through its button, so the dialog has to be
        // told to bring its panel in line.
        edit().submode = edit_ai_mesh;
        dialog.update_mode_buttons();
    }
    void TearDown() override {
        platform::set_message_box_backend(previous_boxes);
        Spawn_fixture::TearDown();
    }
    AI_mesh& mesh() { return mission->ai_mesh; }
    Edit_state& edit() { return game->edit_state; }
    platform::Dialog_control& control(int id) { return *dialog.form().find(id); }
    void press(int id) { dialog.handle(Dialog_action(Dialog_action_kind::pressed, id)); }
    // Starts the pick ray at height 10 over (x, y), so callers give plain ground coordinates. The
    // input is new for each click, and no key but Ctrl carries over.
    Ai_mesh_frame_result right_click(float x, float y, bool ctrl = false) {
        Ai_mesh_frame_input in;
        in.right_pressed = true;
        in.keys.ctrl = ctrl;
        in.ray_start = {x, y, 10.0f, 0.0f};
        return step_ai_mesh_edit(mesh(), edit(), in, views);
    }
    // Adds up the flags of vertices, edges and faces together, whatever the selection mode. A
    // selection left behind in another mode therefore still counts, which the mode key test relies
    // on.
    int selected_count() {
        int n = 0;
        for (AI_mesh_vertex* v = mesh().first_vertex(); v; v = v->next)
            n += v->selected;
        for (AI_mesh_edge* e = mesh().first_edge(); e; e = e->next)
            n += e->selected;
        for (AI_mesh_face* f = mesh().first_face(); f; f = f->next)
            n += f->selected;
        return n;
    }
};

TEST_F(Ai_mesh_edit_test, RightClicksSelectAsCtrlSays) {
    // The square's corners are (-2, -2) .. (4, 4).
    edit().ai_mesh_selection_mode = ai_select_vertices;
    right_click(-2, -2);
    EXPECT_EQ(selected_count(), 1);
    // A plain click makes the vertex the active one as well as selecting it, and marks view 0 for
    // redrawing.
    EXPECT_EQ(mesh().picked, mesh().first_vertex());
    EXPECT_TRUE(views.flagged[0]);
    right_click(4, -2, true);
    EXPECT_EQ(selected_count(), 2);
    right_click(4, -2, true); // toggled off again: no active vertex
    EXPECT_EQ(selected_count(), 1);
    // The first vertex is still selected here, but toggling one off clears the active vertex and
    // does not fall back to another.
    EXPECT_EQ(mesh().picked, nullptr);
    right_click(20, 20, true); // empty space with Ctrl: nothing changes
    EXPECT_EQ(selected_count(), 1);
    right_click(20, 20); // without Ctrl: the mode's selection is cleared
    EXPECT_EQ(selected_count(), 0);

    edit().ai_mesh_selection_mode = ai_select_faces;
    // A value unlike any index shows that picked_face_id reports the face's group and not its
    // place in the list.
    mesh().first_face()->group = 41;
    EXPECT_FALSE(right_click(20, 20).face_picked);
    EXPECT_EQ(selected_count(), 0);
    const Ai_mesh_frame_result hit = right_click(1, 1);
    EXPECT_TRUE(hit.face_picked);
    EXPECT_EQ(hit.picked_face_id, 41u);
    EXPECT_EQ(mesh().first_face()->selected, 1);
    EXPECT_EQ(edit().modified, 0); // selecting is no change
}

TEST_F(Ai_mesh_edit_test, HeldKeysMarkTheChangeEvenWithAStillMouse) {
    edit().ai_mesh_selection_mode = ai_select_vertices;
    mesh().first_vertex()->selected = 1;
    const qorVector before = mesh().first_vertex()->position;
    Ai_mesh_frame_input in;
    // With G held and no mouse movement the vertex stays where it is, yet the step marks the mesh
    // as modified and the views as changed.
    in.keys.g = true;
    step_ai_mesh_edit(mesh(), edit(), in, views);
    EXPECT_EQ(edit().modified, 1);
    EXPECT_TRUE(views.any());
    EXPECT_FLOAT_EQ(mesh().first_vertex()->position.x, before.x);
    // T lifts by the device's movement: -0.3 x 0.01 x -100 = 0.3.
    in.keys.g = false;
    in.keys.t = true;
    in.raw_dy = -100;
    step_ai_mesh_edit(mesh(), edit(), in, views);
    EXPECT_NEAR(mesh().first_vertex()->position.z, before.z + 0.3f, 1e-5f);
    // Alt holds it.
    in.keys.alt = true;
    // raw_dy is still -100 and T is still held, so without Alt this second step would bring the
    // lift to 0.6.
    step_ai_mesh_edit(mesh(), edit(), in, views);
    EXPECT_NEAR(mesh().first_vertex()->position.z, before.z + 0.3f, 1e-5f);
}

TEST_F(Ai_mesh_edit_test, ModeKeysOnlyChangeTheMode) {
    edit().ai_mesh_selection_mode = ai_select_vertices;
    mesh().first_vertex()->selected = 1;
    Ai_mesh_frame_input in;
    // Key 1 switches to edges. The mode is kept both in the edit state and in the mesh, and the
    // two must agree after the step.
    in.mode_key[1] = true;
    EXPECT_TRUE(step_ai_mesh_edit(mesh(), edit(), in, views).mode_changed);
    EXPECT_EQ(edit().ai_mesh_selection_mode, ai_select_edges);
    EXPECT_EQ(mesh().selection_mode, ai_select_edges);
    EXPECT_EQ(selected_count(), 1); // still the vertex
    // Delete in edge mode removes nothing without selected edges.
    in.mode_key[1] = false;
    in.del = true;
    // The vertex is still selected, but Delete looks only at the current mode's kind. Were it to
    // act on the vertex, the square would be lost.
    step_ai_mesh_edit(mesh(), edit(), in, views);
    EXPECT_EQ(mesh().faces.count, 1);
}

TEST_F(Ai_mesh_edit_test, ThePanelFollowsTheSubModeAndTheSelectionMode) {
    EXPECT_TRUE(control(edc_create_ai_mesh).visible);
    EXPECT_FALSE(control(edc_object_list).visible);
    EXPECT_TRUE(control(edc_edit_ai_mesh).enabled);
    const struct {
        int mode;
        int control;
        bool enabled;
    } cases[] = {{0, edc_extrude, false},  {1, edc_extrude, true},        {0, edc_connect, true},
                 {2, edc_weld, false},     {2, edc_break_selected, true}, {0, edc_convert_to_vertices, false},
                 {2, edc_ai_mesh_id, true}};
    // A control counts as usable only when it is both visible and enabled, so an expected false
    // covers a hidden control as well as a greyed one. The mode buttons have consecutive ids, so
    // mode 2 is edc_vertex_mode + 2.
    for (const auto& c : cases) {
        press(edc_vertex_mode + c.mode);
        EXPECT_EQ(control(c.control).enabled && control(c.control).visible, c.enabled)
            << c.mode << " " << c.control;
        EXPECT_TRUE(control(edc_vertex_mode + c.mode).checked);
    }
    // The comma operator presses first and looks at the control afterwards. The inner parentheses
    // keep the macro from taking the comma as a separator between two arguments.
    EXPECT_FALSE((press(edc_vertex_mode), control(edc_ai_mesh_id).visible));
    press(edc_edit_objects);
    EXPECT_FALSE(control(edc_create_ai_mesh).visible);
}

TEST_F(Ai_mesh_edit_test, FailedOperationsWarnWithTheirTexts) {
    const struct {
        int mode;
        int control;
        const char* text;
    } cases[] = {
        {1, edc_remove,
         "Action not performed. You must select only 1 edge that has a neighborhood of 2 triangular faces."},
        {0, edc_connect,
         "Action not performed. You must select only 2 vertices that are members of a face and do not have "
         "any "
         "edge neighborhood."},
        {0, edc_fill,
         "Action not performed. You must select only 3 or 4 vertices (or edges that has 3 or 4 different "
         "edges) "
         "that are not a member of the same face and that are not members of any edges with 2 faces."},
        {1, edc_weld, "Action not performed. You must select only 1 edge."},
        {0, edc_weld,
         "Action not performed. You must select only 2 vertices that are members of the same edge or that "
         "are "
         "members of any edge having a neighborhood to only one face."},
        {1, edc_subdivide, "Action not performed. You must select only 1 edge."},
    };
    // The boxes and the modified flag are cleared after the mode button is pressed, so the single
    // warning and the unchanged flag speak for the refused command alone.
    for (const auto& c : cases) {
        press(edc_vertex_mode + c.mode);
        boxes.requests.clear();
        edit().modified = 0;
        press(c.control);
        ASSERT_EQ(boxes.requests.size(), 1u) << c.control;
        EXPECT_EQ(boxes.requests[0].caption, "Warning");
        EXPECT_EQ(boxes.requests[0].text, c.text);
        EXPECT_EQ(edit().modified, 0);
    }
    // Success: no box, the change marked.
    boxes.requests.clear();
    press(edc_edge_mode);
    // Subdividing needs exactly one selected edge. Its new middle point gives the square a fifth
    // corner, and five corners fan into 3 triangles.
    mesh().first_edge()->selected = 1;
    press(edc_subdivide);
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_EQ(edit().modified, 1);
    EXPECT_EQ(mesh().faces.count, 3); // the square fanned from the edge's middle
    // An empty string means that the check found no broken link between vertices, edges and faces.
    EXPECT_EQ(ai_mesh_link_error(mesh()), "");
}

TEST_F(Ai_mesh_edit_test, CreateAIMeshAsksFirstAndCancelKeepsTheMesh) {
    // No answer is queued for the box, and its default leaves the command undone. The question has
    // to come before the mesh is touched.
    press(edc_create_ai_mesh);
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].caption, "Warning");
    EXPECT_EQ(boxes.questions[0].text, "Are you sure?");
    EXPECT_EQ(mesh().faces.count, 1);
}

TEST_F(Ai_mesh_edit_test, OperationsAndTheIdFieldChangeTheMesh) {
    // The point is the centre of the new 6 m square, whose corners lie 3 m to each side: 50 - 3 =
    // 47 for the first vertex. The new face goes to the tail of the list.
    edit().new_face_point = {50, 50, 2, 1};
    press(edc_create_new_face);
    EXPECT_EQ(mesh().faces.count, 2);
    EXPECT_EQ(edit().modified, 1);
    EXPECT_FLOAT_EQ(static_cast<AI_mesh_face*>(mesh().faces.tail)->vertices[0]->position.x, 47.0f);
    press(edc_face_mode);
    mesh().first_face()->selected = 1;
    // 4000000000 is above the signed 32-bit limit of 2147483647, so the group is compared as
    // unsigned. The id is taken when the field loses the focus.
    dialog.handle(Dialog_action(Dialog_action_kind::focus_lost, edc_ai_mesh_id, -1, "4000000000"));
    EXPECT_EQ(static_cast<std::uint32_t>(mesh().first_face()->group), 4000000000u);
    EXPECT_EQ(control(edc_ai_mesh_id).text, "4000000000");
    // Trailing letters, a sign, an empty field and a number above 4294967295 are all refused. The
    // field is emptied, and the face keeps its earlier id.
    for (const char* bad : {"12a", "-1", "", "99999999999"}) {
        dialog.handle(Dialog_action(Dialog_action_kind::focus_lost, edc_ai_mesh_id, -1, bad));
        EXPECT_EQ(control(edc_ai_mesh_id).text, "") << bad;
        EXPECT_EQ(static_cast<std::uint32_t>(mesh().first_face()->group), 4000000000u);
    }
    // Converting turns the selected face into its four edges and changes the mode with it.
    // Extruding gives each of those edges a new face, so 2 + 4 = 6.
    press(edc_convert_to_edges);
    EXPECT_EQ(edit().ai_mesh_selection_mode, ai_select_edges);
    press(edc_extrude);
    EXPECT_EQ(mesh().faces.count, 6);
    // These three commands run in a chain, each on the selection the one before left, and the
    // result is judged by whether the mesh's links still hold together.
    press(edc_grow_selection);
    press(edc_convert_to_faces);
    press(edc_break_selected);
    EXPECT_EQ(ai_mesh_link_error(mesh()), "");
    EXPECT_TRUE(ai_mesh_views().any());
}

} // namespace
