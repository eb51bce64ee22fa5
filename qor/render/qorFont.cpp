/*
 * Fills a font's glyph table from XML, then uses it to measure text and to add glyph quads to
 * meshes. read_xml and load_font_data both hand a parsed document to read_font_document, which
 * takes the texture size and padding first because read_glyph turns pixel attributes into
 * fractions of them. Measuring and drawing both look codes up through glyph(), so a code without
 * an entry measures and draws as the default glyph. Loading writes into the font in place, so
 * entries that a document lacks keep what the font held before.
 */
#include "qor/render/qorFont.h"

#include "platform/system/Path_resolver.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Printable_text.h"
#include "qor/core/qorError.h"
#include "qor/core/qorVector.h"
#include "qor/render/qorMesh.h"

#include <tinyxml.h>

#include <cmath>
#include <string>

qorFont* ui_font = nullptr;

const qorGlyph* qorFont::find_glyph(std::uint32_t code) const {
    const auto it = extra_glyphs.find(code);
    return it == extra_glyphs.end() ? nullptr : &it->second;
}

// Codes below 512 index the array directly, so one that the XML did not define gives that slot's
// own values, all zero in a new font, and not default_glyph. The fallback serves missing codes of
// 512 and above.
const qorGlyph& qorFont::glyph(std::uint32_t code) const {
    if (code < font_direct_glyphs) return glyphs[code];
    const qorGlyph* g = find_glyph(code);
    return g ? *g : default_glyph;
}

float qorFont::char_advance(std::uint32_t code) const {
    const qorGlyph& g = glyph(code);
    return g.leading_advance + g.trailing_advance;
}

float qorFont::measure_text(const std::uint32_t* codes, int count, int from, int to) const {
    if (to > count) to = count;
    float width = 0.0f;
    int tag_close = -1; // the ">" the last search found (count: none left)
    for (int i = from < 0 ? 0 : from; i < to; ++i) {
        const std::uint32_t c = codes[i];
        if (c == '<') {
            // One search serves every "<" before the ">" it finds, so a text of many "<" stays linear.
            if (tag_close <= i && tag_close != count) {
                // The search runs to count, not to the end of the measured range, so a tag that
                // opens inside the range and closes past it still measures nothing. A result of
                // count is remembered as "no tag closes any more", and later "<" characters then
                // skip the search.
                tag_close = i + 1;
                while (tag_close < count && codes[tag_close] != '>')
                    ++tag_close;
            }
            if (tag_close < count) {
                i = tag_close;
                continue;
            }
        } else if (c == '\t') {
            // Drops the width to the quarter below it and adds 0.4: a width of 0.6 becomes 0.5 +
            // 0.4 = 0.9, and a width of 0.2 becomes 0.4. The tab replaces the running width, so
            // its own advance is not added.
            width = std::floor(width * 4.0f) / 4.0f + 0.4f;
            continue;
        }
        width += char_advance(c);
    }
    return width;
}

