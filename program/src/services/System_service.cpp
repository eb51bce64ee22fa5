/*
 * Answers questions about the machine through Linux and POSIX calls and the environment. The
 * functions are independent of each other except for the clock, where hold_milliseconds sets the
 * process-wide function that monotonic_milliseconds asks first.
 */
#include "program/src/services/System_service.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <spawn.h>

extern char** environ;

std::uint64_t system_affinity_mask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failed query counts as one processor, so the mask is never zero for this reason.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    std::uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= std::uint64_t{1} << cpu;
    // Only processors beyond the first 64: the process can still run, on more than one of them.
    if (mask == 0 && CPU_COUNT(&set) > 0) mask = CPU_COUNT(&set) > 1 ? ~std::uint64_t{0} : 1;
    return mask;
}

// The first variable that is set and not empty decides, even when its language is unknown:
// LC_ALL=de_DE with LANG=tr_TR gives 0, not 1055. With none set the answer is English.
int environment_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        if (std::strncmp(value, "tr", 2) == 0) return turkish_locale;
        if (std::strncmp(value, "en", 2) == 0 || std::strcmp(value, "C") == 0 ||
            std::strncmp(value, "C.", 2) == 0)
            return 1033;
        return 0;
    }
    return 1033;
}

bool spawn_executable(const char* path) {
    char* argv[] = {const_cast<char*>(path), nullptr};
    pid_t pid = 0;
    return ::posix_spawn(&pid, path, nullptr, nullptr, argv, environ) == 0;
}

namespace {

std::uint32_t (*held_clock)() = nullptr; // process-wide: the one clock of the run

} // namespace

void hold_milliseconds(std::uint32_t (*clock)()) {
    held_clock = clock;
}

// The 32-bit value wraps after about 49.7 days, so compare times by unsigned subtraction, not by
// order.
std::uint32_t monotonic_milliseconds() {
    if (held_clock) return held_clock();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
