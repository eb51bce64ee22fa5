// Physics.
#pragma once

// Lets callers start and shut down physics through an abstract provider.
class Physics_service {
  public:
    virtual ~Physics_service() = default;
    virtual void init_physics() = 0;
    virtual void shutdown_physics() = 0;
};
