// Text meshes: measuring, fitting, lines and alignment, clipping, the mesh limit and inline images.
#include "qor/render/Text_mesh.h"

#include "qor/core/qorString.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "tests/qor/render/render_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A font in which every printable code is a glyph 0.08 wide, advancing by 0.1 (0.01 before the quad,
// 0.09 after), 0.1 high with its top 0.08 above the baseline; the glyph scale is the text size.
qorFont test_font() {
    qorFont font;
    font.reference_width = font.reference_height = 1.0f;
    for (int c = 33; c < 127; ++c)
        font.glyphs[c] = {0.1f, 0.2f, 0.18f, 0.3f, 0.01f, 0.08f, 0.09f};
    font.glyphs[static_cast<unsigned char>(' ')] = {0, 0, 0, 0, 0.0f, 0.0f, 0.1f};
    font.extra_glyphs[0x416] = font.glyphs[static_cast<unsigned char>('A')]; // Cyrillic Zhe
    return font;
}

std::vector<std::uint32_t> codes(const std::string& text) {
    std::vector<std::uint32_t> out;
    for (unsigned char c : text)
        out.push_back(c);
    return out;
}

float measure(const qorFont& font, const std::string& text) {
    const std::vector<std::uint32_t> c = codes(text);
    return font.measure_text(c.data(), static_cast<int>(c.size()), 0, static_cast<int>(c.size()));
}

// The quads of a mesh as left, right, bottom, top and their u0, u1.
struct Quad {
    float x0, x1, y0, y1, u0, u1;
};
std::vector<Quad> quads(const qorMesh& mesh) {
    std::vector<Quad> out;
    const auto& v = mesh.get_vertices();
    const auto& p = mesh.get_positions();
    for (std::size_t i = 0; i + 3 < v.size(); i += 4)
        out.push_back({p[v[i].position].base.x, p[v[i + 2].position].base.x, p[v[i].position].base.y,
                       p[v[i + 2].position].base.y, v[i].u, v[i + 2].u});
    return out;
}

class Text_mesh : public Render_test {
  protected:
    Text_extent lay_out(const std::string& text, float size, float left, float right, std::uint32_t flags) {
        Text_layout_box box;
        box.size_x = box.size_y = size;
        box.left = left;
        box.right = right;
        box.flags = flags;
        return lay_out_text(font, qorString(text.c_str()), box, mesh);
    }
    qorFont font = test_font();
    qorMesh mesh;
};

} // namespace

TEST_F(Text_mesh, TagsMeasureNothingTabsGoToTheNextQuarterAndUnclosedBracketsAreText) {
    const struct {
        const char* text;
        float width;
    } cases[] = {
        {"ab", 0.2f},  {"a<b>b", 0.2f}, {"a<img=icon>b", 0.2f}, {"<img=icon>", 0.0f}, {"a<b", 0.3f},
        {"a\t", 0.4f}, {"\t\t", 0.65f}, {"a<<b>>c", 0.3f},      {"\xd0\x96", 0.0f}, // bytes, not decoded
                                                                                    // here: two codes without
                                                                                    // glyphs
    };
    for (const auto& c : cases)
        EXPECT_NEAR(measure(font, c.text), c.width, 1e-6f) << c.text;
    const std::uint32_t zhe[] = {0x416, 0x417};
    EXPECT_NEAR(font.measure_text(zhe, 2, 0, 2), 0.1f, 1e-6f); // 0x417 has no glyph
    EXPECT_NEAR(font.measure_text(zhe, 2, 0, 7), 0.1f, 1e-6f); // to is cut to the count
}

TEST_F(Text_mesh, ATextTwiceTheBandIsShiftedAsOneLineOrShrunkToHalf) {
    // Ten glyphs at size 1 are 1.0 wide (x 1.001); the band is half of that.
    const Text_extent shifted = lay_out("AAAAAAAAAA", 1.0f, 0.0f, 0.5f, text_single_line);
    std::vector<Quad> q = quads(mesh);
    ASSERT_EQ(q.size(), 5u);                              // the five left of the band are cut away
    EXPECT_NEAR(q.back().x1 - q.back().x0, 0.08f, 1e-5f); // full size
    EXPECT_NEAR(q.back().x1, 0.99f - 0.501f, 1e-5f);      // shifted left by the excess
    EXPECT_NEAR(shifted.height, 0.9f + 0.001f, 1e-6f);

    mesh.clear_geometry();
    const Text_extent shrunk = lay_out("AAAAAAAAAA", 1.0f, 0.0f, 0.5f, 0);
    q = quads(mesh);
    ASSERT_EQ(q.size(), 10u);
    EXPECT_NEAR(q[0].x1 - q[0].x0, 0.08f * 0.5f / 1.001f, 1e-5f);
    EXPECT_NEAR(q[0].y1 - q[0].y0, 0.1f * 0.5f / 1.001f, 1e-5f);
    EXPECT_LE(shrunk.width, 0.5f + 0.0002f);
}

