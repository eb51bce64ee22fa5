/*
 * Shows one troop's level, attributes, skills and weapon proficiencies, and lets the user spend
 * points on them, undo that spending and leave. build() lays out the widgets from the module's
 * layout variables over built-in defaults, fills them through the show_ methods and takes a backup
 * last; update() then polls clicks and hover, writes straight into the troop and redraws the parts
 * affected. Reset copies the backup into the troop. The same window carries character creation:
 * creation_stage goes from saving policy to tutorial to running to none, partly in build() and
 * partly in update(). The troop is picked by subject_troop, and the portrait is either a picture
 * the module draws or a small scene owned by the window.
 */
#include "program/src/screens/Character_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/agents/Skin_heads.h"
#include "program/src/missions/Battle_weather.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Script_meshes.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/render/Render_context.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorCamera.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// The portrait scene without the module's picture: a dark room, a cold light from above behind and a
// warm one from the front, the head seen close up through a long lens.
constexpr float portrait_fog_distance = 5.0f;
constexpr std::uint32_t portrait_background = 0xff221815; // the fog's colour too
// At the camera distance of 1.2 an angle of 15 degrees spans 2 * 1.2 * tan(7.5 degrees), about
// 0.32 units, so little more than a head fits in the view.
constexpr float portrait_fov = 0.261799f;                 // 15 degrees
constexpr float portrait_near = 0.01f;
constexpr float portrait_far = 20.0f;
constexpr float portrait_camera_distance = 1.2f;
constexpr float portrait_light_range = 20.0f;

// The direction is stored as passed, not normalised here: the callers give vectors such as {-0.5,
// 0, -1}, whose length is not 1. The range is the same for both portrait lights and matches the
// far plane.
void add_portrait_light(qorScene& scene, const qorVector& colour, const qorVector& second_colour,
                        const qorVector& position, const qorVector& direction) {
    Scene_light* light = scene.add_light();
    light->construct();
    light->kind = scene_light_directional;
    light->diffuse[0] = colour.x;
    light->diffuse[1] = colour.y;
    light->diffuse[2] = colour.z;
    light->specular[0] = second_colour.x;
    light->specular[1] = second_colour.y;
    light->specular[2] = second_colour.z;
    light->set_position(position);
    light->direction[0] = direction.x;
    light->direction[1] = direction.y;
    light->direction[2] = direction.z;
    light->range = portrait_light_range;
}

// The troop's head, hair and beard as its face code and skin give them (the last skin for one past
// the table).
void add_troop_head(qorEntity& entity, const Troop* troop) {
    // Without a skin table last would be -1 and the clamp below would have an empty range.
    if (!troop || skin_table.skins.empty()) return;
    const int last = static_cast<int>(skin_table.skins.size()) - 1;
    Face_params params;
    // The skin number sits in the low four bits of the troop's flags, so it can be up to 15
    // whatever the table holds. With three skins a troop marked 5 gets skin 2.
    params.skin = std::clamp(troop->get_flags_low_nibble(), 0, last);
    const Skin& skin = skin_table.skins[static_cast<std::size_t>(params.skin)];
    Face_code code;
    std::copy(std::begin(troop->face_codes[0]), std::end(troop->face_codes[0]), code.words);
    params.decode(code);
    Head_meshes parts;
    build_head(skin, params, module_settings.limit_hair_colors != 0, parts);
    // Each part may be null, for instance where no beard was built.
    for (qorMeta_mesh* part : {parts.head, parts.hair, parts.beard})
        if (part) entity.add_meta_mesh(part);
}

constexpr int pending_presentation_action = 15;
constexpr int weapon_points_for_agility = 5;
// Creation may be finished with up to this many weapon points unspent, while attribute and skill
// points must all be used.
constexpr int creation_weapon_points_left = 5;
constexpr int cheat_experience = 1000;
constexpr int cheat_level_step = 29999;
constexpr float cheat_proficiency_step = 50.0f;
// Bounds two loops that wait for a value to grow, the proficiency cost and the level cheat, so
// neither can hang when the value stands still.
constexpr int max_raise_steps = 1000;
constexpr std::uint32_t colour_raised = 0xFF009900;
constexpr std::uint32_t colour_lowered = 0xFF990000;
constexpr std::uint32_t colour_plain = 0xFF000000;
// A skill with this flag gets no row in the list.
constexpr std::uint32_t skill_hidden = 0x100;

// These two tables and the explanations below share the order of Troop::attributes and of
// base_attribute(), so a new or moved entry has to change in all of them.
const char* const attribute_short_keys[] = {"ui_str", "ui_agi", "ui_int", "ui_cha"};
const char* const attribute_long_keys[] = {"ui_strength", "ui_agility", "ui_intelligence", "ui_charisma"};
const char* const attribute_explanations[] = {"ui_explanation_strength", "ui_explanation_agility",
                                              "ui_explanation_intelligence", "ui_explanation_charisma"};
// One text per proficiency, in the order of Troop::proficiencies; show_description() clamps its
// index to these seven.
const char* const proficiency_explanations[] = {
    "ui_explanation_one_handed_weapon", "ui_explanation_two_handed_weapon", "ui_explanation_polearm",
    "ui_explanation_archery",           "ui_explanation_crossbow",          "ui_explanation_throwing",
    "ui_explanation_firearms"};

qorString text_of(const char* key) {
    return language_string_table.get_text(key);
}

qorString format_of(const char* key, std::initializer_list<Format_arg> args) {
    return safe_format(language_string_table.get_text(key).c_str(), args);
}

qorString proficiency_name(int index) {
    char buffer[128] = {};
    get_weapon_proficiency_name(index, buffer, sizeof buffer);
    return qorString(buffer);
}

// Translations are looked up by the skill's id; the module's own name serves when there is none.
qorString skill_name(int skill) {
    if (const qorString* translated = language_string_table.find_translation(skills[skill].id.c_str()))
        return *translated;
    return skills[skill].name;
}

qorString skill_description(int skill) {
    qorString key = skills[skill].id;
    key.append_c_string("_desc");
    if (const qorString* translated = language_string_table.find_translation(key.c_str())) return *translated;
    return skills[skill].description;
}

// The low two bits of the flags name the governing attribute, 0 to 3, which indexes both
// Troop::attributes and the attribute key tables. Other bits, such as skill_hidden, are masked
// off.
int base_attribute(int skill) {
    return static_cast<int>(skills[skill].flags & 3);
}

