// Position registers as the scripts' frames: copied, composed, moved and turned, measured against each
// other, and converted to and from fixed point (presentation overlays among the users).
#include "program/src/data/Game.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_windows.h"
#include "program/src/script/Script_numerics.h"
#include "program/src/script/Script_validators.h"
#include "qor/core/qorMath.h"
#include "qor/render/qorCamera.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Single-precision factors; degrees_to_radians serves both ways, the turns multiplying by it and
// whole_degrees dividing by it.
constexpr float degrees_to_radians = 0.01745329238474369f;
constexpr float half_pi = 1.5707963705062866f;
constexpr float pi = 3.1415927410125732f;

// The register of operand i after its check; null (reported) when the id is not one.
qorFrame* checked_register(const Opcode_call& call, int i) {
    // The check comes before the index, so an id that fails never forms a pointer into the
    // register array.
    const int reg = call.int_value(i);
    return check_register_id(reg) ? &position_registers()[reg] : nullptr;
}

// Read anew at every use, with no copy kept here. At a multiplier of 100 a coordinate of 1.25 goes
// out as 125.
float fixed_point_scale() {
    return static_cast<float>(fixed_point_multiplier());
}

// Angle in radians from the y axis, growing counterclockwise: (0, 1) gives 0, (-1, 0) gives a
// quarter turn and (1, 0) minus a quarter turn. The vector's z plays no part.
float heading(const qorVector& v) {
    return float_arc_tangent_2(-v.x, v.y);
}

// A rounded angle in degrees brought into 0-359; the remainder is signed, so below -360 stays negative.
std::int64_t whole_degrees(float radians) {
    // Rounding comes before the wrap, so 359.6 becomes 360 and then 0, while -90 becomes 270. Arc
    // tangent results stay within a half turn either way, which one added turn covers.
    return (round_to_int64(radians / degrees_to_radians) + 360) % 360;
}

// Returns a reference, so the same choice serves reads and writes. Callers pass the opcode's
// distance from the x opcode of its group; 0 is x, 1 is y and whatever else falls to z.
float& origin_coordinate(qorFrame& f, int axis) {
    return axis == 0 ? f.o.x : axis == 1 ? f.o.y : f.o.z;
}

// Copies the whole frame, axes and origin together; copy_rotation and copy_origin below take one
// part.
void copy_register(Opcode_call& call) { // 700
    qorFrame* a = checked_register(call, 0);
    // The second id is checked once the first has passed, so a call with two bad ids reports the
    // first alone. The chained checks below work the same way.
    const qorFrame* b = a ? checked_register(call, 1) : nullptr;
    if (b) *a = *b;
}

void set_identity(Opcode_call& call) { // 701
    if (qorFrame* r = checked_register(call, 0)) make_identity_frame(*r);
}

// Heading of register 2 as seen from register 1, signed and in fixed point. It isn't wrapped into
// 0-359 as store_heading's is: at a multiplier of 100, a quarter turn clockwise comes out near
// -9000.
void store_relative_heading(Opcode_call& call) { // 705
    const qorFrame* a = checked_register(call, 1);
    const qorFrame* b = a ? checked_register(call, 2) : nullptr;
    if (!b) return;
    // f is a local result, so making its axes unit length and perpendicular leaves both registers
    // as they were.
    qorFrame f = a->frame_to_local(*b);
    f.orthonormalize();
    const float degrees = heading(f.y_axis) * fixed_point_scale() * 57.2957763671875f;
    // Truncated into 64 bits first, so the clamp sees the real size and not a wrapped one: 180
    // degrees at a multiplier of 20000000 is 3600000000, stored as 2147483647.
    const std::int64_t whole = truncate_to_int64(degrees);
    call.store(std::clamp<std::int64_t>(whole, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max()));
}

