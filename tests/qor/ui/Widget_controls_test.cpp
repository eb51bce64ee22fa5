/*
 * Drives the image, button, slider, combo, list, number, check box and progress controls through
 * mouse events, updates and draws against a small made-up skin. Input takes two steps: a test
 * places the mouse, then passes an event code either straight to the control or through
 * UI_manager, which picks the receiver itself. Some work is put off: animations apply at update(),
 * while lists and fills are rebuilt at the next draw. A combo popup closes in a separate manager
 * call, and only then does its button report the choice. Expected sizes follow from the piece
 * sizes and variables set up by the fixture.
 */
#include "qor/core/qorClock.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include "tests/qor/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Builds the world each test starts from: a font, mesh pieces of known size, the combo box
// variables and one root window of 1 x 0.75. Pieces and variables must be in place before a
// builder function is called, since the sizes the tests expect come from them. The window goes to
// UI_manager, so root counts start at 1 and an open combo popup makes 2.
class Controls : public Kit {
  protected:
    void SetUp() override {
        Kit::SetUp();
        ui_font = &glyphs;
        add_piece("slider_hor", 0.25f, 0.03f);
        add_piece("handle_hor", 0.012f, 0.03f);
        add_piece("progressbar", 0.642f, 0.02f);
        add_piece("progressbar_handle", 0.642f, 0.02f);
        for (const char* name :
             {"checkbox_off", "checkbox_on", "small_arrow_up", "small_arrow_up_clicked", "small_arrow_up_hl",
              "small_arrow_down", "small_arrow_down_clicked", "small_arrow_down_hl", "cb_ui_comp_arrow_l_d",
              "cb_ui_comp_arrow_l_p", "cb_ui_comp_arrow_l_hl", "cb_ui_comp_arrow_r_d", "cb_ui_comp_arrow_r_p",
              "cb_ui_comp_arrow_r_hl", "cb_ui_title_panel"})
            add_piece(name, 0.02f, 0.02f);
        for (const char* name : {"button_drop", "button_drop_clicked", "button_drop_hl"})
            add_piece(name, 0.22f, 0.06f);
        for (const char* name : {"button_drop_child", "button_drop_child_clicked", "button_drop_child_hl"})
            add_piece(name, 0.2265f, 0.058f);
        // Values are text, as the builders look them up by name. The tests repeat these numbers,
        // for example 0.029 as the height of one popup item and 0.0135 as the popup's shift to the
        // right, so a change here must be made there too.
        variables = {{"combobox_child_button_size_x", "0.2265"},
                     {"combobox_child_button_size_y", "0.029"},
                     {"combobox_child_button_position_x", "0.0135"},
                     {"combobox_child_button_text_size_x", "0.018"},
                     {"combobox_child_button_text_size_y", "0.018"},
                     {"combobox_child_button_text_position_x", "0.02"},
                     {"combobox_child_button_text_position_y", "0.01"},
                     {"combobox_button_size_x", "0.22"},
                     {"combobox_button_size_y", "0.03"},
                     {"combobox_text_size", "0.018"},
                     {"combobox_text_position_x", "0.02"},
                     {"combobox_text_position_y", "0.01"}};
        root = new qorPopup(qorString("window"));
        root->set_size(1.0f, 0.75f);
        UI_manager.add_root(root);
    }
    // Only stores the position and sends no event. A control notices the new place when the test
    // next calls on_mouse() or UI_manager.send().
    static void mouse_at(float x, float y) {
        UI_manager.mouse_x = x;
        UI_manager.mouse_y = y;
    }
    // What a frame's drawing does to a widget.
    static void draw(qorWidget_base& widget) {
        float depth = 0.0f;
        widget.update_meshes(UI_manager.main_context, depth, 0, 0, 1, 0.75f);
    }

    qorPopup* root = nullptr;
};

// ---- images and game buttons

qorMesh* picture(float w, float h) {
    auto* mesh = new qorMesh;
    mesh->add_rectangle({0, 0, 0, 0}, w, h, 0, 1, 1, 1, 0xff808080);
    return mesh;
}

