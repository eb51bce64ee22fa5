// The editing steps on a mission of hand-placed objects: the manipulation keys, the selection, deleting,
// the object under the mouse.
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/editmode/Edit_add_object.h"
#include "program/src/editmode/Edit_mode.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/shell/Frame_state.h"
#include "qor/render/qorBody.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "tests/program/src/missions/Spawn_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace spawn_test;

constexpr float pi = 3.14159265f;

// Leaves the axes unturned, so an object placed with it starts at angle 0.
qorFrame at(float x, float y, float z) {
    qorFrame f;
    f.o = {x, y, z, 1.0f};
    return f;
}

// The result lies between -pi and pi and describes the whole rotation only for axes turned about z
// alone; a tilt would not show. An x axis of (0, 1, 0) gives pi / 2.
float angle_of(const qorFrame& axes) {
    // The turn about z of the x axis.
    return std::atan2(axes.x_axis.y, axes.x_axis.x);
}

// The expected values are end results, not changes: every case starts at position (1, 2, 5) with
// unturned axes and a scale of 2 on all three axes.
struct Keys_case {
    const char* what;
    Manipulation_keys keys;
    float turn;      // expected turn about z (rad)
    qorVector scale; // expected scale
    float z;         // expected position z
    bool moved, rotated, scaled, manipulating;
};

TEST(Manipulation_keys, TurnsScalesAndLiftsAsTheKeysSay) {
    // Gives each case a fresh key set, in which whatever the case does not name stays at its
    // default.
    auto keys = [](auto set) {
        Manipulation_keys k;
        set(k);
        return k;
    };
    // The expected numbers are written out as products to show the factors. A dx of 100 turns by
    // 100 x 0.0025 x 0.3 = 0.075 rad; with Ctrl the 0.3 becomes 0.015 and the turn 0.00375. A dy
    // of 100 with T lowers z by 0.3 x 0.003 x 100 = 0.09, from 5 to 4.91. With B a dx of 100
    // shrinks a scale of 2 by the factor 1 - 0.075 x 0.05 to 1.9925.
    const Keys_case cases[] = {
        {"Z with dx",
         keys([](auto& k) { k.z = true, k.dx = 100.0f; }),
         100 * 0.0025f * 0.3f,
         {2, 2, 2, 1},
         5.0f,
         false,
         true,
         false,
         true},
        {"Z with dx = dy turns twice as far",
         keys([](auto& k) { k.z = true, k.dx = k.dy = 100.0f; }),
         200 * 0.0025f * 0.3f,
         {2, 2, 2, 1},
         5.0f - 0.3f * 0.003f * 100.0f * 0.0f,
         false,
         true,
         false,
         true},
        {"Ctrl turns 20 times slower",
         keys([](auto& k) { k.z = true, k.dx = 100.0f, k.ctrl = true; }),
         100 * 0.0025f * 0.015f,
         {2, 2, 2, 1},
         5.0f,
         false,
         true,
         false,
         true},
        {"Alt+T puts z at 0",
         keys([](auto& k) { k.t = true, k.alt = true, k.dy = 40.0f; }),
         0.0f,
         {2, 2, 2, 1},
         0.0f,
         true,
         false,
         false,
         true},
        {"T lifts against dy",
         keys([](auto& k) { k.t = true, k.dy = 100.0f; }),
         0.0f,
         {2, 2, 2, 1},
         5.0f - 0.3f * 0.003f * 100.0f,
         true,
         false,
         false,
         true},
        {"Alt+B resets the scale",
         keys([](auto& k) { k.b = k.b_pressed = k.alt = true; }),
         0.0f,
         {1, 1, 1, 1},
         5.0f,
         false,
         false,
         true,
         true},
        {"B alone scales every axis",
         keys([](auto& k) { k.b = true, k.dx = 100.0f; }),
         0.0f,
         {2 * (1 - 0.075f * 0.05f), 2 * (1 - 0.075f * 0.05f), 2 * (1 - 0.075f * 0.05f), 1},
         5.0f,
         false,
         false,
         true,
         true},
        {"B+X scales x only and does not turn",
         keys([](auto& k) { k.b = k.x = true, k.dx = 100.0f; }),
         0.0f,
         {2 * (1 - 0.075f * 0.05f), 2, 2, 1},
         5.0f,
         false,
         false,
         true,
         true},
        {"U turns about the world's up",
         keys([](auto& k) { k.u = true, k.dy = 100.0f; }),
         0.075f,
         {2, 2, 2, 1},
         5.0f,
         false,
         true,
         false,
         true},
    };
    for (const Keys_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Position, axes and scale are changed in place by the call, so each case needs its own
        // copies; otherwise one case's turn would add to the next one's.
        qorVector position{1.0f, 2.0f, 5.0f, 1.0f};
        qorFrame axes;
        qorVector scale{2.0f, 2.0f, 2.0f, 1.0f};
        qorFrame rotation_template;
        // Starts false, so a true afterwards was set by this call.
        bool manipulating = false;
        const Manipulation_result r =
            apply_manipulation_keys(c.keys, position, axes, scale, manipulating, rotation_template, nullptr);
        EXPECT_NEAR(angle_of(axes), c.turn, 1e-5f);
        EXPECT_NEAR(scale.x, c.scale.x, 1e-5f);
        EXPECT_NEAR(scale.y, c.scale.y, 1e-5f);
        EXPECT_NEAR(scale.z, c.scale.z, 1e-5f);
        // The fourth component must stay 1 even where all three axes are scaled.
        EXPECT_FLOAT_EQ(scale.w, c.scale.w);
        EXPECT_NEAR(position.z, c.z, 1e-5f);
        EXPECT_EQ(r.moved, c.moved);
        EXPECT_EQ(r.rotated, c.rotated);
        EXPECT_EQ(r.scaled, c.scaled);
        EXPECT_EQ(manipulating, c.manipulating);
    }
}

