// Window 11, the character sheet of a troop: name, level, experience, health, attributes, skills and
// weapon proficiencies with the points left for each and "+" buttons to spend them, a description of
// the element under the mouse, and Reset back to the values of the last build. The same sheet runs the
// first part of character creation: the saving-policy question, the tutorial message, and Done held
// until every point is spent and a name typed.
#pragma once

#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Game_window.h"

#include <cstdint>

class qorContainer_widget;
class qorPopup;
class qorScene;
class qorScrollable_widget;
class qorSimple_button;
class qorText_box;
class qorWidget_base;

// The creation steps of the sheet.
enum Creation_stage : std::int32_t {
    creation_none = -1,
    creation_saving_policy = 0,
    creation_tutorial = 1,
    creation_running = 2,
};

class Character_window : public Game_window {
  public:
    qorPopup* root = nullptr;
    qorWidget_base* skill_level_texts[skill_count] = {};
    qorSimple_button* skill_raise_buttons[skill_count] = {};
    qorSimple_button* skill_rows[skill_count] = {};
    std::int32_t visible_skills[skill_count] = {};
    std::int32_t visible_skill_count = 0;
    std::int32_t hovered_index = -1;
    std::int32_t hovered_kind = 0; // 0 attribute, 1 skill (into visible_skills), 2 proficiency, 3 face
    qorWidget_base* notice_text = nullptr;
    qorWidget_base* attribute_texts[troop_attribute_count] = {};
    qorSimple_button* attribute_raise_buttons[troop_attribute_count] = {};
    qorWidget_base* proficiency_texts[troop_proficiency_count] = {};
    qorSimple_button* proficiency_raise_buttons[troop_proficiency_count] = {};
    qorWidget_base* stats_text_a = nullptr;
    qorContainer_widget* stats_text_b = nullptr;
    qorWidget_base* stats_lines[4] = {}; // level, experience, next level, health
    qorWidget_base* description_text = nullptr;
    qorContainer_widget* description_board = nullptr;
    qorWidget_base* description_lines[2] = {}; // a skill's current level and base attribute
    qorText_box* name_box = nullptr;
    std::uint8_t skills_shown = 0;
    qorWidget_base* points_texts[3] = {};
    std::uint8_t reset_pending = 0;
    qorSimple_button* reset_button = nullptr;
    qorSimple_button* done_button = nullptr;
    qorSimple_button* perks_button = nullptr;
    qorWidget_base* perks_text = nullptr;
    qorSimple_button* stats_button = nullptr;
    qorSimple_button* next_button = nullptr;
    qorSimple_button* previous_button = nullptr;
    qorWidget_base* character_image = nullptr;
    // Without the module's picture: the troop's head in a scene of its own, shown by character_image.
    qorScene* portrait_scene = nullptr;
    qorScrollable_widget* skill_area = nullptr;

    // What Reset writes back.
    struct Backup {
        float hit_points = 0;
        std::int32_t skill_points = 0, attribute_points = 0, weapon_points = 0;
        std::int32_t attributes[troop_attribute_count] = {};
        std::uint32_t skills[troop_skill_word_count] = {};
        float proficiencies[troop_proficiency_count] = {};
    } backup;

    std::int32_t creation_stage = creation_none;
    std::uint8_t changed = 0;
    std::uint8_t stats_enabled = 0;
    std::uint8_t name_placeholder = 0; // the name box shows "ui_enter_name_here"
    qorString shown_name;              // the name box's text at the last look
    std::int32_t saving_policy_answer = -1;
    std::int32_t shown_screen_width = 0, shown_screen_height = 0;

    ~Character_window() override;
    void close() override;
    void build() override;
    void update(float dt) override;
    bool closes_lower_windows() const override { return true; }

    void save_backup();
    void restore_backup();
    void collect_visible_skills();
    void show_stats();
    void show_skills();
    void show_proficiencies();
    void show_description();
    // The row offset of the skill rows and whether they are widened, by the visible count.
    static int skill_row_extra(int visible, int shown_rows) {
        return shown_rows > visible ? shown_rows - visible : 0;
    }
    // Whether Done may end character creation.
    bool creation_done_allowed() const;

  private:
    Troop* subject() const;
    void refresh_after_reset();
    void leave();
    // The module's picture of the troop (its character-sheet tableau) over a shadow, fitted to the
    // screen; without that tableau the troop's head in a small scene of its own.
    void build_character_image();
    void build_portrait_scene();
    void delete_portrait_scene();
};

// The weapon points that raise the proficiency's whole number by at least one (at most 1000).
int get_proficiency_raise_cost(const Troop& troop, int proficiency);
// The achievement a skill raise of the player unlocks (0 for none); skill levels read from the troop.
int skill_raise_achievement(const Troop& troop, int raised_skill);