TEST_F(Text_mesh, GlyphsAcrossTheLeftLimitAreCutInProportionAndThoseOutsideAddNothing) {
    // One glyph from x 0.01 to 0.09 (u 0.1 to 0.18) against a left limit of 0.05: half of it stays.
    font.add_glyph_quad('A', qorVector{0.01f, 0, 0, 1}, 0.05f, 1.0f, 1.0f, 1.0f, mesh, 0xFFFFFFFF);
    std::vector<Quad> q = quads(mesh);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NEAR(q[0].x0, 0.05f, 1e-6f);
    EXPECT_NEAR(q[0].u0, 0.14f, 1e-6f);
    EXPECT_NEAR(q[0].u1, 0.18f, 1e-6f);
    EXPECT_NEAR(q[0].y1, 0.08f, 1e-6f);  // the top at the offset above the pen
    EXPECT_NEAR(q[0].y0, -0.02f, 1e-6f); // 0.1 high
    // The right limit cuts u1 likewise; wholly outside on either side adds no quad.
    font.add_glyph_quad('A', qorVector{0.5f, 0, 0, 1}, 0.0f, 0.54f, 1.0f, 1.0f, mesh, 0xFFFFFFFF);
    q = quads(mesh);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[1].u1, 0.14f, 1e-6f);
    font.add_glyph_quad('A', qorVector{-0.2f, 0, 0, 1}, 0.0f, 1.0f, 1.0f, 1.0f, mesh, 0xFFFFFFFF);
    font.add_glyph_quad('A', qorVector{0.9f, 0, 0, 1}, 0.0f, 0.9f, 1.0f, 1.0f, mesh, 0xFFFFFFFF);
    EXPECT_EQ(quads(mesh).size(), 2u);
}

TEST_F(Text_mesh, LinesWrapAtWordsBreakAtNewlinesAndAlign) {
    // "AAA BBB" is 0.7 wide in a band of 0.5: two lines, the second one 0.9 lower.
    Text_extent e = lay_out("AAA BBB", 1.0f, 0.0f, 0.5f, text_wrap);
    std::vector<Quad> q = quads(mesh);
    ASSERT_EQ(q.size(), 6u);
    EXPECT_NEAR(q[3].x0, 0.01f, 1e-6f);
    EXPECT_NEAR(q[3].y1 - q[0].y1, -0.9f, 1e-5f);
    EXPECT_NEAR(e.height, 1.8f + 0.001f, 1e-5f);
    EXPECT_NEAR(e.width, 0.4f + 0.0001f, 1e-5f);

    // A newline starts a line although the next word fits; 0x800 spaces lines by 1.2.
    mesh.clear_geometry();
    lay_out("A\nB", 1.0f, 0.0f, 5.0f, text_wrap | text_wide_lines);
    q = quads(mesh);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[1].y1 - q[0].y1, -1.08f, 1e-5f);
    EXPECT_NEAR(q[1].x0, q[0].x0, 1e-6f);

    // A word wider than the band stays alone on its line and overflows.
    mesh.clear_geometry();
    lay_out("AAAAAAAA B", 1.0f, 0.0f, 0.5f, text_wrap);
    q = quads(mesh);
    ASSERT_EQ(q.size(), 6u); // clipped at the band's right end
    EXPECT_NEAR(q[5].y1 - q[0].y1, -0.9f, 1e-5f);

    // Centred in 0..1 a line of width w starts at 0.5 - w / 2; right-aligned at 1 - w.
    const struct {
        std::uint32_t flags;
        float start;
    } aligned[] = {{text_centred | text_wrap, 0.5f - 0.1f},
                   {text_right_aligned | text_wrap, 0.8f},
                   {text_right_aligned | text_sized, 0.0f}}; // sized without wrap: left-aligned
    for (const auto& a : aligned) {
        mesh.clear_geometry();
        e = lay_out("AA", 1.0f, 0.0f, 1.0f, a.flags);
        q = quads(mesh);
        ASSERT_EQ(q.size(), 2u);
        EXPECT_NEAR(q[0].x0 - 0.01f, a.start, 1e-5f) << a.flags;
    }
    EXPECT_NEAR(lay_out("AA", 1.0f, 0.0f, 1.0f, text_centred | text_wrap).width, 1.0f, 1e-6f);

    mesh.clear_geometry();
    e = lay_out("", 1.0f, 0.0f, 1.0f, 0);
    EXPECT_NEAR(e.width, 0.0001f, 1e-7f);
    EXPECT_NEAR(e.height, 0.001f, 1e-7f);
}

