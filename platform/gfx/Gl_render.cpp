// The OpenGL 3.3 core render device. GL has no fixed-function pipeline, so draws outside an effect pass
// run through one program of ours that follows the fixed-function states (texture stages, texture
// factor, lights, fog, alpha test, texture-coordinate generation, clip plane). Alpha testing and clip
// planes of effect programs go through the conventions effect_stage_source adds to every program.
#include "platform/gfx/Effect_file.h"
#include "platform/gfx/Gfx_render.h"
#include "platform/gfx/Gl_internal.h"
#include "platform/system/Work_progress.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace platform {
namespace {

// Some render states carry a float's bit pattern in their 32-bit word. The bytes are copied, not
// the value converted, so 0x3F800000 comes out as 1.0; a pointer cast in place of memcpy would
// break the aliasing rules.
float as_float(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Splits a 0xAARRGGBB word into red, green, blue, alpha between 0 and 1, the order GL and the
// shaders take. 0x80FF0000 gives {1, 0, 0, 0.502}: the top byte ends up last.
void colour_of(std::uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

// The code is the table's index, so 4 gives GL_LEQUAL. Code 0 and codes from 9 up give GL_ALWAYS,
// which keeps the read inside the nine entries.
GLenum gl_compare(std::uint32_t c) {
    static const GLenum table[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return c < 9 ? table[c] : GL_ALWAYS;
}

// The order of the entries is the mapping: 5 gives GL_SRC_ALPHA and 6 GL_ONE_MINUS_SRC_ALPHA. Code
// 0 and codes from 11 up fall back to GL_ONE.
GLenum gl_blend(std::uint32_t b) {
    static const GLenum table[] = {GL_ONE,
                                   GL_ZERO,
                                   GL_ONE,
                                   GL_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA,
                                   GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR};
    return b < 11 ? table[b] : GL_ONE;
}

// Codes 0 and 1 both mean plain addition, and so does a code of 6 or more.
GLenum gl_blend_op(std::uint32_t o) {
    static const GLenum table[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                   GL_MIN,      GL_MAX};
    return o < 6 ? table[o] : GL_FUNC_ADD;
}

// Codes without a case here, 0 and 1 among them, repeat the texture.
GLint gl_address(int a) {
    switch (a) {
    case 2:
        return GL_MIRRORED_REPEAT;
    case 3:
        return GL_CLAMP_TO_EDGE;
    case 4:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// The largest anisotropy a sampler state asks for; 1 for none.
float anisotropy_of(const Gfx_sampler_state& s) {
    // Anisotropy counts only with minification filter 3 and is capped at 16: a maximum of 32 gives
    // 16, while a maximum of 1 or another filter gives 1.
    return s.min_filter == 3 && s.max_anisotropy > 1 ? static_cast<float>(std::min(s.max_anisotropy, 16))
                                                     : 1.0f;
}

// With shader_anisotropy the programs filter anisotropically themselves and GL's filter stays off.
void fill_sampler(GLuint sampler, const Gfx_sampler_state& s, bool shader_anisotropy) {
    // Point (1) or linear (2 and anisotropic) filtering; no mip filter samples the top level only.
    const bool min_linear = s.min_filter >= 2;
    // GL puts the minification and mip filters into one enum, so the pair picks it. A min_filter
    // of 2 gives GL_LINEAR with mip_filter 0, GL_LINEAR_MIPMAP_NEAREST with 1 and
    // GL_LINEAR_MIPMAP_LINEAR with 2.
    GLint min = min_linear ? GL_LINEAR : GL_NEAREST;
    if (s.mip_filter == 1) min = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (s.mip_filter >= 2) min = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, s.mag_filter >= 2 ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, gl_address(s.address_u));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, gl_address(s.address_v));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, gl_address(s.address_v));
    float border[4];
    colour_of(s.border_colour, border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, s.mip_lod_bias);
    // Without the extension this parameter is an invalid enum, and the error would stay pending
    // until a later glGetError, such as the one in draw_indexed, took it for its own.
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            shader_anisotropy ? 1.0f : anisotropy_of(s));
}

// Returns the shader's name, which the caller must delete, or 0 with the compiler's text in log.
// On success log is left as it was.
GLuint compile_stage(GLenum kind, const std::string& source, std::string& log) {
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The buffer has at least one character even when GL reports no log, and assigning from
        // c_str() below cuts the text at its first null, so no padding gets into the message.
        std::string text_log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, text_log.data());
        log = text_log.c_str();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Compiles both stages and links them. On failure it returns 0, with log holding the text of the
// first step that failed, and the shaders and program made so far are deleted.
GLuint link_program(const std::string& vertex, const std::string& fragment, std::string& log) {
    const GLuint vs = compile_stage(GL_VERTEX_SHADER, vertex, log);
    if (!vs) return 0;
    const GLuint fs = compile_stage(GL_FRAGMENT_SHADER, fragment, log);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader only marks it: GL keeps it until the program goes, so the
    // program is the one name left to look after.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string text_log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, text_log.data());
        log = text_log.c_str();
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// ---- the fixed-function program

constexpr int ff_stages = 3;

// Lighting is summed in eye space, so light positions and directions are moved there too. A
// light_position.w of 3 means a directional light, 2 a spot and other values a point light; past
// its range a point or spot light adds nothing. The line after the projection turns a depth of 0
// to w into GL's -w to w: z = 0 becomes -w and z = w stays w. The clip distance is measured in
// world space. A v_fog of 1 means no fog, 0 the fog colour alone. The arrays of 3 must match
// ff_stages.
const char* const ff_vertex_source = R"(#version 330 core
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec4 in_colour;
layout(location = 4) in vec2 in_texcoord;
uniform mat4 world;
uniform mat4 view;
uniform mat4 projection;
uniform mat4 texture_matrix[3];
uniform int texture_transform[3];
uniform int texgen[3];
uniform int lighting;
uniform int normalize_normals;
uniform int specular_enable;
uniform vec4 ambient;
uniform vec4 material[5]; // diffuse, ambient, specular, emissive, (power)
uniform int material_source[3]; // diffuse, ambient, specular: 0 material, 1 colour
uniform int light_count;
uniform vec4 light_position[64]; // xyz, w: type
uniform vec4 light_direction[64];
uniform vec4 light_diffuse[64];
uniform vec4 light_specular[64];
uniform vec4 light_ambient[64];
uniform vec4 light_attenuation[64]; // a0, a1, a2, range
uniform vec4 light_cone[64]; // spot lights: cos(theta / 2), cos(phi / 2), falloff
uniform int fog_mode;
uniform int range_fog;
uniform vec2 fog_range; // start, end
uniform float fog_density;
uniform vec4 clip_plane;
uniform int clip_enabled;
out vec4 v_diffuse;
out vec4 v_specular;
out vec2 v_texcoord[3];
out float v_fog;
void main() {
    vec4 world_position = world * vec4(in_position, 1.0);
    vec4 eye = view * world_position;
    gl_Position = projection * eye;
    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;
    gl_ClipDistance[0] = clip_enabled != 0 ? dot(world_position, clip_plane) : 1.0;
    vec3 n = mat3(view) * (mat3(world) * in_normal);
    if (normalize_normals != 0) n = normalize(n);
    vec4 diffuse_colour = material_source[0] == 1 ? in_colour : material[0];
    vec4 ambient_colour = material_source[1] == 1 ? in_colour : material[1];
    vec4 specular_colour = material_source[2] == 1 ? in_colour : material[2];
    if (lighting != 0) {
        vec3 d = vec3(0.0), s = vec3(0.0), a = ambient.rgb * ambient_colour.rgb;
        for (int i = 0; i < light_count; ++i) {
            vec3 to_light;
            float attenuation = 1.0;
            if (light_position[i].w == 3.0) {
                to_light = -normalize(mat3(view) * light_direction[i].xyz);
            } else {
                vec3 p = (view * vec4(light_position[i].xyz, 1.0)).xyz - eye.xyz;
                float dist = length(p);
                if (dist > light_attenuation[i].w) continue;
                to_light = p / max(dist, 1e-6);
                attenuation = 1.0 / max(light_attenuation[i].x + light_attenuation[i].y * dist +
                                        light_attenuation[i].z * dist * dist, 1e-6);
                if (light_position[i].w == 2.0) {
                    // Full inside the inner cone, nothing outside the outer one, a falloff between.
                    float rho = dot(-to_light, normalize(mat3(view) * light_direction[i].xyz));
                    float inner = light_cone[i].x, outer = light_cone[i].y;
                    if (rho <= outer) continue;
                    if (rho < inner)
                        attenuation *= pow(clamp((rho - outer) / max(inner - outer, 1e-6), 0.0, 1.0),
                                           light_cone[i].z);
                }
            }
            float lambert = max(dot(n, to_light), 0.0);
            d += attenuation * lambert * light_diffuse[i].rgb * diffuse_colour.rgb;
            a += attenuation * light_ambient[i].rgb * ambient_colour.rgb;
            if (specular_enable != 0 && lambert > 0.0) {
                vec3 h = normalize(to_light - normalize(eye.xyz));
                s += attenuation * pow(max(dot(n, h), 0.0), material[4].x) * light_specular[i].rgb *
                     specular_colour.rgb;
            }
        }
        v_diffuse = vec4(clamp(d + a + material[3].rgb, 0.0, 1.0), diffuse_colour.a);
        v_specular = vec4(clamp(s, 0.0, 1.0), 0.0);
    } else {
        v_diffuse = in_colour;
        v_specular = vec4(0.0);
    }
    for (int i = 0; i < 3; ++i) {
        // Two coordinates go in as (u, v, 1, 1): the matrix's third row moves them.
        vec4 t = vec4(in_texcoord, 1.0, 1.0);
        if (texgen[i] == 1) t = vec4(n, 1.0);
        else if (texgen[i] == 2) t = vec4(eye.xyz, 1.0);
        else if (texgen[i] == 3) t = vec4(reflect(normalize(eye.xyz), normalize(n)), 1.0);
        else if (texgen[i] == 4) {
            vec3 r = reflect(normalize(eye.xyz), normalize(n));
            float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
            t = vec4(r.x / max(m, 1e-6) + 0.5, r.y / max(m, 1e-6) + 0.5, 0.0, 1.0);
        }
        if (texture_transform[i] != 0) {
            t = texture_matrix[i] * t;
            if (texture_transform[i] == 0x100) t.xy /= t.w;
        }
        v_texcoord[i] = t.xy;
    }
    float distance = range_fog != 0 ? length(eye.xyz) : abs(eye.z);
    if (fog_mode == 3) v_fog = clamp((fog_range.y - distance) / max(fog_range.y - fog_range.x, 1e-6), 0.0, 1.0);
    else if (fog_mode == 1) v_fog = exp(-fog_density * distance);
    else if (fog_mode == 2) v_fog = exp(-(fog_density * distance) * (fog_density * distance));
    else v_fog = 1.0;
}
)";

// The stages run in order, with the result so far as current, and the first whose colour op is 0
// or 1 ends the chain; an alpha op of 0 or 1 keeps the current alpha. A stage without a 2D texture
// reads white, so multiplying by it changes nothing. Clamping follows each stage: op 5 on 0.75 and
// 1 gives 1, not 1.5. Specular is added after the stages, then fog is mixed in. The alpha test
// works in steps of 0 to 255, so 0.5 becomes floor(127.5 + 0.5) = 128 and compares exactly with a
// whole reference.
const char* const ff_fragment_source = R"(#version 330 core
in vec4 v_diffuse;
in vec4 v_specular;
in vec2 v_texcoord[3];
in float v_fog;
uniform sampler2D stage_texture[3];
uniform int has_texture[3];
uniform ivec3 colour_stage[3]; // op, arg1, arg2
uniform ivec3 alpha_stage[3];
uniform vec4 texture_factor;
uniform int specular_enable;
uniform int fog_enable;
uniform vec4 fog_colour;
uniform int alpha_func;
uniform float alpha_ref;
out vec4 result;
vec4 argument(int code, vec4 current, vec4 tex, vec4 temp) {
    if (code == 0) return v_diffuse;
    if (code == 1) return current;
    if (code == 2) return tex;
    if (code == 3) return texture_factor;
    if (code == 4) return v_specular;
    return temp;
}
vec4 operation(int op, vec4 a, vec4 b, vec4 current, vec4 tex) {
    if (op == 2) return a;
    if (op == 3) return b;
    if (op == 4) return a * b;
    if (op == 5) return 2.0 * a * b;
    if (op == 6) return 4.0 * a * b;
    if (op == 7) return a + b;
    if (op == 8) return a + b - 0.5;
    if (op == 9) return 2.0 * (a + b - 0.5);
    if (op == 10) return a - b;
    if (op == 11) return a + b - a * b;
    if (op == 12) return mix(b, a, v_diffuse.a);
    if (op == 13) return mix(b, a, tex.a);
    if (op == 14) return mix(b, a, texture_factor.a);
    if (op == 16) return mix(b, a, current.a);
    if (op == 24) return vec4(clamp(4.0 * dot(a.rgb - 0.5, b.rgb - 0.5), 0.0, 1.0));
    if (op == 26) return mix(b, a, current);
    return current;
}
void main() {
    vec4 current = v_diffuse;
    vec4 temp = vec4(0.0);
    for (int i = 0; i < 3; ++i) {
        if (colour_stage[i].x <= 1) break;
        vec4 tex = has_texture[i] == 0 ? vec4(1.0) :
                   i == 0 ? texture(stage_texture[0], v_texcoord[0]) :
                   i == 1 ? texture(stage_texture[1], v_texcoord[1]) : texture(stage_texture[2], v_texcoord[2]);
        vec4 c = operation(colour_stage[i].x, argument(colour_stage[i].y, current, tex, temp),
                           argument(colour_stage[i].z, current, tex, temp), current, tex);
        vec4 a = alpha_stage[i].x <= 1 ? current :
                 operation(alpha_stage[i].x, argument(alpha_stage[i].y, current, tex, temp),
                           argument(alpha_stage[i].z, current, tex, temp), current, tex);
        current = clamp(vec4(c.rgb, a.a), 0.0, 1.0);
    }
    if (specular_enable != 0) current.rgb = clamp(current.rgb + v_specular.rgb, 0.0, 1.0);
    if (fog_enable != 0) current.rgb = mix(fog_colour.rgb, current.rgb, v_fog);
    float alpha = floor(current.a * 255.0 + 0.5);
    bool pass = alpha_func == 0 || alpha_func == 8 ||
        (alpha_func == 2 && alpha < alpha_ref) || (alpha_func == 3 && alpha == alpha_ref) ||
        (alpha_func == 4 && alpha <= alpha_ref) || (alpha_func == 5 && alpha > alpha_ref) ||
        (alpha_func == 6 && alpha != alpha_ref) || (alpha_func == 7 && alpha >= alpha_ref);
    if (!pass) discard;
    result = current;
}
)";

// Shared by the device and the objects it creates, so it outlives whichever goes first. The device
// clears alive in its destructor, after which the others make no GL calls of their own; live
// counts the state blocks, layouts, buffers and effects that still exist.
struct Device_life {
    bool alive = true;
    int live = 0;
};

class Gl_render_device;

// The sampler object is filled once, when the block is built, so applying the block later costs
// one bind instead of a round of parameter calls.
class Gl_block : public Gfx_state_block {
  public:
    Gl_block(const Gfx_state_block_desc& desc, std::shared_ptr<Device_life> life, bool shader_anisotropy)
        : life_(std::move(life)) {
        desc_ = desc;
        ++life_->live;
        // A negative stage means the block holds render states only. The sampler name then stays
        // 0, which apply_state_block and the destructor both take as nothing to do.
        if (desc.sampler_stage >= 0) {
            glGenSamplers(1, &sampler);
            fill_sampler(sampler, desc.sampler, shader_anisotropy);
        }
    }
    ~Gl_block() override {
        --life_->live;
        // Once the device is gone its GL names are no longer this object's to delete, so the call
        // is left out.
        if (sampler && life_->alive) glDeleteSamplers(1, &sampler);
    }
    GLuint sampler = 0;

