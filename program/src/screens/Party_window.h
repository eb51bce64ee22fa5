// Window 8, the party screen: the player's party on the left and, in the exchange modes, a second party
// on the right, each as a member list and a prisoner list. Selecting a stack shows its troop, wage,
// morale and upgrades and one action button whose meaning depends on the mode: disband, give, take,
// sell prisoners, hire, capture or free. The screen works on the live parties and keeps a snapshot of
// both sides from its build, which Reset writes back.
#pragma once

#include "program/src/data/Flag_bits.h"
#include "program/src/data/Party.h"
#include "program/src/screens/Game_window.h"

#include <array>
#include <cstdint>

class qorContainer_widget;
class qorPopup;
class qorScrollable_widget;
class qorSimple_button;
class qorWidget_base;

// Set from the build and every refresh, cleared on close: troop images are party-screen images then.
extern std::uint8_t& party_screen_open; // the windows' own: made and ended with them

// Troops the party screen may not touch.

class Party_window : public Game_window {
  public:
    static constexpr int max_rows = 512;
    static constexpr int sides = 2;
    static constexpr int lists = 2; // 0 members, 1 prisoners

    qorPopup* root = nullptr;
    qorSimple_button* talk_button = nullptr;
    qorSimple_button* upgrade_buttons[2] = {};
    qorSimple_button* action_button = nullptr;
    qorSimple_button* move_up_button = nullptr;
    qorSimple_button* move_down_button = nullptr;
    qorSimple_button* done_button = nullptr;
    qorSimple_button* reset_button = nullptr;
    qorSimple_button* group_button = nullptr;
    qorWidget_base* money_text = nullptr;
    qorWidget_base* weekly_cost_text = nullptr;
    qorWidget_base* companions_text = nullptr;
    qorWidget_base* prisoners_text = nullptr;
    qorWidget_base* troop_name_text = nullptr;
    qorWidget_base* troop_cost_text = nullptr;
    qorWidget_base* troop_morale_text = nullptr;
    qorWidget_base* troop_group_text = nullptr;
    qorWidget_base* upgrade_label = nullptr;
    qorWidget_base* party_morale_text = nullptr;
    qorWidget_base* notification_text = nullptr;
    qorContainer_widget* party_boxes[sides] = {};
    qorContainer_widget* skills_box = nullptr;
    qorContainer_widget* info_board = nullptr;
    qorContainer_widget* list_containers[sides][lists] = {};
    qorScrollable_widget* list_areas[sides][lists] = {};
    qorSimple_button* row_buttons[sides][lists][max_rows] = {};
    float list_visible_height[sides][lists] = {};
    float list_top[sides][lists] = {};
    std::int32_t row_stack[sides][lists][max_rows];
    std::int32_t box_count = 2;
    std::int32_t hire_credit = 0;
    std::uint8_t show_members[sides] = {};
    std::uint8_t show_prisoners[sides] = {};
    std::int32_t selected_side = -1;
    std::int32_t selected_list = -1;
    std::int32_t selected_row = -1;
    std::array<Troop_stack, max_rows> snapshot[sides];
    std::int32_t snapshot_count[sides] = {};
    std::int32_t snapshot_gold[sides] = {};
    float snapshot_morale[sides] = {};
    float snapshot_starvation[sides] = {};
    Soldier_seed_table snapshot_seeds = {};
    std::uint8_t action_disabled = 1;
    qorWidget_base* portrait = nullptr;     // the troop's picture, made at the first selection
    std::int32_t shown_screen_size[2] = {}; // the screen the portrait was fitted for
    // The action button's caption for the selection.
    qorString action_label;

    Party_window();

    void close() override;
    void build() override;
    void refresh() override;
    void update(float dt) override;
    bool closes_lower_windows() const override { return true; }

    void take_snapshot(int side);
    void restore_snapshot(int side);
    void build_member_lists(int side);
    void layout_list(int side, int list, int count);
    void build_party_box(int side);
    void build_skills_box();
    // party: the player's party for side 0, else subject_party; stack: the row's stack (-1 for none).
    void find_selected_stack(int side, int list, int row, int& party, int& stack) const;
    void show_money(int event, int gold);
    void update_selection();
    void show_portrait(int troop, int list);
    void show_party_morale();
    // The selected stack swaps with the one offset places away (and their seed rows below 32).
    void move_stack(int offset);
    // One soldier of stack of party from goes to party to; false (nothing moved) when to refuses it.
    bool move_one_soldier(int from, int stack, int to, bool& was_moved_in, bool& stack_emptied);
    // Up to count soldiers of the selection go to the other side, each paid or charged by the mode.
    void transfer_selected(int count);
    // n soldiers of the selected stack take upgrade path 0 or 1.
    void upgrade_selected(int path, bool whole_stack);

    // The party a side shows (the player's for side 0, else subject_party).
    int side_party(int side) const;
    // The troop whose gold stands for a side.
    int side_paying_troop(int side) const;

  private:
    void clear_selection();
    void refresh_all();
};

// The morale word of a fraction 0..1 ("ui_terrible" ... "ui_excellent").
const char* party_morale_key(float morale);
// The prisoner price: game_get_prisoner_price (troop, main party) when it answers, else the game's
// default prisoner price.
int get_prisoner_price(int troop);
