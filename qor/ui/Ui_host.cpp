/*
 * Defines the UI host slot, with Null_ui_host as its default.
 */
#include "qor/ui/Ui_host.h"

#include "qor/core/Host_slot.h"

SORV_HOST_SLOT(Ui_host, Null_ui_host, ui_host)
