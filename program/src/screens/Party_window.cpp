/*
 * Runs the party screen: one or two boxes of member and prisoner rows, a board for the selected
 * stack, and the transfers, upgrades and reordering that act on it. open_mode decides which party
 * stands opposite the player's, what the transfer button says and which stacks it may move.
 * Changes go straight into the parties and the gold; build takes a snapshot that the reset button
 * puts back. A selection is a side, a list and a row, and row_stack turns it into a stack index,
 * so the lists are built anew after the stacks change and update_selection then decides what is
 * allowed.
 */
#include "program/src/screens/Party_window.h"

#include "platform/window/Key_codes.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_variable.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Conversation_window.h"
#include "program/src/screens/Group_window.h"
#include "program/src/screens/Pending_actions.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/screens/Window_builders.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Script_meshes.h"
#include "program/src/script/Script_notices.h"
#include "program/src/script/Script_texts.h"
#include "program/src/shell/Achievement_manager.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorError.h"
#include "qor/ui/Widget_builders.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// Upper limit for a shift click; transfer_selected stops sooner when the stack, the gold or the
// room runs out.
constexpr int shift_transfer_count = 10;
constexpr int max_name_length = 256;
constexpr int sold_prisoners_for_achievement = 5;
// One number is used both for the counter of sold prisoners and for the achievement it unlocks.
constexpr int achievement_prisoners_sold = 32;
// Skills without this bit are left out of the skills board.
constexpr std::uint32_t party_skill_flag = 0x10;

// One word more than there are bounds in morale_key_of_percent: the last one is for everything
// from the highest bound up.
const char* const morale_keys[] = {"ui_terrible",      "ui_very_low",  "ui_low",
                                   "ui_below_average", "ui_average",   "ui_above_average",
                                   "ui_high",          "ui_very_high", "ui_excellent"};

// The word for a morale value on the scale 0..100.
const char* morale_key_of_percent(float value) {
    // Each bound is the first value that no longer belongs to its word: 39.9 is below average, 40
    // is average, 60 is above average. Anything under 10, negative values included, gets the first
    // word.
    static constexpr float bounds[] = {10, 20, 30, 40, 60, 70, 80, 90};
    for (int i = 0; i < 8; ++i)
        if (value < bounds[i]) return morale_keys[i];
    return morale_keys[8];
}

// The translated text is itself the format, so the arguments have to match its placeholders in
// order and kind.
qorString text_of(const char* key, std::initializer_list<Format_arg> args = {}) {
    return safe_format(language_string_table.get_text(key).c_str(), args);
}

bool control_down() {
    return input_manager.key_down(key_left_ctrl) || input_manager.key_down(key_right_ctrl);
}

bool shift_down() {
    return input_manager.key_down(key_left_shift) || input_manager.key_down(key_right_shift);
}

// The range check for troop ids in this file. It gives null without a game or for an id such as
// -1, and callers test for that.
Troop* troop_at(int troop) {
    Game* game = current_game;
    return game && troop >= 0 && troop < game->troop_count ? &game->troops[troop] : nullptr;
}

// The script texts' troop name, cut to what a row holds.
qorString row_troop_name(int troop) {
    const Troop* record = troop_at(troop);
    if (!record) return qorString();
    qorString name = record->get_name();
    if (name.length() > max_name_length) name.erase(max_name_length, name.length() - max_name_length);
    return name;
}

// The lowest flag bit separates prisoners from members. The flags are passed on when a slot is
// looked for, so the same troop can stand in one stack as member and in another as prisoner.
bool is_prisoner(const Troop_stack& stack) {
    return (stack.flags & 1) != 0;
}

// Gives a reference that can be written. For an id without a troop it is a shared dummy, so
// reading gives 0 and a payment to nobody disappears.
std::int32_t& gold_of(int troop) {
    static std::int32_t nowhere = 0;
    Troop* record = troop_at(troop);
    // Zeroed at every call, because an amount written through an earlier dummy reference would
    // otherwise be read as gold now.
    nowhere = 0;
    return record ? record->money : nowhere;
}

// The message log rests at the screen's foot and stacks its lines upward over the left and middle of
// the screen; even a full log (32 lines) stays below y 0.6. The screen's own texts that must stay
// readable (the party's money, wages and morale, its notices) sit in rows above that, at the top.
constexpr float party_band_top = 0.715f; // the lowest edge of the top row
constexpr float party_band_step = 0.03f; // one row down
constexpr float party_notice_x = 0.34f;  // the notices' column, over the selected troop's board

// The caller's place and width are the defaults; the widget definition stored under the key is
// applied after them.
qorWidget_base* defined_text(qorContainer_widget& container, const char* key, float x, float y, float width) {
    qorWidget_base* text = add_text_label(container, qorString(), x, y, width, 0.03f);
    apply_widget_definition(qorString(key), text);
    return text;
}

qorSimple_button* defined_button(qorContainer_widget& container, const char* key, const char* caption,
                                 float x, float y) {
    // The height comes from the variable named after the key with "_h" added, for example
    // "party_b_done_h". Zero or less counts as not set and gives 0.035.
    qorString height_key(key);
    height_key.append_c_string("_h");
    float h = game_variable(height_key.c_str());
    if (h <= 0) h = 0.035f;
    qorSimple_button* button = add_medium_button(container, translated_ui_text(qorString(caption)), x, y, h);
    apply_widget_definition(qorString(key), button);
    return button;
}

// Zero and negative values count as not set, so a layout cannot ask for 0 through this function;
// values where 0 is meaningful are read with game_variable directly.
float variable_or(const char* key, float fallback) {
    const float value = game_variable(key);
    return value > 0 ? value : fallback;
}

qorString named(const qorString& base, const char* suffix) {
    qorString name = base;
    name.append_c_string(suffix);
    return name;
}

// Whether the troop is usable at all: troop flags lock some stacks out of the screen.
bool is_locked(int troop) {
    const Troop* record = troop_at(troop);
    return record && (record->flags & troop_flag_party_screen_locked) != 0;
}

} // namespace

// A party's morale is a fraction, so 0.45 becomes 45 and reads as average.
const char* party_morale_key(float morale) {
    return morale_key_of_percent(morale * 100.0f);
}

// The price of one prisoner. The script's answer counts only when the call reports success;
// otherwise the game's default price is returned.
int get_prisoner_price(int troop) {
    Game* game = current_game;
    if (!game) return 0;
    // Set before the call so that a script which succeeds without writing a result still yields
    // the default price.
    script_result() = game->default_prisoner_price;
    if (call_game_script_2(script_game_get_prisoner_price, troop, game->main_party_id))
        return static_cast<int>(script_result());
    return game->default_prisoner_price;
}

// Rows start at -1 because 0 is a real stack index.
Party_window::Party_window() {
    for (auto& side : snapshot)
        side.fill(Troop_stack());
    for (auto& side : row_stack)
        for (auto& list : side)
            std::fill(std::begin(list), std::end(list), -1);
}

// Side 0 is always the player's party. Side 1 is whatever party build chose for the open mode and
// may be negative.
int Party_window::side_party(int side) const {
    return side == 0 ? current_game->main_party_id : subject_party;
}

// Whose gold belongs to a side, for the snapshot and its return: the player, the subject troop in
// modes 2 and 3, else the troop of the other party's first stack. -1 means nobody, and gold_of
// then gives its dummy.
int Party_window::side_paying_troop(int side) const {
    const Game& game = *current_game;
    if (side == 0) return game.player_troop;
    if (open_mode == 2 || open_mode == 3) return subject_troop;
    if (subject_party < 0) return -1;
    return game.parties.get(subject_party).stack_troop(0);
}

