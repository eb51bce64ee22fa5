// The server's handlers of the clients' messages.
#pragma once

#include "program/src/multiplayer/Message_dispatch.h"

// Fills the server table's rows of these messages.
void install_client_message_handlers(Message_reader (&server)[64]);