TEST(Manipulation_keys, GMovesAlongTheGroundTurnedByTheCameraYaw) {
    Manipulation_keys keys;
    keys.g = true;
    keys.dx = 100.0f;
    // Without a yaw a dx of 100 goes 0.3 along x, as the move at the end of the selection test
    // further down shows. A quarter turn of the camera sends the same drag along y.
    keys.camera_yaw = pi / 2.0f;
    qorVector position{0.0f, 0.0f, 0.0f, 1.0f};
    qorFrame axes;
    qorVector scale{1.0f, 1.0f, 1.0f, 1.0f};
    qorFrame rotation_template;
    bool manipulating = false;
    apply_manipulation_keys(keys, position, axes, scale, manipulating, rotation_template, nullptr);
    // kx = 100 x 0.01 x 0.3 along the first ground axis turned a quarter.
    EXPECT_NEAR(std::fabs(position.x) + std::fabs(position.y), 0.3f, 1e-5f);
    // With x near 0 the whole sum checked above lies along y; which way it goes is left open.
    EXPECT_NEAR(position.x, 0.0f, 1e-5f);
}

TEST(Manipulation_keys, RGivesTheTemplateAndShiftRTakesTheLastObjectsAxes) {
    qorFrame last;
    // Three different angles, 0.5 for the last object, -1 for the template and 0 for fresh axes,
    // tell from the result alone which source was used.
    last.rotate_about_z(0.5f);
    qorFrame rotation_template;
    rotation_template.rotate_about_z(-1.0f);
    Manipulation_keys keys;
    keys.r = true;
    qorVector position{0.0f, 0.0f, 0.0f, 1.0f};
    qorVector scale{1.0f, 1.0f, 1.0f, 1.0f};
    bool manipulating = false;
    qorFrame axes;
    // The last object's axes are passed too, but without Shift they must be ignored: the object
    // takes the template's -1.
    Manipulation_result r =
        apply_manipulation_keys(keys, position, axes, scale, manipulating, rotation_template, &last);
    EXPECT_TRUE(r.rotated);
    EXPECT_FALSE(manipulating); // R alone is no held manipulation
    EXPECT_NEAR(angle_of(axes), -1.0f, 1e-5f);
    keys.left_shift = true;
    // Back to angle 0, so that the 0.5 checked next is the work of Shift+R and not a remainder.
    axes = qorFrame{};
    apply_manipulation_keys(keys, position, axes, scale, manipulating, rotation_template, &last);
    EXPECT_NEAR(angle_of(axes), 0.5f, 1e-5f);
    // Shift+R also writes the axes it took into the template, so a later plain R would repeat
    // them.
    EXPECT_NEAR(angle_of(rotation_template), 0.5f, 1e-5f);
    // With nothing selected Shift+R gives the identity.
    apply_manipulation_keys(keys, position, axes, scale, manipulating, rotation_template, nullptr);
    EXPECT_NEAR(angle_of(axes), 0.0f, 1e-6f);
}

