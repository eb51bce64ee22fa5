/*
 * Finds agents by position through a wrapping table of cells, each heading a linked list of pooled
 * nodes. init has to run first, as it sets the cell size and makes the table. insert returns an
 * entry with the cell and node, which the caller keeps and hands back to update_agent and remove
 * so they can unlink that node. Queries turn a square into a first and a last cell and walk from
 * one to the other.
 */
#include "program/src/agents/Agent_grid.h"

#include "qor/core/qorError.h"

#include <cmath>
#include <cstddef>

namespace {

// Floor of a cell coordinate, ANDed into the grid. The grid repeats every 2^shift cells, so values
// beyond the int range are first brought down by that period (exact for such large floats).
int floor_cell(float d, int cells, int mask) {
    if (std::isnan(d)) return 0;
    // Converting a float outside the int range is undefined, hence the reduction. Infinity also
    // lands here: fmod makes it NaN, which becomes cell 0.
    if (!(std::fabs(d) < 1.0e9f)) {
        d = std::fmod(d, static_cast<float>(cells));
        if (std::isnan(d)) return 0;
    }
    // The cast cuts toward zero, so negatives are first lowered by almost 1: -0.5 becomes -1, and
    // ANDed with mask 7 that is cell 7.
    const int f = d > 0.0f ? static_cast<int>(d) : static_cast<int>(d - 0.9999999f);
    return f & mask;
}

} // namespace

Agent_grid::Agent_grid() : nodes(sizeof(Agent_grid_node), agent_grid_nodes_per_block, 0) {}

Agent_grid::~Agent_grid() {
    destroy();
}

void Agent_grid::init(float size, int x_shift, int y_shift) {
    // Written as a negated test so that a NaN size is refused too.
    if (!(size > 0.0f) || x_shift < 0 || x_shift > 16 || y_shift < 0 || y_shift > 16)
        fatal_error("Invalid agent grid: cell size %g, shifts %d and %d.", static_cast<double>(size), x_shift,
                    y_shift);
    cell_size = size;
    shift_x = x_shift;
    shift_y = y_shift;
    // Cell counts are powers of two so that an AND with the mask wraps a coordinate: a shift of 3
    // gives 8 cells and mask 7.
    cells_x = 1 << x_shift;
    cells_y = 1 << y_shift;
    extent_x = static_cast<float>(cells_x) * size;
    extent_y = static_cast<float>(cells_y) * size;
    mask_x = cells_x - 1;
    mask_y = cells_y - 1;
    const std::size_t cell_count = static_cast<std::size_t>(cells_x) * static_cast<std::size_t>(cells_y);
    cells_ = std::make_unique<Agent_grid_node*[]>(cell_count);
}

void Agent_grid::clear() {
    if (cells_) {
        const std::size_t cell_count = static_cast<std::size_t>(cells_x) * static_cast<std::size_t>(cells_y);
        for (std::size_t i = 0; i < cell_count; ++i) {
            Agent_grid_node* first = cells_[i];
            if (!first) continue;
            // free_chain takes a whole list at once and needs its last node and length, so the
            // chain is walked to its end first.
            Agent_grid_node* last = first;
            int count = 1;
            while (last->next) {
                last = last->next;
                ++count;
            }
            nodes.free_chain(first, last, count);
            cells_[i] = nullptr;
        }
    }
    nodes.relink_all();
}

void Agent_grid::destroy() {
    cells_.reset();
    nodes.release_blocks();
}

void Agent_grid::cell_of(float x, float y, int& cx, int& cy) const {
    cx = floor_cell(x / cell_size, cells_x, mask_x);
    cy = floor_cell(y / cell_size, cells_y, mask_y);
}

Agent_grid_node* Agent_grid::take_node(Agent* agent, int cx, int cy) {
    auto* node = static_cast<Agent_grid_node*>(nodes.alloc_node());
    // Held by reference, so the assignment below makes the new node the head of its cell.
    Agent_grid_node*& cell = head(cx, cy);
    node->next = cell;
    node->agent = agent;
    cell = node;
    return node;
}

bool Agent_grid::unlink(const Agent_grid_entry& entry) {
    // Walks the links rather than the nodes, so removing the first node of a cell needs no special
    // case.
    for (Agent_grid_node** link = &head(entry.cell_x, entry.cell_y); *link; link = &(*link)->next) {
        if (*link == entry.node) {
            *link = entry.node->next;
            nodes.free_node(entry.node);
            return true;
        }
    }
    return false;
}

Agent_grid_entry Agent_grid::insert(Agent* agent, float x, float y) {
    Agent_grid_entry entry;
    cell_of(x, y, entry.cell_x, entry.cell_y);
    entry.node = take_node(agent, entry.cell_x, entry.cell_y);
    return entry;
}

bool Agent_grid::update_agent(Agent* agent, float x, float y, Agent_grid_entry& entry) {
    int cx = 0;
    int cy = 0;
    cell_of(x, y, cx, cy);
    if (cx == entry.cell_x && cy == entry.cell_y && entry.node) return true;
    // A node missing from its cell is never pushed on the free list: it may still be linked elsewhere.
    const bool found = entry.node && unlink(entry);
    entry.cell_x = cx;
    entry.cell_y = cy;
    entry.node = take_node(agent, cx, cy);
    return found;
}

void Agent_grid::remove(Agent_grid_entry& entry) {
    if (entry.node) unlink(entry);
    // The cleared entry has no node, so removing it again does nothing.
    entry = Agent_grid_entry{};
}

bool Agent_grid::begin_query(float center_x, float center_y, float half_size, Agent_grid_query& query) const {
    cell_of(center_x - half_size, center_y - half_size, query.first_x, query.first_y);
    // Both corners are wrapped, so the first cell can be the higher one: 7 to 1 covers 7, 0 and 1
    // in a grid of 8.
    cell_of(center_x + half_size, center_y + half_size, query.last_x, query.last_y);
    query.x = query.first_x;
    query.y = query.first_y;
    query.node = nullptr;
    return next_in_query(query);
}

// Goes on through the current node's next pointer, so that node must stay linked while the query
// runs.
bool Agent_grid::next_in_query(Agent_grid_query& query) const {
    bool advance = false;
    if (query.node) {
        query.node = query.node->next;
        if (query.node) return true;
        advance = true;
    }
    for (;;) {
        if (advance) {
            // The end is tested by equality, because after wrapping the last cell may have a lower
            // number than the first.
            if (query.x == query.last_x) {
                if (query.y == query.last_y) return false;
                query.x = query.first_x;
                query.y = (query.y + 1) & mask_y;
            } else {
                query.x = (query.x + 1) & mask_x;
            }
        }
        advance = true;
        query.node = head(query.x, query.y);
        if (query.node) return true;
    }
}
