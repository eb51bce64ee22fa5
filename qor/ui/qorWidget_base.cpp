/*
 * Gives widgets their common behaviour: owned meshes in numbered slots, laid-out text, timed
 * animations, tooltips, mouse events and focus. The animate_to methods record a start, a target
 * and a clock; update turns the elapsed time into values and hands them to the ordinary setters,
 * then lays the text out again if scale or colour changed. Text changes end in update_text_mesh,
 * which refills the text slot from drawn_text. Size and position changes go to the parent, if
 * there is one, which places the widget. Mouse flags become event bits that stay set until
 * take_event removes them. Tooltip and focus state is shared through UI_manager, so one widget's
 * change affects the others.
 */
#include "qor/ui/qorWidget_base.h"

#include "qor/core/qorFrame.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Text_layout.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Blends by t out of d and rounds to the nearest whole number, with an exact half going down: from
// 0 to 255 at half time gives 127.5, so 127. d must not be 0; the callers come here only while t
// is less than d.
int interpolate_colour_byte(int start, int target, float t, float d) {
    const float value = (static_cast<float>(start) * (d - t) + static_cast<float>(target) * t) / d;
    const float whole = std::floor(value);
    return static_cast<int>(whole) + (value - whole > 0.5f ? 1 : 0);
}

qorWidget_base::qorWidget_base() {
    // Puts the click timer past the 0.4 second limit, so that a first press soon after creation is
    // not taken for a double click.
    click_timer.reset(1.0f);
    // A negative duration marks an animation that was never started, which any_animation_started
    // looks for.
    for (float& d : anim_durations)
        d = -1.0f;
}

qorWidget_base::~qorWidget_base() {
    // In state 2 the tooltip on screen is this widget's, so it goes with the widget.
    if (hover_state == 2) UI_manager.reset_tooltip(nullptr, true);
    UI_manager.forget_widget(this);
    // The widget owns the meshes in its slots.
    for (qorMesh*& mesh : meshes) {
        delete mesh;
        mesh = nullptr;
    }
}

void qorWidget_base::drop_material_links() {
    for (qorMesh* mesh : meshes)
        if (mesh) mesh->material = nullptr;
}

qorMesh* qorWidget_base::mesh_at(int slot) const {
    // A slot out of range gives the same null as an empty one, so callers need one test for both.
    return slot >= 0 && slot < widget_mesh_slots ? meshes[slot] : nullptr;
}

void qorWidget_base::set_mesh_visible(int slot, bool visible) {
    if (slot >= 0 && slot < widget_mesh_slots) mesh_visible[slot] = visible ? 1 : 0;
}

void qorWidget_base::update_tooltip_timer() {
    // State 0 means no hover, 1 waiting and 2 shown. While a modal question is open show_tooltip
    // returns without leaving state 1, so it is tried again at each update.
    if (hover_state == 1 && hover_timer.get_elapsed_time() > 1.0f) show_tooltip();
}

void qorWidget_base::show_tooltip() {
    if (ui_host().modal_question_open()) return;
    hover_state = 2;
    // Tells on_mouse of the widget being left, if it is handled later in the same frame, not to
    // take this new tooltip away.
    UI_manager.tooltip_shown_this_frame = 1;
    UI_manager.reset_tooltip(nullptr, true);
    UI_manager.add_tooltip_line(tooltip_text, 0.02f, 0xffffffff, true);
    qorVector m{0.0f, 0.0f, 0.0f, 0.0f}, mx;
    if (UI_manager.tooltip_mesh) {
        UI_manager.tooltip_mesh->compute_bounding_box();
        UI_manager.tooltip_mesh->get_bounding_box(m, mx, false);
    }
    // Subtracting the box's lower-left corner puts that corner, not the text's origin, 0.01 right
    // of and above the mouse.
    UI_manager.set_tooltip_position(UI_manager.mouse_x - m.x + 0.01f, UI_manager.mouse_y - m.y + 0.01f, 0);
}

