#include "qor/ui/Ui_host.h"

namespace {
Null_ui_host null_ui_host;
Ui_host* installed_ui_host = &null_ui_host;
} // namespace

Ui_host& ui_host() {
    return *installed_ui_host;
}

void set_ui_host(Ui_host& provider) {
    installed_ui_host = &provider;
}

void reset_ui_host() {
    installed_ui_host = &null_ui_host;
}
