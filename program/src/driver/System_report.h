// The machine in the log, and graphics options fitted to the display device's memory.
#pragma once

#include "platform/system/System_info.h"
#include "program/src/shell/Config.h"

#include <optional>
#include <string>
#include <vector>

struct Gpu_adapter_report {
    std::string driver;
    std::string description;
    std::optional<int> video_memory_mb; // none when the adapter does not tell
};

struct Gpu_report {
    std::vector<Gpu_adapter_report> adapters;
    int available_texture_mb = 0;
};

// The report text; the GPU part only with a device. A value the machine did not give leaves its part out.
std::string build_system_report(const platform::System_info& info, const Gpu_report* gpu);

// Fits the options to the display memory text ("%.1f MB"); an empty text changes nothing. Without
// full only the low-memory rule applies.
void apply_graphics_defaults(Config& options, bool full, const std::string& memory_text);