bool qorFont::add_glyph_quad(std::uint32_t code, const qorVector& pen, float left_limit, float right_limit,
                             float sx, float sy, qorMesh& mesh, std::uint32_t colour) const {
    // Both arrays are checked because the quad appends four entries to each, and positions and
    // face corners are stored as 16-bit numbers. The check comes before the ink test, so a full
    // mesh answers false even for a blank glyph.
    if (mesh.get_vertices().size() + 4 > static_cast<std::size_t>(max_mesh_vertices) ||
        mesh.get_positions().size() + 4 > static_cast<std::size_t>(max_mesh_vertices))
        return false;
    const qorGlyph& g = glyph(code);
    const float height = (g.v1 - g.v0) * sy;
    const float width = (g.u1 - g.u0) * sx;
    // Written as negated comparisons so that a NaN size also counts as no ink. The result is true
    // because nothing went wrong: false is kept for a full mesh.
    if (!(width > 0.0f) || !(height > 0.0f)) return true; // no ink
    const float bottom = pen.y + g.vertical_offset * sy - height;
    float x0 = pen.x;
    float x1 = pen.x + width;
    if (!(x1 > left_limit) || !(x0 < right_limit)) return true;
    float u0 = g.u0;
    float u1 = g.u1;
    if (x0 < left_limit) {
        // Moves the left texture edge by the share cut away. With the pen at 0, width 10, limit 4
        // and u from 0.2 to 0.3, six tenths remain, so u0 = 0.3 - 6 x 0.1 / 10 = 0.24. x1 must
        // still be uncut here.
        u0 = g.u1 - (x1 - left_limit) * (g.u1 - g.u0) / width;
        x0 = left_limit;
    }
    if (x1 > right_limit) {
        // Measured from pen.x and g.u0 rather than x0 and u0, which the left cut may already have
        // moved; this way both cuts can apply to one glyph.
        u1 = g.u0 + (right_limit - pen.x) * (g.u1 - g.u0) / width;
        x1 = right_limit;
    }
    // The quad qorMesh::add_quad would build (its corners, texture corners, colour and upward normal, in
    // its order), written straight into the mesh: a screen of lists lays out thousands of glyphs.
    mesh.make_geometry_unique();
    mesh.make_faces_unique();
    const qorVector a{x0, bottom, pen.z, 1.0f};
    const float w = x1 - a.x;
    const float h = (bottom + height) - a.y;
    const float us = u1 - u0, vs = g.v1 - g.v0;
    const qorVector corners[4] = {
        a, {a.x + w, a.y, a.z, 0.0f}, {a.x + w, a.y + h, a.z, 0.0f}, {a.x, a.y + h, a.z, 0.0f}};
    const float uvs[4][2] = {{u0, g.v1 - vs}, {u0 + us, g.v1 - vs}, {u0 + us, g.v1}, {u0, g.v1}};
    // Read after the two make_unique calls, so that the offsets belong to the arrays the new
    // entries are pushed onto. Positions and vertices are counted apart because their lengths may
    // differ.
    const std::size_t first_position = mesh.positions.size();
    const std::size_t first = mesh.vertices.size();
    for (int i = 0; i < 4; ++i) {
        mesh.positions.push_back({corners[i], corners[i]});
        qorMesh_vertex& v = mesh.vertices.emplace_back();
        v.position = static_cast<std::uint16_t>(first_position + static_cast<std::size_t>(i));
        v.u = uvs[i][0];
        v.v = uvs[i][1];
        v.colour = v.base_colour = colour;
        v.normal = v.current_normal = qorVector{0.0f, 0.0f, 1.0f, 0.0f};
        v.value = 0.0f;
    }
    const auto face = [](std::size_t i0, std::size_t i1, std::size_t i2) {
        qorMesh_face f;
        f.v[0] = static_cast<std::uint16_t>(i0);
        f.v[1] = static_cast<std::uint16_t>(i1);
        f.v[2] = static_cast<std::uint16_t>(i2);
        return f;
    };
    // The corners run bottom left, bottom right, top right, top left, so the two triangles share
    // the diagonal from first to first + 2 and wind the same way.
    mesh.faces.push_back(face(first, first + 1, first + 2));
    mesh.faces.push_back(face(first, first + 2, first + 3));
    mesh.mark_dirty();
    return true;
}

// ---- font_data.xml

