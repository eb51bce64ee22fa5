// The game a session's messages reach in the multiplayer tests, set up for real: the module (its
// scripts and scenes), a running mission whose template has triggers of the players' events, the
// local player's profile and the UI's message log.
#pragma once

#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Server_entry.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/agents/Event_triggers.h"
#include "tests/program/src/multiplayer/Session_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A running mission whose template has triggers of the events a player's readiness (-15) and removal
// (-29) run; each notes the trigger parameters it ran with. The mission that ran before comes back at
// the end.
class Player_event_mission {
  public:
    static constexpr int ready_event = -15;
    static constexpr int removed_event = -29;
    std::unique_ptr<Mission> mission = std::make_unique<Mission>();
    Mission* before = running_mission();
    Event_triggers triggers{*mission, {ready_event, removed_event}};

    Player_event_mission() { set_current_mission(mission.get()); }
    ~Player_event_mission() { set_current_mission(before); }
    Player_event_mission(const Player_event_mission&) = delete;
    Player_event_mission& operator=(const Player_event_mission&) = delete;

    // The slots (trigger parameter 1) of the event's runs, in order.
    std::vector<int> slots(int event) const {
        std::vector<int> out;
        for (const Event_triggers::Run& run : triggers.runs_of(event))
            out.push_back(static_cast<int>(run.parameters[0]));
        return out;
    }
};

// The context's local player: a current profile of that name and first face word.
inline void use_profile(Network_context& net, const char* name, std::uint64_t face = 0) {
    Multiplayer_profile profile(qorString(name), 0);
    profile.face_code[0] = face;
    net.session.profiles = {profile};
    net.session.current_profile = 0;
}

// The UI's message log, on and empty while this lives (as in a running game), off again at the end.
class Shown_message_log {
  public:
    struct Line {
        std::string text;
        std::uint32_t colour;
    };
    Shown_message_log() { clear(); }
    ~Shown_message_log() {
        clear();
        UI_manager.ui_enabled = false;
    }
    Shown_message_log(const Shown_message_log&) = delete;
    Shown_message_log& operator=(const Shown_message_log&) = delete;

    // The log's lines since the last clear, oldest first.
    std::vector<Line> lines() const {
        std::vector<Line> out;
        for (int i = ui_message_lines - 1; i >= 0; --i) {
            const int at = (UI_manager.newest_line + i) % ui_message_lines;
            if (UI_manager.log_ages[at] < 1000.0f)
                out.push_back({UI_manager.log_texts[at].c_str(), UI_manager.log_colours[at]});
        }
        return out;
    }
    void clear() {
        UI_manager.clear_message_log();
        UI_manager.history.clear();
    }
};