TEST_F(Text_mesh, AZeroScaleDrawsNothingAndTheMeshLimitStopsTheText) {
    for (const auto& [size, right] : {std::pair{1.0f, 0.0f}, std::pair{0.0f, 1.0f}}) {
        mesh.clear_geometry();
        const Text_extent e = lay_out("A\tB\tC", size, 0.0f, right, 0);
        EXPECT_TRUE(mesh.get_vertices().empty());
        EXPECT_TRUE(std::isfinite(e.width) && std::isfinite(e.height));
    }
    // 16384 glyphs need 65536 vertices, one more than a mesh holds.
    mesh.clear_geometry();
    const std::string text(max_text_codes + 10, 'A');
    lay_out(text, 0.001f, 0.0f, 100.0f, text_single_line);
    EXPECT_EQ(mesh.get_vertices().size(), 65532u);
    EXPECT_EQ(mesh.get_positions().size(), 65532u);
}

TEST_F(Text_mesh, ARebuildMovesTheImagesInsteadOfMakingThemAgain) {
    qorMaterial* ui_font = add_material("ui_font", "ui_shader");
    qorMesh* icon = add_mesh("icon_coin");
    icon->owned_by_pack = 1;
    icon->add_rectangle({-0.5f, -0.5f, 0, 1}, 1.0f, 1.0f, 0, 1, 1, 1, 0xFFFFFFFF);
    icon->compute_bounding_box();
    qorMeta_mesh meta;
    float size[2] = {};
    // Image scale (0.1 + 0.1) x 7 = 1.4: the icon is 1.4 wide, the pen after "A" is at 0.1.
    qorFont::build_text_mesh(font, size, 0.1f, 0.1f, qorVector{0, 0.5f, 0, 1}, 0.0f, 10.0f,
                             "A<img=icon_coin>B", meta, 0xFFFFFFFF, text_wrap);
    ASSERT_EQ(meta.levels[0].size(), 2u);
    qorMesh* text = meta.levels[0][0];
    qorMesh* image = meta.levels[0][1];
    EXPECT_EQ(text->material, ui_font);
    EXPECT_EQ(image->source, icon);
    EXPECT_NEAR(image->mesh_frame.o.x, 0.01f + 0.7f, 1e-5f);
    EXPECT_NEAR(image->mesh_frame.o.y, 0.5f, 1e-6f);
    EXPECT_NEAR(image->mesh_frame.x_axis.x, 1.4f, 1e-6f);
    EXPECT_NEAR(quads(*text)[1].x0, 0.01f + 1.4f + 0.001f, 1e-5f); // "B" after the image
    EXPECT_NEAR(size[0], 0.01f + 1.4f + 0.01f + 0.0001f, 1e-4f);

    qorFont::build_text_mesh(font, size, 0.1f, 0.1f, qorVector{0, 0.2f, 0, 1}, 0.0f, 10.0f,
                             "AA<img=icon_coin>", meta, 0xFFFFFFFF, text_wrap);
    ASSERT_EQ(meta.levels[0].size(), 2u);
    EXPECT_EQ(meta.levels[0][0], text);
    EXPECT_EQ(meta.levels[0][1], image); // moved, not made again
    EXPECT_NEAR(image->mesh_frame.o.x, 0.02f + 0.7f, 1e-5f);
    EXPECT_EQ(quads(*text).size(), 2u); // the text mesh was emptied first

    qorFont::build_text_mesh(font, size, 0.1f, 0.1f, qorVector{0, 0.2f, 0, 1}, 0.0f, 10.0f, "plain", meta,
                             0xFFFFFFFF, text_wrap);
    EXPECT_EQ(meta.levels[0].size(), 1u);
}

