// The multiplayer opcodes: the session's families registered. The mission's reach into the player
// slots of the default network context is the mission provider's (Mission_wiring.cpp).
#include "program/src/app/Multiplayer_wiring.h"

#include "program/src/multiplayer/Multiplayer_opcodes.h"

void install_multiplayer_opcodes() {
    register_multiplayer_opcodes();
}
