// The game a session's messages reach in the multiplayer tests, set up for real: the module's
// multiplayer game scripts, a running mission whose template has triggers of the players' events, the
// local player's profile and the UI's message log.
#pragma once

#include "program/src/data/Game_session.h"
#include "program/src/data/Script.h"
#include "program/src/missions/Mission.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Server_entry.h"
#include "program/src/script/Opcode_bodies.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/agents/Event_triggers.h"
#include "tests/program/src/script/script_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The module's game scripts 37-40, each one probe statement. The network message script (39) notes
// each message: its sender slot, event, four values and string register 0, which it then sets to a
// marker no message text is, so that a message without a text shows as one. The scene and mission
// template name scripts (37, 38) leave "map <id>" and "type <id>" in string register 0. The server
// option script (40) answers index i with settings[i] in register 0 while i is inside them (every
// index with its own number, when endless), and gives no result past them. One set at a time; the
// module has no scripts again at the end.
class Session_module_scripts {
  public:
    struct Script_call {
        std::int32_t event;
        std::int32_t values[4];
        std::string text; // string register 0 when set
        bool has_text;
        int slot = 0;
    };
    static inline std::vector<Script_call> calls;
    static inline std::vector<std::int64_t> settings;
    static inline bool endless = false;

    Session_module_scripts() {
        calls.clear();
        settings.clear();
        endless = false;
        saved_body_ = replace_opcode_body(op_session_probe, [](Opcode_call& call) {
            const std::int64_t* p = call.context.parameters;
            Game_session& session = game_session();
            switch (call.value[0]) {
            case 0:
            case 1:
                session.string_registers[0] =
                    ((call.value[0] == 0 ? "map " : "type ") + std::to_string(p[0])).c_str();
                break;
            case 2: {
                Script_call c{static_cast<std::int32_t>(p[1]),
                              {static_cast<std::int32_t>(p[2]), static_cast<std::int32_t>(p[3]),
                               static_cast<std::int32_t>(p[4]), static_cast<std::int32_t>(p[5])},
                              session.string_registers[0].c_str(),
                              session.string_registers[0] != no_text,
                              static_cast<int>(p[0])};
                if (!c.has_text) c.text.clear();
                calls.push_back(c);
                session.string_registers[0] = no_text;
                break;
            }
            default:
                if (!endless && (p[1] < 0 || p[1] >= static_cast<std::int64_t>(settings.size()))) break;
                session.registers[0] = endless ? p[1] : settings[static_cast<std::size_t>(p[1])];
                script_result() = 1;
            }
        });
        const char* names[] = {"game_get_scene_name", "game_get_mission_template_name",
                               "game_receive_network_message",
                               "game_get_multiplayer_server_option_for_mission_template"};
        script_table.resize(4);
        for (int s = 0; s < 4; ++s) {
            script_table.scripts[s].name = names[s];
            load_ops(script_table.scripts[s].block, {{op_session_probe, {s}}}, names[s]);
        }
        script_table.bind_game_script_codes();
        game_session().string_registers[0] = no_text;
    }
    ~Session_module_scripts() {
        script_table.resize(0);
        replace_opcode_body(op_session_probe, saved_body_);
    }
    Session_module_scripts(const Session_module_scripts&) = delete;
    Session_module_scripts& operator=(const Session_module_scripts&) = delete;

  private:
    static constexpr int op_session_probe = 2747; // no family uses it
    static constexpr const char* no_text = "(no text)";
    Opcode_body saved_body_ = nullptr;
};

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