// Supplies a mission whose objects stand on the x axis, the edit state of the running game and a
// battle screen of its own that receives the hovered object and the label mark.
class Edit_objects_test : public Spawn_fixture {
  protected:
    Edit_state& edit() { return game->edit_state; }
    Battle_screen screen;
    int add(int meta_type, float x, int kind = 0) {
        return mission->add_mission_object(meta_type, kind, 0, at(x, 0.0f, 0.0f), 0);
    }
};

TEST_F(Edit_objects_test, RightClickSelectsAsCtrlAndTheHoveredObjectSay) {
    const int a = add(0, 0.0f);
    const int b = add(0, 5.0f);
    const int c = add(0, 10.0f);
    // A plain click replaces the selection; the Ctrl clicks after it append, so the selection
    // keeps the order of clicking, and the newest object becomes the current one.
    select_hovered_object(edit(), a, false, screen);
    select_hovered_object(edit(), b, true, screen);
    select_hovered_object(edit(), c, true, screen);
    EXPECT_EQ(edit().selection, (std::vector<std::int32_t>{a, b, c}));
    EXPECT_EQ(edit().selected_object, c);
    // Ctrl on nothing changes nothing.
    select_hovered_object(edit(), -1, true, screen);
    EXPECT_EQ(edit().selection, (std::vector<std::int32_t>{a, b, c}));
    // Ctrl on the current one makes the one added before it current.
    select_hovered_object(edit(), c, true, screen);
    EXPECT_EQ(edit().selected_object, b);
    EXPECT_EQ(edit().selection, (std::vector<std::int32_t>{a, b}));
    EXPECT_EQ(screen.hovered_object, b);
    // Ctrl on another selected one takes it out, the order kept.
    select_hovered_object(edit(), c, true, screen);
    // The Ctrl click before this one put c back at the end and made it current. Taking out a,
    // which is not current, leaves c current.
    select_hovered_object(edit(), a, true, screen);
    EXPECT_EQ(edit().selection, (std::vector<std::int32_t>{b, c}));
    EXPECT_EQ(edit().selected_object, c);
    // A plain click on nothing clears.
    select_hovered_object(edit(), -1, false, screen);
    EXPECT_TRUE(edit().selection.empty());
    EXPECT_EQ(edit().selected_object, -1);
    EXPECT_EQ(screen.labels_dirty, 1);
}

TEST_F(Edit_objects_test, DeleteRemovesTheHighestIdFirstAndMarksTheChangeOnce) {
    const int a = add(0, 0.0f);
    const int b = add(0, 5.0f);
    const int c = add(0, 10.0f);
    const int kept = add(0, 15.0f);
    // Records the ids in the order in which their removal is sent, which the mission's final state
    // could not show.
    struct Removals : Spawn_network {
        std::vector<int> removed;
        void send_remove_mission_object(int object) override { removed.push_back(object); }
    } removals;
    // Carries over the fixture's role, since this network object takes the place of the fixture's
    // for the length of the test.
    removals.role = network.role;
    program_context().set_network(removals);
    const std::vector<int>& removed = removals.removed;
    fixture_role = network_role_host;
    // Neither rising nor falling, so the order found at the end cannot simply be that of the
    // selection.
    edit().selection = {b, a, c};
    edit().selected_object = c;
    delete_selected_objects(edit(), *mission);
    std::vector<int> highest_first{a, b, c};
    std::sort(highest_first.rbegin(), highest_first.rend());
    EXPECT_EQ(removed, highest_first);
    // Three objects went, and the flag still reads 1.
    EXPECT_EQ(edit().modified, 1);
    EXPECT_EQ(edit().selected_object, -1);
    EXPECT_TRUE(edit().selection.empty());
    EXPECT_TRUE(mission->mission_objects.is_valid(kept));
    EXPECT_FALSE(mission->mission_objects.is_valid(a));
    // The recording network is a local object, so the program context must get the fixture's
    // network back before the test ends, or it would refer to an object that is gone.
    program_context().set_network(network);
}

