// Textures without a GPU: objects keep their description and the colour they were filled with, every
// call goes to a journal, and formats, sample counts or creations fail when the owner asks.
#pragma once

#include "platform/gfx/Gfx_textures.h"

#include <string>
#include <utility>
#include <vector>

namespace platform {

class Null_texture_device : public Gfx_texture_device {
  public:
    Gfx_status create_texture(const Gfx_texture_data& data, std::unique_ptr<Gfx_texture>& out) override;
    Gfx_status create_render_texture(Gfx_texture_type type, Gfx_texture_format format, int width, int height,
                                     bool auto_mipmaps, std::unique_ptr<Gfx_texture>& out) override;
    Gfx_status create_surface(Gfx_texture_format format, int width, int height, int multisample_type,
                              std::unique_ptr<Gfx_surface>& out) override;
    Gfx_status fill(const Gfx_surface& surface, std::uint32_t colour) override;
    Gfx_status copy(const Gfx_surface& source, const Gfx_surface& target, bool linear) override;
    Gfx_status read_back(const Gfx_surface& surface, Gfx_image& image) override;
    void set_texture(int stage, const Gfx_texture* texture) override;
    void set_texture_addressing(int stage, bool clamp_u, bool clamp_v) override;
    int live_object_count() const override { return live_objects; }

    // Journal lines: "texture 2d A8R8G8B8 64x64 levels 7", "render_texture cube A8R8G8B8 512x512",
    // "surface D24S8 256x256 ms 0", "fill #3 FF000000" (a depth surface: "fill #3 depth"),
    // "copy #2 #3 point" (or "linear"), "set_texture 0 #3" (or "none"),
    // "addressing 0 clamp wrap". #n is the object's number, counted from 1 in order of making.
    std::vector<std::string> journal;
    bool journal_enabled = true; // off: calls are answered, not written down (a run with no reader)
    void note(std::string line) {
        if (journal_enabled) journal.push_back(std::move(line));
    }
    // Lines of the journal that start with prefix.
    std::vector<std::string> lines(const std::string& prefix) const;

    std::vector<std::int32_t> refused_formats; // every creation in these formats: not_available
    bool refuse_multisampled_depth = false;    // depth surfaces with a sample count: not_available
    int max_samples = 8;                       // sample counts above: not_available
    int failing_creations = 0;                 // the next that many creations fail (failed)
    int live_objects = 0;
    int made_objects = 0;

    // The object number of a texture or surface this device made (0 for anything else).
    static int number_of(const Gfx_texture* texture);
    static int number_of(const Gfx_surface* surface);

  private:
    Gfx_status refusal(Gfx_texture_format format, int multisample_type);
};

} // namespace platform
