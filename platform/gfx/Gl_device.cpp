// The OpenGL 3.3 core backend. A device draws into its own framebuffer object (the back buffer, with
// the asked-for multisampling and depth-stencil format) and presents by copying it into the window.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gl_internal.h"
#include "platform/gfx/Gl_video_memory.h"

#include "platform/window/Window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <stb_easy_font.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

// Gives the engine a graphics system over OpenGL 3.3: it probes a hidden window for the limits,
// lists one adapter per display, and makes devices that draw into an offscreen back buffer.
// Control runs from create_gl_system to create_device, whose build step sets the window mode,
// makes the framebuffer and thereby readies clearing, drawing, presenting and reading back. With
// two or more samples the back buffer is first resolved into a single-sample copy. Fonts share a
// small token with their device, so they can tell when its GL context is gone. Callers count rows
// from the top while GL counts from the bottom, so viewport, clear and read-back convert between
// the two.
Gfx_format format_of_bits(int bits) {
    return bits == 16 ? Gfx_format::r5g6b5 : Gfx_format::x8r8g8b8;
}

// The result picks both the storage and the attachment point in build_back_buffer, so a new packed
// depth-stencil format has to be handled there too. Formats without a case of their own get the
// packed 24-bit depth and 8-bit stencil buffer.
GLenum depth_internal_format(Gfx_format f) {
    switch (f) {
    case Gfx_format::d16:
    case Gfx_format::d16_lockable:
    case Gfx_format::d15s1:
        return GL_DEPTH_COMPONENT16;
    case Gfx_format::d24x8:
        return GL_DEPTH_COMPONENT24;
    case Gfx_format::d32:
        return GL_DEPTH_COMPONENT32F;
    default:
        return GL_DEPTH24_STENCIL8;
    }
}

bool has_stencil(Gfx_format f) {
    return f == Gfx_format::d24s8 || f == Gfx_format::d24x4s4 || f == Gfx_format::d15s1;
}

// Returns 0 when either shader fails to compile or the program fails to link, with nothing left
// behind. Needs a current context, and the caller owns the program.
GLuint compile_program(const char* vertex_source, const char* fragment_source) {
    auto compile = [](GLenum kind, const char* source) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glDeleteShader(shader);
            return GLuint(0);
        }
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex_source);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source);
    GLuint program = 0;
    // Linking is tried with both shaders present; if one failed, program stays 0 and the other
    // shader is still deleted below.
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // The program keeps its attached shaders alive, so deleting them here just drops these names;
    // GL frees them together with the program.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return program;
}

class Gl_system;
// Declared ahead because Gl_font keeps a reference to its device, while Gl_device is defined after
// it.
class Gl_device;

// Debugging text from the stb "easy font" outlines: quads in pixel coordinates, drawn in one colour.
// What a device's objects share with it: whether it still lives, and how many of them do.
struct Device_token {
    // Cleared first thing in the device's destructor; fonts look at it before they touch the
    // device or GL.
    bool alive = true;
    // Raised and lowered by the Gl_font constructor and destructor, and reported by
    // live_object_count.
    int live_objects = 0;
};

// A font may outlive its device: it then draws nothing and leaves its GL names alone, but
// text_width and line_height still work because they need no context.
class Gl_font : public Gfx_font {
  public:
    Gl_font(Gl_device& device, std::shared_ptr<Device_token> token, GLuint program, int scale);
    ~Gl_font() override;
    int draw_text(int x, int y, std::uint32_t colour, std::string_view text) override;
    int text_width(std::string_view text) override;
    int line_height() const override { return 12 * scale_; }

  private:
    // Dangles once the device is destroyed, so use it only after checking token_->alive.
    Gl_device& device_;
    std::shared_ptr<Device_token> token_;
    // Borrowed from the device, which shares it among its fonts and deletes it; the vertex array
    // and buffer below belong to this font.
    GLuint program_;
    GLuint vertex_array_ = 0;
    GLuint buffer_ = 0;
    int scale_;
};

