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
// A parameter of an effect; no_parameter when there is none. Setters given no_parameter do nothing.
using Gfx_parameter = std::intptr_t;
constexpr Gfx_parameter no_parameter = 0;

class Gfx_texture;

// What an effect changes on the device while it draws: the program of a pass and the textures of its
// samplers. A manager may skip what is already set.
class Gfx_effect_state_manager {
  public:
    virtual ~Gfx_effect_state_manager() = default;
    virtual void set_program(std::uintptr_t program) = 0;
    virtual void set_texture(int stage, const Gfx_texture* texture) = 0;
};

class Gfx_effect {
  public:
    virtual ~Gfx_effect() = default;
    // The technique of that exact name, or no_technique.
    virtual Gfx_technique find_technique(const char* name) const = 0;

    // A declared parameter by its exact name (it exists even when no program reads it).
    virtual Gfx_parameter find_parameter(const char*) const { return no_parameter; }
    // Values are kept and reach the programs when a pass begins or changes are committed. Matrices
    // are 16 floats of row vectors; arrays fill consecutive elements.
    virtual void set_float(Gfx_parameter, float) {}
    virtual void set_floats(Gfx_parameter, const float*, int) {} // count floats
    virtual void set_ints(Gfx_parameter, const int*, int) {}
    virtual void set_texture(Gfx_parameter, const Gfx_texture*) {}
    // The texture is going away: every parameter that holds it holds none from now on, so that no pass
    // binds it again. An effect that keeps no textures has nothing to forget.
    virtual void forget_texture(const Gfx_texture*) {}

    virtual void set_state_manager(Gfx_effect_state_manager*) {}
    // One pass per technique: begin selects it, begin_pass binds its program, samplers and values.
    virtual bool set_technique(Gfx_technique) { return false; }
    virtual int begin() { return 1; }
    virtual void begin_pass(int) {}
    virtual void commit_changes() {}
    virtual void end_pass() {}
    virtual void end() {}

    // Around a reset of the device: a pass left open is closed before it, and every value reaches the
    // programs again at the first pass after it.
    virtual void on_device_lost() {}
    virtual void on_device_reset() {}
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

// An effect that holds just the names it is given; it notes every name asked for and every value set
// ("set NAME v0 v1 ...", "texture NAME", "technique NAME", "pass", "device lost", "device reset").
class Recording_effect : public Gfx_effect {
  public:
    explicit Recording_effect(std::vector<std::string> technique_names = {},
                              std::vector<std::string> parameter_names = {})
        : techniques(std::move(technique_names)), parameters(std::move(parameter_names)) {}
    // A technique (parameter) is its position in the list plus one.
    Gfx_technique find_technique(const char* name) const override;
    Gfx_parameter find_parameter(const char* name) const override;
    void set_float(Gfx_parameter parameter, float value) override { set_floats(parameter, &value, 1); }
    void set_floats(Gfx_parameter parameter, const float* values, int count) override;
    void set_ints(Gfx_parameter parameter, const int* values, int count) override;
    void set_texture(Gfx_parameter parameter, const Gfx_texture* texture) override;
    void set_state_manager(Gfx_effect_state_manager* manager) override { state_manager = manager; }
    bool set_technique(Gfx_technique technique) override;
    void begin_pass(int pass) override;
    void on_device_lost() override;
    void on_device_reset() override;

    std::vector<std::string> techniques;
    std::vector<std::string> parameters;
    mutable std::vector<std::string> lookups;
    std::vector<std::string> calls;
    bool recording = true; // off: calls are answered and not written down (a long run has no reader)
    Gfx_effect_state_manager* state_manager = nullptr;
    Gfx_technique current = no_technique;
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
