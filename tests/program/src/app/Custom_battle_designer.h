// The custom battle designer driven as the player drives it: opened as the main menu's Custom Battle
// opens it, its controls set, and Start pressed.
#pragma once

#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Hosted_presentation_windows.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorClock.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorText_box.h"

#include <gtest/gtest.h>

#include <cstddef>

// The designer's choices as the player makes them: a combo's entry or a number box's value, then the
// control's change event, which the presentation's next frame hands to its -62 trigger.
inline void choose(Quick_battle_window& designer, int reg, int value) {
    const auto id = static_cast<std::size_t>(game_session().registers[reg]);
    ASSERT_LT(id, designer.runtime.overlays.size());
    qorWidget_base* control = designer.runtime.overlays[id];
    control->set_int_value(value);
    // A number box tells its changes through its value box.
    if (auto* box = dynamic_cast<qorNumber_box*>(control)) control = box->value_box;
    control->post_event(widget_event_activated);
    designer.update(0.016f);
}

// Where the designer keeps its controls.
inline constexpr int start_reg = 72, back_reg = 73, own_kind_reg = 74, own_count_reg = 75, foe_kind_reg = 76,
                     foe_count_reg = 77;
inline constexpr int swordsman = 2, raider = 5;

// Opens the designer as the main menu's Custom Battle does after the loading window.
inline Quick_battle_window& open_designer() {
    create_all_windows();
    window_manager.switch_to_window(window_quick_battle);
    return *static_cast<Quick_battle_window*>(window_manager.window(window_quick_battle));
}

// Start, then the window's next frame after the presentation has ended.
inline void press_start(Quick_battle_window& designer) {
    const auto start = static_cast<std::size_t>(game_session().registers[start_reg]);
    ASSERT_LT(start, designer.runtime.overlays.size());
    designer.runtime.overlays[start]->post_event(widget_event_activated);
    designer.update(0.016f);
    EXPECT_EQ(current_game->top_pending_action(), 13);
    Clocks[application_clock] += ticks_per_unit / 10;
    designer.update(0.016f);
}