// Takes over the GL context it is given and deletes it in its destructor, also when build fails.
// The window and its owner are borrowed and must outlive the device.
class Gl_device : public Gfx_device {
  public:
    // Makes no GL calls; build has to succeed before the device is used.
    Gl_device(SDL_Window* window, Window& owner, SDL_GLContext context, const Gfx_caps& caps)
        : window_(window), owner_(owner), context_(context), caps_(caps) {}
    ~Gl_device() override;

    // Makes the back buffer and the shared objects; the device's status.
    Gfx_status build(const Gfx_present_params& params);

    void make_current() override { SDL_GL_MakeCurrent(window_, context_); }
    void release_current() override { SDL_GL_MakeCurrent(window_, nullptr); }
    Gfx_status test_cooperative_level() override { return Gfx_status::ok; }
    Gfx_status reset(const Gfx_present_params& params) override;
    // Binds the drawing frame again because present, read-back and text drawing each leave some
    // other or the plain back buffer binding behind.
    Gfx_status begin_scene() override {
        glBindFramebuffer(GL_FRAMEBUFFER, drawing_frame());
        return Gfx_status::ok;
    }
    Gfx_status end_scene() override { return Gfx_status::ok; }
    Gfx_status clear(unsigned flags, std::uint32_t colour, float depth, std::uint32_t stencil) override;
    Gfx_status set_viewport(const Gfx_viewport& viewport) override;
    // Clears the 2D binding of that stage and leaves unit 0 active, whichever unit was active
    // before. The stage is not range-checked, so it must be a valid unit index.
    void unbind_texture(int stage) override {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    void unbind_shaders() override { glUseProgram(0); }
    void unbind_vertex_input() override { glBindVertexArray(0); }
    Gfx_status present() override;
    Gfx_surface_desc back_buffer_desc() const override {
        return Gfx_surface_desc{params_.back_buffer_width, params_.back_buffer_height,
                                params_.back_buffer_format, params_.multisample_type,
                                params_.multisample_quality};
    }
    const Gfx_caps& caps() const override { return caps_; }
    Gfx_status read_back_buffer(Gfx_image& image) override;
    std::unique_ptr<Gfx_font> create_font(const char* face, int points, bool bold) override;
    int live_object_count() const override { return token_->live_objects; }

    // Goes to the back buffer even while the texture device has a target of its own; draw_text
    // relies on this, whereas scene drawing and clears go through drawing_frame.
    void bind_back_buffer() { glBindFramebuffer(GL_FRAMEBUFFER, frame_); }
    // The back buffer, or the target the texture device draws into.
    GLuint drawing_frame() const {
        // A framebuffer of 0 in the shared draw target means that no texture target is set, so the
        // back buffer is used.
        const Gl_draw_target& target = gl_draw_target();
        return target.framebuffer ? static_cast<GLuint>(target.framebuffer) : frame_;
    }

  private:
    Gfx_status build_back_buffer();
    void release_back_buffer();
    // The single-sample copy of the back buffer: the back buffer itself, or its resolved copy.
    GLuint resolved_frame();
    Gfx_status apply_window_mode(const Gfx_present_params& params);

    SDL_Window* window_;
    Window& owner_;
    SDL_GLContext context_;
    Gfx_caps caps_;
    // The parameters in force, with a width or height of zero or less already replaced by the
    // window's drawable size.
    Gfx_present_params params_;
    // Kept in the caller's terms, with y counted from the top; clear reads it to limit the area it
    // covers.
    Gfx_viewport viewport_;
    // GL names, 0 when not made. The depth buffer exists only if auto_depth_stencil was asked for,
    // and clear skips depth and stencil without it.
    GLuint frame_ = 0, colour_ = 0, depth_ = 0;
    // Made only for two or more samples; resolved_frame takes a 0 here to mean that the back
    // buffer can be read directly.
    GLuint resolve_frame_ = 0, resolve_colour_ = 0;
    // Compiled by the first create_font and kept across reset, since release_back_buffer does not
    // touch it.
    GLuint font_program_ = 0;
    std::shared_ptr<Device_token> token_ = std::make_shared<Device_token>();
    // Whether this device put the window into fullscreen; the destructor then takes it out again.
    bool fullscreen_ = false;
};

// Adapter numbers are display indexes. The adapter list is a snapshot from start-up, while
// current_display_mode asks the window system afresh and checks the index against the present
// displays.
class Gl_system : public Gfx_system {
  public:
    Gl_system(Window_system& windows, std::vector<Gfx_adapter_info> adapters, const Gfx_caps& caps)
        : windows_(windows), adapters_(std::move(adapters)), caps_(caps) {}

