// Widgets whose meshes are pictures: an image, a push or toggle button drawn from two pictures, and the
// skinned game button whose caption is fitted to its width. The images animate their scale by
// rescaling their meshes.
#pragma once

#include "qor/ui/qorSimple_button.h"

class qorImage_widget : public qorWidget_base {
  public:
    void update() override;
    int get_widget_type() const override { return 4; }
};

class qorImage_button_widget : public qorSimple_button {
  public:
    void update() override;
    int get_widget_type() const override { return 9; }
};

class qorGame_button_widget : public qorSimple_button {
  public:
    int narrow_caption = 0; // the caption may use only 0.58 of the width

    // Sizes the caption to 0.65 of the height, smaller when it is wider than the room it has.
    void set_text(const qorString& text) override;
    int get_widget_type() const override { return 10; }
};
