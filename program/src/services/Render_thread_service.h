// What the shell's module switch asks of the driver's render loop above it. The driver answers
// (program/src/app/Game_application.cpp installs its provider).
#pragma once

class Render_thread_service {
  public:
    virtual ~Render_thread_service() = default;
    // Every queued render command run before the module's resources go.
    virtual void drain_render_commands() = 0;
};
