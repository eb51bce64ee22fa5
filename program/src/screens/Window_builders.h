// The small builders the window builds share, and the end of a mission start a screen prepared.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

class qorCheck_box_widget;
class qorContainer_widget;
class qorScrollable_widget;
class qorScrollbar_widget;
class qorSimple_button;
class qorTable_widget;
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
// A check box; placed and translated as a text button is. Its mark is sized by the text size.
qorCheck_box_widget* add_check_box(qorContainer_widget& container, const char* name, const qorString& text,
                                   float x, float y, float text_size);
// A table in black text; placed as a text button is, explicitly with its flags and 0x4000, its text size,
// size and row height.
qorTable_widget* add_table(qorContainer_widget& container, const char* name, float x, float y, float width,
                           float height, float text_size, std::uint32_t text_flags, float row_height);
// The standard vertical scroll bar at (x, y).
qorScrollbar_widget* add_scroll_bar(qorContainer_widget& container, float x, float y, float width,
                                    float height);
// The area's content sized to its children; content shorter than the view is pinned to its top.
void fit_scroll_content(qorScrollable_widget& area);

class qorMesh;

// The screen rectangle full-screen pictures are fitted to.
constexpr float screen_picture_top = 0.7505f;
constexpr std::uint32_t missing_picture_grey = 0xFFBBBBBB;

// The picture in the widget's slot 0, fitted to the screen rectangle (null: nothing changes).
void set_screen_background(qorWidget_base& widget, qorMesh* mesh);
// A copy of the resource mesh, null when the packs have none of that name.
qorMesh* find_resource_mesh_copy(const char* name);
// A copy of the module mesh "mesh_" + key (meshes.txt), null when the module has none.
qorMesh* find_module_mesh_copy(const char* key);
// The plain grey quad that stands in for a missing picture.
qorMesh* make_missing_picture();
// The screens' common backdrop "load_menu_back_a" in slot 0; when the packs lack it, the warning and
// the grey quad. False when it was missing.
bool set_load_menu_background(qorWidget_base& widget);
// The module's picture "mesh_" + key, else the resource mesh fallback with a log line, else a warning
// and the grey quad. The log line and the warning are given once per `reported` flag.
void set_module_background(qorWidget_base& widget, const char* key, const char* fallback, bool& reported);
// The game's logo "game_logo" (mesh "tessaran_logo"), placed by its layout definition.
qorWidget_base* add_game_logo(qorContainer_widget& container);
// A widget's click of this frame (the event is taken); false for null.
bool took_click(qorWidget_base* widget);

// A tableau picture fitted to the screen's shape: on a screen wider than 4:3 (or in the scaled layout)
// its slot 0 mesh is narrowed to the tableau's 4:3 width, and with centre it is moved to the middle of
// the tableau's rectangle. Nothing for a missing widget, an index outside the table or a rectangle
// that does not start at x 0.
void fit_tableau_image(qorWidget_base* picture, int tableau, bool centre);
