// The player in a battle: the mission input that turns keys, mouse and controller into the camera's
// angles and the player agent's input words, and the mission camera that follows, spectates, flies
// free or plays the scripts' camera.
#pragma once

#include "qor/core/qorFrame.h"

struct Battle_screen;
class Mission;

// Once a frame, before the mission frame.
void handle_mission_input(Battle_screen& screen, float dt);
// Opens the chat line (or refreshes it) in the screen's chat mode.
void update_chat_input(Battle_screen& screen);
// The agent nearest the camera that the local player may watch; -1 when none.
int find_nearest_watchable_agent(const Battle_screen& screen);

// Once a frame after the mission frame, and once by the screen's build with 0.001 s.
void update_mission_camera(Battle_screen& screen, float dt);
// The scripted camera now (a finished transition is made final); false when its frame or field of
// view is not finite, and then out is left alone.
bool compute_mission_camera_frame(Mission& mission, qorFrame& out, float& field_of_view);
// The next (direction >= 1) or previous agent to watch after the last followed one, wrapping round
// once; -1 when none.
int choose_spectated_agent(const Battle_screen& screen, int direction);
// The scripted camera's eased progress: easing count 0 (or an even count, whose curve has no ends)
// is linear.
float ease_camera_progress(float t, int easing_count);
// Ctrl+E turns the edit mode on or off this frame (with enable_edit_mode, never on a client): the same
// keys then give no kick.
bool edit_mode_toggle_pressed();
// A text box (of either kind) has the UI focus: keys go to it, not to the battle.
bool text_has_focus();
// The riding work's reset: the smoothed head point and the eased tracked point start over.
void clear_camera_smoothing(Battle_screen& screen);