    const std::vector<Gfx_adapter_info>& adapters() const override { return adapters_; }

    Gfx_status current_display_mode(int adapter, Gfx_display_mode& mode) const override {
        const std::vector<Display_info> displays = windows_.displays();
        if (adapter < 0 || adapter >= static_cast<int>(displays.size())) return Gfx_status::failed;
        const Display_mode& d = displays[adapter].desktop;
        mode = Gfx_display_mode{d.width, d.height, d.refresh_rate, format_of_bits(d.bits)};
        return Gfx_status::ok;
    }

    // Refuses a bad adapter, device type or sample count as not_available; a window without OpenGL
    // support or a failed context gives failed. Past that point the status is whatever build
    // returns.
    std::unique_ptr<Gfx_device> create_device(int adapter, Gfx_device_type type, Window& window,
                                              Gfx_vertex_processing, const Gfx_present_params& params,
                                              Gfx_status& status) override {
        status = Gfx_status::not_available;
        if (type != Gfx_device_type::hardware || adapter < 0 || adapter >= static_cast<int>(adapters_.size()))
            return nullptr;
        if (params.multisample_type < 0 || params.multisample_type > caps_.max_samples) return nullptr;
        SDL_Window* sdl_window = static_cast<SDL_Window*>(window.native_handle());
        // SDL can make a GL context only for a window created with the OpenGL flag, so this is
        // checked before trying.
        if (!sdl_window || !(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_OPENGL)) {
            status = Gfx_status::failed;
            return nullptr;
        }
        SDL_GLContext context = SDL_GL_CreateContext(sdl_window);
        if (!context) {
            status = Gfx_status::failed;
            return nullptr;
        }
        // The device owns the context from here on, so the early return below also deletes it,
        // through the destructor.
        auto device = std::make_unique<Gl_device>(sdl_window, window, context, caps_);
        status = device->build(params);
        if (status != Gfx_status::ok) return nullptr;
        return device;
    }

