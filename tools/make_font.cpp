// Renders the bundled UI font with FreeType into "<folder>/Textures/font.dds" (white glyphs, coverage in
// alpha, with its mip chain) and describes it in "<folder>/Data/font_data.xml", its attributes chosen
// so that the engine's glyph formula gives each glyph's exact rectangle. "font_background.dds" has the
// same layout with every glyph's ink spread into a soft halo: the message log draws its lines' copy
// through it under the text, a dark rim that keeps white text readable on a light ground.
//     make_font <font file> <output folder>
#include "platform/system/User_folders.h"
#include "qor/render/Dds_file.h"
#include "qor/core/Context_parts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int atlas_size = 1024;
constexpr int pixel_size = 40; // the em, in texels
constexpr int font_size = 50;  // texels per unit of text size; lines step 0.9 of it
constexpr int gap = 2;         // empty texels between glyphs, so filtering never reaches a neighbour
constexpr int margin = 4;      // empty texels around a glyph's ink in its rectangle: room for the halo
constexpr int halo = margin;   // how far the halo spreads from the ink, in texels
// The halo is solid up to about a pixel from the ink at the message log's text size (a texel is a third
// of a pixel there), so light text keeps a dark rim on a light page; only its last texel fades.
constexpr float halo_strength = 2.5f;

// Opaque white blocks that meshes drawn with the font's material sample for a plain colour: the
// navigation mesh's faces take texture coordinates (0.045, 0.275), the UI's plain quads (the frame-time
// graph, line quads, the map's list backing) (0.78, 0.45); each wide enough that the smaller mip levels
// stay white around its point. Rows count from the top here, v from the bottom.
struct White_block {
    int x0, y0;
};
constexpr int white_size = 32;
constexpr White_block white_blocks[] = {{30, 726}, {783, 547}};

// The block a rectangle at (x, y) of that size meets (with the gap), or none.
const White_block* meets_white_block(int x, int y, int w, int h) {
    for (const White_block& b : white_blocks)
        if (x < b.x0 + white_size + gap && x + w + gap > b.x0 && y < b.y0 + white_size + gap &&
            y + h + gap > b.y0)
            return &b;
    return nullptr;
}

// ASCII, Latin-1, Latin Extended-A (the Turkish letters among them) and Cyrillic.
const std::pair<unsigned, unsigned> code_ranges[] = {{32, 126}, {160, 255}, {256, 383}, {0x400, 0x45F}};

struct Glyph_entry {
    unsigned code = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the rectangle in the atlas, rows from the top
    int leading = 0;                    // pen advance before the rectangle
    int top = 0;                        // of the rectangle above the baseline
    int trailing = 0;                   // pen advance from the rectangle's left edge on
};

bool write(const std::string& path, std::string_view bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (platform::replace_file(path, bytes)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

// The atlas with its mip chain, A8R8G8B8, rows top first (the glyph table counts v from the bottom;
// the vertex buffers turn it round).
Texture_image make_texture(const std::vector<std::uint8_t>& coverage) {
    Texture_image image;
    image.format = platform::tf_a8r8g8b8;
    image.width = image.height = atlas_size;
    image.faces = 1;
    std::vector<std::uint8_t> level = coverage;
    for (int size = atlas_size;; size /= 2) {
        for (std::uint8_t a : level) {
            const std::uint8_t pixel[4] = {0xFF, 0xFF, 0xFF, a};
            image.bytes.insert(image.bytes.end(), pixel, pixel + 4);
        }
        ++image.levels;
        if (size == 1) break;
        const int half = size / 2;
        std::vector<std::uint8_t> next(static_cast<std::size_t>(half) * half);
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < half; ++x) {
                const auto at = [&](int dx, int dy) {
                    return level[static_cast<std::size_t>(2 * y + dy) * size + 2 * x + dx];
                };
                next[static_cast<std::size_t>(y) * half + x] =
                    static_cast<std::uint8_t>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
            }
        level = std::move(next);
    }
    return image;
}

// Each glyph's ink spread within its rectangle: a texel takes the most ink within the halo's reach,
// fading with the distance and saturating near the ink, so the halo is dense with a soft edge. The
// white block stays as it is.
std::vector<std::uint8_t> halo_coverage(const std::vector<std::uint8_t>& coverage,
                                        const std::vector<Glyph_entry>& glyphs) {
    std::vector<std::uint8_t> out = coverage;
    for (const Glyph_entry& g : glyphs)
        for (int y = g.y0; y < g.y1; ++y)
            for (int x = g.x0; x < g.x1; ++x) {
                float most = 0.0f;
                for (int dy = -halo; dy <= halo; ++dy)
                    for (int dx = -halo; dx <= halo; ++dx) {
                        const int sx = x + dx, sy = y + dy;
                        if (sx < g.x0 || sy < g.y0 || sx >= g.x1 || sy >= g.y1) continue;
                        const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
                        if (d > static_cast<float>(halo) + 0.5f) continue;
                        const float fade = 1.0f - d / (static_cast<float>(halo) + 1.0f);
                        most =
                            std::max(most, coverage[static_cast<std::size_t>(sy) * atlas_size + sx] * fade);
                    }
                out[static_cast<std::size_t>(y) * atlas_size + x] =
                    static_cast<std::uint8_t>(std::min(255.0f, most * halo_strength + 0.5f));
            }
    return out;
}

std::string font_xml(const std::vector<Glyph_entry>& glyphs) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<!-- DejaVu Sans, rendered at build time; see data/README.md for its licence. -->\n";
    xml += "<font_data width=\"" + std::to_string(atlas_size) + "\" height=\"" + std::to_string(atlas_size) +
           "\" padding=\"0\" font_size=\"" + std::to_string(font_size) +
           "\" font_scale=\"100\" line_spacing=\"100\">\n  <FontDetails>\n";
    for (const Glyph_entry& g : glyphs) {
        // u0 = (u - 4) / W, u1 = (w + 6) / W, v1 = (H - v + 4) / H, v0 = (H - h - 6) / H with padding 0.
        char line[256];
        std::snprintf(
            line, sizeof line,
            "    <glyph code=\"%u\" u=\"%d\" v=\"%d\" w=\"%d\" h=\"%d\" preshift=\"%d\" yadjust=\"%d\" "
            "postshift=\"%d\"/>\n",
            g.code, g.x0 + 4, g.y0 + 4, g.x1 - 6, g.y1 - 6, g.leading + 4, g.top - 4, g.trailing - 4);
        xml += line;
    }
    xml += "  </FontDetails>\n</font_data>\n";
    return xml;
}

} // namespace

