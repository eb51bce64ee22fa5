// A text box driven by arbitrary input: each record is a key, an input-method buffer or a click. Whatever
// arrives, the box's text stays valid UTF-8 and within the layout's ceiling.
#include "qor/core/Localisation.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Steps through the text by the length each lead byte announces. Bytes 0x80 to 0xC1 give length 0
// and fail, being continuation bytes or overlong leads, and so does a sequence cut off by the end.
// The bytes after the lead are left to decode_utf8.
bool valid_utf8(const qorString& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
    const int n = text.length();
    std::uint32_t codes[1];
    for (int i = 0; i < n;) {
        int len = s[i] < 0x80 ? 1 : s[i] >= 0xF0 ? 4 : s[i] >= 0xE0 ? 3 : s[i] >= 0xC2 ? 2 : 0;
        if (len == 0 || i + len > n) return false;
        if (decode_utf8(reinterpret_cast<const char*>(s + i), len, codes, 1) != 1) return false;
        i += len;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UI_manager.clear_screen();
    qorText_box_simple box;
    box.numeric = size > 0 && data[0] == 'N';
    box.int_min = -5;
    box.int_max = 1000;
    box.max_length = 1 << 20; // only the ceiling holds
    // A record is three bytes; one or two left over are ignored. The first byte is also the
    // numeric switch: 'N' is 78 and 78 % 4 is 2, so a numeric box's first record is a click.
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        const int kind = data[i] % 4;
        const int value = data[i + 1] | data[i + 2] << 8;
        if (kind == 0) {
            if (!box.editing) box.on_mouse(0x10);
            UI_manager.typed_character = value;
            box.on_mouse(0x1000);
        } else if (kind == 1) {
            // The top six bits of the record's first byte are the step between units: 1 fills the
            // buffer with one repeated unit, 5 with consecutive ones.
            for (int u = 0; u < ui_ime_buffer_units; ++u)
                UI_manager.ime_buffer[u] = static_cast<std::uint16_t>(value + u * (data[i] >> 2));
            UI_manager.ime_buffer[data[i + 2] % ui_ime_buffer_units] = 0;
            if (!box.editing) box.on_mouse(0x10);
            UI_manager.typed_character = -1;
            box.on_mouse(0x1000);
        } else if (kind == 2) {
            UI_manager.mouse_x = static_cast<float>(data[i + 1]) / 128.0f - 0.5f;
            box.on_mouse(data[i + 2] & 1 ? 0x4 : 0x2);
            box.on_mouse(0x10);
        } else {
            // Values run from -100 to 65435, past both int_min and int_max.
            box.set_int_value(value - 100);
        }
        if (!valid_utf8(box.display_text)) std::abort();
        if (count_code_points(box.display_text) > text_box_ceiling) std::abort();
    }
    // UI_manager outlives the call, so units left here would reach the next input.
    std::memset(UI_manager.ime_buffer, 0, sizeof UI_manager.ime_buffer);
    return 0;
}
