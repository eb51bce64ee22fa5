/*
 * Defines the shared hook table, its pointers null until filled.
 */
#include "qor/render/Scene_render_hooks.h"

Scene_render_hooks scene_render_hooks;
