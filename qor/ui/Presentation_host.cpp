#include "qor/ui/Presentation_host.h"

namespace {

// Made on first use and never destroyed: objects that live until the process ends reach it from their
// destructors.
Presentation_host& null_presentation_host() {
    static Presentation_host* const provider = new Null_presentation_host;
    return *provider;
}

Presentation_host* installed_presentation_host = nullptr; // the null provider

} // namespace

Presentation_host& presentation_host() {
    return installed_presentation_host ? *installed_presentation_host : null_presentation_host();
}

void set_presentation_host(Presentation_host& provider) {
    installed_presentation_host = &provider;
}

void reset_presentation_host() {
    installed_presentation_host = nullptr;
}
