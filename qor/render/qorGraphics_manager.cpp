/*
 * Packs the vertices and indices of a frame's meshes into a few large shared buffers. After
 * create_buffers has set layouts and capacities, prepare_frame_geometry has place_meshes queue the
 * meshes through add_mesh_to_buffer, then has the buffers convert their queues into locked memory.
 * A mesh's draw state remembers the buffer, offset and generation of its last upload, and a static
 * buffer raises its generation when its contents are given up, which is how stale meshes are
 * found. release_device_objects keeps the buffer records for restore_device_objects to refill,
 * while delete_device_objects drops them and must run before the device goes.
 */
#include "qor/render/qorGraphics_manager.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorError.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

using namespace platform;

qorGraphics_manager graphics_manager;

namespace {

void sleep_for(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Gfx_render_device* gfx() {
    return render_device.device;
}

// More tries than this and a lock counts as failed.
constexpr int max_lock_failures = 90;
constexpr int max_create_tries = 100;
// Below max_create_tries, so the fatal error comes before the loop runs out. With a 100 ms wait
// after each earlier failure, that is 89 waits, or 8.9 seconds, of trying.
constexpr int fatal_create_failures = 90;

const qorShader* mesh_shader(const qorMesh& mesh) {
    return mesh.material ? mesh.material->shader : nullptr;
}

bool uses_alternative_colour(const qorShader* shader) {
    return shader && shader->uses_alternative_colour();
}

// Takes the pointer by reference and moves it on, so a row of calls lays fields end to end. memcpy
// is used because a byte pointer need not be aligned for a float.
void put_float(std::uint8_t*& out, float f) {
    std::memcpy(out, &f, sizeof f);
    out += sizeof f;
}

void put_u32(std::uint8_t*& out, std::uint32_t v) {
    // D3DCOLOR: the bytes of 0xAARRGGBB little-endian, B first.
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
    out[3] = static_cast<std::uint8_t>(v >> 24);
    out += 4;
}

float length3(const qorVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

qorVector normalised3(const qorVector& v) {
    const float l = length3(v);
    // A vector of almost no length has no direction, and dividing by it would give infinities or
    // NaN, so it becomes the y axis.
    if (l <= 1e-10f) return qorVector{0.0f, 1.0f, 0.0f, 0.0f};
    return qorVector{v.x / l, v.y / l, v.z / l, 0.0f};
}

// Writes the mesh's vertices in the buffer's element order; answers the bytes written.
std::size_t convert_vertices(const qorMesh& mesh, std::uint32_t word, std::uint8_t* out) {
    const auto& vertices = mesh.get_vertices();
    const auto& positions = mesh.get_positions();
    const auto& weights = mesh.get_vertex_skin_weights();
    const qorShader* shader = mesh_shader(mesh);
    const bool alternative = uses_alternative_colour(shader);
    // For these shaders the texture coordinates and tangents of a vertex are replaced by data
    // about its two neighbours in a triangle, so the shader can work out positions around the
    // vertex.
    const bool neighbours = shader && shader->has_flag(shader_keeps_normals);
    // Neighbour data: the next and previous vertex of the last triangle holding each vertex.
    std::vector<std::pair<int, int>> around;
    if (neighbours) {
        // The pair -1, -1 marks a vertex that no triangle uses. For a triangle (4, 7, 9), vertex 7
        // gets next 9 and previous 4; a later triangle with vertex 7 overwrites that.
        around.assign(vertices.size(), {-1, -1});
        for (const qorMesh_face& f : mesh.get_faces())
            for (int k = 0; k < 3; ++k)
                if (f.v[k] < around.size()) around[f.v[k]] = {f.v[(k + 1) % 3], f.v[(k + 2) % 3]};
    }
    // Answers a default vector for the -1 marker and for numbers out of range, so a mesh with bad
    // references is converted without reading past its arrays.
    auto base_of = [&](int vertex) {
        if (vertex < 0 || static_cast<std::size_t>(vertex) >= vertices.size()) return qorVector{};
        const std::size_t p = vertices[static_cast<std::size_t>(vertex)].position;
        return p < positions.size() ? positions[p].base : qorVector{};
    };
    std::uint8_t* start = out;
    // The fields are written in the order in which vertex_elements_of declares them and with the
    // sizes vertex_size_of adds up. A change to one of the three needs the same change in the
    // others, or the GPU reads shifted data.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const qorMesh_vertex& v = vertices[i];
        const qorMesh_position* p = v.position < positions.size() ? &positions[v.position] : nullptr;
        const qorVector position = p ? ((word & fw_base_position) ? p->base : p->current) : qorVector{};
        put_float(out, position.x);
        put_float(out, position.y);
        put_float(out, position.z);
        if (word & fw_normal) {
            put_float(out, v.current_normal.x);
            put_float(out, v.current_normal.y);
            put_float(out, v.current_normal.z);
        }
        if (word & fw_colour) put_u32(out, alternative ? v.base_colour : v.colour);
        if (word & fw_colour_2) put_u32(out, v.base_colour);
        qorVector tangent = v.tangent, binormal = v.binormal;
        // The mesh counts v from the bottom of the texture and the device from the top, so 0.25 is
        // written as 0.75.
        float u = v.u, tv = 1.0f - v.v;
        if (neighbours) {
            const qorVector next = base_of(around[i].first), previous = base_of(around[i].second);
            // Each neighbour is split into a length and a unit direction, whose product gives its
            // base position back. A next vertex at (3, 4, 0) is stored as u = 5 and tangent (0.6,
            // 0.8, 0).
            u = length3(next);
            tv = length3(previous);
            tangent = normalised3(next);
            binormal = normalised3(previous);
        }
        if (word & fw_texcoord) {
            put_float(out, u);
            put_float(out, tv);
        }
        if (word & fw_tangents) {
            for (const qorVector* t : {&tangent, &binormal}) {
                put_float(out, t->x);
                put_float(out, t->y);
                put_float(out, t->z);
            }
        }
        if (word & fw_blend) {
            // A mesh may have fewer skin weights than vertices; the rest get a default entry, so
            // that every vertex keeps the same size.
            const qorVertex_skin_weight w = i < weights.size() ? weights[i] : qorVertex_skin_weight{};
            for (float f : w.weights)
                put_float(out, f);
            // Bone numbers go out as floats because the layout declares the blend indices as four
            // floats.
            for (std::uint8_t b : w.bones)
                put_float(out, static_cast<float>(b));
        }
    }
    return static_cast<std::size_t>(out - start);
}

int vertex_count(const qorMesh& mesh) {
    return static_cast<int>(mesh.get_vertices().size());
}

int index_count(const qorMesh& mesh) {
    return static_cast<int>(mesh.get_faces().size()) * 3;
}

// Keeps running out of memory apart from other lock failures; prepare_frame_geometry chooses its
// log line by this.
int lock_result(Gfx_status s) {
    return s == Gfx_status::out_of_memory || s == Gfx_status::out_of_video_memory
               ? upload_lock_failed_no_memory
               : upload_lock_failed;
}

} // namespace

Buffer_waits buffer_waits;

// The totals are updated whether or not the thread sleeps, so with sleep switched off the waits
// can still be counted without taking time.
void buffer_wait(int milliseconds) {
    ++buffer_waits.count;
    buffer_waits.milliseconds += milliseconds;
    if (buffer_waits.sleep) sleep_for(milliseconds);
}

// Name, bytes per vertex and format word, indexed by vertex format. The size is the stride of
// buffers and copies, so it has to match what convert_vertices writes for the word. Formats 2 and
// 5 have the same size and word, which lets format 5 use the declarations of format 2.
const Vertex_format_info vertex_formats[vertex_format_count] = {
    {"vdt_regular_ffp", 36, 0x2000013},         {"vdt_regular", 40, 0x2000053},
    {"vdt_normal_map", 64, 0x2000153},          {"vdt_skinning", 68, 0x2001013},
    {"vdt_normal_map_skinning", 92, 0x2001113}, {"qor_vdt_special", 64, 0x2000153}};

// Dynamic keys stand at even places and static ones at odd places. create_buffers picks them by
// number for its warnings, so a reordering here would make a warning name the wrong variable.
const char* const buffer_size_keys[12] = {"new_buffer_size_dx7_regular_ffp_dynamic",
                                          "new_buffer_size_dx7_regular_ffp_static",
                                          "new_buffer_size_normal_map_skinning_dynamic",
                                          "new_buffer_size_normal_map_skinning_static",
                                          "new_buffer_size_normal_map_dynamic",
                                          "new_buffer_size_normal_map_static",
                                          "new_buffer_size_skinning_dynamic",
                                          "new_buffer_size_skinning_static",
                                          "new_buffer_size_regular_dynamic",
                                          "new_buffer_size_regular_static",
                                          "new_buffer_size_regular_ffp_dynamic",
                                          "new_buffer_size_regular_ffp_static"};

// The 12 bytes are the position, which is present whatever the word says. A word with normal,
// colour and texture coordinates gives 12 + 12 + 4 + 8 = 36.
int vertex_size_of(std::uint32_t word) {
    int size = 12;
    if (word & fw_normal) size += 12;
    if (word & fw_colour) size += 4;
    if (word & fw_colour_2) size += 4;
    if (word & fw_texcoord) size += 8;
    if (word & fw_tangents) size += 24;
    if (word & fw_blend) size += 32;
    return size;
}

std::vector<Gfx_vertex_element> vertex_elements_of(std::uint32_t word) {
    std::vector<Gfx_vertex_element> e;
    int offset = 0;
    // Offsets follow from the order of the calls, so elements are packed without gaps. The index
    // tells two elements of one usage apart, as with the two colours.
    auto add = [&](Gfx_element_type type, Gfx_element_usage usage, int index = 0) {
        e.push_back(Gfx_vertex_element{0, offset, type, usage, index});
        offset += element_size(type);
    };
    add(et_float3, eu_position);
    if (word & fw_normal) add(et_float3, eu_normal);
    if (word & fw_colour) add(et_colour, eu_colour, 0);
    if (word & fw_colour_2) add(et_colour, eu_colour, 1);
    if (word & fw_texcoord) add(et_float2, eu_texcoord);
    if (word & fw_tangents) {
        add(et_float3, eu_tangent);
        add(et_float3, eu_binormal);
    }
    if (word & fw_blend) {
        add(et_float4, eu_blend_weights);
        add(et_float4, eu_blend_indices);
    }
    return e;
}

// Block-compressed formats count as their average: a DXT1 block of 4 x 4 pixels takes 8 bytes, so
// 64 / 16 = 4 bits, and the other DXT formats take twice that. An unknown format is logged and
// treated as 32 bits.
int format_bits_per_pixel(std::int32_t format) {
    switch (format) {
    case 20: // R8G8B8
        return 24;
    case 21:  // A8R8G8B8
    case 22:  // X8R8G8B8
    case 32:  // A8B8G8R8
    case 33:  // X8B8G8R8
    case 34:  // G16R16
    case 71:  // D32
    case 75:  // D24S8
    case 77:  // D24X8
    case 82:  // D32F_LOCKABLE
    case 83:  // D24FS8
    case 84:  // D32_LOCKABLE
    case 112: // G16R16F
        return 32;
    case 26:  // A4R4G4B4
    case 80:  // D16
    case 81:  // L16
    case 111: // R16F
        return 16;
    case 28:         // A8
    case 50:         // L8
    case 85:         // S8_LOCKABLE
    case 0x32545844: // DXT2
    case 0x33545844: // DXT3
    case 0x34545844: // DXT4
    case 0x35545844: // DXT5
        return 8;
    case 36:  // A16B16G16R16
    case 113: // A16B16G16R16F
        return 64;
    case 116: // A32B32G32R32F
        return 128;
    case 0x31545844: // DXT1
        return 4;
    default:
        Engine_log.write_c_string(("\nUnexpected format!:" + std::to_string(format)).c_str());
        return 32;
    }
}

// ---- shared buffers

void shared_buffer::reset_contents() {
    // Raising the generation makes every mesh recorded under the old one count as not uploaded,
    // without visiting the meshes. The queue is emptied too, so a caller that still needs it has
    // to save it first, as grow does.
    ++generation;
    filled = allocated = used_this_frame = 0;
    discarded = 0;
    meshes.clear();
}

bool shared_buffer::create_vertex_buffer(bool make_dynamic) {
    dynamic = make_dynamic ? 1 : 0;
    buffer.reset();
    reset_contents();
    if (!gfx()) return false;
    for (int failures = 0; failures < max_create_tries;) {
        // Capacity counts vertices, so it is multiplied by the stride as std::size_t to keep the
        // product from being cut to 32 bits.
        const Gfx_status s = gfx()->create_buffer(static_cast<std::size_t>(vertex_size) * capacity, false,
                                                  make_dynamic, buffer);
        if (s == Gfx_status::ok) return true;
        ++failures;
        if (failures >= fatal_create_failures)
            fatal_error("Out of video memory; Unable to create vertex buffer.");
        buffer_wait(100);
        // From the 21st failure on, each one also lowers the request by 5 percent: 131072 becomes
        // 124518, then less. The buffer can therefore end up smaller than asked, and
        // add_mesh_to_buffer checks capacity again after the call.
        if (failures >= 21) capacity = static_cast<std::uint32_t>(static_cast<double>(capacity) * 0.95);
    }
    return false;
}

bool shared_buffer::create_index_buffer() {
    buffer.reset();
    reset_contents();
    if (!gfx()) return false;
    for (int failures = 0; failures < max_create_tries;) {
        // The static index buffer is created with the dynamic flag as well; its dynamic field only
        // chooses the upload path.
        const Gfx_status s = gfx()->create_buffer(std::size_t{2} * capacity, true, true, buffer);
        if (s == Gfx_status::ok) return true;
        ++failures;
        if (failures >= fatal_create_failures)
            fatal_error("Out of video memory; Unable to create index buffer.");
        buffer_wait(100);
        // Shrinks from the first failure, unlike the vertex buffer: 131072 goes to 98304, then to
        // 73728. If the frame's indices no longer fit, upload_indices asks for a larger buffer
        // again.
        capacity = static_cast<std::uint32_t>(static_cast<double>(capacity) * 0.75);
    }
    return false;
}

// Capacity, format and the dynamic flag stay, so the buffer can be made again at the same size by
// restore_device_objects.
void shared_buffer::release() {
    buffer.reset();
    reset_contents();
}

void shared_buffer::discard() {
    if (render_options.force_single_threading) {
        Engine_log.write_c_string((std::string(name.c_str()) + "discard_buffer()\n").c_str());
    }
    reset_contents();
    // Set after reset_contents, which clears it. The device buffer itself is kept, and the mark
    // tells the next static upload to lock with discard.
    discarded = 1;
}

bool shared_buffer::grow(std::uint32_t n) {
    // Adds a quarter, or at least 32, then rounds down to a multiple of 32: 1000 becomes 1250,
    // then 1248. Rounding takes off at most 31, so below the 32-bit limit the result stays above
    // n.
    const std::uint64_t wanted = static_cast<std::uint64_t>(n) + std::max<std::uint32_t>(n / 4, 32);
    capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, 0xFFFFFFFFu)) & ~31u;
    buffer.reset();
    // The frame's meshes stay queued: an index upload is tried again at once.
    std::vector<qorMesh*> queued;
    queued.swap(meshes);
    // A negative format_id marks an index buffer. Creation may shrink the capacity under memory
    // pressure, so a true result does not promise room for n.
    const bool made = format_id < 0 ? create_index_buffer() : create_vertex_buffer(dynamic == 1);
    meshes.swap(queued);
    return made;
}

