// The order panel: the order keys' menus, the order they give and the panel's lines; see
// Order_panel.cpp.
#pragma once

#include <cstdint>

class Mission;
struct Battle_screen;
struct qorVector;

// One line of an order menu: the game key that answers it, the order code it gives (0 none) and its
// label's text key (null: the name of the division the key selects).
struct Order_line {
    int game_key;
    int code;
    const char* label;
};

// The lines of a menu (-1 top, 0 movement, 1 formation, 2 fire, 3 weapon usage, 4 groups) into lines
// (room for 8); answers how many.
int order_menu_lines(int menu, bool advanced, bool division_selected, Order_line* lines);
// The menu state machine of a frame, while the player's agent lives and no Ctrl key is held: the
// chosen order goes into the action word's order bits.
void handle_order_keys(Battle_screen& screen, Mission& mission, std::int32_t& action);
// The open menu's lines into the panel's labels, the selected one red.
void update_order_panel(Battle_screen& screen);
// The battle frame's panel step: rebuilt or hidden on a refresh, the other lines faded after a choice.
void run_order_panel_step(Battle_screen& screen);
// The divisions the agent leads hold at the position (single player and a host).
void hold_position_at(Mission& mission, int agent, const qorVector& position);
