// Flora kinds chosen for a region and scattered over the grid. Every draw comes from the shared
// generator in a fixed order, so every peer grows the same trees in the same places.
#include "qor/core/Context_parts.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorDet_math.h"
#include "qor/core/qorMath.h"
#include "qor/core/qorNoise.h"
#include "qor/render/qorBody.h"
#include "qor/scene/Bulk_memory.h"
#include "qor/scene/Scene_host.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The tables of no battle: made and ended with the program context, reading nothing of it.
Context_object<Terrain_tables> idle_terrain_tables_part("the terrain tables outside a battle");
Terrain_tables* battle_terrain_tables = nullptr;

} // namespace

void set_terrain_tables(Terrain_tables* tables) {
    battle_terrain_tables = tables;
}

Terrain_tables& current_terrain_tables() {
    return battle_terrain_tables ? *battle_terrain_tables : idle_terrain_tables_part.storage.object;
}

std::vector<Terrain_flora_kind>& terrain_flora_kinds() {
    return current_terrain_tables().flora_kinds;
}

Terrain_ground_spec_table& terrain_ground_specs() {
    return current_terrain_tables().ground_specs;
}

namespace {

constexpr float two_pi = 6.28318530718f;

// A variant index in range whatever was stored; count must be positive.
int wrap_variant(int variant, int count) {
    const int r = variant % count;
    return r < 0 ? r + count : r;
}

// Turns x toward y by angle with the terrain's own cos and sin: flora frames match on every peer.
void turn_about_z(qorFrame& f, float angle) {
    const float c = det_cos(angle);
    const float s = det_sin(angle);
    const qorVector x = f.x_axis;
    const qorVector y = f.y_axis;
    f.x_axis = {c * x.x + s * y.x, c * x.y + s * y.y, c * x.z + s * y.z, 0.0f};
    f.y_axis = {c * y.x - s * x.x, c * y.y - s * x.y, c * y.z - s * x.z, 0.0f};
}

// cell_size^1.7 without the platform's pow.
float power_1_7(float v) {
    return det_exp2(1.7f * det_log(v) * 1.442695f);
}

// The chance that random_float() < x. Its 15817 values are not equally likely: the 32768 raw values
// fold onto them, the first 1134 three times and the rest twice, so small chances come out about
// 1.45 times as often as x.
double chance_below(float x) {
    if (!(x > 0.0f)) return 0.0;
    if (x >= 1.0f) return 1.0;
    const double below = std::ceil(static_cast<double>(x) * 15817.0); // values j / 15817 under x
    return (2.0 * below + std::min(below, 1134.0)) / 32768.0;
}

} // namespace

float Terrain_generator::is_flora_kind_allowed(const Terrain_flora_kind& kind, int t, int list_kind) {
    const std::uint64_t f = kind.flags;
    switch (list_kind) {
    case flora_list_trees:
        if (!(f & flora_tree)) return 0.0f;
        break;
    case flora_list_other:
        if (f & (flora_tree | flora_grass)) return 0.0f;
        break;
    case flora_list_grass:
        if (!(f & flora_grass)) return 0.0f;
        break;
    case flora_list_fourth:
        if (!(f & flora_fourth)) return 0.0f;
        break;
    default:
        return 0.0f;
    }
    std::uint64_t needed = 0;
    switch (t) {
    case 3:
    case 7:
    case 15:
        needed = flora_region_plain;
        break;
    case 2:
        needed = flora_region_steppe;
        break;
    case 4:
        needed = flora_region_snow;
        break;
    case 5:
        needed = flora_region_desert;
        break;
    case 11:
        needed = flora_region_forest;
        break;
    case 10:
        needed = flora_region_steppe_forest;
        break;
    case 12:
        needed = flora_region_snow_forest;
        break;
    case 13:
        needed = flora_region_13;
        break;
    default:
        break; // 0, 1, 6, 8, 9, 14: anywhere
    }
    return needed == 0 || (f & needed) ? 1.0f : 0.0f;
}

