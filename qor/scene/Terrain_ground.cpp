// What makes generated ground seen and stood on: terrain pieces with one render mesh per ground
// layer, the shadow overlay, the river's water, the collision manifold with the height grid that
// answers ground height quickly, and the static physics body of the ground.
#include "qor/core/qorMath.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_lighting.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

// Corner numbers (c0..c3) of a cell's two triangles by diagonal.
constexpr int triangle_corners[2][2][3] = {{{1, 3, 0}, {1, 2, 3}}, {{0, 1, 2}, {0, 2, 3}}};
// Corners run round the cell: c0 at (x, y), c1 at (x+1, y), c2 at (x+1, y+1), c3 at (x, y+1).
// Diagonal 0 therefore cuts the cell from c1 to c3, and diagonal 1 from c0 to c2.
constexpr int corner_offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Gives a cell index from 0 to count - 1 for any float. Both limits are compared as floats before
// the cast, because converting a float outside the int range is undefined.
int clamp_index(float v, int count) {
    const float f = std::floor(v);
    if (!(f > 0.0f)) return 0; // NaN too
    if (f >= static_cast<float>(count - 1)) return count - 1;
    return static_cast<int>(f);
}

// The shader's first stage takes the vertex's alternative colour: its colour word carries the sun
// direction instead of a colour.
bool is_bump_material(const qorMaterial* material) {
    return material && material->shader && material->shader->uses_alternative_colour();
}

int round_byte(float v) {
    const int r = round_to_int(v);
    return std::clamp(r, 0, 255);
}

} // namespace

// ---- height grid and ground height

float Terrain_height_grid::sample(float x, float y, std::int32_t* out_face) const {
    // A grid without cells has no samples to read, so it answers height 0 and face -1.
    if (columns <= 0 || rows <= 0) {
        if (out_face) *out_face = -1;
        return 0.0f;
    }
    const float gx = (x - origin_x) / cell_size;
    const float gy = (y - origin_y) / cell_size;
    // The indices are clamped but the fractions below are not. A point outside the grid extends
    // the plane of the nearest border cell: gx = -0.5 gives i = 0 and fx = -0.5.
    const int i = clamp_index(gx, columns);
    const int j = clamp_index(gy, rows);
    const float fx = gx - static_cast<float>(i);
    const float fy = gy - static_cast<float>(j);
    const float h00 = samples[i][j].height;
    const float h10 = samples[i + 1][j].height;
    const float h01 = samples[i][j + 1].height;
    const float h11 = samples[i + 1][j + 1].height;
    const Terrain_height_sample& s = samples[i][j];
    std::int32_t face = s.face0;
    float h;
    // The flag is set for split cells cut from c0 to c2. A cell kept as a single face never
    // carries it and is measured along c1 to c3, whatever its own diagonal; its triangles are
    // almost in one plane, so the height differs little.
    if (s.flags & height_sample_diagonal) {
        // Below the line fx = fy lies triangle c0 c1 c2, which build_collision_ground stores as
        // face 0; the other side is c0 c2 c3, face 1.
        if (fx > fy) {
            h = (h00 - h10) * (1.0f - fx) + h10 + fy * (h11 - h10);
        } else {
            h = (h00 - h01) * (1.0f - fy) + h01 + fx * (h11 - h01);
            if (s.flags & height_sample_split) face = s.face1;
        }
    } else if (fy < 1.0f - fx) {
        h = h00 + fx * (h10 - h00) + fy * (h01 - h00);
    } else {
        // The half near c2, measured back from h11. With fx = 0.75 and fy = 0.5 the test 0.5 <
        // 0.25 fails, so h = h11 + 0.25 * (h01 - h11) + 0.5 * (h10 - h11).
        h = h11 + (1.0f - fx) * (h01 - h11) + (1.0f - fy) * (h10 - h11);
        if (s.flags & height_sample_split) face = s.face1;
    }
    if (out_face) *out_face = face;
    return h;
}

