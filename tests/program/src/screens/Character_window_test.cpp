/*
 * Drives the character sheet through the window manager and checks what it shows and what its
 * buttons do to the troop. A typical test changes the troop, the skill table or a layout variable,
 * opens the sheet, which reads them, and then steps frames; click() raises a widget's event bit
 * and the next frame acts on it. The sheet is one long-lived window, and the skill, script and
 * skin tables are shared too, so TearDown and several tests put changed values back. Opening with
 * the creation fields set differently leads into character creation instead of the plain sheet.
 */
#include "program/src/services/Null_providers.h"
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Game_session.h"
#include "qor/core/App_host.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Script.h"
#include "program/src/script/Opcodes.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Character_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/shell/Config.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorText_box.h"
#include "tests/program/src/script/script_test_support.h"

namespace {

constexpr int agility_test_skill = 20; // an agility skill of the test table

// The game script's modifier: value on the agility test skill, none on the others.
class Agility_modifier : public Null_game_script_service {
  public:
    std::int64_t value = 0;
    std::int64_t skill_modifier(int, int skill) override { return skill == agility_test_skill ? value : 0; }
};

class Character_sheet : public Screens_test {
  protected:
    // Held by the fixture because the program context keeps a reference to it once a test installs
    // it; TearDown resets the context while this object is still alive.
    Agility_modifier agility_modifier;

