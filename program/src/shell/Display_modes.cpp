/*
 * Collects the display modes of all adapters and gives them as sorted texts without duplicates,
 * such as "800x600 32 bits".
 */
#include "program/src/shell/Display_modes.h"

#include "platform/gfx/Gfx.h"

#include <algorithm>
#include <tuple>

std::string display_mode_text(int width, int height, int bits) {
    return std::to_string(width) + "x" + std::to_string(height) + (bits == 16 ? " 16 bits" : " 32 bits");
}

std::vector<std::string> list_display_modes(const platform::Gfx_system& gfx) {
    std::vector<std::tuple<int, int, int>> modes;
    for (const platform::Gfx_adapter_info& adapter : gfx.adapters())
        for (const platform::Gfx_display_mode& m : adapter.display_modes) {
            if (m.format != platform::Gfx_format::r5g6b5 && m.format != platform::Gfx_format::x8r8g8b8)
                continue;
            // 640x480 is the smallest size that passes.
            if (m.width <= 639 || m.height <= 479) continue;
            modes.emplace_back(m.width, m.height, m.format == platform::Gfx_format::r5g6b5 ? 16 : 32);
        }
    // Sorting the numbers rather than the texts puts 800x600 before 1024x768; it also brings equal
    // modes from several adapters together, which unique needs to drop them.
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    std::vector<std::string> texts;
    texts.reserve(modes.size());
    for (const auto& [width, height, bits] : modes)
        texts.push_back(display_mode_text(width, height, bits));
    return texts;
}
