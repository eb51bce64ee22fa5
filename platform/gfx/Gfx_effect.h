// Effects as the resources see them so far: a set of named techniques, and the pixel shaders that
// shaders of the path without effects assemble from files.
#pragma once

#include "platform/gfx/Gfx.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A technique of an effect; no_technique when there is none. Valid while the effect lives.
using Gfx_technique = std::intptr_t;
constexpr Gfx_technique no_technique = 0;

class Gfx_effect {
  public:
    virtual ~Gfx_effect() = default;
    // The technique of that exact name, or no_technique.
    virtual Gfx_technique find_technique(const char* name) const = 0;
};

class Gfx_pixel_shader {
  public:
    virtual ~Gfx_pixel_shader() = default;
};

enum class Pixel_shader_result { ok, assembly_failed, creation_failed };

class Gfx_pixel_shader_factory {
  public:
    virtual ~Gfx_pixel_shader_factory() = default;
    // Assembles the shader file at path and creates the device's pixel shader from it.
    virtual Pixel_shader_result create_pixel_shader(const char* path,
                                                    std::unique_ptr<Gfx_pixel_shader>& out) = 0;
};

// An effect that holds just the names it is given; it notes every name asked for.
class Recording_effect : public Gfx_effect {
  public:
    explicit Recording_effect(std::vector<std::string> technique_names = {})
        : techniques(std::move(technique_names)) {}
    // A technique is its position in the list plus one.
    Gfx_technique find_technique(const char* name) const override;

    std::vector<std::string> techniques;
    mutable std::vector<std::string> lookups;
};

// Pixel shaders without a device: each request is noted; a path listed in refuse fails at the stage
// given there.
class Recording_pixel_shader_factory : public Gfx_pixel_shader_factory {
  public:
    Pixel_shader_result create_pixel_shader(const char* path,
                                            std::unique_ptr<Gfx_pixel_shader>& out) override;

    std::vector<std::string> requests;
    std::vector<std::pair<std::string, Pixel_shader_result>> refuse;
    int live_shaders = 0;
};

} // namespace platform