  private:
    std::shared_ptr<Device_life> life_;
};

// Makes no GL object: the elements are kept here and draw_indexed turns them into attribute
// pointers at each draw.
class Gl_layout : public Gfx_vertex_layout {
  public:
    Gl_layout(const std::vector<Gfx_vertex_element>& elements, std::shared_ptr<Device_life> life)
        : life_(std::move(life)) {
        elements_ = elements;
        ++life_->live;
    }
    ~Gl_layout() override { --life_->live; }

  private:
    std::shared_ptr<Device_life> life_;
};

// Creates, maps and unmaps through GL_COPY_WRITE_BUFFER, a binding point no draw reads. Filling a
// buffer therefore disturbs neither the vertex source nor the index buffer of a vertex array.
class Gl_buffer : public Gfx_buffer {
  public:
    Gl_buffer(std::size_t bytes, bool index, bool dynamic, std::shared_ptr<Device_life> life)
        : life_(std::move(life)) {
        size_ = bytes;
        index_ = index;
        dynamic_ = dynamic;
        ++life_->live;
    }
    ~Gl_buffer() override {
        --life_->live;
        if (name && life_->alive) glDeleteBuffers(1, &name);
        note_work_progress();
    }
    // Call once, before lock. It reserves the storage without filling it; on failure the name may
    // already exist, and the destructor deletes it.
    Gfx_status create() {
        // GL holds errors until they are read. Older ones are drained first, so that the check
        // after glBufferData judges this allocation alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        glGenBuffers(1, &name);
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size_), nullptr,
                     dynamic_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        const GLenum error = glGetError();
        if (error == GL_OUT_OF_MEMORY) return Gfx_status::out_of_video_memory;
        return error == GL_NO_ERROR ? Gfx_status::ok : Gfx_status::failed;
    }
    // Maps a range for writing only, so the caller must not read through data. A size of 0 asks
    // for everything from offset to the end. One lock can be open at a time, and data is null
    // whenever the status is not ok.
    Gfx_status lock(std::size_t offset, std::size_t size, Gfx_lock mode, void*& data) override {
        data = nullptr;
        if (size == 0 && offset <= size_) size = size_ - offset;
        // The offset is compared before it is subtracted, since size_ - offset would wrap round
        // for an offset past the end. With 100 bytes, offset 90 and size 20 fail because 20 > 10;
        // offset 100 with size 0 fails because nothing is left to map.
        if (mapped_ || offset > size_ || size > size_ - offset || size == 0) return Gfx_status::failed;
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        GLbitfield access = GL_MAP_WRITE_BIT;
        if (mode == Gfx_lock::discard) {
            // Orphaning: the GPU keeps the old storage for draws in flight.
            glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size_), nullptr,
                         dynamic_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
            // The storage was just replaced as a whole, so a discard loses the entire contents
            // even when the locked range covers a part of them.
            access |= GL_MAP_INVALIDATE_RANGE_BIT;
        } else if (mode == Gfx_lock::no_overwrite) {
            // GL does not wait for the GPU here: the caller promises to leave alone the bytes that
            // earlier draws may still be reading.
            access |= GL_MAP_UNSYNCHRONIZED_BIT;
        }
        data = glMapBufferRange(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset),
                                static_cast<GLsizeiptr>(size), access);
        if (!data) return glGetError() == GL_OUT_OF_MEMORY ? Gfx_status::out_of_memory : Gfx_status::failed;
        mapped_ = true;
        return Gfx_status::ok;
    }
    Gfx_status unlock() override {
        // An unlock without a lock fails before GL is called, which would otherwise leave a GL
        // error pending.
        if (!mapped_) return Gfx_status::failed;
        mapped_ = false;
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        // glUnmapBuffer returns false when the contents were lost while mapped. The buffer counts
        // as unlocked even so, and the caller has to lock and fill it again.
        return glUnmapBuffer(GL_COPY_WRITE_BUFFER) ? Gfx_status::ok : Gfx_status::failed;
    }
    GLuint name = 0;

  private:
    std::shared_ptr<Device_life> life_;
    bool mapped_ = false;
};

