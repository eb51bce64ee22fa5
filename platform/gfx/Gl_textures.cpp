// Textures and render targets on the GL context current on the calling thread. Every call leaves the
// context's bindings (framebuffers, the active unit and its textures, scissor and colour mask) as it
// found them, so the device code that tracks them is never fooled.
#include "platform/gfx/Gfx_textures.h"
#include "platform/gfx/Gl_internal.h"
#include "platform/system/Work_progress.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The three values glTexImage2D needs to describe one engine format. For block-compressed formats
// only internal is filled in; format and type stay 0, because glCompressedTexImage2D takes
// neither.
struct Gl_format {
    GLenum internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool compressed = false;
};

// Maps an engine format to its GL triple by a plain switch, and returns false with out untouched
// for a format it does not list. The create calls turn that false into not_available, so a new
// format needs its case here before it can be created.
bool gl_format_of(std::int32_t format, Gl_format& out) {
    switch (format) {
    case tf_a8r8g8b8:
        // GL_BGRA with the reversed packed type reads each pixel as one 32-bit word with alpha in
        // the top byte and blue in the lowest. The word 0x80FF0000 is therefore red 255, green 0,
        // blue 0, alpha 128, whatever the byte order of the machine.
        out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
        return true;
    case tf_x8r8g8b8:
        // Same word layout as above, but GL_RGB8 stores no alpha, so the top byte is dropped on
        // upload and the texture samples with alpha 1.
        out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
        return true;
    case tf_r5g6b5:
        out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        return true;
    case tf_g16r16:
        out = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
        return true;
    case tf_a16b16g16r16:
        out = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
        return true;
    case tf_r16f:
        out = {GL_R16F, GL_RED, GL_HALF_FLOAT};
        return true;
    case tf_g16r16f:
        out = {GL_RG16F, GL_RG, GL_HALF_FLOAT};
        return true;
    case tf_a16b16g16r16f:
        out = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        return true;
    case tf_r32f:
        out = {GL_R32F, GL_RED, GL_FLOAT};
        return true;
    case tf_g32r32f:
        out = {GL_RG32F, GL_RG, GL_FLOAT};
        return true;
    case tf_a32b32g32r32f:
        out = {GL_RGBA32F, GL_RGBA, GL_FLOAT};
        return true;
    case tf_d16:
        // Depth formats are refused by create_texture, so this format and type pair is used only
        // when storage is allocated without pixels. It must still be a depth pair, since GL
        // rejects a colour format for a depth texture even when the data pointer is null.
        out = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
        return true;
    case tf_d24x8:
        out = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
        return true;
    case tf_d32:
        out = {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
        return true;
    case tf_d24s8:
        out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
        return true;
    case tf_dxt1:
        // The fourth value marks the format as compressed. That sends create_texture down the
        // compressed upload path and makes create_render_texture and create_surface refuse it.
        out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
        return true;
    case tf_dxt3:
        out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
        return true;
    case tf_dxt5:
        out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
        return true;
    default:
        return false;
    }
}

GLenum depth_attachment_of(std::int32_t format) {
    // Of the depth formats listed above, only tf_d24s8 carries stencil bits. It has to go on the
    // combined point, or its stencil half would stay unattached and stencil operations would do
    // nothing.
    return format == tf_d24s8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// Drops errors left by earlier calls, so the next check sees only ours.
void clear_errors() {
    // The limit of 16 keeps the loop finite if glGetError goes on reporting an error, as it can
    // when the context is lost or not usable.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Empties the error queue and reports on the first error found; later ones are read but do not
// change the result. An invalid value followed by out of memory thus gives failed, not
// out_of_video_memory. Call clear_errors before the GL work being judged, or an older error is
// blamed on it.
Gfx_status status_of_errors() {
    Gfx_status status = Gfx_status::ok;
    for (GLenum e; (e = glGetError()) != GL_NO_ERROR;)
        if (status == Gfx_status::ok)
            status = e == GL_OUT_OF_MEMORY ? Gfx_status::out_of_video_memory : Gfx_status::failed;
    return status;
}

// Keeps the binding of one texture target on the active unit, and the active unit, as they were.
class Texture_binding_keeper {
  public:
    // Reads the binding of the unit that is active now, so construct it before binding anything to
    // the target. It covers this one target on this one unit, plus the unpack alignment, which
    // create_texture changes.
    explicit Texture_binding_keeper(GLenum target) : target_(target) {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit_);
        glGetIntegerv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D,
                      &bound_);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
    }
    ~Texture_binding_keeper() {
        // The unit goes back first because glBindTexture acts on the active unit. In the other
        // order the old texture could land on a different unit.
        glActiveTexture(static_cast<GLenum>(unit_));
        glBindTexture(target_, static_cast<GLuint>(bound_));
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    }

  private:
    GLenum target_;
    GLint unit_ = GL_TEXTURE0;
    GLint bound_ = 0;
    GLint alignment_ = 4;
};

// Keeps both framebuffer bindings, the scissor test and the colour mask as they were.
class Framebuffer_keeper {
  public:
    // Also saves the pack alignment. Attachments and the draw and read buffer choices belong to
    // the framebuffer objects themselves, so they are not covered here: code that changes them on
    // a shared framebuffer must put them back itself.
    Framebuffer_keeper() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        scissor_ = glIsEnabled(GL_SCISSOR_TEST);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack_);
    }
    ~Framebuffer_keeper() {
        // Runs on every return path, after the statements of the enclosing function. Any detach
        // that relies on a working framebuffer being bound must therefore come before the keeper
        // goes out of scope.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        if (scissor_)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        glColorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
        glPixelStorei(GL_PACK_ALIGNMENT, pack_);
    }

  private:
    GLint draw_ = 0, read_ = 0, pack_ = 4;
    GLboolean scissor_ = GL_FALSE;
    GLboolean mask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
};

