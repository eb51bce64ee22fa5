/*
 * Loads the module's skins, resolving the names in the file to meshes, materials, skeletons and
 * sounds as it reads. load_skins_file opens the file and hands the stream to load_skins, which
 * drops the old heads and skins, lets each Skin read itself, then resets the face generator and
 * rebuilds its head. Fields are read strictly in file order, and later ones use earlier ones: face
 * keys need the head mesh, and face textures need the list of hair textures. The sound table must
 * be filled beforehand, or the voices find no match.
 */
#include "program/src/data/Skin.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/shell/Sound_kind_table.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "program/src/services/Program_context.h"

#include <algorithm>
#include <string>

// Frees the copies that prepare makes. The mesh found by the resource manager is a separate object
// and is not deleted here.
void Mesh_copy_deleter::operator()(qorMesh* mesh) const {
    delete mesh;
}

namespace {

// Looks at the most detailed level only, and answers null when there is no meta mesh, no level or
// nothing in level 0.
qorMesh* first_mesh(const qorMeta_mesh* meta) {
    if (!meta || meta->level_count <= 0 || meta->levels[0].empty()) return nullptr;
    return meta->levels[0].front();
}

// Unlike first_mesh this checks every level, so a meta mesh with meshes only in a lower level does
// not count as empty.
bool is_empty(const qorMeta_mesh* meta) {
    if (!meta) return true;
    for (const auto& level : meta->levels)
        if (!level.empty()) return false;
    return true;
}

// entry.mesh points at what the resource manager holds, while prepared owns a copy of its first
// mesh. When no mesh is found no copy is made, and the entry stays in its list.
void prepare(Skin_mesh& entry) {
    entry.mesh = resource_manager.get_meta_mesh(entry.name.c_str());
    if (const qorMesh* mesh = first_mesh(entry.mesh)) entry.prepared.reset(qorMesh::create_copy(*mesh));
}

// Offsets of the head's vertices in the morph frame nearest the key's time, none when the head has
// no frames.
void compute_offsets(Face_key& key, const qorMeta_mesh* head) {
    key.offsets.clear();
    const qorMesh* mesh = first_mesh(head);
    if (!mesh) return;
    const std::vector<qorMesh_vertex>& vertices = mesh->get_vertices();
    const std::vector<qorMesh_position>& positions = mesh->get_positions();
    // Sized before the frames are examined, so a head without frames still gets one zero offset
    // for each vertex. The list stays empty only when there is no head mesh.
    key.offsets.assign(vertices.size(), qorVector{});
    const qorVertex_anim_keys& frames = mesh->get_vertex_animation_keys();
    // The smaller of the two counts keeps the frame index inside keys.
    const int frame_count = std::min(frames.count(), static_cast<int>(frames.keys.size()));
    if (frame_count <= 0) return;
    int lower = -1;
    int upper = -1;
    const float fraction = find_animation_key_interval(frames.times.data(), frame_count,
                                                       static_cast<float>(key.morph_time), lower, upper);
    // A fraction of 0.25 takes the lower frame; 0.5 already takes the upper one. Frames are not
    // blended.
    const int frame = fraction < 0.5f ? lower : upper;
    if (frame < 0 || frame >= frame_count) return;
    const std::vector<qorVector>& frame_positions = frames.keys[static_cast<std::size_t>(frame)].positions;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // Frames store positions, and several vertices may share one. Going through the vertex's
        // position index gives such vertices the same offset, so they move together. An index
        // outside either list leaves the offset at zero.
        const std::size_t p = vertices[i].position;
        if (p >= positions.size() || p >= frame_positions.size()) continue;
        key.offsets[i].set(frame_positions[p].x - positions[p].base.x,
                           frame_positions[p].y - positions[p].base.y,
                           frame_positions[p].z - positions[p].base.z);
    }
}