void Terrain_generator::choose_flora_kinds() {
    random_float(); // not used
    const int t = code.region_type();
    int trees;
    int others;
    int grass;
    switch (t) {
    case 11:
        trees = 2 + random_int(4);
        others = 2 + random_int(2);
        grass = 4;
        break;
    case 12:
        trees = 2;
        others = 2 + random_int(2);
        grass = 0;
        break;
    case 10:
        trees = 2 + random_int(4);
        others = 2 + random_int(2);
        grass = 2;
        break;
    case 5:
        trees = 0;
        others = 2;
        grass = 0;
        break;
    case 13:
        trees = 3 + random_int(2);
        others = 2;
        grass = 0;
        break;
    default:
        trees = 3 + random_int(4);
        others = 4 + random_int(2);
        grass = 4;
        break;
    }
    const int role = scene_host().network_role();
    if (scene_options.grass_density < 10 && role == 0) grass = 0;
    select_flora_kinds(other_list, flora_list_other, others);
    select_flora_kinds(grass_list, flora_list_grass, grass);
    select_flora_kinds(tree_list, flora_list_trees, trees);
    select_flora_kinds(fourth_list, flora_list_fourth, 0);
}

void Terrain_generator::select_flora_kinds(Flora_list& list, int k, int n) {
    const std::vector<Terrain_flora_kind>& flora_kinds = terrain_flora_kinds();
    list.selection.clear();
    const int t = code.region_type();
    const int kind_count = static_cast<int>(flora_kinds.size());
    // A kind without variants could never be instanced: it is never eligible.
    auto allowed = [&](int i) {
        const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(i)];
        return kind.variant_count > 0 && is_flora_kind_allowed(kind, t, k) > 0.1f;
    };
    int guaranteed = 0;
    int total = 0;
    for (int i = 0; i < kind_count; ++i)
        if (allowed(i)) {
            ++total;
            if (flora_kinds[static_cast<std::size_t>(i)].flags & flora_guaranteed) ++guaranteed;
        }
    if (total == 0 || n <= 0) return;
    const float scale = 3.0f / static_cast<float>(n + 2);
    bool guaranteed_open = guaranteed > 0;
    for (int pick = 0; pick < n; ++pick) {
        int chosen = -1;
        if (guaranteed_open) {
            const int j = random_int(guaranteed);
            int seen = 0;
            for (int i = 0; i < kind_count && chosen < 0; ++i)
                if (allowed(i) && (flora_kinds[static_cast<std::size_t>(i)].flags & flora_guaranteed) &&
                    seen++ == j)
                    chosen = i;
            guaranteed_open = false;
        } else {
            const float r = random_float() * static_cast<float>(total);
            float running = 0.0f;
            for (int i = 0; i < kind_count && chosen < 0; ++i) {
                if (!allowed(i)) continue;
                running += 1.0f;
                if (running >= r) chosen = i;
            }
            if (chosen < 0) // r can round to total: the last allowed kind
                for (int i = kind_count - 1; i >= 0 && chosen < 0; --i)
                    if (allowed(i)) chosen = i;
        }
        const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(chosen)];
        Flora_selection e;
        e.kind = chosen;
        const float u1 = random_float();
        const float u2 = random_float();
        const float u3 = random_float();
        e.noise_offset = {10000.0f * u3, 10000.0f * u2, 10000.0f * u1, 0.0f};
        e.noise_period = 50.0f * (1.0f + random_float());
        e.noise_threshold = 0.05f * random_float();
        if (kind.flags & flora_own_noise) {
            if (!(kind.noise_period < 0.0f)) e.noise_period = kind.noise_period;
            if (!(kind.noise_threshold < 0.0f)) e.noise_threshold = kind.noise_threshold;
        }
        e.density = (1.0f + random_float()) * (e.noise_threshold + 0.4f) * kind.density() * 15.0f * scale;
        if (kind.flags & flora_grass) {
            e.noise_period *= 0.45f;
            e.noise_threshold -= 0.11f;
        }
        if ((k == flora_list_trees || k == flora_list_fourth) && (t == 11 || t == 12 || t == 10))
            e.noise_threshold -= 0.07f;
        list.selection.push_back(e);
    }
}

