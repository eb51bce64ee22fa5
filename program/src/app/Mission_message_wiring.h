// The host's messages about the current battle, for the program's providers.
#pragma once

#include "program/src/multiplayer/Mission_messages.h"

// The host's messages about the current battle, sent through the default network context.
Mission_message_sender host_messages();
