#include "qor/render/Render_host.h"

namespace {
Null_render_host null_render_host;
Render_host* installed_render_host = &null_render_host;
} // namespace

Render_host& render_host() {
    return *installed_render_host;
}

void set_render_host(Render_host& provider) {
    installed_render_host = &provider;
}

void reset_render_host() {
    installed_render_host = &null_render_host;
}