void Terrain_generator::place_flora(Flora_list& list) {
    const std::vector<Terrain_flora_kind>& flora_kinds = terrain_flora_kinds();
    list.instances.clear();
    list.by_hand = 0;
    const float v = static_cast<float>(code.vegetation()) / 100.0f;
    const int most = static_cast<int>(0.8f * cell_size * cell_size);
    const float f = 0.3f * power_1_7(cell_size);
    const float g = static_cast<float>(scene_options.grass_density) * 0.02f;
    const int g2 = layers[2].ground_spec;
    const int secondary = 4 + g2; // the secondary spec's paint slot (3 without one)
    static const int corners[2][2][3] = {{{1, 3, 0}, {1, 2, 3}}, {{0, 1, 2}, {0, 2, 3}}};
    static const int offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::size_t entries = list.selection.size();

    // First every chance without a draw: the noise is the same for both triangles of a cell, and the
    // chances give the expected size of the list before anything is placed. This pass walks the grid
    // in memory order (vertices and cells are stored by column) and keeps each cell's chances at its
    // place in visiting order (row by row), where the sums and draws below read them.
    const std::size_t cell_count = static_cast<std::size_t>(count_x) * static_cast<std::size_t>(count_y);
    std::vector<std::uint8_t> growth(cell_count, 0); // [y * count_x + x]: bit t where triangle t grows
    // Written and read only for growing cells.
    Bulk_array<float> chance_d(cell_count * entries);           // the chance before thinning
    Bulk_array<double> chance_keep(cell_count * entries);       // chance that one placement's draws pass
    Bulk_array<std::uint8_t> chance_skip(cell_count * entries); // grass on thin cover: no draw at all
    for (int x = 0; x < count_x; ++x)
        for (int y = 0; y < count_y; ++y) {
            bool dry = true;
            for (const auto& o : offsets)
                dry = dry && vertex(x + o[0], y + o[1]).position.z > terrain_water_level;
            if (!dry) continue;
            Terrain_cell& c = cell(x, y);
            c.mesh_index[0] = -1;
            c.mesh_index[1] = -1;
            if (entries == 0) continue;
            bool grows[2];
            for (int t = 0; t < 2; ++t)
                grows[t] = c.triangle_layers[t] == 1 || c.triangle_layers[t] == 2;
            if (!grows[0] && !grows[1]) continue;
            const std::size_t slot =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(count_x) + static_cast<std::size_t>(x);
            growth[slot] = static_cast<std::uint8_t>((grows[0] ? 1 : 0) | (grows[1] ? 2 : 0));
            const float* cov = c.coverage;
            const float well =
                cov[2] + (secondary >= 0 && secondary < terrain_layer_slots ? cov[secondary] : 0.0f);
            for (std::size_t i = 0; i < entries; ++i) {
                const Flora_selection& e = list.selection[i];
                const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(e.kind)];
                const bool grass = (kind.flags & flora_grass) != 0;
                const bool skip = grass && !(cov[1] + well > 0.7f);
                double keep = 1.0;
                if (kind.flags & flora_well_covered) keep *= chance_below(well - 0.2f);
                if (grass) keep *= chance_below(well + 0.3f);
                float d = 0.0f;
                // A skipped entry's chance is never read, and grass turned off has none: no noise.
                if (!skip && !(grass && code.disable_grass())) {
                    const qorVector at{static_cast<float>(x) + e.noise_offset.x,
                                       static_cast<float>(y) + e.noise_offset.y, e.noise_offset.z, 0.0f};
                    const qorVector n = turbulence_3d(e.noise_period, 0.6f, 3, false, at);
                    const float s = float_min(n.x + n.y + n.z, 0.5f);
                    d = (s - e.noise_threshold) * e.density * f;
                    d *= grass ? g : v;
                }
                chance_d[slot * entries + i] = d;
                chance_keep[slot * entries + i] = keep;
                chance_skip[slot * entries + i] = skip ? 1 : 0;
            }
        }
    std::vector<std::uint32_t> growing; // the growing cells' slots, in visiting order
    for (std::size_t slot = 0; slot < cell_count; ++slot)
        if (growth[slot]) growing.push_back(static_cast<std::uint32_t>(slot));

    // Where the chances would fill the list long before the grid ends (a big, dense forest), every
    // chance is thinned alike so that the list is expected to end nine tenths full: the flora then
    // spreads over the whole grid instead of filling the first rows, and scene plants still fit.
    // The factor depends only on the code and the data, so every peer thins alike; a list expected
    // to stay below that keeps the factor 1 and every draw of the unthinned placement.
    std::vector<double> shares; // one cell's additions, replayed for its second triangle
    shares.reserve(entries * static_cast<std::size_t>(most > 0 ? most : 0));
    auto expected = [&](float thin) {
        double sum = 0.0;
        for (const std::uint32_t slot : growing) {
            const std::size_t base = slot * entries;
            // The same additions in the same order as a pass per triangle.
            shares.clear();
            for (std::size_t i = 0; i < entries; ++i) {
                if (chance_skip[base + i]) continue;
                const float d = chance_d[base + i] * thin;
                double reach = chance_below(d);
                for (int placed = 0; placed < most && reach > 0.0; ++placed) {
                    reach *= chance_keep[base + i];
                    shares.push_back(reach);
                    reach *= chance_below(d - static_cast<float>(placed + 1));
                }
            }
            for (int t = 0; t < 2; ++t)
                if (growth[slot] & (1u << t))
                    for (const double share : shares)
                        sum += share;
        }
        return sum;
    };
    const double target = 0.9 * static_cast<double>(list.capacity);
    float thin = 1.0f;
    double size = expected(1.0f);
    // The expected size grows ever more slowly with the factor, so each step lands a little above
    // the target and closer to it.
    for (int step = 0; step < 6 && size > target; ++step) {
        thin = static_cast<float>(static_cast<double>(thin) * target / size);
        size = expected(thin);
    }
    // Room for what is expected and a margin, never past the list's capacity.
    const double room = size * 1.125 + 64.0;
    const std::size_t had = list.instances.capacity();
    list.instances.reserve(room < static_cast<double>(list.capacity) ? static_cast<std::size_t>(room)
                                                                     : list.capacity);
    if (list.instances.capacity() > had)
        advise_bulk(list.instances.data(), list.instances.capacity() * sizeof(Flora_instance));

    for (const std::uint32_t slot : growing)
        for (int t = 0; t < 2; ++t) {
            if (!(growth[slot] & (1u << t))) continue;
            const int x = static_cast<int>(slot % static_cast<std::uint32_t>(count_x));
            const int y = static_cast<int>(slot / static_cast<std::uint32_t>(count_x));
            const Terrain_cell& c = cell(x, y);
            const std::size_t base = slot * entries;
            for (std::size_t i = 0; i < entries; ++i) {
                if (chance_skip[base + i]) continue;
                const Flora_selection& e = list.selection[i];
                const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(e.kind)];
                const bool grass = (kind.flags & flora_grass) != 0;
                float d = chance_d[base + i] * thin;
                if (!(random_float() < d)) continue;
                const float* cov = c.coverage;
                const float well =
                    cov[2] + (secondary >= 0 && secondary < terrain_layer_slots ? cov[secondary] : 0.0f);
                for (int placed = 0; placed < most; ++placed) {
                    if ((kind.flags & flora_well_covered) && !(random_float() < well - 0.2f)) break;
                    if (grass && !(random_float() < well + 0.3f)) break;
                    if (list.full()) break;
                    d -= 1.0f;
                    Flora_instance inst;
                    inst.kind = e.kind;
                    inst.cell_x = x;
                    inst.cell_y = y;
                    inst.triangle = t;
                    inst.variant = random_int(kind.variant_count);
                    random_float();
                    random_float();
                    random_float();
                    const int* k = corners[c.diagonal ? 1 : 0][t];
                    const qorVector a = vertex(x + offsets[k[0]][0], y + offsets[k[0]][1]).position;
                    const qorVector b = vertex(x + offsets[k[1]][0], y + offsets[k[1]][1]).position;
                    const qorVector cc = vertex(x + offsets[k[2]][0], y + offsets[k[2]][1]).position;
                    const qorVector centre = a.add(b).add(cc).scaled(0.3333f);
                    const float ua = random_float();
                    const float ub = random_float();
                    const float uc = random_float();
                    qorVector p = centre.add(a.subtract(centre).scaled(ua))
                                      .add(b.subtract(centre).scaled(ub))
                                      .add(cc.subtract(centre).scaled(uc));
                    const qorVector normal = c.triangle_normals[t];
                    if (kind.flags & flora_along_normal) {
                        inst.frame.z_axis = normal;
                        inst.frame.z_axis.w = 0.0f;
                        inst.frame.y_axis = cross_product(inst.frame.z_axis, inst.frame.x_axis);
                        inst.frame.y_axis.normalize();
                        inst.frame.x_axis = cross_product(inst.frame.y_axis, inst.frame.z_axis);
                    }
                    if ((kind.flags & flora_on_plane) && normal.z != 0.0f)
                        p.z = a.z - ((p.x - a.x) * normal.x + (p.y - a.y) * normal.y) / normal.z + 0.015f;
                    inst.frame.o = {p.x, p.y, p.z, 1.0f};
                    turn_about_z(inst.frame, two_pi * random_float());
                    const float u1 = random_float();
                    const float u2 = random_float();
                    const float u3 = random_float();
                    const float u4 = random_float();
                    const float sc = 0.65f + 0.7f * u1;
                    inst.scale = {sc * (0.9f + 0.2f * u4), sc * (0.9f + 0.2f * u3), sc * (0.85f + 0.3f * u2),
                                  0.0f};
                    list.instances.push_back(inst);
                    if (!(d > random_float())) break;
                }
            }
        }
}