// The index of the module's sound of that name, -1 when there is none.
int find_sound_kind(const qorString& name) {
    const int count = std::min(sound_kind_table.count, static_cast<int>(sound_kind_table.kinds.size()));
    for (int i = 0; i < count; ++i)
        if (sound_kind_table.kinds[static_cast<std::size_t>(i)].name == name) return i;
    return -1;
}

// Squares red, green and blue on a 0 to 1 scale and keeps the top byte. A channel of 128 is about
// 0.502, squared 0.252, and is stored as 64; 0 and 255 stay as they are.
std::uint32_t square_colour(std::uint32_t colour) {
    std::uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float f = static_cast<float>((colour >> shift) & 0xFF) / 255.0f;
        out |= static_cast<std::uint32_t>(f * f * 255.0f) << shift;
    }
    return out;
}

void read_name_list(qorIO_Stream& stream, std::vector<qorString>& names, const char* what) {
    const std::uint32_t count = read_record_count(stream, 1, 4, what);
    names.resize(count);
    for (qorString& name : names)
        stream.read_string(name);
}

} // namespace

// Replaces only the last character: a final 'l' becomes 'r' and any other character becomes 'R',
// so "hand_l" gives "hand_r" and "hand_L" gives "hand_R". An empty name is returned unchanged.
qorString right_mesh_name(const qorString& left) {
    const int n = left.length();
    if (n == 0) return left;
    qorString right = left.substring(0, n - 1);
    right.append_char(left.c_str()[n - 1] == 'l' ? 'r' : 'R');
    return right;
}

