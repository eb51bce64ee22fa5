#include "program/src/multiplayer/Chat_history.h"

Console_history& chat_history() {
    static Console_history history; // made on first use, whatever order the globals are made in
    return history;
}