  private:
    Window_system& windows_;
    std::vector<Gfx_adapter_info> adapters_;
    Gfx_caps caps_;
};

// Generates GL names, so the device's context must be current.
Gl_font::Gl_font(Gl_device& device, std::shared_ptr<Device_token> token, GLuint program, int scale)
    : device_(device), token_(std::move(token)), program_(program), scale_(scale) {
    glGenVertexArrays(1, &vertex_array_);
    glGenBuffers(1, &buffer_);
    ++token_->live_objects;
}

Gl_font::~Gl_font() {
    // Counted down before the alive check, so the shared count stays right even when the device
    // went first.
    --token_->live_objects;
    if (!token_->alive) return; // the context and its objects are gone already
    glDeleteBuffers(1, &buffer_);
    glDeleteVertexArrays(1, &vertex_array_);
}

int Gl_font::text_width(std::string_view text) {
    // A string_view need not end in a zero, which the stb functions expect, so the text is copied.
    const std::string s(text);
    return stb_easy_font_width(const_cast<char*>(s.c_str())) * scale_;
}

// Returns the x where the text ends, even when nothing is drawn, so callers can go on from there.
// The text is built as triangles on the CPU and drawn over the back buffer, with the GL state it
// disturbs saved around the draw.
int Gl_font::draw_text(int x, int y, std::uint32_t colour, std::string_view text) {
    const std::string s(text);
    const int end = x + text_width(text);
    if (s.empty() || !token_->alive) return end;
    // The outlines of about 270 characters fit in 64 KiB: longer texts are drawn in pieces.
    std::vector<char> quads(65536);
    const int quad_count = stb_easy_font_print(0.0f, 0.0f, const_cast<char*>(s.c_str()), nullptr,
                                               quads.data(), static_cast<int>(quads.size()));
    // Must match the 16-byte vertex that stb_easy_font writes: three floats and four colour bytes.
    // The colour bytes go unused, as the shader takes one colour for the whole text.
    struct Vertex {
        float x, y, z;
        unsigned char c[4];
    };
    const Vertex* v = reinterpret_cast<const Vertex*>(quads.data());
    std::vector<float> triangles;
    // Each quad becomes two triangles: six corners of two floats, so 12 floats.
    triangles.reserve(static_cast<std::size_t>(quad_count) * 12);
    // Splits a quad with corners 0 to 3 along its diagonal from 0 to 2, because core profile GL
    // cannot draw quads.
    static constexpr int corners[6] = {0, 1, 2, 0, 2, 3};
    for (int q = 0; q < quad_count; ++q)
        for (int k : corners) {
            // Scaling applies to the outline and not to the origin: with x = 10 and scale 2, an
            // outline point at 3 lands on pixel 16.
            triangles.push_back(static_cast<float>(x) + v[q * 4 + k].x * static_cast<float>(scale_));
            triangles.push_back(static_cast<float>(y) + v[q * 4 + k].y * static_cast<float>(scale_));
        }
    const Gfx_surface_desc desc = device_.back_buffer_desc();
    // The scene's state has to be read before the changes below, or there would be nothing to put
    // back afterwards.
    GLint old_viewport[4];
    glGetIntegerv(GL_VIEWPORT, old_viewport);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean cull = glIsEnabled(GL_CULL_FACE);
    GLint old_program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &old_program);
    GLint old_array = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &old_array);

    device_.bind_back_buffer();
    // The shader maps pixels by the whole back buffer's size, so the viewport must cover all of
    // it, whatever part the scene was drawing to.
    glViewport(0, 0, desc.width, desc.height);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(program_);
    glUniform2f(glGetUniformLocation(program_, "screen"), static_cast<float>(desc.width),
                static_cast<float>(desc.height));
    // The colour comes as 0xAARRGGBB and the shader wants red, green, blue, alpha: 0x80FF0000
    // gives (1, 0, 0, 0.5), half-transparent red.
    glUniform4f(glGetUniformLocation(program_, "colour"), static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
    glBindVertexArray(vertex_array_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles.size() * sizeof(float)), triangles.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size() / 2));

    glBindVertexArray(static_cast<GLuint>(old_array));
    glUseProgram(static_cast<GLuint>(old_program));
    // Blending was switched on and the depth test and culling off, so each needs undoing only if
    // it was the other way before.
    if (!blend) glDisable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);
    glViewport(old_viewport[0], old_viewport[1], old_viewport[2], old_viewport[3]);
    return end;
}

