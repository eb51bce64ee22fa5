// The font data reader on arbitrary bytes, then a text laid out in the font it gave: every size it
// keeps is positive, and no glyph it reads puts a NaN into a text mesh.
#include "qor/core/Engine_log.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMesh.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qorFont font;
    if (!font.read_xml(reinterpret_cast<const char*>(data), size, "font_data.xml")) return 0;
    if (font.texture_width <= 0 || font.texture_height <= 0 || font.font_size <= 0) std::abort();
    const std::uint32_t text[] = {'A', ' ', 0x416, '\t', 'z', '<', 'b', '>', 9000, '\n', 0x10FFFF, 'q'};
    Text_layout_box box;
    box.size_x = box.size_y = 0.02f;
    box.left = 0.0f;
    box.right = 0.3f;
    box.flags = text_wrap;
    qorMesh mesh;
    const Text_extent extent = lay_out_text(font, text, static_cast<int>(std::size(text)), box, mesh);
    (void)extent;
    for (const qorMesh_position& p : mesh.get_positions())
        if (std::isnan(p.base.x) || std::isnan(p.base.y)) std::abort();
    Engine_log.clear();
    return 0;
}