// The portrait pointer is cleared too, because show_portrait makes the widget only when the
// pointer is null and would otherwise draw into one from the cleared screen.
void Party_window::close() {
    root = nullptr;
    portrait = nullptr;
    party_screen_open = 0;
    close_and_clear_screen();
}

// Only the selected stack's board is worked out again; the widgets, the rows and the snapshot stay
// as they are.
void Party_window::refresh() {
    update_selection();
    party_screen_open = 1;
}

// Keeps what restore_snapshot needs to undo the changes made on the screen: the side's gold, its
// stacks and, for the player's party, the soldiers' seeds. A side without a party is recorded with
// no stacks.
void Party_window::take_snapshot(int side) {
    Game& game = *current_game;
    const int party_id = side_party(side);
    if (party_id < 0) {
        snapshot_count[side] = 0;
        return;
    }
    Party& party = game.parties.get(party_id);
    snapshot_gold[side] = gold_of(side_paying_troop(side));
    snapshot_morale[side] = party.morale;
    snapshot_starvation[side] = party.starvation;
    snapshot_count[side] = std::min(party.stack_count, max_rows);
    for (int i = 0; i < snapshot_count[side]; ++i) {
        // Cleared in the party before the copy is taken, so moved_in counts from this moment and a
        // restored stack starts at 0 again.
        party.stacks[static_cast<std::size_t>(i)].moved_in = 0;
        snapshot[side][static_cast<std::size_t>(i)] = party.stacks[static_cast<std::size_t>(i)];
    }
    // The seed table belongs to the player's party alone, so it is saved with side 0 only.
    if (side == 0)
        std::copy(&game.stack_random_table[0][0], &game.stack_random_table[0][0] + 32 * 32,
                  &snapshot_seeds[0][0]);
}

// Writes the saved gold and stacks over the present ones. The rows still show the old state
// afterwards, so the caller has to rebuild the lists.
void Party_window::restore_snapshot(int side) {
    Game& game = *current_game;
    const int party_id = side_party(side);
    if (party_id < 0) return;
    Party& party = game.parties.get(party_id);
    gold_of(side_paying_troop(side)) = snapshot_gold[side];
    const int n = snapshot_count[side];
    // Assigning blank stacks first removes those added since the snapshot. The vector keeps at
    // least the reserved length even when fewer stacks are in use; stack_count tells how many
    // count.
    party.stacks.assign(static_cast<std::size_t>(std::max(n, party_reserved_stacks)), Troop_stack());
    for (int i = 0; i < n; ++i)
        party.stacks[static_cast<std::size_t>(i)] = snapshot[side][static_cast<std::size_t>(i)];
    party.stack_count = n;
    party.changed = 1;
    // The seeds go back together with the stacks, because row i of the table describes the
    // soldiers of stack i.
    if (side == 0)
        std::copy(&snapshot_seeds[0][0], &snapshot_seeds[0][0] + 32 * 32, &game.stack_random_table[0][0]);
}

// A party comes back even when nothing is selected: side -1 gives the subject party. Only a stack
// of 0 or more tells that there is a selection, so callers have to test the stack as well.
void Party_window::find_selected_stack(int side, int list, int row, int& party, int& stack) const {
    party = side == 0 ? current_game->main_party_id : subject_party;
    stack = side >= 0 && side < sides && list >= 0 && list < lists && row >= 0 && row < max_rows
                ? row_stack[side][list][row]
                : -1;
}

// Shows the amount it is handed and reads no gold itself. Events other than 0 leave the text as it
// is.
void Party_window::show_money(int event, int gold) {
    if (event != 0 || !money_text) return;
    money_text->set_text(text_of("ui_money_value", {get_money_text(gold)}));
}

void Party_window::show_party_morale() {
    if (!party_morale_text) return;
    const Party& party = current_game->parties.get(current_game->main_party_id);
    qorString text = text_of("ui_morale", {language_string_table.get_text(party_morale_key(party.morale))});
    // Starvation is a fraction shown in percent, and only from a tenth upward: 0.25 is shown as
    // 25, while 0.05 adds nothing.
    if (party.starvation >= 0.1f) {
        text.append_c_string(" (");
        text.append(text_of("ui_starving", {static_cast<int>(std::lround(party.starvation * 100.0f))}));
        text.append_c_string(")");
    }
    party_morale_text->set_text(text);
}

// Stacks n rows from the top down and shrinks the visible area to a short list. With h 0.03, v
// 0.23 and 3 rows, c is 0.09 and grows to 0.096, so the rows stand at 0.066, 0.036 and 0.006. With
// 10 rows c is 0.30, the area keeps its full 0.23 and the list scrolls.
void Party_window::layout_list(int side, int list, int n) {
    qorContainer_widget* container = list_containers[side][list];
    if (!container) return;
    const float h = variable_or("party_b_member_h", 0.03f);
    const float v = list_visible_height[side][list];
    float c = static_cast<float>(n) * h;
    // A list that does not fill the area gets a fifth of a row extra, but never more than the
    // area's height.
    if (v > c) c = std::min(v, c + 0.2f * h);
    for (int i = 0; i < n && i < max_rows; ++i)
        if (qorSimple_button* row = row_buttons[side][list][i])
            row->set_position(row->position_x, c - h * static_cast<float>(i + 1));
    container->set_size(container->size_x, c);
    if (qorScrollable_widget* area = list_areas[side][list]) {
        const float shown = std::min(c, v);
        // Worked out from the place recorded in build_party_box, not from the present one, so
        // repeated layouts do not drift. Raising the area by the unused height keeps its upper
        // edge still: 0.23 - 0.096 moves it up by 0.134.
        area->set_position(area->position_x, list_top[side][list] + v - shown);
        area->set_size(area->size_x, shown);
        fit_scroll_content(*area);
    }
}