bool qorScene::get_ground_height_in_cell(const qorVector& point, float& out_height) const {
    // Looks just at the parts listed in the one scene cell that holds the point. The first face
    // that passes the tests wins, and out_height stays untouched when none does.
    const Grid_cell_index at = get_cell(point);
    for (qorBody_part* part : cell_at(at.column, at.row).part_list) {
        // Either of the two bits is enough to rule the part out.
        if (part->flags & 0x200100) continue;
        // The type has to be checked before the cast below, which is unchecked.
        if (part->get_type() != body_part_face) continue;
        auto* quad = static_cast<qorQuad*>(part);
        if (quad->manifold_face < 0) continue;
        // A part with bit 4 counts only when bit 0x10000 is set as well.
        if ((part->flags & 4) && !(part->flags & 0x10000)) continue;
        if (!quad->point_in_face_xy(point)) continue;
        out_height = quad->face_height_at(point);
        return true;
    }
    return false;
}

// ---- pieces

void Terrain_generator::create_pieces() {
    // Rounds to the nearest number of pieces, an exact half going down. If piece_cells were 16, 40
    // cells would give 2 pieces and 41 cells 3. Ground smaller than half a piece still gets one.
    auto pieces_along = [this](int count) {
        int n = count / piece_cells;
        if (count % piece_cells > piece_cells / 2) ++n;
        return std::clamp(n, 1, terrain_max_pieces);
    };
    pieces_x = pieces_along(count_x);
    pieces_y = pieces_along(count_y);
    // The whole table is cleared, not just the part in use, and it stays null without a scene.
    // build_layer_piece_mesh then works with a null entity and an origin of zero.
    for (qorEntity*& e : piece_entities)
        e = nullptr;
    if (!scene) return;
    for (int py = 0; py < pieces_y; ++py)
        for (int px = 0; px < pieces_x; ++px) {
            qorEntity* entity = scene->create_entity(terrain_piece_entity_type);
            const int mx = piece_first_cell(px) + piece_cell_count(px, pieces_x, count_x) / 2;
            const int my = piece_first_cell(py) + piece_cell_count(py, pieces_y, count_y) / 2;
            qorFrame frame;
            // The piece's origin is the ground vertex at its middle, raised by 2.
            // build_layer_piece_mesh subtracts this origin from each vertex, so the entities must
            // stand before the meshes are built, and moving one afterwards moves its ground.
            frame.o = vertex(mx, my).position;
            frame.o.z += 2.0f;
            frame.o.w = 1.0f;
            entity->set_frame(frame);
            // The row stride is terrain_max_pieces, not pieces_x; build_layer_piece_mesh computes
            // its piece number the same way.
            piece_entities[py * terrain_max_pieces + px] = entity;
        }
}

// ---- collision ground