// Zero counts as not set, so a layout can't ask for a literal 0 through this function; it gets the
// fallback instead.
float variable_or(const char* key, float fallback) {
    const float value = game_variable(key);
    return value != 0 ? value : fallback;
}

qorString with_suffix(const char* key, const char* suffix) {
    qorString name(key);
    name.append_c_string(suffix);
    return name;
}

// The height has to be known before the button exists, since the builders take it as an argument,
// so it is read from the key with "_h" ahead of the rest of the definition. The definition is
// applied last and so wins over the place given here.
qorSimple_button* defined_button(qorContainer_widget& container, const char* key, const char* caption,
                                 bool medium, float x, float y) {
    float h = game_variable(with_suffix(key, "_h").c_str());
    if (h <= 0) h = 0.035f;
    const qorString text = translated_ui_text(qorString(caption));
    qorSimple_button* button =
        medium ? add_medium_button(container, text, x, y, h) : add_short_button(container, text, x, y, h);
    apply_widget_definition(qorString(key), button);
    return button;
}

// The label starts empty; the caller sets its text afterwards, which is why the same helper serves
// fixed titles and texts that change.
qorWidget_base* defined_text(qorContainer_widget& container, const char* key, float x, float y, float width) {
    qorWidget_base* text = add_text_label(container, qorString(), x, y, width, 0.03f);
    apply_widget_definition(qorString(key), text);
    return text;
}

// The definition is applied before the board joins the root, and children are added by the caller
// to the returned board, so their places are relative to it.
qorContainer_widget* defined_board(qorContainer_widget& root, const char* suffix, const char* key, float x,
                                   float y, float width, float height) {
    auto* board = new qorContainer_widget(with_suffix(root.name.c_str(), suffix));
    board->set_position(x, y);
    board->set_size(width, height);
    apply_widget_definition(qorString(key), board);
    root.add_child(board);
    return board;
}

// Where a base definition puts its first row; the given place when the layout has none.
void row_base(const char* key, float& x, float& y) {
    // A throwaway widget starts at the default place and takes the definition like a real one;
    // whatever place it ends up with is the base. This reuses the layout's own parsing and needs
    // nothing on the screen.
    qorWidget_base probe;
    probe.set_position(x, y);
    apply_widget_definition(qorString(key), &probe);
    x = probe.position_x;
    y = probe.position_y;
}

// A row's "+" from the layout's keys (prefix + "_x", "_y", "_y_a", "_h" or "_h_a", "_t_s"): at its x, the
// first one at "_y" (else the row's own y), each next one "_y_a" lower; "_t_s" sizes its sign.
struct Raise_buttons {
    float x, y, step, height, text_size;
    bool own_y;
    Raise_buttons(const char* prefix, const char* height_key, float default_x, float row_y, float row_step) {
        x = variable_or(with_suffix(prefix, "_x").c_str(), default_x);
        const float first = game_variable(with_suffix(prefix, "_y").c_str());
        // Here too 0 means absent: the rows then pass their own height to add() and step goes
        // unused.
        own_y = first != 0.0f;
        y = own_y ? first : row_y;
        step = variable_or(with_suffix(prefix, "_y_a").c_str(), row_step);
        height = variable_or(with_suffix(prefix, height_key).c_str(), 0.025f);
        text_size = game_variable(with_suffix(prefix, "_t_s").c_str());
    }
    qorSimple_button* add(qorContainer_widget& container, int row, float row_y) const {
        // With a first button at 0.5 and a step of 0.03, row 2 lands at 0.5 - 0.06 = 0.44. Heights
        // grow upwards, so later rows are subtracted.
        const float at = own_y ? y - static_cast<float>(row) * step : row_y;
        qorSimple_button* button = add_square_button(container, qorString("+"), x, at, height);
        if (text_size > 0.0f) button->set_text_size(text_size, text_size);
        return button;
    }
};

bool shown(const qorWidget_base* widget) {
    return widget && !(widget->state_flags & widget_hidden);
}

void set_shown(qorWidget_base* widget, bool on) {
    if (!widget) return;
    if (on)
        widget->show();
    else
        widget->hide();
}

// A widget that was hidden while highlighted must not count as hovered, hence the second test.
bool hovered(const qorWidget_base* widget) {
    return widget && widget->highlighted && !(widget->state_flags & widget_hidden);
}

// True when at least two skills of the group have reached the level, not just one; count receives
// how many did. The skill just raised is normally in the group too, so one other skill is enough
// beside it.
bool any_at_level(const Troop& troop, std::initializer_list<int> group, int level, int& count) {
    count = 0;
    for (int s : group)
        if (troop.get_skill_level(s) >= level) ++count;
    return count >= 2;
}

bool in_group(int skill, std::initializer_list<int> group) {
    return std::find(group.begin(), group.end(), skill) != group.end();
}

} // namespace

// Weapon points needed to lift the proficiency to its next whole number. It replays gains of one
// point on a copy and counts them until the whole part changes. If each point added 0.4, going
// from 100.0 would take three (100.4, 100.8, 101.2), while 100.7 would need only one. An index out
// of range costs max_raise_steps, as does a value that no longer grows.
int get_proficiency_raise_cost(const Troop& troop, int proficiency) {
    if (proficiency < 0 || proficiency >= troop_proficiency_count) return max_raise_steps;
    const float start = troop.proficiencies[proficiency];
    float x = start;
    int steps = 0;
    // Comparing whole parts, not the values themselves, makes each purchase visible, since the
    // window prints the proficiency cut to an integer.
    while (steps < max_raise_steps && std::floor(x) <= std::floor(start)) {
        x = troop.proficiency_after_gain(x, 1.0f);
        ++steps;
    }
    return steps;
}

// The achievement that the present level of skill s earns, or 0 for none. It reads the troop as it
// stands, so it has to be called after the raise has been written.
int skill_raise_achievement(const Troop& troop, int s) {
    const int level = troop.get_skill_level(s);
    int count = 0;
    // The level must be exactly 5, so raising further doesn't report it again.
    if (in_group(s, {9, 10, 11})) return level == 5 ? 16 : 0;
    // The conditional operator binds more loosely than ||, so both tests together choose between
    // 17 and 0. One skill at 7 is enough, or two of the group at 5.
    if (in_group(s, {33, 34, 35, 36}))
        return any_at_level(troop, {33, 34, 35, 36}, 5, count) || level >= 7 ? 17 : 0;
    if (s >= 22 && s <= 27) {
        if (any_at_level(troop, {22, 23, 24, 25, 26, 27}, 5, count) || level == 7) return 19;
        // Skill 22 belongs to two groups and the first one wins. With 22 and 0 at level 5 but 23
        // to 27 below it, the first group counts one, the second counts two, and the result is 22.
        if (s == 22 && any_at_level(troop, {0, 2, 12, 22}, 5, count)) return 22;
        return 0;
    }
    if (in_group(s, {0, 2, 12})) return any_at_level(troop, {0, 2, 12, 22}, 5, count) ? 22 : 0;
    if (in_group(s, {1, 7, 15, 17})) return any_at_level(troop, {1, 7, 15, 17}, 5, count) ? 23 : 0;
    if (in_group(s, {13, 14, 16})) return any_at_level(troop, {13, 14, 16}, 5, count) || level == 7 ? 24 : 0;
    if (s == 8) return level >= 5 ? 25 : 0;
    return 0;
}

