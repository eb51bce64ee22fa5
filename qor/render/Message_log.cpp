#include "qor/render/Message_log.h"

namespace {

// Made on first use and never destroyed: objects that live until the process ends reach it from their
// destructors.
Message_log& null_message_log() {
    static Message_log* const provider = new Null_message_log;
    return *provider;
}

Message_log* installed_message_log = nullptr; // the null provider

} // namespace

Message_log& message_log() {
    return installed_message_log ? *installed_message_log : null_message_log();
}

void set_message_log(Message_log& provider) {
    installed_message_log = &provider;
}

void reset_message_log() {
    installed_message_log = nullptr;
}
