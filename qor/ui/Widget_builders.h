// The builders every window makes its screen from: a root, plain widgets with a mesh, skinned push
// buttons of several families, labels, tableau pictures and a background quad. Each places its widget
// explicitly or, when every placement argument holds its absent value (-1 for x and y, 0 for sizes and
// text sizes), by the definition container name + "_" + name; captions beginning with "ui_" are
// translated where noted. Every builder but the root and the quad adds its widget to the container.
#pragma once

#include "qor/core/qorString.h"

class qorContainer_widget;
class qorGame_button_widget;
class qorMesh;
class qorPopup;
class qorSimple_button;
class qorText_box;
class qorWidget_base;

// A popup a hair larger than the screen, the topmost UI root; stops the frame's remaining input.
qorPopup* add_window_root(const char* name, bool with_background);
// A plain widget with a copy of the mesh in slot 0, stretched unless the size is (0, 0).
qorWidget_base* add_widget(qorContainer_widget& container, const char* name, const char* mesh_name, float x,
                           float y, float width, float height);
// The same with a picture the caller made (the widget takes it; none when null).
qorWidget_base* add_picture_widget(qorContainer_widget& container, const char* name, qorMesh* picture,
                                   float x, float y, float width, float height);
qorSimple_button* add_square_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                    float size);
qorSimple_button* add_board_button(qorContainer_widget& board, const qorString& text, float x, float y,
                                   float width, float height);
// Translated.
qorText_box* add_party_button(qorContainer_widget& container, const char* name, const qorString& text,
                              float x, float y, float text_size);
// Game buttons sized by the text size; translated.
qorGame_button_widget* add_defined_longer_button(qorContainer_widget& container, const char* name,
                                                 const qorString& text, float x, float y, float text_size);
qorGame_button_widget* add_defined_medium_button(qorContainer_widget& container, const char* name,
                                                 const qorString& text, float x, float y, float text_size);
// Translated.
qorWidget_base* add_order_label(qorContainer_widget& container, const char* name, const qorString& text,
                                float x, float y, float text_size);
// The tableau material's picture for the object in slot 0 (none while no tableau service is hooked).
qorWidget_base* add_tableau_widget(qorContainer_widget& container, const char* name, int tableau, int object,
                                   float x, float y, float width, float height);

// A push button (c h, h) with the meshes scaled by h / d in slots 4 and 3 and its caption (not
// translated) at 0.65 h, shrunk to fit c h less the margin h e / d.
qorSimple_button* add_game_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                  float h, const char* normal_mesh, const char* pressed_mesh, float c,
                                  float d, float e);
qorSimple_button* add_longer_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                    float h);
qorSimple_button* add_short_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                   float h);
qorSimple_button* add_medium_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                    float h);
qorSimple_button* add_dialog_button(qorContainer_widget& container, const qorString& text, float x, float y,
                                    float h, float c, float d);
qorSimple_button* add_party_member_button(qorContainer_widget& container, const qorString& text, float x,
                                          float y, float h, float c, float d);
qorSimple_button* add_left_arrow_button(qorContainer_widget& container, float x, float y, float h, float c,
                                        float d);
qorSimple_button* add_right_arrow_button(qorContainer_widget& container, float x, float y, float h, float c,
                                         float d);
qorSimple_button* add_restore_game_button(qorContainer_widget& container, const qorString& text, float x,
                                          float y, float h, float d);

// A new mesh of the material "background": one rectangle (w, h) from the origin, its texture repeated
// twice per unit, in the colour. The caller puts it into a widget.
qorMesh* make_background_quad(float width, float height, std::uint32_t colour);