void Terrain_generator::build_collision_ground() {
    // Builds three things from the same cells: the manifold, the height grid that points into its
    // faces, and the plain triangle list that create_terrain_piece_physics_body needs later. The
    // cell diagonals must be chosen beforehand.
    collision_vertices.clear();
    collision_indices.clear();
    auto* manifold = new qorManifold;
    auto* grid = new Terrain_height_grid;
    grid->cell_size = cell_size;
    grid->origin_x = origin.x;
    grid->origin_y = origin.y;
    grid->allocate(count_x, count_y);
    // Both loops include the last index, since a row of count_x cells has count_x + 1 vertices;
    // sample reads the neighbours i + 1 and j + 1.
    for (int x = 0; x <= count_x; ++x)
        for (int y = 0; y <= count_y; ++y) {
            grid->samples[x][y].height = vertex(x, y).position.z;
            // Entry 1 of mesh_index holds the vertex's place in the manifold, -1 while it has
            // none. It must outlive this method, because the shadow overlay looks up its light
            // through it. Entry 0 is scratch space for the render meshes.
            vertex(x, y).mesh_index[1] = -1;
        }
    manifold->faces.reserve(static_cast<std::size_t>(2) * (count_x + 1) * (count_y + 1));
    manifold->vertices.reserve(static_cast<std::size_t>(count_x + 2) * (count_y + 2));
    collision_vertices.reserve(static_cast<std::size_t>(count_x + 1) * (count_y + 1));
    collision_indices.reserve(static_cast<std::size_t>(6) * count_x * count_y);

    // Share of soft layers (ground specs with flag 2) seen at each vertex, top layer first; once
    // per vertex, which stands at up to eight faces.
    const auto row = static_cast<std::size_t>(count_x + 1);
    std::vector<float> soft_shares(row * static_cast<std::size_t>(count_y + 1));
    for (int y = 0; y <= count_y; ++y)
        for (int x = 0; x <= count_x; ++x) {
            const Terrain_vertex& v = vertex(x, y);
            // The part of the vertex not yet hidden by higher layers. A hard top layer of weight
            // 0.25 leaves 0.75, so a soft layer of weight 0.8 below it adds 0.6.
            float remaining = 1.0f;
            float soft = 0.0f;
            for (int k = terrain_layer_slots - 1; k >= 0; --k) {
                const float w = v.layer_weights[k];
                if (layers[k].spec_flags & 2) soft += remaining * w;
                remaining *= 1.0f - w;
            }
            soft_shares[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x)] = soft;
        }

    for (int y = 0; y < count_y; ++y)
        for (int x = 0; x < count_x; ++x) {
            Terrain_cell& c = cell(x, y);
            Terrain_vertex* corner[4];
            for (int k = 0; k < 4; ++k)
                corner[k] = &vertex(x + corner_offsets[k][0], y + corner_offsets[k][1]);
            const int diagonal = c.diagonal ? 1 : 0;
            qorVector normals[2];
            for (int t = 0; t < 2; ++t) {
                const int* k = triangle_corners[diagonal][t];
                const qorVector& a = corner[k[0]]->position;
                // The triangles are wound alike, so their normals can be compared directly: in a
                // flat cell both point the same way.
                qorVector n =
                    cross_product(corner[k[1]]->position.subtract(a), corner[k[2]]->position.subtract(a));
                n.normalize();
                normals[t] = n;
            }
            Terrain_height_sample& s = grid->samples[x][y];
            // The triangles count as one plane when their normals are less than about 2.6 degrees
            // apart. The cell then becomes a single four-cornered face, which keeps the manifold
            // smaller on even ground.
            const bool single = dot_product(normals[0], normals[1]) > 0.999f;
            if (!single) s.flags = height_sample_split | (diagonal ? height_sample_diagonal : 0u);
            const int face_count = single ? 1 : 2;
            for (int f = 0; f < face_count; ++f) {
                // A quad takes the corners in ring order. A split cell takes them from
                // triangle_corners, which makes face f the triangle that sample reports as face0
                // or face1.
                int order[4] = {0, 1, 2, 3};
                int n = 4;
                if (!single) {
                    n = 3;
                    for (int i = 0; i < 3; ++i)
                        order[i] = triangle_corners[diagonal][f][i];
                }
                Manifold_face face;
                face.corner_count = n;
                float soft = 0.0f;
                for (int i = 0; i < n; ++i) {
                    Terrain_vertex& v = *corner[order[i]];
                    // A vertex enters the manifold when the first face uses it, and later faces
                    // share it. The position goes into collision_vertices in the same step, so one
                    // index is valid in both arrays; adding to just one of them would break the
                    // physics mesh.
                    if (v.mesh_index[1] < 0) {
                        v.mesh_index[1] = static_cast<std::int32_t>(manifold->vertices.size());
                        Manifold_vertex mv;
                        mv.position = v.position;
                        mv.position.w = 1.0f;
                        mv.light = -1.0f; // for the light pass
                        manifold->vertices.push_back(mv);
                        collision_vertices.push_back(mv.position);
                    }
                    face.vertices[i] = v.mesh_index[1];
                    const int corner_x = x + corner_offsets[order[i]][0];
                    const int corner_y = y + corner_offsets[order[i]][1];
                    soft += soft_shares[static_cast<std::size_t>(corner_y) * row +
                                        static_cast<std::size_t>(corner_x)];
                }
                // The sum runs over the face's corners, so the limit is an average of 0.5 for a
                // triangle but 0.375 for a quad. Two fully soft corners (2.0) set the bit, a
                // single one (1.0) does not.
                face.flags = 0x10u | (soft > 1.5f ? 0x4000u : 0u);
                const auto index = static_cast<std::int32_t>(manifold->faces.size());
                manifold->faces.push_back(face);
                // Physics gets triangles only: a quad is fanned from its first corner into 0 1 2
                // and 0 2 3. Triangle numbers in this list therefore do not match manifold face
                // numbers.
                collision_indices.push_back(face.vertices[0]);
                collision_indices.push_back(face.vertices[1]);
                collision_indices.push_back(face.vertices[2]);
                if (n == 4) {
                    collision_indices.push_back(face.vertices[0]);
                    collision_indices.push_back(face.vertices[2]);
                    collision_indices.push_back(face.vertices[3]);
                }
                if (f == 0) {
                    s.face0 = index;
                    // A single face answers for both halves of the cell, so face1 is valid
                    // whichever half is asked for.
                    if (single) s.face1 = index;
                } else {
                    s.face1 = index;
                }
            }
        }
    manifold->build_adjacency();
    if (scene) {
        // The scene takes over the manifold and the grid here. They are replaced together because
        // the grid's face numbers mean something only for this manifold.
        scene->set_collision_manifold(manifold);
        delete scene->terrain_height_grid;
        scene->terrain_height_grid = grid;
        scene->update_manifold_vertex_light(effects_enabled ? 1u : 0u);
    } else {
        // Nobody takes them over without a scene. The collision vertex and index lists remain, so
        // a physics body can still be made from them.
        delete manifold;
        delete grid;
    }
}

