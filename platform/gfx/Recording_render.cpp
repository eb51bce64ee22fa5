/*
 * Turns render calls into journal lines instead of drawing. Buffers hold real bytes, which callers
 * write between lock and unlock and buffer_bytes copies out. Effects are parsed from a file for
 * their names and texture units, then send programs and textures to a state manager at begin_pass
 * or commit_changes. Blocks, layouts, buffers and effects count themselves in the device's live_
 * by reference, so the device must outlive them. Creating layouts and buffers, and locking, can be
 * made to fail through queued results.
 */
#include "platform/gfx/Recording_render.h"

#include <algorithm>

#include "platform/gfx/Effect_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// With nothing queued the call succeeds, so tests that want no failure need no setup.
Gfx_status take_front(std::deque<Gfx_status>& results) {
    if (results.empty()) return Gfx_status::ok;
    const Gfx_status s = results.front();
    results.pop_front();
    return s;
}

// Writes the short form with up to six significant digits, 16 as "16" and 0.5 as "0.5", where
// std::to_string would pad to "0.500000".
std::string number(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
    return text;
}

// Keeps the description so that apply_state_block can name the block in the journal; the states
// inside are not replayed.
class Recording_block : public Gfx_state_block {
  public:
    Recording_block(const Gfx_state_block_desc& desc, int& live) : live_(live) {
        desc_ = desc;
        ++live_;
    }
    ~Recording_block() override { --live_; }

  private:
    int& live_;
};

class Recording_layout : public Gfx_vertex_layout {
  public:
    Recording_layout(const std::vector<Gfx_vertex_element>& elements, int id, int& live)
        : id(id), live_(live) {
        elements_ = elements;
        ++live_;
    }
    ~Recording_layout() override { --live_; }
    // The number used in journal lines. It comes from the same counter as buffer numbers, so "#4"
    // is never both a layout and a buffer of one device.
    int id;

  private:
    int& live_;
};

// The effect of a file: its techniques and declared parameters, by name.
class Recorded_file_effect : public Recording_effect {
  public:
    // units runs parallel to parameters: entry i is the texture unit of parameter i, and a
    // negative entry means it has none.
    Recorded_file_effect(std::vector<std::string> techniques, std::vector<std::string> parameters,
                         std::vector<int> units, int& live)
        : Recording_effect(std::move(techniques), std::move(parameters)), units_(std::move(units)),
          live_(live) {
        ++live_;
    }
    ~Recorded_file_effect() override { --live_; }
    // Texture changes are queued here and reach the state manager at the next commit_changes.
    void set_texture(Gfx_parameter parameter, const Gfx_texture* texture) override {
        Recording_effect::set_texture(parameter, texture);
        // Parameter handles count from 1, so handle 3 reads units_[2]; the range test keeps 0 and
        // foreign handles out of the vector. Without a state manager nothing is queued.
        if (parameter > 0 && parameter <= static_cast<Gfx_parameter>(units_.size()) && state_manager &&
            units_[static_cast<std::size_t>(parameter - 1)] >= 0)
            pending_.emplace_back(units_[static_cast<std::size_t>(parameter - 1)], texture);
    }
    // The entry stays in the queue with a null texture, so the next commit clears the unit instead
    // of passing on a pointer to a destroyed texture.
    void forget_texture(const Gfx_texture* texture) override {
        for (auto& [unit, pending] : pending_)
            if (pending == texture) pending = nullptr;
    }
    void begin_pass(int pass) override {
        Recording_effect::begin_pass(pass);
        // The program is announced before its textures, so a pass appears in that order to the
        // state manager.
        if (state_manager) state_manager->set_program(static_cast<std::uintptr_t>(current));
        commit_changes();
    }
    void commit_changes() override {
        // Entries go out in the order they were set, so if a unit was set twice the later texture
        // wins. The queue is emptied even without a state manager, and a second commit sends
        // nothing.
        if (state_manager)
            for (const auto& [unit, texture] : pending_)
                state_manager->set_texture(unit, texture);
        pending_.clear();
    }

