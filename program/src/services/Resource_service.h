// The resource manager: render targets, device objects and packs.
#pragma once

#include <cstdint>

class Resource_service {
  public:
    virtual ~Resource_service() = default;
    virtual void destroy_unused_render_targets() = 0;
    virtual void release_device_objects() = 0; // graphics manager, device state, render targets
    virtual void queue_rebind_techniques() = 0;
    // What module.ini asks: a pack from "CommonRes/" or the module's "Resource/", a shader flag (false
    // for no such shader), and the mesh set-up once every pack is in.
    virtual void load_resource_file(const char* name, bool from_module) = 0;
    virtual bool set_shader_flag(const char* shader, std::uint32_t flag) = 0;
    virtual void finish_mesh_loading() = 0;
};