// Tries up to 91 times with 90 waits of 10 ms, about 0.9 seconds in all. A size of 0 means
// everything from the offset on, and the byte counter follows that. Without a buffer it gives up
// at once, since waiting would not bring one.
int shared_buffer::lock_with_retries(std::size_t offset, std::size_t size, Gfx_lock mode, void*& data) {
    Gfx_status s = Gfx_status::failed;
    for (int failures = 0; failures <= max_lock_failures; ++failures) {
        s = buffer ? buffer->lock(offset, size, mode, data) : Gfx_status::failed;
        if (s == Gfx_status::ok) {
            graphics_manager.bytes_uploaded += size ? size : buffer->size() - offset;
            return upload_done;
        }
        if (!buffer) break;
        if (failures < max_lock_failures) buffer_wait(10);
    }
    return lock_result(s);
}

// Compares what the mesh needs now with what record_vertex_upload stored last time. A match in all
// of it means that the vertices still lie at base_vertex and can be drawn without another copy.
bool shared_buffer::mesh_needs_upload(const qorMesh& mesh) const {
    const qorMesh_draw_state& d = mesh.draw_state;
    return filled == 0 || d.uploaded_vertex_buffer != d.vertex_buffer || d.vertex_generation != generation ||
           d.vertex_dirty || d.uploaded_vertex_dynamic != d.vertex_dynamic ||
           d.uploaded_vertex_format != d.vertex_format;
}

