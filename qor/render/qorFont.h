// The UI font: the glyph table of the font texture (material "ui_font"), read from font_data.xml, and
// the measuring and glyph-quad operations that every text mesh is built from. Text layout itself
// (lines, alignment, images) is in Text_mesh.h.
#pragma once

#include "qor/core/qorString.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class qorMesh;
class qorMeta_mesh;
struct qorVector;

// Texture coordinates as fractions of the texture (v counted from its bottom), advances and the
// vertical offset as fractions of its width and height.
struct qorGlyph {
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
    float leading_advance = 0.0f;
    float vertical_offset = 0.0f; // of the glyph's top above the baseline
    float trailing_advance = 0.0f;
};

constexpr int font_direct_glyphs = 512;
// Codes past the last Unicode code point have no glyph.
constexpr std::int64_t font_max_code = 0x10FFFF;

class qorFont {
  public:
    std::int32_t texture_width = 512;
    std::int32_t texture_height = 512;
    std::int32_t padding = 0;
    std::int32_t font_size = 75;
    float reference_width = 75.0f / 512.0f;  // font_size / texture_width
    float reference_height = 75.0f / 512.0f; // font_size / texture_height
    float line_height = 1.0f;                // "font_scale" x 0.01
    float line_spacing = 1.0f;               // "line_spacing" x 0.01
    qorGlyph default_glyph;
    std::unordered_map<std::uint32_t, qorGlyph> extra_glyphs; // codes of 512 and above
    qorGlyph glyphs[font_direct_glyphs];
    float language_scale = 1.0f; // the current language's font scale; the tab factor of text layout

    qorFont() = default;

    // The glyph of a code, or the default glyph when the font has none.
    const qorGlyph& glyph(std::uint32_t code) const;
    // The extra-glyph entry of a code of 512 or more; null when missing.
    const qorGlyph* find_glyph(std::uint32_t code) const;
    float char_advance(std::uint32_t code) const;

    // The width in font units of codes[from, to) (to is cut to count). Markup tags ("<" up to the
    // next ">", image tags "<img=name>" among them) measure nothing; a "<" that no ">" follows is a
    // character. A tab goes to floor(4 w) / 4 + 0.4.
    float measure_text(const std::uint32_t* codes, int count, int from, int to) const;

    // Adds the quad of a code with its top-left at the pen (baseline y) and glyph scale (sx, sy),
    // cut at the left and right limits with its texture coordinates in proportion. Nothing when it
    // lies wholly outside the limits or is empty. False when the mesh has no room for four more
    // vertices (nothing is added then).
    bool add_glyph_quad(std::uint32_t code, const qorVector& pen, float left_limit, float right_limit,
                        float sx, float sy, qorMesh& mesh, std::uint32_t colour) const;

    // Builds the text into level 0 of the meta mesh: the text mesh first (made with the "ui_font"
    // material when the level has none, emptied otherwise), then a copy of the mesh of each image
    // tag. The pen starts at the position's y; lines run between the left and right limits.
    // size_out receives the text's width and height.
    static void build_text_mesh(const qorFont& font, float size_out[2], float text_size_x, float text_size_y,
                                const qorVector& position, float left_limit, float right_limit,
                                const qorString& text, qorMeta_mesh& meta_mesh, std::uint32_t colour,
                                std::uint32_t flags);

    // Reads a font_data.xml document held in memory into this font (on top of what it holds); the
    // file name goes into warnings. False when the text is not XML (nothing changed then).
    bool read_xml(const char* text, std::size_t size, const char* file_name);
};

// Loads the first of module folder + language file, module folder + common file, language file and
// common file that reads as XML into the font. None: the fatal error "Unable To Load Font File!".
void load_font_data(qorFont& font, const qorString& module_folder, const char* language_file,
                    const char* common_file);

// The one UI font, made by the one-time initialisation (null before that).
extern qorFont* ui_font; // process-wide: the device's
