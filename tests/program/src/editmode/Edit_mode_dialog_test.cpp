// The Edit Mode dialog's logic driven through its form's actions, on a mission of hand-placed objects.
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/editmode/Edit_mode_dialog.h"
#include "program/src/missions/Battle_screen.h"
#include "tests/program/src/missions/Spawn_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace spawn_test;
using platform::Dialog_action;
using platform::Dialog_action_kind;

// The leading part that reads as a plain decimal counts and the rest is dropped: "2e" has an
// exponent without digits and gives 2, "0x10" stops at the x and gives 0. The words "nan" and
// "inf" give 0 instead of a special value, and so does "1e400", which overflows a double.
TEST(Decimal_prefix, ReadsOnlyPlainDecimalNumbers) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"12.5", 12.5}, {"-3.25abc", -3.25}, {"", 0.0},       {"abc", 0.0}, {"nan", 0.0},
                 {"inf", 0.0},   {"-infinity", 0.0},  {"1e3", 1000.0}, {"2e", 2.0},  {"0x10", 0.0},
                 {"1e400", 0.0}, {" +.5", 0.5},       {"-", 0.0},      {"7.", 7.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(read_decimal_prefix(c.text), c.value);
    }
}

// Sends the dialog the actions its form would send, then reads the outcome from three places: the
// edit state, the mission's object records and the form's own controls.
class Edit_dialog_test : public Spawn_fixture {
  protected:
    Edit_mode_dialog dialog;
    int refreshes = 0;

    void SetUp() override {
        Spawn_fixture::SetUp();
        // The hook captures this fixture, which also holds the dialog, so the counter is there as
        // long as the dialog can call it.
        dialog.hooks().refresh_labels = [this] { ++refreshes; };
    }
    void TearDown() override {
        // Array and count are reset together, so that no count is left that refers to freed kinds.
        scene_prop_kinds.reset();
        scene_prop_kind_count = 0;
        Spawn_fixture::TearDown();
    }
    Edit_state& edit() { return game->edit_state; }
    // The id must belong to a control of the form, since the result of the search is dereferenced
    // unchecked.
    platform::Dialog_control& control(int id) { return *dialog.form().find(id); }
    int add(int meta_type, int kind = 0, const char* name = nullptr) {
        qorFrame f;
        const int id = mission->add_mission_object(meta_type, kind, 0, f, 0);
        if (name) mission->mission_objects.record_at(id)->name = name;
        return id;
    }
    // Sets the current object and the selection together. Tests that later put selected_object at
    // -1 leave the selection as it is, which shows that the dialog's fields go by the current
    // object.
    void select(int id) {
        edit().selected_object = id;
        edit().selection = {id};
    }
    // Positions and scales are taken while the text changes; the -1 stands where a list action
    // carries its item index.
    void type(int id, const std::string& text) {
        dialog.handle(Dialog_action(Dialog_action_kind::text_changed, id, -1, text));
    }
    // The two variation numbers are taken when their field loses the focus, so their tests use
    // this instead of type().
    void leave(int id, const std::string& text) {
        dialog.handle(Dialog_action(Dialog_action_kind::focus_lost, id, -1, text));
    }
    Mission_object_record& record(int id) { return *mission->mission_objects.record_at(id); }
};

TEST_F(Edit_dialog_test, TypedPositionsAndScales) {
    const int id = add(0);
    record(id).frame.o = {1.0f, 2.0f, 3.0f, 1.0f};
    select(id);
    dialog.show_object_properties(); // the fields hold the object's values
    // A position without a number is 0; out of range keeps the old value.
    type(edc_pos_x, "abc");
    type(edc_pos_y, "12.5");
    type(edc_pos_z, "2000000");
    EXPECT_FLOAT_EQ(record(id).frame.o.x, 0.0f);
    EXPECT_FLOAT_EQ(record(id).frame.o.y, 12.5f);
    EXPECT_FLOAT_EQ(record(id).frame.o.z, 3.0f);
    // Two edits were accepted and modified still reads 1: it marks that something changed and does
    // not count.
    EXPECT_EQ(edit().modified, 1);
    // A scale of 0 is ignored, "nan" and "inf" too.
    record(id).scale[0] = 2.0f;
    type(edc_scale_x, "0");
    EXPECT_FLOAT_EQ(record(id).scale[0], 2.0f);
    // As a decimal prefix both words read as 0, the very value a scale refuses.
    type(edc_scale_x, "nan");
    EXPECT_FLOAT_EQ(record(id).scale[0], 2.0f);
    type(edc_scale_x, "inf");
    EXPECT_FLOAT_EQ(record(id).scale[0], 2.0f);
    // A negative scale is valid, it mirrors the object along that axis; a check for "greater than
    // 0" would wrongly refuse it.
    type(edc_scale_x, "-1.5");
    EXPECT_FLOAT_EQ(record(id).scale[0], -1.5f);
    // Add-object mode or no selection: nothing moves.
    edit().selected_object = -1;
    type(edc_pos_y, "4");
    EXPECT_FLOAT_EQ(record(id).frame.o.y, 12.5f);
}

