// The resource manager: the packs module.ini asks for.
#pragma once

class Resource_service {
  public:
    virtual ~Resource_service() = default;
    // A pack from "CommonRes/" or the module's "Resource/", as module.ini asks.
    virtual void load_resource_file(const char* name, bool from_module) = 0;
};