// 710-713 and 715: the two registers' origins, or 0 stored when either register is invalid.
bool origins(Opcode_call& call, qorVector& a, qorVector& b) {
    const qorFrame* ra = checked_register(call, 1);
    const qorFrame* rb = ra ? checked_register(call, 2) : nullptr;
    if (!rb) {
        // A bad id overwrites the destination here, where the other stores in these opcodes leave
        // it alone. Callers must return on false without storing again.
        call.store(0);
        return false;
    }
    a = ra->o;
    b = rb->o;
    return true;
}

// The fourth component is set to zero so that the origins' own w values can't enter the length.
float squared_distance(const qorVector& a, const qorVector& b) {
    return vector_length_squared(qorVector{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f});
}

void store_distance(Opcode_call& call) { // 710, 711
    qorVector a, b;
    if (!origins(call, a, b)) return;
    const float d = std::sqrt(squared_distance(a, b));
    call.store(truncate_to_int64(call.op.opcode() == op_store_distance_cm ? d * 100.0f : d));
}

// The factor of 100 applies to the squared value, not to the distance: 1.5 apart gives 2.25,
// stored as 225 by the _cm opcode and as 2 by the other. Comparisons in scripts must use the same
// scale.
void store_squared_distance(Opcode_call& call) { // 712, 713
    qorVector a, b;
    if (!origins(call, a, b)) return;
    const float d = squared_distance(a, b);
    call.store(truncate_to_int64(call.op.opcode() == op_store_squared_distance_cm ? d * 100.0f : d));
}

// Uses z alone, and the square drops which register is higher. A difference of 1.5 gives 1.5 *
// 150, stored as 225.
void store_squared_height_difference(Opcode_call& call) { // 715
    qorVector a, b;
    if (!origins(call, a, b)) return;
    const float d = a.z - b.z;
    call.store(truncate_to_int64(d * (d * 100.0f)));
}

// A test, not a store: operands 0 and 1 are the registers and the answer goes to call.result,
// which a bad id leaves as it was.
void is_behind(Opcode_call& call) { // 714
    const qorFrame* a = checked_register(call, 0);
    const qorFrame* b = a ? checked_register(call, 1) : nullptr;
    if (!b) return;
    // Runs from b to a, so a negative product with b's y axis puts a behind b. With b at the
    // origin facing +y, a at (0, -2, 0) gives -2 and passes; a point exactly beside b gives 0 and
    // fails.
    const qorVector d{a->o.x - b->o.x, a->o.y - b->o.y, a->o.z - b->o.z, 0.0f};
    call.result = dot_product(b->y_axis, d) < 0.0f;
}

// Operand 0 takes the result of the frames in operands 1 and 2. All three ids must pass before it
// is written, so a bad input leaves the destination unchanged.
void compose(Opcode_call& call) { // 716, 717
    qorFrame* dest = checked_register(call, 0);
    const qorFrame* a = dest ? checked_register(call, 1) : nullptr;
    const qorFrame* b = a ? checked_register(call, 2) : nullptr;
    if (!b) return;
    *dest = call.op.opcode() == op_transform_position ? a->transform_frame(*b) : a->frame_to_local(*b);
}

// Replaces the three axes and keeps a's origin, so the frame turns where it stands.
void copy_rotation(Opcode_call& call) { // 718
    qorFrame* a = checked_register(call, 0);
    const qorFrame* b = a ? checked_register(call, 1) : nullptr;
    if (!b) return;
    a->x_axis = b->x_axis;
    a->y_axis = b->y_axis;
    a->z_axis = b->z_axis;
}

void copy_origin(Opcode_call& call) { // 719
    qorFrame* a = checked_register(call, 0);
    const qorFrame* b = a ? checked_register(call, 1) : nullptr;
    if (b) a->o = b->o;
}