void Terrain_generator::create_terrain_piece_physics_body() {
    // Relies on build_collision_ground having filled the lists. With no world or no triangles it
    // returns early and leaves an existing body in place.
    if (!physics_manager().has_world() || collision_indices.empty()) return;
    // The former body leaves the world before its pointer is overwritten, or the old ground would
    // stay solid next to the new one.
    if (ground_body) physics_manager().remove_rigid_body(ground_body);
    ground_body = qorPhysics_manager::create_fixed_mesh_body(collision_vertices, collision_indices);
    physics_manager().set_collision_filter_info(ground_body, 5);
    physics_manager().add_rigid_body(ground_body, nullptr);
}

// ---- render meshes

qorEntity* Terrain_generator::build_ground_meshes(bool colour_flag) {
    // Kept for build_layer_piece_mesh, which computes a colour itself when the cache below does
    // not fit the ground.
    ground_colour_flag = colour_flag;
    // Light values of the manifold vertices: the sun's share at each, for the shadow overlay.
    qorManifold* manifold = scene ? scene->collision_manifold : nullptr;
    const float sun_mean = (scene_sun_colour.x + scene_sun_colour.y + scene_sun_colour.z) * 0.33f;
    if (manifold)
        for (int x = 0; x <= count_x; ++x)
            for (int y = 0; y <= count_y; ++y) {
                const Terrain_vertex& v = vertex(x, y);
                const int m = v.mesh_index[1];
                // Skips vertices without a place in the manifold and indices beyond the one the
                // scene now holds.
                if (m < 0 || m >= static_cast<int>(manifold->vertices.size())) continue;
                // sun_direction points from the sun to the ground, hence the minus. With a white
                // sun (mean 0.99) straight overhead, level ground and visibility 0.5 the light is
                // 0.495; slopes turned away get 0.
                manifold->vertices[m].light =
                    v.sun_visibility * sun_mean * float_max(0.0f, -dot_product(v.normal, sun_direction));
            }
    // The ground colour's noise is the same for every layer: once per vertex.
    ground_colours.resize(static_cast<std::size_t>(count_x + 1) * (count_y + 1));
    // The cache runs by x first, then y, unlike the row-wise soft shares above. add_vertex reads
    // it with the same formula, so both must change together.
    for (int x = 0; x <= count_x; ++x)
        for (int y = 0; y <= count_y; ++y)
            ground_colours[static_cast<std::size_t>(x) * (count_y + 1) + y] =
                get_ground_colour(vertex(x, y).position, colour_flag);
    const float divisor = 0.3f * (ambient_colour.x + ambient_colour.y + ambient_colour.z);
    // Slot 15 is no ground layer but the shadow overlay. It is built only while environment
    // shadows are on and effects are off.
    const int layer_count = scene_options.enable_environment_shadows && !effects_enabled ? 16 : 15;
    // With effects on and a detail material present, layers 1 and 2 share one mesh: slot 1 is
    // built with 2 as its partner, and slot 2 is passed over so that it is not drawn twice.
    const bool paired = effects_enabled && layers[1].detail_material;
    for (int k = 0; k < layer_count; ++k) {
        if (k < 15 && layers[k].ground_spec < 0) continue;
        if (paired && k == 2) continue;
        const int partner = paired && k == 1 ? 2 : -1;
        for (int py = 0; py < pieces_y; ++py)
            for (int px = 0; px < pieces_x; ++px)
                build_layer_piece_mesh(k, partner, px, py, divisor);
    }
    // Bounds are taken once per entity after its meshes are complete, instead of after each layer.
    for (qorEntity* entity : piece_entities)
        if (entity) entity->update_bounds();
    return build_river_mesh();
}

