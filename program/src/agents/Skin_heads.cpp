// Head meshes of skins: face keys, mirroring, age and the fitting of worn meshes.
#include "program/src/agents/Skin_heads.h"

#include "program/src/data/Face_code.h"
#include "program/src/data/Skin.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

constexpr float negligible_offset = 1e-10f; // squared length

// The value runs from minimum to maximum: 0.25 between -0.5 and 1.5 gives a weight of 0. A key
// past value_count counts as value 0, which yields its minimum and not necessarily a weight of 0.
float key_weight(const Face_key& key, const float* values, int value_count, int k) {
    const float value = k < value_count ? values[k] : 0.0f;
    return key.minimum + value * (key.maximum - key.minimum);
}

float squared_length(const qorVector& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

} // namespace

// Adds the weighted offsets to the stored base positions, so a second call on the same mesh would
// deform it further. Offsets are indexed by position, not by vertex. Normals are not updated and
// the mesh is not marked dirty here; build_head_meshes sees to both.
void apply_face_keys(qorMesh& mesh, const std::vector<Face_key>& keys, const float* values, int value_count) {
    mesh.make_geometry_unique();
    for (std::size_t p = 0; p < mesh.positions.size(); ++p) {
        qorVector point = mesh.positions[p].base;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (p >= keys[k].offsets.size()) continue;
            const qorVector& offset = keys[k].offsets[p];
            if (squared_length(offset) <= negligible_offset) continue;
            point = point.add(offset.scaled(key_weight(keys[k], values, value_count, static_cast<int>(k))));
        }
        mesh.positions[p].base = point;
        mesh.positions[p].current = point;
    }
}

// Completes a mesh modelled on the positive x side with a reflected copy. Positions are copied
// first, then the vertices that refer to them, then the faces that refer to the vertices. Each
// pass hands the next a table from old to new indices, where -1 means no copy.
void mirror_head_mesh(qorMesh& mesh, bool mirror_texture) {
    // Indices are 16 bits: a mesh that could not hold its mirror stays a half.
    if (mesh.get_positions().size() * 2 > max_mesh_vertices ||
        mesh.get_vertices().size() * 2 > max_mesh_vertices)
        return;
    mesh.make_geometry_unique();
    mesh.make_faces_unique();
    // Taken before the loop because the copies are appended to the same vector and must not be
    // mirrored in turn.
    const std::size_t position_count = mesh.positions.size();
    std::vector<std::int32_t> mirrored_position(position_count, -1);
    for (std::size_t p = 0; p < position_count; ++p) {
        const qorVector at = mesh.positions[p].base;
        // Points at x up to 0.001 form the seam and are shared by both halves, which keeps the
        // surface closed there.
        if (at.x <= 0.001f) continue;
        mirrored_position[p] = static_cast<std::int32_t>(mesh.positions.size());
        qorMesh_position copy = mesh.positions[p];
        copy.base.x = -copy.base.x;
        copy.current.x = -copy.current.x;
        mesh.positions.push_back(copy);
    }
    const std::size_t vertex_count = mesh.vertices.size();
    std::vector<std::int32_t> mirrored_vertex(vertex_count, -1);
    for (std::size_t v = 0; v < vertex_count; ++v) {
        // The reference goes stale when push_back reallocates, so both paths append only after
        // their last use of it.
        qorMesh_vertex& vertex = mesh.vertices[v];
        const std::int32_t mirror =
            vertex.position < position_count ? mirrored_position[vertex.position] : -1;
        if (mirror == -1) {
            // A seam normal is flattened into the centre plane so that both halves shade alike
            // where they meet. One that pointed straight along x has no length left and stays
            // zero.
            vertex.normal.x = 0.0f;
            const float length = std::sqrt(squared_length(vertex.normal));
            if (length > 0.0f) vertex.normal = vertex.normal.scaled(1.0f / length);
            vertex.current_normal = vertex.normal;
            // A seam vertex can serve both halves if its u is about its own mirror, as near 0.5.
            // At u 0.8 the reflected half needs 0.2, so it gets a second vertex on the same
            // position.
            if (mirror_texture && vertex.u > 0.51f) {
                qorMesh_vertex copy = vertex;
                copy.u = 1.0f - copy.u;
                mirrored_vertex[v] = static_cast<std::int32_t>(mesh.vertices.size());
                mesh.vertices.push_back(copy);
            }
            continue;
        }
        qorMesh_vertex copy = vertex;
        copy.position = static_cast<std::uint16_t>(mirror);
        copy.normal.x = -copy.normal.x;
        copy.current_normal.x = -copy.current_normal.x;
        copy.tangent.x = -copy.tangent.x;
        copy.binormal.x = -copy.binormal.x;
        if (mirror_texture) copy.u = 1.0f - copy.u;
        mirrored_vertex[v] = static_cast<std::int32_t>(mesh.vertices.size());
        mesh.vertices.push_back(copy);
    }
    const std::size_t face_count = mesh.faces.size();
    for (std::size_t f = 0; f < face_count; ++f) {
        const qorMesh_face face = mesh.faces[f];
        std::uint16_t corner[3];
        bool any = false;
        for (int c = 0; c < 3; ++c) {
            const std::int32_t m = face.v[c] < vertex_count ? mirrored_vertex[face.v[c]] : -1;
            any = any || m != -1;
            corner[c] = m != -1 ? static_cast<std::uint16_t>(m) : face.v[c];
        }
        // With no corner replaced, the face lies wholly on the seam and a copy would cover the
        // same three vertices.
        if (!any) continue;
        qorMesh_face copy;
        // Reflection reverses the winding, so the last two corners are swapped to keep the copy
        // facing outwards. Corners 5, 6, 7 with 6 and 7 mirrored as 20 and 21 give 5, 21, 20.
        copy.v[0] = corner[0];
        copy.v[1] = corner[2];
        copy.v[2] = corner[1];
        mesh.faces.push_back(copy);
    }
    mesh.mark_dirty();
}