    void SetUp() override {
        Screens_test::SetUp();
        add_piece("character_window", 1.0f, 0.75f);
        for (const char* key : {"ui_health", "ui_level", "ui_xp", "ui_next_level_at"})
            language_string_table.set_text(qorString(key), qorString("%d"));
        // The player's health line uses its own format with current and maximum, while another
        // troop's uses ui_health with one number.
        language_string_table.set_text(qorString("ui_health_player"), qorString("%d/%d"));
        for (int s = 0; s < skill_count; ++s) {
            skills[s].clear();
            skills[s].max_level = 10;
            skills[s].current_max_level = 10;
            // The low bits name the attribute a skill depends on, with 1 for agility. Skill 20
            // gets 20 % 4 = 0 here, so the tests that need it as an agility skill set its flags to
            // 1 themselves.
            skills[s].flags = static_cast<std::uint32_t>(s % 4);
        }
        Game& game = *current_game;
        game.troops = std::make_unique<Troop[]>(3);
        game.troop_count = 3;
        game.troops[0].name = "Aylin";
        game.troops[0].custom_name = 1;
        game.troops[0].flags = troop_flag_hero;
        game.troops[1].name = "Levy";
        game.troops[1].custom_name = 1;
        game.player_troop = 0;
        // Window 6 is the one open() sets to return to, and 31 the one that character creation
        // ends on.
        probe(6);
        probe(18);
        probe(31);
    }
    void TearDown() override {
        program_context().reset();
        // The array is shared by the program, and a test here sets one entry to 0; left so, that
        // row would stay hidden in later tests.
        for (int& shown : display_wp)
            shown = 1;
        for (Skill& s : skills)
            s.clear();
        Screens_test::TearDown();
    }
    Troop& player() { return current_game->troops[0]; }
    Character_window& sheet() {
        return *static_cast<Character_window*>(window_manager.window(window_character));
    }
    // Shows the plain sheet of a troop: index 0 as the player with open_mode 0, another index with
    // 1. The window keeps its fields between openings, so each is set anew here. A second call
    // makes the sheet read the troop, skills and layout again, which tests rely on after changing
    // them.
    void open(int troop = 0) {
        sheet().tutorial_mark = 1; // no creation
        sheet().creation_stage = creation_none;
        sheet().open_mode = troop == 0 ? 0 : 1;
        sheet().subject_troop = troop;
        sheet().return_window = 6;
        window_manager.switch_to_window(window_character);
    }
    // Steps the window by 16 ms and then lifts the keys, so a pressed key counts for one frame and
    // has to be pressed again for the next.
    void frame() {
        window_manager.update_current_window(0.016f);
        release_keys();
    }
    void click(qorWidget_base* widget) {
        // Sets the event bit directly instead of moving a mouse, so the widget's position and
        // hidden flag play no part in raising the event.
        widget->event_bits |= widget_event_activated;
        frame();
    }
    int row_of(int skill) {
        for (int k = 0; k < sheet().visible_skill_count; ++k)
            if (sheet().visible_skills[k] == skill) return k;
        // A skill without a row gives -1, which the callers use as an index unchecked, so they may
        // ask only about visible skills.
        return -1;
    }
    bool skill_raisable(int skill) {
        return !(sheet().skill_raise_buttons[row_of(skill)]->state_flags & widget_hidden);
    }
};

TEST_F(Character_sheet, HealthIsStrengthPlusTwiceIronfleshPlus35) {
    current_game->troops[1].attributes[0] = 12;
    current_game->troops[1].set_skill(skill_ironflesh, 3);
    open(1);
    // Strength 12 + 2 x 3 + 35 = 53.
    EXPECT_STREQ(sheet().stats_lines[3]->display_text.c_str(), "53");
    player().attributes[0] = 12;
    player().set_skill(skill_ironflesh, 3);
    // The fraction is cut off, not rounded: 40.7 shows as 40.
    player().hit_points = 40.7f;
    open(0);
    EXPECT_STREQ(sheet().stats_lines[3]->display_text.c_str(), "40/53");
}

// An attribute's "+" brings what the attribute gives along: strength its hit point (a whole new
// character stays whole), agility five weapon points, intelligence a skill point; Reset takes them back.
TEST_F(Character_sheet, AnAttributesRaiseBringsItsHitPointWeaponOrSkillPoints) {
    // With each attribute at 5 and no ironflesh the maximum is 5 + 35 = 40. A raise of strength
    // lifts both the maximum and the current points to 41, and the other three leave the health at
    // 40/40.
    const struct {
        int attribute;
        int hit_points, weapon_points, skill_points;
        const char* health;
    } cases[] = {
        {0, 1, 0, 0, "41/41"},
        {1, 0, 5, 0, "40/40"},
        {2, 0, 0, 1, "40/40"},
        {3, 0, 0, 0, "40/40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        player() = Troop();
        player().name = "Aylin";
        player().custom_name = 1;
        player().flags = troop_flag_hero;
        for (int& a : player().attributes)
            a = 5;
        player().hit_points = static_cast<float>(player().get_max_hit_points());
        player().attribute_points = 1;
        open();
        ASSERT_STREQ(sheet().stats_lines[3]->display_text.c_str(), "40/40");
        click(sheet().attribute_raise_buttons[c.attribute]);
        EXPECT_EQ(player().attributes[c.attribute], 6);
        EXPECT_EQ(player().attribute_points, 0);
        EXPECT_EQ(player().hit_points, 40.0f + static_cast<float>(c.hit_points));
        EXPECT_EQ(player().weapon_points, c.weapon_points);
        EXPECT_EQ(player().skill_points, c.skill_points);
        EXPECT_STREQ(sheet().stats_lines[3]->display_text.c_str(), c.health);
        frame();
        click(sheet().reset_button);
        EXPECT_EQ(player().attributes[c.attribute], 5);
        EXPECT_EQ(player().hit_points, 40.0f);
        EXPECT_EQ(player().weapon_points, 0);
        EXPECT_EQ(player().skill_points, 0);
    }
}
TEST_F(Character_sheet, WeaponMasterCapsTheRaisableProficiencies) {
    player().set_skill(skill_weapon_master, 3);
    player().weapon_points = 100;
    // 180 is within the limit that weapon master 3 sets, so it can still be raised, and 181
    // cannot. At 180 one point of the pool adds about 0.56 x 0.275 = 0.154; six bring 0.92 and
    // seven about 1.08, so a raise costs seven.
    player().proficiencies[0] = 180;
    player().proficiencies[1] = 181;
    open();
    EXPECT_FALSE(sheet().proficiency_raise_buttons[0]->state_flags & widget_hidden);
    EXPECT_TRUE(sheet().proficiency_raise_buttons[1]->state_flags & widget_hidden);
    // The cost of one whole point: gains of one point until the whole number moves.
    EXPECT_EQ(get_proficiency_raise_cost(player(), 0), 7); // 2 x 70 / 250 x 0.65^3 a point
    player().proficiencies[2] = 1000;
    EXPECT_EQ(get_proficiency_raise_cost(player(), 2), 1000);
}

TEST_F(Character_sheet, SkillsNeedAThirdOfTheirAttribute) {
    skills[agility_test_skill].flags = 1; // agility
    player().skill_points = 1;
    // Raising level 4 asks for the attribute of level 5: 5 x 3 = 15, so agility 14 hides the
    // button and 15 shows it.
    player().set_skill(agility_test_skill, 4);
    player().attributes[1] = 14;
    open();
    EXPECT_FALSE(skill_raisable(agility_test_skill));
    player().attributes[1] = 15;
    open();
    EXPECT_TRUE(skill_raisable(agility_test_skill));
    click(sheet().skill_raise_buttons[row_of(agility_test_skill)]);
    EXPECT_EQ(player().get_skill_level(agility_test_skill), 5);
    EXPECT_EQ(player().skill_points, 0);
    EXPECT_TRUE(sheet().changed);
}

TEST_F(Character_sheet, AModifierShowsGreenButTheRuleReadsTheRawLevel) {
    agility_modifier.value = 2;
    program_context().set_game_scripts(agility_modifier);
    skills[agility_test_skill].flags = 1;
    player().skill_points = 1;
    player().set_skill(agility_test_skill, 4);
    player().attributes[1] = 15; // enough for level 4 raw, not for the shown 6
    open();
    const int row = row_of(agility_test_skill);
    // 4 raw + 2 from the script shows as 6. The raise still goes by the raw level: 5 x 3 = 15 is
    // met, where the shown 6 would ask for 7 x 3 = 21.
    EXPECT_STREQ(sheet().skill_level_texts[row]->display_text.c_str(), "6");
    EXPECT_EQ(sheet().skill_level_texts[row]->colour, 0xFF009900u);
    EXPECT_TRUE(skill_raisable(agility_test_skill));
    // The service object is read again on each opening, so changing its value is enough; a penalty
    // turns the number red.
    agility_modifier.value = -1;
    open();
    EXPECT_EQ(sheet().skill_level_texts[row]->colour, 0xFF990000u);
}

TEST_F(Character_sheet, AProficiencyTheModuleDoesNotShowHasNoRowAndNoRaise) {
    player().weapon_points = 100;
    display_wp[6] = 0; // display_wp_firearms = 0
    open();
    EXPECT_TRUE(sheet().proficiency_texts[6]->state_flags & widget_hidden);
    EXPECT_TRUE(sheet().proficiency_raise_buttons[6]->state_flags & widget_hidden);
    EXPECT_FALSE(sheet().proficiency_texts[5]->state_flags & widget_hidden);
    EXPECT_FALSE(sheet().proficiency_raise_buttons[5]->state_flags & widget_hidden);
    // Spending elsewhere refreshes the rows: the hidden one stays out of reach.
    click(sheet().proficiency_raise_buttons[5]);
    EXPECT_TRUE(sheet().proficiency_raise_buttons[6]->state_flags & widget_hidden);
    EXPECT_EQ(player().proficiencies[6], 0.0f);
    display_wp[6] = 1;
    open();
    EXPECT_FALSE(sheet().proficiency_texts[6]->state_flags & widget_hidden);
    EXPECT_FALSE(sheet().proficiency_raise_buttons[6]->state_flags & widget_hidden);
}

TEST_F(Character_sheet, ThePerksTextIsTheFirstStringRegisterExpanded) {
    // The module's answer enables the button; its text is left in s0 with a register in it.
    script_table.resize(1);
    // The name has to be in place before the bind below, which finds game scripts by name. The one
    // statement sets the result to 1, the answer that shows the button.
    script_table.scripts[0].name = "game_is_perks_button_enabled";
    load_ops(script_table.scripts[0].block, {{op_set_result, {1}}}, "game_is_perks_button_enabled");
    script_table.bind_game_script_codes();
    Game_data_app_host registers; // templates read the session's registers
    const Scoped_app_host scoped(registers);
    game_session().registers[1] = 3;
    game_session().string_registers[0] = "Perks left: {reg1}";
    // A decoy: the sheet must take its text from string register 0, not from the script's result
    // string.
    game_session().script_result_string = "not this";
    open();
    EXPECT_FALSE(sheet().perks_text->state_flags & widget_hidden);
    EXPECT_STREQ(sheet().perks_text->display_text.c_str(), "Perks left: 3");
    script_table.resize(0);
    script_table.bind_game_script_codes();
    open();
    EXPECT_TRUE(sheet().perks_text->state_flags & widget_hidden);
}

// With the module's character-sheet tableau the sheet shows the troop's picture, fitted to the screen
// and fitted again when the screen changes; during character creation it shows none.
TEST_F(Character_sheet, TheModulesPictureOfTheTroopIsFittedToTheScreen) {
    const Module_tableaus tableaus(0, tableau_code_character_sheet);
    // 1024 x 768 has the 4:3 shape at which the picture keeps its width of 0.4. On 1920 x 1080 the
    // divisor is 1.7778 x 0.75 = 1.3333, which gives 0.3.
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    open(1);
    ASSERT_NE(sheet().character_image, nullptr);
    EXPECT_EQ(Module_tableaus::drawn(*sheet().character_image), (std::pair<int, int>{0, 1}));
    const auto width = [&] { return first_mesh_width(*sheet().character_image); };
    EXPECT_NEAR(width(), 0.4f, 1e-4f);
    UI_manager.screen_width = 1920;
    UI_manager.screen_height = 1080;
    // No reopening here: one ordinary frame must notice the new size.
    frame();
    EXPECT_NEAR(width(), 0.4f / (1920.0f / 1080.0f * 0.75f), 1e-4f);

    sheet().tutorial_mark = 1;
    sheet().creation_stage = creation_running;
    sheet().open_mode = 0;
    window_manager.switch_to_window(window_character);
    EXPECT_EQ(sheet().character_image, nullptr) << "nothing to draw while the character is made";
    // The window and the UI manager outlive the test, so the creation stage and the screen size go
    // back.
    sheet().creation_stage = creation_none;
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
}

// Without the module's picture the sheet shows the troop's head in a scene of its own: a dark, foggy room
// lit by a cold light from above and a warm one from the front, seen through a 15-degree lens from 1.2
// away. While the character is being made the room stays empty.
TEST_F(Character_sheet, WithoutTheModulesPictureTheHeadStandsInARoomOfItsOwn) {
    // The head is what a module without this tableau gets, so the test would mean nothing if the
    // code were still bound.
    ASSERT_LT(tableau_material_table.engine_codes[tableau_code_character_sheet], 0);
    qorMeta_mesh head_model;
    auto* face = new qorMesh;
    face->name = "portrait_head";
    face->add_position({0.0f, 0.1f, 0.0f, 1.0f});
    head_model.name = "portrait_head";
    head_model.add_mesh(0, face);
    skin_table.skins.clear();
    skin_table.skins.emplace_back();
    skin_table.skins.back().id = "portrait_skin";
    // The skin points at a model on this test's stack, so the table has to be emptied before the
    // test returns, as the last line does.
    skin_table.skins.back().head_mesh = &head_model;
    current_game->troops[1].flags = 5; // a skin past the table: the last one
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    // An entity just added may still wait in pending_entities, so both lists are gathered and the
    // count does not depend on whether the scene has stepped.
    auto room_entities = [&](const qorScene& scene) {
        std::vector<qorEntity*> all;
        scene.collect_entities_of_type(entity_type_entity, all);
        for (qorEntity* e : scene.pending_entities)
            all.push_back(e);
        return all;
    };

    open(1);
    auto* view = dynamic_cast<qorScene_widget*>(sheet().character_image);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->scene, nullptr);
    EXPECT_EQ(view->scene, sheet().portrait_scene);
    const qorScene& scene = *view->scene;
    EXPECT_FLOAT_EQ(scene.ambient_colour.x, 0.23f);
    EXPECT_FLOAT_EQ(scene.ambient_colour.y, 0.25f);
    EXPECT_FLOAT_EQ(scene.ambient_colour.z, 0.27f);
    EXPECT_EQ(scene.view_settings.fog_enabled, 1);
    EXPECT_FLOAT_EQ(scene.view_settings.fog_end, 5.0f);
    EXPECT_EQ(scene.view_settings.fog_colour, 0xff221815u);
    EXPECT_EQ(view->view.clear_colour, 0xff221815u) << "the background is the fog's colour";
    EXPECT_TRUE(view->view.flags & context_clear_colour);
    struct Light {
        float colour[3], second[3], position[3], direction[3];
    };
    const Light lights[] = {{{0.1f, 0.15f, 0.2f}, {0, 0, 0}, {-2, -2, 12}, {-0.5f, 0, -1}},
                            {{0.45f, 0.42f, 0.4f}, {0.4f, 0.4f, 0.4f}, {2, 2, 2}, {0.6f, -1, -2}}};
    ASSERT_EQ(scene.lights.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Scene_light& light = *scene.lights[i];
        EXPECT_EQ(light.kind, scene_light_directional);
        EXPECT_FLOAT_EQ(light.range, 20.0f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(light.diffuse[k], lights[i].colour[k]);
            EXPECT_FLOAT_EQ(light.specular[k], lights[i].second[k]);
            EXPECT_FLOAT_EQ(light.position[k], lights[i].position[k]);
            EXPECT_FLOAT_EQ(light.direction[k], lights[i].direction[k]);
        }
    }
    const qorCamera& camera = view->view.camera;
    // 15 degrees in radians: 15 x 3.14159 / 180 = 0.261799.
    EXPECT_FLOAT_EQ(camera.fov, 0.261799f);
    EXPECT_FLOAT_EQ(camera.near, 0.01f);
    EXPECT_FLOAT_EQ(camera.far, 20.0f);
    EXPECT_FLOAT_EQ(camera.frame.o.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.frame.o.y, 0.0f);
    EXPECT_FLOAT_EQ(camera.frame.o.z, 1.2f);
    std::vector<qorEntity*> entities = room_entities(scene);
    ASSERT_EQ(entities.size(), 1u);
    qorFrame expected;
    expected.o.y = -0.12f;
    // The turn about y has to come before the one about x, since the two orders give different
    // axes.
    expected.rotate_about_y(-0.2f);
    expected.rotate_about_x(0.1f);
    for (int k = 0; k < 3; ++k) {
        // Reads three floats from the address of x, so x, y and z must lie next to each other in
        // that order, here and in the two axes below.
        EXPECT_FLOAT_EQ((&entities[0]->frame.o.x)[k], (&expected.o.x)[k]);
        EXPECT_FLOAT_EQ((&entities[0]->frame.x_axis.x)[k], (&expected.x_axis.x)[k]);
        EXPECT_FLOAT_EQ((&entities[0]->frame.z_axis.x)[k], (&expected.z_axis.x)[k]);
    }
    ASSERT_EQ(entities[0]->meta_meshes.size(), 1u) << "the head, without hair or beard the skin lacks";
    ASSERT_NE(entities[0]->meta_meshes[0], &head_model) << "a head of its own";

    // The fields are set by hand because open() would switch creation off. The room and its one
    // entity are there as before, but the entity gets no meshes.
    sheet().tutorial_mark = 1;
    sheet().creation_stage = creation_running;
    sheet().open_mode = 0;
    window_manager.switch_to_window(window_character);
    view = dynamic_cast<qorScene_widget*>(sheet().character_image);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->scene, nullptr);
    entities = room_entities(*view->scene);
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_TRUE(entities[0]->meta_meshes.empty()) << "no head while the character is made";
    sheet().creation_stage = creation_none;
    // Leaving the sheet gives up the room, so view and entities, which point into it, must not be
    // used after this switch.
    window_manager.switch_to_window(6);
    EXPECT_EQ(sheet().portrait_scene, nullptr) << "the room goes with the sheet";
    skin_table.skins.clear();
}

