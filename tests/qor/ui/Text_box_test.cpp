/*
 * Drives text boxes through on_mouse, which takes keystrokes as well as mouse events, and checks
 * the resulting text, value, focus and events. A box has to be entered and clicked before it
 * accepts input, which editing() does. Typed characters then reach it through
 * UI_manager.typed_character, and input-method text through UI_manager.ime_buffer, which the box
 * reads when it gets character 0. The manager, the application host and the language string
 * outlive a single test, so the fixture sets or clears what the tests change in them.
 */
#include "qor/core/App_globals.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Shared by all tests here and changed by one of them, so SetUp puts it back to "en".
std::string language = "en";

struct Test_language : Null_app_host {
    const char* language_code() override { return language.c_str(); }
};

class Text_box : public Ui_test {
  protected:
    void SetUp() override {
        Ui_test::SetUp();
        for (const char* name :
             {"text_box_border_l", "text_box_border_m", "text_box_border_r", "text_box_cursor"})
            add_piece(name, 0.01f, 0.04f);
        language = "en";
        set_app_host(language_host);
        UI_manager.mouse_x = UI_manager.mouse_y = 0.3f;
    }
    void TearDown() override {
        // The installed host is a member of this fixture, so it is taken out before the fixture is
        // destroyed.
        reset_app_host();
        std::memset(UI_manager.ime_buffer, 0, sizeof UI_manager.ime_buffer);
        Ui_test::TearDown();
    }
    Test_language language_host;
    static void type(qorText_box& box, int c) {
        UI_manager.typed_character = c;
        box.on_mouse(0x1000);
    }
    static void type(qorText_box& box, const char* keys) {
        // The cast keeps bytes above 127 from turning negative where char is signed. Each byte is
        // sent as one character, so this overload suits ASCII text; wider characters go through
        // the int overload.
        for (const char* k = keys; *k; ++k)
            type(box, static_cast<unsigned char>(*k));
    }
    static void ime(const std::u16string& units) {
        // Clearing first leaves zeros behind a short text, so nothing of a longer earlier one
        // remains after it.
        std::memset(UI_manager.ime_buffer, 0, sizeof UI_manager.ime_buffer);
        for (std::size_t i = 0; i < units.size() && i < ui_ime_buffer_units; ++i)
            UI_manager.ime_buffer[i] = units[i];
    }
    static std::string text(const qorText_box& box) { return box.display_text.c_str(); }
    static qorText_box& editing(qorText_box& box) {
        // The order matters: 0x10 after 0x2 starts editing, while the same 0x10 after 0x4 counts
        // as a click outside and ends it.
        box.on_mouse(0x2);
        box.on_mouse(0x10);
        return box;
    }
};

TEST_F(Text_box, TypingStopsAtTheLimitButTheInputMethodDoesNot) {
    qorText_box box;
    editing(box);
    EXPECT_EQ(UI_manager.focused, &box);
    EXPECT_EQ(UI_manager.ime_enabled, 1);
    type(box, std::string(29, 'a').c_str());
    EXPECT_EQ(text(box), std::string(28, 'a')) << "the 29th character is ignored";
    ime(u"xyz");
    // Character 0 inserts nothing itself; it makes the box collect the input method's buffer.
    type(box, 0);
    EXPECT_EQ(text(box), std::string(28, 'a') + "xyz");
    EXPECT_EQ(UI_manager.ime_buffer[0], 0) << "the buffer is emptied";
    type(box, "<>");
    EXPECT_EQ(text(box), std::string(28, 'a') + "xyz") << "markup brackets are never inserted";
}

