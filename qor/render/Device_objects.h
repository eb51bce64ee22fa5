// The renderer's part of the device's life: wiring a new device into the renderer, the main effect and
// its state manager, the shared buffers' sizes, restoring and releasing device objects around a reset,
// and the screen metrics with the widescreen check. The shell calls these from its device-object steps.
#pragma once

#include "platform/gfx/Gfx.h"
#include "qor/core/qorString.h"
#include "qor/render/qorGraphics_manager.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {
class Gfx_render_device;
}

// Screen globals of the back buffer.
struct Screen_metrics {
    int width = 0;
    int height = 0;
    float sqrt_height_over_width = 1.0f;
    float sqrt_width_over_height = 1.0f;
    float aspect_factor = 1.0f; // (height / width) / 0.75: 1 for 4:3
    bool widescreen = false;
};
extern Screen_metrics screen_metrics; // process-wide: the device's
// Stereo rendering: never active, as no stereo interface stands behind the GL device.
constexpr bool stereo_active = false;

// Takes the back buffer's size; when the widescreen layout switches (the render host's option, forcing
// and threshold decide it), says so in the message log and in the log, in the current language.
void check_widescreen(int back_buffer_width, int back_buffer_height);

// The precompiled main effect the device's pixel-shader caps call for: "zrv_2a.fxo" or "zrv_2b.fxo".
const char* precompiled_effect_name(const platform::Gfx_caps& caps, bool effects_in_use);
// The main effect's file: the module folder's "zrv.fx" when it exists, else the precompiled one from the
// module folder or, failing that, the program folder.
std::string main_effect_path(const qorString& module_folder, const platform::Gfx_caps& caps,
                             bool effects_in_use);

// Loads the main effect (render command 3): 0 on success, negative when the effect cannot be created, 1
// when its parameter handles are not all found.
int init_main_effect();
// The main effect's owner lets it go.
void release_main_effect();
// The main effect's shadow-map texel size and size follow the map's size (no effect: nothing).
void set_shadow_map_size_parameters();
// At device creation (and under the developer key): a main effect that cannot be created is fatal.
void load_main_effect_or_fail();

// The twelve buffer sizes through a key lookup of the module's game variables (a missing key gives 0).
Buffer_sizes read_buffer_sizes(std::int64_t (*find_key)(const char* key));

// Device created: the renderer takes the device, makes the state manager and the device state, decides
// HDR and depth effects. The shell then loads the game variables and calls init_main_effect and
// create_shared_buffers.
void renderer_init_device_objects(platform::Gfx_render_device* device, platform::Gfx_device* frame_device,
                                  const platform::Gfx_caps& caps, const std::vector<const char*>& adapters);
void create_shared_buffers(const Buffer_sizes& sizes);
// A device texture is going away (its qorTexture lets it go): no effect parameter and no cache of what
// is bound keeps it, so that no later pass binds the freed texture, and none takes a texture made later
// at its address for one already bound.
void forget_device_texture(const platform::Gfx_texture* texture);
// After creation and every reset; before every reset and at clean-up; before the device goes.
void renderer_restore_device_objects(const std::vector<const char*>& adapters = {});
void renderer_invalidate_device_objects();
void renderer_delete_device_objects();

// Back to no device, no effect and no screen (tests).
void reset_device_objects();

// The pixels of the device cursor: "Textures/cursor.dds" of the module folder or else of the program
// folder. False when there is none that reads.
bool read_cursor_image(const qorString& module_folder, platform::Gfx_image& image);