  private:
    std::vector<int> units_;
    std::vector<std::pair<int, const Gfx_texture*>> pending_;
    int& live_;
};

} // namespace

// A buffer in ordinary memory, zeroed at creation. Besides the live count it keeps the device's
// total of live bytes, adding its size when made and taking the same amount off when destroyed.
class Recording_buffer : public Gfx_buffer {
  public:
    Recording_buffer(Recording_render_device& device, std::size_t bytes, bool index, bool dynamic, int id)
        : id(id), memory(bytes), device_(device) {
        size_ = bytes;
        index_ = index;
        dynamic_ = dynamic;
        ++device_.live_;
        device_.buffer_bytes_live += static_cast<int>(bytes);
    }
    ~Recording_buffer() override {
        --device_.live_;
        device_.buffer_bytes_live -= static_cast<int>(size_);
        device_.note("release_buffer #" + std::to_string(id));
    }
    Gfx_status lock(std::size_t offset, std::size_t size, Gfx_lock mode, void*& data) override {
        // Size 0 asks for the rest of the buffer: offset 64 in a 256 byte buffer gives 192. An
        // offset past the end is left for the range check to refuse.
        if (size == 0 && offset <= size_) size = size_ - offset;
        // Written before the checks, so refused locks appear in the journal as well.
        device_.note("lock #" + std::to_string(id) + " " + std::to_string(offset) + " " +
                     std::to_string(size) + " " +
                     (mode == Gfx_lock::discard        ? "discard"
                      : mode == Gfx_lock::no_overwrite ? "no_overwrite"
                                                       : "none"));
        data = nullptr;
        // The offset is tested first so that size_ - offset cannot wrap around; comparing offset +
        // size instead could overflow for huge values. A second lock without an unlock fails too.
        if (locked_ || offset > size_ || size > size_ - offset) return Gfx_status::failed;
        // Taken only once the request is valid, so a bad lock does not use up a queued result.
        const Gfx_status s = take_front(device_.lock_results);
        if (s != Gfx_status::ok) return s;
        locked_ = true;
        // Points straight into memory, so writes are kept at once. The mode changes only the
        // journal line: a discard leaves the old bytes in place.
        data = memory.data() + offset;
        return Gfx_status::ok;
    }
    Gfx_status unlock() override {
        device_.note("unlock #" + std::to_string(id));
        // An unlock without a lock fails, though its journal line is written either way.
        if (!locked_) return Gfx_status::failed;
        locked_ = false;
        return Gfx_status::ok;
    }
    int id;
    std::vector<std::uint8_t> memory;

  private:
    Recording_render_device& device_;
    bool locked_ = false;
};

Recording_render_device::Recording_render_device() = default;
Recording_render_device::~Recording_render_device() = default;

void Recording_render_device::set_render_state(Gfx_render_state state, std::uint32_t value) {
    // The value is written in decimal whatever the state means, so float states show their bit
    // pattern as an integer.
    note(std::string("rs ") + render_state_name(state) + " " + std::to_string(value));
}

void Recording_render_device::set_sampler(int stage, const Gfx_sampler_state& s) {
    // The order is min, mag and mip filter, address u and v, anisotropy, then the mip bias.
    note("sampler " + std::to_string(stage) + " " + std::to_string(s.min_filter) + " " +
         std::to_string(s.mag_filter) + " " + std::to_string(s.mip_filter) + " " +
         std::to_string(s.address_u) + " " + std::to_string(s.address_v) + " " +
         std::to_string(s.max_anisotropy) + " " + number(s.mip_lod_bias));
}

std::unique_ptr<Gfx_state_block>
Recording_render_device::create_state_block(const Gfx_state_block_desc& desc) {
    note("create_block " + desc.name);
    return std::make_unique<Recording_block>(desc, live_);
}

// Only the name is written, so two blocks with the same name look alike in the journal.
void Recording_render_device::apply_state_block(const Gfx_state_block& block) {
    note("block " + block.desc().name);
}