// The proficiency and attribute rows start at their base definitions and step down by their spacing;
// their "+" buttons take their own x, first y and step, height and sign size from the layout.
TEST_F(Character_sheet, RowsAndTheirRaiseButtonsFollowTheLayoutKeys) {
    // The keys must be set before open(), which lays the rows out. Proficiency row 2 lies at 0.5 -
    // 2 x 0.04 = 0.42, its button at 0.51 - 2 x 0.05 = 0.41, and attribute row 3 at 0.15 - 3 x
    // 0.03 = 0.06.
    set_game_variable("char_b_weapon_proficiencies_base_position_x", "0.6");
    set_game_variable("char_b_weapon_proficiencies_base_position_y", "0.5");
    set_game_variable("char_b_weapon_proficiencies_y_a", "0.04");
    set_game_variable("char_b_weapon_proficiency_increment_x", "0.9");
    set_game_variable("char_b_weapon_proficiency_increment_y", "0.51");
    set_game_variable("char_b_weapon_proficiency_increment_y_a", "0.05");
    set_game_variable("char_b_weapon_proficiency_increment_h", "0.03");
    set_game_variable("char_b_weapon_proficiency_increment_t_s", "0.02");
    set_game_variable("char_b_attribs_base_position_x", "0.02");
    set_game_variable("char_b_attribs_base_position_y", "0.15");
    set_game_variable("char_b_attribs_y_a", "0.03");
    set_game_variable("char_b_attrib_increment_x", "0.2");
    open();
    Character_window& w = sheet();
    EXPECT_FLOAT_EQ(w.proficiency_texts[2]->position_x, 0.6f);
    EXPECT_FLOAT_EQ(w.proficiency_texts[2]->position_y, 0.5f - 2 * 0.04f);
    EXPECT_FLOAT_EQ(w.proficiency_raise_buttons[2]->position_x, 0.9f);
    EXPECT_FLOAT_EQ(w.proficiency_raise_buttons[2]->position_y, 0.51f - 2 * 0.05f);
    EXPECT_FLOAT_EQ(w.proficiency_raise_buttons[2]->size_y, 0.03f);
    EXPECT_FLOAT_EQ(w.proficiency_raise_buttons[2]->text_size_x, 0.02f);
    EXPECT_FLOAT_EQ(w.attribute_texts[3]->position_x, 0.02f);
    EXPECT_FLOAT_EQ(w.attribute_texts[3]->position_y, 0.15f - 3 * 0.03f);
    EXPECT_FLOAT_EQ(w.attribute_raise_buttons[3]->position_x, 0.2f);
    EXPECT_FLOAT_EQ(w.attribute_raise_buttons[3]->position_y, 0.15f - 3 * 0.03f) << "beside its row";
}