class Gl_effect;

// The buffer is borrowed, not owned: it must live until the stream is set anew or no more draws
// use it.
struct Stream_binding {
    const Gl_buffer* buffer = nullptr;
    std::size_t offset = 0;
    int stride = 0;
};

// State takes two routes. What GL has a switch for (depth, blending, culling, samplers) is set at
// once; what it lacks (texture stages, lights, fog, alpha test, transforms) is stored here and
// sent as uniforms by draw_indexed. Layouts, streams and indices are likewise only remembered
// until the draw. Calls need the GL context current.
class Gl_render_device : public Gfx_render_device {
  public:
    Gl_render_device(int depth_bits);
    ~Gl_render_device() override;
    // False after a failed link of the fixed-function program; create_gl_render_device then throws
    // the device away.
    bool ready() const { return ff_program_ != 0; }

    void set_render_state(Gfx_render_state state, std::uint32_t value) override;
    // The stage's own sampler object is made on first use and refilled after that. Binding it also
    // displaces a state block's sampler from the same unit.
    void set_sampler(int stage, const Gfx_sampler_state& sampler) override {
        if (stage < 0 || stage >= gfx_max_texture_stages) return;
        if (!samplers_[stage]) glGenSamplers(1, &samplers_[stage]);
        fill_sampler(samplers_[stage], sampler, shader_anisotropy_);
        glBindSampler(static_cast<GLuint>(stage), samplers_[stage]);
        sampler_bound_[stage] = true;
        // Kept beside the GL sampler because, when the shaders do the anisotropic filtering,
        // draw_indexed hands them these values per unit.
        unit_anisotropy_[stage] = anisotropy_of(sampler);
    }
    std::unique_ptr<Gfx_state_block> create_state_block(const Gfx_state_block_desc& desc) override {
        return std::make_unique<Gl_block>(desc, life_, shader_anisotropy_);
    }
    // Render states go through set_render_state, so the stored copies and GL stay in step. A block
    // that is not a Gl_block, or that has no sampler, changes nothing else.
    void apply_state_block(const Gfx_state_block& block) override {
        for (const auto& [state, value] : block.desc().render_states)
            set_render_state(state, value);
        const auto* b = dynamic_cast<const Gl_block*>(&block);
        const int stage = block.desc().sampler_stage;
        if (b && b->sampler && stage >= 0 && stage < gfx_max_texture_stages) {
            // The unit now samples with the block's own object, not a copy, so the block must stay
            // alive while its sampler is meant to be in force. The stage's object in samplers_ is
            // left untouched for the next set_sampler.
            glBindSampler(static_cast<GLuint>(stage), b->sampler);
            sampler_bound_[stage] = true;
            unit_anisotropy_[stage] = anisotropy_of(block.desc().sampler);
        }
    }
    // Only the fixed-function program reads these, and it has ff_stages stages; a higher stage or
    // an unknown state is ignored.
    void set_stage_state(int stage, Gfx_stage_state state, std::uint32_t value) override {
        if (stage < 0 || stage >= ff_stages || state < 0 || state >= ts_count) return;
        stage_states_[stage][state] = value;
        ff_dirty_ = true;
    }
    // Slots from 3 up are the texture matrices, one per stage, so with three stages slot 5 belongs
    // to the last. The 16 floats are copied and the caller's array may go.
    void set_transform(Gfx_transform which, const float matrix[16]) override {
        const int i = static_cast<int>(which);
        if (i < 0 || i >= 3 + ff_stages) return;
        std::memcpy(transforms_[i].data(), matrix, 16 * sizeof(float));
        ff_dirty_ = true;
    }
    void set_light(int index, const Gfx_light& light) override {
        if (index < 0 || index >= gfx_max_lights) return;
        lights_[index] = light;
        ff_dirty_ = true;
    }
    // Switching a light off keeps its stored values, so it can be switched on again without
    // another set_light.
    void enable_light(int index, bool on) override {
        if (index < 0 || index >= gfx_max_lights) return;
        light_on_[index] = on;
        ff_dirty_ = true;
    }
    void set_material(const Gfx_material& m) override {
        material_ = m;
        ff_dirty_ = true;
    }
    // The plane is stored in world space, where both kinds of program receive it. Whether it cuts
    // is decided by rs_clip_plane_enable.
    void set_clip_plane(int index, const float plane[4]) override {
        if (index != 0) return; // one plane is all the renderer uses
        std::memcpy(clip_plane_, plane, sizeof clip_plane_);
        ff_dirty_ = true;
    }
    void set_scissor_rect(int left, int top, int right, int bottom) override {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        GLint fb_height = 0;
        // Rows count from the top here: flip against the drawable's height.
        GLint fb = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
        GLint type = GL_NONE;
        if (fb) {
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
            if (type == GL_RENDERBUFFER) {
                GLint rb = 0;
                glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                      GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &rb);
                // GL 3.3 can ask for a renderbuffer's height only through the binding point, so it
                // has to be bound first.
                glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(rb));
                glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &fb_height);
            }
        }
        if (!fb_height) fb_height = viewport[1] + viewport[3];
        // GL wants the lower left corner and a size. With a height of 600, a top of 100 and a
        // bottom of 300, the box starts at y = 300 and is 200 high.
        glScissor(left, fb_height - bottom, right - left, bottom - top);
    }
    // A null texture, or one gl_texture_object does not recognise, empties the unit. The device
    // keeps no pointer to the texture, only the GL binding.
    void set_texture(int stage, const Gfx_texture* texture) override {
        if (stage < 0 || stage >= gfx_max_texture_stages) return;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        unsigned name = 0, target = 0;
        if (texture && gl_texture_object(texture, name, target)) {
            // A unit has separate bindings for 2D and cube textures. The other one is cleared so
            // that a texture from an earlier draw does not linger there.
            glBindTexture(target == GL_TEXTURE_2D ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
            glBindTexture(target, name);
            // The fixed-function shader samples through sampler2D, so a cube map counts as no
            // texture and its stage reads white.
            if (stage < ff_stages) has_texture_[stage] = target == GL_TEXTURE_2D;
        } else {
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            if (stage < ff_stages) has_texture_[stage] = false;
        }
        // Unit 0 is left active, so code that binds a texture without choosing a unit does not
        // change a higher one by accident.
        glActiveTexture(GL_TEXTURE0);
        // A unit that no sampler state reached yet samples with the defaults.
        if (!sampler_bound_[stage]) set_sampler(stage, Gfx_sampler_state{});
        ff_dirty_ = true;
    }
    void set_program(std::uintptr_t program) override { use_program(static_cast<GLuint>(program)); }
    // The program an effect pass draws with; 0 goes back to the fixed-function program.
    void use_program(GLuint program) {
        effect_program_ = program;
        bind(program ? program : ff_program_);
    }
    // Skips glUseProgram when the program is already current. That works only while bound_ matches
    // GL, so code that calls glUseProgram directly has to set bound_ or put the old program back.
    void bind(GLuint program) {
        if (bound_ != program) glUseProgram(program);
        bound_ = program;
    }

    Gfx_status create_vertex_layout(const std::vector<Gfx_vertex_element>& elements,
                                    std::unique_ptr<Gfx_vertex_layout>& out) override {
        out.reset();
        // Checked here once, because draw_indexed indexes streams_ with e.stream and does no range
        // check of its own. One bad element rejects the whole layout.
        for (const Gfx_vertex_element& e : elements)
            if (e.stream < 0 || e.stream > 1 || e.offset < 0 || element_size(e.type) == 0)
                return Gfx_status::failed;
        out = std::make_unique<Gl_layout>(elements, life_);
        return Gfx_status::ok;
    }
    Gfx_status create_buffer(std::size_t bytes, bool index_buffer, bool dynamic,
                             std::unique_ptr<Gfx_buffer>& out) override {
        out.reset();
        // Zero bytes are refused, as is anything above 2147483648 bytes (1 << 31).
        if (bytes == 0 || bytes > (std::size_t{1} << 31)) return Gfx_status::failed;
        auto buffer = std::make_unique<Gl_buffer>(bytes, index_buffer, dynamic, life_);
        const Gfx_status s = buffer->create();
        // On failure out stays null and the local object is destroyed at the return, taking its GL
        // name with it.
        if (s == Gfx_status::ok) out = std::move(buffer);
        return s;
    }
    // Borrowed, not copied: the layout must stay alive for as long as draws use it.
    void set_vertex_layout(const Gfx_vertex_layout* layout) override { layout_ = layout; }
    void set_stream(int stream, const Gfx_buffer* buffer, std::size_t offset, int stride) override {
        if (stream < 0 || stream > 1) return;
        // A buffer of another class becomes null through the cast and counts as unbound. On stream
        // 0 that makes draws fail; on stream 1 its elements are skipped.
        streams_[stream] = Stream_binding{dynamic_cast<const Gl_buffer*>(buffer), offset, stride};
    }
    // Above 0, draws are instanced and stream 1 advances once per instance. Zero or less means
    // ordinary draws.
    void set_instance_count(int count) override { instances_ = count; }
    void set_indices(const Gfx_buffer* buffer) override { indices_ = dynamic_cast<const Gl_buffer*>(buffer); }
    Gfx_status draw_indexed(int base_vertex, int min_index, int vertex_count, int start_index,
                            int triangle_count) override;
    bool supports_format(Gfx_texture_format format, Gfx_format_use use) override;
    int depth_bits() const override { return depth_bits_; }
    std::unique_ptr<Gfx_effect> create_effect(const char* path,
                                              const std::vector<std::pair<std::string, std::string>>& macros,
                                              std::string& error) override;
    // Counts state blocks, layouts, buffers and effects. The device's own samplers and programs
    // are not among them.
    int live_render_objects() const override { return life_->live; }

  private:
    void upload_ff_uniforms();
    void upload_effect_fog();
    // Looks a uniform up once and remembers the answer, including -1 for a name the linker
    // dropped. glUniform calls ignore location -1, so the callers need no check.
    GLint ff_location(const char* name) {
        auto it = ff_locations_.find(name);
        if (it != ff_locations_.end()) return it->second;
        const GLint l = glGetUniformLocation(ff_program_, name);
        ff_locations_.emplace(name, l);
        return l;
    }

    std::shared_ptr<Device_life> life_ = std::make_shared<Device_life>();
    int depth_bits_;
    // A software rasteriser (Mesa's llvmpipe) filters anisotropically by an elliptical average that
    // costs over ten times a frame's other drawing: effect programs take a few trilinear probes along
    // the footprint instead, by the largest anisotropy of each unit's sampler (1 for none).
    bool shader_anisotropy_ = false;
    float unit_anisotropy_[gfx_max_texture_stages] = {};
    // The location of gfx_anisotropy in each effect program, or -1 where the program has no use
    // for it. Filled by create_effect when shader_anisotropy_ is on, and read at each effect draw.
    std::map<GLuint, GLint> anisotropy_locations_; // per effect program
    GLuint ff_program_ = 0;
    // A core profile cannot draw without a vertex array bound. One serves for all layouts, because
    // draw_indexed sets its attributes afresh each time.
    GLuint vertex_array_ = 0;
    // The program GL is believed to be using; see bind().
    GLuint bound_ = 0;
    GLuint effect_program_ = 0;
    GLuint samplers_[gfx_max_texture_stages] = {};
    bool sampler_bound_[gfx_max_texture_stages] = {};
    std::map<std::string, GLint> ff_locations_;
    std::map<std::pair<int, int>, bool> format_support_;
    std::uint32_t states_[rs_count] = {};
    std::uint32_t stage_states_[ff_stages][ts_count] = {};
    std::array<std::array<float, 16>, 3 + ff_stages> transforms_{};
    Gfx_light lights_[gfx_max_lights];
    bool light_on_[gfx_max_lights] = {};
    Gfx_material material_;
    float clip_plane_[4] = {0, 0, 0, 0};
    bool has_texture_[ff_stages] = {};
    // Set by whatever changes an input of the fixed-function program, cleared when its uniforms
    // are sent. Starting true makes the first draw send the lot.
    bool ff_dirty_ = true;
    const Gfx_vertex_layout* layout_ = nullptr;
    Stream_binding streams_[2];
    const Gl_buffer* indices_ = nullptr;
    int instances_ = 0;
};

