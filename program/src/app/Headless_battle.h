// A battle fought to its end without a window: every agent under the AI, 60 frames a second, until
// one of the two sides (teams 0 and 1) has nobody standing or the time runs out.
#pragma once

#include <functional>

class Mission;

struct Battle_tally {
    int standing[2] = {};
    int killed[2] = {};
    int knocked_out[2] = {};
    int fled[2] = {};
    float seconds = 0.0f;
    bool over = false; // a side has nobody standing
};

// The soldiers (not horses) of each side by what became of them.
Battle_tally count_battle_sides(const Mission& mission);
// Hands the player's agent to the AI and runs the mission's frames; each_frame runs before every
// frame with its number and may end the battle early by answering false.
Battle_tally fight_headless_battle(Mission& mission, float max_seconds,
                                   const std::function<bool(int frame)>& each_frame = {});
// The tally's lines on the log and on standard output, the last "Battle over after %.1f s".
void report_battle_tally(const Battle_tally& tally);