TEST_F(Edit_objects_test, IdsThePoolNoLongerHoldsLeaveTheSelection) {
    const int a = add(0, 0.0f);
    const int b = add(0, 5.0f);
    edit().selection = {a, b};
    edit().selected_object = b;
    mission->remove_mission_object(b, false); // picked up meanwhile
    // The pool has dropped b, but the edit state still names it, both in the selection and as the
    // current object. The call brings the two together again, and the remaining a takes over as
    // current.
    drop_stale_selection(edit(), *mission);
    EXPECT_EQ(edit().selection, (std::vector<std::int32_t>{a}));
    EXPECT_EQ(edit().selected_object, a);
}

TEST_F(Edit_objects_test, TheSelectionMovesAndTurnsAboutTheCurrentObject) {
    const int pivot = add(0, 0.0f);
    const int other = add(0, 2.0f);
    mission->mission_objects.record_at(pivot)->scale[0] = 3.0f;
    // The current object stands last in the selection here, so the pivot has to be found through
    // selected_object and not taken from the front.
    edit().selection = {other, pivot};
    edit().selected_object = pivot;
    Manipulation_keys keys;
    keys.u = true;
    // That is a dx of about 2094. The other object stands 2 m from the pivot on the x axis, so a
    // quarter turn must carry it from (2, 0) to (0, 2) and turn its own axes by the same angle.
    keys.dx = pi / 2.0f / (0.0025f * 0.3f); // a quarter turn
    bool manipulating = false;
    const Manipulation_result r = manipulate_selection(edit(), *mission, keys, manipulating);
    EXPECT_TRUE(r.rotated);
    const qorFrame& f = mission->mission_objects.record_at(other)->frame;
    EXPECT_NEAR(f.o.x, 0.0f, 1e-4f);
    EXPECT_NEAR(f.o.y, 2.0f, 1e-4f);
    EXPECT_NEAR(angle_of(f), pi / 2.0f, 1e-4f);
    // Only the current object takes a new scale.
    keys = Manipulation_keys{};
    keys.b = keys.b_pressed = keys.alt = true;
    manipulate_selection(edit(), *mission, keys, manipulating);
    EXPECT_FLOAT_EQ(mission->mission_objects.record_at(pivot)->scale[0], 1.0f);
    keys = Manipulation_keys{};
    keys.g = true;
    keys.dx = 100.0f;
    manipulate_selection(edit(), *mission, keys, manipulating);
    // The turn had left the other object at x = 0, and the pivot had stayed at 0, so both must now
    // stand at 0.3: a move shifts all selected objects alike.
    EXPECT_NEAR(mission->mission_objects.record_at(other)->frame.o.x, 0.3f, 1e-4f);
    EXPECT_NEAR(mission->mission_objects.record_at(pivot)->frame.o.x, 0.3f, 1e-4f);
}

TEST_F(Edit_objects_test, SelectAllTakesEveryObjectInPoolOrder) {
    const int a = add(0, 0.0f);
    const int b = add(1, 5.0f);
    select_all_objects(edit(), *mission);
    // Pool order is rising id order. The two objects differ in meta type, so selecting all must
    // not stop at props.
    const std::vector<std::int32_t> pool_order{std::min(a, b), std::max(a, b)};
    EXPECT_EQ(edit().selection, pool_order);
    EXPECT_EQ(edit().selected_object, pool_order.front());
}

