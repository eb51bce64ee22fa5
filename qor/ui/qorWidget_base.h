// The base of every element of the retained-mode UI: up to ten meshes drawn at the widget's absolute
// screen position, a display text, two colours, value ranges, event bits the owning window polls,
// timed animations on the application clock and a tooltip. UI units: x 0..1 left to right, y 0..0.75
// bottom to top; colours are ARGB words.
#pragma once

#include "qor/core/qorClock.h"
#include "qor/core/qorString.h"

#include <cstdint>

class qorFont;
class qorMesh;
class Render_context;

constexpr int widget_mesh_slots = 10;

// Mesh slot roles.
enum Widget_slot : int {
    widget_slot_background = 0,
    widget_slot_down = 3,
    widget_slot_up = 4,
    widget_slot_highlight = 5,
    widget_slot_text = 6,
    widget_slot_caret = 8,
};

// State flags.
constexpr std::uint32_t widget_hidden = 0x1;
constexpr std::uint32_t widget_disabled = 0x2;
constexpr std::uint32_t widget_size_to_children = 0x100;

// Event bits beyond the mouse flags.
constexpr std::uint32_t widget_event_activated = 0x10000;
constexpr std::uint32_t widget_event_cancel = 0x20000;
constexpr std::uint32_t widget_event_double_click = 0x40000;

// Mouse flags of on_mouse.
constexpr std::uint32_t widget_mouse_over = 0x1;
constexpr std::uint32_t widget_mouse_entered = 0x2;
constexpr std::uint32_t widget_mouse_left = 0x4;
constexpr std::uint32_t widget_left_pressed = 0x10;

// Animation indices; the order of the timers, durations and pending flags.
enum Widget_animation : int {
    anim_colour = 0,
    anim_alpha,
    anim_highlight_colour,
    anim_highlight_alpha,
    anim_scale,
    anim_position,
    anim_count
};

// Interpolates one colour byte and rounds with an exact .5 going down.
int interpolate_colour_byte(int start, int target, float t, float d);

class qorWidget_base;

// What the widgets that animate their scale by rescaling their meshes (images, image buttons, combo
// buttons, sliders) do differently from the base update.
struct Mesh_scaling_member {
    enum Colour_mode { colour_not_run, colour_into_meshes, colour_set_only };
    int slots[3] = {};
    int slot_count = 0;
    Colour_mode colour = colour_not_run;
    bool highlights = false; // the highlight animations run as in the base
    // Around the rescaling of the meshes; the new scale is stored after both.
    void (*before_scale)(qorWidget_base& widget, float x, float y) = nullptr;
    void (*after_scale)(qorWidget_base& widget, float x, float y) = nullptr;
    void (*before_alpha)(qorWidget_base& widget, std::uint32_t alpha) = nullptr;
};

class qorWidget_base {
  public:
    qorTimer click_timer;
    qorTimer anim_timers[anim_count];
    float anim_durations[anim_count];
    float position_target_x = 0.0f, position_target_y = 0.0f;
    float scale_target_x = 0.0f, scale_target_y = 0.0f;
    std::uint32_t colour_target = 0, alpha_target = 0, highlight_colour_target = 0,
                  highlight_alpha_target = 0;
    float position_start_x = 0.0f, position_start_y = 0.0f;
    float scale_start_x = 0.0f, scale_start_y = 0.0f;
    std::uint32_t colour_start = 0, alpha_start = 0, highlight_colour_start = 0, highlight_alpha_start = 0;
    std::uint8_t anim_pending[anim_count] = {};
    std::uint32_t event_bits = 0;
    std::uint32_t new_event_bits = 0;
    std::uint32_t step_event_mask = 0;
    std::uint32_t step_mode = 0;
    qorString tooltip_text;
    int hover_state = 0; // 0 none, 1 delay running, 2 tooltip shown by this widget
    qorTimer hover_timer;
    float scale_x = 1.0f, scale_y = 1.0f;
    float absolute_x = 0.0f, absolute_y = 0.0f;
    float position_x = 0.0f, position_y = 0.0f;
    float size_x = 0.0f, size_y = 0.0f;
    float mesh_origin_x = 0.0f, mesh_origin_y = 0.0f;
    std::uint32_t state_flags = 0;
    qorMesh* meshes[widget_mesh_slots] = {};
    // The visible flag of each slot's mesh; a new mesh starts visible.
    std::uint8_t mesh_visible[widget_mesh_slots] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::uint8_t highlighted = 0;
    std::uint8_t text_mesh_flag = 0; // the text mesh goes to the dynamic vertex and index buffers
    qorFont* font = nullptr;
    qorString display_text;
    float text_position_x = 0.005f, text_position_y = 0.0f;
    float text_size_x = 0.024f, text_size_y = 0.024f;
    std::uint8_t password_mode = 0;
    std::uint32_t text_flags = 0x11;
    std::uint32_t colour = 0xff000000;
    std::uint32_t highlight_colour = 0xff000000;
    qorWidget_base* parent = nullptr;
    qorWidget_base* selection_target = nullptr;
    int int_value = 0, int_min = 0, int_max = 1;
    float float_value = 0.0f, float_min = 0.0f, float_max = 1.0f;
    float depth_bias = 0.0f;

    qorWidget_base();
    // Hides the tooltip it shows and lets the UI manager forget it.
    virtual ~qorWidget_base();
    qorWidget_base(const qorWidget_base&) = delete;
    qorWidget_base& operator=(const qorWidget_base&) = delete;

