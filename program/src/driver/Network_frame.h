// The network's part of the frame step that belongs to the program's driver: the session the command
// line asked for (its stages go to the log; a joined session whose link ends ends the program) and the
// battle a joined client follows when its server announces one.
#pragma once

#include "program/src/multiplayer/Network_manager.h"

#include <cstdint>
#include <string>

// The session the command line asked for, and what the log has said of it.
struct Command_line_session {
    enum class Kind { none, host, join } kind = Kind::none;
    std::string scene;
    std::string mission_template;
    bool dedicated = false;
    std::string address;
    std::uint16_t port = default_game_port;
    std::string name;
    bool started = false;
    bool failed = false; // it could not be started
    int logged_stage = 0;
    int logged_result = 0;
    bool logged_ready = false;
    std::int32_t logged_gold = 0;
};

// The one command-line session of the run.
Command_line_session& command_line_session();

// The session ends by this program's own hand (the player left the battle, or the program closes): the
// network thread is told to stop and waited for, however long its goodbyes take on a busy machine. A
// session the command line joined is marked as left, so the program goes on to the multiplayer screens.
void stop_session_network_thread();

// Once a frame in a network mode: the stage and result changes of a command-line session go to the log,
// and a session the command line joined ends the program when its link has ended.
void watch_command_line_session();

// After a client's receive step: a joined client opens the battle its server announced; once that
// battle's mission runs it tells the server which scene it loaded.
void follow_announced_battle();
