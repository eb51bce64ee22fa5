#include "platform/gfx/Gfx_effect.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Counts itself in and out of the factory's live_shaders. It keeps a reference to that counter, so
// the factory must outlive every shader it made.
class Recorded_pixel_shader : public Gfx_pixel_shader {
  public:
    explicit Recorded_pixel_shader(int& live) : live_(live) { ++live_; }
    ~Recorded_pixel_shader() override { --live_; }

  private:
    int& live_;
};

} // namespace

Gfx_technique Recording_effect::find_technique(const char* name) const {
    // Noted before the search, so names that are not found appear too. With duplicate names the
    // first one wins.
    lookups.emplace_back(name);
    for (std::size_t i = 0; i < techniques.size(); ++i)
        if (techniques[i] == name) return static_cast<Gfx_technique>(i + 1);
    return no_technique;
}

Gfx_parameter Recording_effect::find_parameter(const char* name) const {
    lookups.emplace_back(name);
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i] == name) return static_cast<Gfx_parameter>(i + 1);
    return no_parameter;
}

namespace {

std::string parameter_name(const std::vector<std::string>& names, Gfx_parameter p) {
    // Handles run from 1 to the list's size; no_parameter and anything beyond give an empty name,
    // on which the setters return without a line.
    if (p <= 0 || p > static_cast<Gfx_parameter>(names.size())) return {};
    return names[static_cast<std::size_t>(p - 1)];
}

} // namespace

void Recording_effect::set_floats(Gfx_parameter parameter, const float* values, int count) {
    if (!recording) return;
    const std::string name = parameter_name(parameters, parameter);
    if (name.empty()) return;
    std::string line = "set " + name;
    for (int i = 0; i < count; ++i) {
        char text[32];
        // %g keeps six significant digits: values 1 and 0.5 for "tint" give "set tint 1 0.5".
        std::snprintf(text, sizeof text, " %g", static_cast<double>(values[i]));
        line += text;
    }
    calls.push_back(line);
}

void Recording_effect::set_ints(Gfx_parameter parameter, const int* values, int count) {
    if (!recording) return;
    const std::string name = parameter_name(parameters, parameter);
    if (name.empty()) return;
    std::string line = "set " + name;
    for (int i = 0; i < count; ++i)
        line += " " + std::to_string(values[i]);
    calls.push_back(line);
}

void Recording_effect::set_texture(Gfx_parameter parameter, const Gfx_texture* texture) {
    if (!recording) return;
    const std::string name = parameter_name(parameters, parameter);
    if (name.empty()) return;
    calls.push_back("texture " + name + (texture ? "" : " none"));
}

bool Recording_effect::set_technique(Gfx_technique technique) {
    if (technique <= 0 || technique > static_cast<Gfx_technique>(techniques.size())) return false;
    // The selection changes even with recording off; a handle out of range leaves it as it was.
    current = technique;
    if (recording) calls.push_back("technique " + techniques[static_cast<std::size_t>(technique - 1)]);
    return true;
}

void Recording_effect::begin_pass(int) {
    if (recording) calls.push_back("pass");
}

void Recording_effect::on_device_lost() {
    if (recording) calls.push_back("device lost");
}

void Recording_effect::on_device_reset() {
    if (recording) calls.push_back("device reset");
}

Pixel_shader_result
Recording_pixel_shader_factory::create_pixel_shader(const char* path,
                                                    std::unique_ptr<Gfx_pixel_shader>& out) {
    // Releasing the old shader first keeps it out of the live count and leaves out null when the
    // path is refused.
    out.reset();
    requests.emplace_back(path);
    for (const auto& [refused_path, result] : refuse)
        if (refused_path == path) return result;
    out = std::make_unique<Recorded_pixel_shader>(live_shaders);
    return Pixel_shader_result::ok;
}

} // namespace platform