// Null without a game or with a troop number outside the table. The methods below rely on this as
// their test that there is something to show, and some of them use current_game unchecked
// afterwards because a troop implies a game.
Troop* Character_window::subject() const {
    Game* game = current_game;
    return game && subject_troop >= 0 && subject_troop < game->troop_count ? &game->troops[subject_troop]
                                                                           : nullptr;
}

// Covers what the raise buttons change. Name, level and experience are not in it, so a reset
// leaves a newly typed name in place. Anything new that can be raised here must be added both here
// and in restore_backup().
void Character_window::save_backup() {
    const Troop* troop = subject();
    if (!troop) return;
    backup.hit_points = troop->hit_points;
    backup.skill_points = troop->skill_points;
    backup.attribute_points = troop->attribute_points;
    backup.weapon_points = troop->weapon_points;
    std::copy(std::begin(troop->attributes), std::end(troop->attributes), backup.attributes);
    std::copy(std::begin(troop->skills), std::end(troop->skills), backup.skills);
    std::copy(std::begin(troop->proficiencies), std::end(troop->proficiencies), backup.proficiencies);
}

// Changes the troop only. The caller also clears changed and calls refresh_after_reset(), or the
// window goes on showing the old numbers and the reset button.
void Character_window::restore_backup() {
    Troop* troop = subject();
    if (!troop) return;
    troop->hit_points = backup.hit_points;
    troop->skill_points = backup.skill_points;
    troop->attribute_points = backup.attribute_points;
    troop->weapon_points = backup.weapon_points;
    std::copy(std::begin(backup.attributes), std::end(backup.attributes), troop->attributes);
    std::copy(std::begin(backup.skills), std::end(backup.skills), troop->skills);
    std::copy(std::begin(backup.proficiencies), std::end(backup.proficiencies), troop->proficiencies);
}

// Builds the map from row to skill number. The row arrays and hovered_index count rows, while
// Troop and skills[] count skills, so the two must be converted through visible_skills: with skill
// 0 hidden, row 0 can be skill 1.
void Character_window::collect_visible_skills() {
    visible_skill_count = 0;
    for (int s = 0; s < skill_count; ++s)
        if (!(skills[s].flags & skill_hidden)) visible_skills[visible_skill_count++] = s;
}

void Character_window::show_stats() {
    const Troop* troop = subject();
    if (!troop) return;
    // While the user is typing, or while the prompt stands in for a missing name, the box must not
    // be overwritten with the stored name.
    if (name_box && !name_box->editing && !name_placeholder) name_box->set_text(troop->get_name());
    if (stats_text_b) {
        const int max_hp = troop->get_max_hit_points();
        // The index runs up to troop_max_level + 1, so the experience table needs an entry there
        // for a troop at the last level. A negative level below -1 is held at entry 0.
        const int next_level = std::clamp(troop->level + 1, 0, troop_max_level + 1);
        qorString lines[4] = {
            format_of("ui_level", {troop->level}),
            format_of("ui_xp", {troop->experience}),
            format_of("ui_next_level_at", {troop_level_experience[next_level]}),
            troop->is_hero() ? format_of("ui_health_player", {static_cast<int>(troop->hit_points), max_hp})
                             : format_of("ui_health", {max_hp}),
        };
        for (int i = 0; i < 4; ++i)
            if (stats_lines[i]) stats_lines[i]->set_text(lines[i]);
    }
    if (points_texts[0])
        points_texts[0]->set_text(format_of("ui_attribute_points", {troop->attribute_points}));
    if (points_texts[1]) points_texts[1]->set_text(format_of("ui_skill_points", {troop->skill_points}));
    if (points_texts[2]) points_texts[2]->set_text(format_of("ui_weapon_points", {troop->weapon_points}));
    for (int i = 0; i < troop_attribute_count; ++i) {
        if (attribute_texts[i])
            attribute_texts[i]->set_text(
                safe_format("%s: %d", {text_of(attribute_short_keys[i]), troop->attributes[i]}));
        set_shown(attribute_raise_buttons[i], troop->attribute_points >= 1);
    }
}

// Besides printing the values this decides which raise buttons exist for the user, and update()
// takes clicks only on shown ones. It must therefore run again after any change to weapon points,
// proficiencies, or the weapon master skill.
void Character_window::show_proficiencies() {
    const Troop* troop = subject();
    if (!troop) return;
    const Game& game = *current_game;
    const int master = game.get_troop_skill_level(subject_troop, skill_weapon_master, true);
    // Weapon master sets the ceiling: 60 at level 0, 180 at level 3 and 460 at level 10. The
    // comparison below includes the ceiling itself, so a proficiency of exactly 180 can still be
    // raised once.
    const float limit = static_cast<float>(60 + 40 * std::clamp(master, 0, 10));
    for (int i = 0; i < troop_proficiency_count; ++i) {
        const float value = troop->proficiencies[i];
        if (proficiency_texts[i])
            proficiency_texts[i]->set_text(
                safe_format("%s:  %d", {proficiency_name(i), static_cast<int>(value)}));
        // Having some points isn't enough, since a step can cost several; update() subtracts the
        // cost without a check of its own and depends on this one.
        const bool raisable = troop->weapon_points > 0 && value <= limit && display_wp[i] != 0 &&
                              troop->weapon_points >= get_proficiency_raise_cost(*troop, i);
        set_shown(proficiency_raise_buttons[i], raisable);
    }
}

