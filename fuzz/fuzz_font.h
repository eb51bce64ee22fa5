// A font of plain glyphs for the targets that lay text out: codes 33-511 ink a quad half a text size
// wide, a blank inks nothing; one code past the direct glyphs has a glyph of its own.
#pragma once

#include "qor/render/qorFont.h"

inline qorFont make_fuzz_font() {
    qorFont font;
    font.reference_width = font.reference_height = 1.0f;
    for (int c = 33; c < font_direct_glyphs; ++c)
        font.glyphs[c] = {0.0f, 0.0f, 0.5f, 1.0f, 0.05f, 1.0f, 0.5f};
    font.glyphs[static_cast<int>(' ')] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f};
    font.extra_glyphs[0x416] = font.glyphs[static_cast<int>('A')];
    return font;
}
