// The position register family run as blocks through the virtual machine on the real registers: the
// measures, conversions and turns each row gives, and that an invalid register reports and changes
// nothing (or stores 0 where the row says so).
#include "script_test_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Script_windows.h"
#include "tests/program/src/services/Test_windows.h"
#include "qor/render/qorCamera.h"
#include "qor/ui/qorUI_manager.h"

#include <cstring>

namespace {

// Executes short blocks of position-register statements and compares what they leave in the script
// registers, position registers and shown texts with hand-worked values. The fixture gives each
// test default frames and a multiplier of 100; a test then writes input frames directly through p,
// runs a block and reads the results through r and p. These registers are global, so later blocks
// in a test build on frames left by earlier ones. A reported error does not make run answer false,
// which is why failures are checked through the texts and untouched registers.
class Position_rows : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        // Tests depend on unwritten registers holding the default, unturned frame at the origin;
        // register 0, for instance, serves as the reference in the relative heading check.
        for (qorFrame& f : position_registers)
            f = qorFrame{};
        // One fixed-point unit is now a hundredth: 9000 means 90 degrees and an axis value of 50
        // means 0.5.
        fixed_point_multiplier = 100;
    }
    void TearDown() override {
        // The multiplier is global, so 100 would stay in force after the fixture is gone. At 0 the
        // fixed-point setters only warn about a division by zero.
        fixed_point_multiplier = 0;
        Script_test::TearDown();
    }
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
    static std::int64_t r(int n) { return game_session().registers[n]; }
    static qorFrame& p(int n) { return position_registers[n]; }
    // Counts matching lines, not occurrences, since each comparison adds 0 or 1. The count covers
    // everything shown since the texts were last cleared, so a test that expects an exact number
    // has to clear them first or know what came before.
    static int errors(const char* text = "Invalid Register ID") {
        int n = 0;
        for (const std::string& line : shown_texts())
            n += line.find(text) != std::string::npos;
        return n;
    }
};

