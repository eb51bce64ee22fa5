/*
 * Checks how strings become glyph quads, first by calling the layout function directly and then
 * through a widget that lays out its own text. The direct tests compare three things: the width
 * and height the layout reports, the bounds of the quads left in the mesh, and their number.
 * Expected values are built from the character width and line height below, plus small margins the
 * layout adds. The widget tests set size and flags before the text, then read back the widget's
 * fields and text mesh. The last tests shorten text to a box and check that the cut is neither too
 * long nor too short.
 */
#include "qor/render/Text_mesh.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Text_layout.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"
#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// With the glyph fixture at text size 0.1 every character is 0.05 wide.
constexpr float size = 0.1f;
constexpr float step = 0.05f;
constexpr float line = 0.09f; // 0.9 text sizes

class Text : public Ui_test {
  protected:
    // The reported width and height can differ from lo and hi, because glyphs cut at the band are
    // missing from the mesh but still count in the width. Each glyph is one quad of four vertices,
    // hence the division by 4.
    struct Laid {
        float width, height;
        qorVector lo, hi;
        int quads;
    };
    Laid lay(const std::string& text, float left, float right, std::uint32_t flags) {
        qorMesh mesh;
        float out[2];
        // The first line sits at y 0.5, so a second line has its bottom one line height lower, at
        // 0.41.
        layout_text(glyphs, out, qorString(text.c_str()), 0.5f, size, size, mesh, 0xffffffff, left, right,
                    flags);
        Laid laid{out[0], out[1], {}, {}, static_cast<int>(mesh.get_vertices().size() / 4)};
        mesh.compute_bounding_box();
        mesh.get_bounding_box(laid.lo, laid.hi, false);
        return laid;
    }
};

// Flag 0x100 wraps at the blank. Without it, flags 0 and 0x10 keep one line and scale it down to
// the band, while 0x2 turns the scaling off and the text breaks into two lines.
TEST_F(Text, WrappingShrinkingAndOverflow) {
    // "aaaa bbbb" is 0.45 wide in a band of 0.3.
    const Laid wrapped = lay("aaaa bbbb", 0.0f, 0.3f, 0x100);
    EXPECT_NEAR(wrapped.height, 2 * line + 0.001f, 1e-5f) << "two lines";
    EXPECT_NEAR(wrapped.lo.y, 0.5f - line, 1e-5f);
    for (std::uint32_t flags : {0x0u, 0x10u}) {
        const Laid shrunk = lay("aaaa bbbb", 0.0f, 0.3f, flags);
        EXPECT_NEAR(shrunk.height, line + 0.001f, 1e-5f) << "one line";
        EXPECT_LE(shrunk.hi.x - shrunk.lo.x, 0.3f + 1e-5f) << "shrunk to fit";
        // The lower bound catches text shrunk further than needed: 0.45 has to land between 0.28
        // and 0.3.
        EXPECT_GT(shrunk.hi.x - shrunk.lo.x, 0.28f);
    }
    EXPECT_NEAR(lay("aaaa bbbb", 0.0f, 0.3f, 0x2).height, 2 * line + 0.001f, 1e-5f) << "0x2 does not shrink";

    const Laid alone = lay("aaaaaaaaaa", 0.0f, 0.3f, 0x100);
    EXPECT_NEAR(alone.width, 10 * step + 0.0001f, 1e-5f) << "a lone word overflows its band";
    // The reported width stays 0.5, but only 0.3 / 0.05 = 6 of the ten glyphs remain.
    EXPECT_EQ(alone.quads, 6) << "its glyphs are cut at the band";
}

TEST_F(Text, AlignmentShiftAndEmptyText) {
    // Single line 0.1 too wide: shifted left by the excess, so its end is at the band's right edge.
    const float whole = 8 * step * 1.001f;
    // The measured width is 0.4004 and the band 0.3004, so the text starts at 0.1. The two glyphs
    // covering 0.1 to 0.2 are dropped and six remain. They end at 0.5, just short of the edge at
    // 0.5004, hence the looser tolerance on hi.x.
    const Laid shifted = lay("aaaaaaaa", 0.2f, 0.2f + whole - 0.1f, 0x4000);
    EXPECT_NEAR(shifted.hi.x, 0.2f + whole - 0.1f, 1e-3f) << "its end at the right edge";
    EXPECT_NEAR(shifted.lo.x, 0.2f, 1e-5f) << "the glyphs left of the band are cut";
    EXPECT_EQ(shifted.quads, 6);
    // Centred in 0..1.
    const Laid centred = lay("aaaa", 0.0f, 1.0f, 0x10);
    EXPECT_NEAR(centred.lo.x, 0.5f - 4 * step / 2, 1e-5f);
    const Laid right = lay("aaaa", 0.0f, 1.0f, 0x8);
    EXPECT_NEAR(right.hi.x, 1.0f, 1e-5f);

    // With no glyphs only the layout's margins are left, the same 0.0001 and 0.001 that the other
    // expectations add.
    const Laid empty = lay("", 0.0f, 1.0f, 0x11);
    EXPECT_FLOAT_EQ(empty.width, 0.0001f);
    EXPECT_FLOAT_EQ(empty.height, 0.001f);
}

