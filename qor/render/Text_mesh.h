// Text layout: the one line-breaking and placing core behind every text mesh. It decodes nothing and
// owns nothing: it lays a run of code points out in a font, line by line inside a horizontal band,
// appending one glyph quad per character to a mesh. qorFont::build_text_mesh (text meshes with
// images) and the UI kit's widget text both call it.
#pragma once

#include <cstdint>

class qorFont;
class qorMesh;
class qorString;

// Text flags the layout reads (the UI kit's widgets keep the others in the same word).
constexpr std::uint32_t text_no_fit = 0x2;         // no shrink-to-fit
constexpr std::uint32_t text_right_aligned = 0x8;  //
constexpr std::uint32_t text_centred = 0x10;       // with 0x100: the reported width is the band
constexpr std::uint32_t text_wrap = 0x100;         // no shrink-to-fit: long texts wrap
constexpr std::uint32_t text_sized = 0x200;        // left-aligned unless 0x100 is set too
constexpr std::uint32_t text_wide_lines = 0x800;   // line spacing 1.2
constexpr std::uint32_t text_single_line = 0x4000; // no wrapping; too wide: shifted left, not shrunk
constexpr std::uint32_t text_outlined = 0x10000;   // half a text size wider, a quarter inset
constexpr int max_text_codes = 16384;              // decoded per call

// Where and how a text is laid out.
struct Text_layout_box {
    float size_x = 0.0f; // text size
    float size_y = 0.0f;
    float x = 0.0f; // unused by the layout, kept for callers that pass a position
    float y = 0.0f; // the first line's baseline
    float z = 0.0f;
    float left = 0.0f; // the band
    float right = 0.0f;
    std::uint32_t flags = 0;
    std::uint32_t colour = 0xFFFFFFFF; // of every vertex
};

// What a caller does with the markup as the text is placed (every hook optional). Image tags ("<img="
// name ">"): the name's code points, the pen x and the line's y; answers how far the pen advances
// (without the hook an image tag places nothing). Other tags: their text between "<" and ">" at the
// pen. Each glyph: its colour, given the pen before it and whether it is the line's first glyph. Each
// line's end: the pen after its last character.
struct Text_image_placer {
    float (*place)(void* context, const std::uint32_t* name, int length, float x, float y) = nullptr;
    void* context = nullptr;
    void (*tag)(void* context, const std::uint32_t* text, int length, float x, float y) = nullptr;
    std::uint32_t (*glyph_colour)(void* context, float x, float y, bool line_start) = nullptr;
    void (*line_end)(void* context, float x, float y) = nullptr;
};

struct Text_extent {
    float width = 0.0f;
    float height = 0.0f;
};

// Appends the quads of codes[0, count) (count is cut to max_text_codes) to the mesh and recomputes
// its vertex normals. The extent is (widest line end - left) + 0.0001, or the band with
// text_centred | text_wrap, and (first baseline - last line's bottom) + 0.001. A text whose scale
// comes to 0 (a band or text size of 0) places nothing. Quads stop at the mesh's vertex limit.
Text_extent lay_out_text(const qorFont& font, const std::uint32_t* codes, int count,
                         const Text_layout_box& box, qorMesh& mesh, const Text_image_placer& images = {});
// The same for a UTF-8 text.
Text_extent lay_out_text(const qorFont& font, const qorString& text, const Text_layout_box& box,
                         qorMesh& mesh, const Text_image_placer& images = {});

// The width of a whole UTF-8 text at a text size: its measure x glyph scale x 1.001.
float measure_text_width(const qorFont& font, const qorString& text, float size_x);