TEST_F(Edit_objects_test, NothingIsAddedWithoutAKindAndAnAddedObjectIsSelectedAlone) {
    edit().category = category_scene_props;
    // Category and kind must both be set; each is left at -1 in turn, and both attempts have to
    // return -1 without touching the mission.
    edit().kind = -1;
    EXPECT_EQ(add_edit_object(*mission, edit(), at(1.0f, 2.0f, 0.0f), 0), -1);
    edit().category = -1;
    edit().kind = 0;
    EXPECT_EQ(add_edit_object(*mission, edit(), at(1.0f, 2.0f, 0.0f), 0), -1);
    // The first used index equals the count when the pool holds nothing, the same condition that
    // ends a loop over its objects.
    EXPECT_EQ(mission->mission_objects.first_used(), mission->mission_objects.count);
    EXPECT_EQ(edit().modified, 0);
    const int old = add(0, 9.0f);
    // A selection that is already there shows that the added object replaces it and does not join
    // it.
    edit().selection = {old};
    edit().category = category_entry_point;
    edit().kind = 0;
    // The scale of the preview is what the placed object must get, so it is set to a value that is
    // no default.
    edit().preview_scale = {1.25f, 1.25f, 1.25f, 1.0f};
    const int id = add_edit_object(*mission, edit(), at(1.0f, 2.0f, 0.0f), 0);
    ASSERT_NE(id, -1);
    EXPECT_EQ(edit().selection, (std::vector<std::int32_t>{id}));
    EXPECT_EQ(edit().selected_object, id);
    EXPECT_EQ(edit().modified, 1);
    const Mission_object_record& added = *mission->mission_objects.record_at(id);
    EXPECT_EQ(added.meta_type, 1);
    EXPECT_FLOAT_EQ(added.scale[2], 1.25f);
    EXPECT_FLOAT_EQ(added.frame.o.y, 2.0f);
}

// The ground under the mouse: the nearest face on the ray, whatever flags its body carries (the
// scene's ground quad has flag 1, a prop's collision its kind's flags).
TEST_F(Edit_objects_test, TheGroundPickTakesTheNearestFaceOfAnyBody) {
    auto scene = std::make_unique<qorScene>(-20.0f, -20.0f, 20.0f, 20.0f, 4, 4, mission_clock);
    mission->scene = scene.get();
    // Builds a level square centred on the origin, with its corners running counter-clockwise seen
    // from above, and registers it with the scene under the given flags.
    auto face = [&](float half, float z, std::uint32_t flags) {
        auto* quad = new qorQuad({-half, -half, z, 0.0f}, {half, -half, z, 0.0f}, {half, half, z, 0.0f},
                                 {-half, half, z, 0.0f});
        quad->transform(qorFrame{});
        quad->set_flags(flags, false);
        scene->register_body(quad, qorFrame{}, false);
    };
    face(15.0f, 0.0f, 1);     // the ground
    face(1.0f, 2.0f, 0x8000); // a platform over the middle
    // The platform reaches 1 m from the middle, so the ray at (5, 5) passes it by and meets the
    // ground at 0. The ray at (0.5, 0.5) crosses both faces and must report the higher one at 2,
    // although the ground was registered first. The last ray starts above both and goes up.
    struct Case {
        const char* what;
        qorVector start, end;
        bool hit;
        float z;
    } cases[] = {
        {"down onto the ground", {5, 5, 10, 0}, {5, 5, -10, 0}, true, 0.0f},
        {"down onto the platform before the ground", {0.5f, 0.5f, 10, 0}, {0.5f, 0.5f, -10, 0}, true, 2.0f},
        {"up into the sky", {5, 5, 10, 0}, {5, 5, 50, 0}, false, 0.0f},
    };
    for (const Case& c : cases) {
        qorVector point{};
        EXPECT_EQ(pick_ground_point(*mission, c.start, c.end, point), c.hit) << c.what;
        // The point is compared only after a hit; for a miss nothing is asked of it.
        if (c.hit) {
            EXPECT_NEAR(point.z, c.z, 1e-4f) << c.what;
        }
    }
    // The mission holds a plain pointer to a scene that ends with this test, so the pointer is
    // cleared first.
    mission->scene = nullptr;
}

