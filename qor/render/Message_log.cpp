#include "qor/render/Message_log.h"

namespace {
Null_message_log null_message_log;
Message_log* installed_message_log = &null_message_log;
} // namespace

Message_log& message_log() {
    return *installed_message_log;
}

void set_message_log(Message_log& provider) {
    installed_message_log = &provider;
}

void reset_message_log() {
    installed_message_log = &null_message_log;
}
