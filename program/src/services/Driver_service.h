// What the libraries below ask of the program's driver above them: the shell's module switch waits for
// the render loop's queued commands, and the tactical window ends the session when the player leaves a
// battle. The driver answers (program/src/app/Program_module_service.h; Program_hooks.cpp installs it).
#pragma once

class Driver_service {
  public:
    virtual ~Driver_service() = default;
    // Every queued render command run before the module's resources go.
    virtual void drain_render_commands() = 0;
    // The session ended by the player's own hand (the tactical window's leaving of the battle): the network
    // thread is told to stop and waited for.
    virtual void end_session_by_player() = 0;
};