TEST_F(Text, NewlinesTabsSpacingAndOutline) {
    EXPECT_NEAR(lay("ab\ncd", 0.0f, 1.0f, 0x100).height, 2 * line + 0.001f, 1e-5f)
        << "a newline always breaks";
    // 0x900 is 0x800 with 0x100: both line heights grow by 1.2, giving 0.216 plus the margin.
    EXPECT_NEAR(lay("ab\ncd", 0.0f, 1.0f, 0x900).height, 2 * line * 1.2f + 0.001f, 1e-5f) << "0x800 spacing";
    // After "a" at 0.05 the tab goes to the next quarter text size past the stop: 0.1 x (0.5 + 0.25).
    const Laid tabbed = lay("a\tb", 0.0f, 1.0f, 0x100);
    EXPECT_NEAR(tabbed.hi.x, 0.075f + step, 1e-5f);
    // Outlined: a quarter text size of padding at the left.
    EXPECT_NEAR(lay("ab", 0.0f, 1.0f, 0x10100).lo.x, 0.25f * size, 1e-5f);
}

TEST_F(Text, LongTextsAreCutAtTheLayoutLimit) {
    std::string text(20000, 'a');
    qorWidget_base w;
    w.set_text_size(size, size);
    w.set_text(qorString(text.c_str()));
    // The tolerance of 1.0 is worth 20 characters. Uncut, 20000 glyphs would need 80000 vertices,
    // well over the bound below.
    EXPECT_NEAR(w.get_text_width(), max_text_codes * step * 1.001f, 1.0f);
    EXPECT_LE(w.meshes[widget_slot_text]->get_vertices().size(), 65535u);
}

TEST_F(Text, WidgetTextFollowsItsFlags) {
    qorWidget_base w;
    w.set_size(0.5f, 0.1f);
    w.set_text_size(size, size);
    w.set_text_flags(0x200);
    w.set_text(qorString("abcd"));
    // Four characters give 0.2, so the width becomes 0.2051 instead of the 0.5 set above.
    EXPECT_NEAR(w.size_x, 4 * step + 0.0001f + 0.005f, 1e-5f) << "sized to its text";
    EXPECT_NEAR(w.size_y, line + 0.001f, 1e-5f);
    EXPECT_NEAR(w.text_position_y, w.size_y - 0.63f * size, 1e-5f);

    qorWidget_base kept;
    kept.set_size(0.5f, 0.1f);
    kept.set_text_size(size, size);
    kept.set_text_flags(0x300);
    kept.set_text(qorString("abcd"));
    EXPECT_FLOAT_EQ(kept.size_x, 0.5f) << "0x100 keeps the width";

    qorWidget_base secret;
    secret.set_size(1.0f, 0.1f);
    secret.set_password_mode(true);
    // The first letter takes two bytes in UTF-8 and x takes one, so three stars are drawn for two
    // letters.
    secret.set_text(qorString("\xC3\xA9x"));
    EXPECT_EQ(secret.meshes[widget_slot_text]->get_vertices().size(), 3u * 4u) << "one star per byte";

    qorWidget_base outlined;
    outlined.set_size(1.0f, 0.1f);
    outlined.set_text_flags(0x10000);
    outlined.set_text(qorString("x"));
    EXPECT_EQ(outlined.meshes[widget_slot_text]->material, get_ui_font_outline_material());
    EXPECT_TRUE(outlined.mesh_visible[widget_slot_text]);
}