// No buffer number is compared here: there are just two index buffers, and the dynamic flag
// already tells which one holds the mesh.
bool shared_buffer::face_mesh_needs_upload(const qorMesh& mesh) const {
    const qorMesh_draw_state& d = mesh.draw_state;
    return filled == 0 || d.index_generation != generation || d.index_dirty ||
           d.uploaded_index_dynamic != d.index_dynamic;
}

namespace {

void record_vertex_upload(qorMesh& mesh, const shared_buffer& b, std::uint32_t first) {
    qorMesh_draw_state& d = mesh.draw_state;
    // Counts vertices from the start of the buffer, not bytes. Indices are written relative to
    // their own mesh, so drawing needs this offset to reach the right vertices.
    d.base_vertex = static_cast<std::int32_t>(first);
    d.vertex_generation = b.generation;
    d.uploaded_vertex_buffer = d.vertex_buffer;
    d.uploaded_vertex_dynamic = d.vertex_dynamic;
    d.uploaded_vertex_format = d.vertex_format;
    // Cleared once the data has been written, so a mesh whose upload failed keeps the mark and is
    // tried again.
    d.vertex_dirty = 0;
}

void record_index_upload(qorMesh& mesh, const shared_buffer& b, std::uint32_t first) {
    qorMesh_draw_state& d = mesh.draw_state;
    d.start_index = static_cast<std::int32_t>(first);
    d.index_generation = b.generation;
    d.uploaded_index_dynamic = d.index_dynamic;
    d.index_dirty = 0;
}

// Writes 16-bit indices low byte first and adds no offset, so the same index data stays valid when
// the mesh's vertices move to another place or buffer.
std::size_t convert_indices(const qorMesh& mesh, std::uint8_t* out) {
    std::size_t bytes = 0;
    for (const qorMesh_face& f : mesh.get_faces())
        for (std::uint16_t i : f.v) {
            out[bytes] = static_cast<std::uint8_t>(i);
            out[bytes + 1] = static_cast<std::uint8_t>(i >> 8);
            bytes += 2;
        }
    return bytes;
}

} // namespace

// Copies meshes into the locked range through the staging block, one staging block's worth at a time.
template <class Convert, class Record>
static void copy_meshes(const std::vector<qorMesh*>& list, std::uint8_t* staging, std::uint8_t* target,
                        int element_size, std::uint32_t first, Convert convert, Record record,
                        int (*count)(const qorMesh&)) {
    std::size_t staged = 0;
    std::size_t written = 0;
    std::uint32_t position = first;
    for (qorMesh* mesh : list) {
        const std::size_t bytes =
            static_cast<std::size_t>(count(*mesh)) * static_cast<std::size_t>(element_size);
        // Flushes what is staged before a mesh that would not fit beside it. This keeps the meshes
        // in list order, which the recorded positions rely on.
        if (staged + bytes > staging_block_size) {
            std::memcpy(target + written, staging, staged);
            written += staged;
            staged = 0;
        }
        // Such a mesh has already forced the flush above, so staged is 0 and target + written is
        // exactly where it belongs.
        if (bytes > staging_block_size) {
            // Larger than the block: converted straight into the buffer.
            convert(*mesh, target + written);
            written += bytes;
        } else {
            convert(*mesh, staging + staged);
            staged += bytes;
        }
        // The position moves on in elements while written and staged count bytes. With first = 100
        // and two meshes of 24 and 10 vertices, the second is recorded at 124.
        record(*mesh, position);
        position += static_cast<std::uint32_t>(count(*mesh));
    }
    std::memcpy(target + written, staging, staged);
}

