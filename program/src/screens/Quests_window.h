// Window 9, the quest log: a scrolled list of the given quests, active or finished (open_mode 0 or 1),
// and the details of the one picked.
#pragma once

#include "program/src/screens/Game_window.h"

#include <cstdint>

class qorContainer_widget;
class qorPopup;
class qorScrollable_widget;
class qorSimple_button;
class qorWidget_base;

constexpr int max_listed_quests = 128;
// Quest status bits (low byte: the progression number).
constexpr std::uint32_t quest_status_given = 0x100;
constexpr std::uint32_t quest_status_finished = 0x200;
// A quest with this module flag shows its progression.
constexpr std::uint32_t quest_flag_shows_progression = 0x1;

class Quests_window : public Game_window {
  public:
    // The UI screen's widgets from the build to the next clear.
    qorPopup* root = nullptr;
    qorSimple_button* done_button = nullptr;
    qorSimple_button* active_button = nullptr;
    qorSimple_button* finished_button = nullptr;
    qorScrollable_widget* scroll_area = nullptr;
    qorContainer_widget* list_container = nullptr;
    qorWidget_base* detail_text = nullptr;
    qorWidget_base* progress_text = nullptr;
    std::int32_t listed_quests[max_listed_quests] = {};
    std::int32_t listed_count = 0;
    std::int32_t selected_quest = -1; // into listed_quests
    qorSimple_button* quest_buttons[max_listed_quests] = {};

    void build() override;
    void update(float dt) override;
    void close() override;
    bool closes_lower_windows() const override { return true; }

    // The given quests of the open mode, in table order; more than 128 in the module is fatal.
    void collect_quests();
    void show_quest_details();

  private:
    // A tab clicked: the other mode rebuilds the window, the current one stays.
    bool switch_tab(qorSimple_button* tab, int mode);
};