// Stores the squared age in the alpha byte and leaves the other 24 bits alone: 0.5 gives 63 and
// 1.0 gives 255. The mask makes an age above 1 wrap round, so 1.1 gives 52. The caller makes the
// geometry the mesh's own beforehand and marks the mesh dirty afterwards.
void set_head_age(qorMesh& mesh, float age) {
    const std::uint32_t alpha = static_cast<std::uint32_t>(age * age * 255.0f) & 0xFF;
    for (qorMesh_vertex& vertex : mesh.vertices) {
        vertex.colour = (vertex.colour & 0x00FFFFFF) | (alpha << 24);
        vertex.base_colour = (vertex.base_colour & 0x00FFFFFF) | (alpha << 24);
    }
}

// Finds the nearest head position for each position of a fitted mesh, so that the head's offsets
// can be borrowed by index. The search compares all pairs, so the result is kept under the mesh's
// name. The head is not part of the lookup, so one list must serve one head. The returned
// reference holds only until the list grows.
Fit_record& find_fit_record(std::vector<Fit_record>& records, const qorMeta_mesh& fitted,
                            const qorMesh& head) {
    for (Fit_record& record : records)
        if (record.name == fitted.name) return record;
    Fit_record& record = records.emplace_back();
    record.name = fitted.name;
    const std::vector<qorMesh_position>& head_positions = head.get_positions();
    for (int level = 0; level < fitted.level_count && level < fit_row_count; ++level) {
        for (const qorMesh* mesh : fitted.levels[level]) {
            if (!mesh) continue;
            // Meshes of the same name in different levels share one mapping, with a row for each
            // level. Within a level, a later mesh of that name replaces the row.
            Fit_mapping* mapping = nullptr;
            for (Fit_mapping& m : record.mappings)
                if (m.name == mesh->name) mapping = &m;
            if (!mapping) {
                mapping = &record.mappings.emplace_back();
                mapping->name = mesh->name;
            }
            std::vector<std::int32_t>& row = mapping->rows[level];
            row.clear();
            for (const qorMesh_position& p : mesh->get_positions()) {
                // The head is stored as its positive x half, so a point at x -0.1 is matched as if
                // it were at 0.1. morph_fitted_mesh puts the side back.
                const qorVector at{std::fabs(p.base.x), p.base.y, p.base.z, 1.0f};
                // A squared distance. Index 0 stands if nothing nearer turns up, as with a head
                // that has no positions.
                float best = 100000.0f;
                std::int32_t nearest = 0;
                for (std::size_t h = 0; h < head_positions.size(); ++h) {
                    const float d = squared_length(head_positions[h].base.subtract(at));
                    if (d < best) {
                        best = d;
                        nearest = static_cast<std::int32_t>(h);
                    }
                }
                row.push_back(nearest);
            }
        }
    }
    return record;
}

