#include "qor/ui/Presentation_host.h"

namespace {
Null_presentation_host null_presentation_host;
Presentation_host* installed_presentation_host = &null_presentation_host;
} // namespace

Presentation_host& presentation_host() {
    return *installed_presentation_host;
}

void set_presentation_host(Presentation_host& provider) {
    installed_presentation_host = &provider;
}

void reset_presentation_host() {
    installed_presentation_host = &null_presentation_host;
}