// Something that can be attached to a framebuffer, in one of two forms told apart by
// renderbuffer_. With a nonzero renderbuffer_ the surface owns that object and is counted as live.
// With zero it is a view of one level and face of a texture it does not own, so the texture must
// outlive it.
class Gl_surface : public Gfx_surface {
  public:
    // A level (and face) of a texture.
    Gl_surface(const Gfx_texture_desc& desc, GLuint texture, GLenum attach_target, int level)
        : texture_(texture), attach_target_(attach_target), level_(level) {
        desc_ = desc;
    }
    // A renderbuffer of its own.
    Gl_surface(const Gfx_texture_desc& desc, GLuint renderbuffer, int* live)
        : renderbuffer_(renderbuffer), live_(live) {
        desc_ = desc;
        ++*live_;
    }
    ~Gl_surface() override {
        // A view of a texture level has nothing to delete and was not counted, so the count must
        // not go down for it.
        if (renderbuffer_) {
            glDeleteRenderbuffers(1, &renderbuffer_);
            --*live_;
        }
        note_work_progress();
    }
    GLuint texture() const { return texture_; }
    GLenum attach_target() const { return attach_target_; }
    int level() const { return level_; }
    // Attaches the surface to the bound framebuffer of the target.
    void attach(GLenum framebuffer_target) const {
        // The format picks the attachment point and the form of the surface picks the call.
        // Nothing already attached elsewhere is removed, so callers detach first; a leftover depth
        // buffer of another sample count could make the framebuffer incomplete.
        const GLenum attachment =
            is_depth_format(desc_.format) ? depth_attachment_of(desc_.format) : GL_COLOR_ATTACHMENT0;
        if (renderbuffer_)
            glFramebufferRenderbuffer(framebuffer_target, attachment, GL_RENDERBUFFER, renderbuffer_);
        else
            glFramebufferTexture2D(framebuffer_target, attachment, attach_target_, texture_, level_);
    }

  private:
    GLuint texture_ = 0;
    GLenum attach_target_ = GL_TEXTURE_2D;
    int level_ = 0;
    GLuint renderbuffer_ = 0;
    // Points at the device's live_objects_ for an owned renderbuffer and is null for a texture
    // view. The device must outlive the surface, since the destructor writes through it.
    int* live_ = nullptr;
};

// Owns one GL texture name and deletes it on destruction, so the context must be current then. It
// is counted in the device through live_, and for that reason the device must outlive it.
class Gl_texture : public Gfx_texture {
  public:
    Gl_texture(const Gfx_texture_desc& desc, GLuint name, int* live) : name_(name), live_(live) {
        desc_ = desc;
        ++*live_;
    }
    ~Gl_texture() override {
        glDeleteTextures(1, &name_);
        --*live_;
        note_work_progress();
    }
    // Makes a new view on every call and returns null when the level or face is out of range.
    // Faces run from 0 to 5 for a cube, and only 0 is accepted otherwise.
    std::unique_ptr<Gfx_surface> surface(int level, int face) const override {
        const bool cube = desc_.type == Gfx_texture_type::cube;
        if (level < 0 || level >= desc_.levels || face < 0 || face >= (cube ? 6 : 1)) return nullptr;
        Gfx_texture_desc d = desc_;
        // Each level halves the size, rounding down but not below 1. For a 300 by 100 texture,
        // level 3 is 37 by 12, and level 7 is 2 by 1, since 100 >> 7 is 0.
        d.width = std::max(1, desc_.width >> level);
        d.height = std::max(1, desc_.height >> level);
        d.levels = 1;
        // The six cube face targets are consecutive GL constants in the order +X, -X, +Y, -Y, +Z,
        // -Z, so face 3 gives the negative Y face.
        return std::make_unique<Gl_surface>(
            d, name_, cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D, level);
    }
    GLenum target() const {
        return desc_.type == Gfx_texture_type::cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    }
    GLuint name() const { return name_; }

