#include "qor/ui/Ui_host.h"

namespace {

// Made on first use and never destroyed: objects that live until the process ends reach it from their
// destructors.
Ui_host& null_ui_host() {
    static Ui_host* const provider = new Null_ui_host;
    return *provider;
}

Ui_host* installed_ui_host = nullptr; // the null provider

} // namespace

Ui_host& ui_host() {
    return installed_ui_host ? *installed_ui_host : null_ui_host();
}

void set_ui_host(Ui_host& provider) {
    installed_ui_host = &provider;
}

void reset_ui_host() {
    installed_ui_host = nullptr;
}
