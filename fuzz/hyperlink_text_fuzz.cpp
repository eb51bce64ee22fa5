// Link texts come from module files and translations: random texts laid out in a hyperlink widget at a
// width the first byte chooses, then the mouse moved over a grid of points and released at each. The
// link tables must stay parallel, in text order, and every hover and click must name a real link.
#include "qor/render/qorFont.h"
#include "qor/ui/qorHyperlink_text_widget.h"
#include "qor/ui/qorUI_manager.h"

#include "fuzz/fuzz_font.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const qorHyperlink_text_widget& w) {
    const std::size_t n = w.rect_starts.size();
    if (w.rect_ends.size() != n || w.kinds.size() != n || w.object_ids.size() != n ||
        w.link_indices.size() != n)
        std::abort();
    int last = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const int link = w.link_indices[i];
        if (link < last || link > last + 1) std::abort(); // links counted in text order, one at a time
        last = link;
        if (w.kinds[i] < link_troop || w.kinds[i] > link_info_page) std::abort();
        if (!(w.rect_ends[i].y > w.rect_starts[i].y)) std::abort();
    }
    if (w.hovered_link < -1 || w.hovered_link > last) std::abort();
    if (w.clicked_rect < -1 || w.clicked_rect >= static_cast<int>(n)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qorFont font = make_fuzz_font();
    if (size < 1) return 0;
    ui_font = &font;
    UI_manager.scaled_layout_option = 0;
    qorHyperlink_text_widget w;
    w.set_size(0.05f + static_cast<float>(data[0]) / 255.0f, 0.75f);
    w.set_text_flags(data[0] & 1 ? 0x100 : 0x4100);
    w.set_text_size(0.02f, 0.02f);
    w.set_text_position(0.0f, 0.7f);
    qorString text;
    text.append_bytes(data + 1, static_cast<int>(size - 1));
    w.set_text(text);
    check(w);
    for (float y = 0.0f; y < 0.75f; y += 0.02f) {
        for (float x = 0.0f; x < 1.05f; x += 0.02f) {
            UI_manager.mouse_x = x;
            UI_manager.mouse_y = y;
            w.on_mouse(0x1);
            w.on_mouse(0x8);
        }
        check(w);
    }
    w.clear_events();
    ui_font = nullptr;
    return 0;
}