// Refills one side's rows from its party. Everything is hidden first, then each stack claims its
// row, reusing the row's button if there is one. Modes 0 and 5 have no second box, so side 1 is
// left alone there.
void Party_window::build_member_lists(int side) {
    if (side == 1 && (open_mode == 0 || open_mode == 5)) return;
    Game& game = *current_game;
    for (int list = 0; list < lists; ++list)
        for (int row = 0; row < max_rows; ++row) {
            if (row_buttons[side][list][row]) row_buttons[side][list][row]->hide();
            // A row without a stack must read as -1, or a selection on it would still lead to the
            // stack it showed before.
            row_stack[side][list][row] = -1;
        }
    const int party_id = side_party(side);
    if (party_id < 0) return;
    const Party& party = game.parties.get(party_id);
    // Members stand before prisoners in the stacks, so a prisoner's row is its index less this
    // number: with 5 member stacks, stack 7 is prisoner row 2.
    const int member_stacks = party.count_member_stacks();
    int counts[lists] = {};
    const float h = variable_or("party_b_members_button_h", 0.028f);
    const float width_ratio = variable_or("party_b_members_width_ratio", 9.0f);
    const float d = variable_or("party_b_members_h", h);
    const float x = game_variable("party_b_members_x");
    // The top byte is forced on so that a colour given without alpha is not drawn transparent.
    const std::uint32_t row_colour = game_variable_hex("party_b_member_t_c") | 0xFF000000u;
    const std::uint32_t wounded_colour = game_variable_hex("party_b_member_t_c_wounded") | 0xFF000000u;
    for (int i = 0; i < party.stack_count; ++i) {
        const Troop_stack& stack = party.stacks[static_cast<std::size_t>(i)];
        const int list = is_prisoner(stack) ? 1 : 0;
        if (list == 0 ? !show_members[side] : !show_prisoners[side]) continue;
        const int row = list == 0 ? i : i - member_stacks;
        // A stack beyond the last row stays in the party but gets no button.
        if (row < 0 || row >= max_rows || !list_containers[side][list]) continue;
        const Troop* troop = troop_at(stack.troop);
        const qorString name = row_troop_name(stack.troop);
        qorString label;
        bool wounded_hero = false;
        if (troop && troop->is_hero()) {
            wounded_hero = game.is_troop_wounded(stack.troop);
            // At least 1, so that a troop without hit points does not cause a division by zero. 35
            // of 50 hit points give 70; the small addition keeps a float just under a whole number
            // from being cut to 69.
            const int m = std::max(1, troop->get_max_hit_points());
            const int health = static_cast<int>(troop->hit_points * 100.0f / static_cast<float>(m) + 0.0001f);
            label = text_of(wounded_hero ? "ui_button_party_member_hero_percentage_wounded"
                                         : "ui_button_party_member_hero_percentage",
                            {name, health});
            // For a hero the plus stands for unspent skill points; for a regular stack, further
            // down, for soldiers ready to upgrade.
            if (troop->skill_points > 0) label.append_c_string(" +");
        } else {
            // Wounded soldiers are told apart only among members: 12 with 3 wounded are shown as 9
            // and 12, while prisoners show just their total.
            if (stack.wounded <= 0 || list == 1)
                label = text_of("ui_button_party_member_total", {name, stack.count});
            else
                label = text_of("ui_button_party_member_healthy_total",
                                {name, stack.count - stack.wounded, stack.count});
            if (stack.upgrade_ready > 0) label.append_c_string(" +");
        }
        // A reference to the array's entry, so that a button made here is kept for the next
        // rebuild.
        qorSimple_button*& button = row_buttons[side][list][row];
        if (!button)
            button = add_party_member_button(*list_containers[side][list], label, x, 0, h, width_ratio, d);
        else if (!button->display_text.equals(label))
            button->set_text(label); // an unchanged row keeps its text mesh
        button->set_color(wounded_hero ? wounded_colour : row_colour);
        button->show();
        button->enable();
        row_stack[side][list][row] = i;
        // The row number plus one, not a running count, because the layout must reach down to the
        // lowest row in use.
        counts[list] = std::max(counts[list], row + 1);
    }
    for (int list = 0; list < lists; ++list)
        layout_list(side, list, counts[list]);
    // The texts below describe the player's party, so side 1 ends here.
    if (side != 0) return;
    show_money(0, gold_of(game.player_troop));
    if (weekly_cost_text) {
        const std::int32_t wage = game.total_weekly_wage();
        // A wage under 1 empties the text, so that no cost line stays from before.
        weekly_cost_text->set_text(wage >= 1 ? text_of("ui_weekly_cost_value", {get_money_text(wage)})
                                             : qorString());
    }
    // The count is 64 bits wide and is capped before it is narrowed to int, as it is for the
    // prisoners below.
    if (companions_text)
        companions_text->set_text(
            text_of("ui_company", {static_cast<int>(std::min<std::int64_t>(party.num_members(), INT32_MAX)),
                                   party.get_companion_limit(game)}));
    if (prisoners_text)
        prisoners_text->set_text(
            text_of("ui_prisoners_equal_value",
                    {static_cast<int>(std::min<std::int64_t>(party.num_prisoners(), INT32_MAX)),
                     party.get_prisoner_limit(game)}));
}

// Makes the box of one side with its two scrolling lists and notes their geometry. The rows'
// buttons come later from build_member_lists, which needs the containers made here.
void Party_window::build_party_box(int side) {
    Game& game = *current_game;
    auto* box = new qorContainer_widget(named(root->name, side == 0 ? "_party0" : "_party1"));
    box->set_position(side == 0 ? 0.02f : 0.68f, 0.1f);
    box->set_size(0.3f, 0.56f);
    apply_widget_definition(qorString(side == 0 ? "party_bo_party1" : "party_bo_party2"), box);
    root->add_child(box);
    party_boxes[side] = box;
    // Only at skill level 0 does the notice appear; it stands on the root, above the middle board,
    // and not inside the box.
    if (side == 0 && game.get_troop_skill_level(game.player_troop, skill_prisoner_management, true) == 0)
        defined_text(*root, "party_t_prisoner_management", party_notice_x, party_band_top, 0.32f)
            ->set_text(language_string_table.get_text("ui_need_to_learn_prisoner_management"));
    static const char* const bar_keys[lists] = {"party_s_members1", "party_s_members2"};
    static const char* const area_keys[lists] = {"party_sc_members1", "party_sc_members2"};
    for (int list = 0; list < lists; ++list) {
        qorString name = named(root->name, "_members");
        name.append_c_string(side == 0 ? "0_" : "1_");
        name.append_c_string(list == 0 ? "0" : "1");
        auto* container = new qorContainer_widget(name);
        container->set_size(0.27f, 0.25f);
        apply_widget_definition(qorString("party_bo_members_base"), container);
        list_containers[side][list] = container;
        // The member list takes the upper part of the box and the prisoner list the lower.
        const float top = list == 0 ? 0.28f : 0.03f;
        const float height = list == 0 ? 0.23f : 0.2f;
        qorScrollbar_widget* bar = add_scroll_bar(*box, 0.28f, top, 0.015f, height);
        apply_widget_definition(qorString(bar_keys[list]), bar);
        qorScrollable_widget* area = add_scrollable(container, bar, 0.005f, top, 0.27f, height);
        apply_widget_definition(qorString(area_keys[list]), area);
        box->add_child(area);
        list_areas[side][list] = area;
        // Read after the definitions have been applied and before layout_list first resizes the
        // area: these are the full height and the resting place that every later layout starts
        // from.
        list_visible_height[side][list] = area->size_y;
        list_top[side][list] = area->position_y;
        // The new container holds no buttons yet, so this side's pointers from an earlier build
        // must not be taken for reusable ones.
        std::fill(std::begin(row_buttons[side][list]), std::end(row_buttons[side][list]), nullptr);
        std::fill(std::begin(row_stack[side][list]), std::end(row_stack[side][list]), -1);
    }
    if (side == 0) {
        // Above the box (it clips what lies outside it), in the band the message log never reaches.
        money_text = defined_text(*root, "party_t_gold", 0.03f, party_band_top, 0.28f);
        weekly_cost_text =
            defined_text(*root, "party_t_weekly_cost", 0.03f, party_band_top - party_band_step, 0.28f);
        companions_text = defined_text(*box, "party_t_max_companions", 0.01f, 0.515f, 0.28f);
        prisoners_text = defined_text(*box, "party_t_max_prisoners", 0.01f, 0.235f, 0.28f);
        party_morale_text =
            defined_text(*root, "party_t_morale", 0.03f, party_band_top - 2 * party_band_step, 0.28f);
    }
    // Used for side 1 only. Modes 1, 6 and 7 name the other party over its members, modes 2 and 3
    // leave both headers empty, and the remaining two-box mode, 4, speaks of rescued prisoners and
    // captured enemies.
    qorString headers[lists];
    if (side == 1) {
        if (open_mode == 1 || open_mode == 6 || open_mode == 7) {
            if (subject_party >= 0) {
                game.parties.get(subject_party); // an id never given out is fatal here
                headers[0] = party_display_name(subject_party);
            }
        } else if (open_mode != 2 && open_mode != 3) {
            headers[0] = language_string_table.get_text("ui_rescued_prisoners");
            headers[1] = language_string_table.get_text("ui_captured_enemies");
        }
    }
    qorWidget_base* member_header = defined_text(*box, "party_t_choose_companions", 0.01f, 0.515f, 0.28f);
    qorWidget_base* prisoner_header = defined_text(*box, "party_t_choose_prisoners", 0.01f, 0.235f, 0.28f);
    if (side == 1) {
        member_header->set_text(headers[0]);
        prisoner_header->set_text(headers[1]);
    }
}