int main(int argc, char** argv) {
    Program_context_scope program_context;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <font file> <output folder>\n", argv[0]);
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, pixel_size)) {
        std::fprintf(stderr, "cannot read the font %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(atlas_size) * atlas_size, 0);
    for (const White_block& b : white_blocks)
        for (int y = b.y0; y < b.y0 + white_size; ++y)
            for (int x = b.x0; x < b.x0 + white_size; ++x)
                coverage[static_cast<std::size_t>(y) * atlas_size + x] = 0xFF;
    std::vector<Glyph_entry> glyphs;
    int pen_x = gap, pen_y = gap, row_height = 0;
    for (const auto& [first, last] : code_ranges)
        for (unsigned code = first; code <= last; ++code) {
            if (!FT_Get_Char_Index(face, code) || FT_Load_Char(face, code, FT_LOAD_RENDER)) continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            Glyph_entry g;
            g.code = code;
            const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
            const int width = static_cast<int>(bitmap.width);
            const int rows = static_cast<int>(bitmap.rows);
            if (width == 0 || rows == 0) { // a blank: an empty rectangle and the whole advance after it
                g.x0 = g.x1 = g.y0 = g.y1 = 0;
                g.trailing = advance;
                glyphs.push_back(g);
                continue;
            }
            // The rectangle takes a margin of empty texels around the ink, so that neither the ink's
            // edges nor its halo are cut off.
            const int w = width + 2 * margin, h = rows + 2 * margin;
            if (const White_block* b = meets_white_block(pen_x, pen_y, w, h))
                pen_x = b->x0 + white_size + gap;
            if (pen_x + w + gap > atlas_size) {
                pen_x = gap;
                pen_y += row_height + gap;
                row_height = 0;
                if (const White_block* b = meets_white_block(pen_x, pen_y, w, h))
                    pen_x = b->x0 + white_size + gap;
            }
            if (pen_y + h + gap > atlas_size) {
                std::fprintf(stderr, "the glyphs do not fit a %d texture\n", atlas_size);
                return 1;
            }
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    coverage[static_cast<std::size_t>(pen_y + margin + y) * atlas_size + pen_x + margin + x] =
                        bitmap.buffer[y * bitmap.pitch + x];
            g.x0 = pen_x;
            g.y0 = pen_y;
            g.x1 = pen_x + w;
            g.y1 = pen_y + h;
            g.leading = slot->bitmap_left - margin;
            g.top = slot->bitmap_top + margin;
            g.trailing = advance - g.leading; // the pen steps from the quad's left edge, not its right
            glyphs.push_back(g);
            pen_x += w + gap;
            row_height = std::max(row_height, h);
        }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const std::string folder = argv[2];
    const std::vector<std::uint8_t> dds = write_dds(make_texture(coverage));
    const std::vector<std::uint8_t> background = write_dds(make_texture(halo_coverage(coverage, glyphs)));
    const std::string xml = font_xml(glyphs);
    if (dds.empty() || background.empty() ||
        !write(folder + "/Textures/font.dds",
               std::string_view(reinterpret_cast<const char*>(dds.data()), dds.size())) ||
        !write(folder + "/Textures/font_background.dds",
               std::string_view(reinterpret_cast<const char*>(background.data()), background.size())) ||
        !write(folder + "/Data/font_data.xml", xml))
        return 1;
    return 0;
}