// A dynamic buffer is rewritten from its start with the whole queue every time, without asking
// which meshes changed; a static one appends what is missing.
int shared_buffer::upload_vertices(std::uint8_t* staging, int frame) {
    if (dynamic != 1) return upload_static_vertices(staging, frame);
    std::uint64_t n = 0;
    for (qorMesh* m : meshes)
        n += static_cast<std::uint64_t>(vertex_count(*m));
    if (n > capacity) {
        // Grown now, but not filled: the caller marks the frame as failed, and the next placement
        // finds the larger buffer.
        grow(static_cast<std::uint32_t>(n));
        return upload_capacity_exceeded;
    }
    if (n == 0) return upload_done;
    void* data = nullptr;
    // The discard lock gives up the old contents, so the GPU can finish reading them while new
    // memory is being written. That suits this path because nothing from the last frame is kept.
    const int locked = lock_with_retries(0, 0, Gfx_lock::discard, data);
    if (locked != upload_done) return locked;
    const std::uint32_t word = format_word;
    copy_meshes(
        meshes, staging, static_cast<std::uint8_t*>(data), vertex_size, 0,
        [word](const qorMesh& m, std::uint8_t* out) { convert_vertices(m, word, out); },
        [this](qorMesh& m, std::uint32_t first) { record_vertex_upload(m, *this, first); }, vertex_count);
    buffer->unlock();
    filled = allocated = static_cast<std::uint32_t>(n);
    return upload_done;
}

int shared_buffer::upload_static_vertices(std::uint8_t* staging, int) {
    std::vector<qorMesh*> pending;
    for (qorMesh* m : meshes)
        if (mesh_needs_upload(*m)) pending.push_back(m);
    // place_meshes starts allocated at filled and raises it for each newly placed mesh, so equal
    // values mean that no room was reserved for new vertices.
    if (pending.empty() || allocated == filled) return upload_done;
    const std::uint32_t word = format_word;
    auto convert = [word](const qorMesh& m, std::uint8_t* out) { convert_vertices(m, word, out); };
    auto record = [this](qorMesh& m, std::uint32_t first) { record_vertex_upload(m, *this, first); };
    void* data = nullptr;
    Gfx_status s = Gfx_status::ok;
    if (allocated < capacity) {
        std::uint64_t total = 0;
        for (qorMesh* m : pending)
            total += static_cast<std::uint64_t>(vertex_count(*m));
        const std::size_t offset = static_cast<std::size_t>(filled) * static_cast<std::size_t>(vertex_size);
        const std::size_t bytes = static_cast<std::size_t>(total) * static_cast<std::size_t>(vertex_size);
        // Leaves before locking, so nothing is recorded and the pending meshes are found again at
        // the next upload.
        if (filled + total > capacity) return upload_capacity_exceeded;
        if (discarded) {
            if (render_device.ati_adapter) {
                // On these adapters the whole buffer is discarded and unlocked first, then the
                // range is locked plainly. On others a single discard lock of the range does both.
                s = buffer ? buffer->lock(0, 0, Gfx_lock::discard, data) : Gfx_status::failed;
                if (s == Gfx_status::ok) buffer->unlock();
                if (s == Gfx_status::ok) s = buffer->lock(offset, bytes, Gfx_lock::none, data);
            } else {
                s = buffer ? buffer->lock(offset, bytes, Gfx_lock::discard, data) : Gfx_status::failed;
            }
        } else {
            // no_overwrite promises the driver not to touch data the GPU may still be reading. The
            // promise holds because the range begins at filled, after everything written so far.
            s = buffer
                    ? buffer->lock(offset, bytes, filled > 0 ? Gfx_lock::no_overwrite : Gfx_lock::none, data)
                    : Gfx_status::failed;
        }
        if (s == Gfx_status::ok) {
            copy_meshes(pending, staging, static_cast<std::uint8_t*>(data), vertex_size, filled, convert,
                        record, vertex_count);
            buffer->unlock();
            filled += static_cast<std::uint32_t>(total);
            allocated = std::max(allocated, filled);
            // Must be cleared once the first meshes are in, or the next append would lock with
            // discard and lose them.
            discarded = 0;
            return upload_done;
        }
    } else {
        // Full: start over with everything this frame draws from it.
        ++generation;
        std::uint64_t total = 0;
        for (qorMesh* m : meshes)
            total += static_cast<std::uint64_t>(vertex_count(*m));
        // The total covers the whole queue, not just the pending meshes, because the discard lock
        // below loses the vertices of the others too.
        if (total > capacity) {
            if (render_options.force_single_threading)
                Engine_log.write_c_string("HERR_BUFFER_CAPACITY_EXECCEDED\n");
            grow(static_cast<std::uint32_t>(total));
            return upload_capacity_exceeded;
        }
        s = buffer ? buffer->lock(0, 0, Gfx_lock::discard, data) : Gfx_status::failed;
        if (s == Gfx_status::ok) {
            // Meshes drawn from this buffer in earlier frames but not queued now keep the old
            // generation, so they are uploaded again when they next appear.
            copy_meshes(meshes, staging, static_cast<std::uint8_t*>(data), vertex_size, 0, convert, record,
                        vertex_count);
            buffer->unlock();
            filled = allocated = static_cast<std::uint32_t>(total);
            discarded = 0;
            return upload_done;
        }
    }
    // A static buffer that cannot be locked is made again (its contents are lost anyway).
    create_vertex_buffer(false);
    // The failure is reported even when the new buffer was made, because it is empty and its queue
    // is gone. The meshes have to be placed and uploaded again in a later frame.
    return lock_result(s);
}

int shared_buffer::upload_indices(std::uint8_t* staging, int frame) {
    if (dynamic != 1) return upload_static_indices(staging, frame);
    std::uint64_t n = 0;
    for (qorMesh* m : meshes)
        n += static_cast<std::uint64_t>(index_count(*m));
    if (n > capacity) {
        // grow keeps the queue, so prepare_frame_geometry can call this again at once in the same
        // frame, unlike the vertex path.
        grow(static_cast<std::uint32_t>(n));
        return upload_capacity_exceeded;
    }
    if (n == 0) return upload_done;
    void* data = nullptr;
    const int locked = lock_with_retries(0, 0, Gfx_lock::discard, data);
    if (locked != upload_done) return locked;
    copy_meshes(
        meshes, staging, static_cast<std::uint8_t*>(data), 2, 0,
        [](const qorMesh& m, std::uint8_t* out) { convert_indices(m, out); },
        [this](qorMesh& m, std::uint32_t first) { record_index_upload(m, *this, first); }, index_count);
    buffer->unlock();
    filled = allocated = static_cast<std::uint32_t>(n);
    return upload_done;
}