void Terrain_generator::build_layer_piece_mesh(int k, int p, int piece_x, int piece_y, float divisor) {
    // Builds or rebuilds the mesh of layer k on one piece. A p of 0 or more names a second layer
    // blended over k in the same mesh; -1 means there is none.
    const int piece = piece_y * terrain_max_pieces + piece_x;
    qorEntity* entity = piece_entities[piece];
    qorMesh*& slot = piece_meshes[piece][k];
    // An existing mesh is emptied and refilled in place, so the entity's pointer to it stays
    // valid.
    const bool fresh = slot == nullptr;
    qorMesh* mesh = fresh ? new qorMesh : slot;
    mesh->clear_geometry();
    qorMaterial* material = nullptr;
    if (k < 15) material = p < 0 ? layers[k].material : layers[k].detail_material;
    mesh->set_material(material);
    const bool bump = !effects_enabled && is_bump_material(material);

    const int x0 = piece_first_cell(piece_x);
    const int y0 = piece_first_cell(piece_y);
    const int x1 = x0 + piece_cell_count(piece_x, pieces_x, count_x);
    const int y1 = y0 + piece_cell_count(piece_y, pieces_y, count_y);
    // Pieces share their border vertices, and other layers used the same entry, so indices left by
    // an earlier mesh must be wiped before this one counts and adds its own.
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            vertex(x, y).mesh_index[0] = -1;
    const qorVector piece_origin = entity ? entity->frame.o : qorVector{};
    const qorManifold* manifold = scene ? scene->collision_manifold : nullptr;
    const float sun_mean = (sun_colour.x + sun_colour.y + sun_colour.z) / 3.0f;

    // The overlay covers the whole piece; a paired mesh shows a vertex when either of its layers
    // does.
    auto visible = [&](const Terrain_vertex& v) {
        if (k == 15) return true;
        return v.is_layer_visible(k) || (p >= 0 && v.is_layer_visible(p));
    };
    const bool cached = ground_colours.size() == static_cast<std::size_t>(count_x + 1) * (count_y + 1);
    auto add_vertex = [&](Terrain_vertex& v, int gx, int gy) {
        const qorVector local{v.position.x - piece_origin.x, v.position.y - piece_origin.y,
                              v.position.z - piece_origin.z, 1.0f};
        const int position = mesh->add_position(local);
        std::uint32_t colour;
        std::uint32_t second = 0;
        // Texture coordinates come from the world position, not the local one, so the pattern runs
        // on across piece borders. At uv_scale 1 it advances by one every 40 units.
        const float u = v.position.x * 0.025f * (k < 15 ? layers[k].uv_scale : 1.0f);
        const float t = v.position.y * 0.025f * (k < 15 ? layers[k].uv_scale : 1.0f);
        if (k == 15) {
            float light = 0.0f;
            if (manifold && v.mesh_index[1] >= 0 &&
                v.mesh_index[1] < static_cast<int>(manifold->vertices.size()))
                light = manifold->vertices[v.mesh_index[1]].light;
            // The part of the light that a full shadow must take away. With light 0.9 and divisor
            // 0.9 (white ambient) the share is 0.5 and alpha 127; the cap of 0.75 limits alpha to
            // 191.
            const float share = clamp_float(light / (divisor + light), 0.0f, 0.75f);
            const auto alpha = static_cast<std::uint32_t>(share * 255.0f);
            colour = alpha << 24 | 0x000810u;
            second = colour;
        } else {
            // The partner lies over layer k, so k counts only where the partner leaves room.
            // Weights 0.5 for k and 0.4 for p give 0.6 * 0.5 + 0.4 = 0.7.
            const float w = p < 0 ? v.layer_weights[k]
                                  : (1.0f - v.layer_weights[p]) * v.layer_weights[k] + v.layer_weights[p];
            const auto alpha = static_cast<std::uint32_t>(round_byte(w * 255.0f * v.edge_factor));
            qorVector c{1.0f, 1.0f, 1.0f, 1.0f};
            // Slot 0 stays white. Higher slots take the ground colour, multiplied by the painted
            // leveling colour byte by byte; 255 changes nothing, 128 about halves the channel.
            if (k >= 1) {
                c = cached ? ground_colours[static_cast<std::size_t>(gx) * (count_y + 1) + gy]
                           : get_ground_colour(v.position, ground_colour_flag);
                c.x *= static_cast<float>((v.leveling >> 16) & 0xFF) / 255.0f;
                c.y *= static_cast<float>((v.leveling >> 8) & 0xFF) / 255.0f;
                c.z *= static_cast<float>(v.leveling & 0xFF) / 255.0f;
            }
            c.w = 1.0f;
            if (bump) {
                // The sun's direction in the vertex's tangent space, the normal as axis 2.
                const qorVector n = v.normal;
                // Crossing the y axis with the normal gives axis 0; on level ground the axes come
                // out as x and y, which matches the texture directions u and t.
                qorVector a0 = cross_product({0.0f, 1.0f, 0.0f, 0.0f}, n);
                a0.normalize();
                const qorVector a1 = cross_product(n, a0);
                const qorVector to_sun = sun_direction.scaled(-1.0f);
                // The vector's length carries the sun's strength. The added 0.02 leaves a trace of
                // it in full shadow, so the direction does not vanish.
                const float s = (v.sun_visibility + 0.02f) * sun_mean;
                const qorVector d{dot_product(to_sun, a0) * s, dot_product(to_sun, a1) * s,
                                  dot_product(to_sun, n) * s, 0.0f};
                colour = pack_signed_vector_to_argb(d);
            } else {
                // Without effects the light is multiplied into the colour here. With effects
                // light_mesh_vertices does it after the mesh is built, so doing both would light
                // the ground twice.
                if (!effects_enabled) {
                    const qorVector light = light_vertex(v.normal, v.sun_visibility);
                    c.x *= light.x;
                    c.y *= light.y;
                    c.z *= light.z;
                }
                colour = pack_colour(c);
            }
            // The top byte is replaced by the layer's weight, whichever way the lower three bytes
            // were made.
            colour = (colour & 0x00FFFFFFu) | alpha << 24;
            second = colour;
            // In a pair, base_colour carries the partner's weight alone, while the vertex colour
            // carries the combined one.
            if (p >= 0)
                second = (colour & 0x00FFFFFFu) |
                         static_cast<std::uint32_t>(round_byte(v.layer_weights[p] * 255.0f)) << 24;
        }
        const int index = mesh->add_vertex(position, u, t, colour, v.normal);
        mesh->vertices[static_cast<std::size_t>(index)].base_colour = second;
        v.mesh_index[0] = index;
    };

    // Which vertices show the layer and which triangles are drawn, worked out once; the triangles
    // are counted first, so that the mesh's arrays are allocated once at their size.
    const int span_y = y1 - y0 + 1;
    std::vector<std::uint8_t> shown(static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(span_y));
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            shown[static_cast<std::size_t>(x - x0) * span_y + static_cast<std::size_t>(y - y0)] =
                visible(vertex(x, y)) ? 1 : 0;
    const int cells_y = y1 - y0;
    // One byte per cell, in which bit t means that triangle t is drawn.
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(cells_y));
    std::size_t vertex_count = 0;
    std::size_t face_count = 0;
    Terrain_vertex* corner[4];
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Terrain_cell& c = cell(x, y);
            std::uint8_t corner_shown[4];
            for (int i = 0; i < 4; ++i) {
                const int cx = x + corner_offsets[i][0];
                const int cy = y + corner_offsets[i][1];
                corner[i] = &vertex(cx, cy);
                corner_shown[i] =
                    shown[static_cast<std::size_t>(cx - x0) * span_y + static_cast<std::size_t>(cy - y0)];
            }
            std::uint8_t& cell_drawn =
                drawn[static_cast<std::size_t>(x - x0) * cells_y + static_cast<std::size_t>(y - y0)];
            for (int t = 0; t < 2; ++t) {
                const int* order = triangle_corners[c.diagonal ? 1 : 0][t];
                // One showing corner is enough. The triangle's other corners may have weight 0,
                // which lets the layer fade out across it instead of ending at a hard edge.
                if (!corner_shown[order[0]] && !corner_shown[order[1]] && !corner_shown[order[2]]) continue;
                cell_drawn |= static_cast<std::uint8_t>(1 << t);
                ++face_count;
                for (int i = 0; i < 3; ++i) {
                    Terrain_vertex* v = corner[order[i]];
                    // During counting, 0 is just a mark for a vertex already counted, not an
                    // index.
                    if (v->mesh_index[0] < 0) {
                        v->mesh_index[0] = 0;
                        ++vertex_count;
                    }
                }
            }
        }
    // The marks must go back to -1; otherwise the building loop would take them for real indices
    // and add no vertices.
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            vertex(x, y).mesh_index[0] = -1;
    mesh->positions.reserve(vertex_count);
    mesh->vertices.reserve(vertex_count);
    mesh->faces.reserve(face_count);

    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t cell_drawn =
                drawn[static_cast<std::size_t>(x - x0) * cells_y + static_cast<std::size_t>(y - y0)];
            if (!cell_drawn) continue;
            const Terrain_cell& c = cell(x, y);
            for (int i = 0; i < 4; ++i)
                corner[i] = &vertex(x + corner_offsets[i][0], y + corner_offsets[i][1]);
            for (int t = 0; t < 2; ++t) {
                if (!(cell_drawn & (1 << t))) continue;
                const int* order = triangle_corners[c.diagonal ? 1 : 0][t];
                Terrain_vertex* tri[3] = {corner[order[0]], corner[order[1]], corner[order[2]]};
                for (int i = 0; i < 3; ++i)
                    if (tri[i]->mesh_index[0] < 0) {
                        // A point met again cannot move the bounds: each once, in the order first met.
                        if (k == 0) shadow_add_point_to_bounds(tri[i]->position);
                        add_vertex(*tri[i], x + corner_offsets[order[i]][0], y + corner_offsets[order[i]][1]);
                    }
                mesh->add_face(tri[0]->mesh_index[0], tri[1]->mesh_index[0], tri[2]->mesh_index[0]);
            }
        }

    // The layer shows nowhere on this piece. The mesh leaves the entity's list before it is
    // deleted, so no dangling pointer remains, and the null slot makes the next build start
    // afresh.
    if (mesh->faces.empty()) {
        if (entity) {
            auto& list = entity->meshes;
            list.erase(std::remove(list.begin(), list.end(), mesh), list.end());
        }
        delete mesh;
        slot = nullptr;
        return;
    }
    slot = mesh;
    if (k == 15) {
        mesh->colour = 0xFF000811u;
        mesh->visibility_mask = 0xFFFF;
    } else {
        mesh->visibility_mask = 0x17FFF;
        if (effects_enabled && scene && entity) light_mesh_vertices(*scene, *mesh, entity->frame, 1);
        // A bump material's vertex colours hold the sun direction, so the ambient light travels in
        // the mesh's own colour.
        if (bump) mesh->colour = pack_colour(ambient_colour.x, ambient_colour.y, ambient_colour.z, 1.0f);
    }
    // Gives each slot its own place in the order, slot 3 for example 14 and the overlay 26. A
    // material with flag 0x100 leaves sort_order alone.
    if (!material || !(material->flags & 0x100)) mesh->sort_order = 11 + k;
    mesh->compute_bounding_box();
    if (!entity) {
        // Without a scene nothing shows the mesh; the slot keeps it until the next reset.
        return;
    }
    // A reused mesh is normally in the list already; the search keeps it from being added twice
    // and still adds one that was built without an entity.
    if (fresh || std::find(entity->meshes.begin(), entity->meshes.end(), mesh) == entity->meshes.end())
        entity->add_mesh(mesh);
    // The entity's bounds follow once all its layers are built (build_ground_meshes).
}