TEST_F(Text, ScaleAnimationRebuildsTheTextOnce) {
    qorWidget_base w;
    w.set_size(1.0f, 0.1f);
    w.set_text(qorString("ab"));
    const qorMesh* mesh = w.meshes[widget_slot_text];
    // A duration of zero lets the single update reach the target scale. The text must then be laid
    // out again in the mesh the widget already has, so the pointer stays the same.
    w.animate_to_size(0.0f, 5.0f, 5.0f);
    w.update();
    qorVector lo, hi;
    w.meshes[widget_slot_text]->compute_bounding_box();
    w.meshes[widget_slot_text]->get_bounding_box(lo, hi, false);
    EXPECT_EQ(w.meshes[widget_slot_text], mesh);
    EXPECT_NEAR(hi.x - lo.x, 2 * 0.5f * 0.1f, 1e-4f) << "text size 5 x 0.02";
}

} // namespace

namespace {

// Adds nothing to its base; it only gives the shortening tests a suite name of their own.
class Shortened : public Text {};

} // namespace

TEST_F(Shortened, ATextThatFitsStaysAndALongOneEndsWithDots) {
    qorWidget_base w;
    w.set_text_size(size, size);
    w.set_size(20.0f * step, 0.1f);
    w.text_position_x = 0.0f;
    w.set_text_shortened(qorString("short"));
    EXPECT_STREQ(w.display_text.c_str(), "short");

    // 300 characters cut four at a time: 300 + "..." becomes the longest 300 - 4k + 3 that fits.
    w.set_text_shortened(qorString(std::string(300, 'n').c_str()));
    const std::string shown = w.display_text.c_str();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_LE(w.get_text_width(), w.size_x);
    // At 0.05 a character, 16 letters and the dots take 0.95 and fit the box of 1.0, while 20
    // letters and the dots take 1.15 and do not.
    EXPECT_EQ((300 - (shown.size() - 3)) % 4, 0u);
    qorWidget_base four_more;
    four_more.set_text_size(size, size);
    four_more.set_text(qorString((std::string(shown.size() + 4 - 3, 'n') + "...").c_str()));
    EXPECT_GT(four_more.get_text_width(), w.size_x);

    // Cutting goes on while five characters are left (dots counted); letters are cut whole.
    w.set_size(0.0001f, 0.1f);
    // Nothing fits this box, so cutting runs to its limit. Five two-byte letters lose four, and
    // the remaining letter with its dots makes four characters, too few to cut again. Below, 10000
    // letters divide evenly by four and leave only dots, while 10001 leave one letter.
    w.set_text_shortened(qorString("\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7"));
    EXPECT_STREQ(w.display_text.c_str(), "\xC3\xA7...");
    w.set_text_shortened(qorString(std::string(10000, 'x').c_str()));
    EXPECT_STREQ(w.display_text.c_str(), "...");
    w.set_text_shortened(qorString(std::string(10001, 'x').c_str()));
    EXPECT_STREQ(w.display_text.c_str(), "x...");
}

// Letters of different widths (and a tab, measured the long way): whatever the box, the shown text is
// the longest cut by four that fits, and four letters more would not.
TEST_F(Shortened, TheCutIsTheLongestThatFitsWhateverTheLetters) {
    std::string mixed;
    for (int i = 0; i < 60; ++i)
        mixed += "Wil.m"[i % 5];
    // The lengths are 60 and 66 bytes, so the kept part is a multiple of four in the first text
    // and two more than one in the second.
    const std::string texts[] = {mixed, std::string("ab\tcd ") + mixed};
    for (const std::string& text : texts)
        for (float steps : {6.0f, 13.0f, 21.0f}) {
            SCOPED_TRACE(steps);
            qorWidget_base w;
            w.set_text_size(size, size);
            w.set_size(steps * step, 0.1f);
            w.text_position_x = 0.0f;
            w.set_text_shortened(qorString(text.c_str()));
            const std::string shown = w.display_text.c_str();
            ASSERT_GE(shown.size(), 3u);
            ASSERT_EQ(shown.substr(shown.size() - 3), "...");
            const std::size_t kept = shown.size() - 3;
            EXPECT_EQ(shown.substr(0, kept), text.substr(0, kept));
            EXPECT_EQ((text.size() - kept) % 4, 0u);
            EXPECT_LE(w.get_text_width(), w.size_x);
            qorWidget_base longer;
            longer.set_text_size(size, size);
            // Putting back the last four letters cut must overflow the box, which proves the
            // shortening stopped at the first length that fits.
            longer.set_text(qorString((text.substr(0, kept + 4) + "...").c_str()));
            EXPECT_GT(longer.get_text_width(), w.size_x);
        }
}