// The question window as the battle screen opens it, without its widgets.
class Recorded_question : public Yes_no_window {
  public:
    int builds = 0;
    // Counts how often the question is opened, without creating any widget.
    void build() override { ++builds; }
    void close() override {}
};

TEST_F(Edit_objects_test, LeavingAsksToSaveOnlyAfterAChangeAndForgetsWhatWasBeingAdded) {
    auto* question = new Recorded_question;
    // The test's window takes over the slot, so the one that was there is deleted first. At the
    // end the slot is emptied before the test deletes its own window, so that no pointer to it is
    // left behind.
    delete window_manager.windows[window_question];
    window_manager.windows[window_question] = question;
    const auto stack_before = window_manager.window_stack;
    const int request_before = battle_screen_globals().end_request;

    game->edit_mode_on = 1;
    leave_edit_mode(false);
    EXPECT_EQ(game->edit_mode_on, 0);
    EXPECT_EQ(question->builds, 0) << "nothing changed: no question";
    EXPECT_EQ(window_manager.window_stack, stack_before);

    game->edit_mode_on = 1;
    edit().modified = 1;
    edit().add_object_mode = 1;
    edit().category = 0;
    edit().kind = 3;
    // Any value other than -1 would do: it shows that leaving resets the request, so that an old
    // answer is not taken for the new one.
    battle_screen_globals().end_request = 7;
    leave_edit_mode(false);
    EXPECT_EQ(game->edit_mode_on, 0);
    EXPECT_EQ(edit().modified, 0);
    EXPECT_EQ(edit().add_object_mode, 0);
    EXPECT_EQ(edit().category, -1);
    EXPECT_EQ(edit().kind, -1);
    EXPECT_EQ(question->builds, 1);
    ASSERT_FALSE(window_manager.window_stack.empty());
    EXPECT_EQ(window_manager.window_stack.back(), window_question);
    EXPECT_EQ(question->answer, &battle_screen_globals().end_request) << "the battle screen reads the answer";
    EXPECT_EQ(battle_screen_globals().end_request, -1) << "no answer yet";
    EXPECT_STREQ(question->first_caption.c_str(), "ui_yes_save");
    EXPECT_STREQ(question->second_caption.c_str(), "ui_no_discard_changes");

    // Leaving again with nothing changed since asks nothing more.
    game->edit_mode_on = 1;
    // The first leave cleared modified, so this one has nothing to ask about.
    leave_edit_mode(false);
    EXPECT_EQ(question->builds, 1);

    // The stack still names the question window, so it is restored before that window goes away.
    window_manager.window_stack = stack_before;
    window_manager.windows[window_question] = nullptr;
    delete question;
    battle_screen_globals().end_request = request_before;
}

TEST(Random_preview_scale, LiesFromThreeQuartersUpToOneAndAHalf) {
    EXPECT_FLOAT_EQ(random_preview_scale(0.0f).x, 0.75f);
    // The random number stays just below 1, so the scale comes close to 1.5 without reaching it.
    const qorVector top = random_preview_scale(15816.0f / 15817.0f); // random_float's largest
    EXPECT_LT(top.x, 1.5f);
    EXPECT_FLOAT_EQ(top.x, top.z);
    for (int i = 0; i < 100; ++i) {
        const qorVector s = random_preview_scale(random_float());
        EXPECT_GE(s.x, 0.75f);
        EXPECT_LT(s.x, 1.5f);
        // Compared exactly: one random number scales all axes alike, so the object keeps its
        // proportions.
        EXPECT_EQ(s.x, s.y);
    }
}