// Lists the party's heroes and, under each, the party skills in which that hero is the best. It
// takes the place of the second box, so build calls it only in modes 0 and 5. The lines run
// downward from y, which every added line lowers.
void Party_window::build_skills_box() {
    Game& game = *current_game;
    auto* board = new qorContainer_widget(named(root->name, "_skills"));
    board->set_size(0.28f, 1.0f);
    const Party& party = game.parties.get(game.main_party_id);
    const float step = variable_or("party_bo_skills_t_y_a", 0.03f);
    const float short_step = variable_or("party_bo_skills_t_y_a_short", step);
    const float indent = game_variable("party_bo_skills_t_x");
    const float deep = variable_or("party_bo_skills_t_x_deep", indent + 0.02f);
    float y = variable_or("party_bo_skills_t_y", 0.95f);
    add_text_label(*board, language_string_table.get_text("ui_party_skills"), indent, y, 0.26f, 0.03f);
    y -= step;
    const int members = party.count_member_stacks();
    // Counts regular troops and wounded heroes as 0, so a wounded hero keeps the name line but
    // neither shows a skill nor takes it from another hero.
    auto hero_level = [&](int stack_index, int skill) {
        const int troop = party.stacks[static_cast<std::size_t>(stack_index)].troop;
        if (!game.is_hero_troop(troop) || game.is_troop_wounded(troop)) return 0;
        return game.get_troop_skill_level(troop, skill, troop == game.player_troop);
    };
    for (int s = 0; s < members; ++s) {
        const int troop = party.stacks[static_cast<std::size_t>(s)].troop;
        if (!game.is_hero_troop(troop)) continue;
        qorString line = row_troop_name(troop);
        line.append_c_string(":");
        add_text_label(*board, line, indent, y, 0.26f, 0.03f);
        y -= short_step;
        for (int skill = 0; skill < skill_count; ++skill) {
            if (!(skills[skill].flags & party_skill_flag)) continue;
            const int level = hero_level(s, skill);
            if (level <= 0) continue;
            // Each skill is shown under one hero only. On equal levels the earlier stack wins:
            // with level 4 in stacks 1 and 3, only stack 1 lists it.
            bool best = true;
            for (int o = 0; o < members && best; ++o)
                if (o != s && (hero_level(o, skill) > level || (hero_level(o, skill) == level && o < s)))
                    best = false;
            if (!best) continue;
            // The party's level can differ from its best hero's. With a hero at 4 and the party at
            // 6 the line ends in (4)(+2); when they are equal the second part is left out.
            const int party_level = party.get_skill_level(game, skill);
            const qorString skill_name = language_string_table.get_text(skills[skill].id.c_str());
            const qorString text =
                party_level == level ? safe_format("%s (%d)", {skill_name, level})
                                     : safe_format("%s (%d)(+%d)", {skill_name, level, party_level - level});
            add_text_label(*board, text, deep, y, 0.26f, 0.025f);
            y -= short_step;
        }
        // The last line has already taken a short step, so this adds the rest of a full one: with
        // steps of 0.03 and 0.025 another 0.005 sets the next hero apart.
        y -= step - short_step;
    }
    qorScrollbar_widget* bar = add_scroll_bar(*root, 0.95f, 0.1f, 0.015f, 0.56f);
    apply_widget_definition(qorString("party_s_skills"), bar);
    skills_box = add_scrollable(board, bar, 0.66f, 0.1f, 0.28f, 0.56f);
    apply_widget_definition(qorString("party_bo_skills"), skills_box);
    apply_widget_definition(qorString("party_sc_skills"), skills_box);
    root->add_child(skills_box);
}

// The name is set before the tableau is looked up, so it appears even when there is no portrait to
// draw.
void Party_window::show_portrait(int troop, int list) {
    if (troop_name_text) troop_name_text->set_text(row_troop_name(troop));
    const int tableau = tableau_material_table.engine_codes[tableau_code_party_window];
    if (tableau < 0) return; // the module draws no portraits
    // Made at the first selection and reused for later ones, which change only its mesh.
    if (!portrait) {
        portrait = new qorWidget_base;
        apply_widget_definition(qorString("party_i_character"), portrait);
        root->add_child(portrait);
    }
    // Troop and list are packed into one number: troop 5 gives 10 as a member and 11 as a
    // prisoner, so the tableau can tell the two apart.
    portrait->set_mesh(create_tableau_mesh(tableau, troop * 2 + list), widget_slot_background);
    fit_tableau_image(portrait, tableau, true);
}

// Only the indices change. The board and its buttons stay as they were until update_selection
// runs.
void Party_window::clear_selection() {
    selected_side = selected_list = selected_row = -1;
}