void Recording_render_device::set_stage_state(int stage, Gfx_stage_state state, std::uint32_t value) {
    note("stage " + std::to_string(stage) + " " + std::to_string(static_cast<int>(state)) + " " +
         std::to_string(value));
}

// The journal gets only the kind of transform; the values are read from transforms.
void Recording_render_device::set_transform(Gfx_transform which, const float* matrix) {
    note("transform " + std::to_string(static_cast<int>(which)));
    const int i = static_cast<int>(which);
    // The bound keeps a larger index out of the array: such a transform is journalled but not
    // stored. matrix must point to 16 floats.
    if (i >= 0 && i < transform_texture0 + 3) std::copy(matrix, matrix + 16, transforms[i]);
}

// The journal shows which light changed but none of its values.
void Recording_render_device::set_light(int index, const Gfx_light&) {
    note("light " + std::to_string(index));
}

void Recording_render_device::enable_light(int index, bool on) {
    note("light_enable " + std::to_string(index) + (on ? " 1" : " 0"));
}

void Recording_render_device::set_material(const Gfx_material& m) {
    // Power comes first, then three specular components; the other material values are not
    // written.
    note("material " + number(m.power) + " " + number(m.specular[0]) + " " + number(m.specular[1]) + " " +
         number(m.specular[2]));
}

void Recording_render_device::set_clip_plane(int index, const float*) {
    note("clip_plane " + std::to_string(index));
}

void Recording_render_device::set_scissor_rect(int left, int top, int right, int bottom) {
    note("scissor " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
         std::to_string(bottom));
}

// Numbers textures from 1 in the order they are first set, so journal lines do not depend on
// addresses. The pointers are only compared here, not followed.
int Recording_render_device::texture_id(const Gfx_texture* texture) {
    for (std::size_t i = 0; i < textures_.size(); ++i)
        if (textures_[i] == texture) return static_cast<int>(i) + 1;
    textures_.push_back(texture);
    return static_cast<int>(textures_.size());
}

void Recording_render_device::set_texture(int stage, const Gfx_texture* texture) {
    // A null texture is written as none and takes no number.
    note("texture " + std::to_string(stage) + " " +
         (texture ? "#" + std::to_string(texture_id(texture)) : std::string("none")));
}

void Recording_render_device::set_program(std::uintptr_t program) {
    note("program " + std::to_string(program));
}

Gfx_status Recording_render_device::create_vertex_layout(const std::vector<Gfx_vertex_element>& elements,
                                                         std::unique_ptr<Gfx_vertex_layout>& out) {
    out.reset();
    // A queued failure returns before a number is taken or a line written, so it leaves no trace
    // in the journal.
    const Gfx_status s = take_front(layout_results);
    if (s != Gfx_status::ok) return s;
    const int id = next_id_++;
    note("create_layout #" + std::to_string(id) + " " + std::to_string(elements.size()));
    out = std::make_unique<Recording_layout>(elements, id, live_);
    return Gfx_status::ok;
}

Gfx_status Recording_render_device::create_buffer(std::size_t bytes, bool index_buffer, bool dynamic,
                                                  std::unique_ptr<Gfx_buffer>& out) {
    out.reset();
    // The queued result is used up even for an empty request. Zero bytes fail with failed unless
    // the queue already gave another failure, which is kept.
    const Gfx_status s = take_front(buffer_results);
    if (s != Gfx_status::ok || bytes == 0) {
        note("create_buffer failed " + std::to_string(bytes));
        return s != Gfx_status::ok ? s : Gfx_status::failed;
    }
    const int id = next_id_++;
    note("create_buffer #" + std::to_string(id) + " " + std::to_string(bytes) +
         (index_buffer ? " index" : " vertex") + (dynamic ? " dynamic" : " static"));
    out = std::make_unique<Recording_buffer>(*this, bytes, index_buffer, dynamic, id);
    return Gfx_status::ok;
}

void Recording_render_device::set_vertex_layout(const Gfx_vertex_layout* layout) {
    // The cast is unchecked, so the layout has to come from create_vertex_layout of this class.
    note("layout " + (layout ? "#" + std::to_string(static_cast<const Recording_layout*>(layout)->id)
                             : std::string("none")));
}