// Moves each position by the offsets of its nearest head position. The mesh must still have as
// many positions as when it was mapped, so it is fitted before mirror_head_mesh enlarges it. If no
// row has that length, the mesh is left as it is.
void morph_fitted_mesh(qorMesh& mesh, Fit_mapping& mapping, const std::vector<Face_key>& keys,
                       const float* values, int value_count) {
    const std::size_t count = mesh.get_positions().size();
    int row = -1;
    // Rows are told apart by length alone. The row used last is tried first, then the first one of
    // equal length.
    if (mapping.rows[mapping.last_row].size() == count) row = mapping.last_row;
    for (int r = 0; r < fit_row_count && row == -1; ++r)
        if (mapping.rows[r].size() == count) row = r;
    if (row == -1 || count == 0) return;
    mapping.last_row = row;
    mesh.make_geometry_unique();
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t h = static_cast<std::size_t>(mapping.rows[row][p]);
        qorVector point = mesh.positions[p].base;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (h >= keys[k].offsets.size()) continue;
            const qorVector& offset = keys[k].offsets[h];
            if (squared_length(offset) <= negligible_offset) continue;
            const float w = key_weight(keys[k], values, value_count, static_cast<int>(k));
            // On the negative side the sideways offset is reversed: x -0.1 with an offset of 0.02
            // at weight 0.5 becomes -0.11. The side is judged anew for each key, from the point as
            // moved so far.
            point.x += point.x >= 0.0f ? offset.x * w : -offset.x * w;
            point.y += offset.y * w;
            point.z += offset.z * w;
        }
        mesh.positions[p].base = point;
        mesh.positions[p].current = point;
    }
    mesh.mark_dirty();
}

// Mesh names tie the meshes to the record, so one whose name has no mapping keeps its shape.
void morph_fitted_meta_mesh(qorMeta_mesh& fitted, Fit_record& record, const std::vector<Face_key>& keys,
                            const float* values, int value_count) {
    for (int level = 0; level < fitted.level_count; ++level)
        for (qorMesh* mesh : fitted.levels[level]) {
            if (!mesh) continue;
            for (Fit_mapping& mapping : record.mappings)
                if (mapping.name == mesh->name) {
                    morph_fitted_mesh(*mesh, mapping, keys, values, value_count);
                    break;
                }
        }
}

