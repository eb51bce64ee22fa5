// The application frame's font for the frame rate and the debug text. It is described once and gets
// its device object while a device exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class Gfx_device;
class Gfx_font;
} // namespace platform

class Debug_font {
  public:
    Debug_font(const char* face, int points, bool bold) : face_(face), points_(points), bold_(bold) {}
    ~Debug_font();

    // Makes the device object; false when the device cannot make one.
    bool init_device_objects(platform::Gfx_device& device);
    void delete_device_objects();
    bool has_device_objects() const { return font_ != nullptr; }
    platform::Gfx_font* font() const { return font_.get(); }

    // Draws at (x, y) and gives the x where the text ends; without a device object nothing is drawn.
    int draw_text(int x, int y, std::uint32_t colour, std::string_view text);

    const std::string& face() const { return face_; }
    int points() const { return points_; }
    bool bold() const { return bold_; }

  private:
    std::string face_;
    int points_;
    bool bold_;
    std::unique_ptr<platform::Gfx_font> font_;
};
