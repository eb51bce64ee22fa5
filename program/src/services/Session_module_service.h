// What bringing a module in asks of the multiplayer session above: the shell's module switch waits for
// the session's network thread, and the game data's loader sizes the session's network ids. The
// multiplayer library answers (program/src/app/Program_module_service.h; Program_hooks.cpp installs it).
#pragma once

class Session_module_service {
  public:
    virtual ~Session_module_service() = default;
    // The network thread reads the game and the mission: whether it runs, the request to end, and the
    // wait for its end (true once it has ended; true when there is none).
    virtual bool network_thread_running() = 0;
    virtual void request_network_stop() = 0;
    virtual bool wait_for_network_thread(int timeout_ms) = 0;
    // The network ids' bit widths from the current game's table sizes, as the module's data loads.
    virtual void update_id_bit_widths() = 0;
};