void move_along(Opcode_call& call) { // 720-722
    qorFrame* r = checked_register(call, 0);
    if (!r) return;
    // Needs the x, y and z opcodes to be consecutive numbers in that order.
    const int axis = call.op.opcode() - op_move_position_x;
    // The operand is in hundredths of a unit: 250 moves by 2.5.
    const float s = static_cast<float>(call.value[1]) * 0.009999999776482582f;
    // A nonzero third operand moves along the world's axis, which changes one coordinate; zero
    // moves along the register's own axis.
    if (call.value[2] != 0) {
        origin_coordinate(*r, axis) += s;
        return;
    }
    // d refers into the register itself, which holds because the additions write its origin alone.
    // After a quarter turn about z the x axis is (0, 1, 0), so 250 along x adds 2.5 to the
    // origin's y.
    const qorVector& d = axis == 0 ? r->x_axis : axis == 1 ? r->y_axis : r->z_axis;
    r->o.x += d.x * s;
    r->o.y += d.y * s;
    r->o.z += d.z * s;
}

void turn_about_x_or_y(qorFrame& r, int opcode, float degrees) {
    const float angle = degrees * degrees_to_radians;
    // Tests for both x opcodes, whole degrees and fixed point, because both bodies come through
    // here; other opcodes turn about y.
    if (opcode == op_rotate_position_x || opcode == op_rotate_position_x_fixed)
        r.rotate_about_x(angle);
    else
        r.rotate_about_y(angle);
}

// Locally about the register's own z axis, or about the world's.
void turn_about_z(qorFrame& r, float degrees, bool global) {
    const float angle = degrees * degrees_to_radians;
    if (!global) {
        r.rotate_about_z(angle);
        return;
    }
    // A turn about the world's z changes just the x and y of each axis vector. The origin is left
    // out, so the register turns in place and doesn't circle the world's origin.
    for (qorVector* axis : {&r.x_axis, &r.y_axis, &r.z_axis}) {
        qorVector_2d v{axis->x, axis->y};
        rotate_vec2(v, angle);
        axis->x = v.x;
        axis->y = v.y;
    }
}

// The angle is in whole degrees, so no multiplier is involved; rotate_x_or_y_fixed takes
// fractions.
void rotate_x_or_y(Opcode_call& call) { // 723, 724
    if (qorFrame* r = checked_register(call, 0))
        turn_about_x_or_y(*r, call.op.opcode(), static_cast<float>(call.value[1]));
}

void rotate_z(Opcode_call& call) { // 725
    if (qorFrame* r = checked_register(call, 0))
        turn_about_z(*r, static_cast<float>(call.value[1]), call.value[2] != 0);
}

// Rounds where the distance stores truncate: 1.239 at a multiplier of 100 is stored as 124.
void store_origin_coordinate(Opcode_call& call) { // 726-728
    if (qorFrame* r = checked_register(call, 1))
        call.store(round_to_int64(origin_coordinate(*r, call.op.opcode() - op_store_position_x) *
                                  fixed_point_scale()));
}

void set_origin_coordinate(Opcode_call& call) { // 729-731
    qorFrame* r = checked_register(call, 0);
    // The multiplier must pass its check before fixed_to_float uses it; otherwise the coordinate
    // keeps its value.
    if (!r || !multiplier_usable()) return;
    origin_coordinate(*r, call.op.opcode() - op_set_position_x) = fixed_to_float(call.value[1]);
}

void rotate_z_fixed(Opcode_call& call) { // 734
    qorFrame* r = checked_register(call, 0);
    if (r && multiplier_usable()) turn_about_z(*r, fixed_to_float(call.value[1]), call.value[2] != 0);
}

// Axis 0's x, axis 1's y and axis 2's z: the diagonal of the rotation.
float& diagonal(qorFrame& f, int i) {
    return i == 0 ? f.x_axis.x : i == 1 ? f.y_axis.y : f.z_axis.z;
}

// Stores one component of the chosen axis, not the axis. For an unturned register it equals the
// multiplier; after 60 degrees about z, the x opcode gives 50 at a multiplier of 100.
void store_axis_diagonal(Opcode_call& call) { // 735-737
    if (qorFrame* r = checked_register(call, 1))
        call.store(round_to_int64(diagonal(*r, call.op.opcode() - op_store_axis_x) * fixed_point_scale()));
}