namespace {

// Every field of the two meshes' geometry, bit for bit (normals, texture corners, colours, faces).
void expect_same_geometry(const qorMesh& a, const qorMesh& b) {
    const auto same = [](const qorVector& p, const qorVector& q) {
        return std::memcmp(&p, &q, sizeof p) == 0;
    };
    ASSERT_EQ(a.get_positions().size(), b.get_positions().size());
    ASSERT_EQ(a.get_vertices().size(), b.get_vertices().size());
    ASSERT_EQ(a.get_faces().size(), b.get_faces().size());
    for (std::size_t i = 0; i < a.get_positions().size(); ++i) {
        EXPECT_TRUE(same(a.get_positions()[i].base, b.get_positions()[i].base)) << "position " << i;
        EXPECT_TRUE(same(a.get_positions()[i].current, b.get_positions()[i].current)) << "position " << i;
    }
    for (std::size_t i = 0; i < a.get_vertices().size(); ++i) {
        const qorMesh_vertex& v = a.get_vertices()[i];
        const qorMesh_vertex& w = b.get_vertices()[i];
        EXPECT_TRUE(same(v.normal, w.normal) && same(v.current_normal, w.current_normal)) << "vertex " << i;
        EXPECT_TRUE(v.position == w.position && v.u == w.u && v.v == w.v && v.colour == w.colour &&
                    v.base_colour == w.base_colour && v.value == w.value)
            << "vertex " << i;
    }
    for (std::size_t i = 0; i < a.get_faces().size(); ++i)
        EXPECT_TRUE(std::memcmp(a.get_faces()[i].v, b.get_faces()[i].v, sizeof a.get_faces()[i].v) == 0)
            << "face " << i;
}

} // namespace

// The layout writes its glyph quads straight into the mesh and leaves the normals of a mesh of nothing
// but upright glyphs as they are: the geometry is the same, bit for bit, as quads built one by one with
// add_quad and the normals recomputed, clipped glyphs and a mesh holding other geometry included.
TEST_F(Text_mesh, GlyphQuadsAreExactlyWhatAddQuadAndTheNormalRuleBuild) {
    const auto reference = [&](qorMesh& out, const std::string& text, float size, float left, float right) {
        float x = 0.0f;
        const float g = font.line_height * size / font.reference_width;
        for (unsigned char c : text) {
            const qorGlyph& glyph = font.glyph(c);
            x += glyph.leading_advance * g;
            const float height = (glyph.v1 - glyph.v0) * g;
            const float width = (glyph.u1 - glyph.u0) * g;
            if (width > 0.0f && height > 0.0f && x + width > left && x < right) {
                float x0 = x, x1 = x + width, u0 = glyph.u0, u1 = glyph.u1;
                if (x0 < left) {
                    u0 = glyph.u1 - (x1 - left) * (glyph.u1 - glyph.u0) / width;
                    x0 = left;
                }
                if (x1 > right) {
                    u1 = glyph.u0 + (right - x) * (glyph.u1 - glyph.u0) / width;
                    x1 = right;
                }
                const float bottom = glyph.vertical_offset * g - height;
                out.add_quad(qorVector{x0, bottom, 0.0f, 1.0f}, qorVector{x1, bottom + height, 0.0f, 1.0f},
                             u0, glyph.v0, u1, glyph.v1, 0xFFFFFFFF);
            }
            x += glyph.trailing_advance * g;
        }
        out.recompute_vertex_normals();
    };
    for (const float size : {0.023f, 1.0f}) {
        SCOPED_TRACE(size);
        const std::string text = "Reed ford A!";
        const float band = 0.7f * 12.0f * 0.1f * size; // the last glyphs cut at the right limit
        mesh.clear_geometry();
        lay_out(text, size, 0.0f, band, text_single_line | text_no_fit);
        qorMesh expected;
        reference(expected, text, size, 0.0f, band);
        expect_same_geometry(mesh, expected);
    }

    // A mesh that already holds a quad facing the other way: its normals are recomputed as before.
    mesh.clear_geometry();
    mesh.add_quad(qorVector{1.0f, 1.0f, 0.0f, 1.0f}, qorVector{0.5f, 1.5f, 0.0f, 1.0f}, 0, 0, 1, 1,
                  0xFF00FF00);
    qorMesh expected;
    expected.add_quad(qorVector{1.0f, 1.0f, 0.0f, 1.0f}, qorVector{0.5f, 1.5f, 0.0f, 1.0f}, 0, 0, 1, 1,
                      0xFF00FF00);
    lay_out("AB", 1.0f, 0.0f, 5.0f, text_single_line | text_no_fit);
    reference(expected, "AB", 1.0f, 0.0f, 5.0f);
    expect_same_geometry(mesh, expected);
    EXPECT_EQ(mesh.get_vertices()[0].current_normal.z, -1.0f) << "the reversed quad's own normal";
}
