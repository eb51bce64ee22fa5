/*
 * Holds the installed log's slot, with the null log as default.
 */
#include "qor/render/Message_log.h"

#include "qor/core/Host_slot.h"

SORV_HOST_SLOT(Message_log, Null_message_log, message_log)
