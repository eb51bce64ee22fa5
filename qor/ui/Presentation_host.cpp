/*
 * Instantiates the presentation host's slot, with Null_presentation_host as its null provider.
 */
#include "qor/ui/Presentation_host.h"

#include "qor/core/Host_slot.h"

SORV_HOST_SLOT(Presentation_host, Null_presentation_host, presentation_host)