Gl_device::~Gl_device() {
    // Set before any GL object goes, so that fonts destroyed later do not delete names in a dead
    // context.
    token_->alive = false;
    // Deleting GL objects needs this context current, and the device may be destroyed while
    // another one is.
    make_current();
    release_back_buffer();
    if (font_program_) glDeleteProgram(font_program_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    if (fullscreen_) owner_.set_fullscreen(false, nullptr);
}

// fullscreen_ changes only after the window has followed, so a failure leaves it telling the real
// state. Going windowed when already windowed does not touch the window.
Gfx_status Gl_device::apply_window_mode(const Gfx_present_params& params) {
    if (params.windowed) {
        if (fullscreen_ && !owner_.set_fullscreen(false, nullptr)) return Gfx_status::failed;
        fullscreen_ = false;
        return Gfx_status::ok;
    }
    // The window system wants a colour depth in bits: 16 for r5g6b5 and 32 for the other formats.
    const Display_mode mode{params.back_buffer_width, params.back_buffer_height,
                            params.fullscreen_refresh_rate,
                            params.back_buffer_format == Gfx_format::r5g6b5 ? 16 : 32};
    if (!owner_.set_fullscreen(true, &mode)) return Gfx_status::not_available;
    fullscreen_ = true;
    return Gfx_status::ok;
}

// Relies on the context being current, which SDL_GL_CreateContext has just seen to. The size is
// settled before the window mode, since a fullscreen mode is chosen by it.
Gfx_status Gl_device::build(const Gfx_present_params& params) {
    params_ = params;
    if (params_.back_buffer_width <= 0 || params_.back_buffer_height <= 0)
        SDL_GL_GetDrawableSize(window_, &params_.back_buffer_width, &params_.back_buffer_height);
    const Gfx_status mode = apply_window_mode(params_);
    if (mode != Gfx_status::ok) return mode;
    SDL_GL_SetSwapInterval(params_.present_interval == Gfx_present_interval::one ? 1 : 0);
    viewport_ = Gfx_viewport{0, 0, params_.back_buffer_width, params_.back_buffer_height, 0.0f, 1.0f};
    return build_back_buffer();
}

// Expects the old buffers to be released, as it overwrites their names. On failure it releases
// what it made and tells lack of memory from an unsupported combination; on success the back
// buffer stays bound.
Gfx_status Gl_device::build_back_buffer() {
    const int w = std::max(params_.back_buffer_width, 1);
    const int h = std::max(params_.back_buffer_height, 1);
    // Types 0 and 1 both mean no multisampling, and storage with 0 samples is plain single-sample
    // storage. A type of 4 asks for 4 samples.
    const GLsizei samples = params_.multisample_type >= 2 ? params_.multisample_type : 0;
    glGenFramebuffers(1, &frame_);
    glBindFramebuffer(GL_FRAMEBUFFER, frame_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    if (params_.auto_depth_stencil) {
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples,
                                         depth_internal_format(params_.depth_stencil_format), w, h);
        // A packed format has to go to the combined attachment for its stencil part to be usable;
        // a depth-only one goes to the depth attachment.
        const GLenum attachment = depth_internal_format(params_.depth_stencil_format) == GL_DEPTH24_STENCIL8
                                      ? GL_DEPTH_STENCIL_ATTACHMENT
                                      : GL_DEPTH_ATTACHMENT;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depth_);
    }
    const GLenum complete = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (samples > 0 && complete == GL_FRAMEBUFFER_COMPLETE) {
        glGenFramebuffers(1, &resolve_frame_);
        glBindFramebuffer(GL_FRAMEBUFFER, resolve_frame_);
        glGenRenderbuffers(1, &resolve_colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, resolve_colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolve_colour_);
    }
    // This checks whichever framebuffer is bound, which is the resolve one if it was just made.
    // Without it the value is set to complete, and the first check alone decides.
    const GLenum resolve_complete = resolve_frame_ ? glCheckFramebufferStatus(GL_FRAMEBUFFER)
                                                   : static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE);
    glBindFramebuffer(GL_FRAMEBUFFER, frame_);
    // Read before the release below, so that the reason still belongs to the allocation.
    const GLenum error = glGetError();
    if (complete != GL_FRAMEBUFFER_COMPLETE || resolve_complete != GL_FRAMEBUFFER_COMPLETE) {
        release_back_buffer();
        return error == GL_OUT_OF_MEMORY ? Gfx_status::out_of_video_memory : Gfx_status::not_available;
    }
    return Gfx_status::ok;
}