void Skin::read(qorIO_Stream& stream) {
    stream.read_string(id);
    stream.read_int(flags);
    qorString name;
    stream.read_string(name);
    body_mesh = resource_manager.get_mesh(name.c_str());
    stream.read_string(name);
    calf_meshes[0] = resource_manager.get_mesh(name.c_str());
    calf_meshes[1] = resource_manager.get_mesh(right_mesh_name(name).c_str());
    stream.read_string(name);
    hand_meshes[0] = resource_manager.get_mesh(name.c_str());
    hand_meshes[1] = resource_manager.get_mesh(right_mesh_name(name).c_str());
    stream.read_string(head_mesh_name);
    head_mesh = resource_manager.get_meta_mesh(head_mesh_name.c_str());
    // Fatal here because the face keys below take their offsets from this mesh.
    if (is_empty(head_mesh))
        fatal_error("%s: Unable to find face mesh: %s", stream.file_name.c_str(), head_mesh_name.c_str());

    // Keys past the 63 that face codes and sliders address are read and dropped.
    const std::uint32_t key_count = read_record_count(stream, 6, 24, "face keys");
    face_keys.clear();
    for (std::uint32_t i = 0; i < key_count; ++i) {
        Face_key key;
        stream.read_string(key.id);
        stream.read_uint(key.morph_time);
        stream.read_int(key.word);
        stream.read_float(key.minimum);
        stream.read_float(key.maximum);
        read_display_name(stream, key.name);
        // Skipped only after all six fields are read, so the stream stands at the next record. The
        // keys that are kept have the same index as in the file.
        if (i >= static_cast<std::uint32_t>(max_face_keys)) continue;
        compute_offsets(key, head_mesh);
        face_keys.push_back(std::move(key));
    }

    const std::uint32_t hair_count = read_record_count(stream, 1, 4, "hair meshes");
    hair_meshes.clear();
    for (std::uint32_t i = 0; i < hair_count; ++i) {
        stream.read_string(name);
        // Surplus hair names are consumed too, so that the beard count is read from the right
        // place.
        if (i >= static_cast<std::uint32_t>(max_hair_meshes)) continue;
        Skin_mesh& entry = hair_meshes.emplace_back();
        entry.name = name;
        prepare(entry);
    }

    const std::uint32_t beard_count = read_record_count(stream, 1, 4, "beard meshes");
    beard_meshes.clear();
    // The full size is set before the loop, so the references taken in it stay valid.
    beard_meshes.resize(beard_count);
    for (Skin_mesh& entry : beard_meshes) {
        stream.read_string(entry.name);
        entry.accessory = entry.name.starts_with("accessory_") ? 1 : 0;
        prepare(entry);
        // A beard must have a mesh, whereas a hair entry without one is accepted above.
        if (is_empty(entry.mesh)) fatal_error("Unable to find beard mesh: %s", entry.name.c_str());
    }

    read_name_list(stream, hair_textures, "hair textures");
    read_name_list(stream, beard_textures, "beard textures");

    const std::uint32_t texture_count = read_record_count(stream, 5, 20, "face textures");
    face_textures.clear();
    face_textures.resize(texture_count);
    for (Face_texture& texture : face_textures) {
        stream.read_string(texture.material_name);
        texture.material = resource_manager.get_material(texture.material_name.c_str());
        qorString lod(texture.material_name);
        lod.append_c_string(".LOD");
        texture.lod_material = resource_manager.get_material(lod.c_str());
        std::uint32_t colours = 0;
        std::uint32_t hair_names = 0;
        std::uint32_t skin_colours = 0;
        stream.read_uint(colours);
        stream.read_uint(hair_names);
        stream.read_uint(skin_colours);
        stream.read_int(texture.word);
        // A count of 0 or 1 leaves colour_count at its earlier value, although skin_colours is
        // still sized by the count read.
        if (skin_colours > 1) texture.colour_count = skin_colours;
        // The three lists must fit in what is left of the file before anything is sized by them.
        const std::int64_t left = stream.buffer.length() - stream.buffer.cursor;
        // The sum is made in 64 bits so that three large counts cannot wrap. A text value takes at
        // least one character and a separator, and the last may lack the separator, hence the
        // extra one: 10, 2 and 3 entries need 30, and 29 characters left are enough.
        const std::int64_t needed =
            (static_cast<std::int64_t>(colours) + hair_names + skin_colours) * (stream.binary_form ? 4 : 2);
        if (needed > left + 1)
            fatal_error("Invalid counts of face texture %s of skin %s in file %s",
                        texture.material_name.c_str(), id.c_str(), stream.file_name.c_str());
        texture.hair_colours.resize(colours);
        for (std::uint32_t& colour : texture.hair_colours) {
            std::int32_t value = 0;
            stream.read_int(value);
            colour = static_cast<std::uint32_t>(value);
            // Decided once, at load: changing effects_enabled later does not alter colours already
            // stored. The skin colours below are not squared.
            if (effects_enabled) colour = square_colour(colour);
        }
        for (std::uint32_t i = 0; i < hair_names; ++i) {
            stream.read_string(name);
            // Stores the index of the first texture with that name. A name missing from the list
            // is dropped, so the result can be shorter than hair_names.
            for (std::size_t h = 0; h < hair_textures.size(); ++h) {
                if (hair_textures[h] == name) {
                    texture.hair_textures.push_back(static_cast<std::int32_t>(h));
                    break;
                }
            }
        }
        texture.skin_colours.resize(skin_colours);
        for (std::array<float, 4>& colour : texture.skin_colours) {
            std::int32_t value = 0;
            stream.read_int(value);
            const std::uint32_t word = static_cast<std::uint32_t>(value);
            // The word holds alpha in its top byte, then red, green and blue; the array puts alpha
            // last. 0xFF804020 becomes about 0.50, 0.25, 0.13 and 1.0.
            colour = {static_cast<float>((word >> 16) & 0xFF) / 255.0f,
                      static_cast<float>((word >> 8) & 0xFF) / 255.0f,
                      static_cast<float>(word & 0xFF) / 255.0f, static_cast<float>(word >> 24) / 255.0f};
        }
    }

    const std::uint32_t voice_count = read_record_count(stream, 2, 8, "voices");
    // Voice types the file does not mention stay at -1, the same value an unknown sound name
    // gives.
    for (std::int32_t& voice : voices)
        voice = -1;
    for (std::uint32_t i = 0; i < voice_count; ++i) {
        std::uint32_t type = 0;
        stream.read_uint(type);
        stream.read_string(name);
        // A type out of range is ignored after its name has been read. When a type is given twice,
        // the later entry replaces the earlier.
        if (type < static_cast<std::uint32_t>(voice_type_count)) voices[type] = find_sound_kind(name);
    }

    stream.read_string(name);
    skeleton = resource_manager.get_skeleton_model(name.c_str());
    stream.read_float(scale);
    stream.read_uint(blood_particle_kinds[0]);
    stream.read_uint(blood_particle_kinds[1]);

    const std::uint32_t constraint_count = read_record_count(stream, 3, 12, "morph constraints");
    constraints.clear();
    constraints.resize(constraint_count);
    for (Morph_constraint& constraint : constraints) {
        std::uint32_t sign = 0;
        std::uint32_t n = 0;
        stream.read_float(constraint.bound);
        stream.read_uint(sign);
        constraint.sign = static_cast<std::int32_t>(sign);
        stream.read_uint(n);
        const std::int64_t left = stream.buffer.length() - stream.buffer.cursor;
        // A pair takes at least 8 bytes in binary form or 4 characters as text, so a count the
        // file cannot hold stops here and not in a very long loop.
        if (static_cast<std::int64_t>(n) * (stream.binary_form ? 8 : 4) > left + 1)
            fatal_error("Invalid count %u of constraint pairs of skin %s in file %s", n, id.c_str(),
                        stream.file_name.c_str());
        constraint.count = static_cast<std::int32_t>(std::min<std::uint32_t>(n, max_constraint_pairs));
        // Runs over all n pairs although count is capped, because the next constraint begins after
        // the last of them. With too many pairs, the last place ends up with the final pair of the
        // file.
        for (std::uint32_t i = 0; i < n; ++i) {
            // Pairs past the last place overwrite it instead of running past the record.
            const std::uint32_t at = std::min<std::uint32_t>(i, max_constraint_pairs - 1);
            std::uint32_t key = 0;
            stream.read_float(constraint.coefficients[at]);
            stream.read_uint(key);
            constraint.keys[at] = static_cast<std::int32_t>(key);
        }
    }
}

