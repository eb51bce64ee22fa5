// A live 3D scene inside the UI: at each draw the widget points its own view at its screen rectangle
// and has the scene render into it. The owner sets the scene (and the view's camera); without a scene
// the widget draws nothing.
#pragma once

#include "qor/render/Render_context.h"
#include "qor/ui/qorWidget_base.h"

class qorScene;

class qorScene_widget : public qorWidget_base {
  public:
    qorScene* scene = nullptr; // not owned
    Render_context view;
    std::uint8_t skip_once = 0; // the next draw is skipped

    qorScene_widget();
    ~qorScene_widget() override;

    void update() override {} // no tooltip, no animations
    // The resources went first (at exit): the view forgets its targets and its meshes' materials.
    void drop_material_links() override;
    void update_meshes(Render_context& context, float& depth, float clip_min_x, float clip_min_y,
                       float clip_max_x, float clip_max_y) override;
    // The view's pixel rectangle for the widget's place on a screen of W x H pixels.
    static Render_viewport viewport_for(float x, float y, float w, float h, int screen_width,
                                        int screen_height);
};