namespace {

// Faults of a skin's lists, each reported once per skin.
enum Skin_fault : std::uint32_t {
    // Each value is one bit of faults_reported, so a further fault needs the next free power of
    // two.
    fault_no_face_textures = 1,
    fault_no_skin_colours = 2,
    fault_no_allowed_hair_materials = 4,
    fault_no_hair_materials = 8,
    fault_no_head = 16,
};

// Results derived from a skin, built on demand and kept with it. Records are found by name alone,
// so the separate lists keep a hair and a beard of the same name apart.
struct Skin_head_state {
    std::vector<Fit_record> hair_fits; // one per hair meta mesh, by name
    std::vector<Fit_record> beard_fits;
    std::vector<Fit_record> other_fits; // head armour
    std::uint32_t faults_reported = 0;
    // The face keys with one offset per head position; the loader keeps one per vertex.
    std::vector<Face_key> position_keys;
    // Kept apart from the list itself, since a skin without face keys has an empty list even when
    // it is done.
    bool keys_ready = false;
};

// Creates the state at first use; it then stays at one address, so references to it outlast later
// calls. The cast is valid as long as nothing but a Skin_head_state is stored in skin.head_state.
Skin_head_state& head_state(const Skin& skin) {
    if (!skin.head_state) skin.head_state = std::make_shared<Skin_head_state>();
    return *static_cast<Skin_head_state*>(skin.head_state.get());
}

// The text in what follows the word "has" in the message, so it should be a noun phrase. The bit
// is set before the line is written, and a repeat of the same fault ends at the test. A very long
// skin id is cut off at the buffer's end.
void report_fault(const Skin& skin, Skin_fault fault, const char* what) {
    Skin_head_state& state = head_state(skin);
    if (state.faults_reported & fault) return;
    state.faults_reported |= fault;
    char line[256];
    std::snprintf(line, sizeof line, "\nWARNING: skin %s has %s; its heads are built without it\n",
                  skin.id.c_str(), what);
    std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
    Engine_log.write_c_string(line);
}

// The answer is also null when the first entry of level 0 is a null pointer.
qorMesh* first_mesh(const qorMeta_mesh* meta) {
    if (!meta || meta->level_count <= 0 || meta->levels[0].empty()) return nullptr;
    return meta->levels[0].front();
}

// Unsigned modulo, as indices read from face codes may be anything.
int wrap_index(int value, std::size_t count) {
    // The count must not be 0. Negative values go through their unsigned form, so -1 gives 3 for a
    // count of 4 but 0 for a count of 3.
    return static_cast<int>(static_cast<std::uint32_t>(value) % static_cast<std::uint32_t>(count));
}

// Alpha goes into the top byte, then red, green and blue. Channels are clamped and rounded to the
// nearest step: 1, 0.5, 0 with alpha 1 packs to 0xFFFF8000.
std::uint32_t pack_colour(const std::array<float, 4>& rgba) {
    auto byte = [](float f) { return static_cast<std::uint32_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
}

// The mesh draws with the material and carries its name.
void give_material(qorMesh& mesh, qorMaterial* material) {
    // With a null material the mesh keeps the material and name it has.
    if (!material) return;
    mesh.set_material(material);
    mesh.material_name = material->name;
}

// Levels are visited in ascending order, and build_head_meshes depends on it: the first mesh
// visited is the face, and level 0 of a beard has its material before the other levels copy it.
void for_each_mesh(qorMeta_mesh& meta, auto&& action) {
    for (int level = 0; level < meta.level_count && level < meta_mesh_levels; ++level)
        for (qorMesh* mesh : meta.levels[level])
            if (mesh) action(level, *mesh);
}

// The skin's face keys indexed by head position. A per-vertex list (the loader's) is folded onto the
// vertices' positions; a list of another length is kept as it is, the morphs stopping at its end.
const std::vector<Face_key>& position_keys(const Skin& skin) {
    Skin_head_state& state = head_state(skin);
    if (state.keys_ready) return state.position_keys;
    // Set even when there is no head mesh. The list is built once, so later changes to the skin's
    // keys or head mesh are not picked up.
    state.keys_ready = true;
    const qorMesh* head = first_mesh(skin.head_mesh);
    const std::size_t position_count = head ? head->get_positions().size() : 0;
    state.position_keys.resize(skin.face_keys.size());
    for (std::size_t k = 0; k < skin.face_keys.size(); ++k) {
        const Face_key& key = skin.face_keys[k];
        Face_key& out = state.position_keys[k];
        out.minimum = key.minimum;
        out.maximum = key.maximum;
        // A list that already has one offset per position is taken over unchanged. In the fold
        // several vertices may share a position, and the offset of the last one stands.
        if (head && key.offsets.size() == head->get_vertices().size() &&
            key.offsets.size() != position_count) {
            out.offsets.assign(position_count, qorVector{});
            const std::vector<qorMesh_vertex>& vertices = head->get_vertices();
            for (std::size_t i = 0; i < vertices.size(); ++i)
                if (vertices[i].position < position_count) out.offsets[vertices[i].position] = key.offsets[i];
        } else {
            out.offsets = key.offsets;
        }
    }
    return state.position_keys;
}

// A copy of a skin's meta mesh followed by the head shape through its fit record.
qorMeta_mesh* fitted_copy(const qorMeta_mesh& source, std::vector<Fit_record>& records, const Skin& skin,
                          const float* keys, int key_count) {
    // The caller owns the copy. The record is made from the source in its unmorphed shape and only
    // the copy is morphed, so the source can be fitted again. Without a head mesh the copy keeps
    // its shape.
    qorMeta_mesh* copy = clone_meta_mesh(source);
    if (const qorMesh* head = first_mesh(skin.head_mesh)) {
        Fit_record& record = find_fit_record(records, source, *head);
        morph_fitted_meta_mesh(*copy, record, position_keys(skin), keys, key_count);
    }
    return copy;
}

} // namespace

// Blends two neighbouring colours of the ramp. With three colours a fraction of 0.4 lies at 0.8,
// which is 80 percent of the way from the first to the second. The result is opaque, and an empty
// ramp gives white.
std::uint32_t hair_colour_from_ramp(const Face_texture& texture, float fraction) {
    const std::size_t n = texture.hair_colours.size();
    if (n == 0) return 0xFFFFFFFFu;
    // The stop at 0.99 means that the last of several colours is approached but not quite reached:
    // with three of them t ends at 1.98.
    const float f = std::min(std::max(fraction, 0.0f), 0.99f);
    const float t = f * static_cast<float>(n - 1);
    const std::size_t low = std::min(static_cast<std::size_t>(t), n - 1);
    const std::size_t high = std::min(low + 1, n - 1);
    const float s = t - static_cast<float>(low);
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float a = static_cast<float>((texture.hair_colours[low] >> shift) & 0xFF) / 255.0f;
        const float b = static_cast<float>((texture.hair_colours[high] >> shift) & 0xFF) / 255.0f;
        float c = a + (b - a) * s;
        if (!effects_enabled) c = std::pow(c, render_options.gamma);
        out |= static_cast<std::uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f) << shift;
    }
    return out;
}

