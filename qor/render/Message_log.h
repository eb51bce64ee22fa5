// The UI manager's on-screen message log, used from the renderer up. The program installs its provider
// when the UI starts; the null one drops every line.
#pragma once

#include "qor/core/Scoped_provider.h"

#include <cstdint>

class Message_log {
  public:
    virtual ~Message_log() = default;
    // Adds a line in a colour (0xAARRGGBB).
    virtual void post_game_message(const char* text, std::uint32_t colour) = 0;
};

// No UI: the line goes nowhere.
class Null_message_log : public Message_log {
  public:
    void post_game_message(const char*, std::uint32_t) override {}
};

Message_log& message_log();
// The provider lives at least as long as it is installed.
void set_message_log(Message_log& provider);
// The null provider back (tests).
void reset_message_log();

// Installs a message log for a scope, then puts back the one it found.
using Scoped_message_log = Scoped_provider<Message_log, message_log, set_message_log>;
