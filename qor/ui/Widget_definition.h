// Widget layout from the module's game variables: the keys named N "_text_color", N "_position_x" and
// so on, applied to an already constructed widget.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

class qorMaterial;
class qorMesh;
class qorWidget_base;

// Applies every key of the definition N present in the game variables; warns once the UI font is
// ready when none is.
void apply_widget_definition(qorString name, qorWidget_base* widget);

// A value of outside input read as a float: what atof reads, 0 for anything not finite.
float definition_float(const char* value);
// A value of outside input read as hexadecimal (colours as AARRGGBB): what sscanf's "%x" reads, 0 when
// it reads nothing.
std::uint32_t definition_hex(const char* value);

// The materials "ui_font_background" and "ui_font_outline", looked up once and cached.
qorMaterial* get_ui_font_background_material();
qorMaterial* get_ui_font_outline_material();
// "ui_font" and "matte"; none while no pack is loaded (a message may come before the packs).
qorMaterial* ui_font_material();
qorMaterial* matte_material();

// A copy of a resource mesh the caller owns (the fall-back mesh with a warning when it is missing).
qorMesh* copy_ui_mesh(const char* name);
// A game variable read as a float; 0 when the key is absent.
float ui_game_variable(const char* key);
// A game variable read as hexadecimal (colours as AARRGGBB); 0 when absent or not hexadecimal.
std::uint32_t ui_game_variable_hex(const char* key);
// A caption that begins with "ui_" is a key of the language's texts; any other is shown as given.
qorString ui_translated(const qorString& text);
