// The scene's uniform grid over the ground plane: set-up, cells of points, filing and re-filing of
// entities, body parts and their trees, the box query and body registration.
#include "qor/core/qorError.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorManifold.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The cell of a coordinate on one axis; outside the grid (and for NaN) the border cells.
int axis_cell(float coordinate, float lower, float size, int count) {
    const float t = (coordinate - lower) / size;
    if (!(t > 0.0f)) return 0;
    if (t >= static_cast<float>(count - 1)) return count - 1;
    return static_cast<int>(t) + 1;
}

// Files the part in every cell of [low, high] and keeps the range on it.
// Filing numbers are handed out across every scene of the process (a part may move between scenes):
// two parts never share one.
std::atomic<std::uint64_t> next_filing_number{0};

void file_in_cells(qorScene& scene, qorBody_part* part, Grid_cell_index low, Grid_cell_index high) {
    if (part->filing.value == 0)
        part->filing.value = next_filing_number.fetch_add(1, std::memory_order_relaxed) + 1;
    for (int c = low.column; c <= high.column; ++c)
        for (int r = low.row; r <= high.row; ++r)
            scene.cell_at(c, r).add_part(part);
    part->cell_min_x = low.column;
    part->cell_min_y = low.row;
    part->cell_max_x = high.column;
    part->cell_max_y = high.row;
}

// A part's flags and box span two cache lines.
void prefetch_part(const qorBody_part* part) {
    __builtin_prefetch(part);
    __builtin_prefetch(reinterpret_cast<const char*>(part) + 64);
}

bool inside(int c, int r, int min_c, int min_r, int max_c, int max_r) {
    return c >= min_c && c <= max_c && r >= min_r && r <= max_r;
}

} // namespace

void Grid_cell::add_part(qorBody_part* part) {
    const Filed_part filed{part->filing.value, part};
    sorted_parts.insert(std::upper_bound(sorted_parts.begin(), sorted_parts.end(), filed), filed);
    part_list.push_back(part);
}

void Grid_cell::remove_part(qorBody_part* part) {
    const Filed_part filed{part->filing.value, part};
    auto it = std::lower_bound(sorted_parts.begin(), sorted_parts.end(), filed);
    if (it != sorted_parts.end() && *it == filed) sorted_parts.erase(it);
}

namespace {

// std::merge without a branch on the comparison (which of two parts comes first is a coin toss to
// the branch predictor).
void merge_two_runs(const Filed_part* a, const Filed_part* a_end, const Filed_part* b,
                    const Filed_part* b_end, Filed_part* out) {
    while (a != a_end && b != b_end) {
        const bool take_b = b->number < a->number || (b->number == a->number && b->part < a->part);
        *out++ = take_b ? *b : *a;
        b += take_b ? 1 : 0;
        a += take_b ? 0 : 1;
    }
    out = std::copy(a, a_end, out);
    std::copy(b, b_end, out);
}

// Sorts entries gathered from the cells' sorted lists, one list after another: the ascending runs
// they form are merged pairwise, smaller runs first, into a scratch list and back.
void merge_sorted_runs(std::vector<Filed_part>& entries) {
    thread_local std::vector<std::size_t> starts;
    thread_local std::vector<Filed_part> scratch;
    const std::size_t n = entries.size();
    starts.clear();
    starts.push_back(0);
    for (std::size_t i = 1; i < n; ++i)
        if (entries[i] < entries[i - 1]) starts.push_back(i);
    if (starts.size() == 1) return;
    starts.push_back(n);
    if (scratch.size() < n) scratch.resize(n);
    Filed_part* from = entries.data();
    Filed_part* to = scratch.data();
    while (starts.size() > 2) {
        const std::size_t runs = starts.size() - 1;
        std::size_t kept = 0;
        for (std::size_t r = 0; r < runs; r += 2) {
            const std::size_t a = starts[r];
            const std::size_t b = starts[r + 1];
            const std::size_t c = r + 2 <= runs ? starts[r + 2] : b;
            merge_two_runs(from + a, from + b, from + b, from + c, to + a);
            starts[kept++] = a;
        }
        starts[kept++] = n;
        starts.resize(kept);
        std::swap(from, to);
    }
    if (from != entries.data()) std::copy(from, from + n, entries.data());
}

} // namespace