    virtual void set_tooltip_text(const qorString& text) { tooltip_text = text; }
    virtual bool is_button() const { return false; }
    virtual void update_tooltip_timer();
    virtual void show_tooltip();
    virtual void assign_tooltip_text(const qorString& text) { tooltip_text = text; }
    virtual void set_password_mode(bool on) { password_mode = on ? 1 : 0; }
    virtual void update();
    virtual void compute_extents();
    virtual void animate_to_color(float duration, std::uint32_t target);
    virtual void animate_to_alpha(float duration, std::uint32_t target);
    virtual void animate_to_highlight_color(float duration, std::uint32_t target);
    virtual void animate_to_highlight_alpha(float duration, std::uint32_t target);
    virtual void animate_to_size(float duration, float x, float y);
    virtual void animate_to_position(float duration, float x, float y);
    void start_animation(int kind, float duration);
    // Draws the meshes; every drawn mesh takes the next depth. The clip corners are for containers.
    virtual void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                               float clip_max_x, float clip_max_y);
    virtual void set_int_value(int value) { int_value = value; }
    virtual int get_int_value() const { return int_value; }
    virtual void set_float_value(float value) { float_value = value; }
    virtual float get_float_value() const { return float_value; }
    virtual bool has_event(std::uint32_t bits) const { return (event_bits & bits) != 0; }
    virtual void clear_events() { event_bits = 0; }
    virtual bool take_event(std::uint32_t bits);
    virtual std::uint32_t post_event(std::uint32_t bits);
    virtual void set_step_events(std::uint32_t mask) { step_event_mask = mask; }
    virtual void set_step_mode(std::uint32_t mode) { step_mode = mode; }
    virtual void add_step_mode(std::uint32_t mode) { step_mode |= mode; }
    virtual void on_child_resized(qorWidget_base* /*child*/) {}
    virtual void on_moved() {}
    virtual void set_size(float x, float y);
    virtual void set_mesh_origin(float x, float y);
    virtual void set_text_size(float x, float y);
    virtual void set_text_position(float x, float y);
    virtual void set_text_flags(std::uint32_t flags);
    virtual void add_text_flags(std::uint32_t flags);
    virtual void set_mesh_at(qorMesh* mesh, int slot, float min_x, float min_y, float max_x, float max_y);
    virtual void set_mesh_fill(qorMesh* mesh, int slot);
    virtual void set_mesh(qorMesh* mesh, int slot);
    // Rebuilds the mesh over the rectangle (qorMesh::stretch_vertically) and puts it into the slot.
    virtual void set_mesh_keep_aspect(qorMesh* mesh, int slot, float min_x, float min_y, float max_x,
                                      float max_y);
    // Three-piece skins of resource meshes (copied) into one slot: the ends keep their proportions at
    // the band's thickness, the middle fills the rest. Each answers the built length.
    virtual float set_vertical_frame(int slot, const char* bottom, const char* middle, const char* top,
                                     float lx, float ly, float ux, float uy);
    virtual float set_horizontal_frame(int slot, const char* left, const char* middle, const char* right,
                                       float lx, float ly, float ux, float uy);
    // Four edges of thickness t inside the rectangle, corners left open.
    virtual void set_box_frame(int slot, const char* horizontal, const char* vertical, float lx, float ly,
                               float ux, float uy, float thickness);
    virtual bool on_mouse(std::uint32_t flags);
    virtual void apply_value_step();
    virtual void lose_focus();
    virtual void take_focus();
    virtual void set_color(std::uint32_t value) { colour = value; }
    virtual void set_highlight_color(std::uint32_t value) { highlight_colour = value; }
    // Rebuilds the text mesh (slot 6) from the display text; extent_out receives (width + text x,
    // height). Without a font the mesh stays empty.
    virtual void update_text_mesh(float extent_out[2]);
    virtual void set_font(qorFont* new_font);
    virtual void set_text(const qorString& text);
    // The text, or when it is wider than the widget (its margin counted) its longest head, cut by four
    // characters at a time, that fits with "..." after it.
    void set_text_shortened(const qorString& text);
    virtual void get_text(qorString& out) const { out = display_text; }
    // The display text's width in the widget's font at its text size.
    virtual float get_text_width() const;
    // Appends a text laid out at (x, y) to the text mesh, band x to the widget width, white, no flags.
    virtual void build_text_mesh(const qorString& text, float x, float y);
    virtual void hide() { state_flags |= widget_hidden; }
    virtual void show() { state_flags &= ~widget_hidden; }
    virtual void disable() { state_flags |= widget_disabled; }
    virtual void enable() { state_flags &= ~widget_disabled; }
    virtual int get_widget_type() const { return 0; }
    // Forgets the materials of its meshes (and its children's) without counting.
    virtual void drop_material_links();
    // What a definition's "_width" (simple text boxes) and "_frame_thickness" (tables) set.
    virtual void set_definition_width(float /*width*/) {}
    virtual void set_frame_thickness(float /*thickness*/) {}

    void set_position(float x, float y);
    // The text as drawn: one '*' per byte in password mode.
    qorString drawn_text() const;
    // Slots outside 0-9 answer none.
    qorMesh* mesh_at(int slot) const;
    void set_mesh_visible(int slot, bool visible);

  protected:
    // The text mesh (slot 6), made with the UI font material on first use, emptied for a new layout.
    qorMesh& empty_text_mesh();
    // Steps 4 to 6 of a text change: a widget that follows its text is resized to it.
    void fit_to_text();
    // The tooltip timer, then the animations applied to the member's meshes; the position moves
    // without the centring of the text flags. Answers whether the scale, a colour or an alpha changed.
    bool run_mesh_scaling_update(const Mesh_scaling_member& member);
    // The current value of a running animation, or its target once when it ended with its flag set;
    // false when it has nothing to apply.
    bool scale_animation_value(float& x, float& y);
    bool colour_animation_value(int index, std::uint32_t& value);
    bool position_animation_value(float& x, float& y, bool centring);

  private:
    bool run_animations();
};
