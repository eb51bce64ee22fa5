/*
 * Creates, draws with and releases one font object; without it, draw_text returns x unchanged.
 */
#include "program/src/driver/Debug_font.h"

#include "platform/gfx/Gfx.h"

// Defined here because the unique_ptr needs the complete Gfx_font type to delete it.
Debug_font::~Debug_font() = default;

bool Debug_font::init_device_objects(platform::Gfx_device& device) {
    font_ = device.create_font(face_.c_str(), points_, bold_);
    return font_ != nullptr;
}

void Debug_font::delete_device_objects() {
    font_.reset();
}

int Debug_font::draw_text(int x, int y, std::uint32_t colour, std::string_view text) {
    return font_ ? font_->draw_text(x, y, colour, text) : x;
}
