// The machine: processors, locale, the clock and new processes, as plain calls.
#pragma once

#include <cstdint>
#include <string>

// Windows' identifier of the Turkish locale; the language question is asked on such systems.
constexpr int turkish_locale = 1055;

// The processors the process may run on, processor n as bit n (the first 64 processors).
std::uint64_t system_affinity_mask();
// The user's locale as Windows numbers it, from the environment's language (1055 for Turkish, 1033 for
// English, 0 for others).
int environment_locale();
// The monotonic clock in milliseconds, wrapped to 32 bits (the system's millisecond time); while a clock
// is held, that clock's answer.
std::uint32_t monotonic_milliseconds();
// A run that must repeat itself (a test's new game seeded from the clock) holds a clock of its own; null
// gives the machine's clock back.
void hold_milliseconds(std::uint32_t (*clock)());
// A new process of the executable, without arguments, with this process's environment; false when it
// could not be started.
bool spawn_executable(const char* path);
