/*
 * Sets up the render_host slot with Null_render_host as its null provider.
 */
#include "qor/render/Render_host.h"

#include "qor/core/Host_slot.h"

SORV_HOST_SLOT(Render_host, Null_render_host, render_host)