TEST(Camera_front_frame, IsUprightOneMetreAheadFacingTheHeading) {
    qorFrame camera;
    camera.rotate_about_x(-0.4f); // looking down a little, along minus its third axis
    camera.o = {3.0f, 4.0f, 10.0f, 1.0f};
    // The camera's tilt must be dropped and its heading kept, so that an object placed by this
    // frame stands upright.
    const qorFrame front = camera_front_frame(camera);
    EXPECT_NEAR(front.z_axis.z, 1.0f, 1e-6f);
    EXPECT_NEAR(front.y_axis.z, 0.0f, 1e-6f);
    // Flattening a tilted axis shortens it, so a length of 1 shows that it was made a unit vector
    // again.
    EXPECT_NEAR(front.y_axis.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(front.o.subtract(camera.o).length(), 1.0f, 1e-5f);
    // One metre away at an unchanged height: the step ahead is wholly horizontal and does not
    // follow the camera's downward look.
    EXPECT_NEAR(front.o.z, 10.0f, 1e-6f);
}

TEST(Picked_object, ABodyHitWinsOnlyWhenTheSphereHitIsMuchFarther) {
    float distance = 0.0f;
    // The sphere hit comes first, the body hit second, each as distance and object id. A sphere at
    // 9 wins over a body at 10, while a sphere at 13 loses to it. The distance handed back is the
    // winner's.
    EXPECT_EQ(choose_picked_object({9.0f, 1}, {10.0f, 2}, distance), 1);
    EXPECT_FLOAT_EQ(distance, 9.0f);
    EXPECT_EQ(choose_picked_object({13.0f, 1}, {10.0f, 2}, distance), 2);
    EXPECT_FLOAT_EQ(distance, 10.0f);
    // Two empty hits give -1, the value for no object.
    EXPECT_EQ(choose_picked_object({}, {}, distance), -1);
}

class Pick_test : public Edit_objects_test {
  protected:
    std::vector<std::unique_ptr<qorEntity>> entities;
    void TearDown() override {
        // The entities belong to this fixture and the records merely point at them, so the
        // pointers are cleared before the base class takes the mission down.
        for (int id = mission->mission_objects.first_used(); id < mission->mission_objects.count;
             mission->mission_objects.next_used(id))
            mission->mission_objects.record_at(id)->entity = nullptr;
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        Edit_objects_test::TearDown();
    }
    // The vector may move its pointers as it grows, but the entities themselves stay where they
    // are, so the address in the record remains good.
    void give_entity(int id) {
        entities.push_back(std::make_unique<qorEntity>());
        mission->mission_objects.record_at(id)->entity = entities.back().get();
    }
    // The ray runs along y from -10 to 10 at height miss, so it passes an object standing at (x,
    // 0, 0) at exactly that distance.
    int pick_across(float x, float miss) {
        float distance = 0.0f;
        return pick_object(*mission, {x, -10.0f, miss, 1.0f}, {x, 10.0f, miss, 1.0f}, distance);
    }
};

TEST_F(Pick_test, EntryPointsWithinHalfAMetreAndBodilessPropsWithinOneAndAHalf) {
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(1);
    scene_prop_kind_count = 1;
    scene_prop_kinds[0].radius = 4.0f; // no body: the cap holds however large
    const int entry = add(1, 0.0f);
    const int prop = add(0, 100.0f, 0);
    give_entity(entry);
    give_entity(prop);
    // A radius of 4 at scale 5 would make 20, yet the ray at 1.6 must already miss: the cap of 1.5
    // applies after the scale as well.
    mission->mission_objects.record_at(prop)->scale[0] = 5.0f;
    EXPECT_EQ(pick_across(0.0f, 0.49f), entry);
    EXPECT_EQ(pick_across(0.0f, 0.52f), -1);
    EXPECT_EQ(pick_across(100.0f, 1.49f), prop);
    EXPECT_EQ(pick_across(100.0f, 1.6f), -1);
    // An object whose entity is hidden is not picked.
    entities[0]->visible = 0;
    EXPECT_EQ(pick_across(0.0f, 0.2f), -1);
}

// A plant variant with a collision body is picked by that body, within a sphere about the body's box:
// the crown of a tall trunk is hit, the air by its foot is not; a variant without one keeps the sphere
// of 0.75 times its scale around the point 1 m up; a scaled plant's body is scaled with it.
TEST_F(Pick_test, APlantIsPickedByItsVariantsBody) {
    qorSphere crown({0.0f, 0.0f, 3.0f, 1.0f}, 0.5f);
    qorBody trunk;
    // The body only borrows the sphere, which lives on the test's stack; it has to be detached
    // again before the body is destroyed.
    trunk.top_part = &crown;
    flora_kind_table.count = 2;
    flora_kind_table.kinds = std::make_unique<Flora_kind[]>(2);
    for (int k = 0; k < 2; ++k) {
        flora_kind_table.kinds[k].variant_count = 1;
        flora_kind_table.kinds[k].variants = std::make_unique<Flora_variant[]>(1);
    }
    Flora_variant& tall = flora_kind_table.kinds[0].variants[0];
    // Only kind 0 gets a body. Kind 1 stays without one and so shows the sphere rule.
    tall.body = &trunk;
    tall.body_box.add_point({-0.5f, -0.5f, 2.5f});
    tall.body_box.add_point({0.5f, 0.5f, 3.5f});
    const int tree = add(4, 0.0f, 0);
    const int bush = add(4, 20.0f, 1);
    give_entity(tree);
    give_entity(bush);
    EXPECT_EQ(pick_across(0.0f, 3.3f), tree) << "the body, high up";
    EXPECT_EQ(pick_across(0.0f, 1.0f), -1) << "nothing by the foot";
    // The ray passes 0.6 from the crown's centre, outside its radius of 0.5 but inside the sphere
    // about the box, whose half diagonal is about 0.87. The sphere is a first test, and the body
    // decides.
    EXPECT_EQ(pick_across(0.6f, 3.0f), -1) << "inside the sphere, beside the body";
    // For a scale of (1, 1, 1) the vector's length is about 1.73, and 0.75 times that is 1.30.
    // Around the point 1 m up the sphere therefore ends at about 2.30, between the two heights
    // tried here.
    EXPECT_EQ(pick_across(20.0f, 2.2f), bush);
    EXPECT_EQ(pick_across(20.0f, 2.4f), -1);
    // The body grows with the plant: at twice the size the crown stands twice as high and as wide.
    const int big_tree = add(4, 40.0f, 0);
    give_entity(big_tree);
    for (int axis = 0; axis < 3; ++axis)
        mission->mission_objects.record_at(big_tree)->scale[axis] = 2.0f;
    // Doubled, the crown has its centre at 6 and a radius of 1, so it spans 5 to 7: a ray at 6.8
    // hits it, and one at 3.3 passes below.
    EXPECT_EQ(pick_across(40.0f, 6.8f), big_tree) << "the doubled crown";
    EXPECT_EQ(pick_across(40.0f, 3.3f), -1) << "where the crown stands at its own size";
    // The table's variant points at the local body, so the table is emptied before that body goes.
    flora_kind_table.kinds.reset();
    flora_kind_table.count = 0;
    trunk.top_part = nullptr; // the test's own
}

TEST_F(Pick_test, LabelLinesByMetaType) {
    const int passage = add(5, 0.0f);
    mission->mission_objects.record_at(passage)->variation_id = 3;
    mission->mission_objects.record_at(passage)->variation_2 = 7;
    char lines[3][128];
    // The return value is the number of lines written, at most the three the buffer has room for
    // in these cases. A passage shows variation_2 as its menu item before variation_id as its
    // target, the reverse of the field order.
    EXPECT_EQ(edit_label_lines(*mission, passage, lines), 3);
    EXPECT_STREQ(lines[0], "PASSAGE");
    EXPECT_STREQ(lines[1], "Menu item no: 7");
    EXPECT_STREQ(lines[2], "Target Entry Point: 3");
    const int entry = add(1, 5.0f);
    EXPECT_EQ(edit_label_lines(*mission, entry, lines), 2);
    EXPECT_STREQ(lines[0], "ENTRY");
}

} // namespace
