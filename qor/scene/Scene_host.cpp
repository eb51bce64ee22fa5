#include "qor/scene/Scene_host.h"

namespace {
Null_scene_host null_scene_host;
Scene_host* installed_scene_host = &null_scene_host;
} // namespace

Scene_host& scene_host() {
    return *installed_scene_host;
}

void set_scene_host(Scene_host& provider) {
    installed_scene_host = &provider;
}

void reset_scene_host() {
    installed_scene_host = &null_scene_host;
}
