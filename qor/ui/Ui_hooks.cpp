/*
 * Defines the single hook set, whose entries start out null.
 */
#include "qor/ui/Ui_hooks.h"

Ui_hooks ui_hooks;
