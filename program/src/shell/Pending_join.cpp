/*
 * Defines the process-wide pending join and its clearing, which drops flag, address and password
 * together.
 */
#include "program/src/shell/Pending_join.h"

Pending_join pending_join;

void Pending_join::clear() {
    active = 0;
    address.clear();
    password.clear();
}