void Character_window::show_skills() {
    // The rows don't exist until build() has made the board and set this flag.
    if (!skills_shown) return;
    const Troop* troop = subject();
    if (!troop) return;
    const Game& game = *current_game;
    for (int k = 0; k < visible_skill_count; ++k) {
        const int s = visible_skills[k];
        // The raw skill can exceed the module's maximum, so it is capped before it is compared or
        // raised.
        const int base = std::min<int>(troop->get_raw_skill(s), static_cast<int>(skills[s].max_level));
        const int level = game.get_troop_skill_level(subject_troop, s, true);
        if (qorWidget_base* text = skill_level_texts[k]) {
            text->set_text(safe_format("%d", {level}));
            // Green marks a level above the troop's own base, red one below it, black the same:
            // base 3 with an effective level of 5 prints a green 5.
            text->set_color(level > base ? colour_raised : level < base ? colour_lowered : colour_plain);
        }
        qorSimple_button* raise = skill_raise_buttons[k];
        if (!raise) continue;
        // Hidden first and shown again only if the conditions hold, so a row that has lost its
        // right to a raise doesn't keep the button.
        raise->hide();
        // Integer division gives one skill level per three attribute points: an attribute of 9
        // allows level 3, one of 8 only level 2. update() relies on these tests for its own
        // arithmetic.
        if (troop->skill_points > 0 && base < static_cast<int>(skills[s].max_level) &&
            troop->get_skill_level(s) < troop->attributes[base_attribute(s)] / 3)
            raise->show();
    }
}

// Describes what hovered_kind and hovered_index point at: 0 an attribute, 1 a skill row, 2 a
// proficiency, 3 the character picture. An index below 0 leaves the board empty.
void Character_window::show_description() {
    // Everything is cleared up front because only skills fill the two extra lines and the notice;
    // without this they would linger when the mouse moves on to an attribute.
    if (description_text) description_text->set_text(qorString());
    for (qorWidget_base* line : description_lines)
        if (line) line->set_text(qorString());
    set_shown(notice_text, false);
    if (hovered_index < 0) return;
    const Troop* troop = subject();
    const Game& game = *current_game;
    qorString text;
    switch (hovered_kind) {
    case 0:
        if (hovered_index < troop_attribute_count) text = text_of(attribute_explanations[hovered_index]);
        break;
    case 1: {
        // The skill case writes its own texts and returns, past the common assignment at the end,
        // which would replace them with the empty text.
        if (hovered_index >= visible_skill_count || !troop) return;
        const int s = visible_skills[hovered_index];
        // One argument is passed for whichever description is shown; only leadership and prisoner
        // management have a module setting behind it, and the others get 0.
        const int bonus = s == skill_leadership            ? module_settings.skill_leadership_bonus
                          : s == skill_prisoner_management ? module_settings.skill_prisoner_management_bonus
                                                           : 0;
        qorString composed = skill_name(s);
        composed.append_c_string(": ");
        composed.append(skill_description(s));
        // Descriptions come from the module: a stray conversion prints as written.
        if (description_text) description_text->set_text(safe_format(composed.c_str(), {bonus}, 1023));
        if (description_lines[0])
            description_lines[0]->set_text(
                format_of("ui_current_level_value", {game.get_troop_skill_level(subject_troop, s, true)}));
        if (description_lines[1])
            description_lines[1]->set_text(
                format_of("ui_base_attribute_value", {text_of(attribute_short_keys[base_attribute(s)])}));
        if (subject_troop == game.player_troop && notice_text) {
            const int level = troop->get_skill_level(s);
            const bool at_limit = level >= static_cast<int>(skills[s].current_max_level);
            // The attribute test is the same rule as in show_skills(), turned round: going from
            // level 2 to 3 needs 3 * 2 + 3 = 9.
            const bool blocked =
                at_limit || troop->skill_points <= 0 || troop->attributes[base_attribute(s)] < 3 * level + 3;
            if (blocked) {
                // Only one reason is given, in this order: the limit first, since points wouldn't
                // help there, then the attribute if points are at hand, otherwise the lack of
                // points.
                if (at_limit)
                    notice_text->set_text(text_of("ui_at_learning_limit"));
                else if (troop->skill_points > 0)
                    notice_text->set_text(format_of("ui_not_enough_attributetype_to_learn_this_skill",
                                                    {text_of(attribute_long_keys[base_attribute(s)])}));
                else
                    notice_text->set_text(text_of("ui_not_enough_skill_points_to_learn"));
                notice_text->show();
            }
        }
        return;
    }
    case 2:
        text = safe_format("%s: %s", {proficiency_name(hovered_index),
                                      text_of(proficiency_explanations[std::clamp(hovered_index, 0, 6)])});
        break;
    case 3:
        text = text_of("ui_edit_face");
        break;
    default:
        break;
    }
    if (description_text) description_text->set_text(text);
}

// Looks at troop 0, not at subject(). The name prompt must have been replaced as well, so a new
// player can't go on unnamed.
bool Character_window::creation_done_allowed() const {
    const Game& game = *current_game;
    if (game.troop_count < 1) return false;
    const Troop& player = game.troops[0];
    return player.attribute_points <= 0 && player.skill_points <= 0 &&
           player.weapon_points <= creation_weapon_points_left && !name_placeholder;
}

// Redraws all four parts. Raising a skill uses it as well as a reset, because one skill can move
// others: weapon master changes the proficiency ceiling.
void Character_window::refresh_after_reset() {
    show_description();
    show_skills();
    show_stats();
    show_proficiencies();
}

// The pointers to the root and the name box are dropped because those widgets go with the screen.
void Character_window::close() {
    delete_portrait_scene();
    root = nullptr;
    name_box = nullptr;
    close_and_clear_screen();
}