void rotate_x_or_y_fixed(Opcode_call& call) { // 738, 739
    qorFrame* r = checked_register(call, 0);
    if (r && multiplier_usable()) turn_about_x_or_y(*r, call.op.opcode(), fixed_to_float(call.value[1]));
}

// Whole degrees without the multiplier, wrapped: facing +x is -90 and is stored as 270.
void store_heading(Opcode_call& call) { // 740
    if (const qorFrame* r = checked_register(call, 1)) call.store(whole_degrees(heading(r->y_axis)));
}

// Both reads and changes operand 1: the origin becomes a unit vector and its former length is
// stored. (3, 4, 0) becomes (0.6, 0.8, 0) and stores 500 at a multiplier of 100.
void normalize_origin(Opcode_call& call) { // 741
    qorFrame* r = checked_register(call, 1);
    if (!r) return;
    const float length = r->o.normalize();
    call.store(round_to_int64(length * fixed_point_scale()));
}

void store_pitch(Opcode_call& call) { // 742
    const qorFrame* r = checked_register(call, 1);
    if (!r) return;
    const float h = vec2_length({r->y_axis.x, r->y_axis.y});
    // h is never negative, so a + half_pi is the y axis's rise over the horizontal: level gives 0,
    // up by 30 degrees gives -60 + 90 = 30, down by 30 gives -30, stored as 330.
    const float a = float_arc_tangent_2(-h, r->y_axis.z);
    // With the z axis not pointing up the frame is overturned, and the angle is taken from the
    // half turn: 30 becomes 150.
    const float angle = r->z_axis.z > 0.0f ? a + half_pi : pi - (a + half_pi);
    call.store(whole_degrees(angle));
}

void store_roll(Opcode_call& call) { // 743
    const qorFrame* r = checked_register(call, 1);
    if (!r) return;
    // Negated here and again in the call below, so the arc tangent receives the plain length.
    const float h = -vec2_length({r->x_axis.x, r->x_axis.y});
    const float a = float_arc_tangent_2(-h, r->x_axis.z);
    // Level gives 90 - 90 = 0. An x axis raised by 30 degrees gives 60 - 90 = -30, stored as 330,
    // and one lowered by 30 gives 30. Overturned but level gives (180 - 90) + 90 = 180.
    const float angle = r->z_axis.z > 0.0f ? a - half_pi : (pi - a) + half_pi;
    call.store(whole_degrees(angle));
}

// Writes one component and doesn't orthonormalize afterwards, so the axes keep unit length only if
// the values set agree with the rest.
void set_axis_diagonal(Opcode_call& call) { // 744-746
    qorFrame* r = checked_register(call, 0);
    if (r && multiplier_usable())
        diagonal(*r, call.op.opcode() - op_set_axis_x) = fixed_to_float(call.value[1]);
}

void store_spawn_frame(Opcode_call& call) { // 702
    qorFrame* r = checked_register(call, 0);
    // Without a running game the register keeps its frame.
    if (r && current_game) *r = current_game->spawn_frame;
}

// The battle screen's camera while the battle screen is the top window; null otherwise.
const qorCamera* battle_screen_camera() {
    Game_window_service& ui = program_context().game_windows();
    return ui.current_window() == battle_window ? ui.battle_camera() : nullptr;
}

void project_to_screen(Opcode_call& call) { // 750
    qorFrame* a = checked_register(call, 0);
    // Checked whatever became of operand 0, so two bad ids are both reported here, unlike in the
    // chained checks above.
    const qorFrame* b = checked_register(call, 1);
    const qorCamera* camera = battle_screen_camera();
    if (!a || !b || !camera) return;
    // Computed before a is written, so both operands may name the same register. The axes and the
    // origin's w stay.
    const qorVector_2d at = camera->world_to_screen(b->o);
    a->o.x = at.x;
    a->o.y = at.y;
    a->o.z = 0.0f;
}

