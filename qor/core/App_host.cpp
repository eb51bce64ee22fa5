/*
 * Gives the null provider one shared empty string for every string register index.
 */
#include "qor/core/App_host.h"

#include "qor/core/Host_slot.h"
#include "qor/core/qorString.h"

const qorString& Null_app_host::string_register(int) {
    static const qorString empty;
    return empty;
}

SORV_HOST_SLOT(App_host, Null_app_host, app_host)