TEST_F(Controls, AnImageScaledTwiceAsLargeDoublesItsPicture) {
    qorImage_widget image;
    image.set_mesh(picture(0.1f, 0.05f), widget_slot_background);
    image.compute_extents();
    const float text_size = image.text_size_x;
    image.animate_to_size(1.0f, 2.0f, 2.0f);
    // Half way from scale 1 to 2 the factor is 1.5, so the 0.1 wide picture measures 0.15. The
    // text size has to stay as it was, unlike the base widget's, whose text grows with the scale.
    advance(0.5f);
    image.update();
    EXPECT_NEAR(width_of(image.meshes[0]), 0.15f, 1e-5f) << "half way";
    advance(0.6f);
    image.update();
    EXPECT_NEAR(width_of(image.meshes[0]), 0.2f, 1e-5f);
    EXPECT_NEAR(image.size_x, 0.2f, 1e-5f);
    EXPECT_NEAR(image.size_y, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(image.scale_x, 2.0f);
    EXPECT_FLOAT_EQ(image.text_size_x, text_size);
    EXPECT_EQ(image.get_widget_type(), 4);
}

TEST_F(Controls, AnImageButtonsColourAnimationTintsBothPictures) {
    qorImage_button_widget button;
    button.set_mesh(picture(0.1f, 0.05f), widget_slot_up);
    button.set_mesh(picture(0.1f, 0.05f), widget_slot_down);
    button.animate_to_color(0.0f, 0xff3366cc);
    // Two animations of zero length finish in the same update and must not overwrite each other:
    // this one supplies only the top byte 0x80, the other only the colour 0x3366cc.
    button.animate_to_alpha(0.0f, 0x80000000);
    button.update();
    EXPECT_EQ(button.meshes[widget_slot_up]->colour, 0x803366ccu);
    EXPECT_EQ(button.meshes[widget_slot_down]->colour, 0x803366ccu);
    EXPECT_EQ(button.colour, 0x803366ccu);
    EXPECT_EQ(button.get_widget_type(), 9);
}

TEST_F(Controls, AGameButtonFitsItsCaptionToItsWidth) {
    struct Case {
        std::string caption;
        int narrow;
        float width_or_size; // the fitted width, or the kept size for a short caption
        bool fitted;
    };
    // The room for a caption is the width less a share of the height: 0.485 - 0.05 x 0.085 / 0.072
    // = 0.42597. A narrow caption gets 0.58 x 0.485 = 0.2813 instead. A caption that already fits
    // keeps the size 0.0325.
    const float room = 0.485f - 0.05f * 0.085f / 0.072f;
    for (const Case& c : {Case{std::string(40, 'W'), 0, room, true}, Case{"Close", 0, 0.0325f, false},
                          Case{std::string(40, 'W'), 1, 0.58f * 0.485f, true}}) {
        qorGame_button_widget button;
        button.set_size(0.485f, 0.05f);
        button.narrow_caption = c.narrow;
        button.set_text(qorString(c.caption.c_str()));
        const float width = measure_text_width(glyphs, button.display_text, button.text_size_x);
        if (c.fitted)
            EXPECT_NEAR(width, c.width_or_size, 1e-5f) << c.caption;
        else
            EXPECT_FLOAT_EQ(button.text_size_x, c.width_or_size);
        // The text is placed from half the button's height, using the size left after fitting. For
        // the short caption that is 0.025 - 0.3 x 0.0325 = 0.01525, so fitting has to come before
        // placing.
        EXPECT_NEAR(button.text_position_y, 0.025f - 0.3f * button.text_size_x, 1e-6f);
        EXPECT_EQ(button.display_text, qorString(c.caption.c_str()));
    }
    EXPECT_NEAR(room, 0.42597f, 1e-5f);
}

// A combo button of the given number of items ("item 0", ...) at (0.3, 0.4) with text size 0.02.
qorCombo_button* combo_with(qorContainer_widget& root, int items);

TEST_F(Controls, TheMeshScalingMembersRescaleTheirOwnMeshes) {
    // A slider: track and handle doubled, the size 0.25 x the new scale wide, as high as the meshes.
    qorSlider_widget* slider = add_board_slider(*root, 0.1f, 0.1f, 1.0f);
    // A duration of 0 puts the change off to the next update(), which applies scale and alpha
    // together. From the 0.25 x 0.03 track and the 0.012 wide handle, a scale of 2 gives 0.5, 0.06
    // and 0.024.
    slider->animate_to_size(0.0f, 2.0f, 2.0f);
    slider->animate_to_alpha(0.0f, 0x40000000);
    slider->update();
    EXPECT_NEAR(width_of(slider->meshes[widget_slot_background]), 0.5f, 1e-5f);
    EXPECT_NEAR(width_of(slider->meshes[widget_slot_up]), 0.024f, 1e-5f);
    EXPECT_FLOAT_EQ(slider->size_x, 0.5f);
    EXPECT_NEAR(slider->size_y, 0.06f, 1e-6f);
    EXPECT_EQ(slider->meshes[widget_slot_up]->colour >> 24, 0x40u);

    // A fill slider also starts its fill again at the new scale.
    qorFill_slider_widget fill;
    fill.set_mesh(picture(0.25f, 0.03f), widget_slot_background);
    fill.fill_template = resource_manager.get_mesh("slider_hor");
    // Drawn once beforehand, so last_drawn_value holds a real value and the sentinel found below
    // must come from the rescaling. The sentinel differs from the slider's value, which makes the
    // next draw rebuild the fill.
    draw(fill);
    fill.animate_to_size(0.0f, 2.0f, 1.0f);
    fill.update();
    // The track has grown from 0.25 to 0.5, and the fill's scale is that width over 0.642, about
    // 0.779. The divisor is fixed and does not follow the template, which is 0.25 wide here.
    EXPECT_NEAR(fill.fill_scale[0], 0.5f / 0.642f, 1e-6f);
    EXPECT_FLOAT_EQ(fill.last_drawn_value, qorFill_slider_widget::rebuild_sentinel);

    // A combo button: its three images, and its text at 0.02 of the new height scale.
    qorCombo_button* combo = combo_with(*root, 1);
    combo->animate_to_size(0.0f, 1.5f, 1.5f);
    combo->update();
    EXPECT_NEAR(width_of(combo->meshes[widget_slot_highlight]), 0.33f, 1e-5f);
    EXPECT_FLOAT_EQ(combo->text_size_y, 0.03f);
    EXPECT_FLOAT_EQ(combo->text_position_y, 0.0195f);

    // A previous scale of 0 leaves the meshes as they are rather than NaN.
    qorImage_widget image;
    image.set_mesh(picture(0.1f, 0.05f), widget_slot_background);
    // Rescaling multiplies the mesh by new scale over old scale, and an old scale of 0 would make
    // that a division by zero. The picture must keep its width of 0.1.
    image.scale_x = 0.0f;
    image.animate_to_size(0.0f, 1.0f, 1.0f);
    image.update();
    EXPECT_NEAR(width_of(image.meshes[0]), 0.1f, 1e-6f);
}

// ---- sliders

TEST_F(Controls, ASliderJumpsToAPressOrStartsADragOnItsHandle) {
    qorSlider_widget* slider = add_board_slider(*root, 0.1f, 0.1f, 0.88f); // 0.22 wide
    ASSERT_NEAR(slider->size_x, 0.22f, 1e-6f);
    EXPECT_FLOAT_EQ(slider->float_value, 1.0f);

    mouse_at(0.1f + 0.008f, 0.11f);
    // The event codes used directly in these tests are 0x10 for a press, 0x8 for a release, 0x1
    // for a move, 0x2 for entering and 0x4 for leaving. This press lies 0.008 from the left end,
    // the margin where the travel begins, so the value becomes 0.
    EXPECT_TRUE(slider->on_mouse(0x10));
    EXPECT_NEAR(slider->float_value, 0.0f, 1e-6f);
    EXPECT_TRUE(slider->take_event(widget_event_activated));
    mouse_at(0.5f, 0.11f);
    slider->on_mouse(0x10);
    EXPECT_FLOAT_EQ(slider->float_value, 1.0f) << "past the end";
    EXPECT_EQ(sounds_played.size(), 2u);

    // Value 0.5: the handle's centre at 0.008 + 0.5 x 0.204 = 0.11 from the left.
    slider->float_value = 0.5f;
    mouse_at(0.1f + 0.11f + 0.0175f, 0.11f);
    slider->on_mouse(0x10);
    EXPECT_EQ(slider->dragging, 1);
    EXPECT_EQ(UI_manager.focused, slider);
    EXPECT_FLOAT_EQ(slider->float_value, 0.5f) << "a drag starts where the value is";
    // The press was 0.0175 to the right of the handle's centre and still counted as on the handle.
    // That offset is kept during the drag, so only movement matters: 0.0204 of a travel of 0.204
    // adds 0.1 to the value.
    mouse_at(0.1f + 0.11f + 0.0175f + 0.0204f, 0.11f);
    slider->on_mouse(0x1);
    EXPECT_NEAR(slider->float_value, 0.6f, 1e-5f) << "and follows the mouse";
    // The release lands far outside: the focused slider still hears it.
    mouse_at(0.9f, 0.7f);
    // Sent through the manager and not straight to the slider, because the point is the routing:
    // the mouse is outside the slider, and only the focus taken at the press brings the release to
    // it. The release then has to give the focus up.
    UI_manager.send(0x8);
    EXPECT_EQ(slider->dragging, 0);
    EXPECT_EQ(UI_manager.focused, nullptr);
    EXPECT_TRUE(slider->has_event(widget_event_activated));
}

TEST_F(Controls, SlidersWithoutRangeOrTravelStayFinite) {
    qorSlider_widget* flat = add_board_slider(*root, 0.1f, 0.1f, 0.0f); // no width
    // With equal limits, the value's place within the range would be 0 / 0. The press must leave
    // the value at 0.5.
    flat->float_max = flat->float_min = 0.5f;                           // no range
    mouse_at(0.3f, 0.1f);
    flat->on_mouse(0x10);
    EXPECT_FLOAT_EQ(flat->float_value, 0.5f);
    EXPECT_FALSE(std::isnan(flat->handle_position()));
    // NaN fails every comparison, so a clamp written with plain less-than tests would let it
    // through to the handle's position and from there into the meshes.
    flat->float_value = NAN;
    EXPECT_FALSE(std::isnan(flat->handle_position()));

    qorFill_slider_widget fill;
    fill.fill_template = resource_manager.get_mesh("slider_hor");
    fill.float_value = NAN;
    draw(fill);
    qorVector lo, hi;
    box_of(fill.meshes[widget_slot_down], lo, hi);
    EXPECT_FALSE(std::isnan(hi.x));
}

TEST_F(Controls, AFillSliderReachesItsHandleAndIsRebuiltOnlyWhenTheValueChanges) {
    qorFill_slider_widget fill;
    fill.set_size(0.25f, 0.03f);
    fill.fill_template = resource_manager.get_mesh("slider_hor");
    fill.float_value = 0.0f;
    draw(fill);
    ASSERT_NE(fill.meshes[widget_slot_down], nullptr);
    // Even at the minimum the fill reaches as far as the handle's margin: 0.25 x 0.032 = 0.008
    // wide, not empty.
    EXPECT_NEAR(width_of(fill.meshes[widget_slot_down]), 0.25f * (0.008f / 0.25f), 1e-6f)
        << "margin / width of the full fill at the minimum";
    EXPECT_EQ(fill.get_widget_type(), 3);
    const qorMesh* built = fill.meshes[widget_slot_down];
    draw(fill);
    EXPECT_EQ(fill.meshes[widget_slot_down], built) << "unchanged";
    // Once built, the margin follows the fill's scale.
    EXPECT_NEAR(fill.margin, 0.008f * 0.642f * 4.0f, 1e-6f);
    fill.float_value = 1.0f;
    draw(fill);
    // At full value m is 0.020544 / 0.25 = 0.0822 and the fill covers 1 - 2m + m = 0.9178 of the
    // template, leaving one margin free at the right end.
    const float m = fill.margin / 0.25f;
    EXPECT_NEAR(width_of(fill.meshes[widget_slot_down]), 0.25f * ((1.0f - 2.0f * m) + m), 1e-6f);
    fill.float_value = 0.5f;
    // The value changes from 1 to 0.5 as well, and that is what makes the next draw rebuild. With
    // the margin term gone, the width is simply 0.25 x 0.5 = 0.125.
    fill.set_size(0.0f, 0.03f); // no width: no margin to keep
    draw(fill);
    EXPECT_NEAR(width_of(fill.meshes[widget_slot_down]), 0.125f, 1e-6f);
}

TEST_F(Controls, SliderBuildersSkinAndSizeBySize) {
    // The clickable size and the drawn track are worked out separately: 0.22 x 2 = 0.44 against
    // 0.25 x 0.89 x 2 = 0.445. Changing one factor does not move the other.
    qorSlider_widget* slider = add_slider(*root, "volume", 0.2f, 0.3f, 0.04f); // s = 2
    EXPECT_NEAR(slider->size_x, 0.44f, 1e-6f);
    EXPECT_NEAR(slider->size_y, 0.06f, 1e-6f);
    EXPECT_NEAR(width_of(slider->meshes[widget_slot_background]), 0.25f * 0.89f * 2.0f, 1e-6f);
    EXPECT_NEAR(width_of(slider->meshes[widget_slot_up]), 0.012f * 0.95f * 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ(slider->scale_x, 2.0f);
    EXPECT_EQ(slider->get_widget_type(), 2);

    // The builder forms its keys from the name it is given plus a suffix, so these must be set
    // before the call. There is no height key: a size_x of 2 scales both directions, to 0.25 x 2 =
    // 0.5 and 0.03 x 2 = 0.06.
    variables["speed_position_x"] = "0.1";
    variables["speed_position_y"] = "0.2";
    variables["speed_size_x"] = "2";
    qorSlider_widget* defined = add_defined_board_slider(*root, "speed");
    EXPECT_NEAR(defined->size_x, 0.5f, 1e-6f);
    EXPECT_NEAR(defined->size_y, 0.06f, 1e-6f);
    EXPECT_NEAR(width_of(defined->meshes[widget_slot_background]), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(defined->absolute_x, 0.1f);
}

// ---- combo buttons and list boxes

qorCombo_button* combo_with(qorContainer_widget& root, int items) {
    qorCombo_button* combo = add_combo_button(root, "pick", 0.3f, 0.4f, 0.02f);
    for (int i = 0; i < items; ++i)
        combo->add_item(qorString(("item " + std::to_string(i)).c_str()));
    return combo;
}

TEST_F(Controls, AComboButtonWithoutItemsTakesThePressButOpensNothing) {
    qorCombo_button* combo = combo_with(*root, 0);
    // The press counts as handled even though there is nothing to show. An empty popup would add a
    // second root and stop input to the window.
    EXPECT_TRUE(combo->on_mouse(0x10));
    EXPECT_EQ(UI_manager.roots.size(), 1u);
    EXPECT_EQ(combo->open, 0);
    EXPECT_EQ(combo->popup, nullptr);
}

TEST_F(Controls, AComboPopupHangsBelowAndSelectsTheClickedItem) {
    qorCombo_button* combo = combo_with(*root, 3);
    EXPECT_EQ(combo->int_value, 0);
    EXPECT_EQ(combo->display_text, qorString("item 0"));
    EXPECT_TRUE(combo->on_mouse(0x10));
    ASSERT_EQ(UI_manager.roots.size(), 2u);
    EXPECT_EQ(UI_manager.input_stop, 1);
    auto* popup = static_cast<qorPopup*>(UI_manager.top_root());
    // Only the addresses are compared. The cast is needed because the button stores its popup
    // under a different pointer type.
    EXPECT_EQ(popup, reinterpret_cast<qorPopup*>(combo->popup));
    EXPECT_EQ(popup->name, qorString("combo_popup"));
    EXPECT_NEAR(popup->absolute_x, 0.3f + 0.0135f, 1e-6f);
    // Heights grow upwards, so the popup starts three items below the button at 0.4 - 0.087 =
    // 0.313, and its top edge meets the button's lower edge at 0.4. Item 1 then lies at 0.313 +
    // 0.029 = 0.342.
    EXPECT_NEAR(popup->absolute_y, 0.4f - 3 * 0.029f, 1e-6f);
    EXPECT_NEAR(popup->size_y, 3 * 0.029f, 1e-6f);
    ASSERT_EQ(popup->children.size(), 3u);
    EXPECT_FLOAT_EQ(popup->children[0]->position_y, 0.0f) << "item 0 at the bottom";
    EXPECT_EQ(popup->children[0]->display_text, qorString("item 0"));

    // Item 1 pressed and released through the manager, then the close at the end of the frame.
    const qorWidget_base& item = *popup->children[1];
    mouse_at(item.absolute_x + 0.05f, item.absolute_y + 0.01f);
    UI_manager.send(0x10);
    UI_manager.send(0x8);
    EXPECT_EQ(UI_manager.close_top_root, 1);
    EXPECT_FALSE(combo->has_event(widget_event_activated)) << "not before the popup closed";
    UI_manager.close_top_root_widget();
    EXPECT_EQ(UI_manager.roots.size(), 1u);
    EXPECT_EQ(combo->int_value, 1);
    EXPECT_EQ(combo->display_text, qorString("item 1"));
    EXPECT_TRUE(combo->has_event(widget_event_activated));
    EXPECT_EQ(combo->open, 0);
    EXPECT_EQ(combo->popup, nullptr) << "forgotten when the manager deleted it";
}

TEST_F(Controls, APressOutsideTheItemsClosesWithTheOldValue) {
    qorCombo_button* combo = combo_with(*root, 3);
    combo->set_int_value(2);
    combo->on_mouse(0x10);
    mouse_at(0.9f, 0.7f);
    UI_manager.send(0x10);
    ASSERT_EQ(UI_manager.close_top_root, 1);
    UI_manager.close_top_root_widget();
    EXPECT_EQ(combo->int_value, 2);
    // The event arrives although the value is still 2, so it tells that the popup closed, not that
    // a different item was chosen.
    EXPECT_TRUE(combo->has_event(widget_event_activated));
    EXPECT_EQ(combo->open, 0);
}

TEST_F(Controls, AComboButtonNeverDeletesARootThatMerelySharesItsPopupsAddress) {
    qorCombo_button* combo = combo_with(*root, 2);
    combo->on_mouse(0x10);
    UI_manager.send(0x10); // outside: closes
    UI_manager.close_top_root_widget();
    // The button forgets its popup once the manager has deleted it. Without this reset, destroying
    // the button would look for the old address among the roots and could take away a new window
    // allocated there.
    ASSERT_EQ(combo->popup, nullptr);
    // A new root, possibly at the freed address, outlives the combo button.
    auto* later = new qorPopup(qorString("later"));
    UI_manager.add_root(later);
    root->remove_child(combo, true);
    ASSERT_EQ(UI_manager.roots.size(), 2u);
    EXPECT_EQ(UI_manager.top_root(), later);

    // Destroying a combo button whose popup is open takes the popup off the screen.
    qorCombo_button* open = combo_with(*root, 2);
    open->on_mouse(0x10);
    ASSERT_EQ(UI_manager.roots.size(), 3u);
    root->remove_child(open, true);
    EXPECT_EQ(UI_manager.roots.size(), 2u);
    EXPECT_EQ(UI_manager.top_root(), later);
    // A screen clear deletes an open popup after or before its button, either way safely.
    qorCombo_button* third = combo_with(*root, 2);
    third->on_mouse(0x10);
    // Has to stay the last step: it removes the fixture's window too, so neither root nor the
    // buttons made above may be used after it.
    UI_manager.clear_screen();
    EXPECT_TRUE(UI_manager.roots.empty());
}

TEST_F(Controls, SelectionsAreClampedToTheItems) {
    struct Case {
        int items, asked, value;
        const char* text;
    };
    // The upper limit is the number of items less one: 7 becomes 2 with three items. With no items
    // that limit is -1, which wins over the lower limit of 0, and the text is empty.
    for (const Case& c : {Case{3, 7, 2, "item 2"}, Case{3, -4, 0, "item 0"}, Case{0, 1, -1, ""}}) {
        qorCombo_button* combo = combo_with(*root, c.items);
        combo->set_int_value(c.asked);
        EXPECT_EQ(combo->int_value, c.value) << c.asked;
        EXPECT_EQ(combo->display_text, qorString(c.text));
        qorListbox* list = add_listbox(*root, qorString("List"), 0.1f, 0.1f, 1.0f);
        for (int i = 0; i < c.items; ++i)
            list->add_item(qorString("x"));
        list->set_int_value(c.asked);
        EXPECT_EQ(list->int_value, c.value);
    }
    qorCombo_button* combo = combo_with(*root, 3);
    combo->set_int_value(2);
    // Item 2 was selected. Removing item 0 moves it down one place, and the value becomes 1, the
    // last index of the two items left.
    combo->remove_item(0);
    EXPECT_EQ(combo->int_max, 2);
    EXPECT_EQ(combo->int_value, 1);
    combo->remove_item(9); // not there
    EXPECT_EQ(combo->items.size(), 2u);
    combo->insert_item(qorString("first"), 0);
    EXPECT_EQ(combo->items.front(), qorString("first"));
    combo->clear_items();
    // After clearing, the value is 0, unlike the -1 that set_int_value() gives on a button without
    // items. Code that tests for an empty selection has to allow for both.
    EXPECT_EQ(combo->int_max, 0);
    EXPECT_EQ(combo->int_value, 0);
}

TEST_F(Controls, BoardControlsTakeTheirSizesFromTheGameVariables) {
    qorCombo_button* combo = add_board_combo_button(*root, qorString("Pick"), 0.1f, 0.2f, 2.0f);
    EXPECT_NEAR(combo->absolute_x, 0.1176f, 1e-6f);
    EXPECT_NEAR(combo->size_x, 0.44f, 1e-6f);
    EXPECT_NEAR(combo->size_y, 0.03f, 1e-6f);
    // The scale argument widens the button, 0.22 x 2 = 0.44, but leaves its height at 0.03. The
    // item text width is divided by the same scale: 0.018 / 2 = 0.009.
    EXPECT_NEAR(combo->skin.text_size_x, 0.009f, 1e-6f) << "the item text width over the scale";
    EXPECT_NEAR(combo->skin.item_height, 0.029f, 1e-6f);
    EXPECT_EQ(combo->display_text, qorString("Pick"));
    EXPECT_FLOAT_EQ(combo->scale_x, 2.0f);
    EXPECT_FLOAT_EQ(combo->scale_y, 1.0f);
    // Without the keys the popup items have no size; a scale of 0 divides nothing.
    variables.clear();
    qorListbox* list = add_listbox(*root, qorString(), 0.1f, 0.2f, 0.0f);
    EXPECT_FLOAT_EQ(list->skin.item_width, 0.0f);
    EXPECT_FALSE(std::isnan(list->skin.text_size_x));
}

TEST_F(Controls, ALongItemLowersTheTextSizeOnce) {
    qorCombo_button* combo = combo_with(*root, 0);
    combo->add_item(qorString("short"));
    EXPECT_FLOAT_EQ(combo->text_size_x, 0.02f);
    combo->add_item(qorString(std::string(40, 'a').c_str()));
    // Each letter is reckoned at 0.0078 and the room at 0.21. Forty letters need 0.312, so the
    // size drops to 0.02 x 0.21 / 0.312 = 0.01346. Thirty letters alone would allow 0.01795, but a
    // later, shorter item must not raise the size again.
    EXPECT_NEAR(combo->text_size_x, 0.02f * 0.21f / (40 * 0.0078f), 1e-6f);
    EXPECT_NEAR(combo->text_size_x, 0.01346f, 1e-5f);
    combo->add_item(qorString(std::string(30, 'a').c_str()));
    EXPECT_NEAR(combo->text_size_x, 0.01346f, 1e-5f) << "it only shrinks";
    // Code points, not bytes: 27 two-byte letters are still 27.
    qorCombo_label_widget* label = add_combo_label(*root, "cl", 0.1f, 0.1f, 0.02f);
    std::string wide;
    for (int i = 0; i < 30; ++i)
        wide += "\xc3\xa9";
    label->add_item(qorString(wide.c_str()));
    // Thirty letters in sixty bytes: counted as letters the size is 0.01795, while counting bytes
    // would halve it to 0.00897.
    EXPECT_NEAR(label->text_size_x, 0.02f * 0.21f / (30 * 0.0078f), 1e-6f);
}

TEST_F(Controls, AListBoxRebuildsOnceAfterAnAddAndKeepsItsSelection) {
    qorListbox* list = add_listbox(*root, qorString("Factions"), 0.1f, 0.1f, 1.0f);
    EXPECT_EQ(list->name, qorString("aa"));
    EXPECT_EQ(list->item_colour, 0xffffffffu);
    for (const char* name : {"a", "b", "c"})
        list->add_item(qorString(name));
    // Selected before the first draw, when the item widgets do not exist yet. The list keeps the
    // index itself and marks the matching child when it builds them.
    list->set_int_value(1);
    draw(*list);
    ASSERT_EQ(list->children.size(), 3u);
    EXPECT_NEAR(list->size_y, 3 * 0.029f, 1e-6f);
    EXPECT_EQ(list->children[1]->int_value, 1);
    EXPECT_EQ(list->children[0]->meshes[widget_slot_up]->colour, 0xffffffffu);
    const qorWidget_base* first = list->children[0];
    draw(*list);
    EXPECT_EQ(list->children[0], first) << "not rebuilt while the items stay";
    // Adding only marks the list as out of date, and the next draw replaces the children. Pointers
    // to children taken before that draw, such as first, must not be used after it.
    list->add_item(qorString("d"));
    draw(*list);
    ASSERT_EQ(list->children.size(), 4u);
    EXPECT_EQ(list->children[3]->display_text, qorString("d"));
    EXPECT_EQ(list->int_value, 1);
    EXPECT_EQ(list->children[1]->int_value, 1);

    // A press on item 2 selects it; the pressed item cannot be released by a second press.
    const qorWidget_base& item = *list->children[2];
    mouse_at(item.absolute_x + 0.01f, item.absolute_y + 0.01f);
    EXPECT_TRUE(list->on_mouse(0x10));
    EXPECT_EQ(list->int_value, 2);
    EXPECT_TRUE(list->take_event(widget_event_activated));
    EXPECT_EQ(list->children[1]->int_value, 0);
    // Items behave like radio buttons: selecting item 2 released item 1, but pressing item 2 again
    // leaves it pressed, where a check box would switch off.
    list->on_mouse(0x10);
    EXPECT_EQ(list->children[2]->int_value, 1);

    list->set_scale(2.0f, 2.0f);
    // The children are resized at once, with no draw in between: 2 x 0.2265 = 0.453 wide, and text
    // going from 0.02 to 0.04.
    EXPECT_NEAR(width_of(list->children[0]->meshes[widget_slot_up]), 2 * 0.2265f, 1e-5f);
    EXPECT_FLOAT_EQ(list->children[0]->text_size_x, 0.04f);
}

// ---- number boxes and combo labels

TEST_F(Controls, ANumberBoxStepsWithinItsRange) {
    qorNumber_box* box = add_number_box(*root, "count", 0, 10, 0.2f, 0.2f, 0.05f, 0.02f, 0);
    EXPECT_NEAR(box->size_x, 0.05f + 0.002f + 0.012f, 1e-6f);
    EXPECT_NEAR(box->size_y, 0.026f, 1e-6f);
    EXPECT_EQ(box->get_widget_type(), 11);
    // The upper limit is exclusive: a box made for 0 to 10 holds at most 9. Pressing the up arrow
    // at 9 changes nothing but still raises the activated event.
    box->set_int_value(9);
    const qorWidget_base& up = *box->up_arrow;
    mouse_at(up.absolute_x + 0.005f, up.absolute_y + 0.005f);
    box->on_mouse(0x10);
    EXPECT_EQ(box->get_int_value(), 9) << "the value box holds at most max - 1";
    EXPECT_TRUE(box->take_event(widget_event_activated));

    // Steps saturate at the int limits.
    qorNumber_box* wide = add_number_box(*root, "wide", INT_MIN, INT_MAX, 0.2f, 0.4f, 0.05f, 0.02f, 0);
    wide->value_box->int_min = INT_MIN;
    // One step down from here lands exactly on INT_MIN, the lowest value an int can hold.
    wide->set_int_value(INT_MIN + 1);
    const qorWidget_base& down = *wide->down_arrow;
    mouse_at(down.absolute_x + 0.005f, down.absolute_y + 0.005f);
    wide->on_mouse(0x10);
    EXPECT_EQ(wide->get_int_value(), INT_MIN);
}

TEST_F(Controls, HoldingAnArrowRepeatsWithGrowingSteps) {
    qorNumber_box* box = add_number_box(*root, "count", 0, 1000, 0.2f, 0.2f, 0.05f, 0.02f, 0);
    box->set_int_value(100);
    const qorWidget_base& down = *box->down_arrow;
    mouse_at(down.absolute_x + 0.005f, down.absolute_y + 0.005f);
    box->on_mouse(0x10);
    struct Step {
        float at;
        int size;
    };
    std::vector<Step> steps;
    int value = box->get_int_value();
    EXPECT_EQ(value, 99) << "one step at the press";
    // The run has to pass 5 s. The press leaves 99, about 20 steps of 1 leave 79 and about 25
    // steps of 3 leave 4. Only the larger step after 5 s, cut short at the minimum, brings the
    // value to 0.
    for (int frame = 1; frame <= 600; ++frame) { // 6 s of 0.01 s frames
        advance(0.01f);
        box->on_mouse(0x1);
        const int now = box->get_int_value();
        // Only frames in which the value changed are recorded. The size is old minus new, so a
        // downward step counts as positive.
        if (now != value) steps.push_back({0.01f * static_cast<float>(frame), value - now});
        ASSERT_GE(now, 0);
        value = now;
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_GT(steps.front().at, 0.5f) << "nothing in the first half second";
    struct Band {
        float from, to;
        int size;
    };
    // Steps within 0.015 s of a band's edge, one and a half frames, are left out below, because
    // rounding of the summed times could place them on either side.
    for (const Band& band : {Band{0.5f, 2.5f, 1}, Band{2.5f, 5.0f, 3}}) {
        int count = 0;
        for (const Step& s : steps)
            if (s.at > band.from + 0.015f && s.at <= band.to - 0.015f) {
                EXPECT_EQ(s.size, band.size) << "at " << s.at;
                ++count;
            }
        // One step every 0.1 s, or every 0.11 s where the difference of two float times falls just short.
        EXPECT_GE(count, static_cast<int>((band.to - band.from) / 0.11f) - 1);
        // Together the two limits allow 17 to 21 steps in the first band and 21 to 26 in the
        // second.
        EXPECT_LE(count, static_cast<int>((band.to - band.from) / 0.1f) + 1);
    }
    EXPECT_EQ(value, 0) << "from 100: 20 steps of 1 and 25 of 3 reach the minimum and stay there";

    // Steps of 10 after 5 s, with room to take them.
    box->on_mouse(0x8);
    box->set_int_value(900);
    box->on_mouse(0x10);
    advance(5.5f);
    value = box->get_int_value();
    // A single move after 5.5 s gives one step of 10, from 899 to 889, and not one step for each
    // interval that passed. The release before the new press matters too, since it starts the
    // holding time afresh.
    box->on_mouse(0x1);
    EXPECT_EQ(value - box->get_int_value(), 10);
}

TEST_F(Controls, ReleasingOrLeavingStopsTheRepeat) {
    qorNumber_box* box = add_number_box(*root, "count", 0, 100, 0.2f, 0.2f, 0.05f, 0.02f, 0);
    box->set_int_value(50);
    const qorWidget_base& up = *box->up_arrow;
    mouse_at(up.absolute_x + 0.005f, up.absolute_y + 0.005f);
    box->on_mouse(0x10);
    box->on_mouse(0x8);
    advance(1.0f);
    box->on_mouse(0x1);
    EXPECT_EQ(box->get_int_value(), 51) << "released";

    box->on_mouse(0x10);
    mouse_at(0.9f, 0.7f);
    box->on_mouse(0x4);
    advance(1.0f);
    box->on_mouse(0x1);
    EXPECT_EQ(box->get_int_value(), 52) << "left";

    // Off the arrow but still inside: the repeat goes on, and steps down.
    mouse_at(up.absolute_x + 0.005f, up.absolute_y + 0.005f);
    box->on_mouse(0x10);
    mouse_at(box->absolute_x + 0.01f, box->absolute_y + 0.01f);
    // The press raised the value to 53. Leaving the arrow while still inside the box does not end
    // the hold, and the next repeat finds the mouse off the up arrow and steps down to 52.
    box->on_mouse(0x4);
    advance(1.0f);
    box->on_mouse(0x1);
    EXPECT_EQ(box->get_int_value(), 52);
}

TEST_F(Controls, AComboLabelWrapsAtBothEnds) {
    qorCombo_label_widget* combo = add_combo_label(*root, "speed", 0.1f, 0.1f, 0.02f);
    EXPECT_NEAR(combo->size_x, 0.04f * 8.2f, 1e-6f);
    EXPECT_EQ(combo->get_widget_type(), 14);
    const qorWidget_base& left = *combo->left_arrow;
    const qorWidget_base& right = *combo->right_arrow;
    mouse_at(right.absolute_x + 0.01f, right.absolute_y + 0.01f);
    // Passes whether or not the press is reported as handled, as long as the value is still 0.
    EXPECT_FALSE(combo->on_mouse(0x10) && combo->int_value != 0) << "no items: nothing changes";
    combo->set_int_value(5);
    EXPECT_EQ(combo->int_value, 0);

    combo->add_item(qorString("slow"));
    EXPECT_EQ(combo->label->display_text, qorString("slow")) << "the first item shows at once";
    combo->add_item(qorString("steady"));
    combo->add_item(qorString("fast"));
    EXPECT_EQ(combo->label->display_text, qorString("slow"));
    combo->set_int_value(2);
    // With three items, one step right from 2 wraps to 0, and one step left from 0 wraps back to
    // 2.
    mouse_at(right.absolute_x + 0.01f, right.absolute_y + 0.01f);
    EXPECT_TRUE(combo->on_mouse(0x10));
    EXPECT_EQ(combo->int_value, 0);
    EXPECT_TRUE(combo->take_event(widget_event_activated));
    mouse_at(left.absolute_x + 0.01f, left.absolute_y + 0.01f);
    combo->on_mouse(0x10);
    EXPECT_EQ(combo->int_value, 2);
    EXPECT_EQ(combo->label->display_text, qorString("fast"));
    // With this flag at 0 the left arrow steps forward like the right one, so 2 wraps to 0. The
    // label therefore shows "slow" when the items are cleared.
    combo->left_decrements = 0;
    combo->on_mouse(0x10);
    EXPECT_EQ(combo->int_value, 0);
    combo->clear_items();
    EXPECT_EQ(combo->int_max, 0);
    EXPECT_EQ(combo->label->display_text, qorString("slow")) << "the label keeps its last text";
}

// ---- check boxes and progress bars

TEST_F(Controls, ACheckBoxTogglesItsImageAndValue) {
    auto* check = new qorCheck_box_widget(qorString("hide"));
    root->add_child(check);
    check->set_color(0xffeeeeee);
    // The check box passes text and colour on to its label and keeps its own text empty, so the
    // caption is not drawn twice.
    check->set_text(qorString("Hide the list"));
    ASSERT_NE(check->check_button, nullptr);
    ASSERT_NE(check->label, nullptr);
    EXPECT_EQ(check->label->display_text, qorString("Hide the list"));
    EXPECT_TRUE(check->display_text.is_empty());
    EXPECT_EQ(check->label->colour, 0xffeeeeeeu);
    const qorMesh* off = check->check_button->meshes[widget_slot_up];
    const qorMesh* on = check->check_button->meshes[widget_slot_down];
    // Draws afresh into an emptied list and reports which of the two images was recorded. It
    // compares addresses, so toggling must switch visibility and not replace the meshes.
    auto shown = [&] {
        drawn_meshes().clear();
        draw(*check);
        for (const Drawn_mesh& d : drawn_meshes()) {
            if (d.mesh == off) return std::string("off");
            if (d.mesh == on) return std::string("on");
        }
        return std::string("none");
    };
    EXPECT_EQ(shown(), "off");
    EXPECT_TRUE(check->on_mouse(0x10));
    EXPECT_EQ(shown(), "on");
    EXPECT_EQ(check->int_value, 1);
    EXPECT_TRUE(check->take_event(widget_event_activated));
    EXPECT_EQ(sounds_played, std::vector<int>{7});
    check->on_mouse(0x10);
    EXPECT_EQ(check->int_value, 0);
    EXPECT_EQ(shown(), "off");
    EXPECT_FALSE(check->on_mouse(0x2)) << "no hover";
    EXPECT_EQ(check->label->highlighted, 0);

    check->set_int_value(5);
    // The value is kept as given and not reduced to 1, so code reading it should test for
    // non-zero.
    EXPECT_EQ(check->int_value, 5);
    EXPECT_EQ(shown(), "on");
}

TEST_F(Controls, AProgressBarClampsItsFractionAndRebuildsOnlyOnChange) {
    qorProgressbar_widget* bar = add_progress_bar(*root, 0.1f, 0.1f, 0.642f, 0.02f);
    struct Case {
        float set, value;
    };
    // The lowest fraction is 0.01, which keeps a sliver 0.00642 wide in place of an empty mesh,
    // and NaN falls to it as well. Neighbouring cases end in different values, so each draw in the
    // loop has to rebuild the bar.
    for (const Case& c : {Case{0.0f, 0.01f}, Case{1.7f, 1.0f}, Case{0.5f, 0.5f}, Case{NAN, 0.01f}}) {
        bar->set_float_value(c.set);
        EXPECT_FLOAT_EQ(bar->float_value, c.value) << c.set;
        draw(*bar);
        EXPECT_NEAR(width_of(bar->meshes[widget_slot_up]), 0.642f * c.value, 1e-5f) << c.set;
        EXPECT_EQ(bar->meshes[widget_slot_up]->draw_state.vertex_dynamic, 1) << "a dynamic buffer";
    }
    const qorMesh* built = bar->meshes[widget_slot_up];
    draw(*bar);
    EXPECT_EQ(bar->meshes[widget_slot_up], built) << "unchanged: not rebuilt";
    EXPECT_NEAR(width_of(bar->meshes[widget_slot_background]), 0.642f, 1e-6f);
}

} // namespace
