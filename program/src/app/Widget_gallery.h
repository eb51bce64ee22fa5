// The widget gallery (`--widgets`): every control of the UI kit on one window root over the scene
// viewer's scene, filled from the module: its item kinds in a scroll area, its factions in a list box,
// its scenes in a combo button; a slider drives a fill slider and a progress bar, a check box hides the
// list box, and "Close" takes the window away. The wheel scrolls the scroll area under the mouse.
#pragma once

#include <string>
#include <vector>

class qorCheck_box_widget;
class qorCombo_button;
class qorCombo_label_widget;
class qorFill_slider_widget;
class qorGame_button_widget;
class qorImage_button_widget;
class qorImage_widget;
class qorListbox;
class qorNumber_box;
class qorPopup;
class qorProgressbar_widget;
class qorSlider_widget;
class qorVertical_scrollable_widget;

struct Widget_gallery_lists {
    std::vector<std::string> item_kinds, factions, scenes;
};

struct Widget_gallery {
    qorPopup* root = nullptr; // owned by the UI manager
    qorVertical_scrollable_widget* item_kinds = nullptr;
    qorListbox* factions = nullptr;
    qorCombo_button* scenes = nullptr;
    qorCombo_label_widget* difficulty = nullptr;
    qorSlider_widget* slider = nullptr;
    qorFill_slider_widget* fill = nullptr;
    qorProgressbar_widget* progress = nullptr;
    qorNumber_box* count = nullptr;
    qorCheck_box_widget* hide_factions = nullptr;
    qorImage_widget* image = nullptr;
    qorImage_button_widget* image_button = nullptr;
    qorGame_button_widget* close = nullptr;
};

// Builds the gallery as the topmost UI root (the UI's packs and font loaded); the gallery lives until
// "Close" or a screen clear.
Widget_gallery& build_widget_gallery(const Widget_gallery_lists& lists);
// The gallery's frame after the UI's input step: the wheel, the slider, the check box and "Close".
void update_widget_gallery();
// The gallery while it is open, else null.
Widget_gallery* widget_gallery();
// The module's lists for the gallery.
Widget_gallery_lists module_gallery_lists();
// Opens the gallery over the scene viewer once its scene stands (install the viewer too).
void install_widget_gallery();