  private:
    GLuint name_;
    int* live_;
};

constexpr int max_stages = 16;

class Gl_texture_device : public Gfx_texture_device {
  public:
    // Needs a current context, which create_gl_texture_device checks beforehand. The framebuffer
    // and the samplers are made here; the other framebuffers and the spare depth buffer are made
    // when first needed.
    Gl_texture_device() {
        compressed_ok_ = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
        glGetIntegerv(GL_MAX_SAMPLES, &max_samples_);
        glGenFramebuffers(1, &framebuffer_);
        glGenSamplers(max_stages, samplers_);
        for (GLuint sampler : samplers_) {
            // A bound sampler overrides the filter and wrap settings stored in the texture, so
            // these filters hold for whatever texture is on the stage. Mipmapped filtering
            // requires a complete chain up to the texture's maximum level, which is why the create
            // calls set that level.
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    ~Gl_texture_device() override {
        // Comes before the deletions so that the caller's draw framebuffer is bound again.
        // Deleting target_framebuffer_ while bound would leave binding 0 instead.
        end_drawing_into();
        if (spare_depth_) glDeleteRenderbuffers(1, &spare_depth_);
        if (copy_framebuffer_) glDeleteFramebuffers(1, &copy_framebuffer_);
        if (target_framebuffer_) glDeleteFramebuffers(1, &target_framebuffer_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteSamplers(max_stages, samplers_);
    }

    // Uploads every face and level in one go and hands over a texture only if GL reported no
    // error. On any other result out is null and the GL name has been deleted. Depth formats are
    // refused, as are compressed ones when the S3TC extension is absent.
    Gfx_status create_texture(const Gfx_texture_data& data, std::unique_ptr<Gfx_texture>& out) override {
        out.reset();
        Gl_format f;
        if (!gl_format_of(data.format, f) || is_depth_format(data.format)) return Gfx_status::not_available;
        if (f.compressed && !compressed_ok_) return Gfx_status::not_available;
        // Needs one subresource per level and face: a cube with 3 levels must bring exactly 18.
        // This keeps the indexing in the upload loop within the vector.
        if (data.width < 1 || data.height < 1 || data.levels < 1 || (data.faces != 1 && data.faces != 6) ||
            data.subresources.size() != static_cast<std::size_t>(data.levels) * data.faces)
            return Gfx_status::failed;
        Gfx_texture_desc desc;
        desc.type = data.faces == 6 ? Gfx_texture_type::cube : Gfx_texture_type::texture_2d;
        desc.format = data.format;
        desc.width = data.width;
        desc.height = data.height;
        desc.levels = data.levels;
        const GLenum target = desc.type == Gfx_texture_type::cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        // Declared before the first bind so that each return below, including those inside the
        // loop, restores the caller's binding and unpack alignment.
        Texture_binding_keeper keeper(target);
        clear_errors();
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(target, name);
        // Makes GL take rows as tightly packed. A tf_r5g6b5 row 3 pixels wide is 6 bytes; with the
        // default alignment of 4, GL would step 8 bytes and skew the image.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int face = 0; face < data.faces; ++face)
            for (int level = 0; level < data.levels; ++level) {
                // Subresources are ordered by face, then by level within the face. With 3 levels,
                // face 2 level 1 is at index 2 * 3 + 1 = 7.
                const Gfx_texture_level& l =
                    data.subresources[static_cast<std::size_t>(face) * data.levels + level];
                // glTexImage2D is given only a pointer and works out for itself how many bytes to
                // read, so a buffer that is too short must be caught here. A null pointer has to
                // be refused too, because GL would accept it and leave the level's contents
                // undefined.
                if (!l.data || l.size != texture_level_size(data.format, l.width, l.height)) {
                    glDeleteTextures(1, &name);
                    return Gfx_status::failed;
                }
                const GLenum image_target =
                    data.faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
                if (f.compressed)
                    glCompressedTexImage2D(image_target, level, f.internal, l.width, l.height, 0,
                                           static_cast<GLsizei>(l.size), l.data);
                else
                    glTexImage2D(image_target, level, static_cast<GLint>(f.internal), l.width, l.height, 0,
                                 f.format, f.type, l.data);
            }
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        // GL's default maximum level is 1000, so without this a texture with a shortened mip chain
        // would be incomplete under the mipmapped sampler filter.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, data.levels - 1);
        const Gfx_status status = status_of_errors();
        if (status != Gfx_status::ok) {
            glDeleteTextures(1, &name);
            return status;
        }
        out = std::make_unique<Gl_texture>(desc, name, &live_objects_);
        return Gfx_status::ok;
    }

    // Allocates every level and face without contents, then proves by a trial attachment that the
    // device can render into the result. Depth formats are accepted here, unlike in
    // create_texture. The pixels are undefined until something is drawn or filled.
    Gfx_status create_render_texture(Gfx_texture_type type, Gfx_texture_format format, int width, int height,
                                     bool auto_mipmaps, std::unique_ptr<Gfx_texture>& out) override {
        out.reset();
        Gl_format f;
        if (!gl_format_of(format, f) || f.compressed) return Gfx_status::not_available;
        if (!render_texture_request_valid(type, format, width, height)) return Gfx_status::failed;
        const Gfx_texture_desc desc = render_texture_desc(type, format, width, height, auto_mipmaps);
        const GLenum target = type == Gfx_texture_type::cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        GLuint name = 0;
        {
            Texture_binding_keeper keeper(target);
            clear_errors();
            glGenTextures(1, &name);
            glBindTexture(target, name);
            const int faces = type == Gfx_texture_type::cube ? 6 : 1;
            // The null pointer reserves storage only. An 8 by 2 texture with a full chain gets
            // levels of 8 by 2, 4 by 1, 2 by 1 and 1 by 1.
            for (int face = 0; face < faces; ++face)
                for (int level = 0; level < desc.levels; ++level)
                    glTexImage2D(faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D, level,
                                 static_cast<GLint>(f.internal), std::max(1, width >> level),
                                 std::max(1, height >> level), 0, f.format, f.type, nullptr);
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, desc.levels - 1);
            const Gfx_status status = status_of_errors();
            if (status != Gfx_status::ok) {
                glDeleteTextures(1, &name);
                return status;
            }
        }
        // From here the object owns the name, so the return below deletes the texture without a
        // call of its own.
        auto texture = std::make_unique<Gl_texture>(desc, name, &live_objects_);
        // The device must be able to draw into it.
        if (!complete(*texture->surface(0, 0))) return Gfx_status::not_available;
        out = std::move(texture);
        return Gfx_status::ok;
    }

    // Makes a renderbuffer that cannot be sampled as a texture, for colour or depth.
    // multisample_type is passed on as the sample count: 0 gives plain single-sampled storage, and
    // a count above the limit of the context gives not_available.
    Gfx_status create_surface(Gfx_texture_format format, int width, int height, int multisample_type,
                              std::unique_ptr<Gfx_surface>& out) override {
        out.reset();
        Gl_format f;
        if (!gl_format_of(format, f) || f.compressed) return Gfx_status::not_available;
        if (width < 1 || height < 1 || multisample_type < 0) return Gfx_status::failed;
        if (multisample_type > max_samples_) return Gfx_status::not_available;
        GLint previous = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        clear_errors();
        GLuint renderbuffer = 0;
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, multisample_type, f.internal, width, height);
        // The renderbuffer binding is not covered by either keeper class, so it is saved and put
        // back by hand.
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
        const Gfx_status status = status_of_errors();
        Gfx_texture_desc desc;
        desc.type =
            is_depth_format(format) ? Gfx_texture_type::depth_surface : Gfx_texture_type::colour_surface;
        desc.format = format;
        desc.width = width;
        desc.height = height;
        desc.multisample_type = multisample_type;
        desc.render_target = true;
        // Wrapped before the status is looked at, so that both failing returns below delete the
        // renderbuffer and bring the live count back down.
        auto surface = std::make_unique<Gl_surface>(desc, renderbuffer, &live_objects_);
        if (status != Gfx_status::ok) return status;
        if (!complete(*surface)) return Gfx_status::not_available;
        out = std::move(surface);
        return Gfx_status::ok;
    }

    // Clears the whole surface. For a depth surface the colour is ignored and clear_depth writes
    // the far plane instead. A surface that is not a Gl_surface gives failed.
    Gfx_status fill(const Gfx_surface& surface, std::uint32_t colour) override {
        auto* s = dynamic_cast<const Gl_surface*>(&surface);
        if (!s) return Gfx_status::failed;
        if (is_depth_format(surface.desc().format)) return clear_depth(*s);
        Framebuffer_keeper keeper;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
        // Clears out whatever an earlier user left, as the early return below does when the check
        // fails.
        detach(GL_DRAW_FRAMEBUFFER);
        s->attach(GL_DRAW_FRAMEBUFFER);
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return Gfx_status::failed;
        // glClearBufferfv obeys the scissor rectangle and the colour mask, so either one could
        // leave part of the surface or some channels unfilled.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The colour is packed as 0xAARRGGBB. For 0x80FF4000, red is 255 / 255 = 1.0, green 64 /
        // 255 = about 0.25, blue 0 and alpha 128 / 255 = about 0.50.
        const GLfloat rgba[4] = {static_cast<GLfloat>((colour >> 16) & 0xFF) / 255.0f,
                                 static_cast<GLfloat>((colour >> 8) & 0xFF) / 255.0f,
                                 static_cast<GLfloat>(colour & 0xFF) / 255.0f,
                                 static_cast<GLfloat>((colour >> 24) & 0xFF) / 255.0f};
        glClearBufferfv(GL_COLOR, 0, rgba);
        detach(GL_DRAW_FRAMEBUFFER);
        return Gfx_status::ok;
    }

    // Copies the full source over the full target, stretching when the sizes differ. Multisampled
    // sources are resolved on the way, in one blit at equal size and in two otherwise. linear
    // applies only to a blit that may stretch.
    Gfx_status copy(const Gfx_surface& source, const Gfx_surface& target, bool linear) override {
        auto* from = dynamic_cast<const Gl_surface*>(&source);
        auto* to = dynamic_cast<const Gl_surface*>(&target);
        if (!from || !to || is_depth_format(source.desc().format) || is_depth_format(target.desc().format))
            return Gfx_status::failed;
        // GL blits into single-sampled buffers only.
        if (target.desc().multisample_type > 0) return Gfx_status::not_available;
        const Gfx_texture_desc& s = source.desc();
        const Gfx_texture_desc& t = target.desc();
        Framebuffer_keeper keeper;
        clear_errors();
        // Reading and drawing need two framebuffers at once, so the target side gets its own, made
        // at the first copy and kept until the device goes.
        if (!copy_framebuffer_) glGenFramebuffers(1, &copy_framebuffer_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        detach(GL_READ_FRAMEBUFFER);
        from->attach(GL_READ_FRAMEBUFFER);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy_framebuffer_);
        detach(GL_DRAW_FRAMEBUFFER);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        to->attach(GL_DRAW_FRAMEBUFFER);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        // Blits are clipped by the scissor test on the draw side, so a rectangle left on by the
        // caller would cut the copy short.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        Gfx_status status = Gfx_status::failed;
        GLuint resolve_framebuffer = 0, resolve_buffer = 0;
        if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
            glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            // Takes a 4-sample 640 by 480 source to a 320 by 240 target in two steps: a resolve at
            // 640 by 480 into a temporary buffer, then a stretch from there down to 320 by 240.
            if (s.multisample_type > 0 && (s.width != t.width || s.height != t.height)) {
                // Samples resolve only at their own size: into a plain buffer first, stretched from there.
                Gl_format f;
                // The result needs no check: the source could not have been created with a format
                // this lookup refuses. Using the same internal format keeps the precision of the
                // source through the extra step.
                gl_format_of(s.format, f);
                GLint previous = 0;
                glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
                glGenRenderbuffers(1, &resolve_buffer);
                glBindRenderbuffer(GL_RENDERBUFFER, resolve_buffer);
                glRenderbufferStorage(GL_RENDERBUFFER, f.internal, s.width, s.height);
                glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
                glGenFramebuffers(1, &resolve_framebuffer);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_framebuffer);
                glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                          resolve_buffer);
                glBlitFramebuffer(0, 0, s.width, s.height, 0, 0, s.width, s.height, GL_COLOR_BUFFER_BIT,
                                  GL_NEAREST);
                // The resolved pixels become the source of the final blit, and the real target
                // goes back on the draw side.
                glBindFramebuffer(GL_READ_FRAMEBUFFER, resolve_framebuffer);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy_framebuffer_);
            }
            // Resolving at the same size takes no filter but the nearest.
            const bool plain_resolve = s.multisample_type > 0 && !resolve_framebuffer;
            glBlitFramebuffer(0, 0, s.width, s.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT,
                              linear && !plain_resolve ? GL_LINEAR : GL_NEAREST);
            status = status_of_errors();
        }
        // The two-step path leaves resolve_framebuffer on the read side, and detach works on
        // whatever is bound, so both working framebuffers are bound again first. An attachment
        // left behind would keep the storage of a deleted texture alive, because GL detaches
        // deleted objects only from bound framebuffers.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        detach(GL_READ_FRAMEBUFFER);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy_framebuffer_);
        detach(GL_DRAW_FRAMEBUFFER);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        if (resolve_framebuffer) {
            glDeleteFramebuffers(1, &resolve_framebuffer);
            glDeleteRenderbuffers(1, &resolve_buffer);
        }
        return status;
    }

    // Fills image with four bytes per pixel, red first, in GL row order starting at y = 0 with no
    // flip. Textures are read straight from the level, renderbuffers through a framebuffer. The
    // image is already resized when a GL error is reported, so its contents count only when the
    // result is ok.
    Gfx_status read_back(const Gfx_surface& surface, Gfx_image& image) override {
        auto* s = dynamic_cast<const Gl_surface*>(&surface);
        if (!s || is_depth_format(surface.desc().format)) return Gfx_status::failed;
        const Gfx_texture_desc& desc = surface.desc();
        image.width = desc.width;
        image.height = desc.height;
        // Sized before the read because GL writes through a bare pointer. A 64 by 32 surface takes
        // 64 * 32 * 4 = 8192 bytes; the cast to size_t keeps large products from overflowing int.
        image.rgba.assign(static_cast<std::size_t>(desc.width) * desc.height * 4, 0);
        GLint pack = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        clear_errors();
        if (s->texture()) {
            // Texture levels are read as GL holds them, which also unpacks compressed blocks.
            const bool face = s->attach_target() != GL_TEXTURE_2D;
            Texture_binding_keeper keeper(face ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
            glBindTexture(face ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, s->texture());
            glGetTexImage(s->attach_target(), s->level(), GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
        } else {
            read_renderbuffer(*s, image);
        }
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
        return status_of_errors();
    }

    // Redirects drawing to the given surfaces until end_drawing_into. Either may be null but not
    // both. Calling it again while active swaps the attachments on the same framebuffer. Arguments
    // refused by the first check leave the current target as it was; an incomplete framebuffer
    // ends the redirection.
    Gfx_status draw_into(const Gfx_surface* colour, const Gfx_surface* depth) override {
        auto* c = dynamic_cast<const Gl_surface*>(colour);
        auto* d = dynamic_cast<const Gl_surface*>(depth);
        if ((colour && !c) || (depth && !d) || (!c && !d)) return Gfx_status::failed;
        // Remembers the caller's framebuffer on the first call only. After draw_into(A),
        // draw_into(B) and one end_drawing_into, drawing is back where it was before A; saving
        // again at B would record our own framebuffer.
        if (!drawing_into_) {
            GLint previous = 0;
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
            previous_draw_ = static_cast<GLuint>(previous);
            if (!target_framebuffer_) glGenFramebuffers(1, &target_framebuffer_);
        }
        clear_errors();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_framebuffer_);
        detach(GL_DRAW_FRAMEBUFFER);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        // A depth format given as the colour target is drawn into as depth alone.
        const bool colour_attached = c && !is_depth_format(c->desc().format);
        if (c) c->attach(GL_DRAW_FRAMEBUFFER);
        if (d) d->attach(GL_DRAW_FRAMEBUFFER);
        // Gives depth and stencil tests something to work on when the caller brings only a colour
        // surface. Its contents are not cleared here.
        if (colour_attached && !d) attach_spare_depth(c->desc());
        glDrawBuffer(colour_attached ? GL_COLOR_ATTACHMENT0 : GL_NONE);
        drawing_into_ = true;
        // Must stay in step with the binding: set here for readers of gl_draw_target and reset in
        // end_drawing_into. The height comes from the colour surface, or from the depth surface
        // when there is no colour one.
        gl_draw_target() = Gl_draw_target{target_framebuffer_, (c ? c : d)->desc().height};
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            end_drawing_into();
            return Gfx_status::failed;
        }
        return status_of_errors();
    }

    // Does nothing unless draw_into is active, so the destructor and the failure path of draw_into
    // can call it freely. The surfaces stay attached to target_framebuffer_ until the next
    // draw_into detaches them.
    void end_drawing_into() override {
        if (!drawing_into_) return;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, previous_draw_);
        drawing_into_ = false;
        gl_draw_target() = Gl_draw_target{};
    }

    // Rebuilds the lower levels from level 0, up to the maximum level set at creation. Only
    // textures whose description has auto_mipmaps set are accepted; others give not_available and
    // are not touched.
    Gfx_status generate_mipmaps(const Gfx_texture& texture) override {
        auto* t = dynamic_cast<const Gl_texture*>(&texture);
        if (!t || !texture.desc().auto_mipmaps) return Gfx_status::not_available;
        clear_errors();
        Texture_binding_keeper keeper(t->target());
        glBindTexture(t->target(), t->name());
        glGenerateMipmap(t->target());
        return status_of_errors();
    }

    // Reads one float per pixel, the red channel, even from formats with more channels. Works on
    // texture levels with a float format only, not on renderbuffers. On any result but ok, values
    // is empty and both sizes are 0.
    Gfx_status read_back_floats(const Gfx_surface& surface, std::vector<float>& values, int& width,
                                int& height) override {
        values.clear();
        width = height = 0;
        auto* s = dynamic_cast<const Gl_surface*>(&surface);
        if (!s || !s->texture() || !is_float_format(surface.desc().format)) return Gfx_status::not_available;
        const Gfx_texture_desc& desc = surface.desc();
        values.assign(static_cast<std::size_t>(desc.width) * desc.height, 0.0f);
        GLint pack = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        clear_errors();
        const bool face = s->attach_target() != GL_TEXTURE_2D;
        {
            // The inner scope puts the texture binding back before the errors are collected below.
            Texture_binding_keeper keeper(face ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
            glBindTexture(face ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, s->texture());
            glGetTexImage(s->attach_target(), s->level(), GL_RED, GL_FLOAT, values.data());
        }
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
        const Gfx_status status = status_of_errors();
        if (status != Gfx_status::ok) {
            values.clear();
            return status;
        }
        width = desc.width;
        height = desc.height;
        return Gfx_status::ok;
    }

    // Puts a texture on a stage together with the stage's sampler; null clears the stage. Stages
    // outside 0 to 15 are ignored.
    void set_texture(int stage, const Gfx_texture* texture) override {
        if (stage < 0 || stage >= max_stages) return;
        auto* t = dynamic_cast<const Gl_texture*>(texture);
        GLint unit = GL_TEXTURE0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        glActiveTexture(GL_TEXTURE0 + stage);
        if (t) {
            // A unit has one binding per target: drop the other one so the stage samples one texture.
            glBindTexture(t->target() == GL_TEXTURE_2D ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
            glBindTexture(t->target(), t->name());
        } else {
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        }
        glBindSampler(stage, samplers_[stage]);
        // Only the active unit is put back. The new texture stays bound on the stage, which is the
        // purpose of the call.
        glActiveTexture(static_cast<GLenum>(unit));
    }

    // The setting lives in the stage's sampler, not in the texture, so it survives a change of
    // texture on that stage and does not affect the same texture used on another.
    void set_texture_addressing(int stage, bool clamp_u, bool clamp_v) override {
        if (stage < 0 || stage >= max_stages) return;
        glSamplerParameteri(samplers_[stage], GL_TEXTURE_WRAP_S, clamp_u ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        glSamplerParameteri(samplers_[stage], GL_TEXTURE_WRAP_T, clamp_v ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        glBindSampler(stage, samplers_[stage]);
    }

    // Counts textures and surfaces with a renderbuffer of their own. Views of texture levels and
    // the device's internal framebuffers, samplers and spare depth buffer are left out.
    int live_object_count() const override { return live_objects_; }

  private:
    // Multisampled pixels are read through a plain copy.
    void read_renderbuffer(const Gl_surface& surface, Gfx_image& image) {
        // Expects read_back to have sized the image, set the pack alignment to 1 and cleared the
        // errors. It returns no status; GL errors raised here are picked up by read_back
        // afterwards.
        const Gfx_texture_desc& desc = surface.desc();
        Framebuffer_keeper keeper;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        detach(GL_READ_FRAMEBUFFER);
        surface.attach(GL_READ_FRAMEBUFFER);
        GLuint resolve_framebuffer = 0, resolve_buffer = 0;
        // glReadPixels refuses a multisampled framebuffer, so the samples are first blitted at
        // equal size into a single-sampled RGBA8 buffer, which then takes over as the read
        // framebuffer.
        if (desc.multisample_type > 0) {
            glGenFramebuffers(1, &resolve_framebuffer);
            glGenRenderbuffers(1, &resolve_buffer);
            GLint previous = 0;
            glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
            glBindRenderbuffer(GL_RENDERBUFFER, resolve_buffer);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, desc.width, desc.height);
            glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_framebuffer);
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      resolve_buffer);
            glBlitFramebuffer(0, 0, desc.width, desc.height, 0, 0, desc.width, desc.height,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, resolve_framebuffer);
        }
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, desc.width, desc.height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
        // After a resolve the temporary framebuffer is the one bound, and detach would empty that
        // one and leave the surface attached to framebuffer_.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        detach(GL_READ_FRAMEBUFFER);
        if (resolve_framebuffer) {
            glDeleteFramebuffers(1, &resolve_framebuffer);
            glDeleteRenderbuffers(1, &resolve_buffer);
        }
    }

    // The far plane into a depth-stencil surface.
    Gfx_status clear_depth(const Gl_surface& surface) {
        Framebuffer_keeper keeper;
        // The depth and stencil write masks are not part of Framebuffer_keeper, so they are saved
        // here and restored below on both the complete and the incomplete path.
        GLboolean depth_mask = GL_TRUE;
        GLint stencil_mask = -1;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
        clear_errors();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
        detach(GL_DRAW_FRAMEBUFFER);
        surface.attach(GL_DRAW_FRAMEBUFFER);
        glDrawBuffer(GL_NONE);
        Gfx_status status = Gfx_status::failed;
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            glDisable(GL_SCISSOR_TEST);
            // Clears obey the write masks: with depth writes off, as is common while drawing
            // transparent things, the clear would change nothing.
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            if (surface.desc().format == tf_d24s8) {
                // Sets depth to 1.0 and stencil to 0 in a single call, which suits the packed
                // format.
                glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
            } else {
                const GLfloat far_plane = 1.0f;
                glClearBufferfv(GL_DEPTH, 0, &far_plane);
            }
            status = status_of_errors();
        }
        glDepthMask(depth_mask);
        glStencilMask(static_cast<GLuint>(stencil_mask));
        detach(GL_DRAW_FRAMEBUFFER);
        // The draw buffer choice is stored in framebuffer_, and fill relies on it being the colour
        // attachment without setting it. Left at none, the next colour fill would write nothing.
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        return status;
    }

    // The depth-stencil buffer of our own for a colour target drawn into without one.
    void attach_spare_depth(const Gfx_texture_desc& colour) {
        // One buffer is kept and given new storage whenever size or sample count changes; the
        // sample count must match the colour target or the framebuffer is incomplete. Going from a
        // 256 by 256 target to a 512 by 512 one and back allocates twice more.
        if (!spare_depth_ || spare_width_ != colour.width || spare_height_ != colour.height ||
            spare_samples_ != colour.multisample_type) {
            GLint previous = 0;
            glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
            if (!spare_depth_) glGenRenderbuffers(1, &spare_depth_);
            glBindRenderbuffer(GL_RENDERBUFFER, spare_depth_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, colour.multisample_type, GL_DEPTH24_STENCIL8,
                                             colour.width, colour.height);
            glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
            spare_width_ = colour.width;
            spare_height_ = colour.height;
            spare_samples_ = colour.multisample_type;
        }
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  spare_depth_);
    }

    // Naming no renderbuffer detaches whatever is attached there, texture or renderbuffer.
    void detach(GLenum target) {
        glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }

    // Whether a framebuffer made of the surface alone can be drawn into.
    bool complete(const Gfx_surface& surface) {
        // Tries the surface out on the shared framebuffer_ and draws nothing. The create calls use
        // it to turn a format the driver cannot render to into not_available before the caller
        // ever gets the object.
        Framebuffer_keeper keeper;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        detach(GL_FRAMEBUFFER);
        static_cast<const Gl_surface&>(surface).attach(GL_FRAMEBUFFER);
        // Without a colour attachment the colour buffers must be switched off to be complete.
        const bool depth = is_depth_format(surface.desc().format);
        if (depth) {
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
        }
        const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Undoes the switch to none, since the keeper restores bindings but not settings stored
        // inside framebuffer_.
        if (depth) {
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
        }
        detach(GL_FRAMEBUFFER);
        return ok;
    }

    bool compressed_ok_ = false;
    GLint max_samples_ = 0;
    // Scratch framebuffer for fills, trial attachments and the read side of copies. Being separate
    // from target_framebuffer_, it lets those run between draw_into and end_drawing_into without
    // disturbing the attached target.
    GLuint framebuffer_ = 0;
    GLuint target_framebuffer_ = 0; // what draw_into binds
    GLuint copy_framebuffer_ = 0;   // the target side of copies
    GLuint spare_depth_ = 0;
    // Size and sample count that spare_depth_ was last given storage for; compared with the colour
    // target to decide whether to allocate again.
    int spare_width_ = 0, spare_height_ = 0, spare_samples_ = 0;
    // Has meaning only while drawing_into_ is true.
    GLuint previous_draw_ = 0;
    bool drawing_into_ = false;
    GLuint samplers_[max_stages] = {};
    // Textures and renderbuffer surfaces hold a pointer to this field, so the device must not be
    // destroyed before them.
    int live_objects_ = 0;
};

} // namespace

