/*
 * Adapts the widget kit's separate arguments to the box the shared layout core takes, and picks a
 * fallback font.
 */
#include "qor/ui/Text_layout.h"

#include "qor/core/qorString.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorFont.h"

// The font must exist; callers resolve a null one first with font_or_ui_font.
void layout_text(const qorFont& font, float size_out[2], const qorString& text, float top_y, float sx,
                 float sy, qorMesh& mesh, std::uint32_t colour, float left, float right, std::uint32_t flags,
                 const Text_image_placer& markup) {
    Text_layout_box box;
    box.size_x = sx;
    box.size_y = sy;
    box.y = top_y;
    box.left = left;
    box.right = right;
    box.flags = flags;
    box.colour = colour;
    const Text_extent extent = lay_out_text(font, text, box, mesh, markup);
    size_out[0] = extent.width;
    size_out[1] = extent.height;
}

const qorFont* font_or_ui_font(const qorFont* font) {
    return font ? font : ui_font;
}