// Builds head, hair and beard as separate copies that the caller owns. The shape comes first, then
// the skin tint, then the age. Indices out of range are treated differently: hair and face texture
// wrap round, a beard is left out, and a skin colour falls back to the first.
void build_head_meshes(const Skin& skin, Head_meshes& out, const float* keys, int key_count, int beard,
                       int hair, int face_texture, int hair_material, float age, float hair_colour,
                       int skin_colour) {
    // Pointers already held in out are dropped without being deleted, so a caller that reuses it
    // deletes the old meshes first.
    out = Head_meshes{};
    Skin_head_state& state = head_state(skin);
    const std::size_t hair_count = skin.hair_meshes.size();
    hair = hair < 0 || hair_count == 0 ? -1 : wrap_index(hair, hair_count);
    const Face_texture* texture = nullptr;
    if (skin.face_textures.empty())
        report_fault(skin, fault_no_face_textures, "no face textures");
    else
        texture = &skin.face_textures[static_cast<std::size_t>(
            wrap_index(face_texture, skin.face_textures.size()))];
    // A number past the end takes the last material: 9 with four textures gives 3. The beard has
    // its own list and clamps the unchanged number against that further down.
    const int hair_material_for_hair =
        skin.hair_textures.empty() || hair_material < 0
            ? -1
            : std::min(hair_material, static_cast<int>(skin.hair_textures.size()) - 1);
    if (skin.hair_textures.empty() && skin.beard_textures.empty()) hair_material = -1;
    if (hair_material < 0 && (hair >= 0 || beard >= 0) && skin.hair_textures.empty() &&
        skin.beard_textures.empty())
        report_fault(skin, fault_no_hair_materials, "no hair materials");

    // Head: the modelled half deformed by the keys, then made whole.
    if (!first_mesh(skin.head_mesh)) {
        // Without a head nothing else is built either, and out stays empty.
        report_fault(skin, fault_no_head, "no head mesh");
        return;
    }
    out.head = clone_meta_mesh(*skin.head_mesh);
    qorMesh& face = *first_mesh(out.head);
    face.make_geometry_unique();
    face.make_faces_unique();
    // Mirroring adds at most as many elements again, so double the room spares it from
    // reallocating.
    face.positions.reserve(face.positions.size() * 2);
    face.vertices.reserve(face.vertices.size() * 2);
    face.faces.reserve(face.faces.size() * 2);
    // The keys have offsets for the modelled half, so they come before the mirroring. The normals
    // are recomputed in between because the mirror copies them and flattens those on the seam.
    // Only this first mesh of level 0 takes the keys; the head's other meshes keep their modelled
    // shape.
    apply_face_keys(face, position_keys(skin), keys, key_count);
    face.recompute_vertex_normals();
    mirror_head_mesh(face, true);
    out.head->compute_bounding_box();

    if (hair >= 0) {
        const Skin_mesh& entry = skin.hair_meshes[static_cast<std::size_t>(hair)];
        if (entry.mesh) {
            // Fitting comes before mirroring, since an enlarged mesh would no longer match the
            // length of its row. Only the meshes of level 0 are mirrored.
            out.hair = fitted_copy(*entry.mesh, state.hair_fits, skin, keys, key_count);
            for (qorMesh* mesh : out.hair->levels[0])
                if (mesh) mirror_head_mesh(*mesh, false);
        }
    }

    if (texture) {
        if (texture->skin_colours.empty()) {
            report_fault(skin, fault_no_skin_colours, "a face texture without skin colours");
        } else {
            const std::size_t at =
                skin_colour >= 0 && static_cast<std::size_t>(skin_colour) < texture->skin_colours.size()
                    ? static_cast<std::size_t>(skin_colour)
                    : 0;
            const std::uint32_t tint = pack_colour(texture->skin_colours[at]);
            for_each_mesh(*out.head, [&](int, qorMesh& mesh) {
                // Each mesh needs vertices of its own before they are coloured, or the tint could
                // reach the skin's source mesh.
                mesh.make_geometry_unique();
                for (qorMesh_vertex& vertex : mesh.vertices) {
                    vertex.colour = tint;
                    vertex.base_colour = tint;
                }
                mesh.mark_dirty();
            });
        }
    }
    // This has to follow the tint, which overwrites the alpha byte that carries the age.
    set_head_age(face, age);
    face.mark_dirty();

    // The same alpha as set_head_age writes, moved to the top byte for the second colour of hair
    // and beard: age 0.5 gives 0x3F000000.
    const std::uint32_t age_alpha = (static_cast<std::uint32_t>(age * age * 255.0f) & 0xFF) << 24;
    std::uint32_t tint = 0xFFFFFFFFu;
    std::uint32_t second = 0xFFFFFFu | age_alpha;
    if (texture) {
        bool first = true;
        for_each_mesh(*out.head, [&](int level, qorMesh& mesh) {
            // The face takes the full material and the meshes above level 0 the lod one. Further
            // meshes in level 0 keep their own.
            if (first) {
                give_material(mesh, texture->material);
                first = false;
            } else if (level > 0) {
                give_material(mesh, texture->lod_material);
            }
        });
        tint = hair_colour_from_ramp(*texture, hair_colour);
        // The low 24 bits come from the texture's word; its top byte gives way to the age.
        second = (static_cast<std::uint32_t>(texture->word) & 0xFFFFFFu) | age_alpha;
    }

    // A beard needs both a material number and beard textures, and is left out altogether when
    // either is lacking. Unlike the hair it is fitted but not mirrored.
    if (beard >= 0 && static_cast<std::size_t>(beard) < skin.beard_meshes.size() &&
        !skin.beard_textures.empty() && hair_material >= 0) {
        const Skin_mesh& entry = skin.beard_meshes[static_cast<std::size_t>(beard)];
        if (entry.mesh) {
            out.beard = fitted_copy(*entry.mesh, state.beard_fits, skin, keys, key_count);
            const std::size_t material =
                std::min(static_cast<std::size_t>(hair_material), skin.beard_textures.size() - 1);
            qorMaterial* beard_material =
                resource_manager.get_material(skin.beard_textures[material].c_str());
            qorMesh* level_0 = first_mesh(out.beard);
            for_each_mesh(*out.beard, [&](int level, qorMesh& mesh) {
                if (&mesh == level_0) {
                    give_material(mesh, beard_material);
                } else if (level > 0 && level_0) {
                    // Taken from level 0 rather than from beard_material, so the levels agree even
                    // if that was null and level 0 kept its own.
                    give_material(mesh, level_0->material);
                }
                // Further meshes in level 0 keep their own material and colours.
                if (&mesh == level_0 || level > 0) {
                    mesh.colour = tint;
                    mesh.colour_2 = second;
                }
            });
        }
    }

    // An accessory is fitted to the head like hair but keeps its own material and colours.
    if (out.hair && hair_material_for_hair >= 0 &&
        !skin.hair_meshes[static_cast<std::size_t>(hair)].accessory) {
        qorMaterial* material = resource_manager.get_material(
            skin.hair_textures[static_cast<std::size_t>(hair_material_for_hair)].c_str());
        // Only the first mesh changes its material, while the colours go to the meshes of all
        // levels.
        if (qorMesh* level_0 = first_mesh(out.hair)) give_material(*level_0, material);
        for_each_mesh(*out.hair, [&](int, qorMesh& mesh) {
            mesh.colour = tint;
            mesh.colour_2 = second;
        });
    }
}