TEST_F(Character_sheet, ResetRestoresEverySpentPoint) {
    player().attribute_points = 2;
    player().skill_points = 1;
    player().weapon_points = 10;
    player().attributes[1] = 9;
    skills[agility_test_skill].flags = 1;
    open();
    click(sheet().attribute_raise_buttons[1]); // agility +1: five weapon points
    EXPECT_EQ(player().attributes[1], 10);
    EXPECT_EQ(player().weapon_points, 15);
    EXPECT_EQ(player().attribute_points, 1);
    click(sheet().skill_raise_buttons[row_of(agility_test_skill)]);
    click(sheet().proficiency_raise_buttons[3]);
    EXPECT_LT(player().weapon_points, 15);
    EXPECT_GT(player().proficiencies[3], 0.0f);
    frame();
    EXPECT_FALSE(sheet().reset_button->state_flags & widget_hidden);
    // Reset undoes three kinds of raise at once and takes back the five weapon points that agility
    // brought, so the pool returns to 10 and not to 15.
    click(sheet().reset_button);
    EXPECT_EQ(player().attributes[1], 9);
    EXPECT_EQ(player().attribute_points, 2);
    EXPECT_EQ(player().skill_points, 1);
    EXPECT_EQ(player().weapon_points, 10);
    EXPECT_EQ(player().get_skill_level(agility_test_skill), 0);
    EXPECT_EQ(player().proficiencies[3], 0.0f);
    EXPECT_FALSE(sheet().changed);
}

