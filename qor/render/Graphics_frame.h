// One frame of the graphics manager: the render contexts game code lists during a frame, the snapshot
// the drawing thread copies under the render-list lock, the render targets and the per-target depth
// bias, and what a frame that cannot be drawn still owes the main thread.
#pragma once

#include "qor/render/Render_context.h"

#include <cstdint>
#include <memory>
#include <vector>

class qorTexture;

// The snapshot has one spare record: a frame draws at most this many contexts.
constexpr int max_frame_contexts = 63;
// The 8-bit alpha colour format (its format-field code); contexts drawing into it get a depth bias.
constexpr std::int32_t texture_format_a8 = 28;
// Draw items are handed out from blocks of this many, kept for the program's life.
constexpr int draw_items_per_block = 256;

// The stages drawing a frame builds on.
class Frame_stages {
  public:
    virtual ~Frame_stages() = default;
    // False when the frame's geometry cannot be placed.
    virtual bool prepare_geometry(Render_context* snapshot, int count) = 0;
    // False when instancing had to be switched off.
    virtual bool gather_instances(Render_context* snapshot, int count) = 0;
    virtual void draw_context(Render_context& snapshot) = 0;
    // Binds the device's colour (face) and depth surfaces; none means the back buffer / default depth.
    virtual void bind_targets(qorTexture* colour, int face, qorTexture* depth) = 0;
    // How set_render_target waits for a target's texture to come back.
    virtual void sleep_ms(int milliseconds) = 0;
};

// Nothing to build on (the frame on its own): geometry and instancing succeed, nothing is drawn or
// bound, and a wait sleeps.
class No_frame_stages : public Frame_stages {
  public:
    bool prepare_geometry(Render_context*, int) override { return true; }
    bool gather_instances(Render_context*, int) override { return true; }
    void draw_context(Render_context&) override {}
    void bind_targets(qorTexture*, int, qorTexture*) override {}
    void sleep_ms(int milliseconds) override;
};

// The graphics manager's geometry, instancing and drawing, into the texture device's surfaces.
class Renderer_frame_stages : public No_frame_stages {
  public:
    bool prepare_geometry(Render_context* snapshot, int count) override;
    bool gather_instances(Render_context* snapshot, int count) override;
    void draw_context(Render_context& snapshot) override;
    void bind_targets(qorTexture* colour, int face, qorTexture* depth) override;
};

class Graphics_frame {
  public:
    std::vector<Render_context*> contexts; // this frame's list, in drawing order
    Render_context snapshot[max_frame_contexts + 1];
    int snapshot_count = 0;
    bool frame_ok = true;

    // The stages drawing builds on (none until install_renderer); they live at least as long as they
    // are set.
    Frame_stages& stages() const;
    void set_stages(Frame_stages& stages) { stages_ = &stages; }

    // Lists a context once: draw-last ones at the end in the order added, every other at the front.
    void add_render_context(Render_context& context);
    // After the hand-over (main thread): resets the listed contexts and empties the list.
    void clear_render_contexts();
    // Draws the frame, or only the given context (which is then reset, the list untouched).
    bool render_frame(Render_context* single_context = nullptr);
    // Makes the colour target (cube face, -1 none) and the depth target current; none: the back
    // buffer and the default depth surface.
    bool set_render_target(qorTexture* colour, qorTexture* depth, int face);
    // A mesh rendered into a context this frame: the context is listed (unless it is a snapshot
    // record) and gets a fresh item for the mesh.
    Draw_item* add_draw_item(Render_context& context, qorMesh* mesh);
    // Items handed out since the last clear.
    int draw_items_in_use() const { return current_block * draw_items_per_block + next_item; }
    // Makes this frame the renderer that add_draw_item reaches.
    void install();
    // install, with the graphics manager's stages: geometry, instancing and drawing.
    void install_renderer();
    // Back to no contexts and no stages (tests).
    void reset();

  private:
    void apply_depth_bias(const Render_context& source);
    Draw_item* take_draw_item();
    // Moves the snapshot's items into the drawing thread's own store (see render_frame).
    void take_over_snapshot_items();

    Frame_stages* stages_ = nullptr; // none

    // The main thread's items: handed out by add_draw_item, reused after every clear.
    std::vector<std::unique_ptr<Draw_item[]>> item_blocks_;
    int current_block = 0;
    int next_item = 0;
    // The drawing thread's copies of the items of the frame it draws.
    std::vector<std::unique_ptr<Draw_item[]>> drawn_blocks_;
};

extern Graphics_frame graphics_frame; // process-wide: the renderer's
