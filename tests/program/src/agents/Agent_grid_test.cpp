/*
 * Tests a grid of square cells that wraps at its edges and keeps agents in linked lists, newest
 * first, with nodes drawn from a pool of blocks. Inserting returns an entry with the cell and
 * node, and the same entry must be passed back to move or remove that agent. Queries and visits
 * walk the cells of a square row by row, x fastest, and report whatever those cells hold without
 * measuring distance.
 */
#include "program/src/agents/Agent_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Distinct stand-in addresses: the grid never looks inside an agent.
int tags[64];
// The index must be below 64. The result may be compared but never dereferenced, since an int lies
// behind it.
Agent* agent(int i) {
    return reinterpret_cast<Agent*>(&tags[i]);
}

struct Agent_grid_test : ::testing::Test {
    Agent_grid grid;
    // Cells of 1.5 m and 2^8 of them each way: 256 by 256, or 384 m before positions wrap.
    void SetUp() override { grid.init(1.5f, 8, 8); }

    std::vector<Agent*> query(float x, float y, float half) {
        std::vector<Agent*> found;
        Agent_grid_query q;
        // begin_query already stands on the first agent, so the agent is read before stepping on.
        // Reading it after a false result would be wrong.
        for (bool more = grid.begin_query(x, y, half, q); more; more = grid.next_in_query(q))
            found.push_back(q.agent());
        return found;
    }
};

} // namespace

TEST_F(Agent_grid_test, InitLaysOutTheMissionGrid) {
    EXPECT_EQ(grid.cells_x, 256);
    EXPECT_EQ(grid.cells_y, 256);
    // The mask is the cell count less one, which wraps a column with a bitwise and; this needs a
    // power of two.
    EXPECT_EQ(grid.mask_x, 255);
    EXPECT_FLOAT_EQ(grid.extent_x, 384.0f);
    // The pool takes no block until the first insert.
    EXPECT_EQ(grid.nodes.block_count(), 0);
    EXPECT_EQ(grid.head(17, 200), nullptr);
}

TEST_F(Agent_grid_test, CellOfFloorsAndWraps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Cells are floored, not truncated: -1.6 / 1.5 is -1.07, which floors to -2 and wraps to 254.
    // 3.0e9 falls in cell 2,000,000,000, a multiple of 256, hence column 0. NaN and the infinities
    // are also expected in column 0.
    struct Case {
        float x;
        int column;
    } cases[] = {{-0.5f, 255},  {384.0f, 0}, {0.0f, 0}, {1.49f, 0}, {1.5f, 1}, {-1.5f, 255}, {-1.6f, 254},
                 {383.9f, 255}, {768.1f, 0}, {nan, 0},  {inf, 0},   {-inf, 0}, {3.0e9f, 0},  {-3.0e12f, 0}};
    for (const Case& c : cases) {
        // Starting from -1, which no wrapped cell can be, exposes an output that was not written.
        int cx = -1;
        int cy = -1;
        grid.cell_of(c.x, c.x, cx, cy);
        EXPECT_EQ(cx, c.column) << c.x;
        EXPECT_EQ(cy, c.column) << c.x;
    }
}

TEST_F(Agent_grid_test, AnAgentKeepsItsNodeInsideItsCellAndReplacesItAcrossAnEdge) {
    Agent_grid_entry entry = grid.insert(agent(0), 10.0f, 10.0f);
    Agent_grid_entry other = grid.insert(agent(1), 10.2f, 10.2f);
    EXPECT_EQ(entry.cell_x, 6);
    EXPECT_EQ(grid.head(6, 6), other.node);
    EXPECT_EQ(other.node->next, entry.node);

    Agent_grid_node* node = entry.node;
    // 10.4 / 1.5 is 6.93 and 9.1 / 1.5 is 6.07, so the agent is still in cell (6, 6) and its node
    // must not change.
    EXPECT_TRUE(grid.update_agent(agent(0), 10.4f, 9.1f, entry));
    EXPECT_EQ(entry.node, node);

    const int free_before = grid.nodes.free_count();
    // 10.6 / 1.5 is 7.07, across the edge. One node is given back and one taken, so the free count
    // ends where it began.
    EXPECT_TRUE(grid.update_agent(agent(0), 10.6f, 9.1f, entry));
    EXPECT_EQ(entry.cell_x, 7);
    EXPECT_EQ(entry.cell_y, 6);
    EXPECT_EQ(grid.head(7, 6), entry.node);
    EXPECT_EQ(entry.node->agent, agent(0));
    EXPECT_EQ(grid.head(6, 6), other.node);
    EXPECT_EQ(other.node->next, nullptr);
    EXPECT_EQ(grid.nodes.free_count(), free_before);

    // Removing also nulls the node in the entry, so the entry no longer points into the pool.
    grid.remove(other);
    EXPECT_EQ(grid.head(6, 6), nullptr);
    EXPECT_EQ(other.node, nullptr);
    EXPECT_EQ(grid.nodes.free_count(), free_before + 1);
}