int shared_buffer::upload_static_indices(std::uint8_t* staging, int) {
    std::vector<qorMesh*> pending;
    std::uint64_t total = 0;
    for (qorMesh* m : meshes)
        if (face_mesh_needs_upload(*m)) {
            pending.push_back(m);
            total += static_cast<std::uint64_t>(index_count(*m));
        }
    if (pending.empty() || total == 0) return upload_done;
    auto convert = [](const qorMesh& m, std::uint8_t* out) { convert_indices(m, out); };
    auto record = [this](qorMesh& m, std::uint32_t first) { record_index_upload(m, *this, first); };
    void* data = nullptr;
    // Indices take 2 bytes, hence the doubled offset and size in the lock. With 300 indices filled
    // and 60 to add, the lock covers 120 bytes from byte 600.
    if (filled + total <= capacity) {
        const int locked = lock_with_retries(std::size_t{2} * filled, static_cast<std::size_t>(total) * 2,
                                             filled > 0 ? Gfx_lock::no_overwrite : Gfx_lock::none, data);
        if (locked != upload_done) return locked;
        copy_meshes(pending, staging, static_cast<std::uint8_t*>(data), 2, filled, convert, record,
                    index_count);
        buffer->unlock();
        filled += static_cast<std::uint32_t>(total);
        allocated = filled;
        return upload_done;
    }
    // Full: start over with every mesh queued this frame.
    ++generation;
    std::uint64_t all = 0;
    for (qorMesh* m : meshes)
        all += static_cast<std::uint64_t>(index_count(*m));
    // Indices of meshes outside this frame's queue are given up here, and the raised generation
    // makes them upload again later. If even the queue alone is too large, the buffer grows and
    // the caller tries again.
    if (all > capacity) {
        grow(static_cast<std::uint32_t>(all));
        return upload_capacity_exceeded;
    }
    const int locked = lock_with_retries(0, 0, Gfx_lock::discard, data);
    if (locked != upload_done) return locked;
    copy_meshes(meshes, staging, static_cast<std::uint8_t*>(data), 2, 0, convert, record, index_count);
    buffer->unlock();
    filled = allocated = static_cast<std::uint32_t>(all);
    return upload_done;
}

// ---- the manager

qorGraphics_manager::qorGraphics_manager() {
    initialise_buffers();
    construct();
}

qorGraphics_manager::~qorGraphics_manager() = default;

// Sets the starting state without touching the device; the index buffers themselves are made in
// prepare_frame_geometry. reset calls it again, which undoes any capacity that growing or failed
// creation has changed.
void qorGraphics_manager::initialise_buffers() {
    std::fill(std::begin(bindings), std::end(bindings), -1);
    postfx_countdown = 2;
    current_declaration = nullptr;
    // Multiplied in 64 bits before dividing, so a large setting does not overflow. A setting of 16
    // gives a = 61680, thus 24 x 61680 = 1480320 static and 8 x 30840 = 246720 dynamic indices.
    const std::uint32_t a = static_cast<std::uint32_t>(
        static_cast<std::int64_t>(std::max(render_options.render_buffer_size, 0)) * 65536 / 17);
    for (int i = 0; i < 2; ++i) {
        shared_buffer& b = index_buffers[i];
        b.vertex_size = 2;
        b.dynamic = i;
        // Tells grow to remake this as an index buffer. Slot 0 is the static buffer and slot 1 the
        // dynamic one, and place_meshes relies on that order.
        b.format_id = -1;
        b.index = i;
        b.name = i ? "dynamic index buffer" : "static index buffer";
    }
    index_buffers[0].capacity = 24 * a;
    index_buffers[1].capacity = 8 * (a / 2);
    postfx_passes = {postfx_conversion,   postfx_bright_pass,  postfx_blur_x1,        postfx_blur_y1,
                     postfx_blur_x2,      postfx_blur_y2,      postfx_depth_of_field, postfx_average,
                     postfx_average_max1, postfx_average_max2, postfx_smoothing0,     postfx_smoothing1,
                     postfx_final};
}

namespace {

// What the sizes a module asks for may take together: each buffer is allocated at its full size.
constexpr std::int64_t module_buffer_budget_bytes = std::int64_t{256} << 20;

// A module's size as a capacity: nothing negative, and all of them together within the budget, from
// which each size takes its bytes.
std::uint32_t checked_size(std::int64_t value, int vertex_size, const char* key, std::int64_t& budget) {
    if (value < 0) {
        show_warning("Warning: %s = %lld is not a size; the default is used", key,
                     static_cast<long long>(value));
        // Zero stands for "no size given", and create_buffers then works out its default.
        return 0;
    }
    // The limit depends on what earlier sizes left over, so the order of the calls matters. With
    // the full 256 MiB and 40 bytes per vertex it is 268435456 / 40 = 6710886 vertices.
    const std::int64_t limit = std::max<std::int64_t>(budget, 0) / vertex_size;
    if (value > limit) {
        show_warning("Warning: %s = %lld takes the module's buffers past 256 MiB together; %lld vertices are "
                     "used",
                     key, static_cast<long long>(value), static_cast<long long>(limit));
        value = limit;
    }
    budget -= value * vertex_size;
    return static_cast<std::uint32_t>(value);
}

} // namespace

