// Shared by the fuzz targets: fatal errors that a reader raises for bad input end that input the way
// its end would; any other fatal error is a fault and crashes the target.
#pragma once

#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct Fuzz_input_rejected {};

namespace fuzz_detail {
inline const char* const* accepted_begin = nullptr;
inline const char* const* accepted_end = nullptr;

[[noreturn]] inline void on_fatal(const char* message) {
    for (const char* const* p = accepted_begin; p != accepted_end; ++p)
        if (std::strncmp(message, *p, std::strlen(*p)) == 0) {
            Engine_log.clear(); // the record context a rejection logs must not pile up over the run
            throw Fuzz_input_rejected{};
        }
    std::fprintf(stderr, "unexpected fatal error: %s\n", message);
    std::abort();
}
} // namespace fuzz_detail

// Installs the handler; the list of message beginnings must live as long as the process.
template <std::size_t N> void accept_fatal_errors(const char* const (&prefixes)[N]) {
    fuzz_detail::accepted_begin = prefixes;
    fuzz_detail::accepted_end = prefixes + N;
    set_fatal_error_handler(fuzz_detail::on_fatal);
}

// A fault the sanitizers cannot see: a value that does not survive a round trip.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