// Works out the whole board for the selected stack. It first hides and disables everything, then
// shows what applies, so each early return leaves an empty board. Whether the transfer button ends
// up enabled is also what transfer_selected asks before every soldier.
void Party_window::update_selection() {
    Game& game = *current_game;
    if (notification_text) notification_text->set_text(qorString());
    for (qorSimple_button* button : {talk_button, action_button, upgrade_buttons[0], upgrade_buttons[1],
                                     move_up_button, move_down_button})
        if (button) {
            button->hide();
            button->disable();
        }
    for (qorWidget_base* text : {troop_cost_text, troop_morale_text, troop_group_text, upgrade_label})
        if (text) text->hide();
    if (group_button) group_button->disable(); // the group box needs a selected row
    action_disabled = 1;
    action_label = qorString();
    if (troop_name_text) troop_name_text->set_text(qorString());
    int party_id = -1, stack_index = -1;
    find_selected_stack(selected_side, selected_list, selected_row, party_id, stack_index);
    if (selected_row < 0 || stack_index < 0 || party_id < 0) return;
    Party& party = game.parties.get(party_id);
    // The rows may be older than the stacks, so the index is checked against the party as it is
    // now.
    if (stack_index >= party.stack_count) return;
    // A copy, so the script calls further down cannot change the stack while it is being
    // described.
    const Troop_stack stack = party.stacks[static_cast<std::size_t>(stack_index)];
    const int side = selected_side;
    const bool prisoner_row = selected_list == 1;
    const bool first_member = selected_list == 0 && selected_row == 0;
    show_portrait(stack.troop, selected_list);
    if (group_button) group_button->enable();
    if (open_mode == 0 && talk_button && !first_member) {
        talk_button->show();
        talk_button->enable();
    }
    // Starts from what the mode allows and can then only be taken back: by lack of room on the
    // other side, by a hero or locked troop, and at last by the player's own stack.
    bool usable = false;
    switch (open_mode) {
    case 0:
    case 5:
        action_label = side == 0 ? qorString("ui_disband")
                                 : qorString(prisoner_row ? "ui_take_prisoner" : "ui_take_back");
        usable = !(side == 0 && first_member);
        break;
    case 1:
    case 6:
    case 7:
        action_label = qorString(side == 0 ? "ui_give" : "ui_take");
        // Modes 1 and 7 keep the first member stack of either party in place, and mode 6 lets it
        // go. Mode 7 then allows only giving away the player's own members.
        usable = !(first_member && open_mode != 6);
        if (open_mode == 7 && (side != 0 || prisoner_row)) usable = false;
        break;
    case 2:
        action_label = qorString("ui_sell");
        if (side == 0 && prisoner_row) {
            // Preset to 1, so a prisoner can be sold unless the script writes 0.
            script_result() = 1;
            call_game_script_2(script_game_check_prisoner_can_be_sold, stack.troop, 0);
            usable = script_result() != 0;
        }
        break;
    case 3:
        action_label = qorString("ui_hire");
        if (side == 1) {
            // Checked for one soldier at a time. As this runs again after each hire, a shift or
            // control click stops when the next soldier cannot be paid for.
            usable = gold_of(game.player_troop) >= get_join_cost(stack.troop) - hire_credit;
            if (!usable && notification_text)
                notification_text->set_text(language_string_table.get_text("ui_notification_cant_hire"));
        }
        break;
    case 4:
        action_label =
            side == 0 ? qorString("ui_uncapture") : qorString(prisoner_row ? "ui_capture" : "ui_hire");
        usable = true;
        break;
    default:
        break;
    }
    if (party_id == game.main_party_id) {
        // Stack 0 keeps its place, and members do not mix with prisoners. With 5 member stacks, up
        // is offered for stacks 2 to 4 and down for stacks 1 to 3.
        const int members = party.count_member_stacks();
        if (move_up_button && stack_index > 1 && stack_index < members) {
            move_up_button->show();
            move_up_button->enable();
        }
        if (move_down_button && stack_index > 0 && stack_index < members - 1) {
            move_down_button->show();
            move_down_button->enable();
        }
    }
    if (usable) {
        // The other party must be able to take the troop with the same flags, either in a stack it
        // has or in a new one.
        const int other = side_party(1 - side);
        if (other < 0 ||
            game.parties.get(other).find_stack_slot(game, stack.troop, stack.flags, true) == -1) {
            usable = false;
            if (notification_text)
                notification_text->set_text(language_string_table.get_text("ui_party_capcity_reached"));
        }
    }
    // Heroes on the player's side stay except in mode 6, while the lock holds for troops of both
    // sides.
    const bool hero = game.is_hero_troop(stack.troop);
    if ((hero && side == 0 && open_mode != 6) || is_locked(stack.troop)) usable = false;
    // The player never leaves the own party, whatever the mode lets heroes do.
    if (party_id == game.main_party_id && stack.troop == game.player_troop) usable = false;
    if (usable) action_disabled = 0;
    if (action_button) {
        // The caption is set even when the button stays disabled, so a visible button says what is
        // refused.
        action_button->set_text(language_string_table.get_text(action_label.c_str()));
        if (usable) action_button->enable();
        // In the hiring screen the player's own soldiers get no transfer button at all, not merely
        // a disabled one.
        if (open_mode == 3 && side == 0)
            action_disabled = 1;
        else
            action_button->show();
    }
    // The troop's price, wage, group and morale.
    if (stack.troop == game.player_troop || prisoner_row) {
        // A prisoner's price is shown only in the selling mode and only when the sale can go
        // through.
        if (open_mode == 2 && usable && troop_cost_text) {
            troop_cost_text->set_text(text_of("ui_price", {get_prisoner_price(stack.troop)}));
            troop_cost_text->show();
        }
    } else {
        if (troop_cost_text) {
            troop_cost_text->set_text(open_mode == 3 && side == 1
                                          ? text_of("ui_joining_cost_weekly_wage",
                                                    {get_join_cost(stack.troop), get_troop_wage(stack.troop)})
                                          : text_of("ui_weekly_wage", {get_troop_wage(stack.troop)}));
            troop_cost_text->show();
        }
        if (troop_group_text) {
            troop_group_text->set_text(game.group_names[troop_group(stack.troop)]);
            troop_group_text->show();
        }
        if (troop_morale_text) {
            // Preset to 0, so without an answer from the script the text shows the lowest word.
            script_result() = 0;
            call_game_script_2(script_game_get_morale_of_troops_from_faction, stack.troop, 0);
            troop_morale_text->set_text(
                text_of("ui_morale", {language_string_table.get_text(
                                         morale_key_of_percent(static_cast<float>(script_result())))}));
            troop_morale_text->show();
        }
    }
    // Upgrades of a regular member stack of the player's party.
    const Troop* record = troop_at(stack.troop);
    // A hero, a prisoner or a stack of the other side ends here, with the upgrade buttons still
    // hidden from the start.
    if (side != 0 || prisoner_row || !record || hero) return;
    if (upgrade_label) {
        upgrade_label->set_text(text_of("ui_number_ready_to_upgrade", {stack.upgrade_ready}));
        upgrade_label->show();
    }
    const int targets[2] = {record->upgrade_troop_1, record->upgrade_troop_2};
    for (int path = 0; path < 2; ++path) {
        qorSimple_button* button = upgrade_buttons[path];
        // Zero or less means there is no upgrade on this path, so its button stays hidden.
        if (!button || targets[path] <= 0) continue;
        // Preset to 0, so without an answer the upgrade is free. The script is told only the
        // present troop, so its cost does not depend on the path by argument.
        script_result() = 0;
        call_game_script_2(script_game_get_upgrade_cost, stack.troop, 0);
        const int cost = static_cast<int>(script_result());
        button->set_text(text_of("ui_upgrade_to_value", {row_troop_name(targets[path]), cost}));
        button->set_color(game_variable_hex("party_b_member_t_c") | 0xFF000000u);
        button->show();
        // Looks for a place for one soldier of the new troop. A stack whose soldiers are all ready
        // may do without it, since upgrade_selected can turn such a stack over where it stands: 6
        // ready of 6 needs no new slot, 4 of 6 does.
        const bool room = party.find_stack_slot(game, targets[path], 0, false) != -1;
        if ((stack.upgrade_ready > 0 && room) ||
            (stack.upgrade_ready > 0 && stack.upgrade_ready >= stack.count))
            button->enable();
        else if (stack.upgrade_ready > 0) {
            // The button stays disabled from the start of the function; its caption now gives the
            // reason.
            button->set_text(text_of("ui_notification_no_slot_for_upgrade", {row_troop_name(targets[path])}));
            button->set_color(game_variable_hex("party_b_upgrade_t_c_passive") | 0xFF000000u);
        }
    }
}