namespace {

float elapsed_seconds(const qorTimer& timer) {
    return static_cast<float>(Clocks[timer.clock_index] - timer.start) / 100000.0f;
}

std::uint32_t with_rgb(std::uint32_t current, std::uint32_t start, std::uint32_t target, float t, float d) {
    // The alpha byte is kept from the current colour, not from the start, so a colour and an alpha
    // animation can run side by side. with_alpha does the reverse.
    std::uint32_t result = current & 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int b = interpolate_colour_byte(static_cast<int>((start >> shift) & 0xff),
                                              static_cast<int>((target >> shift) & 0xff), t, d);
        result |= static_cast<std::uint32_t>(b & 0xff) << shift;
    }
    return result;
}

std::uint32_t with_alpha(std::uint32_t current, std::uint32_t start, std::uint32_t target, float t, float d) {
    const int a =
        interpolate_colour_byte(static_cast<int>(start >> 24), static_cast<int>(target >> 24), t, d);
    return (current & 0x00ffffffu) | (static_cast<std::uint32_t>(a & 0xff) << 24);
}

} // namespace

// Has three outcomes: the blend while time is left, the exact target once after that, and then
// false. The one call at the end is needed because a frame hardly ever falls on the last moment.
bool qorWidget_base::scale_animation_value(float& x, float& y) {
    const float ts = elapsed_seconds(anim_timers[anim_scale]), ds = anim_durations[anim_scale];
    if (ts < ds) {
        x = (scale_start_x * (ds - ts) + scale_target_x * ts) / ds;
        y = (scale_start_y * (ds - ts) + scale_target_y * ts) / ds;
        return true;
    }
    // The pending mark makes a duration of 0 work as well: the first test fails at once and the
    // target is applied here.
    if (!anim_pending[anim_scale]) return false;
    x = scale_target_x;
    y = scale_target_y;
    anim_pending[anim_scale] = 0;
    return true;
}

bool qorWidget_base::colour_animation_value(int index, std::uint32_t& value) {
    const float ta = elapsed_seconds(anim_timers[index]), da = anim_durations[index];
    const bool highlight = index == anim_highlight_colour || index == anim_highlight_alpha;
    const bool alpha = index == anim_alpha || index == anim_highlight_alpha;
    // Supplies the bytes that this animation leaves alone; the moving bytes come from the stored
    // start and target.
    const std::uint32_t current = highlight ? highlight_colour : colour;
    std::uint32_t start = 0, target = 0;
    switch (index) {
    case anim_colour:
        start = colour_start, target = colour_target;
        break;
    case anim_alpha:
        start = alpha_start, target = alpha_target;
        break;
    case anim_highlight_colour:
        start = highlight_colour_start, target = highlight_colour_target;
        break;
    // Whatever is not one of the three cases above is taken as the highlight's alpha, so the index
    // must be one of the four colour animations.
    default:
        start = highlight_alpha_start, target = highlight_alpha_target;
        break;
    }
    if (ta < da) {
        value = alpha ? with_alpha(current, start, target, ta, da) : with_rgb(current, start, target, ta, da);
        return true;
    }
    if (!anim_pending[index]) return false;
    // The last step copies the target's bytes without blending, so no rounding is left in the
    // final colour.
    value = alpha ? (current & 0x00ffffffu) | (target & 0xff000000u)
                  : (current & 0xff000000u) | (target & 0x00ffffffu);
    anim_pending[index] = 0;
    return true;
}

bool qorWidget_base::position_animation_value(float& x, float& y, bool centring) {
    const float tp = elapsed_seconds(anim_timers[anim_position]), dp = anim_durations[anim_position];
    if (!(tp < dp) && !anim_pending[anim_position]) return false;
    // With 0x10 (0x1000) the target names the centre, not the corner.
    float target_x = position_target_x, target_y = position_target_y;
    // The shift uses the size at this moment, so a widget that grows during the move still ends up
    // centred. A target of 0.5 with a width of 0.2 puts the corner at 0.4.
    if (centring && (text_flags & 0x10)) target_x -= size_x * 0.5f;
    if (centring && (text_flags & 0x1000)) target_y -= size_y * 0.5f;
    if (tp < dp) {
        x = (position_start_x * (dp - tp) + target_x * tp) / dp;
        y = (position_start_y * (dp - tp) + target_y * tp) / dp;
    } else {
        x = target_x;
        y = target_y;
        anim_pending[anim_position] = 0;
    }
    return true;
}