TEST_F(Text_box, BackspaceRemovesWholeCharactersAndStopsAtTheStart) {
    qorText_box box;
    editing(box);
    type(box, 'a');
    type(box, 0xE9);
    EXPECT_EQ(text(box), "a\xC3\xA9");
    // The é takes two bytes in UTF-8, and one backspace has to remove both or a broken sequence
    // would stay.
    type(box, 8);
    EXPECT_EQ(text(box), "a");
    type(box, 8);
    type(box, 8);
    EXPECT_EQ(text(box), "");

    // The input method's surrogate pairs become one code point; a lone half U+FFFD.
    ime(u"\U0001F600");
    type(box, 0);
    EXPECT_EQ(text(box), "\xF0\x9F\x98\x80");
    // Built from a number because a string literal cannot hold half a surrogate pair.
    ime(std::u16string(1, char16_t(0xD800)));
    type(box, 0);
    EXPECT_EQ(text(box), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
    type(box, 8);
    type(box, 8);
    EXPECT_EQ(text(box), "");
}

TEST_F(Text_box, CnsPutsABlankAfterWideCharactersAndBackspaceTakesIt) {
    language = "cns";
    qorText_box box;
    editing(box);
    type(box, 0x4E2D);
    type(box, 'a');
    EXPECT_EQ(text(box), "\xE4\xB8\xAD a");
    // Three characters go with two backspaces: the first takes the a, the second the wide
    // character together with its blank.
    type(box, 8);
    type(box, 8);
    EXPECT_EQ(text(box), "");
}

TEST_F(Text_box, NumericTypingClampsToTheRange) {
    qorText_box box;
    box.numeric = 1;
    box.int_min = 0;
    box.int_max = 10;
    editing(box);
    type(box, "15");
    // int_max is exclusive: 15 is held to 10 - 1 = 9, and the text is rewritten to match the
    // value.
    EXPECT_EQ(box.int_value, 9);
    EXPECT_EQ(text(box), "9");
    type(box, "99999999999999999999999");
    EXPECT_EQ(box.int_value, 9) << "saturated, never wrapped";

    // With int_max equal to int_min the range is empty. The upper bound wins, giving 0 - 1 = -1,
    // and that value is shown as empty text.
    box.int_max = 0;
    box.set_int_value(4);
    EXPECT_EQ(box.int_value, -1);
    EXPECT_EQ(text(box), "");
}

TEST_F(Text_box, ClickOutsideAndEscapeCommit) {
    qorText_box box;
    editing(box);
    // Clears the events left by starting to edit, so the activated event found below comes from
    // the commit.
    box.clear_events();
    box.on_mouse(0x4);
    box.on_mouse(0x10);
    EXPECT_EQ(box.editing, 0);
    EXPECT_TRUE(box.has_event(widget_event_activated));
    EXPECT_EQ(UI_manager.focused, nullptr);

    editing(box);
    box.clear_events();
    type(box, 27);
    EXPECT_EQ(box.editing, 0);
    EXPECT_TRUE(box.has_event(widget_event_activated));

    qorText_box fresh;
    fresh.set_text(qorString("type here"));
    fresh.set_color(0xff808080);
    fresh.clear_on_first_click = 1;
    editing(fresh);
    EXPECT_EQ(text(fresh), "");
    // The first click also replaces the grey of the placeholder with opaque black.
    EXPECT_EQ(fresh.colour, 0xff000000u);
}

// The party button's box is drawn editing from the start, before it has the focus (the character
// sheet's name box): its first click takes the focus and clears the placeholder, and the name typed then
// goes in. It swallowed every click and every key before.
TEST_F(Text_box, ABoxDrawnEditingWithoutTheFocusTakesItOnItsFirstClick) {
    qorText_box box;
    box.editing = 1;
    box.set_text(qorString("Enter your name here"));
    box.clear_on_first_click = 1;
    editing(box);
    EXPECT_EQ(UI_manager.focused, &box);
    EXPECT_EQ(text(box), "");
    type(box, "Wren");
    EXPECT_EQ(text(box), "Wren");
    type(box, 13);
    EXPECT_EQ(box.editing, 0);
    EXPECT_TRUE(box.has_event(widget_event_activated));
}

TEST_F(Text_box, CaretBlinksTheFirstHalfOfEachSecond) {
    qorText_box_simple box;
    box.set_text_size(0.02f, 0.02f);
    box.set_width(0.3f);
    ASSERT_NE(box.meshes[widget_slot_caret], nullptr);
    // The box is 0.006 narrower than the width asked for.
    EXPECT_NEAR(box.size_x, 0.3f - 0.006f, 1e-6f);
    editing(box);
    box.update();
    EXPECT_TRUE(box.mesh_visible[widget_slot_caret]);
    // 0.6 seconds falls in the second half, so the caret is hidden; 0.5 more makes 1.1, which is
    // 0.1 into the next second, and it shows again.
    advance(0.6f);
    box.update();
    EXPECT_FALSE(box.mesh_visible[widget_slot_caret]);
    advance(0.5f);
    box.update();
    EXPECT_TRUE(box.mesh_visible[widget_slot_caret]);
}

TEST_F(Text_box, NoBoxPassesTheLayoutCeiling) {
    qorText_box_simple box;
    // A huge limit leaves the layout ceiling as the one thing that can stop the text.
    box.max_length = 1 << 30;
    editing(box);
    // One unit short of the buffer, so a terminating zero remains.
    const std::u16string chunk(ui_ime_buffer_units - 1, u'x');
    // The division rounds down, so one extra round covers the remainder and another pushes past
    // the ceiling. For example, a ceiling of 100 with chunks of 31 would give 3 + 2 = 5 rounds, or
    // 155 characters offered.
    for (int i = 0; i < text_box_ceiling / static_cast<int>(chunk.size()) + 2; ++i) {
        ime(chunk);
        type(box, 0);
    }
    type(box, 'y');
    EXPECT_EQ(count_code_points(box.display_text), text_box_ceiling);
}

TEST_F(Text_box, BuildersPlaceTranslateOrApplyTheDefinition) {
    struct Translating : Null_ui_host {
        qorString translate(const char* key) override {
            return qorString(std::strcmp(key, "ui_ok") == 0 ? "OK" : key);
        }
    } translating;
    const Scoped_ui_host scoped(translating);
    qorContainer_widget panel(qorString("panel"));
    qorWidget_base* label = add_text_widget(panel, "title", qorString("ui_ok"), 0.1f, 0.2f, 0.03f);
    EXPECT_EQ(std::string(label->display_text.c_str()), "OK");
    EXPECT_EQ(label->parent, &panel);
    EXPECT_FLOAT_EQ(label->position_y, 0.2f);
    EXPECT_TRUE(label->text_flags & 0x200);

    // No flags are passed in, so the 0x4000 checked below is added by the builder.
    qorText_box_simple* box = add_text_box(panel, "name", qorString("Ann"), 0.1f, 0.3f, 0.4f, 0.02f, 0x0);
    EXPECT_EQ(box->get_widget_type(), 7);
    EXPECT_TRUE(box->text_flags & 0x4000);
    EXPECT_EQ(box->colour, 0xffffffffu);
    EXPECT_NE(box->meshes[1], nullptr);
    EXPECT_EQ(panel.children.size(), 2u);
}

} // namespace