// Takes one soldier out of a stack and puts him into the other party, keeping troop, flags and
// wound. On false nothing has changed. The two out values tell whether he had come over on this
// screen and whether his old stack is gone. Rows, selection and gold are left to the caller.
bool Party_window::move_one_soldier(int from, int stack_index, int to, bool& was_moved_in,
                                    bool& stack_emptied) {
    Game& game = *current_game;
    was_moved_in = stack_emptied = false;
    Party& source = game.parties.get(from);
    Party& target = game.parties.get(to);
    if (stack_index < 0 || stack_index >= source.stack_count) return false;
    Troop_stack& stack = source.stacks[static_cast<std::size_t>(stack_index)];
    // Copied out because the stack may be removed before the soldier lands.
    const int troop = stack.troop;
    const int flags = stack.flags;
    // A refused destination keeps the soldier where it is.
    int slot = target.find_stack_slot(game, troop, flags, true);
    // The slot is found before anything is taken out, so a refusal leaves no soldier lost between
    // the parties.
    if (slot < 0) return false;
    // Soldiers who came over since the snapshot go back first, and going back does not count as
    // moving in. If 3 were moved over and 1 returns, the stack there has 2 left and his old stack
    // gains none.
    if (stack.moved_in >= 1) {
        --stack.moved_in;
        was_moved_in = true;
    }
    // Wounded soldiers leave first: a stack of 5 with 2 wounded becomes 4 with 1, and the soldier
    // arrives wounded.
    const bool wounded = stack.wounded > 0;
    if (wounded) --stack.wounded;
    --stack.count;
    // No more soldiers can be ready than are left: 5 ready of 5 become 4.
    stack.upgrade_ready = std::min(stack.upgrade_ready, std::max(stack.count, 0));
    if (stack.count < 1) {
        // The seed table is handed over only for the player's party, whose stacks are the ones it
        // describes. From here on the stack reference must not be used, since the entry is gone.
        source.remove_stack(stack_index, from == game.main_party_id ? &game.stack_random_table : nullptr);
        stack_emptied = true;
        // Within one party the removal moves later stacks down by one, and the slot found earlier
        // has to follow.
        if (&source == &target && slot > stack_index) --slot;
    }
    source.changed = 1;
    // A slot equal to the count means a new stack at the end. The vector may have to grow, and the
    // entry is overwritten with a fresh stack because the reserved ones can hold old data.
    if (slot == target.stack_count) {
        if (target.stacks.size() < static_cast<std::size_t>(std::max(slot + 1, party_reserved_stacks)))
            target.stacks.resize(static_cast<std::size_t>(std::max(slot + 1, party_reserved_stacks)));
        Troop_stack fresh;
        fresh.troop = troop;
        fresh.flags = flags;
        target.stacks[static_cast<std::size_t>(slot)] = fresh;
        ++target.stack_count;
    }
    Troop_stack& landed = target.stacks[static_cast<std::size_t>(slot)];
    // The new soldier's column is the count before it is raised: the fourth soldier gets column 3.
    // Rows and columns beyond the table have no seed.
    if (to == game.main_party_id && slot < soldier_seed_rows && landed.count < soldier_seed_rows)
        game.stack_random_table[slot][landed.count] = random_draw();
    ++landed.count;
    if (!was_moved_in) ++landed.moved_in;
    if (wounded) ++landed.wounded;
    // A new member stack is added at the end, behind the prisoners. It is moved in front of them,
    // because the rows and the move buttons rely on members coming first.
    for (int i = 1; i < target.stack_count; ++i)
        if (!is_prisoner(target.stacks[static_cast<std::size_t>(i)])) target.move_stack_before_prisoners(i);
    target.changed = 1;
    return true;
}

// Swaps the selected stack with its neighbour and lets the selection follow it. That stack 0 and
// the prisoners keep their places is decided by which buttons update_selection enables; here only
// the ends of the list are checked.
void Party_window::move_stack(int offset) {
    Game& game = *current_game;
    int party_id = -1, index = -1;
    find_selected_stack(selected_side, selected_list, selected_row, party_id, index);
    if (party_id < 0 || index < 0) return;
    Party& party = game.parties.get(party_id);
    const int other = index + offset;
    if (other < 0 || other >= party.stack_count || index >= party.stack_count) return;
    std::swap(party.stacks[static_cast<std::size_t>(index)], party.stacks[static_cast<std::size_t>(other)]);
    // The seeds are swapped along, so each soldier keeps his own.
    if (party_id == game.main_party_id && index < soldier_seed_rows && other < soldier_seed_rows)
        std::swap(game.stack_random_table[index], game.stack_random_table[other]);
    party.changed = 1;
    // The row already names the new place, so the caller must rebuild the lists before the
    // selection is used.
    selected_row += offset;
}

// Moves up to count soldiers, one at a time, and works out the lists and the button anew after
// each. A shift click on a stack of 4 moves four: the last one empties the stack, the selection is
// cleared, the button goes away and the fifth pass stops.
void Party_window::transfer_selected(int count) {
    Game& game = *current_game;
    for (int unit = 0; unit < count; ++unit) {
        // The button's state is the permission for the next soldier; it covers mode, gold, room
        // and hero rules, all set by update_selection.
        if (!action_button || (action_button->state_flags & (widget_hidden | widget_disabled))) break;
        int from = -1, stack_index = -1;
        find_selected_stack(selected_side, selected_list, selected_row, from, stack_index);
        const int to = side_party(1 - selected_side);
        if (from < 0 || to < 0 || stack_index < 0) break;
        // Read before the move, since an emptied stack is no longer there to ask afterwards.
        const int troop = game.parties.get(from).stack_troop(stack_index);
        // The price of one soldier, as what the player receives: positive for a prisoner sold,
        // turned negative for a soldier who joins. A joining cost of 50 takes 50 from the player
        // and gives 50 to the subject troop.
        int price = open_mode == 3 ? get_join_cost(troop) : open_mode == 2 ? get_prisoner_price(troop) : 0;
        if (to == game.main_party_id) price = -price;
        bool moved_in = false, emptied = false;
        if (!move_one_soldier(from, stack_index, to, moved_in, emptied)) break;
        if (open_mode == 2 || open_mode == 3) {
            gold_of(game.player_troop) += price;
            gold_of(subject_troop) -= price;
        }
        if (open_mode == 2) {
            // Counted per prisoner, so a sale of several can reach the limit within one click.
            // Every sale from the fifth on calls unlock.
            const int sold = achievement_manager.get_stat(achievement_prisoners_sold) + 1;
            achievement_manager.set_stat(achievement_prisoners_sold, sold);
            if (sold >= sold_prisoners_for_achievement)
                achievement_manager.unlock(achievement_prisoners_sold);
        }
        // Without this the row could name the next stack that moved up into the gap, and the loop
        // would go on with a different troop.
        if (emptied) clear_selection();
        // Both lists before the selection, because update_selection finds the stack through the
        // rows filled here.
        build_member_lists(0);
        build_member_lists(1);
        update_selection();
    }
    show_party_morale();
}