// ---- effects

struct Gl_parameter {
    // The declaration decides which store is in use: ints for an integer parameter, texture for
    // one with a unit of 0 or more, floats for the rest.
    Effect_parameter_decl decl;
    std::vector<float> floats;
    std::vector<int> ints;
    const Gfx_texture* texture = nullptr;
    // Goes up with each change and is compared with Gl_program::uploaded. Starting at 1 against an
    // uploaded 0 makes the first pass send the value.
    unsigned version = 1;
};

// A linked program with its own record of what it was sent. GL keeps uniform values per program,
// so one upload does not serve two programs.
struct Gl_program {
    GLuint name = 0;
    // In the order of the effect's parameters; -1 where this program does not use the parameter.
    std::vector<GLint> locations;   // per parameter
    std::vector<unsigned> uploaded; // version per parameter
    GLint alpha_func = -1, alpha_ref = -1, clip_plane = -1, clip_enabled = -1;
};

// Setters only store a value and raise its version; GL sees it at begin_pass or, inside a pass, at
// commit_changes. Versions are tracked per program: if a value goes from version 1 to 2 while
// program A is in use, A gets it at the commit, and B, still at 1, gets it at its own next pass.
// The effect refers to its device without owning it, so passes need the device alive.
class Gl_effect : public Gfx_effect {
  public:
    Gl_effect(Gl_render_device& device, std::shared_ptr<Device_life> life)
        : device_(device), life_(std::move(life)) {
        ++life_->live;
    }
    ~Gl_effect() override {
        --life_->live;
        // The device may already be destroyed here, so device_ must not be touched in this
        // destructor.
        if (!life_->alive) return;
        // A driver may take long over each program (software rendering): each one is progress.
        for (Gl_program& p : programs) {
            glDeleteProgram(p.name);
            note_work_progress();
        }
    }
    // Handles are the index plus one, which sets them apart from the zero and negative values
    // set_technique refuses. The second of three techniques has handle 2.
    Gfx_technique find_technique(const char* name) const override {
        for (std::size_t i = 0; i < technique_names.size(); ++i)
            if (technique_names[i] == name) return static_cast<Gfx_technique>(i + 1);
        return no_technique;
    }
    // Handles are one-based as with techniques, and get() takes the one off again. The search is
    // linear, so callers do well to keep the handle.
    Gfx_parameter find_parameter(const char* name) const override {
        for (std::size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].decl.name == name) return static_cast<Gfx_parameter>(i + 1);
        return no_parameter;
    }
    void set_float(Gfx_parameter p, float v) override { set_floats(p, &v, 1); }
    void set_floats(Gfx_parameter p, const float* values, int count) override {
        Gl_parameter* param = get(p);
        // Integer parameters, textures and unknown handles are ignored without a report.
        if (!param || param->decl.integer || param->decl.unit >= 0 || count <= 0) return;
        // Surplus values are dropped and a short list leaves the tail as it was: 16 values for a
        // parameter of 4 floats copy 4.
        const std::size_t n = std::min(param->floats.size(), static_cast<std::size_t>(count));
        // Equal bytes keep the version, which saves an upload. The comparison is by bits, so 0.0
        // and -0.0 count as different.
        if (std::memcmp(param->floats.data(), values, n * sizeof(float)) == 0) return;
        std::memcpy(param->floats.data(), values, n * sizeof(float));
        ++param->version;
    }
    // Unlike set_floats there is no comparison, so setting the same integers again still leads to
    // an upload.
    void set_ints(Gfx_parameter p, const int* values, int count) override {
        Gl_parameter* param = get(p);
        if (!param || !param->decl.integer || count <= 0) return;
        const std::size_t n = std::min(param->ints.size(), static_cast<std::size_t>(count));
        std::memcpy(param->ints.data(), values, n * sizeof(int));
        ++param->version;
    }
    void set_texture(Gfx_parameter p, const Gfx_texture* texture) override {
        Gl_parameter* param = get(p);
        if (!param || param->decl.unit < 0) return;
        // Borrowed: before the texture is destroyed, forget_texture must drop this pointer, or the
        // next pass would hand on a dangling one.
        param->texture = texture;
        ++param->version;
    }
    void forget_texture(const Gfx_texture* texture) override {
        if (!texture) return;
        for (Gl_parameter& param : parameters)
            if (param.texture == texture) {
                // The raised version makes a commit within an open pass empty the unit as well.
                param.texture = nullptr;
                ++param.version;
            }
    }
    void set_state_manager(Gfx_effect_state_manager* manager) override { manager_ = manager; }
    // Takes effect at the next begin_pass; a pass already open keeps its program. A bad handle
    // returns false and leaves the earlier choice.
    bool set_technique(Gfx_technique t) override {
        if (t <= 0 || t > static_cast<Gfx_technique>(technique_programs.size())) return false;
        technique_ = static_cast<int>(t - 1);
        return true;
    }
    // An effect technique has one pass here, so begin_pass ignores its number.
    int begin() override { return 1; }
    void begin_pass(int) override {
        // Without a successful set_technique there is no program to pick. The pass then does not
        // open, and draws stay with the program in force.
        if (technique_ < 0) return;
        Gl_program& program = programs[static_cast<std::size_t>(technique_programs[technique_])];
        if (manager_) manager_->set_program(program.name);
        // A manager may skip a program it believes bound; the device must draw with this one.
        device_.use_program(program.name);
        // Points into programs, so that vector must not grow once passes begin; create_effect
        // finishes filling it before it hands the effect out.
        current_ = &program;
        upload(true);
    }
    // For values changed between begin_pass and a draw. Outside a pass it does nothing, and the
    // values wait for the next one.
    void commit_changes() override {
        if (current_) upload(false);
    }
    // Gives the device back to the fixed-function program, so later draws outside a pass do not
    // run through this effect.
    void end_pass() override {
        current_ = nullptr;
        device_.use_program(0);
    }
    void on_device_lost() override {
        if (current_) end_pass();
    }
    // Nothing tells what a reset kept of a program's values: each is uploaded again at its next pass.
    void on_device_reset() override {
        for (Gl_program& p : programs)
            std::fill(p.uploaded.begin(), p.uploaded.end(), 0u); // no value has version 0
    }

    std::vector<Gl_parameter> parameters;
    std::vector<std::string> technique_names;
    std::vector<int> technique_programs;
    std::vector<Gl_program> programs;

  private:
    // Turns a one-based handle into a pointer, or null for a handle out of range, which the
    // setters treat as a call to ignore.
    Gl_parameter* get(Gfx_parameter p) {
        if (p <= 0 || p > static_cast<Gfx_parameter>(parameters.size())) return nullptr;
        return &parameters[static_cast<std::size_t>(p - 1)];
    }
    // All textures at the start of a pass (other draws may have bound their own since), changed ones
    // on a commit; the state manager skips what is bound already.
    void upload(bool all_textures) {
        Gl_program& program = *current_;
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            Gl_parameter& p = parameters[i];
            if (p.decl.unit >= 0) {
                if (!all_textures && program.uploaded[i] == p.version) continue;
                program.uploaded[i] = p.version;
                if (manager_)
                    manager_->set_texture(p.decl.unit, p.texture);
                else
                    device_.set_texture(p.decl.unit, p.texture);
                continue;
            }
            const GLint l = program.locations[i];
            // A program that does not use the parameter has location -1. Its uploaded version is
            // left behind, which does no harm, as the location test comes first.
            if (l < 0 || program.uploaded[i] == p.version) continue;
            program.uploaded[i] = p.version;
            // Counts array elements, not floats: an array of 8 four-float vectors has count 8 and
            // 32 stored floats.
            const GLsizei n = p.decl.count;
            if (p.decl.integer) {
                if (p.decl.floats == 4)
                    glUniform4iv(l, n, p.ints.data());
                else
                    glUniform1iv(l, n, p.ints.data());
                continue;
            }
            switch (p.decl.floats) {
            case 1:
                glUniform1fv(l, n, p.floats.data());
                break;
            case 2:
                glUniform2fv(l, n, p.floats.data());
                break;
            case 3:
                glUniform3fv(l, n, p.floats.data());
                break;
            case 4:
                glUniform4fv(l, n, p.floats.data());
                break;
            default:
                // Reached by parameters with more than four floats per element, which are sent as
                // 4 by 4 matrices. They go in as stored, without a transpose.
                glUniformMatrix4fv(l, n, GL_FALSE, p.floats.data());
            }
        }
    }

    Gl_render_device& device_;
    std::shared_ptr<Device_life> life_;
    Gfx_effect_state_manager* manager_ = nullptr;
    int technique_ = -1;
    Gl_program* current_ = nullptr;

    friend class Gl_render_device;
};

