// A render device without a GPU: every call is a journal line, buffers are memory, effects are read
// from their files and checked (techniques and parameters resolve as on a GPU, nothing compiles), and
// failures happen when the owner asks for them.
#pragma once

#include "platform/gfx/Gfx_render.h"

#include <deque>
#include <string>
#include <vector>

namespace platform {

class Recording_render_device : public Gfx_render_device {
  public:
    Recording_render_device();
    ~Recording_render_device() override;

    // Journal: "rs NAME VALUE", "sampler STAGE min mag mip u v aniso bias", "block NAME",
    // "stage STAGE STATE VALUE", "transform N", "light N", "light_enable N 0|1", "material", "clip_plane N",
    // "scissor L T R B", "texture STAGE #ID|none", "program ID", "layout #ID", "stream S #ID OFFSET STRIDE",
    // "instances N", "indices #ID", "draw BASE MIN COUNT START TRIANGLES", "create_buffer #ID BYTES
    // vertex|index static|dynamic", "release_buffer #ID", "lock #ID OFFSET SIZE none|discard|no_overwrite",
    // "unlock #ID", "effect PATH".
    void set_render_state(Gfx_render_state state, std::uint32_t value) override;
    void set_sampler(int stage, const Gfx_sampler_state& sampler) override;
    std::unique_ptr<Gfx_state_block> create_state_block(const Gfx_state_block_desc& desc) override;
    void apply_state_block(const Gfx_state_block& block) override;
    void set_stage_state(int stage, Gfx_stage_state state, std::uint32_t value) override;
    void set_transform(Gfx_transform which, const float matrix[16]) override;
    void set_light(int index, const Gfx_light& light) override;
    void enable_light(int index, bool on) override;
    void set_material(const Gfx_material& material) override;
    void set_clip_plane(int index, const float plane[4]) override;
    void set_scissor_rect(int left, int top, int right, int bottom) override;
    void set_texture(int stage, const Gfx_texture* texture) override;
    void set_program(std::uintptr_t program) override;
    Gfx_status create_vertex_layout(const std::vector<Gfx_vertex_element>& elements,
                                    std::unique_ptr<Gfx_vertex_layout>& out) override;
    Gfx_status create_buffer(std::size_t bytes, bool index_buffer, bool dynamic,
                             std::unique_ptr<Gfx_buffer>& out) override;
    void set_vertex_layout(const Gfx_vertex_layout* layout) override;
    void set_stream(int stream, const Gfx_buffer* buffer, std::size_t offset, int stride) override;
    void set_instance_count(int count) override;
    void set_indices(const Gfx_buffer* buffer) override;
    Gfx_status draw_indexed(int base_vertex, int min_index, int vertex_count, int start_index,
                            int triangle_count) override;
    bool supports_format(Gfx_texture_format format, Gfx_format_use use) override;
    int depth_bits() const override { return 24; }
    std::unique_ptr<Gfx_effect> create_effect(const char* path,
                                              const std::vector<std::pair<std::string, std::string>>& macros,
                                              std::string& error) override;
    int live_render_objects() const override { return live_; }

    // Journal lines that start with prefix; and the whole journal, emptied.
    std::vector<std::string> lines(const std::string& prefix) const;
    std::vector<std::string> take_journal();
    // What a buffer of this device holds.
    static std::vector<std::uint8_t> buffer_bytes(const Gfx_buffer* buffer);
    // Number of each texture in the journal: the order in which they were first seen.
    int texture_id(const Gfx_texture* texture);

    std::vector<std::string> journal;
    bool journal_enabled = true; // off: calls are checked and answered, not written down
    void note(std::string line) {
        if (journal_enabled) journal.push_back(std::move(line));
    }
    // Failures on request: each creation or lock takes the front result while the list is not empty.
    std::deque<Gfx_status> buffer_results;
    std::deque<Gfx_status> lock_results;
    std::deque<Gfx_status> layout_results;
    // Formats refused for a use (everything else is offered).
    std::vector<std::pair<Gfx_texture_format, Gfx_format_use>> refused_formats;
    int buffer_bytes_live = 0;                         // bytes of the living buffers
    float transforms[transform_texture0 + 3][16] = {}; // the last matrix set of each kind
    std::string last_effect_macros;

  private:
    friend class Recording_buffer;
    int live_ = 0;
    int next_id_ = 1;
    std::vector<const Gfx_texture*> textures_;
};

} // namespace platform