void merge_filed_parts(std::vector<Filed_part>& gathered, bool sort, std::vector<qorBody_part*>& out) {
    if (sort) merge_sorted_runs(gathered);
    // Each part once: a part in several cells sits beside itself once sorted.
    out.resize(gathered.size());
    std::size_t kept = 0;
    for (std::size_t k = 0; k < gathered.size(); ++k) {
        out[kept] = gathered[k].part;
        kept += k == 0 || !(gathered[k] == gathered[k - 1]) ? 1 : 0;
    }
    out.resize(kept);
}

void qorScene::setup_grid(float min_x, float min_y, float max_x, float max_y, int exponent_x,
                          int exponent_y) {
    const float lower[2] = {min_x, min_y};
    const float upper[2] = {max_x, max_y};
    const int exponent[2] = {exponent_x, exponent_y};
    for (int a = 0; a < 2; ++a) {
        // Scene extents are outside input: a tiny extent gives a negative exponent, a huge one more
        // cells than memory holds.
        grid_exponent[a] = std::clamp(exponent[a], 0, max_grid_exponent);
        const int c = 1 << grid_exponent[a];
        cell_count[a] = c;
        if (c == 1) {
            grid_min[a] = grid_max[a] = 1.0e12f;
            cell_size[a] = 1.0f;
        } else if (c == 2) {
            const float middle = (lower[a] + upper[a]) / 2.0f;
            grid_min[a] = middle;
            grid_max[a] = 1.0e12f;
            cell_size[a] = 1.0e12f - middle;
        } else {
            grid_min[a] = lower[a];
            grid_max[a] = upper[a];
            cell_size[a] = (upper[a] - lower[a]) / static_cast<float>(c - 2);
            // An empty or inverted extent would make every division meaningless.
            if (!(cell_size[a] > 0.0f)) cell_size[a] = 1.0f;
        }
    }
    cells.assign(static_cast<std::size_t>(cell_count[0]) * cell_count[1], Grid_cell{});
}

Grid_cell_index qorScene::get_cell(const qorVector& point) const {
    return {axis_cell(point.x, grid_min[0], cell_size[0], cell_count[0]),
            axis_cell(point.y, grid_min[1], cell_size[1], cell_count[1])};
}

void qorScene::file_entity(qorEntity* entity) {
    const Grid_cell_index low = get_cell(entity->get_body_min());
    const Grid_cell_index high = get_cell(entity->get_body_max());
    for (int c = low.column; c <= high.column; ++c)
        for (int r = low.row; r <= high.row; ++r)
            link_entity_to_cell(entity, c, r);
}

void qorScene::link_entity_to_cell(qorEntity* entity, int column, int row) {
    Grid_cell& cell = cell_at(column, row);
    auto* back = static_cast<Entity_grid_link*>(entity_link_pool.alloc_node());
    back->cell = &cell;
    back->index = static_cast<std::int32_t>(cell.entities.size());
    back->column = column;
    back->row = row;
    back->next = entity->grid_links;
    entity->grid_links = back;
    Cell_entity_entry& entry = cell.entities.emplace_back();
    entry.entity = entity;
    entry.back = back;
    entry.entity_id = entity->id;
    entry.set_bounds(entity->body_min, entity->body_max);
}