// Applies the animations through the setters and returns whether the text must be laid out again.
// A move alone does not count, as it leaves the glyphs as they are.
bool qorWidget_base::run_animations() {
    bool changed = false;
    float sx = 0.0f, sy = 0.0f;
    if (scale_animation_value(sx, sy)) {
        scale_x = sx;
        scale_y = sy;
        // A scale of 1 is a text size of 0.02. set_text_size also clears flag 0x2, so set_text no
        // longer takes the size from the widget's height.
        set_text_size(scale_x * 0.02f, scale_y * 0.02f);
        changed = true;
    }
    // Each value is set before the next is computed, because the alpha step builds on the colour
    // then current.
    for (int index : {anim_colour, anim_alpha, anim_highlight_colour, anim_highlight_alpha}) {
        std::uint32_t value = 0;
        if (!colour_animation_value(index, value)) continue;
        if (index == anim_highlight_colour || index == anim_highlight_alpha)
            set_highlight_color(value);
        else
            set_color(value);
        changed = true;
    }
    float px = 0.0f, py = 0.0f;
    if (position_animation_value(px, py, true)) set_position(px, py);
    return changed;
}

// The counterpart of run_animations for widgets whose meshes are scaled instead of having their
// text laid out again. The member names the slots to change and the hooks to call around each
// step.
bool qorWidget_base::run_mesh_scaling_update(const Mesh_scaling_member& member) {
    update_tooltip_timer();
    bool changed = false;
    float sx = 0.0f, sy = 0.0f;
    if (scale_animation_value(sx, sy)) {
        if (member.before_scale) member.before_scale(*this, sx, sy);
        // A previous scale of 0 has no ratio: the meshes keep their size rather than become NaN.
        if (scale_x != 0.0f && scale_y != 0.0f) {
            // mesh->scale works on the geometry as it stands, so it gets the ratio to the last
            // scale. Going from 1 to 1.5 passes 1.5, and from there to 1.8 passes 1.2.
            const qorVector ratio{sx / scale_x, sy / scale_y, 1.0f, 0.0f};
            for (int i = 0; i < member.slot_count; ++i)
                if (qorMesh* mesh = meshes[member.slots[i]]) mesh->scale(ratio);
        }
        // Both hooks run while scale_x and scale_y still hold the old scale, so they can form the
        // same ratio.
        if (member.after_scale) member.after_scale(*this, sx, sy);
        scale_x = sx;
        scale_y = sy;
        changed = true;
    }
    std::uint32_t value = 0;
    // With colour_not_run the animation is not even evaluated, so its pending mark stays set.
    if (member.colour != Mesh_scaling_member::colour_not_run && colour_animation_value(anim_colour, value)) {
        if (member.colour == Mesh_scaling_member::colour_into_meshes)
            for (int i = 0; i < member.slot_count; ++i)
                if (qorMesh* mesh = meshes[member.slots[i]]) mesh->set_color(value);
        set_color(value);
        changed = true;
    }
    if (colour_animation_value(anim_alpha, value)) {
        const std::uint32_t alpha = value & 0xff000000u;
        if (member.before_alpha) member.before_alpha(*this, alpha);
        for (int i = 0; i < member.slot_count; ++i)
            if (qorMesh* mesh = meshes[member.slots[i]])
                mesh->set_color((mesh->colour & 0x00ffffffu) | alpha);
        set_color(value);
        changed = true;
    }
    if (member.highlights) {
        if (colour_animation_value(anim_highlight_colour, value)) {
            set_highlight_color(value);
            changed = true;
        }
        if (colour_animation_value(anim_highlight_alpha, value)) {
            set_highlight_color(value);
            changed = true;
        }
    }
    float px = 0.0f, py = 0.0f;
    // Passes false for centring: here the target is the corner, whatever the text flags say.
    if (position_animation_value(px, py, false)) set_position(px, py);
    return changed;
}