// Needs a current GL context. A failed link is not reported here but shows in ready().
Gl_render_device::Gl_render_device(int depth_bits) : depth_bits_(depth_bits) {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString may return null, and the flag is then false. It has to be settled before the
    // first sampler is filled or effect is built, since both depend on it.
    shader_anisotropy_ = renderer && std::strstr(renderer, "llvmpipe");
    std::fill(std::begin(unit_anisotropy_), std::end(unit_anisotropy_), 1.0f);
    std::string log;
    ff_program_ = link_program(ff_vertex_source, ff_fragment_source, log);
    glGenVertexArrays(1, &vertex_array_);
    if (ff_program_) {
        // glUniform1i writes to the program in use, so the program is made current first. bound_
        // is set by hand because this call goes round bind().
        glUseProgram(ff_program_);
        bound_ = ff_program_;
        for (int i = 0; i < ff_stages; ++i) {
            const std::string name = "stage_texture[" + std::to_string(i) + "]";
            glUniform1i(glGetUniformLocation(ff_program_, name.c_str()), i);
        }
    }
    // Identity matrices: steps of 5 hit elements 0, 5, 10 and 15, the diagonal of a 4 by 4.
    for (int i = 0; i < 3 + ff_stages; ++i)
        for (int k = 0; k < 4; ++k)
            transforms_[i][k * 5] = 1.0f;
    for (int i = 0; i < ff_stages; ++i) {
        // The first stage multiplies its texture by current, which starts as the vertex colour,
        // and takes its alpha from the texture. The later stages are off, and as the shader stops
        // at the first disabled one, stage 1 must be switched on before stage 2 has an effect.
        stage_states_[i][ts_colour_op] = i == 0 ? op_modulate : op_disable;
        stage_states_[i][ts_alpha_op] = i == 0 ? op_select_arg1 : op_disable;
        stage_states_[i][ts_colour_arg1] = stage_states_[i][ts_alpha_arg1] = arg_texture;
        stage_states_[i][ts_colour_arg2] = stage_states_[i][ts_alpha_arg2] = arg_current;
    }
    // The states that do not start at zero. They are written straight into the array, so those
    // that GL's own defaults do not match are set in GL by the calls below.
    states_[rs_depth_enable] = 1;
    states_[rs_depth_write] = 1;
    states_[rs_depth_func] = cmp_less_equal;
    states_[rs_fog_density] = 0x3F800000;
    states_[rs_fog_end] = 0x3F800000;
    states_[rs_colour_write] = 15;
    states_[rs_texture_factor] = 0xFFFFFFFF;
    states_[rs_diffuse_material_source] = source_colour_1;
    states_[rs_specular_material_source] = source_colour_2;
    states_[rs_point_size] = 0x3F800000; // 1.0
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CW); // Direct3D's front faces wind clockwise on the screen
}

