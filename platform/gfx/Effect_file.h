// Our effect files: GLSL 330 grouped into named techniques. A file is text; lines that start with '@'
// are directives, every other line belongs to the text section opened last:
//
//   @parameter <type> <name> [<count>]   a uniform every program may read (float, vec2, vec3, vec4,
//                                        mat4, int, ivec4, bool; count > 1 makes an array)
//   @sampler <2d|cube> <name> <unit>     a texture parameter on a fixed texture unit (0-15)
//   @shared                              GLSL that both stages of every technique see
//   @vertex <name> / @fragment <name>    one stage's GLSL, with its own main()
//   @technique <name> <vertex> <fragment>
//
// Before the first section only blank lines and "//" comments may stand. Programs are put together
// by effect_stage_source, which adds the device's conventions (see there). Files come from outside:
// every name, count and unit is checked, and a fault names its line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct Effect_parameter_decl {
    std::string type; // GLSL type; "sampler2D" or "samplerCube" for samplers
    std::string name;
    int count = 1;  // array elements
    int unit = -1;  // texture unit of a sampler
    int floats = 0; // floats (ints) of one element: 1, 2, 3, 4 or 16; 0 for samplers
    bool integer = false;
};

struct Effect_text {
    std::string name;
    std::string text;
    int first_line = 0; // of the text's first line in the file
};

struct Effect_technique_decl {
    std::string name;
    int vertex = -1; // index into vertex_stages
    int fragment = -1;
    int line = 0;
};

struct Effect_source {
    std::vector<Effect_parameter_decl> parameters;
    Effect_text shared;
    std::vector<Effect_text> vertex_stages;
    std::vector<Effect_text> fragment_stages;
    std::vector<Effect_technique_decl> techniques;
};

constexpr std::size_t max_effect_file_size = 8 << 20;
constexpr int max_effect_names = 4096; // parameters, stages or techniques each

// False with "line N: reason" (or a reason for the whole file) in error.
bool parse_effect_file(std::string_view text, Effect_source& out, std::string& error);

// The whole GLSL of one stage: the version, the macros as #defines, the parameters' uniforms, the
// conventions of the device (vertex attributes at their fixed locations; gfx_set_position, which takes
// a Direct3D clip position, 0..1 depth, and applies the clip plane; gfx_output, which applies the alpha
// test; MUL(v, m) for row vectors times a matrix), then the shared text and the stage's text, each
// behind a #line so compiler messages give file lines. With shader_anisotropy (a device whose own
// anisotropic filter costs far more than a few trilinear probes), a fragment stage's texture(name, ...)
// calls on 2D samplers filter anisotropically in the program, by the largest anisotropy the device
// puts in gfx_anisotropy[unit] (1 or less: a plain texture() call).
std::string effect_stage_source(const Effect_source& source, bool vertex, int stage,
                                const std::vector<std::pair<std::string, std::string>>& macros,
                                bool shader_anisotropy = false);

} // namespace platform
