#include "qor/render/Render_host.h"

namespace {

// Made on first use and never destroyed: objects that live until the process ends reach it from their
// destructors.
Render_host& null_render_host() {
    static Render_host* const provider = new Null_render_host;
    return *provider;
}

Render_host* installed_render_host = nullptr; // the null provider

} // namespace

Render_host& render_host() {
    return installed_render_host ? *installed_render_host : null_render_host();
}

void set_render_host(Render_host& provider) {
    installed_render_host = &provider;
}

void reset_render_host() {
    installed_render_host = nullptr;
}