// Makes the whole screen anew from subject_troop, open_mode and creation_stage. The order matters:
// the subject is settled first, widgets come before the show_ methods that fill them, and the
// backup is taken at the end, so whatever the troop holds now becomes the point that reset returns
// to.
void Character_window::build() {
    Game& game = *current_game;
    // Mode 0 means the player's own sheet; the previous and next buttons set mode 1 so that their
    // choice of troop survives this line.
    if (open_mode == 0) subject_troop = game.player_troop;
    // The first build starts character creation; the mark keeps later builds from starting it
    // again.
    if (tutorial_mark == 0) {
        creation_stage = creation_saving_policy;
        tutorial_mark = 1;
    }
    UI_manager.clear_screen();
    root = add_window_root("character", false);
    set_screen_background(*root, find_resource_mesh_copy("character_window"));
    reset_button = defined_button(*root, "char_b_reset", "ui_reset_changes", true, 0.05f, 0.03f);
    done_button = defined_button(*root, "char_b_done", "ui_done", false, 0.83f, 0.03f);
    perks_button = defined_button(*root, "char_b_perks", "ui_perks", false, 0.25f, 0.03f);
    perks_text = defined_text(*root, "text_perks", 0.25f, 0.08f, 0.2f);
    // Cleared before the call so that a script which sets no result counts as a no and the perks
    // button stays disabled.
    script_result() = 0;
    call_game_script_2(script_game_is_perks_button_enabled, subject_troop, 0);
    if (script_result() == 0) {
        perks_button->disable();
        perks_text->hide();
    } else {
        qorString perks;
        // The script leaves its text in string register 0, so it is read straight after the call.
        app_globals.expand_template(perks, game_session().string_registers[0].c_str());
        perks_text->set_text(perks);
    }

    // Skills, one row each on a scrolled board.
    collect_visible_skills();
    const float row_step = variable_or("char_b_skills_y_a", 0.027f);
    const int shown_rows = static_cast<int>(game_variable("char_num_skills"));
    const int extra = skill_row_extra(visible_skill_count, shown_rows);
    // Room for the rows and half a row more: 24 skills at 0.027 give 0.648 + 0.0135 = 0.6615.
    const float board_height = static_cast<float>(visible_skill_count) * row_step + 0.5f * row_step;
    auto* skill_board = new qorContainer_widget(with_suffix(root->name.c_str(), "_skills"));
    skill_board->set_size(0.3f, board_height);
    apply_widget_definition(qorString("char_bo_skills"), skill_board);
    // The definition may have set a height for the board. Its width is kept, but the height has to
    // follow the number of skills or rows would fall outside.
    skill_board->set_size(skill_board->size_x, board_height);
    // The top row sits one step below the board's upper edge, at 0.6345 for the 24 rows above, and
    // the following rows go down from there.
    float base_x = 0.0f, base_y = board_height - row_step;
    row_base("char_b_skills_base", base_x, base_y);
    // When all skills fit into the rows on view, the module may widen them by an extra amount.
    const float row_width = variable_or("char_b_skills_w", 0.22f) +
                            (visible_skill_count <= shown_rows ? game_variable("char_b_skills_x_a") : 0.0f);
    const float level_x = variable_or("char_b_skill_levels_x", 0.23f);
    const Raise_buttons skill_plus("char_b_skill_increment", "_h_a", 0.26f, base_y, row_step);
    // The old pointers belong to widgets of the screen cleared above, and rows past the visible
    // count are not filled in below; null marks them as absent.
    std::fill(std::begin(skill_rows), std::end(skill_rows), nullptr);
    std::fill(std::begin(skill_level_texts), std::end(skill_level_texts), nullptr);
    std::fill(std::begin(skill_raise_buttons), std::end(skill_raise_buttons), nullptr);
    for (int i = 0; i < visible_skill_count; ++i) {
        const float y = base_y - static_cast<float>(i + extra) * row_step;
        auto* row = new qorSimple_button;
        row->set_position(base_x, y);
        row->set_size(row_width, row_step);
        row->set_text_size(0.7f * row_step, 0.7f * row_step);
        skill_board->add_child(row);
        row->set_text(skill_name(visible_skills[i]));
        skill_rows[i] = row;
        skill_level_texts[i] = add_text_label(*skill_board, qorString(), level_x, y, 0.03f, row_step);
        skill_raise_buttons[i] = skill_plus.add(*skill_board, i, y);
    }
    qorScrollbar_widget* bar = add_scroll_bar(*root, 0.66f, 0.12f, 0.015f, 0.5f);
    apply_widget_definition(qorString("char_s_skills"), bar);
    skill_area = add_scrollable(skill_board, bar, 0.36f, 0.12f, 0.3f, 0.5f);
    apply_widget_definition(qorString("char_sc_skills_outer"), skill_area);
    root->add_child(skill_area);
    // From here on show_skills() may touch the rows.
    skills_shown = 1;

    defined_text(*root, "char_t_weapon_proficiencies_title", 0.7f, 0.62f, 0.25f)
        ->set_text(text_of("ui_weapon_proficiencies"));
    defined_text(*root, "char_t_attributes_title", 0.05f, 0.45f, 0.25f)->set_text(text_of("ui_attributes"));
    defined_text(*root, "char_t_skills_title", 0.36f, 0.62f, 0.25f)->set_text(text_of("ui_skills"));
    // Proficiency and attribute rows stacked from their base definitions.
    const float proficiency_step = variable_or("char_b_weapon_proficiencies_y_a", 0.035f);
    float proficiency_x = 0.7f, proficiency_y = 0.58f;
    row_base("char_b_weapon_proficiencies_base", proficiency_x, proficiency_y);
    const Raise_buttons proficiency_plus("char_b_weapon_proficiency_increment", "_h", 0.93f, proficiency_y,
                                         proficiency_step);
    for (int i = 0; i < troop_proficiency_count; ++i) {
        const float y = proficiency_y - static_cast<float>(i) * proficiency_step;
        proficiency_texts[i] = add_text_label(*root, qorString(), proficiency_x, y, 0.22f, 0.03f);
        // A button is made even for a weapon kind that is not displayed; show_proficiencies()
        // keeps it hidden because it tests display_wp too.
        proficiency_raise_buttons[i] = proficiency_plus.add(*root, i, y);
        // A module without a weapon kind (firearms, say) shows no row for it.
        if (display_wp[i] == 0) proficiency_texts[i]->hide();
    }
    auto* attribute_board = defined_board(*root, "_attribs", "char_bo_attribs", 0.05f, 0.25f, 0.28f, 0.18f);
    const float attribute_step = variable_or("char_b_attribs_y_a", 0.035f);
    float attribute_x = 0.01f, attribute_y = 0.14f;
    row_base("char_b_attribs_base", attribute_x, attribute_y);
    const Raise_buttons attribute_plus("char_b_attrib_increment", "_h", 0.23f, attribute_y, attribute_step);
    for (int i = 0; i < troop_attribute_count; ++i) {
        const float y = attribute_y - static_cast<float>(i) * attribute_step;
        attribute_texts[i] = add_text_label(*attribute_board, qorString(), attribute_x, y, 0.2f, 0.03f);
        attribute_raise_buttons[i] = attribute_plus.add(*attribute_board, i, y);
    }
    stats_text_b = defined_board(*root, "general", "char_bo_general_info", 0.05f, 0.47f, 0.28f, 0.15f);
    static const char* const line_keys[4][2] = {{"char_t_level_x", "char_t_level_y"},
                                                {"char_t_xp_x", "char_t_xp_y"},
                                                {"char_t_next_level_at_x", "char_t_next_level_at_y"},
                                                {"char_t_health_x", "char_t_health_y"}};
    // Each coordinate falls back on its own when its variable is 0. The default heights run 0.11,
    // 0.075, 0.04 and 0.005.
    for (int i = 0; i < 4; ++i) {
        const float x = game_variable(line_keys[i][0]);
        const float y = game_variable(line_keys[i][1]);
        stats_lines[i] = add_text_label(*stats_text_b, qorString(), x != 0 ? x : 0.01f,
                                        y != 0 ? y : 0.11f - 0.035f * static_cast<float>(i), 0.26f, 0.03f);
    }
    // The name: the placeholder for a player without one.
    name_box = add_party_button(*root, "char_tb_character_name", qorString(), -1.0f, -1.0f, 0.0f);
    // A box at exactly (0, 0) is taken as one the layout didn't place.
    if (name_box->position_x == 0 && name_box->position_y == 0) name_box->set_position(0.05f, 0.66f);
    Troop* troop = subject();
    name_placeholder = 0;
    if (troop) {
        if (subject_troop == 0 && troop->name.is_empty()) {
            name_box->set_text(text_of("ui_enter_name_here"));
            // The top byte is forced to full, as in the colour constants above, so a module colour
            // given without it isn't transparent.
            name_box->set_color(game_variable_hex("char_tb_character_name_t_c") | 0xFF000000u);
            name_box->clear_on_first_click = 1;
            name_placeholder = 1;
        } else {
            name_box->set_text(troop->get_name());
        }
    }
    // Remembers the text as first displayed, prompt included. update() compares against it, so
    // only a later edit counts as a new name and the prompt itself is not stored in the troop.
    shown_name = name_box->display_text;
    // Governs the character picture, not the statistics button: it allows clicking through to the
    // face editor. It is off for other troops outside edit mode and throughout character creation.
    stats_enabled = 1;
    if ((!config.enable_edit_mode && subject_troop != game.player_troop) || creation_stage != creation_none)
        stats_enabled = 0;
    stats_button = defined_button(*root, "char_b_stats", "ui_statistics", true, 0.05f, 0.08f);
    if (creation_stage != creation_none) stats_button->hide();
    // These two exist only in edit mode, so pointers from an earlier build have to be cleared
    // here.
    next_button = previous_button = nullptr;
    if (config.enable_edit_mode && creation_stage == creation_none) {
        next_button = defined_button(*root, "char_b_next", "ui_next", false, 0.6f, 0.03f);
        previous_button = defined_button(*root, "char_b_prev", "ui_prev", false, 0.45f, 0.03f);
    }
    build_character_image();
    points_texts[0] = defined_text(*root, "text_attribute_points", 0.05f, 0.22f, 0.28f);
    points_texts[1] = defined_text(*root, "text_skill_points", 0.36f, 0.65f, 0.28f);
    points_texts[2] = defined_text(*root, "text_weapon_prop_points", 0.7f, 0.65f, 0.28f);
    description_board = defined_board(*root, "skill_desc", "char_bo_skill_desc", 0.7f, 0.1f, 0.27f, 0.22f);
    description_text = defined_text(*description_board, "char_t_explanation", 0.01f, 0.19f, 0.25f);
    description_text->set_text_flags(0x100);
    // The two extra lines for skills: current level at 0.04 by default, governing attribute at
    // 0.01.
    for (int i = 0; i < 2; ++i) {
        const char* xs[] = {"char_t_current_level_x", "char_t_base_attrib_x"};
        const char* ys[] = {"char_t_current_level_y", "char_t_base_attrib_y"};
        description_lines[i] =
            add_text_label(*description_board, qorString(), variable_or(xs[i], 0.01f),
                           variable_or(ys[i], 0.04f - 0.03f * static_cast<float>(i)), 0.25f, 0.03f);
    }
    notice_text = add_text_label(*description_board, qorString(), 0.01f, -0.04f, 0.25f, 0.03f);
    notice_text->set_color(colour_lowered);
    // Set before the first show_description(), which then only empties the board instead of
    // describing what an earlier screen had under the mouse.
    hovered_index = -1;
    show_description();
    show_stats();
    show_proficiencies();
    show_skills();
    save_backup();
    changed = 0;
    reset_button->hide();
    // Recorded so that update() refits the picture only when the screen size really changes.
    shown_screen_width = UI_manager.screen_width;
    shown_screen_height = UI_manager.screen_height;

    // Creation asks one thing per build. The policy question goes up here and update() waits for
    // its answer, moves on to the tutorial stage and switches to this window again.
    if (creation_stage == creation_saving_policy) {
        auto* selection = static_cast<Selection_window*>(window_manager.window(window_selection));
        if (selection) {
            const qorString options[Selection_window::max_options] = {
                text_of("ui_saving_policy_realistic"), text_of("ui_saving_policy_nonrealistic")};
            selection->set_options(text_of("ui_question_saving_policy"), 2, options);
            window_manager.push_window(window_selection);
        }
    } else if (creation_stage == creation_tutorial) {
        if (auto* question = static_cast<Yes_no_window*>(window_manager.window(window_question))) {
            question->show_message(text_of("ui_tutorial"), text_of("ui_tutorial_character_generation"));
            window_manager.push_window(window_question);
        }
        // The tutorial message is not waited for: the stage moves on at once, so the next build
        // doesn't show it a second time.
        creation_stage = creation_running;
    }
}

