// The spatial index of living agents: a grid of square cells over the scene plane that wraps in
// both directions, each cell a linked list of nodes. Agents move their node when they cross a cell
// edge; neighbour searches walk the cells of a square. Cells repeat every extent metres, so callers
// test distances themselves.
#pragma once

#include "qor/scene/qorPool.h"

#include <cstdint>
#include <memory>

class Agent;

struct Agent_grid_node {
    Agent_grid_node* next = nullptr;
    Agent* agent = nullptr;
};

// What an agent keeps of its place in the grid.
struct Agent_grid_entry {
    int cell_x = 0;
    int cell_y = 0;
    Agent_grid_node* node = nullptr;
};

// A square query, kept on the caller's stack.
struct Agent_grid_query {
    int first_x = 0;
    int first_y = 0;
    int last_x = 0;
    int last_y = 0;
    int x = 0;
    int y = 0;
    Agent_grid_node* node = nullptr;

    Agent* agent() const { return node->agent; }
};

constexpr int agent_grid_nodes_per_block = 1024;

class Agent_grid {
  public:
    Agent_grid();
    ~Agent_grid();
    Agent_grid(const Agent_grid&) = delete;
    Agent_grid& operator=(const Agent_grid&) = delete;

    int shift_x = 0;
    int shift_y = 0;
    int cells_x = 0;
    int cells_y = 0;
    float cell_size = 0.0f;
    float extent_x = 0.0f;
    float extent_y = 0.0f;
    int mask_x = 0;
    int mask_y = 0;
    qorPool nodes;

    // Sets the grid up empty; shifts outside 0..16 or a cell size that is not positive are fatal.
    void init(float size, int x_shift, int y_shift);
    // Returns every node to the pool (in block order) and empties every cell; blocks are kept.
    void clear();
    // Frees the cell table and every node block.
    void destroy();

    // Cell of a point; NaN counts as 0 and huge values wrap like any other.
    void cell_of(float x, float y, int& cx, int& cy) const;
    Agent_grid_node*& head(int cx, int cy) const {
        return cells_[(static_cast<std::size_t>(cx) << shift_y) + cy];
    }

    Agent_grid_entry insert(Agent* agent, float x, float y);
    // Moves the agent's node when the point lies in another cell. False when the entry's node was
    // not found in its cell (it is then left alone and a new node is made).
    bool update_agent(Agent* agent, float x, float y, Agent_grid_entry& entry);
    void remove(Agent_grid_entry& entry);

    // Cells are visited row by row (x fastest), nodes of a cell newest first.
    bool begin_query(float center_x, float center_y, float half_size, Agent_grid_query& query) const;
    bool next_in_query(Agent_grid_query& query) const;
    // The agents a query over the square finds, in its order, as visit(agent): one loop over the
    // cells without a call a node (the hit sweep walks some eighty mostly empty cells a swing).
    template <class Visit>
    void visit_square(float center_x, float center_y, float half_size, Visit&& visit) const {
        int first_x = 0, first_y = 0, last_x = 0, last_y = 0;
        cell_of(center_x - half_size, center_y - half_size, first_x, first_y);
        cell_of(center_x + half_size, center_y + half_size, last_x, last_y);
        for (int y = first_y;; y = (y + 1) & mask_y) {
            for (int x = first_x;; x = (x + 1) & mask_x) {
                for (const Agent_grid_node* node = head(x, y); node; node = node->next)
                    visit(node->agent);
                if (x == last_x) break;
            }
            if (y == last_y) break;
        }
    }

  private:
    Agent_grid_node* take_node(Agent* agent, int cx, int cy);
    bool unlink(const Agent_grid_entry& entry);

    std::unique_ptr<Agent_grid_node*[]> cells_;
};