// The fourth component is not compared. The tolerance absorbs the rounding of turns, where the
// cosine of 90 degrees comes out as a tiny non-zero number.
void expect_vector(const qorVector& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(Position_rows, DistancesAndHeightDifferences) {
    p(1).o = {1.0f, 1.0f, 2.0f, 1.0f};
    p(2).o = {1.0f, 4.0f, 1.5f, 1.0f}; // 3 m along y, 0.5 m lower: sqrt(9.25) apart
    EXPECT_TRUE(run({{op_store_squared_distance_cm, {reg(1), 1, 2}},
                     {op_store_squared_distance, {reg(2), 1, 2}},
                     {op_store_squared_height_difference, {reg(3), 1, 2}},
                     {op_store_distance_cm, {reg(4), 1, 2}},
                     {op_store_distance, {reg(5), 1, 2}}}));
    // The squared distance 9 + 0.25 = 9.25 is stored as 925 in hundredths and as 9 when cut to a
    // whole number. Height alone gives 0.25, stored as 25. The root, about 3.041, becomes 304 and
    // 3.
    EXPECT_EQ(r(1), 925);
    EXPECT_EQ(r(2), 9);
    EXPECT_EQ(r(3), 25);
    EXPECT_EQ(r(4), 304);
    EXPECT_EQ(r(5), 3);
    // Without the height gap the scaled result must fall by exactly the 25 that z contributed, to
    // 900.
    p(2).o.z = 2.0f;
    EXPECT_TRUE(
        run({{op_store_squared_distance_cm, {reg(1), 1, 2}}, {op_store_squared_distance, {reg(2), 1, 2}}}));
    EXPECT_EQ(r(1), 900);
    EXPECT_EQ(r(2), 9);
}

TEST_F(Position_rows, AnglesInWholeDegrees) {
    const struct {
        qorVector forward;
        std::int64_t heading;
    } headings[] = {{{1, 0, 0, 0}, 270}, {{0, 1, 0, 0}, 0}, {{-1, 0, 0, 0}, 90}, {{0, -1, 0, 0}, 180}};
    // Only the forward axis changes between cases, so the heading must come from it alone. It
    // grows counter-clockwise from +y, and +x gives 270 rather than -90.
    for (const auto& c : headings) {
        SCOPED_TRACE(c.heading);
        p(1).y_axis = c.forward;
        EXPECT_TRUE(run({{op_store_heading, {reg(1), 1}}}));
        EXPECT_EQ(r(1), c.heading);
    }
    // Looking 45 degrees up, upright; then the same forward with the frame upside down.
    p(2).y_axis = {0.0f, 0.7071f, 0.7071f, 0.0f};
    p(2).z_axis = {0.0f, -0.7071f, 0.7071f, 0.0f};
    EXPECT_TRUE(run({{op_store_pitch, {reg(1), 2}}, {op_store_roll, {reg(2), 2}}}));
    EXPECT_EQ(r(1), 45);
    EXPECT_EQ(r(2), 0);
    // Only the sign of the up axis changes, which tips the frame past the vertical: the pitch
    // becomes 180 - 45 = 135 although forward is the same.
    p(2).z_axis.z = -0.7071f;
    EXPECT_TRUE(run({{op_store_pitch, {reg(1), 2}}}));
    EXPECT_EQ(r(1), 135);
    // Rolled 30 degrees: axis 0 dips below the horizon.
    p(3) = qorFrame{};
    EXPECT_TRUE(
        run({{op_rotate_position_y, {3, 30}}, {op_store_roll, {reg(1), 3}}, {op_store_pitch, {reg(2), 3}}}));
    EXPECT_EQ(r(1), 30);
    EXPECT_EQ(r(2), 0);
    // b turned 90 degrees to the left of a: the relative heading in fixed degrees.
    p(4).x_axis = {0.0f, 1.0f, 0.0f, 0.0f};
    p(4).y_axis = {-1.0f, 0.0f, 0.0f, 0.0f};
    // Register 0 still has its default frame, facing +y, while register 4 faces -x. The quarter
    // turn times the multiplier is 90 x 100 = 9000.
    EXPECT_TRUE(run({{op_store_relative_heading, {reg(1), 0, 4}}}));
    EXPECT_EQ(r(1), 9000);
}

TEST_F(Position_rows, TurnsAndMovesOfOneFrame) {
    // The order matters: the turn points axis 0 along +y first, so the move of 150 cm along the
    // frame's own axis changes y by 1.5 and leaves x at 0.
    EXPECT_TRUE(run({{op_rotate_position_z, {1, 90, 0}}, {op_move_position_x, {1, 150, 0}}}));
    expect_vector(p(1).x_axis, 0.0f, 1.0f, 0.0f);
    expect_vector(p(1).o, 0.0f, 1.5f, 0.0f); // along the turned axis 0
    // The last operand 1 selects world axes. The frame is still turned, so a move along its own
    // axis 1 would have gone towards -x; instead y grows from 1.5 to 3.5.
    EXPECT_TRUE(run({{op_move_position_y, {1, 200, 1}}, {op_move_position_z, {1, -50, 1}}}));
    expect_vector(p(1).o, 0.0f, 3.5f, -0.5f); // world axes
    // A pitched frame turned about the world z keeps its pitch; about its own z it does not.
    EXPECT_TRUE(run({{op_rotate_position_x, {2, 90}},
                     {op_copy_position, {3, 2}},
                     {op_rotate_position_z, {2, 90, 1}},
                     {op_rotate_position_z_fixed, {3, 9000, 0}}}));
    // After the 90 degree pitch, forward points straight up, so a turn about the world's z leaves
    // it there and only swings axis 0 to +y.
    expect_vector(p(2).y_axis, -0.0f, 0.0f, 1.0f);
    expect_vector(p(2).x_axis, 0.0f, 1.0f, 0.0f);
    // The copy was taken before the world turn. Its own z points along -y after the pitch and
    // stays there, while axis 0 swings to where forward was, straight up.
    expect_vector(p(3).z_axis, 0.0f, -1.0f, 0.0f);
    expect_vector(p(3).x_axis, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(run({{op_rotate_position_x_fixed, {4, 9000}}, {op_rotate_position_y_fixed, {5, -9000}}}));
    expect_vector(p(4).y_axis, 0.0f, 0.0f, 1.0f);
    expect_vector(p(5).z_axis, -1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(run({{op_rotate_position_y, {6, 90}}}));
    expect_vector(p(6).x_axis, 0.0f, 0.0f, -1.0f);
}

TEST_F(Position_rows, CopiesCompositionsAndFixedPointParts) {
    p(1).o = {3.0f, 4.0f, 0.0f, 1.0f};
    p(1).x_axis = {0.0f, 1.0f, 0.0f, 0.0f};
    p(1).y_axis = {-1.0f, 0.0f, 0.0f, 0.0f};
    p(2).o = {1.0f, 0.0f, 0.0f, 1.0f};
    // Register 1 is turned a quarter left at (3, 4), so the point (1, 0) of register 2 becomes (0,
    // 1) and lands at (3, 5). The second row undoes this from register 3, so register 4 must equal
    // register 2 again.
    EXPECT_TRUE(run({{op_transform_position, {3, 1, 2}}, {op_position_to_local, {4, 1, 3}}}));
    expect_vector(p(3).o, 3.0f, 5.0f, 0.0f);
    expect_vector(p(3).x_axis, 0.0f, 1.0f, 0.0f);
    expect_vector(p(4).o, 1.0f, 0.0f, 0.0f);
    expect_vector(p(4).x_axis, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(run({{op_copy_position_rotation, {5, 1}}, {op_copy_position_origin, {6, 1}}}));
    expect_vector(p(5).x_axis, 0.0f, 1.0f, 0.0f);
    expect_vector(p(5).o, 0.0f, 0.0f, 0.0f);
    expect_vector(p(6).o, 3.0f, 4.0f, 0.0f);
    expect_vector(p(6).x_axis, 1.0f, 0.0f, 0.0f);
    // The copy has to run before the reset, because both rows use register 1.
    EXPECT_TRUE(run({{op_copy_position, {7, 1}}, {op_set_position_identity, {1}}}));
    // A byte comparison of the first four floats, stricter than expect_vector: it would even tell
    // 0.0 from -0.0.
    EXPECT_EQ(std::memcmp(&p(7), &p(3), 16), 0);
    expect_vector(p(1).o, 0.0f, 0.0f, 0.0f);
    expect_vector(p(1).y_axis, 0.0f, 1.0f, 0.0f);
    // The diagonal of the rotation in fixed point, set and read back.
    EXPECT_TRUE(run({{op_set_axis_x, {8, 50}},
                     {op_set_axis_y, {8, -25}},
                     {op_set_axis_z, {8, 200}},
                     {op_store_axis_x, {reg(1), 8}},
                     {op_store_axis_y, {reg(2), 8}},
                     {op_store_axis_z, {reg(3), 8}}}));
    // The value 200, an axis component of 2.0, comes back unchanged, so these rows neither clamp
    // nor normalise the axis.
    EXPECT_EQ(r(1), 50);
    EXPECT_EQ(r(2), -25);
    EXPECT_EQ(r(3), 200);
    // The origin's length, leaving a unit vector; a zero origin becomes (0, 1, 0).
    EXPECT_TRUE(run({{op_normalize_origin, {reg(1), 6}}, {op_normalize_origin, {reg(2), 5}}}));
    // The origin (3, 4, 0) has length 5, stored as 500, and is divided by it to (0.6, 0.8, 0).
    EXPECT_EQ(r(1), 500);
    expect_vector(p(6).o, 0.6f, 0.8f, 0.0f);
    EXPECT_EQ(r(2), 0);
    expect_vector(p(5).o, 0.0f, 1.0f, 0.0f);
}

TEST_F(Position_rows, BehindIsAgainstTheSecondFramesForward) {
    p(2).o = {0.0f, 5.0f, 0.0f, 1.0f};
    p(1).o = {0.0f, 3.0f, 0.0f, 1.0f};
    // Register 2 faces +y from y = 5. The point at y = 3 lies 2 m against that direction and is
    // behind; the one at y = 7 is in front.
    EXPECT_TRUE(run({{op_position_is_behind, {1, 2}}}));
    p(1).o = {0.0f, 7.0f, 0.0f, 1.0f};
    EXPECT_FALSE(run({{op_position_is_behind, {1, 2}}}));
}

TEST_F(Position_rows, InvalidRegistersReportAndChangeNothingOrStoreZero) {
    p(1).o = {1.0f, 2.0f, 3.0f, 1.0f};
    const qorFrame before = p(1);
    // The distance and height rows store 0 on a bad register, and the others leave the destination
    // alone. Ids 128 and -1 sit just outside the valid range. Where register 1 is a position
    // destination, the comparison with the saved frame shows that it was not written.
    const struct {
        Op op;
        std::int64_t stored; // register 1 afterwards (-7: untouched)
    } cases[] = {
        {{op_store_distance_cm, {reg(1), 200, 1}}, 0},
        {{op_store_distance, {reg(1), 1, -1}}, 0},
        {{op_store_squared_distance_cm, {reg(1), 128, 1}}, 0},
        {{op_store_squared_distance, {reg(1), 1, 128}}, 0},
        {{op_store_squared_height_difference, {reg(1), 300, 1}}, 0},
        {{op_store_heading, {reg(1), 200}}, -7},
        {{op_store_pitch, {reg(1), 200}}, -7},
        {{op_store_roll, {reg(1), 200}}, -7},
        {{op_normalize_origin, {reg(1), 200}}, -7},
        {{op_store_relative_heading, {reg(1), 1, 200}}, -7},
        {{op_store_axis_y, {reg(1), 200}}, -7},
        {{op_copy_position, {1, 200}}, -7},
        {{op_copy_position_rotation, {1, 200}}, -7},
        {{op_copy_position_origin, {1, 200}}, -7},
        {{op_transform_position, {1, 1, 200}}, -7},
        {{op_position_to_local, {1, 200, 1}}, -7},
        {{op_set_position_identity, {200}}, -7},
        {{op_move_position_x, {200, 100, 0}}, -7},
        {{op_rotate_position_z, {200, 90, 0}}, -7},
        {{op_set_axis_z, {200, 100}}, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        shown.clear();
        game_session().registers[1] = -7;
        EXPECT_TRUE(run({c.op}));
        EXPECT_EQ(r(1), c.stored);
        EXPECT_EQ(errors(), 1);
        EXPECT_EQ(std::memcmp(&p(1), &before, sizeof before), 0);
    }
    // A condition with a bad register counts as true.
    EXPECT_TRUE(run({{op_position_is_behind, {1, 200}}}));
    // Without a multiplier the fixed-point setters warn and change nothing.
    fixed_point_multiplier = 0;
    shown.clear();
    // Two warnings are expected because a warning does not end the block: the second row still
    // runs and makes its own.
    EXPECT_TRUE(run({{op_set_axis_x, {1, 50}}, {op_rotate_position_x_fixed, {1, 9000}}}));
    EXPECT_EQ(std::memcmp(&p(1), &before, sizeof before), 0);
    EXPECT_EQ(errors("Division by zero"), 2);
}

} // namespace

TEST_F(Position_rows, TheSpawnFrameAndTheBattleScreensCamera) {
    current_game = new Game();
    qorFrame spawn;
    spawn.o = {4.0f, 5.0f, 6.0f, 1.0f};
    // A non-zero value beforehand shows that setting the spawn frame also clears the script light
    // offset.
    current_game->script_light_offset[1] = 2.0f;
    current_game->set_spawn_frame(spawn);
    EXPECT_EQ(current_game->script_light_offset[1], 0.0f);
    EXPECT_TRUE(run({{op_store_spawn_position, {3}}}));
    expect_vector(p(3).o, 4.0f, 5.0f, 6.0f);

    // Static storage keeps the camera alive behind the pointer that the window stack receives.
    static qorCamera camera;
    camera.perspective = 1;
    camera.left = -1.0f;
    camera.right = 1.0f;
    camera.top = 1.0f;
    camera.bottom = -1.0f;
    camera.near = 1.0f;
    camera.far = 100.0f;
    camera.frame.o = {1.0f, 2.0f, 3.0f, 1.0f};
    camera.viewport_x = 10.0f;
    camera.viewport_y = 20.0f;
    camera.viewport_width = 200.0f;
    camera.viewport_height = 100.0f;
    Test_window_stack& windows = test_windows();
    windows.camera = &camera;
    UI_manager.cursor_x = 135;
    UI_manager.cursor_y = 63;

    // Off the battle screen both rows leave their registers alone.
    windows.top = 18;
    p(2).o = {1.5f, 2.25f, 1.0f, 1.0f};
    p(1).o = {7.0f, 7.0f, 7.0f, 1.0f};
    EXPECT_TRUE(run({{op_project_to_screen, {1, 2}}, {op_store_mouse_ray, {4, 5}}}));
    expect_vector(p(1).o, 7.0f, 7.0f, 7.0f);
    expect_vector(p(4).o, 0.0f, 0.0f, 0.0f);

    windows.top = battle_window;
    // The first point is 0.5 right, 0.25 up and 2 in front of the camera, which looks along -z. On
    // a view from -1 to 1 that is (0.25, 0.125), giving x = 10 + 1.25 / 2 x 200 = 135 and y = 20 +
    // 0.875 / 2 x 100 = 63.75, with y counted downwards. The second point is behind the camera and
    // gives the viewport's corner (10, 120) without an error.
    const struct {
        qorVector point;
        float x, y;
    } points[] = {{{1.5f, 2.25f, 1.0f, 1.0f}, 135.0f, 63.75f}, {{1.5f, 2.25f, 5.0f, 1.0f}, 10.0f, 120.0f}};
    for (const auto& c : points) {
        SCOPED_TRACE(c.point.z);
        p(2).o = c.point;
        EXPECT_TRUE(run({{op_project_to_screen, {1, 2}}}));
        expect_vector(p(1).o, c.x, c.y, 0.0f);
    }
    EXPECT_TRUE(run({{op_store_mouse_ray, {4, 5}}}));
    qorVector near_point, far_point;
    // The expected ray comes from the camera itself, so this checks that the row passes on the
    // cursor and puts the near point in the first register and the far point in the second.
    camera.mouse_ray(135.0f, 63.0f, near_point, far_point);
    expect_vector(p(4).o, near_point.x, near_point.y, near_point.z);
    expect_vector(p(5).o, far_point.x, far_point.y, far_point.z);
    EXPECT_EQ(errors(), 0);

    p(1).o = {7.0f, 7.0f, 7.0f, 1.0f};
    EXPECT_TRUE(run(
        {{op_project_to_screen, {1, 200}}, {op_store_mouse_ray, {-1, 5}}, {op_store_spawn_position, {128}}}));
    EXPECT_EQ(errors(), 3);
    expect_vector(p(1).o, 7.0f, 7.0f, 7.0f);
    // The cursor and the window stack are shared state, so both are put back before the test ends.
    UI_manager.cursor_x = UI_manager.cursor_y = 0;
    clear_test_windows();
}