Gl_render_device::~Gl_render_device() {
    // Comes before the deletions, so that blocks, buffers and effects that outlive the device find
    // it gone and leave GL alone.
    life_->alive = false;
    if (ff_program_) glDeleteProgram(ff_program_);
    glDeleteVertexArrays(1, &vertex_array_);
    for (GLuint s : samplers_)
        if (s) glDeleteSamplers(1, &s);
    // GL keeps a deleted program until it is no longer in use; this lets the current one go.
    glUseProgram(0);
}

// Stores the value, then sets GL where GL has a matching switch. The store comes first because the
// blend and depth bias cases read two states, one of them just written.
void Gl_render_device::set_render_state(Gfx_render_state state, std::uint32_t value) {
    if (state < 0 || state >= rs_count) return;
    states_[state] = value;
    ff_dirty_ = true;
    auto toggle = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    switch (state) {
    case rs_depth_enable:
        toggle(GL_DEPTH_TEST, value != 0);
        break;
    case rs_depth_write:
        glDepthMask(value ? GL_TRUE : GL_FALSE);
        break;
    case rs_depth_func:
        glDepthFunc(gl_compare(value));
        break;
    case rs_alpha_blend:
        toggle(GL_BLEND, value != 0);
        break;
    case rs_src_blend:
    case rs_dest_blend:
        // GL takes both factors in one call, so a change to either sends both, the other from its
        // stored value.
        glBlendFunc(gl_blend(states_[rs_src_blend]), gl_blend(states_[rs_dest_blend]));
        break;
    case rs_blend_op:
        glBlendEquation(gl_blend_op(value));
        break;
    case rs_cull:
        // Front faces are the clockwise ones (glFrontFace above).
        toggle(GL_CULL_FACE, value == cull_clockwise || value == cull_counter_clockwise);
        glCullFace(value == cull_clockwise ? GL_FRONT : GL_BACK);
        break;
    case rs_fill:
        glPolygonMode(GL_FRONT_AND_BACK, value == fill_point       ? GL_POINT
                                         : value == fill_wireframe ? GL_LINE
                                                                   : GL_FILL);
        break;
    case rs_scissor_test:
        toggle(GL_SCISSOR_TEST, value != 0);
        break;
    case rs_multisample_antialias:
        toggle(GL_MULTISAMPLE, value != 0);
        break;
    case rs_clip_plane_enable:
        toggle(GL_CLIP_DISTANCE0, (value & 1) != 0);
        break;
    case rs_depth_bias:
    case rs_slope_scale_depth_bias: {
        // A bias in 0-1 depth units becomes steps of the depth buffer's resolution.
        const float bias = as_float(states_[rs_depth_bias]);
        const float slope = as_float(states_[rs_slope_scale_depth_bias]);
        // With a 24-bit depth buffer a bias of 0.00001 becomes 0.00001 * 16777216, about 168
        // units. GL takes slope and units together, so either state sends both.
        const float units = bias * std::ldexp(1.0f, depth_bits_);
        toggle(GL_POLYGON_OFFSET_FILL, bias != 0.0f || slope != 0.0f);
        glPolygonOffset(slope, units);
        break;
    }
    case rs_colour_write:
        glColorMask((value & 1) != 0, (value & 2) != 0, (value & 4) != 0, (value & 8) != 0);
        break;
    case rs_adaptive_tess_y:
        // This state doubles as the alpha-to-coverage switch: the code ATOC turns it on and 0
        // turns it off. Other values leave it as it is.
        if (value == four_character_code("ATOC") || value == 0)
            toggle(GL_SAMPLE_ALPHA_TO_COVERAGE, value != 0);
        break;
    case rs_point_size:
        // The two codes are tested before the value is read as a float, because the same state
        // also carries the point size. Sizes of zero or less are dropped, as glPointSize would
        // raise an error on them.
        if (value == four_character_code("A2M1") || value == four_character_code("A2M0"))
            toggle(GL_SAMPLE_ALPHA_TO_COVERAGE, value == four_character_code("A2M1"));
        else if (as_float(value) > 0.0f)
            glPointSize(as_float(value));
        break;
    // States with no GL call of their own, such as fog, lighting and the alpha test, are read from
    // states_ at the next draw.
    default:
        break;
    }
}

// Effects leave fog to the device, which applies it after their programs by the render states.
void Gl_render_device::upload_effect_fog() {
    const GLint mode = glGetUniformLocation(effect_program_, "gfx_fog_mode");
    // The program has no fog uniform in use, so the others need not be looked up.
    if (mode < 0) return;
    const bool on = states_[rs_fog_enable] != 0;
    // A stored mode of 0 with fog enabled counts as linear; the 0 sent to the shader is kept for
    // fog switched off, and the colour and range are then not needed.
    glUniform1i(mode, on ? static_cast<int>(states_[rs_fog_mode] ? states_[rs_fog_mode] : fog_linear) : 0);
    if (!on) return;
    float c[4];
    colour_of(states_[rs_fog_colour], c);
    glUniform4fv(glGetUniformLocation(effect_program_, "gfx_fog_colour"), 1, c);
    glUniform3f(glGetUniformLocation(effect_program_, "gfx_fog_range"), as_float(states_[rs_fog_start]),
                as_float(states_[rs_fog_end]), as_float(states_[rs_fog_density]));
}

