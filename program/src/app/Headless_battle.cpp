/*
 * Steps a mission at a fixed rate and recounts its soldiers after each step, so the loop can stop
 * as soon as a side has nobody standing. The count reads the agent pool afresh and keeps nothing
 * between calls. The caller receives the last tally, which the report writes to the log and to
 * standard output.
 */
#include "program/src/app/Headless_battle.h"

#include "program/src/missions/Mission.h"
#include "qor/core/Engine_log.h"

#include <cstdio>

namespace {

constexpr float frame_seconds = 1.0f / 60.0f;

} // namespace

Battle_tally count_battle_sides(const Mission& mission) {
    Battle_tally tally;
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id)) {
        const Agent& a = *mission.agents.record_at(id);
        if (!a.is_human() || a.team < 0 || a.team > 1) continue;
        // Tested before the other life states: a soldier flagged as having left counts as fled,
        // whatever his life state.
        if (a.left_battle || a.life_state == life_left_battle)
            ++tally.fled[a.team];
        else if (a.life_state == life_killed)
            ++tally.killed[a.team];
        else if (a.life_state == life_unconscious)
            ++tally.knocked_out[a.team];
        else if (a.life_state == life_alive)
            ++tally.standing[a.team];
    }
    // A side that never had soldiers also counts as beaten, so such a battle is over before its
    // first frame.
    tally.over = tally.standing[0] == 0 || tally.standing[1] == 0;
    return tally;
}

Battle_tally fight_headless_battle(Mission& mission, float max_seconds,
                                   const std::function<bool(int frame)>& each_frame) {
    if (Agent* player = mission.agent_at(mission.player_agent)) player->controller = controller_ai;
    // Rounded to the nearest frame: 0.02 s is 1.2 frames and runs one.
    const long frames = static_cast<long>(max_seconds / frame_seconds + 0.5f);
    Battle_tally tally = count_battle_sides(mission);
    for (long frame = 0; frame < frames && !tally.over; ++frame) {
        if (each_frame && !each_frame(static_cast<int>(frame))) break;
        mission.update_frame(frame_seconds, true);
        tally = count_battle_sides(mission);
        // Set after the recount, which starts again from zero seconds.
        tally.seconds = static_cast<float>(frame + 1) * frame_seconds;
    }
    return tally;
}

void report_battle_tally(const Battle_tally& tally) {
    char line[160];
    for (int side = 0; side < 2; ++side) {
        std::snprintf(line, sizeof line, "Side %d: %d standing, %d killed, %d knocked out, %d fled\n", side,
                      tally.standing[side], tally.killed[side], tally.knocked_out[side], tally.fled[side]);
        Engine_log.write_c_string(line);
        std::fputs(line, stdout);
    }
    std::snprintf(line, sizeof line, "Battle over after %.1f s\n", static_cast<double>(tally.seconds));
    Engine_log.write_c_string(line);
    std::fputs(line, stdout);
    std::fflush(stdout);
}
