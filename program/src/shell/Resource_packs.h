// The resource packs and the renderer's module state, as module.ini and bringing a module in ask for
// them: each step works on the resource manager and the graphics manager only.
#pragma once

#include <cstdint>

// A pack from "CommonRes/" or, from_module, the module's "Resource/"; a pack that fails to load ends
// the program, so each log line names a pack that is in.
void load_pack(const char* name, bool from_module);

// Loads the core packs in their order, each from the module's "Resource/" when the module has its own
// copy, else from "CommonRes/".
void load_core_packs();

// Adds flag to the named shader's flags; false when there is no such shader.
bool set_shader_flag(const char* shader, std::uint32_t flag);

// The mesh set-up once every pack of module.ini is in: vertex colours made linear, the mesh index
// sorted.
void finish_mesh_loading();

// Bringing a module in: the graphics manager's per-run state made anew (before any device exists),
// nothing left pointing into the old module's resources, and the new module's textures.
void reset_graphics_state();
void release_device_targets(); // post-effect targets, the shadow map, the device's states
void load_module_textures();