void Recording_render_device::set_stream(int stream, const Gfx_buffer* buffer, std::size_t offset,
                                         int stride) {
    // The cast is unchecked here too, and needs a buffer made by create_buffer. Offset and stride
    // are written even when the stream is set to none.
    note("stream " + std::to_string(stream) + " " +
         (buffer ? "#" + std::to_string(static_cast<const Recording_buffer*>(buffer)->id)
                 : std::string("none")) +
         " " + std::to_string(offset) + " " + std::to_string(stride));
}

void Recording_render_device::set_instance_count(int count) {
    note("instances " + std::to_string(count));
}

void Recording_render_device::set_indices(const Gfx_buffer* buffer) {
    note("indices " + (buffer ? "#" + std::to_string(static_cast<const Recording_buffer*>(buffer)->id)
                              : std::string("none")));
}

Gfx_status Recording_render_device::draw_indexed(int base_vertex, int min_index, int vertex_count,
                                                 int start_index, int triangle_count) {
    // The ranges are not compared with the bound buffers; a draw is written down and succeeds.
    note("draw " + std::to_string(base_vertex) + " " + std::to_string(min_index) + " " +
         std::to_string(vertex_count) + " " + std::to_string(start_index) + " " +
         std::to_string(triangle_count));
    return Gfx_status::ok;
}

bool Recording_render_device::supports_format(Gfx_texture_format format, Gfx_format_use use) {
    // Format and use must both match, so a format can be refused for one use and allowed for the
    // others.
    for (const auto& [f, u] : refused_formats)
        if (f == format && u == use) return false;
    return true;
}

std::unique_ptr<Gfx_effect> Recording_render_device::create_effect(
    const char* path, const std::vector<std::pair<std::string, std::string>>& macros, std::string& error) {
    // path must not be null. The line is written before the file is opened, so failed loads show
    // up too.
    note(std::string("effect ") + path);
    // Rebuilt on each call as text such as "A=1;B=2;". The macros are kept for inspection only and
    // are not given to the parser.
    last_effect_macros.clear();
    for (const auto& [name, value] : macros)
        last_effect_macros += name + "=" + value + ";";
    // Binary mode keeps line endings as they are in the file.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::string(path) + ": cannot be opened";
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    Effect_source source;
    if (!parse_effect_file(text.str(), source, error)) {
        // The parser's message gets the path in front, so the caller can tell which file failed.
        error = std::string(path) + ": " + error;
        return nullptr;
    }
    std::vector<std::string> techniques, parameters;
    std::vector<int> units;
    for (const auto& t : source.techniques)
        techniques.push_back(t.name);
    // Names and units are filled in the same loop, which keeps them parallel as the effect's
    // set_texture needs.
    for (const auto& p : source.parameters) {
        parameters.push_back(p.name);
        units.push_back(p.unit);
    }
    auto effect = std::make_unique<Recorded_file_effect>(std::move(techniques), std::move(parameters),
                                                         std::move(units), live_);
    // Taken once at creation: switching journal_enabled later does not reach an effect already
    // made.
    effect->recording = journal_enabled;
    return effect;
}

std::vector<std::uint8_t> Recording_render_device::buffer_bytes(const Gfx_buffer* buffer) {
    // This cast is checked, so null or a buffer of another class gives an empty vector. The result
    // is a copy and does not follow later writes.
    const auto* b = dynamic_cast<const Recording_buffer*>(buffer);
    return b ? b->memory : std::vector<std::uint8_t>{};
}

std::vector<std::string> Recording_render_device::lines(const std::string& prefix) const {
    // Returns copies and leaves the journal as it is; an empty prefix gives every line.
    std::vector<std::string> out;
    for (const std::string& l : journal)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

std::vector<std::string> Recording_render_device::take_journal() {
    std::vector<std::string> out;
    // The journal is left empty, so the next call returns only what was written since.
    out.swap(journal);
    return out;
}

} // namespace platform