// Resolves the face parameters into plain arguments for build_head_meshes, whose rule about the
// earlier contents of out holds here too.
void build_head(const Skin& skin, Face_params& params, bool limit_hair_colours, Head_meshes& out) {
    const int key_count = std::min(static_cast<int>(skin.face_keys.size()), max_face_keys);
    // The last key is held at its maximum weight. This writes into the caller's params, so the
    // change outlasts the call.
    if (key_count > 0) params.keys[key_count - 1] = 1.0f;
    int hair_material = params.hair_material;
    if (limit_hair_colours && !skin.face_textures.empty()) {
        // Wraps the index as build_head_meshes does, so both settle on the same texture. The hair
        // material then picks from that texture's list: with 2 and 5 allowed, 3 wraps to entry 1
        // and gives 5. A negative number lands in the list as well, and an empty list leaves the
        // number as it was.
        const Face_texture& texture = skin.face_textures[static_cast<std::size_t>(
            wrap_index(params.face_texture, skin.face_textures.size()))];
        if (texture.hair_textures.empty())
            report_fault(skin, fault_no_allowed_hair_materials,
                         "a face texture without allowed hair materials");
        else
            hair_material = texture.hair_textures[static_cast<std::size_t>(
                wrap_index(hair_material, texture.hair_textures.size()))];
    }
    build_head_meshes(skin, out, params.keys, max_face_keys, params.beard, params.hair, params.face_texture,
                      hair_material, params.age, params.hair_colour, params.skin_colour);
}

