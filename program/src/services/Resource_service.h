// The resource manager: render targets and device objects as the device's reset and release ask for
// them, and the packs module.ini asks for.
#pragma once

class Resource_service {
  public:
    virtual ~Resource_service() = default;
    virtual void release_device_objects() = 0; // graphics manager, device state, render targets
    virtual void queue_rebind_techniques() = 0;
    // A pack from "CommonRes/" or the module's "Resource/", as module.ini asks.
    virtual void load_resource_file(const char* name, bool from_module) = 0;
};