// Makes the vertex layouts and decides capacities, but no vertex buffer: add_mesh_to_buffer makes
// those when a mesh first needs one. Without a device the capacities are still set.
void qorGraphics_manager::create_buffers(const Buffer_sizes& sizes) {
    Gfx_render_device* device = gfx();
    if (device) {
        for (int f = 0; f < vertex_format_count; ++f) {
            declarations[f].reset();
            instanced_declarations[f].reset();
        }
        auto make = [&](int f, bool instanced) {
            std::vector<Gfx_vertex_element> e = vertex_elements_of(vertex_formats[f].format_word);
            // Instance data comes from a second stream of four float3 values, 48 bytes per
            // instance, seen by the shader as texture coordinates 1 to 4. Index 0 is left to the
            // mesh's own coordinates.
            if (instanced)
                for (int k = 0; k < 4; ++k)
                    e.push_back(Gfx_vertex_element{1, 12 * k, et_float3, eu_texcoord, k + 1});
            auto& slot = instanced ? instanced_declarations[f] : declarations[f];
            if (device->create_vertex_layout(e, slot) != Gfx_status::ok)
                fatal_error("Unable to create vertex declaration.");
        };
        if (effects_enabled) {
            // With effects, formats 1 to 4 get a layout, and just 1 and 2 an instanced one;
            // otherwise format 0 alone gets one. Other slots stay null, so a buffer of those
            // formats carries a null declaration.
            for (int f = 1; f <= 4; ++f)
                make(f, false);
            make(1, true);
            make(2, true);
        } else {
            make(0, false);
        }
    }
    const bool effects = effects_enabled;
    struct Pick {
        std::int64_t value;
        const char* key;
    };
    // Listed in the order of vertex formats 0 to 4, because the loop below uses the format as the
    // index. The key travels with the value so that a warning names the variable that was read.
    const Pick statics[5] = {effects ? Pick{sizes.regular_ffp_static, buffer_size_keys[11]}
                                     : Pick{sizes.dx7_regular_ffp_static, buffer_size_keys[1]},
                             {sizes.regular_static, buffer_size_keys[9]},
                             {sizes.normal_map_static, buffer_size_keys[5]},
                             {sizes.skinning_static, buffer_size_keys[7]},
                             {sizes.normal_map_skinning_static, buffer_size_keys[3]}};
    const Pick dynamics[5] = {effects ? Pick{sizes.regular_ffp_dynamic, buffer_size_keys[10]}
                                      : Pick{sizes.dx7_regular_ffp_dynamic, buffer_size_keys[0]},
                              {sizes.regular_dynamic, buffer_size_keys[8]},
                              {sizes.normal_map_dynamic, buffer_size_keys[4]},
                              {sizes.skinning_dynamic, buffer_size_keys[6]},
                              {sizes.normal_map_skinning_dynamic, buffer_size_keys[2]}};
    const std::int64_t rbs = std::max(render_options.render_buffer_size, 0);
    std::int64_t budget = module_buffer_budget_bytes;
    for (int f = 0; f < vertex_format_count; ++f) {
        const int size = vertex_formats[f].vertex_size;
        std::uint32_t s, d;
        if (f < 5) {
            s = checked_size(statics[f].value, size, statics[f].key, budget);
            d = checked_size(dynamics[f].value, size, dynamics[f].key, budget);
        } else {
            // Format 5 has no variables of its own and takes half of the normal map sizes. The
            // full size is checked first, so it draws on the budget a second time before being
            // halved.
            s = checked_size(statics[2].value, vertex_formats[2].vertex_size, statics[2].key, budget) / 2;
            d = checked_size(dynamics[2].value, vertex_formats[2].vertex_size, dynamics[2].key, budget) / 2;
        }
        if (s == 0) {
            // The default grows with the render buffer setting: a setting of 16 gives 174762
            // vertices, doubled to 349524 for formats 0 and 2 and raised to 262143 for format 1.
            // The byte limit is applied before the value is narrowed to 32 bits.
            std::int64_t v = rbs * 262144 / 24;
            if (f == 0 || f == 2) v *= 2;
            if (f == 1) v = v * 3 / 2;
            s = static_cast<std::uint32_t>(std::min<std::int64_t>(v, max_shared_buffer_bytes / size));
        }
        if (d == 0)
            d = static_cast<std::uint32_t>(
                std::min<std::int64_t>(rbs * 65536 / 24, max_shared_buffer_bytes / size));
        // No buffer starts below 131072 vertices, whatever the module asks for: a size of 50000 is
        // raised to that.
        static_capacity[f] = std::max<std::uint32_t>(s, 0x20000);
        dynamic_capacity[f] = std::max<std::uint32_t>(d, 0x20000);
    }
    if (device) {
        std::vector<Gfx_vertex_element> e = {Gfx_vertex_element{0, 0, et_float3, eu_position, 0},
                                             Gfx_vertex_element{0, 12, et_float3, eu_normal, 0}};
        default_declaration.reset();
        if (device->create_vertex_layout(e, default_declaration) != Gfx_status::ok)
            fatal_error("Unable to create vertex declaration.");
    }
    render_host().load_effects();
}

int qorGraphics_manager::vertex_format_of(const qorShader* shader) {
    return shader ? shader->vertex_format() : 0;
}

