/*
 * Gives a Team record and its divisions their starting state, with each new division passed
 * through Division::reset for its default orders.
 */
#include "program/src/combat/Team.h"

void Division::reset() {
    leader = -1;
    movement_order = order_charge;
    riding_order = 0;
    weapon_order = 3;
    fire_at_will = 1;
    hold_fire = 0;
    followed_agent = -1;
    order_position = {20.0f, 20.0f, 20.0f, 0.0f};
    goal_vector = {};
    order_face = nullptr;
    order_direction = {0.0f, 0.001f, 0.0f, 0.0f};
    member_count = 0;
    spacing_code = 4;
    rows = 2;
    saved_position = {20.0f, 20.0f, 20.0f, 0.0f};
    merge_link = -1;
    centre = {};
    depth_cursor = 0.0f;
}

void Team::reset(int team_number) {
    number = team_number;
    slots.resize(0);
    // Clearing before resizing builds new divisions; otherwise existing ones would keep their
    // timers and formation data, which Division::reset leaves alone.
    divisions.clear();
    divisions.resize(default_division_count);
    for (Division& division : divisions)
        division.reset();
}