void Character_window::build_character_image() {
    delete_portrait_scene();
    character_image = nullptr;
    // A negative code means the module defines no character picture, and the built-in portrait
    // scene is used instead.
    const int tableau = tableau_material_table.engine_codes[tableau_code_character_sheet];
    if (tableau >= 0) {
        // The module draws the troop; while the character is being made there is nothing to draw yet.
        if (creation_stage != creation_none) return;
        qorWidget_base* shadow = add_widget(*root, "char_i_character_shadow", "character_window_shadow",
                                            0.05f, 0.62f, 0.001f, 0.001f);
        apply_widget_definition(qorString("char_i_character_shadow"), shadow);
        character_image = new qorWidget_base;
        apply_widget_definition(qorString("char_i_character"), character_image);
        // When no mesh can be made the widget stays without a picture, but it still exists for
        // hover and click tests.
        if (qorMesh* picture = create_tableau_mesh(tableau, subject_troop))
            character_image->set_mesh(picture, widget_slot_background);
        root->add_child(character_image);
        fit_tableau_image(character_image, tableau, true);
        return;
    }
    build_portrait_scene();
}

// Sets up the fallback picture: a scene with two lights and one entity for the head, shown by a
// scene widget through its own camera. The window owns the scene; the widget holds only a pointer
// to it.
void Character_window::build_portrait_scene() {
    delete_portrait_scene();
    portrait_scene = new qorScene(-80.0f, -80.0f, 80.0f, 80.0f, 2, 2, 0);
    qorScene& scene = *portrait_scene;
    scene.ambient_colour = qorVector{0.23f, 0.25f, 0.27f, 1.0f};
    set_scene_fog_from_density(scene, fog_density_from_distance(portrait_fog_distance), portrait_background);
    add_portrait_light(scene, {0.1f, 0.15f, 0.2f}, {0.0f, 0.0f, 0.0f}, {-2.0f, -2.0f, 12.0f},
                       {-0.5f, 0.0f, -1.0f});
    add_portrait_light(scene, {0.45f, 0.42f, 0.4f}, {0.4f, 0.4f, 0.4f}, {2.0f, 2.0f, 2.0f},
                       {0.6f, -1.0f, -2.0f});
    auto* head = new qorEntity;
    qorFrame frame;
    frame.o.y = -0.12f;
    frame.rotate_about_y(-0.2f);
    frame.rotate_about_x(0.1f);
    head->set_frame(frame);
    // During creation the entity stays empty, so the view shows only the background.
    if (creation_stage == creation_none) add_troop_head(*head, subject());
    scene.add_entity(head);

    auto* view = new qorScene_widget;
    apply_widget_definition(qorString("char_i_character"), view);
    view->scene = portrait_scene;
    view->view.flags |= context_clear_colour;
    // Cleared to the fog's colour, so the empty background and things lost in the fog blend
    // without an edge.
    view->view.clear_colour = portrait_background;
    qorCamera& camera = view->view.camera;
    camera.frame = qorFrame{};
    // The camera is moved from the origin along its own z axis by the portrait distance, with the
    // axes left unturned. The head is placed slightly below the origin to sit in the view.
    camera.frame.o = camera.frame.z_axis.scaled(portrait_camera_distance);
    // The position was made by scaling an axis, which need not carry the w of 1 that a point has.
    camera.frame.o.w = 1.0f;
    // Widget proportions are combined with those of the screen. A widget without width gets 0.75,
    // and the screen height is held at 1 or more so that neither division is by zero.
    const float aspect = view->size_x > 0.0f
                             ? view->size_y / view->size_x * static_cast<float>(UI_manager.screen_width) /
                                   std::max(1.0f, static_cast<float>(UI_manager.screen_height))
                             : 0.75f;
    camera.set_perspective_vertical(portrait_fov, aspect, portrait_near, portrait_far);
    camera.update_frustum();
    root->add_child(view);
    character_image = view;
}