namespace {

// An animation never started has nothing to apply: the cells of a long list never animate, and reading
// the clocks for each of their six animations every frame added up.
bool any_animation_started(const qorWidget_base& w) {
    // A finished animation keeps its duration, so a widget that has once animated continues to
    // pass this test.
    for (int i = 0; i < anim_count; ++i)
        if (w.anim_pending[i] || w.anim_durations[i] >= 0.0f) return true;
    return false;
}

} // namespace

void qorWidget_base::update() {
    update_tooltip_timer();
    if (!any_animation_started(*this)) return;
    // The text is laid out again only after a change. update_text_mesh must be given an extent,
    // though it is not used here.
    if (run_animations()) {
        float extent[2];
        update_text_mesh(extent);
    }
}

// Each animation starts its clock and is applied at the next update, even with a duration of 0.
void qorWidget_base::start_animation(int kind, float duration) {
    anim_timers[kind].restart();
    anim_durations[kind] = duration;
    // Makes the final value be applied even if the whole duration passes between two updates.
    anim_pending[kind] = 1;
}

void qorWidget_base::animate_to_color(float duration, std::uint32_t target) {
    start_animation(anim_colour, duration);
    // Starts from the colour as it is now, so an animation begun in the middle of another goes on
    // from what is shown without a jump.
    colour_start = colour;
    colour_target = target;
}

void qorWidget_base::animate_to_alpha(float duration, std::uint32_t target) {
    start_animation(anim_alpha, duration);
    // The whole colour is stored, but with_alpha reads just its top byte, and the same holds for
    // the target.
    alpha_start = colour;
    alpha_target = target;
}

void qorWidget_base::animate_to_highlight_color(float duration, std::uint32_t target) {
    start_animation(anim_highlight_colour, duration);
    highlight_colour_start = highlight_colour;
    highlight_colour_target = target;
}

void qorWidget_base::animate_to_highlight_alpha(float duration, std::uint32_t target) {
    start_animation(anim_highlight_alpha, duration);
    highlight_alpha_start = highlight_colour;
    highlight_alpha_target = target;
}

void qorWidget_base::animate_to_size(float duration, float x, float y) {
    start_animation(anim_scale, duration);
    // Begins at the current scale, so replacing a running animation does not make the size jump.
    scale_start_x = scale_x;
    scale_start_y = scale_y;
    scale_target_x = x;
    scale_target_y = y;
}

void qorWidget_base::animate_to_position(float duration, float x, float y) {
    start_animation(anim_position, duration);
    position_start_x = absolute_x;
    position_start_y = absolute_y;
    position_target_x = x;
    position_target_y = y;
}

