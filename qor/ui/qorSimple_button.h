// Clickable image buttons: a push button fires on release over it, a toggle flips on press. Slot 4 is
// the normal image, 3 the pressed one, 5 the highlight.
#pragma once

#include "qor/ui/qorWidget_base.h"

// A widget whose highlight colour and highlight image show under the mouse.
class qorButton_base : public qorWidget_base {
  public:
    bool is_button() const override { return true; }
};

// Mode bits.
constexpr int button_toggle = 0x1;
constexpr int button_stays_on = 0x2; // with toggle: a toggle that is on ignores clicks

class qorSimple_button : public qorButton_base {
  public:
    int up = 0;      // the normal image shows (computed at every draw)
    int pressed = 0; // the left button went down on it and has not been released or left
    int mode = 0;

    qorSimple_button() { highlighted = 0; }

    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    bool on_mouse(std::uint32_t flags) override;
    void hide() override;
    void disable() override;
    int get_widget_type() const override { return 1; }
};