TEST_F(Character_sheet, CreationAsksThePolicyAndHoldsDoneUntilEverythingIsSpent) {
    player().name = "";
    player().attribute_points = 0;
    player().skill_points = 0;
    player().weapon_points = 6;
    // A mark of 0 makes the opening start character creation, which first asks a question whose
    // answer goes to save_anytime.
    sheet().tutorial_mark = 0;
    sheet().open_mode = 0;
    window_manager.switch_to_window(window_character);
    ASSERT_EQ(window_manager.current_window_id(), window_selection);
    auto& selection = *static_cast<Selection_window*>(window_manager.window(window_selection));
    EXPECT_EQ(selection.option_count, 2);
    // The choice has to be made before the question is popped; after the pop and a frame, option 1
    // has become save_anytime 1.
    selection.selected = 1;
    window_manager.pop_window();
    frame();
    EXPECT_EQ(current_game->save_anytime, 1u);
    EXPECT_EQ(window_manager.current_window_id(), window_question) << "the tutorial message";
    window_manager.pop_window();
    EXPECT_EQ(sheet().creation_stage, creation_running);
    frame();
    EXPECT_TRUE(sheet().done_button->state_flags & widget_disabled) << "six weapon points and no name";
    // Five weapon points may remain, so now the name alone holds the button back.
    player().weapon_points = 5;
    frame();
    EXPECT_TRUE(sheet().done_button->state_flags & widget_disabled) << "the placeholder name";
    sheet().name_box->set_text(qorString("Aylin"));
    frame();
    EXPECT_STREQ(player().name.c_str(), "Aylin");
    EXPECT_FALSE(sheet().done_button->state_flags & widget_disabled);
    // With a good name six points block Done again, so the two conditions count separately.
    player().weapon_points = 6;
    frame();
    EXPECT_TRUE(sheet().done_button->state_flags & widget_disabled);
    player().weapon_points = 5;
    frame();
    click(sheet().done_button);
    EXPECT_EQ(sheet().creation_stage, creation_none);
    EXPECT_EQ(window_manager.current_window_id(), 31) << "the face generator";
}