void Terrain_generator::cell_of_position(float x, float y, int& column, int& row) const {
    auto along = [this](float v, int count) {
        const float f = std::floor(v / cell_size);
        if (!(f > 0.0f)) return 0;
        if (f >= static_cast<float>(count - 1)) return count - 1;
        return static_cast<int>(f);
    };
    column = along(x, count_x);
    row = along(y, count_y);
}

void Terrain_generator::add_flora_instance(int kind_index, const qorFrame& frame, const qorVector& scale,
                                           int variant, bool has_entity) {
    const std::vector<Terrain_flora_kind>& flora_kinds = terrain_flora_kinds();
    if (kind_index < 0 || kind_index >= static_cast<int>(flora_kinds.size())) return;
    const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(kind_index)];
    if (kind.variant_count <= 0) return; // nothing to show
    Flora_list& list = (kind.flags & flora_grass)    ? grass_list
                       : (kind.flags & flora_tree)   ? tree_list
                       : (kind.flags & flora_fourth) ? fourth_list
                                                     : other_list;
    if (list.full()) {
        // A plant the scene places by hand takes the place of the generated one farthest from it.
        const std::size_t generated = list.instances.size() - std::min(list.by_hand, list.instances.size());
        if (generated == 0) return;
        std::size_t farthest = 0;
        float best = -1.0f;
        for (std::size_t i = 0; i < generated; ++i) {
            const float dx = list.instances[i].frame.o.x - frame.o.x;
            const float dy = list.instances[i].frame.o.y - frame.o.y;
            const float d = dx * dx + dy * dy;
            if (d > best) {
                best = d;
                farthest = i;
            }
        }
        list.instances.erase(list.instances.begin() + static_cast<std::ptrdiff_t>(farthest));
    }
    Flora_instance inst;
    inst.kind = kind_index;
    cell_of_position(frame.o.x, frame.o.y, inst.cell_x, inst.cell_y);
    inst.triangle = 0;
    inst.frame = frame;
    inst.scale = scale;
    inst.variant = wrap_variant(variant, kind.variant_count);
    inst.has_entity = has_entity ? 1 : 0;
    list.instances.push_back(inst);
    ++list.by_hand;
}