void qorScene::unfile_entity(qorEntity* entity) {
    Entity_grid_link* back = entity->grid_links;
    if (!back) return;
    Entity_grid_link* last = back;
    int count = 0;
    for (Entity_grid_link* b = back; b; b = b->next) {
        // The cell's last entry takes the place of the one leaving.
        std::vector<Cell_entity_entry>& entries = b->cell->entities;
        const auto at = static_cast<std::size_t>(b->index);
        if (at + 1 != entries.size()) {
            entries[at] = entries.back();
            entries[at].back->index = b->index;
        }
        entries.pop_back();
        last = b;
        ++count;
    }
    entity_link_pool.free_chain(back, last, count);
    entity->grid_links = nullptr;
}

void qorScene::cell_range(qorBody_part* part, Grid_cell_index& low, Grid_cell_index& high) const {
    low = get_cell(part->get_bounds_min());
    high = get_cell(part->get_bounds_max());
}

void qorScene::file_body_part(qorBody_part* part) {
    Grid_cell_index low, high;
    cell_range(part, low, high);
    file_in_cells(*this, part, low, high);
}

void qorScene::file_body_part_tree(qorBody_part* part) {
    if (!part) return;
    if (part->get_type() == body_part_composite) {
        for (qorBody_part* child : static_cast<qorComposite_body*>(part)->parts)
            file_body_part_tree(child);
    } else if (part->get_type() != body_part_manifold) {
        file_body_part(part);
    }
}

void qorScene::add_body_part(qorBody_part* part) {
    if (!part) return;
    body_parts.push_back(part);
    file_body_part_tree(part);
}

void qorScene::unlink_cell_range(qorBody_part* part, int column, int row) {
    Grid_cell& cell = cell_at(column, row);
    cell.remove_part(part);
    auto it = std::find(cell.part_list.begin(), cell.part_list.end(), part);
    if (it != cell.part_list.end()) cell.part_list.erase(it);
}

void qorScene::refile_body_part(qorBody_part* part) {
    Grid_cell_index low, high;
    cell_range(part, low, high);
    const int old_min_c = part->cell_min_x, old_min_r = part->cell_min_y;
    const int old_max_c = part->cell_max_x, old_max_r = part->cell_max_y;
    if (low.column == old_min_c && low.row == old_min_r && high.column == old_max_c && high.row == old_max_r)
        return;
    // An empty old range (min above max) adds nothing to the union.
    const bool had_cells = old_min_c <= old_max_c && old_min_r <= old_max_r;
    const int c0 = had_cells ? std::min(low.column, old_min_c) : low.column;
    const int c1 = had_cells ? std::max(high.column, old_max_c) : high.column;
    const int r0 = had_cells ? std::min(low.row, old_min_r) : low.row;
    const int r1 = had_cells ? std::max(high.row, old_max_r) : high.row;
    for (int c = c0; c <= c1; ++c) {
        for (int r = r0; r <= r1; ++r) {
            const bool in_new = inside(c, r, low.column, low.row, high.column, high.row);
            const bool in_old = had_cells && inside(c, r, old_min_c, old_min_r, old_max_c, old_max_r);
            if (in_new && !in_old) cell_at(c, r).add_part(part);
            if (in_old && !in_new) unlink_cell_range(part, c, r);
        }
    }
    part->cell_min_x = low.column;
    part->cell_min_y = low.row;
    part->cell_max_x = high.column;
    part->cell_max_y = high.row;
}

void qorScene::refile_body_part_tree(qorBody_part* part) {
    if (!part) fatal_error("Assertion failed: %s, file qorScene.h", "body");
    if (part->get_type() == body_part_composite) {
        for (qorBody_part* child : static_cast<qorComposite_body*>(part)->parts)
            refile_body_part_tree(child);
    } else if (part->get_type() != body_part_manifold) {
        refile_body_part(part);
    }
}

