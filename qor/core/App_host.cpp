#include "qor/core/App_host.h"

#include "qor/core/qorString.h"

namespace {
Null_app_host null_app_host;
App_host* installed_app_host = &null_app_host;
} // namespace

const qorString& Null_app_host::string_register(int) {
    static const qorString empty;
    return empty;
}

App_host& app_host() {
    return *installed_app_host;
}

void set_app_host(App_host& provider) {
    installed_app_host = &provider;
}

void reset_app_host() {
    installed_app_host = &null_app_host;
}