// Needs the context current. Names are set to 0 after deletion, so a second call does nothing and
// later tests of resolve_frame_ or depth_ see the true state.
void Gl_device::release_back_buffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (GLuint* f : {&frame_, &resolve_frame_})
        if (*f) glDeleteFramebuffers(1, f), *f = 0;
    for (GLuint* r : {&colour_, &depth_, &resolve_colour_})
        if (*r) glDeleteRenderbuffers(1, r), *r = 0;
}

// Takes new parameters without losing the context, the font program or the fonts. A refused sample
// count or window mode returns while the old back buffer and params_ are still in place; after
// that the old buffers are gone, whatever build_back_buffer returns.
Gfx_status Gl_device::reset(const Gfx_present_params& params) {
    Gfx_present_params next = params;
    if (next.back_buffer_width <= 0 || next.back_buffer_height <= 0)
        SDL_GL_GetDrawableSize(window_, &next.back_buffer_width, &next.back_buffer_height);
    if (next.multisample_type < 0 || next.multisample_type > caps_.max_samples)
        return Gfx_status::not_available;
    const Gfx_status mode = apply_window_mode(next);
    if (mode != Gfx_status::ok) return mode;
    release_back_buffer();
    params_ = next;
    SDL_GL_SetSwapInterval(params_.present_interval == Gfx_present_interval::one ? 1 : 0);
    viewport_ = Gfx_viewport{0, 0, params_.back_buffer_width, params_.back_buffer_height, 0.0f, 1.0f};
    return build_back_buffer();
}

Gfx_status Gl_device::clear(unsigned flags, std::uint32_t colour, float depth, std::uint32_t stencil) {
    // A clear ignores the write masks the render states set, and leaves them as they were.
    GLboolean colour_mask[4], depth_mask = GL_TRUE;
    GLint stencil_mask = 0;
    glGetBooleanv(GL_COLOR_WRITEMASK, colour_mask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
    // Gathers the buffers to clear. A write mask is opened only together with its bit here, so the
    // early return for an empty mask has nothing to restore.
    GLbitfield mask = 0;
    if (flags & clear_target) {
        glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(colour & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & clear_depth) && depth_) {
        glClearDepth(depth);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & clear_stencil) && depth_ && has_stencil(params_.depth_stencil_format)) {
        glClearStencil(static_cast<GLint>(stencil));
        glStencilMask(0xFFFFFFFFu);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (!mask) return Gfx_status::ok;
    // A clear covers the viewport only.
    glBindFramebuffer(GL_FRAMEBUFFER, drawing_frame());
    // glClear ignores the viewport but obeys the scissor box, so the box stands in for the
    // viewport and is put back after the clear.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glEnable(GL_SCISSOR_TEST);
    const Gl_draw_target& target = gl_draw_target();
    const int height = target.framebuffer ? target.height : params_.back_buffer_height;
    // Flips y to the lower edge counted from the bottom: in a target 600 high, a viewport at y =
    // 100 with height 200 starts at 600 - 100 - 200 = 300.
    glScissor(viewport_.x, height - viewport_.y - viewport_.height, viewport_.width, viewport_.height);
    glClear(mask);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissor) glDisable(GL_SCISSOR_TEST);
    glColorMask(colour_mask[0], colour_mask[1], colour_mask[2], colour_mask[3]);
    glDepthMask(depth_mask);
    glStencilMask(static_cast<GLuint>(stencil_mask));
    return Gfx_status::ok;
}

// A negative size is refused and the old viewport kept. The flip uses the height of the target set
// at this moment, so set the viewport again after switching to a target of another height.
Gfx_status Gl_device::set_viewport(const Gfx_viewport& viewport) {
    if (viewport.width < 0 || viewport.height < 0) return Gfx_status::failed;
    viewport_ = viewport;
    // Rows count from the top here and from the bottom in GL.
    const Gl_draw_target& target = gl_draw_target();
    const int height = target.framebuffer ? target.height : params_.back_buffer_height;
    glViewport(viewport.x, height - viewport.y - viewport.height, viewport.width, viewport.height);
    glDepthRange(viewport.min_z, viewport.max_z);
    return Gfx_status::ok;
}

