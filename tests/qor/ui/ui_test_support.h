// The UI tests' world: a resource manager with the UI's materials and skin pieces of known sizes, a
// glyph fixture as the UI font, a recording draw sink and the UI manager cleared around each test.
#pragma once

#include "qor/render/qorFont.h"

#include <gtest/gtest.h>

#include <vector>

class qorMesh;

struct Drawn_mesh {
    qorMesh* mesh;
    float z;
};

// Every glyph of codes 33-511 is a quad 0.5 text sizes wide and one high standing on the baseline,
// advancing 0.5 text sizes; a blank inks nothing and advances as much.
qorFont make_glyph_fixture();

class Ui_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    static void advance(float seconds);
    // A resource mesh of the given size at the origin.
    static void add_piece(const char* name, float width, float height);

    qorFont glyphs = make_glyph_fixture();
};

// The meshes the sink received since the last call.
std::vector<Drawn_mesh>& drawn_meshes();
