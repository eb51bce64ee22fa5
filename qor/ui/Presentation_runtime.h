// A module presentation being shown: its overlays (widgets the presentation's triggers made, by id),
// the container new overlays go into, and its start time and duration on one of the clocks. The window
// that hosts it owns the runtime; the overlays belong to the window's widget tree. Script operations
// work on the runtime that current_presentation_runtime marks.
#pragma once

#include "qor/core/qorClock.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorContainer_widget;
class qorMaterial;
class qorMesh;
class qorWidget_base;
class qorScrollable_widget;

// Presentation events.
constexpr int presentation_event_load = -60;
constexpr int presentation_event_frame = -61;
constexpr int presentation_event_value = -62;
constexpr int presentation_event_mouse = -63;
constexpr int presentation_event_press = -64;

// An interface element of a hosting window: presentations with flag 0x1 go below the elements whose
// flag 0x1 is clear.
struct Window_element {
    qorWidget_base* widget = nullptr;
    std::uint32_t flags = 0;
};

class Presentation_runtime {
  public:
    std::vector<qorWidget_base*> overlays; // by overlay id; children of the root, not owned
    int presentation = -1;
    std::uint32_t flags = 0;
    int clock = application_clock;
    std::int64_t start_time = 0; // ticks of the clock at the show
    float duration = 1.0f;       // seconds after which a full-screen host ends the show
    qorContainer_widget* root = nullptr;
    int current_container = -1; // the scroll area overlay new overlays go into; -1 the root
    // Per overlay: its meshes follow their vertex animation (item pictures do not).
    std::vector<std::uint8_t> animated;

    Presentation_runtime() = default;
    ~Presentation_runtime();
    Presentation_runtime(const Presentation_runtime&) = delete;
    Presentation_runtime& operator=(const Presentation_runtime&) = delete;

    // Appends the widget, already attached, and answers its id.
    int add_overlay(qorWidget_base* widget);
    void set_current_container(int id) { current_container = id; }
    // Forgets every overlay (the widgets stay where they are) and stops being the current runtime.
    void clear_overlays();
    // The frame's events (-61, then the overlays' -62 to -64), the wheel and the animated meshes.
    void run_frame();
    float elapsed_seconds() const;
    // A full-screen host ends the show in the first frame whose elapsed time exceeds the duration.
    bool time_is_up() const { return presentation >= 0 && elapsed_seconds() > duration; }
    // The overlay, or null for an id outside the list.
    qorWidget_base* overlay(int id) const;
    // A scroll area overlay, or null.
    qorScrollable_widget* scroll_area(int id) const;

    // Creation: each attaches a new widget to the current container and answers its id.
    int add_text_overlay(const qorString& text, std::uint32_t text_flags);
    int add_image_overlay(int mesh);
    int add_button_overlay(const qorString& text, std::uint32_t text_flags);
    int add_image_button_overlay(int up_mesh, int down_mesh);
    int add_slider_overlay(int min, int max);
    int add_progress_overlay(int min, int max);
    int add_combo_button_overlay();
    int add_text_box_overlay();
    int add_toggle_button_overlay(int up_mesh, int down_mesh);
    int add_simple_text_box_overlay();
    int add_tableau_button_overlay(int mesh, int tableau, int value);
    int add_tableau_image_overlay(int mesh, int tableau, int value);
    int add_game_button_overlay(const qorString& text);
    int add_inventory_button_overlay(const qorString& text);
    int add_number_box_overlay(int min, int max);
    int add_listbox_overlay();
    int add_item_overlay(int item_kind);
    int add_combo_label_overlay();

    // Changes of an overlay by id; an id outside the list or a type an operation does not name
    // changes nothing.
    void set_overlay_text(int id, const qorString& text);
    void set_overlay_color(int id, std::uint32_t value);
    void set_overlay_alpha(int id, std::uint32_t value);
    void set_overlay_highlight_color(int id, std::uint32_t value);
    void set_overlay_highlight_alpha(int id, std::uint32_t value);
    void set_overlay_size(int id, float x, float y);
    void set_overlay_position(int id, float x, float y);
    void set_overlay_value(int id, std::int64_t value);
    // The range in fixed point: divided by the multiplier, which must not be 0.
    void set_overlay_range(int id, std::int64_t min, std::int64_t max, std::int32_t multiplier);
    void set_overlay_view_size(int id, float x, float y);
    // Three rotation rows of four floats.
    void set_overlay_mesh_rotation(int id, const float (&rows)[3][4]);
    void add_overlay_item(int id, const qorString& text);
    // The timed changes (opcodes 932-937 by kind 0-5) raise the duration to cover them.
    void animate_overlay(int id, int kind, float seconds, std::uint32_t value, float x, float y);
    void set_overlay_visible(int id, bool visible);
    void focus_overlay(int id);
    void set_overlay_tooltip(int id, const qorString& text);
    // Into a scroll area overlay's inner container, or the root for a negative container id.
    void move_overlay(int id, int container_id);
    void set_overlay_depth(int id, std::int64_t value);
    void set_overlay_button_mode(int id, std::int64_t a, std::int64_t b);
    // The scroll offset of a scroll area times the multiplier; false for another type.
    bool get_overlay_scroll(int id, std::int32_t multiplier, std::int64_t& out) const;
    void set_overlay_scroll(int id, std::int64_t value, std::int32_t multiplier);
    void set_overlay_material(int id, const qorString& name);

  private:
    qorContainer_widget* target_container() const;
    int attach(qorWidget_base* widget);
};

// Shows the presentation in the runtime inside a window: makes the root (the window container's name
// + "_presentation"), makes the runtime current, starts its time and fires -60. Answers the index.
int show_presentation_in_window(Presentation_runtime& runtime, qorContainer_widget& window, int presentation,
                                const std::vector<Window_element>* elements);

// The runtime in use, or null: a part of the interface, made and ended with the program's context.
extern Presentation_runtime*& current_presentation_runtime;
// Before the widgets of the screen are freed: the current runtime forgets its overlays and its root.
void forget_presentation_widgets();
