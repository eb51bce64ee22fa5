// The widget gallery (`--widgets`): every control of the UI kit on one window root over the scene
// viewer's scene, filled from the module, on three pages behind tabs. The controls: its item kinds in a
// scroll area, its factions in a list box, its scenes in a combo button; a slider drives a fill slider
// and a progress bar, a check box hides the list box. The troops: a table sorted by header clicks, an
// info page whose troop links select rows, the scene seen from above. The inventory: the player's
// equipment panel and item grid, a pressed slot naming its item. "Close" takes the window away; the
// wheel scrolls the scroll area under the mouse.
#pragma once

#include "qor/ui/qorInventory_widgets.h"

#include <memory>
#include <string>
#include <vector>

class qorCheck_box_widget;
class qorCombo_button;
class qorCombo_label_widget;
class qorFill_slider_widget;
class qorGame_button_widget;
class qorHyperlink_text_widget;
class qorImage_button_widget;
class qorImage_widget;
class qorListbox;
class qorNumber_box;
class qorPopup;
class qorProgressbar_widget;
class qorScene_widget;
class qorSlider_widget;
class qorTab_widget;
class qorTable_widget;
class qorVertical_scrollable_widget;

struct Gallery_troop {
    std::string name;
    int level = 1;
    bool hero = false;
    int experience = 0;
    int hit_points = 0, max_hit_points = 0;
};

struct Widget_gallery_lists {
    std::vector<std::string> item_kinds, factions, scenes;
    std::vector<Gallery_troop> troops; // in troop order: a link's troop id is the index
    std::string info_page;             // a text with troop links
    // The player troop's items by slot ("" for none) and its inventory capacity.
    std::vector<std::string> equipment, inventory;
    int inventory_capacity = 0;
};

// Page ids of the tabs.
constexpr int gallery_controls_page = 13;
constexpr int gallery_troops_page = 14;
constexpr int gallery_inventory_page = 15;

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

    qorTab_widget* tabs = nullptr;
    int page = gallery_controls_page;
    qorContainer_widget* pages[3] = {}; // controls, troops, inventory
    qorTable_widget* troops = nullptr;
    qorHyperlink_text_widget* info = nullptr;
    qorScene_widget* scene_view = nullptr;
    std::unique_ptr<Inventory_screen> inventory;
    qorVertical_scrollable_widget* item_grid = nullptr;
    qorWidget_base* item_label = nullptr; // names the item of the slot pressed last
    std::vector<std::string> equipment, items;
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
// Opens the gallery on a page over the scene viewer once its scene stands (install the viewer too).
void install_widget_gallery(int page = gallery_controls_page);
// The page id of a name (controls, troops, inventory); -1 for any other.
int gallery_page_of(const char* name);
// Turns the gallery to a page, as its tab would.
void show_gallery_page(Widget_gallery& g, int page);

// A white label of the gallery's text size.
qorWidget_base* gallery_label(qorContainer_widget& root, const char* text, float x, float y);
// The pages behind the tabs (Widget_gallery_pages.cpp).
void build_gallery_tabs(Widget_gallery& g);
void build_troops_page(Widget_gallery& g, const Widget_gallery_lists& lists);
void build_inventory_page(Widget_gallery& g, const Widget_gallery_lists& lists);
// A tab pressed, a link clicked, a slot pressed; the scene view follows the viewer.
void update_gallery_pages(Widget_gallery& g);