// Leaves the read and draw bindings changed if it had to resolve, so callers bind what they need
// afterwards. The blit keeps the size, since a multisampled source cannot be stretched while it is
// resolved.
GLuint Gl_device::resolved_frame() {
    if (!resolve_frame_) return frame_;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_frame_);
    glBlitFramebuffer(0, 0, params_.back_buffer_width, params_.back_buffer_height, 0, 0,
                      params_.back_buffer_width, params_.back_buffer_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return resolve_frame_;
}

// Framebuffer 0 is the window. Both sides count rows from the bottom, so the picture is copied
// without a flip.
Gfx_status Gl_device::present() {
    const GLuint source = resolved_frame();
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The window may differ in size from the back buffer; equal sizes copy pixel for pixel, others
    // are stretched with smoothing.
    const bool same_size = width == params_.back_buffer_width && height == params_.back_buffer_height;
    glBlitFramebuffer(0, 0, params_.back_buffer_width, params_.back_buffer_height, 0, 0, width, height,
                      GL_COLOR_BUFFER_BIT, same_size ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window_);
    // The next draws would otherwise go to the window's own framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, frame_);
    return glGetError() == GL_OUT_OF_MEMORY ? Gfx_status::out_of_video_memory : Gfx_status::ok;
}

// The image is changed only after the read has succeeded. Pixels come as four bytes each, top row
// first.
Gfx_status Gl_device::read_back_buffer(Gfx_image& image) {
    const int w = params_.back_buffer_width;
    const int h = params_.back_buffer_height;
    if (w <= 0 || h <= 0) return Gfx_status::failed;
    const GLuint source = resolved_frame();
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_FRAMEBUFFER, frame_);
    if (glGetError() != GL_NO_ERROR) return Gfx_status::failed;
    image.width = w;
    image.height = h;
    image.rgba.resize(rows.size());
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    // GL delivers the bottom row first, so rows are copied in reverse: with h = 3, output row 0
    // comes from row 2.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * stride,
                    rows.data() + static_cast<std::size_t>(h - 1 - y) * stride, stride);
    return Gfx_status::ok;
}

// Face and weight are ignored, as there is a single outline font. Returns null if the program
// cannot be built; font_program_ then stays 0 and the next call tries again.
std::unique_ptr<Gfx_font> Gl_device::create_font(const char*, int points, bool) {
    if (!font_program_) {
        // The vertex shader turns pixels into clip coordinates with y pointing down: on an 800 by
        // 600 screen, (0, 0) becomes (-1, 1), the top left corner, and (400, 300) the centre.
        font_program_ = compile_program("#version 330 core\n"
                                        "layout(location = 0) in vec2 position;\n"
                                        "uniform vec2 screen;\n"
                                        "void main() { gl_Position = vec4(position.x / screen.x * 2.0 - 1.0, "
                                        "1.0 - position.y / screen.y * 2.0, "
                                        "0.0, 1.0); }\n",
                                        "#version 330 core\n"
                                        "uniform vec4 colour;\n"
                                        "out vec4 result;\n"
                                        "void main() { result = colour; }\n");
        if (!font_program_) return nullptr;
    }
    // The outline font is about 9 points tall; larger sizes draw it scaled by whole steps.
    return std::make_unique<Gl_font>(*this, token_, font_program_, std::max(1, (points + 4) / 9));
}

} // namespace

// SDL reads these attributes when a window and its context are created, so this has to run before
// either.
void request_gl_window_framebuffer() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // The window needs no depth, stencil or samples, because it only receives the finished
    // picture; the device's back buffer has its own.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
}