// load_skins calls this once the new skins are in place and before the generator head is built, so
// no selection or slider from the previous skins carries over.
void Skin_table::reset_face_generator() {
    selected = 0;
    for (float& value : face_sliders)
        value = 0.5f;
    generator_values[0] = 0.5f;
    generator_values[1] = 0.3f;
    generator_indices[0] = -1;
    generator_indices[1] = -1;
}

void load_skins(qorIO_Stream& stream) {
    // Comes first, while the old skins with their mesh copies and offsets still exist.
    program_context().head_builder().release_heads();
    skin_table.skins.clear();
    skin_table.count = 0;
    // id, flags, four mesh names, nine counts, skeleton, scale and two words
    const std::uint32_t count = read_record_count(stream, 20, 80, "skins");
    // Resized once, so each skin is read directly into its final place.
    skin_table.skins.resize(count);
    skin_table.count = static_cast<std::int32_t>(count);
    for (Skin& skin : skin_table.skins)
        skin.read(stream);
    skin_table.reset_face_generator();
    program_context().head_builder().build_generator_head();
}

void load_skins_file() {
    // The name is appended without a separator, so current_module_path must already end in one.
    const std::string path = std::string(current_module_path.c_str()) + "skins.txt";
    qorInput_text_file_stream stream;
    if (!stream.open(path.c_str())) fatal_error("Unable to open %s", path.c_str());
    qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
    // The header stands before the skin count and has to be consumed first.
    read_module_file_header(stream);
    load_skins(stream);
}