// The fixed-function program must be current, since glUniform writes to the program in use;
// draw_indexed binds it first. Values stay in the program, so after draws by effects nothing is
// sent again unless a state changed.
void Gl_render_device::upload_ff_uniforms() {
    if (!ff_dirty_) return;
    ff_dirty_ = false;
    // GL_FALSE sends the floats as stored, and GL reads each group of four as a column. Floats 12
    // to 14 thus form the last column, which the shader's matrix * vector adds as the translation.
    glUniformMatrix4fv(ff_location("world"), 1, GL_FALSE, transforms_[transform_world].data());
    glUniformMatrix4fv(ff_location("view"), 1, GL_FALSE, transforms_[transform_view].data());
    glUniformMatrix4fv(ff_location("projection"), 1, GL_FALSE, transforms_[transform_projection].data());
    // The three texture matrices lie one after the other from slot 3 on, so one call sends them as
    // an array.
    glUniformMatrix4fv(ff_location("texture_matrix"), ff_stages, GL_FALSE, transforms_[3].data());
    int transform_flags[ff_stages], texgen[ff_stages], has_texture[ff_stages];
    int colour[ff_stages * 3], alpha[ff_stages * 3];
    for (int i = 0; i < ff_stages; ++i) {
        transform_flags[i] = static_cast<int>(stage_states_[i][ts_texture_transform]);
        // The upper 16 bits say how coordinates are generated: 0x00030000 gives 3, which the
        // shader takes as the reflection vector, and 0 uses the vertex's own coordinates.
        texgen[i] = static_cast<int>(stage_states_[i][ts_texcoord_index] >> 16);
        has_texture[i] = has_texture_[i];
        colour[i * 3] = static_cast<int>(stage_states_[i][ts_colour_op]);
        colour[i * 3 + 1] = static_cast<int>(stage_states_[i][ts_colour_arg1]);
        colour[i * 3 + 2] = static_cast<int>(stage_states_[i][ts_colour_arg2]);
        alpha[i * 3] = static_cast<int>(stage_states_[i][ts_alpha_op]);
        alpha[i * 3 + 1] = static_cast<int>(stage_states_[i][ts_alpha_arg1]);
        alpha[i * 3 + 2] = static_cast<int>(stage_states_[i][ts_alpha_arg2]);
    }
    glUniform1iv(ff_location("texture_transform"), ff_stages, transform_flags);
    glUniform1iv(ff_location("texgen"), ff_stages, texgen);
    glUniform1iv(ff_location("has_texture"), ff_stages, has_texture);
    glUniform3iv(ff_location("colour_stage"), ff_stages, colour);
    glUniform3iv(ff_location("alpha_stage"), ff_stages, alpha);
    glUniform1i(ff_location("lighting"), states_[rs_lighting] != 0);
    glUniform1i(ff_location("normalize_normals"), states_[rs_normalize_normals] != 0);
    glUniform1i(ff_location("specular_enable"), states_[rs_specular_enable] != 0);
    float c[4];
    colour_of(states_[rs_ambient], c);
    glUniform4fv(ff_location("ambient"), 1, c);
    // Five vectors of four floats in the shader's order: diffuse, ambient, specular, emissive, and
    // the specular power as the x of the fifth. The zeros fill that last vector.
    const float material[20] = {material_.diffuse[0],
                                material_.diffuse[1],
                                material_.diffuse[2],
                                material_.diffuse[3],
                                material_.ambient[0],
                                material_.ambient[1],
                                material_.ambient[2],
                                material_.ambient[3],
                                material_.specular[0],
                                material_.specular[1],
                                material_.specular[2],
                                material_.specular[3],
                                material_.emissive[0],
                                material_.emissive[1],
                                material_.emissive[2],
                                material_.emissive[3],
                                material_.power,
                                0,
                                0,
                                0};
    glUniform4fv(ff_location("material"), 5, material);
    const int sources[3] = {static_cast<int>(states_[rs_diffuse_material_source]),
                            static_cast<int>(states_[rs_ambient_material_source]),
                            static_cast<int>(states_[rs_specular_material_source])};
    glUniform1iv(ff_location("material_source"), 3, sources);
    // The enabled lights, packed.
    std::vector<float> position, direction, diffuse, specular, ambient, attenuation, cone;
    int count = 0;
    for (int i = 0; i < gfx_max_lights; ++i) {
        // Disabled lights leave no gap: with lights 0 and 3 on, they take shader slots 0 and 1 and
        // light_count is 2. The shader arrays hold 64 lights, so gfx_max_lights must not exceed
        // that.
        if (!light_on_[i]) continue;
        const Gfx_light& l = lights_[i];
        position.insert(position.end(),
                        {l.position[0], l.position[1], l.position[2], static_cast<float>(l.type)});
        direction.insert(direction.end(), {l.direction[0], l.direction[1], l.direction[2], 0.0f});
        diffuse.insert(diffuse.end(), l.diffuse, l.diffuse + 4);
        specular.insert(specular.end(), l.specular, l.specular + 4);
        ambient.insert(ambient.end(), l.ambient, l.ambient + 4);
        attenuation.insert(attenuation.end(),
                           {l.attenuation[0], l.attenuation[1], l.attenuation[2], l.range});
        // Cosines let the shader compare a dot product directly. For theta 60 and phi 90 degrees
        // the inner edge is cos 30 = 0.866 and the outer cos 45 = 0.707; the narrower cone has the
        // larger number. A point at 0.8 lies (0.8 - 0.707) / (0.866 - 0.707), about 0.58 of the
        // way in, which is then raised to the falloff.
        cone.insert(cone.end(), {std::cos(l.theta * 0.5f), std::cos(l.phi * 0.5f), l.falloff, 0.0f});
        ++count;
    }
    glUniform1i(ff_location("light_count"), count);
    // Without lights the vectors are empty. The old values may stay in the program, as the
    // shader's loop ends at light_count.
    if (count) {
        glUniform4fv(ff_location("light_position"), count, position.data());
        glUniform4fv(ff_location("light_direction"), count, direction.data());
        glUniform4fv(ff_location("light_diffuse"), count, diffuse.data());
        glUniform4fv(ff_location("light_specular"), count, specular.data());
        glUniform4fv(ff_location("light_ambient"), count, ambient.data());
        glUniform4fv(ff_location("light_attenuation"), count, attenuation.data());
        glUniform4fv(ff_location("light_cone"), count, cone.data());
    }
    glUniform1i(ff_location("fog_enable"), states_[rs_fog_enable] != 0);
    glUniform1i(ff_location("fog_mode"),
                states_[rs_fog_enable]
                    ? static_cast<int>(states_[rs_fog_mode] ? states_[rs_fog_mode] : fog_linear)
                    : 0);
    glUniform1i(ff_location("range_fog"), states_[rs_range_fog] != 0);
    glUniform2f(ff_location("fog_range"), as_float(states_[rs_fog_start]), as_float(states_[rs_fog_end]));
    glUniform1f(ff_location("fog_density"), as_float(states_[rs_fog_density]));
    colour_of(states_[rs_fog_colour], c);
    glUniform4fv(ff_location("fog_colour"), 1, c);
    colour_of(states_[rs_texture_factor], c);
    glUniform4fv(ff_location("texture_factor"), 1, c);
    glUniform1i(ff_location("alpha_func"),
                states_[rs_alpha_test] ? static_cast<int>(states_[rs_alpha_func]) : 0);
    // Stays in 0 to 255 steps, not 0 to 1, because the shader rounds the pixel's alpha to the same
    // scale before comparing.
    glUniform1f(ff_location("alpha_ref"), static_cast<float>(states_[rs_alpha_ref] & 0xFF));
    glUniform4fv(ff_location("clip_plane"), 1, clip_plane_);
    glUniform1i(ff_location("clip_enabled"), (states_[rs_clip_plane_enable] & 1) != 0);
}

// Here the stored state meets GL: attributes from layout and streams, then the program and its
// uniforms, then the draw. The smallest index and the vertex count are not needed, as the GL call
// used takes no index range.
Gfx_status Gl_render_device::draw_indexed(int base_vertex, int, int, int start_index, int triangle_count) {
    if (!layout_ || !indices_ || !streams_[0].buffer || triangle_count <= 0 || start_index < 0)
        return Gfx_status::failed;
    // Must come before the attribute and index buffer calls, because GL records those in the bound
    // vertex array.
    glBindVertexArray(vertex_array_);
    // Attributes from the last layout would otherwise stay on and read buffers this draw does not
    // use.
    for (GLuint i = 0; i < 13; ++i)
        glDisableVertexAttribArray(i);
    for (const Gfx_vertex_element& e : layout_->elements()) {
        const int location = attribute_location(e.usage, e.usage_index);
        const Stream_binding& s = streams_[e.stream];
        // An element whose usage has no attribute, or whose stream has no buffer, is left out. The
        // shader then reads the attribute's constant value.
        if (location < 0 || !s.buffer) continue;
        glBindBuffer(GL_ARRAY_BUFFER, s.buffer->name);
        const GLuint l = static_cast<GLuint>(location);
        // Both offsets are in bytes: a stream offset of 256 and an element offset of 12 start
        // reading at 268.
        const void* offset = reinterpret_cast<const void*>(s.offset + static_cast<std::size_t>(e.offset));
        // Colours are four bytes in the order blue, green, red, alpha, which GL_BGRA puts right,
        // and normalising maps 255 to 1.0.
        if (e.type == et_colour)
            glVertexAttribPointer(l, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s.stride, offset);
        else
            glVertexAttribPointer(l,
                                  e.type == et_float2   ? 2
                                  : e.type == et_float3 ? 3
                                                        : 4,
                                  GL_FLOAT, GL_FALSE, s.stride, offset);
        // A divisor of 1 moves stream 1 on once per instance, not per vertex. The 0 has to be
        // written too, as the vertex array remembers the divisor of an earlier instanced draw.
        glVertexAttribDivisor(l, e.stream == 1 && instances_ > 0 ? 1 : 0);
        glEnableVertexAttribArray(l);
    }
    // Unfed colours read as opaque white, as Direct3D's default vertex colour.
    glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
    glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 0.0f);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->name);
    if (effect_program_) {
        // Binds again, at no cost when nothing changed, so that the glUniform calls below reach
        // this program.
        bind(effect_program_);
        GLint l = glGetUniformLocation(effect_program_, "gfx_alpha_func");
        if (l >= 0) glUniform1i(l, states_[rs_alpha_test] ? static_cast<int>(states_[rs_alpha_func]) : 0);
        l = glGetUniformLocation(effect_program_, "gfx_alpha_ref");
        if (l >= 0) glUniform1f(l, static_cast<float>(states_[rs_alpha_ref] & 0xFF));
        l = glGetUniformLocation(effect_program_, "gfx_clip_enabled");
        if (l >= 0) glUniform1i(l, (states_[rs_clip_plane_enable] & 1) != 0);
        l = glGetUniformLocation(effect_program_, "gfx_clip_plane");
        if (l >= 0) glUniform4fv(l, 1, clip_plane_);
        if (shader_anisotropy_) {
            const auto found = anisotropy_locations_.find(effect_program_);
            // The location is -1 when the program does not sample through the uniform. Otherwise
            // the whole array goes over, one value per texture unit.
            if (found != anisotropy_locations_.end() && found->second >= 0)
                glUniform1fv(found->second, gfx_max_texture_stages, unit_anisotropy_);
        }
        upload_effect_fog();
    } else {
        bind(ff_program_);
        upload_ff_uniforms();
    }
    // With an index buffer bound, GL reads this pointer as a byte offset. Indices are 16 bits
    // wide, so start_index 30 becomes byte 60.
    const void* first = reinterpret_cast<const void*>(static_cast<std::size_t>(start_index) * 2);
    if (instances_ > 0)
        glDrawElementsInstancedBaseVertex(GL_TRIANGLES, triangle_count * 3, GL_UNSIGNED_SHORT, first,
                                          instances_, base_vertex);
    else
        glDrawElementsBaseVertex(GL_TRIANGLES, triangle_count * 3, GL_UNSIGNED_SHORT, first, base_vertex);
    // Unbinding keeps index buffer bindings made elsewhere from being recorded in this vertex
    // array.
    glBindVertexArray(0);
    const GLenum error = glGetError();
    return error == GL_NO_ERROR        ? Gfx_status::ok
           : error == GL_OUT_OF_MEMORY ? Gfx_status::out_of_video_memory
                                       : Gfx_status::failed;
}

