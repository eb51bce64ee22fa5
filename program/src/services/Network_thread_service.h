// What the shell's module switch and the game data ask of the multiplayer session above them while a
// module comes in. The multiplayer library answers (program/src/app/Game_application.cpp and
// Program_hooks.cpp install its provider).
#pragma once

class Network_thread_service {
  public:
    virtual ~Network_thread_service() = default;
    // The network thread reads the game and the mission: whether it runs, the request to end, and the
    // wait for its end (true once it has ended; true when there is none).
    virtual bool network_thread_running() = 0;
    virtual void request_network_stop() = 0;
    virtual bool wait_for_network_thread(int timeout_ms) = 0;
    // The network ids' bit widths from the current game's table sizes, as the module's data loads.
    virtual void update_id_bit_widths() = 0;
};
