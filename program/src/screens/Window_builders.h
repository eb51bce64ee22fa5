// The small builders the window builds share, and the end of a mission start a screen prepared.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

class qorContainer_widget;
class qorScrollable_widget;
class qorScrollbar_widget;
class qorSimple_button;
class qorWidget_base;
struct Meta_mission;

// A plain text widget at (x, y), its text 0.7 of its height.
qorWidget_base* add_text_label(qorContainer_widget& container, const qorString& text, float x, float y,
                               float width, float height);
// A text-only menu button. At (-1, -1) with a text size of 0 it takes the definition container name +
// "_" + name; else it is placed there, its flags with 0x200 added, lit green. A text beginning with "ui_"
// is translated, any other shown as given.
qorSimple_button* add_text_button(qorContainer_widget& container, const char* name, const qorString& text,
                                  float x, float y, float text_size, std::uint32_t text_flags);
// The standard vertical scroll bar at (x, y).
qorScrollbar_widget* add_scroll_bar(qorContainer_widget& container, float x, float y, float width,
                                    float height);
// The area's content sized to its children; content shorter than the view is pinned to its top.
void fit_scroll_content(qorScrollable_widget& area);
