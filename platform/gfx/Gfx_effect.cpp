#include "platform/gfx/Gfx_effect.h"

#include <cstring>

namespace platform {

namespace {

class Recorded_pixel_shader : public Gfx_pixel_shader {
  public:
    explicit Recorded_pixel_shader(int& live) : live_(live) { ++live_; }
    ~Recorded_pixel_shader() override { --live_; }

  private:
    int& live_;
};

} // namespace

Gfx_technique Recording_effect::find_technique(const char* name) const {
    lookups.emplace_back(name);
    for (std::size_t i = 0; i < techniques.size(); ++i)
        if (techniques[i] == name) return static_cast<Gfx_technique>(i + 1);
    return no_technique;
}

Pixel_shader_result
Recording_pixel_shader_factory::create_pixel_shader(const char* path,
                                                    std::unique_ptr<Gfx_pixel_shader>& out) {
    out.reset();
    requests.emplace_back(path);
    for (const auto& [refused_path, result] : refuse)
        if (refused_path == path) return result;
    out = std::make_unique<Recorded_pixel_shader>(live_shaders);
    return Pixel_shader_result::ok;
}

} // namespace platform