// The player's new name runs the module's hook with both its parameters; the shown name alone does not.
TEST_F(Character_sheet, ANewPlayerNameRunsItsHookWithTwoParameters) {
    define_second_parameter_probe("game_reset_player_party_name");
    open();
    frame();
    // Opening and one frame must not pass the name already there for a new one.
    EXPECT_EQ(game_session().registers[8], 0) << "no new name yet";
    sheet().name_box->set_text(qorString("Ilvara"));
    frame();
    EXPECT_STREQ(player().name.c_str(), "Ilvara");
    EXPECT_EQ(game_session().registers[8], 1) << "the hook ran to its end";
    EXPECT_EQ(game_session().registers[9], 0);
    script_table.resize(0);
    script_table.bind_game_script_codes();
}

TEST_F(Character_sheet, FewVisibleSkillsStartLowerAndWiden) {
    // The layout counts on 27 rows. With 20 visible, 27 - 20 = 7 are missing, so the list starts 7
    // spacings lower and each row widens to 0.2 + 0.05 = 0.25; with 30 none is missing, and
    // neither change applies.
    set_game_variable("char_num_skills", "27");
    set_game_variable("char_b_skills_y_a", "0.03");
    set_game_variable("char_b_skills_x_a", "0.05");
    set_game_variable("char_b_skills_w", "0.2");
    // Flag 0x100 keeps a skill out of the visible list.
    for (int s = 20; s < skill_count; ++s)
        skills[s].flags |= 0x100;
    open();
    ASSERT_EQ(sheet().visible_skill_count, 20);
    const float top = sheet().skill_rows[0]->position_y;
    EXPECT_FLOAT_EQ(sheet().skill_rows[0]->size_x, 0.25f);
    for (Skill& s : skills)
        s.flags &= ~0x100u;
    for (int s = 30; s < skill_count; ++s)
        skills[s].flags |= 0x100;
    open();
    ASSERT_EQ(sheet().visible_skill_count, 30);
    EXPECT_FLOAT_EQ(sheet().skill_rows[0]->size_x, 0.2f);
    // 7 steps lower on a board 10 steps shorter: the first row sits 3 steps higher in board terms
    // less the 7 extra spacings.
    const float board20 = 20 * 0.03f + 0.015f, board30 = 30 * 0.03f + 0.015f;
    // The first row of a full 20-row board of 0.615 would lie at 0.615 - 0.03 = 0.585; 0.21 lower
    // puts it at 0.375. The 30-row board of 0.915 has it at 0.885.
    EXPECT_NEAR((board20 - 0.03f) - top, 7 * 0.03f, 1e-5f);
    EXPECT_NEAR(sheet().skill_rows[0]->position_y, board30 - 0.03f, 1e-5f);
}

