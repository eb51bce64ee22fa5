/*
 * Keeps one 32-bit colour per surface or texture face in place of pixels. A creation checks the
 * request, may be turned down by refusal, and hands back an object numbered from made_objects.
 * From then on fill writes the colour, copy moves it and read_back spreads it over an image.
 * Surfaces taken from a texture are views into that texture's colours, so a fill through one view
 * is seen through another of the same face. Textures and own surfaces keep a pointer to
 * live_objects, so the device must outlive them.
 */
#include "platform/gfx/Null_textures.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {

const char* type_name(Gfx_texture_type type) {
    switch (type) {
    case Gfx_texture_type::texture_2d:
        return "2d";
    case Gfx_texture_type::cube:
        return "cube";
    case Gfx_texture_type::colour_surface:
        return "colour";
    case Gfx_texture_type::depth_surface:
        return "depth";
    }
    // Reached only by a value outside the four cases; the journal line is still well formed.
    return "?";
}

// Declared apart from its definition to carry the attribute, which lets the compiler check
// arguments against the format string.
std::string text_of(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string text_of(const char* format, ...) {
    // vsnprintf cuts a longer line to 255 characters and a terminator, so it cannot run past the
    // array.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The colours a texture's faces were filled with; surfaces of the texture point into it.
struct Fill_state {
    // One entry per cube face; a texture that is not a cube uses entry 0. Mip levels have no entry
    // of their own, so filling level 2 of a face also changes what level 0 reads back.
    std::uint32_t colour[6] = {};
};

class Null_surface : public Gfx_surface {
  public:
    // The colour pointer is only stored here, not followed: Null_own_surface passes the address of
    // a member that is not constructed yet.
    Null_surface(const Gfx_texture_desc& desc, int number, std::uint32_t* colour, int* live)
        : number_(number), colour_(colour), live_(live) {
        desc_ = desc;
        if (live_) ++*live_;
    }
    ~Null_surface() override {
        if (live_) --*live_;
    }
    int number() const { return number_; }
    // Gives a writable pointer from a const surface, which is how fill and copy change a colour
    // although they take their surfaces by const reference.
    std::uint32_t* colour() const { return colour_; }

  private:
    int number_;
    std::uint32_t* colour_; // owned by the surface itself or by its texture
    int* live_;             // null for a view of a texture
};

// A surface made by create_surface: it holds its own colour, starting at 0, and is counted as a
// live object, unlike a view.
class Null_own_surface : public Null_surface {
  public:
    Null_own_surface(const Gfx_texture_desc& desc, int number, int* live)
        : Null_surface(desc, number, &own_colour_, live) {}

  private:
    std::uint32_t own_colour_ = 0;
};

class Null_texture : public Gfx_texture {
  public:
    Null_texture(const Gfx_texture_desc& desc, int number, int* live) : number_(number), live_(live) {
        desc_ = desc;
        ++*live_;
    }
    ~Null_texture() override { --*live_; }
    // The view points into this texture and must not be used after it is destroyed. It carries the
    // texture's number, so a fill through it appears in the journal under the texture. A level or
    // face out of range gives null.
    std::unique_ptr<Gfx_surface> surface(int level, int face) const override {
        const int faces = desc_.type == Gfx_texture_type::cube ? 6 : 1;
        if (level < 0 || level >= desc_.levels || face < 0 || face >= faces) return nullptr;
        Gfx_texture_desc d = desc_;
        // Each level halves the size but stays at least 1: level 5 of a 64x16 texture is 2x1,
        // since 16 >> 5 is 0.
        d.width = std::max(1, desc_.width >> level);
        d.height = std::max(1, desc_.height >> level);
        d.levels = 1;
        // fills_ is mutable because this const method hands out a pointer through which the colour
        // is changed. The null counter keeps views out of live_objects.
        return std::make_unique<Null_surface>(d, number_, &fills_.colour[face], nullptr);
    }
    int number() const { return number_; }

  private:
    int number_;
    int* live_;
    mutable Fill_state fills_;
};

} // namespace

// A null pointer fails the cast too and gives 0, which no object has because numbering starts at
// 1.
int Null_texture_device::number_of(const Gfx_texture* texture) {
    auto* t = dynamic_cast<const Null_texture*>(texture);
    return t ? t->number() : 0;
}

int Null_texture_device::number_of(const Gfx_surface* surface) {
    auto* s = dynamic_cast<const Null_surface*>(surface);
    return s ? s->number() : 0;
}

std::vector<std::string> Null_texture_device::lines(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : journal)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

// Decides whether a request fails on demand. The countdown comes first and is used up even when
// the format would have been refused anyway; in that case the answer is failed, not not_available.
Gfx_status Null_texture_device::refusal(Gfx_texture_format format, int multisample_type) {
    if (failing_creations > 0) {
        --failing_creations;
        return Gfx_status::failed;
    }
    for (std::int32_t refused : refused_formats)
        if (refused == format) return Gfx_status::not_available;
    if (multisample_type > max_samples) return Gfx_status::not_available;
    // A depth format without samples passes even when multisampled depth is refused.
    if (multisample_type && refuse_multisampled_depth && is_depth_format(format))
        return Gfx_status::not_available;
    return Gfx_status::ok;
}

Gfx_status Null_texture_device::create_texture(const Gfx_texture_data& data,
                                               std::unique_ptr<Gfx_texture>& out) {
    out.reset();
    // The level count is tested before the loop divides by it, and the number of subresources must
    // be levels times faces: a cube with 7 levels needs 42.
    bool valid = texture_format_bits(data.format) > 0 && data.width > 0 && data.height > 0 &&
                 data.levels > 0 && (data.faces == 1 || data.faces == 6) &&
                 data.subresources.size() == static_cast<std::size_t>(data.levels) * data.faces;
    for (std::size_t i = 0; valid && i < data.subresources.size(); ++i) {
        const Gfx_texture_level& level = data.subresources[i];
        // Subresources run through all levels of one face before the next: with 7 levels, index 9
        // is face 1, level 2, and a 64 wide texture must give width 16 there.
        const int l = static_cast<int>(i) % data.levels;
        valid = level.data && level.width == std::max(1, data.width >> l) &&
                level.height == std::max(1, data.height >> l) &&
                level.size == texture_level_size(data.format, level.width, level.height);
    }
    if (!valid) {
        note("texture invalid");
        return Gfx_status::failed;
    }
    // Asked only after the data has proved valid, so an invalid texture does not use up one of
    // failing_creations.
    const Gfx_status status = refusal(data.format, 0);
    const Gfx_texture_type type = data.faces == 6 ? Gfx_texture_type::cube : Gfx_texture_type::texture_2d;
    note(text_of("texture %s %s %dx%d levels %d%s", type_name(type), texture_format_name(data.format),
                 data.width, data.height, data.levels, status == Gfx_status::ok ? "" : " refused"));
    if (status != Gfx_status::ok) return status;
    Gfx_texture_desc desc;
    desc.type = type;
    desc.format = data.format;
    desc.width = data.width;
    desc.height = data.height;
    desc.levels = data.levels;
    // The number is taken only on success, so refused requests leave no gap in the numbering.
    out = std::make_unique<Null_texture>(desc, ++made_objects, &live_objects);
    return Gfx_status::ok;
}

Gfx_status Null_texture_device::create_render_texture(Gfx_texture_type type, Gfx_texture_format format,
                                                      int width, int height, bool auto_mipmaps,
                                                      std::unique_ptr<Gfx_texture>& out) {
    out.reset();
    // Asked before the request is checked, so an invalid request still uses up one of
    // failing_creations here, and its status becomes failed whatever refusal said.
    Gfx_status status = refusal(format, 0);
    if (!render_texture_request_valid(type, format, width, height)) status = Gfx_status::failed;
    note(text_of("render_texture %s %s %dx%d%s%s", type_name(type), texture_format_name(format), width,
                 height, auto_mipmaps ? " auto" : "", status == Gfx_status::ok ? "" : " refused"));
    if (status != Gfx_status::ok) return status;
    out = std::make_unique<Null_texture>(render_texture_desc(type, format, width, height, auto_mipmaps),
                                         ++made_objects, &live_objects);
    return Gfx_status::ok;
}

Gfx_status Null_texture_device::create_surface(Gfx_texture_format format, int width, int height,
                                               int multisample_type, std::unique_ptr<Gfx_surface>& out) {
    out.reset();
    Gfx_status status = refusal(format, multisample_type);
    // Compressed formats and those without a bit size cannot be surfaces; this overrides a
    // not_available from refusal.
    if (width < 1 || height < 1 || texture_format_bits(format) == 0 || is_block_compressed(format))
        status = Gfx_status::failed;
    note(text_of("surface %s %dx%d ms %d%s", texture_format_name(format), width, height, multisample_type,
                 status == Gfx_status::ok ? "" : " refused"));
    if (status != Gfx_status::ok) return status;
    Gfx_texture_desc desc;
    // The type follows from the format alone, so callers do not choose between colour and depth.
    desc.type = is_depth_format(format) ? Gfx_texture_type::depth_surface : Gfx_texture_type::colour_surface;
    desc.format = format;
    desc.width = width;
    desc.height = height;
    desc.multisample_type = multisample_type;
    desc.render_target = true;
    out = std::make_unique<Null_own_surface>(desc, ++made_objects, &live_objects);
    return Gfx_status::ok;
}

Gfx_status Null_texture_device::fill(const Gfx_surface& surface, std::uint32_t colour) {
    auto* s = dynamic_cast<const Null_surface*>(&surface);
    if (!s) return Gfx_status::failed;
    // A depth surface has no colour to keep: the fill is journalled and succeeds, and the value
    // passed is dropped.
    if (is_depth_format(surface.desc().format)) {
        note(text_of("fill #%d depth", s->number()));
        return Gfx_status::ok;
    }
    *s->colour() = colour;
    note(text_of("fill #%d %08X", s->number(), colour));
    return Gfx_status::ok;
}

// Sizes are not compared, since one colour stands for the whole surface, and linear only shows in
// the journal. The source may be multisampled but the target may not. A copy that fails writes no
// journal line.
Gfx_status Null_texture_device::copy(const Gfx_surface& source, const Gfx_surface& target, bool linear) {
    auto* from = dynamic_cast<const Null_surface*>(&source);
    auto* to = dynamic_cast<const Null_surface*>(&target);
    if (!from || !to || is_depth_format(source.desc().format) || is_depth_format(target.desc().format))
        return Gfx_status::failed;
    if (target.desc().multisample_type > 0) return Gfx_status::not_available;
    *to->colour() = *from->colour();
    note(text_of("copy #%d #%d %s", from->number(), to->number(), linear ? "linear" : "point"));
    return Gfx_status::ok;
}

// Makes an image of the surface's size in one colour, and writes nothing to the journal. Views
// give the size of their level.
Gfx_status Null_texture_device::read_back(const Gfx_surface& surface, Gfx_image& image) {
    auto* s = dynamic_cast<const Null_surface*>(&surface);
    if (!s || is_depth_format(surface.desc().format)) return Gfx_status::failed;
    image.width = surface.desc().width;
    image.height = surface.desc().height;
    const std::uint32_t c = *s->colour();
    // AARRGGBB is split into R, G, B, A bytes, so 0xFF204080 repeats as 20 40 80 FF over the
    // image.
    const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                  static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)};
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (std::size_t i = 0; i < image.rgba.size(); ++i)
        image.rgba[i] = rgba[i % 4];
    return Gfx_status::ok;
}

void Null_texture_device::set_texture(int stage, const Gfx_texture* texture) {
    // A texture of another class has number 0 and is written as none, just like null.
    const int number = number_of(texture);
    note(number ? text_of("set_texture %d #%d", stage, number) : text_of("set_texture %d none", stage));
}

void Null_texture_device::set_texture_addressing(int stage, bool clamp_u, bool clamp_v) {
    note(text_of("addressing %d %s %s", stage, clamp_u ? "clamp" : "wrap", clamp_v ? "clamp" : "wrap"));
}

} // namespace platform