// Upgrades soldiers of the selected stack along path 0 or 1. A stack that is ready as a whole can
// be turned over in place; otherwise soldiers leave one by one for the new troop's stack. Only
// stacks of the player's party are touched.
void Party_window::upgrade_selected(int path, bool whole_stack) {
    Game& game = *current_game;
    int party_id = -1, index = -1;
    find_selected_stack(selected_side, selected_list, selected_row, party_id, index);
    if (party_id != game.main_party_id || index < 0) return;
    Party& party = game.parties.get(party_id);
    if (index >= party.stack_count) return;
    const int troop = party.stacks[static_cast<std::size_t>(index)].troop;
    const Troop* record = troop_at(troop);
    if (!record) return;
    const int target = path == 0 ? record->upgrade_troop_1 : record->upgrade_troop_2;
    if (target <= 0) return;
    script_result() = 0;
    call_game_script_2(script_game_get_upgrade_cost, troop, 0);
    // A negative answer from the script counts as free, and a huge one is capped to what an int
    // holds.
    const int cost = static_cast<int>(std::clamp<std::int64_t>(script_result(), 0, INT32_MAX));
    // A reference to the player's money, so the subtractions below take effect at once.
    std::int32_t& gold = gold_of(game.player_troop);
    const Troop_stack& selected = party.stacks[static_cast<std::size_t>(index)];
    int n = 1;
    if (whole_stack) {
        // Multiplied in 64 bits, since many soldiers at a high cost can pass the int range. With 8
        // ready at 30 each and 100 gold, 240 is too much and 100 / 30 gives 3.
        const std::int64_t all = static_cast<std::int64_t>(selected.upgrade_ready) * cost;
        n = gold >= all ? selected.upgrade_ready : (cost > 0 ? gold / cost : selected.upgrade_ready);
        // At least 1, so that with too little gold for anyone the code still reaches the notice
        // about it.
        n = std::max(n, 1);
    }
    const int members = party.count_member_stacks();
    bool target_present = false;
    for (int i = 0; i < members; ++i)
        if (party.stacks[static_cast<std::size_t>(i)].troop == target) target_present = true;
    // With all member slots taken, one click aims at every ready soldier, not just one, because
    // turning over the whole stack needs no slot of its own.
    if (members >= party_max_stacks) {
        n = std::min(selected.upgrade_ready, selected.count);
        // What the gold pays for: the player's gold never goes below 0.
        if (cost > 0) n = std::min(n, gold / cost);
    }
    const bool member = index < members;
    // In place only when everybody is ready and paid for and the party has no member stack of the
    // new troop, since otherwise there would be two stacks of it. The stack keeps its index,
    // count, wounded and seeds; only the troop changes and its progress starts again.
    if (member && selected.upgrade_ready >= selected.count && !target_present && n >= selected.count) {
        if (gold >= cost) {
            Troop_stack& stack = party.stacks[static_cast<std::size_t>(index)];
            stack.troop = target;
            stack.upgrade_ready = 0;
            stack.xp = 0;
            gold -=
                static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(cost) * n, gold));
            party.changed = 1;
        }
    } else if (gold < cost) {
        if (notification_text)
            notification_text->set_text(language_string_table.get_text("ui_notification_cant_upgrade"));
    } else {
        // The loop stops with the stack, its ready soldiers, the room or the gold; not with the transfer
        // button, which in the hiring and selling screens never acts on the player's members (an
        // enabled upgrade button would then do nothing).
        for (int unit = 0; unit < n && gold >= cost; ++unit) {
            int current = -1;
            // Found again for each soldier, and the checks below stop the loop if another troop
            // stands there now or nobody is ready any more.
            find_selected_stack(selected_side, selected_list, selected_row, party_id, current);
            if (current < 0 || current >= party.stack_count) break;
            Troop_stack& stack = party.stacks[static_cast<std::size_t>(current)];
            if (stack.troop != troop || stack.upgrade_ready <= 0) break;
            if (party.find_stack_slot(game, target, 0, false) < 0) break;
            // Kept to work out afterwards whether the soldier who left was wounded and which seed
            // was his.
            const int old_count = stack.count;
            const int old_wounded = stack.wounded;
            --stack.upgrade_ready;
            --stack.count;
            // Here healthy soldiers go first: 5 with 2 wounded become 4 with 2, so a healthy one
            // left. From 2 with 2 wounded, the count drops to 1 and so do the wounded, so a
            // wounded one left.
            stack.wounded = std::min(stack.wounded, std::max(stack.count, 0));
            stack.upgrade_ready = std::min(stack.upgrade_ready, std::max(stack.count, 0));
            const bool wounded = stack.count > 0 ? stack.wounded < old_wounded : old_wounded > 0;
            // The last soldier's seed, in column old_count - 1, goes with him into the new stack.
            // A soldier outside the table gets a fresh draw.
            const int seed =
                current < soldier_seed_rows && old_count - 1 < soldier_seed_rows && old_count >= 1
                    ? game.stack_random_table[current][old_count - 1]
                    : random_draw();
            // Read before the removal, after which the reference no longer names this stack.
            const bool emptied = stack.count < 1;
            // Removed before the new soldier is added, so the slot that became free can already be
            // used for him.
            if (emptied) party.remove_stack(current, &game.stack_random_table);
            const int landed = party.add_troops(game, target, 1, 0, wounded ? 1 : 0, true);
            if (landed >= 0 && landed < soldier_seed_rows) {
                // The newcomer is the last soldier of the stack he landed in: when its count is
                // now 7, his seed goes into column 6.
                const int count = party.stacks[static_cast<std::size_t>(landed)].count;
                if (count >= 1 && count <= soldier_seed_rows)
                    game.stack_random_table[landed][count - 1] = seed;
            }
            gold -= cost;
            if (emptied) {
                // The old row may now name another stack, which must not be upgraded in its place.
                clear_selection();
                break;
            }
            update_selection();
        }
    }
    update_selection();
    build_member_lists(0);
    show_party_morale();
}

// The lists come before the selection, which reads the stack numbers they leave in row_stack.
void Party_window::refresh_all() {
    build_member_lists(0);
    build_member_lists(1);
    update_selection();
    show_party_morale();
}

namespace {

// The spare party the screen gives to and takes from; made hidden on first use.
int holding_party(Game& game) {
    // A valid party is used again with whatever stacks it holds; emptying it is left to the
    // caller.
    if (!game.parties.is_valid_id(game.holding_party)) {
        game.holding_party = game.create_party();
        game.parties.get(game.holding_party).flags |= party_flag_disabled;
    }
    return game.holding_party;
}

} // namespace

// Makes all widgets, chooses the second party by mode, fills the rows and only then takes the
// snapshot. The mode and the subject troop must be set before, since they decide the boxes, the
// prices and who pays.
void Party_window::build() {
    Game& game = *current_game;
    UI_manager.clear_screen();
    root = add_window_root("party", false);
    set_screen_background(*root, find_resource_mesh_copy("party_window_b"));
    // With a single box the second side's entries stay null, and the layout and the wheel test for
    // that.
    std::fill(&list_containers[0][0], &list_containers[0][0] + sides * lists, nullptr);
    std::fill(&list_areas[0][0], &list_areas[0][0] + sides * lists, nullptr);
    party_boxes[0] = party_boxes[1] = nullptr;
    skills_box = nullptr;
    money_text = weekly_cost_text = companions_text = prisoners_text = nullptr;
    party_morale_text = nullptr;
    defined_text(*root, "party_b_group_header", 0.36f, 0.62f, 0.28f)
        ->set_text(language_string_table.get_text("ui_group_header"));
    troop_group_text = defined_text(*root, "party_b_morale_text", 0.36f, 0.59f, 0.28f);
    group_button = defined_button(*root, "party_b_group", "ui_group", 0.36f, 0.55f);
    done_button = defined_button(*root, "party_b_done", "ui_done", 0.7f, 0.03f);
    reset_button = defined_button(*root, "party_b_reset", "ui_reset", 0.5f, 0.03f);
    info_board = new qorContainer_widget(named(root->name, "_info"));
    info_board->set_position(0.34f, 0.1f);
    info_board->set_size(0.32f, 0.44f);
    apply_widget_definition(qorString("party_bo_info"), info_board);
    root->add_child(info_board);
    troop_name_text = defined_text(*info_board, "party_t_selected_troop_name", 0.01f, 0.4f, 0.3f);
    troop_cost_text = defined_text(*info_board, "party_t_troop_cost", 0.01f, 0.37f, 0.3f);
    troop_morale_text = defined_text(*info_board, "party_t_troop_morale", 0.01f, 0.34f, 0.3f);
    talk_button = defined_button(*info_board, "party_b_talk", "ui_talk", 0.01f, 0.29f);
    action_button = defined_button(*info_board, "party_b_release", "ui_release_one", 0.01f, 0.25f);
    move_up_button = defined_button(*info_board, "party_b_move_up", "ui_move_up", 0.01f, 0.21f);
    move_down_button = defined_button(*info_board, "party_b_move_down", "ui_move_down", 0.16f, 0.21f);
    upgrade_label = defined_text(*info_board, "party_t_upgrade", 0.01f, 0.16f, 0.3f);
    upgrade_buttons[0] = defined_button(*info_board, "party_b_upgrade1", "ui_upgrade_one", 0.01f, 0.12f);
    upgrade_buttons[1] = defined_button(*info_board, "party_b_upgrade2", "ui_upgrade_one", 0.01f, 0.08f);
    notification_text =
        defined_text(*root, "party_notification", party_notice_x, party_band_top - party_band_step, 0.32f);
    // Set after the definition has been applied, so these two variables have the last word on the
    // notice's place.
    notification_text->set_position(variable_or("party_info_warn_x", party_notice_x),
                                    variable_or("party_info_warn_y", party_band_top - party_band_step));

    clear_selection();
    hire_credit = 0;
    // The player's lists are always shown; the other side's only where the mode turns them on.
    // Mode 3 shows its members alone, and mode 2 neither list, so sold prisoners leave without
    // appearing in a row.
    show_members[0] = show_prisoners[0] = 1;
    show_members[1] = show_prisoners[1] = 0;
    switch (open_mode) {
    case 1:
    case 4:
    case 6:
    case 7:
        show_members[1] = show_prisoners[1] = 1;
        // Zero or less means no party was named for the screen, and the spare one stands in.
        subject_party = game.screen_party > 0 ? game.screen_party : holding_party(game);
        break;
    case 2:
        subject_party = holding_party(game);
        // Emptied at each opening, so that prisoners sold earlier do not take up its room.
        game.parties.get(subject_party).set_stack_count(0);
        break;
    case 3:
        show_members[1] = 1;
        // Without a source there is nobody to hire, and the code below would ask for a party that
        // does not exist, so the program stops with a message.
        if (game.mercenary_source_party < 0 || !game.parties.is_valid_id(game.mercenary_source_party))
            fatal_error("mercenary_source_party not set");
        subject_party = game.mercenary_source_party;
        break;
    default:
        // Modes 0 and 5 still need a second party, though it has no box: disbanded soldiers are
        // moved there.
        subject_party = holding_party(game);
        break;
    }
    box_count = open_mode == 0 || open_mode == 5 ? 1 : 2;
    build_party_box(0);
    if (box_count == 2)
        build_party_box(1);
    else
        build_skills_box();
    // Before the rows and the snapshot, so that both see the tidied order and a reset returns to
    // it. The seed table is passed along so its rows can follow the stacks.
    game.parties.get(game.main_party_id).tidy_stacks(&game.stack_random_table);
    refresh_all();
    // Nothing has been moved yet, so this is the state the reset button returns to.
    take_snapshot(0);
    take_snapshot(1);
    party_screen_open = 1;
}