int Terrain_generator::count_steep_cells() const {
    int n = 0;
    for (int x = 20; x < count_x - 20; ++x)
        for (int y = 20; y < count_y - 20; ++y) {
            const Terrain_cell& c = cell(x, y);
            if (c.triangle_normals[0].z < 0.6f || c.triangle_normals[1].z < 0.45f) ++n;
        }
    return n;
}

void Terrain_generator::register_flora_bodies(Flora_list& list, bool create) {
    const std::vector<Terrain_flora_kind>& flora_kinds = terrain_flora_kinds();
    for (Flora_instance& inst : list.instances) {
        if (inst.kind < 0 || inst.kind >= static_cast<int>(flora_kinds.size())) continue;
        const Terrain_flora_kind& kind = flora_kinds[static_cast<std::size_t>(inst.kind)];
        if (kind.variant_count <= 0) continue;
        inst.variant = wrap_variant(inst.variant, kind.variant_count);
        if (!create || !scene || inst.variant >= static_cast<int>(kind.variants.size())) continue;
        const qorBody* body = kind.variants[static_cast<std::size_t>(inst.variant)].body;
        if (!body || !body->top_part) continue;
        qorBody_part* part = body->clone_part();
        if (!part) continue;
        part->scale(inst.scale);
        part->transform(inst.frame);
        if (!(kind.flags & flora_on_plane)) part->flags |= 0x200;
        const bool keyframed = scene_options.enable_edit_mode ||
                               scene_options.disable_moveable_flag_optimization ||
                               (part->flags & 0x840000) != 0;
        scene->register_body(part, inst.frame, keyframed);
    }
}