// Answers the index of the buffer that will hold the mesh. When out_fits is false, a buffer was
// grown or emptied on the way, so meshes placed earlier in this pass may have lost their data and
// the caller must place everything again.
int qorGraphics_manager::add_mesh_to_buffer(qorMesh& mesh, bool& out_fits) {
    out_fits = true;
    qorMesh_draw_state& d = mesh.draw_state;
    const int format = std::clamp(d.vertex_format, 0, vertex_format_count - 1);
    auto& list = vertex_buffers[format];
    const std::uint32_t n = static_cast<std::uint32_t>(vertex_count(mesh));
    const int kind = d.vertex_dynamic ? 1 : 0;
    // 1. Still held from an earlier frame.
    if (d.vertex_buffer >= 0 && d.vertex_buffer < static_cast<int>(list.size()) && !d.vertex_dynamic) {
        shared_buffer& b = *list[static_cast<std::size_t>(d.vertex_buffer)];
        // Everything recorded at the last upload has to agree, as in mesh_needs_upload, or the
        // mesh would be drawn from vertices that are no longer its own.
        if (b.dynamic == 0 && b.filled > 0 && d.vertex_generation == b.generation && !d.vertex_dirty &&
            d.uploaded_vertex_buffer == d.vertex_buffer && d.uploaded_vertex_format == d.vertex_format &&
            d.uploaded_vertex_dynamic == d.vertex_dynamic) {
            // allocated is left alone because these vertices already lie within filled. The use is
            // still counted, so that the third step does not empty a buffer this frame draws from
            // heavily.
            b.used_this_frame += n;
            return d.vertex_buffer;
        }
    }
    // 2. The first buffer of the kind with room.
    for (auto& holder : list) {
        shared_buffer& b = *holder;
        if (b.dynamic != kind) continue;
        // Added in 64 bits so the sum cannot wrap. The comparison is strict, so placement leaves
        // at least one vertex free.
        if (static_cast<std::uint64_t>(b.allocated) + n < b.capacity) {
            b.allocated += n;
            b.used_this_frame += n;
            return b.index;
        }
        // Only buffers up to 131072 vertices are grown. One of that size asks for 163840 and, with
        // the quarter grow adds, becomes 204800, which is past this range.
        if (b.capacity > 15000 && b.capacity <= 0x20000) {
            out_fits = false;
            if (b.grow(b.capacity * 5 / 4)) return b.index;
        }
    }
    // 3. Reuse the least used one of the kind.
    shared_buffer* least = nullptr;
    for (auto& holder : list) {
        shared_buffer& b = *holder;
        if (b.dynamic != kind || static_cast<std::uint64_t>(b.used_this_frame) + n + 500 >= b.capacity)
            continue;
        if (b.used_this_frame < staging_block_size && (!least || b.used_this_frame < least->used_this_frame))
            least = &b;
    }
    if (least) {
        // Meshes already placed in this buffer lose their vertices here, hence the restart. The
        // next pass finds it empty, with room for this mesh.
        least->discard();
        out_fits = false;
        return least->index;
    }
    // 4. A new buffer.
    const qorShader* shader = mesh_shader(mesh);
    const char* material_name = mesh.material ? mesh.material->name.c_str() : "";
    // Face corners are 16-bit numbers, so a mesh with more vertices could not address them all.
    if (n > 65535)
        fatal_error("Too many vertices(%d) for one mesh, split the mesh \"%s\" (material: \"%s\")",
                    static_cast<int>(n), mesh.name.c_str(), material_name);
    (void)shader;
    // Held by pointer so the record stays where it is when the list grows; b is still used after
    // the push.
    auto record = std::make_unique<shared_buffer>();
    shared_buffer& b = *record;
    b.format_word = vertex_formats[format].format_word;
    b.vertex_size = vertex_formats[format].vertex_size;
    b.name = vertex_formats[format].name;
    // Format 5 has the layout of format 2 and borrows its declarations. The pointers are not
    // owned, so the buffers have to go when the declarations are remade.
    b.declaration = declarations[format == 5 ? 2 : format].get();
    b.instanced_declaration = instanced_declarations[format == 5 ? 2 : format].get();
    b.dynamic = kind;
    b.format_id = format;
    b.capacity = kind ? dynamic_capacity[format] : static_capacity[format];
    // Checked before anything is made, with the same strict limit as step 2. The message drops the
    // first four characters of the format name to build the variable's name.
    if (n >= b.capacity) {
        if (kind)
            fatal_error("Cannot fit the mesh \"%s\" (material: \"%s\") to dynamic buffer, increase the "
                        "buffer_size_%s_dynamic on module/game_variables.txt (required_size: %d, vdt: %d, "
                        "buffer_size: %d)",
                        mesh.name.c_str(), material_name, vertex_formats[format].name + 4,
                        static_cast<int>(n), format, static_cast<int>(b.capacity));
        fatal_error("Cannot fit the mesh \"%s\" (material: \"%s\") to static buffer, increase the "
                    "buffer_size_%s_static on module/game_variables.txt (required_size: %d, vdt: %d, "
                    "buffer_size: %d)",
                    mesh.name.c_str(), material_name, vertex_formats[format].name + 4, static_cast<int>(n),
                    format, static_cast<int>(b.capacity));
    }
    b.create_vertex_buffer(kind == 1);
    // Repeated creation failures may have shrunk the capacity below what the mesh needs, so it has
    // to be compared again.
    if (b.capacity < n)
        fatal_error("Out of video memory; could not get required memory for vertex buffer( %d: %d)", format,
                    static_cast<int>(list.size()));
    b.allocated += n;
    b.used_this_frame += n;
    // Meshes remember this number in vertex_buffer, so the list may be added to or emptied whole,
    // but removing or reordering single entries would point them at the wrong buffer.
    b.index = static_cast<int>(list.size());
    list.push_back(std::move(record));
    return b.index;
}

void qorGraphics_manager::place_meshes(const std::vector<qorMesh*>& meshes) {
    for (;;) {
        // Several meshes may share the geometry or faces of one owner. The marks are cleared on
        // the meshes and on their owners, because the pass below tests the owner's marks to queue
        // shared data once.
        for (qorMesh* item : meshes) {
            auto* vertices = const_cast<qorMesh*>(item->geometry_owner());
            auto* faces = const_cast<qorMesh*>(item->face_owner());
            item->draw_state.vertex_queued = item->draw_state.index_queued = 0;
            vertices->draw_state.vertex_queued = 0;
            faces->draw_state.index_queued = 0;
        }
        for (auto& list : vertex_buffers)
            for (auto& b : list) {
                b->meshes.clear();
                b->used_this_frame = 0;
                // Takes back the room reserved by an abandoned pass, so that vertices which were
                // never uploaded do not use up space.
                b->allocated = b->filled;
            }
        for (shared_buffer& b : index_buffers)
            b.meshes.clear();
        bool restart = false;
        for (qorMesh* item : meshes) {
            auto* faces = const_cast<qorMesh*>(item->face_owner());
            if (!faces->draw_state.index_queued) {
                faces->draw_state.index_queued = 1;
                index_buffers[faces->draw_state.index_dynamic ? 1 : 0].meshes.push_back(faces);
            }
            auto* vertices = const_cast<qorMesh*>(item->geometry_owner());
            qorMesh_draw_state& d = vertices->draw_state;
            // Marked before the mesh is placed, so further meshes with the same owner are passed
            // over, including when the owner turns out to be empty.
            if (d.vertex_queued) continue;
            d.vertex_queued = 1;
            // An owner that has no format yet takes it from the first mesh that draws it, or
            // format 0 when that has none either.
            if (d.vertex_format < 0)
                d.vertex_format = item->draw_state.vertex_format >= 0 ? item->draw_state.vertex_format : 0;
            if (vertices->get_vertices().empty()) continue;
            bool fits = true;
            const int index = add_mesh_to_buffer(*vertices, fits);
            if (!fits) {
                // Everything is placed again, because the grown or emptied buffer may have held
                // meshes from earlier in this pass. They are found by their old generation and
                // given new room.
                restart = true;
                break;
            }
            // A new home means the vertices are not there yet, so the mesh is marked for upload.
            // One that keeps its buffer is left unmarked and may be drawn without a copy.
            if (index != d.vertex_buffer) {
                d.vertex_buffer = index;
                d.vertex_dirty = 1;
            }
            vertex_buffers[std::clamp(d.vertex_format, 0, vertex_format_count - 1)]
                          [static_cast<std::size_t>(index)]
                              ->meshes.push_back(vertices);
        }
        if (!restart) return;
    }
}

