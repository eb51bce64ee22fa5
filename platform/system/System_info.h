// What the machine is: operating system, memory, processors and display memory, read from the files
// the kernel and the distribution publish below a root folder ("/" on a live system, a fixture tree in
// tests) and from the processor identification instruction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Cpuid_words {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

struct System_info {
    std::string os_description = "Unknown";
    bool os_known = false;
    std::optional<std::uint64_t> available_ram_bytes;
    std::optional<std::uint64_t> total_ram_bytes;
    std::map<std::uint32_t, Cpuid_words> cpuid; // by function; functions the processor lacks are absent
    int processor_count = 0;
    std::vector<int> processor_mhz; // per processor; 0 when unknown
    // The display device's memory as "%.1f MB"; empty when no source tells.
    std::string video_memory_text;
    std::optional<std::uint64_t> video_memory_bytes;
};

// Reads everything below root; every missing or unreadable source only leaves its part out.
System_info read_system_info(const std::string& root = "/");

// The processor's own answers, functions 0 up to its highest basic and 0x80000000 up to its highest
// extended function (empty on processors without the instruction).
std::map<std::uint32_t, Cpuid_words> read_cpuid();

// The video memory text of a size in bytes: "%.1f MB".
std::string video_memory_text(std::uint64_t bytes);

} // namespace platform
