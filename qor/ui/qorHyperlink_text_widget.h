// A multi-line text whose tagged passages are links to game objects: "<trp=12>captain</trp>" draws
// "captain" blue, red under the mouse, and a click on it posts 0x10000; the owner then reads the kind
// and object id of the clicked rectangle. Any tag closes an open link; a link wrapped over several
// lines has one rectangle per line, all with its link index.
#pragma once

#include "qor/core/qorVector.h"
#include "qor/ui/qorWidget_base.h"

#include <vector>

// Link kinds.
enum Hyperlink_kind : int {
    link_troop = 1,     // "trp="
    link_faction = 2,   // "fac="
    link_party = 3,     // "p="
    link_quest = 4,     // "qst="
    link_info_page = 5, // "ip=" and every other tag
};

constexpr std::uint32_t hyperlink_text_colour = 0xff000000;
constexpr std::uint32_t hyperlink_link_colour = 0xff0000ff;
constexpr std::uint32_t hyperlink_hover_colour = 0xffff0000;

class qorHyperlink_text_widget : public qorWidget_base {
  public:
    // One entry per link rectangle, relative to the widget: the pen where it starts (on the baseline)
    // and where it ends (0.9 of a line above the baseline).
    std::vector<qorVector> rect_starts;
    std::vector<qorVector> rect_ends;
    std::vector<int> kinds;
    std::vector<int> object_ids;
    std::vector<int> link_indices;
    int hovered_link = -1;
    int clicked_rect = -1;

    bool on_mouse(std::uint32_t flags) override;
    void update_text_mesh(float extent_out[2]) override;
    // The rectangle under a UI point (layout x), or -1.
    int rect_at(float x, float y) const;
};

// The kind a tag's text (between "<" and ">") opens, and its object id: the number after the first '='
// as atoi reads it, saturated at the int limits.
int hyperlink_kind(const std::uint32_t* tag, int length);
int hyperlink_object_id(const std::uint32_t* tag, int length);