// Returns false when a lock failed. A vertex buffer that is too small returns true but clears
// frame_ok, so callers have to look at both. frame_ok is not set to true here; the caller does
// that beforehand.
bool qorGraphics_manager::prepare_frame_geometry(const std::vector<qorMesh*>& meshes, bool& frame_ok) {
    if (staging.empty()) staging.resize(staging_block_size);
    ++frame_number;
    // Made before placement: making a buffer empties its mesh list.
    for (shared_buffer& b : index_buffers)
        if (!b.buffer && gfx()) b.create_index_buffer();
    place_meshes(meshes);
    // Shared ending for lock failures: the frame is marked bad, and the 101st failure since the
    // counter was last cleared is fatal.
    auto lock_failed = [&](int result) {
        frame_ok = false;
        ++lock_failures;
        if (lock_failures > 100) fatal_error("Unable lock graphics buffer!");
        Engine_log.write_c_string(result == upload_lock_failed_no_memory
                                      ? "HERR_BUFFER_LOCK_FAILED_NO_MEMORY!\n"
                                      : "HERR_BUFFER_LOCK_FAILED!\n");
        return false;
    };
    for (shared_buffer& b : index_buffers) {
        if (!b.buffer && !b.meshes.empty()) return lock_failed(upload_lock_failed);
        for (;;) {
            // After a capacity failure the buffer has grown and kept its queue, so the upload is
            // repeated here and the frame is not lost.
            const int r = b.upload_indices(staging.data(), frame_number);
            if (r == upload_done) break;
            if (r != upload_capacity_exceeded) return lock_failed(r);
            buffer_wait(10);
        }
    }
    for (auto& list : vertex_buffers)
        for (auto& b : list) {
            const int r = b->upload_vertices(staging.data(), frame_number);
            // The grown or full buffer is not filled in this frame, and the buffers after it are
            // not uploaded either. The next frame places the meshes afresh.
            if (r == upload_capacity_exceeded) {
                frame_ok = false;
                Engine_log.write_c_string(
                    ("HERR_BUFFER_CAPACITY_EXECCEDED" + std::to_string(frame_number) + "\n").c_str());
                return true;
            }
            if (r != upload_done) return lock_failed(r);
        }
    // The 51st frame without trouble clears both counters, so rare failures spread over a long run
    // do not add up to the fatal limit. The good frames need not follow one another.
    if (++lock_successes > 50) {
        lock_failures = 0;
        lock_successes = 0;
    }
    return true;
}

void qorGraphics_manager::restore_device_objects() {
    back_buffer_kept = true;
    if (render_device.frame_device)
        render_device.frame_device->clear(clear_target | clear_depth, 0xFF000000, 1.0f, 0);
    for (auto& list : vertex_buffers)
        for (auto& b : list)
            b->create_vertex_buffer(b->dynamic == 1);
    for (shared_buffer& b : index_buffers)
        b.create_index_buffer();
    ++device_generation;
    resolve_special_shaders();
    // What the manager believes to be set on the device is forgotten, since the remembered
    // targets, declaration and bindings belong to the time before the restore.
    current_colour_target = current_depth_target = nullptr;
    current_cube_face = -1;
    current_declaration = nullptr;
    bindings[0] = bindings[1] = bindings[2] = -1;
    postfx_countdown = render_options.render_thread ? 3 : 2;
    if (render_options.use_instancing && gfx()) create_instance_buffer();
}

void qorGraphics_manager::resolve_special_shaders() {
    // The place in this list is the slot in special_shaders, so names may be changed but not
    // reordered. release_module_resources and reset clear the slots, after which this has to run
    // again.
    static const char* const names[7] = {"render_to_depth_shader",
                                         "render_to_depth_skin_shader",
                                         "render_to_depth_biased_shader",
                                         "render_character_shadow",
                                         "render_character_shadow_with_skin",
                                         "render_to_light_depth_shader",
                                         "render_to_light_depth_skin_shader"};
    for (int i = 0; i < 7; ++i)
        special_shaders[i] = resource_manager.get_shader(names[i], false);
}

void qorGraphics_manager::release_module_resources() {
    release_postfx_targets();
    current_colour_target = current_depth_target = nullptr;
    current_cube_face = -1;
    // These are plain pointers that the manager does not own. They are cleared so that nothing
    // here still refers to the module's resources after they are freed.
    current_material = nullptr;
    current_shader = nullptr;
    std::fill(std::begin(special_shaders), std::end(special_shaders), nullptr);
}

// Frees the device memory but keeps the buffer records, their capacities and the vertex
// declarations. restore_device_objects walks the same lists to make the buffers again.
void qorGraphics_manager::release_device_objects() {
    if (screen_copy) {
        resource_manager.release_render_target(screen_copy);
        screen_copy = nullptr;
    }
    for (auto& list : vertex_buffers)
        for (auto& b : list)
            b->release();
    for (shared_buffer& b : index_buffers)
        b.release();
    back_buffer_kept = false;
    instance_buffer.reset();
    current_declaration = nullptr;
    bindings[0] = bindings[1] = bindings[2] = -1;
}

void qorGraphics_manager::reset() {
    // Comes first, while the members it needs are still intact; initialise_buffers comes last and
    // sets up the index buffers again. The vertex capacities stay 0 until create_buffers runs.
    delete_device_objects();
    staging.clear();
    std::fill(std::begin(static_capacity), std::end(static_capacity), 0u);
    std::fill(std::begin(dynamic_capacity), std::end(dynamic_capacity), 0u);
    device_generation = 0;
    frame_time_var = 0.0f;
    lock_failures = lock_successes = frame_number = 0;
    back_buffer_kept = false;
    screen_copy = current_colour_target = current_depth_target = nullptr;
    current_cube_face = -1;
    std::fill(std::begin(special_shaders), std::end(special_shaders), nullptr);
    initialise_buffers();
}

void qorGraphics_manager::delete_device_objects() {
    for (int f = 0; f < vertex_format_count; ++f) {
        declarations[f].reset();
        instanced_declarations[f].reset();
        // The records go together with the declarations they point to. Meshes may keep their old
        // buffer number, but add_mesh_to_buffer checks it against the list's length and the
        // generation.
        vertex_buffers[f].clear();
    }
    default_declaration.reset();
    for (shared_buffer& b : index_buffers)
        b.release();
    instance_buffer.reset();
    // The full-screen quad belongs to the device too.
    quad_vertices.reset();
    quad_indices.reset();
    quad_layout.reset();
    current_declaration = nullptr;
    // The effects are the device's as well: freed later, by the exit-time destructors, they would outlive it.
    if (technique_effect &&
        (technique_effect == earlyz_effect.get() || technique_effect == postfx.effect.get()))
        end_effect_pass();
    // Cleared after the open pass has been ended and before the effects are freed: end_effect_pass
    // needs a living effect, and this pointer does not own one.
    technique_effect = nullptr;
    pass_open = false;
    current_technique = no_technique;
    earlyz_effect.reset();
    // Technique and parameter handles mean something only within the effect they came from, so
    // they are cleared along with it.
    std::fill(std::begin(earlyz_techniques), std::end(earlyz_techniques), no_technique);
    postfx.effect.reset();
    std::fill(std::begin(postfx.texture_handles), std::end(postfx.texture_handles), no_parameter);
    for (Postfx_pass_record& pass : postfx.passes)
        pass.technique = no_technique;
}