namespace {

// The attribute as an integer; false when it is absent or not a number.
bool int_attribute(const TiXmlElement& element, const char* name, int& out) {
    return element.QueryIntAttribute(name, &out) == TIXML_SUCCESS;
}

// A size attribute: one of 0 or less keeps the value it replaces.
void read_size(const TiXmlElement& element, const char* name, std::int32_t& value, const char* file_name) {
    int v = 0;
    if (!int_attribute(element, name, v)) return;
    if (v <= 0) {
        char line[600];
        format_text(line, sizeof line, "WARNING: %s: font %s %d is not positive; keeping %d\n", file_name,
                    name, v, static_cast<int>(value));
        Engine_log.write_c_string(line);
        return;
    }
    value = v;
}

// (a + b) / d with the attributes' sums taken wide, so no value of the file can overflow.
float fraction(double numerator, std::int32_t denominator) {
    return static_cast<float>(numerator / static_cast<double>(denominator));
}

// Skips an element without a usable code. Attributes that are absent leave their field at 0, and a
// repeated code replaces the earlier glyph whole.
void read_glyph(qorFont& font, const TiXmlElement& element) {
    int code = 0;
    if (!int_attribute(element, "code", code)) return;
    if (code < 0 || code > font_max_code) return;
    qorGlyph g;
    const double H = font.texture_height;
    const double pad = font.padding;
    int v = 0;
    // The constants and H are doubles, so the sums cannot overflow an int. In a texture 512 wide,
    // u = 36 gives (36 - 4) / 512 = 0.0625.
    if (int_attribute(element, "u", v)) g.u0 = fraction(v - 4.0, font.texture_width);
    // "h" and "w" are used as the far edges of the glyph, not as its size. Pixels count down from
    // the top, hence H minus the value: with H = 512, v = 100 gives v1 = (512 - 100 + 4) / 512 =
    // 0.8125.
    if (int_attribute(element, "h", v)) g.v0 = fraction(H - v + pad - 6.0, font.texture_height);
    if (int_attribute(element, "w", v)) g.u1 = fraction(v - pad + 6.0, font.texture_width);
    if (int_attribute(element, "v", v)) g.v1 = fraction(H - v + 4.0, font.texture_height);
    if (int_attribute(element, "preshift", v)) g.leading_advance = fraction(v - 4.0, font.texture_width);
    if (int_attribute(element, "yadjust", v)) g.vertical_offset = fraction(v + 4.0, font.texture_height);
    if (int_attribute(element, "postshift", v)) g.trailing_advance = fraction(v + 4.0, font.texture_width);
    if (code < font_direct_glyphs)
        font.glyphs[code] = g;
    else
        font.extra_glyphs[static_cast<std::uint32_t>(code)] = g;
}

void read_font_document(qorFont& font, const TiXmlDocument& document, const char* file_name) {
    const TiXmlElement* root = document.RootElement();
    if (!root) return;
    read_size(*root, "width", font.texture_width, file_name);
    read_size(*root, "height", font.texture_height, file_name);
    read_size(*root, "font_size", font.font_size, file_name);
    int v = 0;
    if (int_attribute(*root, "padding", v)) font.padding = v;
    // Neither division can be by zero: the texture sizes start at 512 and read_size lets only
    // positive values replace them.
    font.reference_width = static_cast<float>(font.font_size) / static_cast<float>(font.texture_width);
    font.reference_height = static_cast<float>(font.font_size) / static_cast<float>(font.texture_height);
    if (int_attribute(*root, "font_scale", v)) font.line_height = static_cast<float>(v) * 0.01f;
    if (int_attribute(*root, "line_spacing", v)) font.line_spacing = static_cast<float>(v) * 0.01f;
    const TiXmlElement* details = root->FirstChildElement("FontDetails");
    if (!details) return;
    for (const TiXmlElement* e = details->FirstChildElement(); e; e = e->NextSiblingElement())
        read_glyph(font, *e);
}

} // namespace

bool qorFont::read_xml(const char* text, std::size_t size, const char* file_name) {
    // The error check below comes before anything is written to the font, which is what leaves it
    // unchanged on a false result.
    const std::string copy(text, size); // the parser wants a terminated text
    TiXmlDocument document;
    document.Parse(copy.c_str());
    if (document.Error()) return false;
    read_font_document(*this, document, file_name);
    return true;
}

void load_font_data(qorFont& font, const qorString& module_folder, const char* language_file,
                    const char* common_file) {
    const std::string module = module_folder.c_str();
    // The folder and the file name are joined as they are, so the separator has to be part of one
    // of them. The first candidate that parses ends the search; later ones are not merged in.
    const std::string candidates[4] = {module + language_file, module + common_file, language_file,
                                       common_file};
    std::string damaged; // why the files that are there did not load
    for (const std::string& name : candidates) {
        TiXmlDocument document;
        if (document.LoadFile(platform::resolve_path(name).c_str())) {
            read_font_document(font, document, name.c_str());
            return;
        }
        // A file that is not there is normal and passes without a word. One that is there but does
        // not parse is noted, and the search goes on, so a damaged language file can still fall
        // back to the common one.
        if (document.ErrorId() == TiXmlBase::TIXML_ERROR_OPENING_FILE) continue;
        std::string reason = document.ErrorDesc();
        // The parser's own full stop is taken off so that the line and column can follow the
        // reason before the sentence is closed.
        if (!reason.empty() && reason.back() == '.') reason.pop_back();
        damaged += " " + printable_text(name, 200) + ": " + reason;
        if (document.ErrorRow() > 0) // the parser knows where only for some errors
            damaged += " (line " + std::to_string(document.ErrorRow()) + ", column " +
                       std::to_string(document.ErrorCol()) + ")";
        damaged += ".";
    }
    if (damaged.empty())
        damaged = " None of " + printable_text(candidates[0], 200) + ", " +
                  printable_text(candidates[1], 200) + ", " + printable_text(candidates[2], 200) + " and " +
                  printable_text(candidates[3], 200) + " was found.";
    // The message goes in as an argument, not as the format, so a percent sign in a file name is
    // printed as it is.
    fatal_error("Unable To Load Font File!%s", damaged.c_str());
}