TEST_F(Edit_dialog_test, VariationNumbersBelow128) {
    const int id = add(0);
    select(id);
    // The cases build on each other: 127 is stored first, and the three refused texts must leave
    // it there and empty the field. Unlike in a position field, "abc" does not count as 0 here.
    // The closing "0" shows that zero itself is a valid number.
    const struct {
        const char* text;
        int stored;
        bool emptied;
    } cases[] = {
        {"127", 127, false}, {"128", 127, true}, {"abc", 127, true}, {"-1", 127, true}, {"0", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        leave(edc_first_number, c.text);
        EXPECT_EQ(record(id).variation_id, c.stored);
        EXPECT_EQ(control(edc_first_number).text.empty(), c.emptied);
    }
    leave(edc_second_number, "5");
    EXPECT_EQ(record(id).variation_2, 5);
    edit().selected_object = -1;
    // Without a current object even a valid number is refused: the field is emptied and the record
    // keeps its 5.
    leave(edc_second_number, "6");
    EXPECT_TRUE(control(edc_second_number).text.empty());
    EXPECT_EQ(record(id).variation_2, 5);
}

TEST_F(Edit_dialog_test, InvertActsOnObjectZero) {
    const int id = mission->add_mission_object(0, 0, 0, qorFrame{}, 0, 0);
    // The rest proves something only if the id really is 0: "no object" is -1, and a test such as
    // "if (id)" in the dialog would skip this object.
    ASSERT_EQ(id, 0);
    select(id);
    dialog.handle(Dialog_action(Dialog_action_kind::pressed, edc_invert_y));
    EXPECT_FLOAT_EQ(record(id).scale[1], -1.0f);
    EXPECT_FLOAT_EQ(record(id).scale[0], 1.0f);
    EXPECT_EQ(edit().modified, 1);
}

TEST_F(Edit_dialog_test, TheSortedKindListStoresTheEntrysOwnIndex) {
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(3);
    scene_prop_kind_count = 3;
    scene_prop_kinds[0].id = "spr_tower";
    scene_prop_kinds[1].id = "spr_anvil";
    scene_prop_kinds[2].id = "spr_hut";
    // Sorted by name the rows are anvil, hut, tower, which are the table indices 1, 2, 0. The edit
    // state must store the table index and not the row, and filling the list already chooses the
    // first row.
    dialog.fill_kind_list();
    const platform::Dialog_control& kinds = control(edc_kind_list);
    ASSERT_EQ(kinds.items.size(), 3u);
    EXPECT_EQ(kinds.items[0].text, "anvil");
    EXPECT_EQ(edit().kind, 1);
    EXPECT_EQ(edit().category, category_scene_props);
    dialog.step_kind_selection(+1);
    EXPECT_EQ(edit().kind, 2); // hut
    // Steps stop at the ends of the list and do not wrap: from row 1, +5 lands on row 2, and from
    // there -9 lands on row 0.
    dialog.step_kind_selection(+5);
    EXPECT_EQ(edit().kind, 0); // tower, the last
    dialog.step_kind_selection(-9);
    EXPECT_EQ(edit().kind, 1);
    // Choosing a category refills the kind list by itself; no call to fill_kind_list() is needed.
    dialog.handle(Dialog_action(Dialog_action_kind::selection_made, edc_category, 1));
    EXPECT_EQ(edit().category, category_entry_point);
    EXPECT_EQ(control(edc_kind_list).items[0].text, "Entry Point");
    dialog.handle(Dialog_action(Dialog_action_kind::double_clicked, edc_kind_list, 0));
    EXPECT_EQ(edit().add_on_double_click, 1);
}

TEST_F(Edit_dialog_test, TheObjectListSelectsAndADoubleClickLeavesOne) {
    const int a = add(0, 0, "spr_a");
    const int b = add(0, 0, "spr_b");
    const int c = add(0, 0, "spr_c");
    dialog.fill_object_list();
    const platform::Dialog_control& list = control(edc_object_list);
    ASSERT_EQ(list.items.size(), 3u);
    dialog.handle(Dialog_action(Dialog_action_kind::item_clicked, edc_object_list, 0, ""));
    // Shift extends the choice from row 0 to row 2, three objects in all; the Ctrl click that
    // follows takes row 1 out again and leaves two.
    dialog.handle(Dialog_action(Dialog_action_kind::item_clicked, edc_object_list, 2, "shift"));
    EXPECT_EQ(edit().selection.size(), 3u);
    dialog.handle(Dialog_action(Dialog_action_kind::item_clicked, edc_object_list, 1, "ctrl"));
    EXPECT_EQ(edit().selection.size(), 2u);
    EXPECT_EQ(std::count(edit().selection.begin(), edit().selection.end(), list.items[1].data), 0);
    record(c).frame.o = {7.0f, 8.0f, 9.0f, 1.0f};
    // An item's data is its object id. The row is looked up by it, so the test does not depend on
    // how the list is ordered.
    const int index_of_c = list.items[2].data == c ? 2 : list.items[1].data == c ? 1 : 0;
    dialog.handle(Dialog_action(Dialog_action_kind::double_clicked, edc_object_list, index_of_c));
    EXPECT_EQ(edit().selection, (std::vector<std::int32_t>{c}));
    EXPECT_EQ(edit().selected_object, c);
    EXPECT_FLOAT_EQ(current_battle_screen().fly_to_target.x, 7.0f) << "the camera flies to it";
    // A negative elapsed time means that the timer's start still lies ahead of its clock.
    EXPECT_LT(current_battle_screen().fly_to_timer.get_elapsed_time(), 0.0f);
    int chosen = 0;
    for (const auto& item : list.items)
        chosen += item.chosen ? 1 : 0;
    EXPECT_EQ(chosen, 1);
    // Three clicks and a double click were handled, so at least four refreshes are due; more are
    // allowed.
    EXPECT_GE(refreshes, 4);
    (void)a;
    (void)b;
    // The list follows a selection made in the scene.
    edit().selection = {a, b};
    edit().selected_object = b;
    // Here the data runs the other way, from the edit state to the chosen marks of the list items.
    dialog.sync_object_list();
    chosen = 0;
    for (const auto& item : list.items)
        chosen += item.chosen ? 1 : 0;
    EXPECT_EQ(chosen, 2);
}

TEST_F(Edit_dialog_test, EditorNamesAndCaptionsByMetaType) {
    // With an empty flora table any plant kind is out of range, so kind 3 must give the fallback
    // name instead of reading past the table.
    flora_kind_table.count = 0;
    const int plant = add(4, 3);
    const int bad_item = add(2, 9999);
    const int item_zero = add(2, 0, "loot");
    const int entry = add(1);
    const int passage = add(5);
    const int prop = add(0, 0, "spr_hut");
    char name[128];
    get_editor_name(*mission, plant, name);
    EXPECT_STREQ(name, "INVALID PLANT");
    get_editor_name(*mission, bad_item, name);
    EXPECT_STREQ(name, "INVALID ITEM");
    get_editor_name(*mission, item_zero, name);
    // Without language texts the key stands for its format.
    EXPECT_STREQ(name, "ui_item_itemname (loot)");
    get_editor_name(*mission, prop, name);
    EXPECT_STREQ(name, "ui_prop_propname");
    // The same two number fields serve several meta types and change their captions with them; an
    // entry point has no use for the second one, so its caption is empty.
    const struct {
        int object;
        const char* first;
        const char* second;
    } captions[] = {
        {entry, "Entry No:", ""}, {passage, "Entry No:", "Menu Item No:"}, {prop, "Var No:", "Var2 No:"}};
    for (const auto& c : captions) {
        select(c.object);
        dialog.show_object_properties();
        EXPECT_EQ(control(edc_first_caption).text, c.first);
        EXPECT_EQ(control(edc_second_caption).text, c.second);
    }
    edit().selected_object = -1;
    dialog.show_object_properties();
    EXPECT_EQ(control(edc_object_name).text, "no object selected");
    EXPECT_EQ(control(edc_pos_x).text, "0.0");
    EXPECT_EQ(control(edc_scale_z).text, "1.0");
}

TEST(Edit_mode_help, TheKeyReferenceEndsWithoutALineEnd) {
    const std::string text = edit_mode_help_text();
    EXPECT_EQ(text.rfind("Common Keys\r\n-----------------\r\n", 0), 0u);
    EXPECT_NE(text.find("object(s) with respect to the \"Up\" axis of the world.\r\n"), std::string::npos);
    // The last line is 53 characters long, so a line end after it would shift the compared part
    // and fail the test.
    EXPECT_EQ(text.substr(text.size() - 53), "- Create AI Mesh button works only on outdoor scenes.");
    auto help = make_edit_mode_help();
    // Starts at 0 so that the 1 expected after the button press must have come from ended().
    int result = 0;
    EXPECT_FALSE(help->ended(result));
    help->handle(Dialog_action(Dialog_action_kind::pressed, 2));
    EXPECT_TRUE(help->ended(result));
    EXPECT_EQ(result, 1);
}

} // namespace
