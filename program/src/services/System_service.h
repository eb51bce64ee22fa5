// The machine: processors, locale, the clock and new processes.
#pragma once

#include <cstdint>
#include <string>

// Windows' identifier of the Turkish locale; the language question is asked on such systems.
constexpr int turkish_locale = 1055;

class System_service {
  public:
    virtual ~System_service() = default;
    virtual std::uint32_t milliseconds() = 0; // the system's millisecond time (it wraps)
    // Starts an executable without arguments, with this process's environment; false when it could
    // not be started.
    virtual bool start_executable(const char* path) = 0;
};

// The processors the process may run on, processor n as bit n (the first 64 processors).
std::uint64_t system_affinity_mask();
// The user's locale as Windows numbers it, from the environment's language (1055 for Turkish, 1033 for
// English, 0 for others).
int environment_locale();
// The monotonic clock in milliseconds, wrapped to 32 bits.
std::uint32_t monotonic_milliseconds();
// A new process of the executable, without arguments, with this process's environment; false when it
// could not be started.
bool spawn_executable(const char* path);