void qorWidget_base::compute_extents() {
    // hi starts at 0, so the extents do not end left of or below the origin. The order of the
    // slots makes no difference to the result.
    qorVector lo{999999.0f, 999999.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
    static constexpr int order[] = {0, 1, 2, 4, 3, 5};
    for (int slot : order) {
        if (!meshes[slot]) continue;
        meshes[slot]->compute_bounding_box();
        qorVector mn, mx;
        meshes[slot]->get_bounding_box(mn, mx, false);
        lo.x = std::fmin(lo.x, mn.x);
        lo.y = std::fmin(lo.y, mn.y);
        hi.x = std::fmax(hi.x, mx.x);
        hi.y = std::fmax(hi.y, mx.y);
    }
    if (hi.x != 0.0f || hi.y != 0.0f) {
        // The size is the far corner, not the distance between corners: a mesh from 0.1 to 0.4
        // gives a size of 0.4 and an origin of 0.1. With no meshes the old values stay.
        set_size(hi.x, hi.y);
        set_mesh_origin(lo.x, lo.y);
    }
}

void qorWidget_base::update_meshes(Render_context& context, float& depth, float, float, float, float) {
    if (state_flags & widget_hidden) {
        // A hidden widget draws nothing but still moves the shared depth on by 100.
        depth += 100.0f;
        return;
    }
    const bool lit = highlighted && is_button();
    if (meshes[widget_slot_text]) {
        // Disabled takes precedence over highlighted. The mask lowers an opaque alpha of 0xff to
        // 0x77.
        if (state_flags & widget_disabled)
            meshes[widget_slot_text]->set_color(colour & 0x77ffffffu);
        else
            meshes[widget_slot_text]->set_color(lit ? highlight_colour : colour);
    }
    qorFrame frame;
    frame.o = {absolute_x, absolute_y, depth + depth_bias, 1.0f};
    for (int slot = 0; slot < widget_mesh_slots; ++slot) {
        qorMesh* mesh = meshes[slot];
        if (!mesh) continue;
        bool drawn = mesh_visible[slot] != 0;
        // When lit, the highlight mesh is drawn whatever its own visible mark says, unless a
        // visible down mesh takes its place. The up mesh gives way to it in the next test.
        if (slot == widget_slot_highlight && lit &&
            (!meshes[widget_slot_down] || !mesh_visible[widget_slot_down]))
            drawn = true;
        if (slot == widget_slot_up && lit && meshes[widget_slot_highlight]) drawn = false;
        if (!drawn) continue;
        // depth belongs to the caller and grows by 1 for each mesh drawn, so meshes in higher
        // slots, and widgets drawn afterwards, get their own depth.
        depth += 1.0f;
        frame.o.z = depth + depth_bias;
        // A copy, so that the caret's shift does not carry over to the slots after it.
        qorFrame placed = frame;
        if (slot == widget_slot_caret && meshes[widget_slot_text]) {
            // The caret follows the end of the text.
            meshes[widget_slot_text]->compute_bounding_box();
            qorVector mn, mx;
            meshes[widget_slot_text]->get_bounding_box(mn, mx, false);
            const float ty = text_size_y;
            // The caret stands a tenth of the text size inside the right edge, and at that same
            // distance from the start when there is hardly any text. With a size of 0.02, text
            // ending at 0.1 puts it at 0.098 and an empty text at 0.002.
            placed.o.x += mx.x > 0.2f * ty ? mx.x - 0.1f * ty : 0.1f * ty;
        }
        mesh->render(context, placed);
    }
}

bool qorWidget_base::take_event(std::uint32_t bits) {
    const bool any = (event_bits & bits) != 0;
    // All the bits asked for are removed even if just one of them was set, so asking for two
    // events at once uses up both.
    event_bits &= ~bits;
    return any;
}

std::uint32_t qorWidget_base::post_event(std::uint32_t bits) {
    event_bits |= bits;
    // Kept apart from event_bits, since apply_value_step clears these after use while the others
    // wait for take_event.
    new_event_bits |= bits;
    return bits;
}

// The parent places the widget, and its children follow when its screen place changed; where it stayed,
// everything under it is already where it belongs.
void qorWidget_base::set_position(float x, float y) {
    position_x = x;
    position_y = y;
    if (parent) {
        parent->on_child_resized(this);
    } else if (x != absolute_x || y != absolute_y) {
        absolute_x = x;
        absolute_y = y;
        on_moved();
    }
}

void qorWidget_base::set_size(float x, float y) {
    size_x = x;
    size_y = y;
    // The parent is told even when the size is unchanged.
    if (parent) parent->on_child_resized(this);
}

void qorWidget_base::set_mesh_origin(float x, float y) {
    mesh_origin_x = x;
    mesh_origin_y = y;
    if (parent) parent->on_child_resized(this);
}

void qorWidget_base::set_text_size(float x, float y) {
    // A size given explicitly ends the automatic one that set_text takes from the height. Unless
    // flag 0x200 is set, the glyphs change only at the next update_text_mesh.
    text_flags &= ~0x2u;
    text_size_x = x;
    text_size_y = y;
    if (text_flags & 0x200) fit_to_text();
}

void qorWidget_base::set_text_position(float x, float y) {
    // In the same way, an explicit position ends the one set_text computes, and the text is not
    // laid out here.
    text_flags &= ~0x1u;
    text_position_x = x;
    text_position_y = y;
}

void qorWidget_base::set_text_flags(std::uint32_t flags) {
    text_flags = flags;
    float extent[2];
    update_text_mesh(extent);
}

void qorWidget_base::add_text_flags(std::uint32_t flags) {
    text_flags |= flags;
    float extent[2];
    update_text_mesh(extent);
}

void qorWidget_base::set_font(qorFont* new_font) {
    font = new_font;
    float extent[2];
    update_text_mesh(extent);
}

// Returns the text slot's mesh with its geometry cleared, making it on first use. The same mesh is
// reused, so its material and visible mark outlast a change of text.
qorMesh& qorWidget_base::empty_text_mesh() {
    if (!meshes[widget_slot_text]) {
        auto* mesh = new qorMesh;
        mesh->set_material(ui_font_material());
        set_mesh(mesh, widget_slot_text);
    }
    qorMesh& mesh = *meshes[widget_slot_text];
    // A label whose text changes with every action goes to the dynamic buffers, as the font's own
    // text meshes do.
    if (text_mesh_flag) {
        mesh.draw_state.vertex_dynamic = 1;
        mesh.draw_state.index_dynamic = 1;
    }
    mesh.clear_geometry();
    mesh.mark_dirty();
    return mesh;
}

void qorWidget_base::update_text_mesh(float extent_out[2]) {
    qorMesh& mesh = empty_text_mesh();
    float size[2] = {0.0f, 0.0f};
    // Without a font the mesh stays empty, and the extent is just the text position with a height
    // of 0.
    if (const qorFont* f = font_or_ui_font(font))
        layout_text(*f, size, drawn_text(), text_position_y, text_size_x, text_size_y, mesh, 0xffffffff,
                    text_position_x, size_x, text_flags);
    extent_out[0] = size[0] + text_position_x;
    extent_out[1] = size[1];
    // The glyphs are laid in white and get the widget's colour here.
    set_color(colour);
}

// Sets the text whole if it fits between text_position_x and size_x, otherwise cuts four
// characters at a time from its end until the rest and three dots fit. Plain ASCII is measured by
// running sums, other text by measuring each candidate; both branches must choose the same cuts.
void qorWidget_base::set_text_shortened(const qorString& text) {
    const qorFont* f = font_or_ui_font(font);
    const std::string whole = text.c_str();
    // An ASCII text without markup (and short enough to be measured whole) measures as a running sum
    // over its characters: the text's width and each head's, its sum so far and the three dots', are the
    // same sums the measure of that text itself makes, found without decoding and measuring each cut.
    const bool plain = f && whole.size() + 3 <= static_cast<std::size_t>(max_text_codes) &&
                       std::none_of(whole.begin(), whole.end(), [](char c) {
                           return (static_cast<unsigned char>(c) & 0x80) != 0 || c == '<';
                       });
    if (plain) {
        const std::size_t count = whole.size();
        std::vector<float> running(count + 1, 0.0f);
        float w = 0.0f;
        for (std::size_t i = 0; i < count; ++i) {
            const auto c = static_cast<unsigned char>(whole[i]);
            // A tab goes back to the last quarter and then on by 0.4: from 0.3 it leads to 0.25 +
            // 0.4 = 0.65.
            w = c == '\t' ? std::floor(w * 4.0f) / 4.0f + 0.4f : w + f->char_advance(c);
            running[i + 1] = w;
        }
        const float scale = f->line_height * text_size_x / f->reference_width;
        const auto measure_fits = [&](float measure) {
            return measure * scale * 1.001f + text_position_x <= size_x;
        };
        if (measure_fits(running[count])) {
            set_text(text);
            return;
        }
        const float dot = f->char_advance('.');
        const auto head_fits = [&](std::size_t characters) {
            return measure_fits(running[characters] + dot + dot + dot);
        };
        // Ten characters give a last cut of 3, so the heads that can be chosen have 10, 6, 2 and 0
        // characters. The last one is not tested: if no other fits it is taken as it is.
        const std::size_t last_cut = count + 3 >= 5 ? (count + 3 - 5) / 4 + 1 : 0;
        std::size_t low = 0, high = last_cut;
        while (low < high) {
            const std::size_t mid = (low + high) / 2;
            // The minimum keeps the unsigned subtraction from wrapping when the cut is longer than
            // the text.
            if (head_fits(count - std::min(count, 4 * mid)))
                high = mid;
            else
                low = mid + 1;
        }
        set_text(qorString((whole.substr(0, count - std::min(count, 4 * low)) + "...").c_str()));
        return;
    }
    const auto fits = [&](const qorString& t) {
        // Without a font nothing can be measured, so the text counts as fitting and is set
        // unshortened.
        return !f || measure_text_width(*f, t, text_size_x) + text_position_x <= size_x;
    };
    if (fits(text)) {
        set_text(text);
        return;
    }
    // Where each character starts, so that cuts never split a UTF-8 sequence.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < whole.size(); ++i)
        if ((static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80) starts.push_back(i);
    const std::size_t count = starts.size();
    const auto head = [&](std::size_t characters) {
        // A head of the full length has no entry in starts, so it takes the whole string.
        std::string t = whole.substr(0, characters < count ? starts[characters] : whole.size());
        t += "...";
        return qorString(t.c_str());
    };
    // Cut k times four characters: the width falls as k grows, so the first k that fits is found by
    // halving; cutting stops once fewer than five characters (dots included) are left.
    const std::size_t last_cut = count + 3 >= 5 ? (count + 3 - 5) / 4 + 1 : 0;
    std::size_t low = 0, high = last_cut;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (fits(head(count - std::min(count, 4 * mid))))
            high = mid;
        else
            low = mid + 1;
    }
    set_text(head(count - std::min(count, 4 * low)));
}

float qorWidget_base::get_text_width() const {
    const qorFont* f = font_or_ui_font(font);
    return f ? measure_text_width(*f, display_text, text_size_x) : 0.0f;
}

// Adds glyphs to the text mesh without clearing it, unlike update_text_mesh, so several pieces can
// be laid side by side. They last until the next update_text_mesh, as display_text does not hold
// them.
void qorWidget_base::build_text_mesh(const qorString& text, float x, float y) {
    const qorFont* f = font_or_ui_font(font);
    if (!f) return;
    if (!meshes[widget_slot_text]) {
        auto* mesh = new qorMesh;
        mesh->set_material(ui_font_material());
        set_mesh(mesh, widget_slot_text);
    }
    float size[2];
    layout_text(*f, size, text, y, text_size_x, text_size_y, *meshes[widget_slot_text], 0xffffffff, x, size_x,
                0);
}

// Lays the text out twice: first to learn its extent, then again once size and baseline are known.
// The second pass is needed because both are inputs of the layout.
void qorWidget_base::fit_to_text() {
    if (!(text_flags & 0x100)) set_size(1.0f, 0.75f); // the layout gets the whole screen's width
    float extent[2];
    update_text_mesh(extent);
    // With flag 0x100 the width is fixed and the height alone follows the text.
    set_size(text_flags & 0x100 ? size_x : extent[0], extent[1]);
    // Measures the first line down from the top. A height of 0.02 with a text size of 0.02 puts it
    // at 0.02 - 0.0126 = 0.0074.
    text_position_y = extent[1] - 0.63f * text_size_y;
    update_text_mesh(extent);
}

void qorWidget_base::set_mesh(qorMesh* mesh, int slot) {
    // The widget takes ownership only when the slot is valid; otherwise the mesh stays the
    // caller's.
    if (slot < 0 || slot >= widget_mesh_slots) return;
    // Setting the mesh a slot already holds must not delete it.
    if (meshes[slot] != mesh) delete meshes[slot];
    meshes[slot] = mesh;
}

void qorWidget_base::set_mesh_at(qorMesh* mesh, int slot, float min_x, float min_y, float max_x,
                                 float max_y) {
    // Tested before the fit, so that a mesh which will not be taken is not reshaped either. A null
    // mesh passes through and empties the slot.
    if (slot < 0 || slot >= widget_mesh_slots) return;
    if (mesh) mesh->fit_to_rectangle({min_x, min_y, 0.0f}, {max_x, max_y, 0.0f});
    set_mesh(mesh, slot);
}

void qorWidget_base::set_mesh_fill(qorMesh* mesh, int slot) {
    // size_x and size_y serve as the far corner here, in line with how compute_extents sets them.
    set_mesh_at(mesh, slot, mesh_origin_x, mesh_origin_y, size_x, size_y);
}

bool qorWidget_base::on_mouse(std::uint32_t flags) {
    if ((flags & widget_mouse_entered) && !tooltip_text.is_empty()) {
        // If a tooltip is up, or the manager's timer is still under a tenth of a second, the new
        // one comes at once. Moving along a row of widgets thus does not wait a full second for
        // each.
        if (UI_manager.tooltip_mesh || UI_manager.tooltip_timer.get_elapsed_time() < 0.1001f) {
            show_tooltip();
        } else {
            hover_state = 1;
            hover_timer.restart();
        }
    }
    if (flags & widget_mouse_left) {
        // If another widget has already shown its tooltip this frame, the one on screen is no
        // longer this widget's and is left alone.
        if (hover_state == 2 && !UI_manager.tooltip_shown_this_frame) UI_manager.reset_tooltip(nullptr, true);
        hover_state = 0;
    }
    if (flags & widget_left_pressed) {
        // Two presses within 0.4 seconds make a double click, which is posted in addition to the
        // press itself.
        if (click_timer.get_elapsed_time() < 0.4f) {
            post_event(widget_event_double_click);
            click_timer.reset(1.0f); // a third press does not count again
        } else {
            click_timer.restart();
        }
    }
    // Posted before the step, because apply_value_step reads the new event bits.
    post_event(flags);
    apply_value_step();
    return false;
}

void qorWidget_base::apply_value_step() {
    if (step_event_mask & new_event_bits) {
        // Up wins if both bits are set. The value is changed first and limited afterwards: at an
        // int_max of 5, a step up goes to 6 and back to 5.
        if (step_mode & 0x1)
            ++int_value;
        else if (step_mode & 0x2)
            --int_value;
        if (int_value < int_min)
            int_value = int_min;
        else if (int_value > int_max)
            int_value = int_max;
        // A step asks for the top root to be closed even when the limit left the value as it was.
        if (step_mode & 0x3) UI_manager.close_top_root = 1;
    }
    // Cleared whether or not a step was made, so an event cannot cause a second step at a later
    // call.
    new_event_bits = 0;
}

void qorWidget_base::lose_focus() {
    // Another widget may have taken the focus in the meantime, and that must not be undone.
    if (UI_manager.focused == this) UI_manager.focused = nullptr;
}

void qorWidget_base::take_focus() {
    if (UI_manager.focused == this) return;
    // The old holder is told while it still has the focus, because its lose_focus acts only then.
    if (UI_manager.focused) UI_manager.focused->lose_focus();
    UI_manager.focused = this;
}

void qorWidget_base::set_text(const qorString& text) {
    // The size comes first, since the position below and the layout depend on it. A height of 0.04
    // gives a text size of 0.038 and a y of 0.036 - 0.0228 = 0.0132.
    if (text_flags & 0x2) text_size_x = text_size_y = 0.95f * size_y;
    display_text = text;
    if (text_flags & 0x1) {
        text_position_x = 0.0f;
        text_position_y = 0.9f * size_y - 0.6f * text_size_y;
    }
    if (text_flags & 0x200) {
        // Replaces the y just computed with one taken from the measured height.
        fit_to_text();
    } else {
        float extent[2];
        update_text_mesh(extent);
    }
    set_mesh_visible(widget_slot_text, true);
    // Set after the layout, which creates the text mesh if there was none.
    if (text_flags & 0x10000) meshes[widget_slot_text]->set_material(get_ui_font_outline_material());
}

qorString qorWidget_base::drawn_text() const {
    // display_text keeps the real text; the stars exist just for the layout, one for each unit of
    // its length.
    if (!password_mode) return display_text;
    qorString stars;
    for (int i = 0; i < display_text.length(); ++i)
        stars.append_char('*');
    return stars;
}