qorRigid_body* qorScene::register_body(qorBody_part* part, const qorFrame& frame, bool keyframed) {
    if (!part) return nullptr;
    auto enter_face = [this](qorQuad* quad) {
        if (quad->num_edges <= 0) return;
        // Quads registered before any manifold get one rather than nowhere to go.
        if (!collision_manifold) collision_manifold = new qorManifold;
        const int face = collision_manifold->add_face(std::min(quad->num_edges, 4), quad->corners);
        quad->manifold_face = face;
        collision_manifold->faces[face].part = quad;
    };
    if (part->get_type() == body_part_face) {
        enter_face(static_cast<qorQuad*>(part));
    } else if (part->get_type() == body_part_composite) {
        for (qorBody_part* child : static_cast<qorComposite_body*>(part)->parts)
            if (child && child->get_type() == body_part_face) enter_face(static_cast<qorQuad*>(child));
    }
    add_body_part(part);
    // Null while there is no physics world.
    return physics_manager().create_body_for_part(part, frame, keyframed);
}

void qorScene::collect_bodies_in_area(const qorVector& a, const qorVector& b, std::uint32_t mask,
                                      std::vector<qorBody_part*>& out) const {
    thread_local std::vector<Filed_part> gathered;
    gathered.clear();
    const Grid_cell_index low = get_cell(a);
    const Grid_cell_index high = get_cell(b);
    // Each cell's parts are tested as the cell is read (a part in several cells once per cell; the
    // test changes nothing), and only those that pass are merged into filing order, each once: most
    // boxes hold none of the parts of their cells.
    // The cells, their lists and the parts lie apart: each is asked for over all the cells before
    // the next is read, so that the waits overlap instead of following one another.
    for (int c = low.column; c <= high.column; ++c)
        for (int r = low.row; r <= high.row; ++r)
            __builtin_prefetch(&cell_at(c, r).sorted_parts);
    for (int c = low.column; c <= high.column; ++c)
        for (int r = low.row; r <= high.row; ++r)
            if (!cell_at(c, r).sorted_parts.empty()) __builtin_prefetch(cell_at(c, r).sorted_parts.data());
    for (int c = low.column; c <= high.column; ++c) {
        for (int r = low.row; r <= high.row; ++r) {
            const std::vector<Filed_part>& parts = cell_at(c, r).sorted_parts;
            for (std::size_t k = 0; k < parts.size() && k < 4; ++k)
                prefetch_part(parts[k].part);
        }
    }
    for (int c = low.column; c <= high.column; ++c) {
        for (int r = low.row; r <= high.row; ++r) {
            const std::vector<Filed_part>& parts = cell_at(c, r).sorted_parts;
            const std::size_t n = parts.size();
            // Parts lie all over the heap: ask for the next ones while this one is tested.
            for (std::size_t k = 0; k < n; ++k) {
                if (k + 4 < n) prefetch_part(parts[k + 4].part);
                qorBody_part* part = parts[k].part;
                if (part->flags & mask) continue;
                const qorVector lo = part->get_bounds_min();
                const qorVector hi = part->get_bounds_max();
                if (lo.x <= b.x && hi.x >= a.x && lo.y <= b.y && hi.y >= a.y && lo.z <= b.z && hi.z >= a.z)
                    gathered.push_back(parts[k]);
            }
        }
    }
    merge_filed_parts(gathered, low.column != high.column || low.row != high.row, out);
}

