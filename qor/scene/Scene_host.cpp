/*
 * Keeps the installed scene host, with the null one as default.
 */
#include "qor/scene/Scene_host.h"

#include "qor/core/Host_slot.h"

SORV_HOST_SLOT(Scene_host, Null_scene_host, scene_host)
