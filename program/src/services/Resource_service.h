// The resource manager: render targets, device objects, packs and the texture loader thread.
#pragma once

#include <cstdint>

struct Resource_usage;

class Resource_service {
  public:
    virtual ~Resource_service() = default;
    virtual void destroy_unused_render_targets() = 0;
    virtual void release_device_objects() = 0; // graphics manager, device state, render targets
    virtual void queue_rebind_techniques() = 0;
    virtual void resource_usage(Resource_usage& usage) = 0; // also logs the render-target usage
    // The texture loader thread: started (false when it could not be), stopped, its queues freed at exit.
    virtual bool start_texture_loader() = 0;
    virtual void stop_texture_loader() = 0;
    virtual void release_texture_loader_queues() = 0;
    // What module.ini asks: a pack from "CommonRes/" or the module's "Resource/", a shader flag (false
    // for no such shader), and the mesh set-up once every pack is in.
    virtual void load_resource_file(const char* name, bool from_module) = 0;
    virtual bool set_shader_flag(const char* shader, std::uint32_t flag) = 0;
    virtual void finish_mesh_loading() = 0;
};
