// The battle screen's crosshair pieces and attack or defence direction arrows: seven scene entities
// kept in front of the camera, each fading toward what the player's agent does.
#pragma once

class Mission;
struct Battle_screen;

enum Hud_gadget {
    gadget_crosshair_up,
    gadget_crosshair_left,
    gadget_crosshair_right,
    gadget_arrow_up,
    gadget_arrow_right,
    gadget_arrow_down,
    gadget_arrow_left,
    hud_gadget_count
};

// The seven hidden gadgets, each a copy of its mesh drawn over everything; nothing without a scene or
// once made.
void create_hud_gadgets(Mission& mission);

// What each gadget should show now (0 hidden, up to 1) for the player's agent; all 0 without one.
void compute_reticule_targets(const Mission& mission, float (&targets)[hud_gadget_count]);

// An alpha moved toward its target by time x rate (1.2 times faster rising), never past it.
float step_indicator_alpha(float alpha, float target, float frame_time, float rate);

// The gadgets follow the camera frame of the screen, spread by the agent's aim error, and fade their
// alphas toward the targets; an alpha that rounds to a visible byte shows its gadget.
void update_targeting_reticule(const Battle_screen& screen, Mission& mission, float frame_time,
                               float (&alphas)[hud_gadget_count]);