// Null with not_available if the window system is not SDL, no context can be made, or there is no
// display.
std::unique_ptr<Gfx_system> create_gl_system(Window_system& windows, Gfx_status& status) {
    status = Gfx_status::not_available;
    // create_device casts the native window handle to an SDL window, so other window systems
    // cannot be served.
    if (std::string(windows.name()) != "sdl") return nullptr;
    request_gl_window_framebuffer();
    // A hidden window and context tell what the GL implementation offers.
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe) return nullptr;
    // Creating the context also makes it current, which the queries below depend on.
    SDL_GLContext context = SDL_GL_CreateContext(probe);
    if (!context) {
        SDL_DestroyWindow(probe);
        return nullptr;
    }
    Gfx_caps caps;
    GLint value = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &value);
    caps.max_samples = value;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    caps.max_texture_size = value;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &value);
    caps.max_streams = value;
    caps.vertex_shader_version = caps.pixel_shader_version = 0x300;
    caps.stream_offset = true;
    caps.pixel_shader_temporaries = 32;
    caps.arbitrary_swizzle = caps.gradient_instructions = caps.predication = true;
    caps.no_dependent_read_limit = caps.no_texture_instruction_limit = true;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Copied into strings because the text GL returns belongs to the context, which is deleted
    // before the adapters are filled in.
    const std::string description = renderer ? renderer : "OpenGL";
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const std::string driver_version = version ? version : "";
    const std::int64_t video_memory = gl_video_memory_bytes(probe);
    SDL_GL_MakeCurrent(probe, nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(probe);

    // Offers 0 for none, then powers of two up to 16 or the GL limit: a limit of 8 gives 0, 2, 4,
    // 8.
    std::vector<int> sample_counts = {0};
    for (int n = 2; n <= 16 && n <= caps.max_samples; n *= 2)
        sample_counts.push_back(n);

    std::vector<Gfx_adapter_info> adapters;
    const std::vector<Display_info> displays = windows.displays();
    // One GL implementation serves every display, so the adapters differ in their number, modes
    // and formats but share description, memory and limits.
    for (int i = 0; i < static_cast<int>(displays.size()); ++i) {
        Gfx_adapter_info adapter;
        adapter.ordinal = i;
        adapter.description = description;
        adapter.driver_version = driver_version;
        adapter.video_memory_bytes = video_memory;
        std::vector<Gfx_format> fullscreen_formats;
        for (const Display_mode& m : displays[i].modes) {
            const Gfx_format f = format_of_bits(m.bits);
            // Display modes are all kept, while the formats are gathered without duplicates, so
            // that each yields one fullscreen combination.
            adapter.display_modes.push_back(Gfx_display_mode{m.width, m.height, m.refresh_rate, f});
            if (std::find(fullscreen_formats.begin(), fullscreen_formats.end(), f) ==
                fullscreen_formats.end())
                fullscreen_formats.push_back(f);
        }
        Gfx_device_info device;
        device.type = Gfx_device_type::hardware;
        device.caps = caps;
        Gfx_device_combo combo;
        combo.depth_stencil_formats = {Gfx_format::d24s8, Gfx_format::d24x8, Gfx_format::d16};
        combo.multisample_types = sample_counts;
        // One quality level for each sample count; this list runs parallel to multisample_types
        // and must stay as long.
        combo.multisample_qualities.assign(sample_counts.size(), 1);
        combo.vertex_processing_types = {Gfx_vertex_processing::hardware};
        combo.present_intervals = {Gfx_present_interval::immediate, Gfx_present_interval::one};
        combo.windowed = true;
        // The windowed combination uses the desktop's format. The same object is then changed and
        // copied again for each fullscreen format, so what was set above carries over.
        combo.adapter_format = combo.back_buffer_format = format_of_bits(displays[i].desktop.bits);
        device.combos.push_back(combo);
        combo.windowed = false;
        for (Gfx_format f : fullscreen_formats) {
            combo.adapter_format = combo.back_buffer_format = f;
            device.combos.push_back(combo);
        }
        adapter.devices.push_back(device);
        adapters.push_back(adapter);
    }
    if (adapters.empty()) return nullptr;
    status = Gfx_status::ok;
    return std::make_unique<Gl_system>(windows, std::move(adapters), caps);
}

} // namespace platform
