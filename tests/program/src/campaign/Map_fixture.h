// Small campaign maps written as map.txt text and loaded into the one map of the process.
#pragma once

#include "program/src/campaign/Map_mesh.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A grid of columns x rows unit quads from (x0, y0), one terrain code per quad (row by row from
// the bottom), as map.txt text.
std::string grid_map_text(int columns, int rows, const std::vector<int>& codes, float x0 = 0.0f, float y0 = 0.0f,
                          float size = 1.0f);
// Reads the text as map.txt and builds the map scene (the map-loaded flag stays clear).
void load_map_text(const std::string& text);

class Map_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};