// The widget showing it never reads the scene again: it is deleted with the screen (before a rebuild,
// or right after this on leaving).
void Character_window::delete_portrait_scene() {
    // Deleting null does nothing and the pointer is reset, so the rebuild, close() and the
    // destructor can each call this without knowing whether a scene exists.
    delete portrait_scene;
    portrait_scene = nullptr;
}

Character_window::~Character_window() {
    delete_portrait_scene();
}

// Without a window to return to, control goes to whatever action the game has pending.
void Character_window::leave() {
    if (return_window == NO_RETURN_WINDOW)
        run_pending_game_action();
    else
        window_manager.switch_to_window(return_window);
}

// One frame: raises and hover first, then the name, then navigation. Most branches that switch
// windows return at once, since what follows would act on a screen that is being left. While
// creation runs, the method ends before statistics, escape, face editing and the cheats.
void Character_window::update(float dt) {
    Game& game = *current_game;
    Troop* troop = subject();
    if (!troop) return;
    if (shown_screen_width != UI_manager.screen_width || shown_screen_height != UI_manager.screen_height) {
        shown_screen_width = UI_manager.screen_width;
        shown_screen_height = UI_manager.screen_height;
        fit_tableau_image(character_image, tableau_material_table.engine_codes[tableau_code_character_sheet],
                          true);
    }
    if (portrait_scene) portrait_scene->update_entities(dt);
    // Reset is offered only while something has been raised since the backup.
    set_shown(reset_button, changed != 0);
    bool pressed = false;
    // Collected afresh each frame; the later sections overwrite the earlier ones, so the character
    // picture wins if several things are hovered.
    int hover_kind = -1, hover_index = -1;
    // Skills.
    if (skill_area && UI_manager.wheel_sum != 0 && skill_area->vertical_bar)
        skill_area->vertical_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
    for (int k = 0; k < visible_skill_count; ++k) {
        if (hovered(skill_rows[k]) || hovered(skill_raise_buttons[k])) hover_kind = 1, hover_index = k;
        // The test for being shown comes first because it is the permission to raise: a hidden
        // button means the rules in the show_ methods failed.
        if (!shown(skill_raise_buttons[k]) || !took_click(skill_raise_buttons[k])) continue;
        pressed = true;
        const int s = visible_skills[k];
        // The button is shown only while the capped level is below the maximum, so adding one
        // can't go past it.
        troop->set_skill(s,
                         std::min<int>(troop->get_raw_skill(s), static_cast<int>(skills[s].max_level)) + 1);
        --troop->skill_points;
        changed = 1;
        // Points the description at the raised skill before the redraw, so its level and notice
        // are renewed in the same step.
        hovered_kind = 1, hovered_index = k;
        refresh_after_reset();
        if (subject_troop == game.player_troop)
            if (const int achievement = skill_raise_achievement(*troop, s))
                achievement_manager.unlock(achievement);
    }
    for (int i = 0; i < troop_proficiency_count; ++i) {
        if (hovered(proficiency_texts[i]) || hovered(proficiency_raise_buttons[i]))
            hover_kind = 2, hover_index = i;
        if (!shown(proficiency_raise_buttons[i]) || !took_click(proficiency_raise_buttons[i])) continue;
        pressed = true;
        // The cost is taken before anything changes, since it depends on the present value. All of
        // it is then turned into gain: a cost of 3 takes 3 points and adds a gain of 3.
        const int cost = get_proficiency_raise_cost(*troop, i);
        troop->weapon_points -= cost;
        troop->add_proficiency(i, static_cast<float>(cost));
        changed = 1;
        show_proficiencies();
        show_stats();
    }
    for (int i = 0; i < troop_attribute_count; ++i) {
        if (hovered(attribute_texts[i]) || hovered(attribute_raise_buttons[i]))
            hover_kind = 0, hover_index = i;
        if (!shown(attribute_raise_buttons[i]) || !took_click(attribute_raise_buttons[i])) continue;
        pressed = true;
        troop->add_attribute(i, 1);
        --troop->attribute_points;
        // Agility brings weapon points along. They are part of the backup, so a reset takes them
        // away together with the attribute.
        if (i == attribute_agility) troop->weapon_points += weapon_points_for_agility;
        changed = 1;
        show_stats();
        show_description();
        // A higher attribute can open skill raises, as going from 8 to 9 does, and weapon points
        // from agility can open proficiency raises, so both lists are redrawn.
        show_skills();
        show_proficiencies();
    }
    if (stats_enabled && hovered(character_image)) hover_kind = 3, hover_index = 0;
    // The description changes only when the mouse reaches something new. Moving onto empty space
    // keeps the last text; the branch below clears it only when a raise was made with nothing
    // hovered.
    if (hover_index >= 0 && (hover_kind != hovered_kind || hover_index != hovered_index)) {
        hovered_kind = hover_kind;
        hovered_index = hover_index;
        show_description();
    } else if (pressed && hover_index < 0) {
        hovered_index = -1;
        show_description();
    }
    // The player's name.
    if (subject_troop == 0 && name_box && !name_box->display_text.equals(shown_name)) {
        shown_name = name_box->display_text;
        name_placeholder = 0;
        troop->name = shown_name;
        call_game_script_2(script_game_reset_player_party_name, 0, 0);
    }
    int step = 0;
    if (took_click(next_button))
        step = 1;
    else if (took_click(previous_button))
        step = -1;
    // A click on previous or next goes before a waiting presentation, which then stays pending for
    // a later frame.
    if (step == 0) {
        if (game.top_pending_action() == pending_presentation_action) {
            if (Game_window* presentation = window_manager.window(window_presentation)) {
                presentation->return_window = window_character;
                // The argument belongs to the action on top, so it is read before the pop.
                presentation->open_mode = game.top_pending_action_argument();
            }
            game.pop_pending_action();
            window_manager.switch_to_window(window_presentation);
            return;
        }
        if (took_click(perks_button)) call_game_script_2(script_game_perks_button_clicked, subject_troop, 0);
    }
    if (creation_stage == creation_saving_policy) {
        auto* selection = static_cast<Selection_window*>(window_manager.window(window_selection));
        // While the choice is open, -1, nothing below runs. The answer is the index of the option:
        // 0 for realistic, 1 for nonrealistic.
        if (!selection || selection->selected == -1) return;
        game.save_anytime = static_cast<std::uint32_t>(selection->selected);
        creation_stage = creation_tutorial;
        window_manager.switch_to_window(window_character);
        return;
    }
    if (creation_stage == creation_tutorial || creation_stage == creation_running) {
        if (done_button) {
            if (creation_done_allowed())
                done_button->enable();
            else
                done_button->disable();
        }
        // The condition is tested again along with the click, not left to the button's enabled
        // state alone.
        if (creation_done_allowed() && took_click(done_button)) {
            // Creation ends before the switch, so a later build of this window shows the ordinary
            // sheet.
            creation_stage = creation_none;
            troop->choose_equipment(-1, false, false);
            if (Game_window* face = window_manager.window(window_face_gen)) {
                face->open_mode = 0;
                face->subject_troop = subject_troop;
            }
            window_manager.switch_to_window(window_face_gen);
            return;
        }
        if (took_click(reset_button)) {
            restore_backup();
            changed = 0;
            refresh_after_reset();
        }
        return;
    }
    if (step != 0 && game.troop_count > 0) {
        // C++ keeps the sign of the dividend in %, so the count is added before the second %. With
        // 5 troops, stepping back from 0 gives (-1 + 5) % 5 = 4, and stepping on from 4 gives 0.
        subject_troop = ((subject_troop + step) % game.troop_count + game.troop_count) % game.troop_count;
        open_mode = 1;
        window_manager.switch_to_window(window_character);
        return;
    }
    if (stats_enabled && took_click(character_image)) {
        if (Game_window* face = window_manager.window(window_face_gen)) {
            face->open_mode = 0;
            face->subject_troop = subject_troop;
            // The face editor is told to come back here; the way into it at the end of creation
            // leaves its return window alone.
            face->return_window = window_character;
            window_manager.switch_to_window(window_face_gen);
            return;
        }
    }
    if (took_click(stats_button)) {
        if (Game_window* stats = window_manager.window(window_stats)) {
            stats->subject_troop = subject_troop;
            stats->return_window = window_character;
        }
        window_manager.switch_to_window(window_stats);
        return;
    }
    if (took_click(reset_button)) {
        restore_backup();
        changed = 0;
        refresh_after_reset();
        return;
    }
    if (took_click(done_button) || input_manager.key_pressed(key_escape)) {
        leave();
        return;
    }
    // All that follows are cheat keys. Each one rebuilds the window by switching to it, which
    // shows the new values.
    if (!config.cheat_mode) return;
    const bool control = input_manager.key_down(key_left_ctrl) || input_manager.key_down(key_right_ctrl);
    if (control && input_manager.key_went_down(key_x)) {
        add_troop_experience(game, subject_troop, cheat_experience);
        window_manager.switch_to_window(window_character);
    } else if ((input_manager.key_down(key_left_ctrl) || input_manager.key_down(key_left_shift)) &&
               input_manager.key_went_down(key_l)) {
        // At the last level there is no next threshold: the cheat stops there.
        if (troop->level >= 0 && troop->level < troop_max_level) {
            // Fixed before the loop, since the level may rise while experience is being added.
            const int threshold = troop_level_experience[troop->level + 1];
            // Experience goes in by steps of 29999 until the threshold is reached. If each is
            // added in full, a threshold of 60000 from 0 takes three steps and ends at 89997. The
            // guard stops the loop if experience doesn't grow.
            for (int guard = 0; guard < max_raise_steps && troop->experience < threshold; ++guard)
                add_troop_experience(game, subject_troop, cheat_level_step);
        }
        window_manager.switch_to_window(window_character);
    } else if (control && input_manager.key_went_down(key_w) && game.troop_count > 0) {
        // Works on troop 0 whichever troop is shown, and caps each proficiency at 1000.
        for (float& value : game.troops[0].proficiencies)
            value = std::min(value + cheat_proficiency_step, 1000.0f);
        window_manager.switch_to_window(window_character);
    }
}
