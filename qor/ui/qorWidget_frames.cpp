// Skins built from named pieces so that a bar or a box of any size keeps its ends unstretched.
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorWidget_base.h"

#include <algorithm>
#include <memory>

namespace {

qorVector corner(float x, float y) {
    return {x, y, 0.0f, 0.0f};
}

// Hands the caller its own copy, which the frame functions reshape and release; the bounding box
// is computed here because aspect reads it back.
std::unique_ptr<qorMesh> piece(const char* name) {
    std::unique_ptr<qorMesh> copy(copy_ui_mesh(name));
    copy->compute_bounding_box();
    return copy;
}

// Width over height of a piece; 0 for a piece without height, so an end never becomes inf or NaN.
float aspect(const qorMesh& mesh) {
    qorVector lo, hi;
    mesh.get_bounding_box(lo, hi, false);
    const float w = hi.x - lo.x, h = hi.y - lo.y;
    return w > 0.0f && h > 0.0f ? w / h : 0.0f;
}

void append(qorMesh& target, const qorMesh& other) {
    target.append_mesh(other, qorFrame{}, -1, 0xffffffff, false);
}

} // namespace

// A null mesh skips the stretching but still goes to set_mesh; a slot outside 0 to 9 does nothing.
void qorWidget_base::set_mesh_keep_aspect(qorMesh* mesh, int slot, float min_x, float min_y, float max_x,
                                          float max_y) {
    if (slot < 0 || slot >= widget_mesh_slots) return;
    if (mesh) mesh->stretch_vertically(corner(min_x, min_y), corner(max_x, max_y));
    set_mesh(mesh, slot);
}

// The ends get their length from the band's height times their aspect, and the middle takes what
// is left. With height 0.04, width 0.3 and both aspects 0.5, c and d are 0.02, m is 0.26 and the
// answer is 0.3. At width 0.03, m is clamped to 0 and the answer, 0.04, is longer than the band.
float qorWidget_base::set_horizontal_frame(int slot, const char* left_name, const char* middle_name,
                                           const char* right_name, float lx, float ly, float ux, float uy) {
    if (slot < 0 || slot >= widget_mesh_slots) return 0.0f;
    std::unique_ptr<qorMesh> left = piece(left_name), middle = piece(middle_name), right = piece(right_name);
    const float height = uy - ly, width = ux - lx;
    const float c = height * aspect(*left);
    const float d = height * aspect(*right);
    const float m = std::max(width - c - d, 0.0f);
    left->fit_to_rectangle(corner(lx, ly), corner(lx + c, uy));
    // With too little room the right end starts where the left one ends and overhangs the band.
    right->fit_to_rectangle(corner(std::max(lx + c, ux - d), ly), corner(std::max(lx + c + d, ux), uy));
    // Without room left, lx + c lies at or beyond ux - d, so the middle's rectangle would be empty
    // or inverted.
    if (m > 0.0f) {
        middle->stretch_horizontally(corner(lx + c, ly), corner(ux - d, uy));
        append(*left, *middle);
    }
    append(*left, *right);
    // The box from piece covered the left end alone, before it was fitted and the others were
    // appended.
    left->compute_bounding_box();
    set_mesh(left.release(), slot);
    return c + m + d;
}

float qorWidget_base::set_vertical_frame(int slot, const char* bottom_name, const char* middle_name,
                                         const char* top_name, float lx, float ly, float ux, float uy) {
    if (slot < 0 || slot >= widget_mesh_slots) return 0.0f;
    std::unique_ptr<qorMesh> bottom = piece(bottom_name), middle = piece(middle_name), top = piece(top_name);
    const float height = uy - ly, width = ux - lx;
    const float ab = aspect(*bottom), at = aspect(*top);
    // The thickness is the width here, so the length is width over aspect: 0.03 at aspect 1.5
    // gives 0.02. An aspect of 0 would divide by zero, so such an end gets no length.
    const float c = ab > 0.0f ? width / ab : 0.0f;
    const float d = at > 0.0f ? width / at : 0.0f;
    const float m = std::max(height - c - d, 0.0f);
    bottom->fit_to_rectangle(corner(lx, ly), corner(ux, ly + c));
    top->fit_to_rectangle(corner(lx, std::max(ly + c, uy - d)), corner(ux, std::max(ly + c + d, uy)));
    if (m > 0.0f) {
        middle->stretch_horizontally(corner(lx, ly + c), corner(ux, uy - d));
        append(*bottom, *middle);
    }
    append(*bottom, *top);
    bottom->compute_bounding_box();
    // From here the unique_ptr no longer owns the combined mesh; the middle and top pieces are
    // destroyed on return.
    set_mesh(bottom.release(), slot);
    return c + m + d;
}

void qorWidget_base::set_box_frame(int slot, const char* horizontal_name, const char* vertical_name, float lx,
                                   float ly, float ux, float uy, float t) {
    if (slot < 0 || slot >= widget_mesh_slots) return;
    std::unique_ptr<qorMesh> bottom = piece(horizontal_name), top = piece(horizontal_name);
    std::unique_ptr<qorMesh> left = piece(vertical_name), right = piece(vertical_name);
    // The corners stay open: each edge stops t short of them along its length.
    bottom->stretch_vertically(corner(lx + t, ly), corner(ux - t, ly + t));
    // The opposite edge uses a second copy of the same piece. For a rectangle 0.2 by 0.1 at the
    // origin and t 0.01, the top covers x 0.01 to 0.19 and y 0.09 to 0.1, and the left edge y 0.01
    // to 0.09.
    top->stretch_vertically(corner(lx + t, uy - t), corner(ux - t, uy), true);
    left->stretch_horizontally(corner(lx, ly + t), corner(lx + t, uy - t));
    right->stretch_horizontally(corner(ux - t, ly + t), corner(ux, uy - t), true);
    append(*bottom, *top);
    append(*bottom, *left);
    append(*bottom, *right);
    bottom->compute_bounding_box();
    set_mesh(bottom.release(), slot);
}
