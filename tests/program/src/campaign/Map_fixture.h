// Small campaign maps written as map.txt text and loaded into the one map of the process.
#pragma once

#include "program/src/campaign/Map_mesh.h"
#include "qor/render/qorFont.h"
#include "tests/support/Fresh_context.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A grid of columns x rows unit quads from (x0, y0), one terrain code per quad (row by row from
// the bottom), as map.txt text.
std::string grid_map_text(int columns, int rows, const std::vector<int>& codes, float x0 = 0.0f,
                          float y0 = 0.0f, float size = 1.0f);
// Reads the text as map.txt and builds the map scene (the map-loaded flag stays clear).
void load_map_text(const std::string& text);

// The UI font while it lives: every printable glyph half a unit wide, so a map label gets one quad a
// letter, each in the label's colour.
class Label_font {
  public:
    Label_font();
    ~Label_font();
    Label_font(const Label_font&) = delete;
    Label_font& operator=(const Label_font&) = delete;

  private:
    qorFont font;
    qorFont* before;
};

class Map_test : public Fresh_context_test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

class Game;

// A map test with a game of a few troops and party templates, the current game while it runs, and
// warning boxes recorded.
class Campaign_test : public Map_test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A live party at (x, y) with count soldiers of troop 1 (none when count is 0).
    int add_party(float x, float y, int count);
    // Text of the warning boxes shown since the test began.
    std::vector<std::string> boxes() const;

    std::unique_ptr<Game> game;
};
