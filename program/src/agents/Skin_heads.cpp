// Head meshes of skins: face keys, mirroring, age and the fitting of worn meshes.
#include "program/src/agents/Skin_heads.h"

#include "program/src/data/Skin.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"

#include <cmath>

namespace {

constexpr float negligible_offset = 1e-10f; // squared length

float key_weight(const Face_key& key, const float* values, int value_count, int k) {
    const float value = k < value_count ? values[k] : 0.0f;
    return key.minimum + value * (key.maximum - key.minimum);
}

float squared_length(const qorVector& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

} // namespace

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

void mirror_head_mesh(qorMesh& mesh, bool mirror_texture) {
    // Indices are 16 bits: a mesh that could not hold its mirror stays a half.
    if (mesh.get_positions().size() * 2 > max_mesh_vertices ||
        mesh.get_vertices().size() * 2 > max_mesh_vertices)
        return;
    mesh.make_geometry_unique();
    mesh.make_faces_unique();
    const std::size_t position_count = mesh.positions.size();
    std::vector<std::int32_t> mirrored_position(position_count, -1);
    for (std::size_t p = 0; p < position_count; ++p) {
        const qorVector at = mesh.positions[p].base;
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
        qorMesh_vertex& vertex = mesh.vertices[v];
        const std::int32_t mirror =
            vertex.position < position_count ? mirrored_position[vertex.position] : -1;
        if (mirror == -1) {
            vertex.normal.x = 0.0f;
            const float length = std::sqrt(squared_length(vertex.normal));
            if (length > 0.0f) vertex.normal = vertex.normal.scaled(1.0f / length);
            vertex.current_normal = vertex.normal;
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
        if (!any) continue;
        qorMesh_face copy;
        copy.v[0] = corner[0];
        copy.v[1] = corner[2];
        copy.v[2] = corner[1];
        mesh.faces.push_back(copy);
    }
    mesh.mark_dirty();
}

void set_head_age(qorMesh& mesh, float age) {
    const std::uint32_t alpha = static_cast<std::uint32_t>(age * age * 255.0f) & 0xFF;
    for (qorMesh_vertex& vertex : mesh.vertices) {
        vertex.colour = (vertex.colour & 0x00FFFFFF) | (alpha << 24);
        vertex.base_colour = (vertex.base_colour & 0x00FFFFFF) | (alpha << 24);
    }
}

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
                const qorVector at{std::fabs(p.base.x), p.base.y, p.base.z, 1.0f};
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

void morph_fitted_mesh(qorMesh& mesh, Fit_mapping& mapping, const std::vector<Face_key>& keys,
                       const float* values, int value_count) {
    const std::size_t count = mesh.get_positions().size();
    int row = -1;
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
            point.x += point.x >= 0.0f ? offset.x * w : -offset.x * w;
            point.y += offset.y * w;
            point.z += offset.z * w;
        }
        mesh.positions[p].base = point;
        mesh.positions[p].current = point;
    }
    mesh.mark_dirty();
}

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