qorEntity* Terrain_generator::build_river_mesh() {
    // Stops at the first corner at or below the water level. Without one there is no river, and
    // the null return tells the caller so.
    bool any = false;
    for (int y = 0; y < count_y && !any; ++y)
        for (int x = 0; x < count_x && !any; ++x)
            for (int i = 0; i < 4 && !any; ++i)
                any = vertex(x + corner_offsets[i][0], y + corner_offsets[i][1]).position.z <=
                      terrain_water_level;
    if (!any) return nullptr;
    auto* mesh = new qorMesh;
    mesh->set_material(resource_manager.get_material("river"));
    const std::uint32_t mesh_colour = pack_colour(ambient_colour.x * 1.3f + sun_colour.x * 0.5f,
                                                  ambient_colour.y * 1.3f + sun_colour.y * 0.5f,
                                                  ambient_colour.z * 1.3f + sun_colour.z * 0.5f, 0.95f);
    mesh->colour = mesh_colour;
    // The river is one mesh for the whole ground, so the index is wiped on every vertex rather
    // than per piece.
    for (int x = 0; x <= count_x; ++x)
        for (int y = 0; y <= count_y; ++y)
            vertex(x, y).mesh_index[0] = -1;
    const qorVector up{0.0f, 0.0f, 1.0f, 0.0f};
    Terrain_vertex* corner[4];
    for (int y = 0; y < count_y; ++y)
        for (int x = 0; x < count_x; ++x) {
            const Terrain_cell& c = cell(x, y);
            const bool outer = x == 0 || y == 0 || x == count_x - 1 || y == count_y - 1;
            // Both triangles must be flatter than about 49 degrees; steeper cells keep the full
            // alpha of 243.
            const bool gentle = c.triangle_normals[0].z > 0.65f && c.triangle_normals[1].z > 0.65f;
            for (int i = 0; i < 4; ++i)
                corner[i] = &vertex(x + corner_offsets[i][0], y + corner_offsets[i][1]);
            for (int t = 0; t < 2; ++t) {
                const int* order = triangle_corners[c.diagonal ? 1 : 0][t];
                Terrain_vertex* tri[3] = {corner[order[0]], corner[order[1]], corner[order[2]]};
                // One corner at or below the level is enough, so the water runs on into the bank
                // and the ground itself cuts the shoreline.
                if (!(tri[0]->position.z <= terrain_water_level ||
                      tri[1]->position.z <= terrain_water_level || tri[2]->position.z <= terrain_water_level))
                    continue;
                const float za = tri[0]->position.z;
                const float zb = tri[1]->position.z;
                const float zc = tri[2]->position.z;
                std::uint32_t alpha = 243;
                if (outer) {
                    // Cells on the rim of the ground are almost transparent, so the water does not
                    // end in a visible edge.
                    alpha = 1;
                } else if (gentle) {
                    const float depth =
                        ((terrain_water_level - za) - (zb + 0.3f) - (zc + 0.3f)) * 0.33f * 510.0f;
                    const float clamped = clamp_float(depth, 128.0f, 243.0f);
                    alpha = static_cast<std::uint32_t>(clamped);
                }
                for (Terrain_vertex* v : tri) {
                    // A shared vertex keeps the alpha and coordinates given by the first triangle
                    // that reaches it, so the order of the loops affects the result.
                    if (v->mesh_index[0] >= 0) continue;
                    const int position =
                        mesh->add_position({v->position.x, v->position.y, terrain_water_level, 1.0f});
                    v->mesh_index[0] = mesh->add_vertex(position, terrain_water_level - za, v->v * 0.125f,
                                                        (mesh_colour & 0x00FFFFFFu) | alpha << 24, up);
                }
                mesh->add_face(tri[0]->mesh_index[0], tri[1]->mesh_index[0], tri[2]->mesh_index[0]);
            }
        }
    mesh->compute_bounding_box();
    const qorVector low = mesh->bounding_box.min;
    const qorVector high = mesh->bounding_box.max;
    for (qorMesh_vertex& v : mesh->vertices) {
        const qorVector& q = mesh->positions[v.position].base;
        // The comparison is exact and relies on the box limits being the very values stored in
        // these positions; the box must therefore be computed first.
        if (q.x == low.x || q.x == high.x || q.y == low.y || q.y == high.y) {
            v.normal = {0.0f, 0.0f, -1.0f, 0.0f};
            v.current_normal = v.normal;
        }
    }
    if (!scene) {
        delete mesh;
        return nullptr;
    }
    // The river gets an entity of its own, outside piece_entities. No frame is set on it, and its
    // vertices hold ground coordinates, not offsets from a piece.
    qorEntity* entity = scene->create_entity(terrain_piece_entity_type);
    entity->add_mesh(mesh);
    entity->update_bounds();
    return entity;
}