// The answer for a format and use is worked out once and then cached, because the attachment test
// creates and destroys GL objects.
bool Gl_render_device::supports_format(Gfx_texture_format format, Gfx_format_use use) {
    const auto key = std::make_pair(static_cast<int>(format), static_cast<int>(use));
    const auto cached = format_support_.find(key);
    if (cached != format_support_.end()) return cached->second;
    unsigned internal = 0;
    bool compressed = false;
    bool ok = gl_internal_format(format, internal, compressed);
    const bool depth = is_depth_format(format);
    if (ok && use == Gfx_format_use::srgb_read)
        ok = !depth && (format == tf_a8r8g8b8 || format == tf_x8r8g8b8 || compressed);
    else if (ok && use != Gfx_format_use::texture) {
        // Whether the format can be drawn into: try it once as an attachment.
        ok = !compressed && (depth == (use == Gfx_format_use::depth_stencil_texture));
        if (ok) {
            // Drains old errors, so that the glGetError in the verdict below speaks for this
            // attempt.
            while (glGetError() != GL_NO_ERROR) {
            }
            // The test binds its own framebuffer and texture, so the caller's are noted here and
            // bound again afterwards.
            GLint old_fb = 0, old_texture = 0;
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &old_fb);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &old_texture);
            GLuint fb = 0, texture = 0;
            glGenFramebuffers(1, &fb);
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            // A 4 by 4 image without data is enough. The format and type still have to suit the
            // internal format: GL accepts packed depth and stencil only as GL_DEPTH_STENCIL with
            // GL_UNSIGNED_INT_24_8.
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), 4, 4, 0,
                         !depth               ? GL_RGBA
                         : format == tf_d24s8 ? GL_DEPTH_STENCIL
                                              : GL_DEPTH_COMPONENT,
                         format == tf_d24s8 ? GL_UNSIGNED_INT_24_8 : GL_FLOAT, nullptr);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
            const GLenum attachment = !depth               ? GL_COLOR_ATTACHMENT0
                                      : format == tf_d24s8 ? GL_DEPTH_STENCIL_ATTACHMENT
                                                           : GL_DEPTH_ATTACHMENT;
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
            // There is no colour attachment here, and a framebuffer whose draw buffer names a
            // missing one can count as incomplete.
            if (depth) glDrawBuffer(GL_NONE);
            ok = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                 glGetError() == GL_NO_ERROR;
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(old_fb));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(old_texture));
            glDeleteTextures(1, &texture);
            glDeleteFramebuffers(1, &fb);
        }
    }
    format_support_[key] = ok;
    return ok;
}

std::unique_ptr<Gfx_effect> Gl_render_device::create_effect(
    const char* path, const std::vector<std::pair<std::string, std::string>>& macros, std::string& error) {
    // Binary mode keeps the text as it is in the file, without line-end conversion.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::string(path) + ": cannot be opened";
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    Effect_source source;
    if (!parse_effect_file(text.str(), source, error)) {
        error = std::string(path) + ": " + error;
        return nullptr;
    }
    auto effect = std::make_unique<Gl_effect>(*this, life_);
    for (const Effect_parameter_decl& d : source.parameters) {
        Gl_parameter p;
        p.decl = d;
        // The stores get their full size here, zeroed, and the setters never resize them. A
        // texture parameter gets neither store.
        if (d.integer)
            p.ints.assign(static_cast<std::size_t>(d.floats * d.count), 0);
        else if (d.unit < 0)
            p.floats.assign(static_cast<std::size_t>(d.floats * d.count), 0.0f);
        effect->parameters.push_back(std::move(p));
    }
    // Techniques that share both stages share one program.
    std::map<std::pair<int, int>, int> linked;
    for (const Effect_technique_decl& t : source.techniques) {
        // Two techniques with vertex stage 0 and fragment stage 1 have the same key: the first
        // links the program, the second takes over its index.
        const auto key = std::make_pair(t.vertex, t.fragment);
        auto found = linked.find(key);
        if (found == linked.end()) {
            std::string log;
            const GLuint name =
                link_program(effect_stage_source(source, true, t.vertex, macros, shader_anisotropy_),
                             effect_stage_source(source, false, t.fragment, macros, shader_anisotropy_), log);
            if (!name) {
                // GL names lines "0:LINE(COLUMN)" or "0(LINE)": with the #line markers these are file lines.
                error = std::string(path) + ": technique \"" + t.name + "\" (line " + std::to_string(t.line) +
                        "): " + log;
                // Programs linked for earlier techniques are already in the effect, so destroying
                // it here deletes them.
                return nullptr;
            }
            Gl_program program;
            program.name = name;
            // The sampler uniforms are set through glUniform1i, which needs the program in use.
            glUseProgram(name);
            for (const Gl_parameter& p : effect->parameters) {
                const GLint l = glGetUniformLocation(name, p.decl.name.c_str());
                program.locations.push_back(l);
                // A sampler's unit is fixed by its declaration, so it is set once here; upload()
                // later only changes what is bound to that unit.
                if (p.decl.unit >= 0 && l >= 0) glUniform1i(l, p.decl.unit);
            }
            // Zero matches no version, so the first pass sends each parameter the program uses.
            program.uploaded.assign(effect->parameters.size(), 0);
            if (shader_anisotropy_)
                anisotropy_locations_[name] = glGetUniformLocation(name, "gfx_anisotropy");
            found = linked.emplace(key, static_cast<int>(effect->programs.size())).first;
            effect->programs.push_back(program);
        }
        effect->technique_names.push_back(t.name);
        effect->technique_programs.push_back(found->second);
    }
    // The loop switched programs without bind(). Putting back the one bound_ names keeps the next
    // bind() from skipping a switch that is needed.
    glUseProgram(bound_);
    return effect;
}

} // namespace

// The GL context must be current, and the device relies on it for its whole life. Returns null
// with not_available when the fixed-function program does not build; depth_bits scales the depth
// bias.
std::unique_ptr<Gfx_render_device> create_gl_render_device(Gfx_texture_device&, int depth_bits,
                                                           Gfx_status& status) {
    auto device = std::make_unique<Gl_render_device>(depth_bits);
    if (!device->ready()) {
        status = Gfx_status::not_available;
        return nullptr;
    }
    status = Gfx_status::ok;
    return device;
}

} // namespace platform