TEST_F(Character_sheet, SkillRaiseAchievements) {
    // The rows hold hits and near misses, because a level past the mark no longer counts: skill 9
    // gives 16 at level 5 and 0, for none, at level 6. Where a row sets two skills, the raised one
    // may be the first or the second.
    struct Case {
        std::vector<std::pair<int, int>> levels; // skill, level
        int raised;
        int achievement;
    } cases[] = {
        {{{9, 5}}, 9, 16},           {{{9, 6}}, 9, 0},           {{{33, 5}, {34, 5}}, 34, 17},
        {{{36, 7}}, 36, 17},         {{{22, 7}}, 22, 19},        {{{23, 8}}, 23, 0},
        {{{0, 5}, {12, 5}}, 12, 22}, {{{1, 5}, {17, 5}}, 1, 23}, {{{13, 7}}, 13, 24},
        {{{8, 5}}, 8, 25},           {{{5, 9}}, 5, 0},
    };
    for (const Case& c : cases) {
        Troop troop;
        for (auto [skill, level] : c.levels)
            troop.set_skill(skill, level);
        EXPECT_EQ(skill_raise_achievement(troop, c.raised), c.achievement) << c.raised;
    }
}

} // namespace

namespace {

TEST_F(Character_sheet, TheLevelCheatStopsAtTheLastLevel) {
    config.cheat_mode = 1;
    // There is no next threshold to step to here, so the cheat must leave level and experience
    // alone.
    player().level = troop_max_level;
    player().experience = troop_level_experience[troop_max_level];
    open();
    press_key(29); // left Control
    press_key(38); // L
    frame();
    EXPECT_EQ(player().level, troop_max_level);
    EXPECT_EQ(player().experience, troop_level_experience[troop_max_level]);
    player().level = 1;
    player().experience = 0;
    open();
    press_key(29);
    press_key(38);
    frame();
    EXPECT_GE(player().experience, troop_level_experience[2]);
    // The cheat adds experience in steps, so it may pass the threshold of level 2, but by less
    // than 29999.
    EXPECT_LT(player().experience, troop_level_experience[2] + 29999)
        << "steps only up to the next threshold";
    config.cheat_mode = 0;
}

} // namespace