// Returns null with not_available when the device cannot work here, otherwise a device bound to
// the current context. The context test comes first because the version query asks the current
// context.
std::unique_ptr<Gfx_texture_device> create_gl_texture_device(Gfx_status& status) {
    if (!SDL_GL_GetCurrentContext()) {
        status = Gfx_status::not_available;
        return nullptr;
    }
    // epoxy reports 3.3 as 33. Sampler objects, which the device uses for every stage, became part
    // of core GL in that version.
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
        status = Gfx_status::not_available;
        return nullptr;
    }
    status = Gfx_status::ok;
    return std::make_unique<Gl_texture_device>();
}

// Hands out the GL name and target for direct binding. A null texture, or one of another class,
// gives false and leaves both outputs untouched. The name still belongs to the texture and is
// valid only while that lives.
bool gl_texture_object(const Gfx_texture* texture, unsigned& name, unsigned& target) {
    auto* t = dynamic_cast<const Gl_texture*>(texture);
    if (!t) return false;
    name = t->name();
    target = t->target();
    return true;
}

// Exposes the internal format half of gl_format_of. True means only that the format is in the
// table; whether the context supports it, as with S3TC, is not checked.
bool gl_internal_format(int format, unsigned& internal, bool& compressed) {
    Gl_format f;
    if (!gl_format_of(format, f)) return false;
    internal = f.internal;
    compressed = f.compressed;
    return true;
}

// One record per thread, in line with a GL context being current per thread. The reference is
// writable: draw_into fills the record, and end_drawing_into sets it back to its default value.
Gl_draw_target& gl_draw_target() {
    static thread_local Gl_draw_target target;
    return target;
}

} // namespace platform
