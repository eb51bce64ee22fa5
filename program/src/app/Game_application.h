// The program's application object: the driver's with the options adopted before each frame step and
// the resources' share of the device's life.
#pragma once

#include "program/src/driver/Program_application.h"

#include <memory>

namespace platform {
class Gfx_render_device;
class Gfx_texture_device;
} // namespace platform

class Game_application : public Program_application {
  public:
    Game_application();
    ~Game_application() override;

    qorResult create() override;
    qorResult one_time_init() override;
    qorResult init_device_objects() override;
    qorResult restore_device_objects() override;
    qorResult invalidate_device_objects() override;
    qorResult delete_device_objects() override;

    // The texture side of the device the resources are made on, and its drawing side; null while there
    // is no device.
    std::unique_ptr<platform::Gfx_texture_device> textures;
    std::unique_ptr<platform::Gfx_render_device> render_device_object;
};

// The battle state: one for the run, made with the module list and again at every module switch.
void create_mission();
void destroy_mission();

// The one application object: main's Program_objects constructs it and ends it (Global_objects.h).
extern Game_application& game_application;
