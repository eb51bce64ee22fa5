// Text a player or a module gives the UI, laid out: the first bytes choose the text flags and the band,
// the rest is the text. The layout must stay inside the mesh's limits and give finite extents.
#include "qor/core/Localisation.h"
#include "qor/core/qorString.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Text_layout.h"

#include "fuzz/fuzz_font.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qorFont font = make_fuzz_font();
    if (size < 4) return 0;
    const std::uint32_t flags = static_cast<std::uint32_t>(data[0]) |
                                static_cast<std::uint32_t>(data[1]) << 8 |
                                static_cast<std::uint32_t>(data[2]) << 16;
    const float band = static_cast<float>(data[3]) / 255.0f;
    qorString text;
    text.append_bytes(data + 4, static_cast<int>(size - 4));

    std::uint32_t codes[2048];
    const int count = decode_utf8(text, codes, 2048);
    for (int i = 0; i < count; ++i)
        if (codes[i] > 0x10FFFF || (codes[i] >= 0xD800 && codes[i] <= 0xDFFF)) std::abort();

    qorMesh mesh;
    float out[2];
    layout_text(font, out, text, 0.7f, 0.02f, 0.02f, mesh, 0xffffffff, 0.1f, 0.1f + band, flags);
    if (!std::isfinite(out[0]) || !std::isfinite(out[1])) std::abort();
    if (mesh.get_vertices().size() > 65535) std::abort();
    for (const qorMesh_position& p : mesh.get_positions())
        if (!std::isfinite(p.base.x) || !std::isfinite(p.base.y)) std::abort();
    return 0;
}