// Turns the cursor's position into two world points on its ray, the near one into operand 0 and
// the far one into operand 1. Given the same register twice, the far point remains.
void store_mouse_ray(Opcode_call& call) { // 751
    qorFrame* a = checked_register(call, 0);
    qorFrame* b = checked_register(call, 1);
    const qorCamera* camera = battle_screen_camera();
    if (!a || !b || !camera) return;
    qorVector near_point, far_point;
    camera->mouse_ray(static_cast<float>(UI_manager.cursor_x), static_cast<float>(UI_manager.cursor_y),
                      near_point, far_point);
    // The registers' origins keep the w of a point.
    a->o = {near_point.x, near_point.y, near_point.z, a->o.w};
    // Written second, and like the near point it replaces x, y and z alone.
    b->o = {far_point.x, far_point.y, far_point.z, b->o.w};
}

} // namespace

// Ties opcodes to bodies. Opcodes that share a body are told apart inside it by call.op.opcode(),
// so a new opcode given to a shared body needs its own case there.
void register_position_register_opcodes() {
    constexpr const char* family = "position register";
    register_opcode_body(op_copy_position, copy_register, family);
    register_opcode_body(op_store_spawn_position, store_spawn_frame, family);
    register_opcode_body(op_project_to_screen, project_to_screen, family);
    register_opcode_body(op_store_mouse_ray, store_mouse_ray, family);
    register_opcode_body(op_set_position_identity, set_identity, family);
    register_opcode_body(op_store_relative_heading, store_relative_heading, family);
    register_opcode_body(op_store_distance_cm, store_distance, family);
    register_opcode_body(op_store_distance, store_distance, family);
    register_opcode_body(op_store_squared_distance_cm, store_squared_distance, family);
    register_opcode_body(op_store_squared_distance, store_squared_distance, family);
    register_opcode_body(op_position_is_behind, is_behind, family);
    register_opcode_body(op_store_squared_height_difference, store_squared_height_difference, family);
    register_opcode_body(op_transform_position, compose, family);
    register_opcode_body(op_position_to_local, compose, family);
    register_opcode_body(op_copy_position_rotation, copy_rotation, family);
    register_opcode_body(op_copy_position_origin, copy_origin, family);
    // The loops over opcode ranges rest on the same consecutive x, y, z numbering from which the
    // bodies take their axis.
    for (int op = op_move_position_x; op <= op_move_position_z; ++op)
        register_opcode_body(op, move_along, family);
    register_opcode_body(op_rotate_position_x, rotate_x_or_y, family);
    register_opcode_body(op_rotate_position_y, rotate_x_or_y, family);
    // Apart from x and y because it has a further operand, the choice between local and world
    // axis.
    register_opcode_body(op_rotate_position_z, rotate_z, family);
    for (int op = op_store_position_x; op <= op_store_position_z; ++op)
        register_opcode_body(op, store_origin_coordinate, family);
    for (int op = op_set_position_x; op <= op_set_position_z; ++op)
        register_opcode_body(op, set_origin_coordinate, family);
    register_opcode_body(op_rotate_position_z_fixed, rotate_z_fixed, family);
    for (int op = op_store_axis_x; op <= op_store_axis_z; ++op)
        register_opcode_body(op, store_axis_diagonal, family);
    register_opcode_body(op_rotate_position_x_fixed, rotate_x_or_y_fixed, family);
    register_opcode_body(op_rotate_position_y_fixed, rotate_x_or_y_fixed, family);
    register_opcode_body(op_store_heading, store_heading, family);
    register_opcode_body(op_normalize_origin, normalize_origin, family);
    register_opcode_body(op_store_pitch, store_pitch, family);
    register_opcode_body(op_store_roll, store_roll, family);
    for (int op = op_set_axis_x; op <= op_set_axis_z; ++op)
        register_opcode_body(op, set_axis_diagonal, family);
}
