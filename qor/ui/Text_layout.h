// The UI's text layout: the font's one line-breaking core (qor/render/Text_mesh.h) with the widget
// kit's arguments.
#pragma once

#include "qor/render/Text_mesh.h"

#include <cstdint>

class qorFont;
class qorMesh;
class qorString;

// Appends the glyph quads of the text to the mesh: the first baseline at top_y, text size (sx, sy),
// lines inside left..right, the text flags of the kit. size_out receives the laid-out width and height.
// Markup tags ("<" up to the next ">") are measured and drawn as nothing; the markup hooks, when given,
// see them (image tags otherwise place nothing).
void layout_text(const qorFont& font, float size_out[2], const qorString& text, float top_y, float sx,
                 float sy, qorMesh& mesh, std::uint32_t colour, float left, float right, std::uint32_t flags,
                 const Text_image_placer& markup = {});

// The font a widget names, or the UI font (null while no font is loaded).
const qorFont* font_or_ui_font(const qorFont* font);