TEST_F(Agent_grid_test, AQueryAcrossTheWrapGoesOnAtZeroXFastestNewestFirst) {
    // Around (0.2, 0.2) with half size 1: cells 255..0 in both directions.
    grid.insert(agent(0), 0.1f, 0.1f);   // (0, 0)
    grid.insert(agent(1), -0.1f, -0.1f); // (255, 255)
    grid.insert(agent(2), 0.5f, -0.2f);  // (0, 255)
    grid.insert(agent(3), -0.3f, 0.4f);  // (255, 0)
    grid.insert(agent(4), 0.3f, 0.3f);   // (0, 0), newer
    grid.insert(agent(5), 5.0f, 5.0f);   // outside
    // Wrapping makes this agent share a cell with those near zero, and the query returns it.
    // Callers that care about distance must measure it themselves.
    grid.insert(agent(6), 384.1f, 0.1f); // (0, 0) again, 384 m away
    EXPECT_EQ(query(0.2f, 0.2f, 1.0f),
              (std::vector<Agent*>{agent(1), agent(2), agent(3), agent(6), agent(4), agent(0)}));
    EXPECT_TRUE(query(100.0f, 100.0f, 2.0f).empty());
}

TEST_F(Agent_grid_test, VisitingASquareFindsWhatTheQueryFindsInItsOrder) {
    // Agents in and around the squares below, several to a cell, across both wraps.
    const float places[][2] = {{0.1f, 0.1f},   {-0.1f, -0.1f}, {0.5f, -0.2f},  {-0.3f, 0.4f},
                               {0.3f, 0.3f},   {5.0f, 5.0f},   {384.1f, 0.1f}, {2.9f, 0.2f},
                               {3.1f, 0.2f},   {-4.4f, 1.6f},  {1.4f, -3.1f},  {10.0f, 10.0f},
                               {200.0f, 3.0f}, {-1.6f, -1.6f}, {0.2f, 383.9f}, {7.6f, -0.7f}};
    for (int i = 0; i < 16; ++i)
        grid.insert(agent(i), places[i][0], places[i][1]);
    struct Square {
        float x, y, half;
    };
    // One cell; across the wrap; a swing's reach; off the agents; a row and a column of cells only;
    // wider than the grid (some cells twice).
    const Square squares[] = {{0.2f, 0.2f, 0.1f},     {0.2f, 0.2f, 1.0f}, {1.0f, 0.5f, 6.1f},
                              {100.0f, 100.0f, 2.0f}, {3.0f, 0.7f, 0.0f}, {0.0f, 0.0f, 200.0f}};
    for (const Square& square : squares) {
        std::vector<Agent*> visited;
        grid.visit_square(square.x, square.y, square.half, [&](Agent* a) { visited.push_back(a); });
        EXPECT_EQ(visited, query(square.x, square.y, square.half))
            << "square at " << square.x << ", " << square.y << " half " << square.half;
    }
    std::vector<Agent*> around;
    grid.visit_square(1.0f, 0.5f, 6.1f, [&](Agent* a) { around.push_back(a); });
    // Cells -4 to 4 are covered each way. Of the 16 agents, those at x = 10 and x = 200 fall
    // outside, as does the one at 7.6, which is in column 5.
    EXPECT_EQ(around.size(), 13u);
}

TEST_F(Agent_grid_test, ClearFreesEveryNodeInBlockOrderAndKeepsTheBlocks) {
    std::vector<Agent_grid_entry> entries;
    // The same 64 agents go in again and again, as the grid does not reject duplicates. 1500 nodes
    // need two blocks of 1024.
    for (int i = 0; i < 1500; ++i)
        entries.push_back(
            grid.insert(agent(i % 64), static_cast<float>(i % 97) * 1.7f, static_cast<float>(i) * 0.3f));
    ASSERT_EQ(grid.nodes.block_count(), 2);
    grid.clear();
    EXPECT_EQ(grid.nodes.free_count(), 2048);
    // From -91 to 291 the square spans columns -61 to 194, which is all 256 of them, so no
    // leftover list can hide.
    EXPECT_TRUE(query(100.0f, 100.0f, 191.0f).empty());

    // The free list now runs through the first block, then the second, in address order.
    auto* first = static_cast<Agent_grid_node*>(grid.nodes.alloc_node());
    Agent_grid_node* previous = first;
    // Starts at 1 because the first node is already taken; the loop uses up the rest of the first
    // block.
    for (int i = 1; i < 1024; ++i) {
        auto* node = static_cast<Agent_grid_node*>(grid.nodes.alloc_node());
        ASSERT_EQ(node, previous + 1) << i;
        previous = node;
    }
    auto* second_block = static_cast<Agent_grid_node*>(grid.nodes.alloc_node());
    // The blocks are separate allocations, so the second may lie on either side of the first in
    // memory.
    EXPECT_TRUE(second_block < first || second_block > previous);
    EXPECT_EQ(grid.nodes.block_count(), 2);
}

TEST_F(Agent_grid_test, DestroyReleasesEverythingAndTheGridCanBeSetUpAgain) {
    grid.insert(agent(0), 1.0f, 1.0f);
    grid.destroy();
    EXPECT_EQ(grid.nodes.block_count(), 0);
    // Different powers for x and y, 16 cells by 32, show up any place where the two axes are
    // swapped. The extents are 32 m and 64 m, so 33 and 65 both wrap to cell 0.
    grid.init(2.0f, 4, 5);
    EXPECT_EQ(grid.cells_x, 16);
    EXPECT_EQ(grid.cells_y, 32);
    Agent_grid_entry entry = grid.insert(agent(0), 33.0f, 65.0f); // wraps to (0, 0)
    EXPECT_EQ(entry.cell_x, 0);
    EXPECT_EQ(entry.cell_y, 0);
    EXPECT_EQ(query(1.0f, 1.0f, 0.5f), std::vector<Agent*>{agent(0)});
}