// Changes the given mesh in place, so a second call on it would add the offsets again. The fit is
// remembered by the mesh's name, which must go on standing for the same geometry. A skin without a
// head mesh leaves it unchanged.
void fit_mesh_to_head(const Skin& skin, qorMeta_mesh& mesh, const float* keys, int key_count) {
    const qorMesh* head = first_mesh(skin.head_mesh);
    if (!head) return;
    Fit_record& record = find_fit_record(head_state(skin).other_fits, mesh, *head);
    morph_fitted_meta_mesh(mesh, record, position_keys(skin), keys, key_count);
}

namespace {

// Owns the generator's meshes from one build to the next.
Head_meshes generator_head_meshes;

// Deleting a null pointer does nothing, and clearing the pointers afterwards keeps a second
// release from deleting the meshes twice.
void delete_head(Head_meshes& head) {
    delete head.head;
    delete head.hair;
    delete head.beard;
    head = Head_meshes{};
}

} // namespace

// The old head is deleted first, because the build overwrites its pointers. With no skins loaded
// the generator's head stays empty.
void build_generator_head() {
    delete_head(generator_head_meshes);
    if (skin_table.skins.empty()) return;
    const Skin& skin = skin_table.skins.front();
    float keys[max_face_keys];
    // A copy, so the sliders stay as set whatever happens to the array. face_sliders must not be
    // longer than max_face_keys.
    std::copy(std::begin(skin_table.face_sliders), std::end(skin_table.face_sliders), keys);
    Face_keys::compute_morph_weights(skin, -1, keys);
    // The generator's two indices choose hair and beard, its two values age and hair colour.
    build_head_meshes(skin, generator_head_meshes, keys, max_face_keys, skin_table.generator_indices[1],
                      skin_table.generator_indices[0], 0, 0, skin_table.generator_values[0],
                      skin_table.generator_values[1], 0);
}

// The reference stays good, but the meshes behind it last only until the next build or release.
const Head_meshes& generator_head() {
    return generator_head_meshes;
}

// Afterwards generator_head answers an empty set until the next build.
void release_generator_head() {
    delete_head(generator_head_meshes);
}
