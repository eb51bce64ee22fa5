#include "qor/core/qorError.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<Fatal_error_handler> fatal_handler{nullptr};
}

int format_text(char* buffer, std::size_t size, const char* format, ...) {
    if (size == 0) return -1;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = 0;
        return -1;
    }
    return static_cast<std::size_t>(n) >= size ? -1 : n;
}

Fatal_error_handler set_fatal_error_handler(Fatal_error_handler handler) { return fatal_handler.exchange(handler); }

void fatal_error(const char* format, ...) {
    char message[max_message_length + 1];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = 0;
    va_end(args);
    if (Fatal_error_handler handler = fatal_handler.load()) handler(message);
    std::fprintf(stdout, "Error: %s", message);
    std::fflush(stdout);
    std::_Exit(-1);
}
