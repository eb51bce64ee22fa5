// The resources' and the renderer's ties to the shell: the render hooks, the shell's executors of
// device work, the texture loader thread and the options the resources read.
#pragma once

#include "program/src/screens/Video_options.h" // apply_render_options

struct Config;

// Installs the render host and the shell services that belong to the resources.
void install_render_hooks();

// The drawing of the sun's shadow map (installed with the render host).
void install_sun_shadow_hooks();

// Installs the body-part hooks of the resource packs.
void install_resource_hooks();

// The core packs (load_core_packs) are the shell's: bringing a module in loads them.
#include "program/src/shell/Resource_packs.h"