// Handles one frame's input in a fixed order: rows first, then the actions on the selected one,
// then leaving. Each branch that opens another window returns at once, so nothing below works on a
// screen that has been left.
void Party_window::update(float /*dt*/) {
    Game& game = *current_game;
    // The portrait is fitted again only when the screen's size differs from the one remembered.
    if (shown_screen_size[0] != UI_manager.screen_width || shown_screen_size[1] != UI_manager.screen_height) {
        shown_screen_size[0] = UI_manager.screen_width;
        shown_screen_size[1] = UI_manager.screen_height;
        fit_tableau_image(portrait, tableau_material_table.engine_codes[tableau_code_party_window], true);
    }
    if (UI_manager.wheel_sum != 0) {
        const bool upper = UI_manager.mouse_y > 0.375f;
        const int side = upper && box_count == 2 ? 1 : 0;
        const int list = UI_manager.mouse_x < 0.33f ? 1 : 0;
        if (qorScrollable_widget* area = list_areas[side][list])
            if (area->vertical_bar)
                area->vertical_bar->scroll_by_wheel(static_cast<float>(UI_manager.wheel_sum));
    }
    if (config.cheat_mode && selected_row >= 0 && control_down() && input_manager.key_went_down(key_x)) {
        int party_id = -1, index = -1;
        find_selected_stack(selected_side, selected_list, selected_row, party_id, index);
        if (party_id >= 0 && index >= 0) game.parties.get(party_id).add_xp_to_stack(game, index, 210);
        update_selection();
    }
    for (int side = 0; side < sides; ++side)
        for (int list = 0; list < lists; ++list)
            for (int row = 0; row < max_rows; ++row) {
                qorSimple_button* button = row_buttons[side][list][row];
                // Hidden rows are passed over before their click is asked for, so a row without a
                // stack cannot be selected.
                if (!button || (button->state_flags & widget_hidden) || !took_click(button)) continue;
                // The old row loses its mark before the new one gets it, so a second click on the
                // same row leaves it marked.
                if (selected_row >= 0)
                    if (qorSimple_button* old = row_buttons[selected_side][selected_list][selected_row])
                        old->highlighted = 0;
                selected_side = side;
                selected_list = list;
                selected_row = row;
                button->highlighted = 1;
                update_selection();
            }
    if (took_click(action_button)) {
        int party_id = -1, index = -1;
        find_selected_stack(selected_side, selected_list, selected_row, party_id, index);
        // Read before the transfer starts, because the stack shrinks while the soldiers move.
        // Control takes precedence when shift is held as well.
        const int stack_size = party_id >= 0 && index >= 0
                                   ? game.parties.get(party_id).stacks[static_cast<std::size_t>(index)].count
                                   : 0;
        transfer_selected(control_down() ? stack_size : shift_down() ? shift_transfer_count : 1);
    }
    for (int path = 0; path < 2; ++path)
        if (took_click(upgrade_buttons[path])) upgrade_selected(path, control_down());
    // Up is asked first, and when it was clicked the other button's event is not taken in this
    // frame.
    const bool up = took_click(move_up_button);
    if (up || took_click(move_down_button)) {
        move_stack(up ? -1 : 1);
        build_member_lists(0);
        update_selection();
    }
    // Nothing has to be committed: the parties and the gold already hold every change made on the
    // screen.
    if (took_click(done_button) || input_manager.key_pressed(key_escape)) {
        if (open_mode == 4 && meta_mission.encounter_menu <= 0) game.release_holding_party();
        // Opened without a window to go back to, the screen carries on with the game's pending
        // action instead.
        if (return_window == NO_RETURN_WINDOW)
            run_pending_game_action();
        else
            window_manager.switch_to_window(return_window);
        return;
    }
    if (took_click(reset_button)) {
        // Both sides go back before anything is drawn anew, and the selection is cleared because
        // its row may name another stack in the restored parties.
        restore_snapshot(0);
        restore_snapshot(1);
        clear_selection();
        refresh_all();
    }
    // The group window is opened for the stack's troop, not for the stack, so the selected index
    // only serves to find the troop.
    if (selected_row >= 0 && took_click(group_button)) {
        int party_id = -1, index = -1;
        find_selected_stack(selected_side, selected_list, selected_row, party_id, index);
        if (party_id >= 0 && index >= 0) {
            open_group_window(game.parties.get(party_id).stack_troop(index));
            return;
        }
    }
    if (selected_row >= 0 && took_click(talk_button)) {
        int party_id = -1, index = -1;
        find_selected_stack(selected_side, selected_list, selected_row, party_id, index);
        if (party_id >= 0 && index >= 0) {
            const Troop_stack& stack = game.parties.get(party_id).stacks[static_cast<std::size_t>(index)];
            // The first soldier's seed stands for the whole stack; a stack beyond the table uses
            // 0.
            const int seed = index < soldier_seed_rows ? game.stack_random_table[index][0] : 0;
            start_conversation_scene(stack.troop, seed, game.main_party_id, is_prisoner(stack) ? 14 : 13);
            // Set before the switch, so that the conversation leads back to the party screen.
            if (Game_window* talk = window_manager.window(window_conversation))
                talk->return_window = window_party;
            window_manager.switch_to_window(window_conversation);
            return;
        }
    }
}