void qorScene::set_collision_manifold(qorManifold* manifold) {
    if (manifold == collision_manifold) return;
    // The faces filed for the manifold being replaced would stay as ground nobody can see, their face
    // numbers read against the new manifold.
    if (!face_part_blocks.empty()) {
        auto filed_for_manifold = [this](const qorBody_part* part) {
            return std::any_of(face_part_blocks.begin(), face_part_blocks.end(),
                               [part](const Face_part_block* block) { return block->holds(part); });
        };
        for (Grid_cell& cell : cells) {
            std::erase_if(cell.sorted_parts,
                          [&](const Filed_part& filed) { return filed_for_manifold(filed.part); });
            std::erase_if(cell.part_list, filed_for_manifold);
        }
        std::erase_if(body_parts, filed_for_manifold);
        for (Face_part_block* block : face_part_blocks)
            delete block;
        face_part_blocks.clear();
    }
    delete collision_manifold;
    collision_manifold = manifold;
    if (!manifold) return;
    const qorFrame identity;
    const int vertex_count = static_cast<int>(manifold->vertices.size());
    auto* block = new Face_part_block(manifold->faces.size());
    face_part_blocks.push_back(block);
    body_parts.reserve(body_parts.size() + manifold->faces.size());
    for (std::size_t i = 0; i < manifold->faces.size(); ++i) {
        Manifold_face& face = manifold->faces[i];
        const int n = std::clamp(face.corner_count, 0, 4);
        bool valid = n > 0;
        for (int k = 0; k < n; ++k)
            valid = valid && face.vertices[k] >= 0 && face.vertices[k] < vertex_count;
        if (!valid) continue;
        qorQuad* quad = block->add();
        quad->num_edges = n;
        for (int k = 0; k < n; ++k)
            quad->local_corners[k] = manifold->vertices[face.vertices[k]].position;
        quad->id = static_cast<std::int32_t>(i);
        quad->flags = face.flags;
        quad->manifold_face = static_cast<std::int32_t>(i);
        quad->transform(identity);
        body_parts.push_back(quad);
        face.part = quad;
    }
    // Filed as file_body_part_tree would, once each cell has room for all its new faces: a ground's
    // faces would otherwise regrow every cell's lists many times over.
    const std::size_t first = body_parts.size() - block->size();
    std::vector<std::uint32_t> added(cells.size(), 0);
    std::vector<Grid_cell_index> ranges(2 * block->size());
    for (std::size_t i = 0; i < block->size(); ++i) {
        Grid_cell_index& low = ranges[2 * i];
        Grid_cell_index& high = ranges[2 * i + 1];
        cell_range(body_parts[first + i], low, high);
        for (int c = low.column; c <= high.column; ++c)
            for (int r = low.row; r <= high.row; ++r)
                ++added[static_cast<std::size_t>(c) * cell_count[1] + static_cast<std::size_t>(r)];
    }
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (added[k]) {
            cells[k].sorted_parts.reserve(cells[k].sorted_parts.size() + added[k]);
            cells[k].part_list.reserve(cells[k].part_list.size() + added[k]);
        }
    for (std::size_t i = 0; i < block->size(); ++i)
        file_in_cells(*this, body_parts[first + i], ranges[2 * i], ranges[2 * i + 1]);
    for (Manifold_vertex& v : manifold->vertices)
        v.normal = {};
    for (const Manifold_face& face : manifold->faces) {
        const int n = std::clamp(face.corner_count, 0, 4);
        for (int k = 0; k < n; ++k) {
            if (face.vertices[k] < 0 || face.vertices[k] >= vertex_count) continue;
            manifold->vertices[face.vertices[k]].normal.add_in_place(face.normal.scaled(face.area));
        }
    }
    for (Manifold_vertex& v : manifold->vertices)
        v.normal.normalize();
}

void qorScene::clear_grid() {
    for (qorBody_part* part : body_parts) {
        bool in_block = false;
        for (const Face_part_block* block : face_part_blocks)
            in_block = in_block || block->holds(part);
        if (!in_block) delete part;
    }
    body_parts = {};
    for (Face_part_block* block : face_part_blocks)
        delete block;
    face_part_blocks = {};
    for (Grid_cell& cell : cells) {
        cell.sorted_parts.clear();
        cell.part_list.clear();
        cell.ai_faces.clear();
        cell.entities.clear();
    }
    entity_link_pool.relink_all();
}

void qorScene::free_grid() {
    cells = {};
    entity_link_pool.release_blocks();
    body_parts = {};
    for (Face_part_block* block : face_part_blocks)
        delete block;
    face_part_blocks = {};
}
