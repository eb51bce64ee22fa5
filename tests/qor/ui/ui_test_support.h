// The UI tests' world: a resource manager with the UI's materials and skin pieces of known sizes, a
// glyph fixture as the UI font, a recording draw sink and the UI manager cleared around each test.
#pragma once

#include "qor/render/qorFont.h"
#include "qor/ui/Ui_host.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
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

// Widget tests: the click sound is 7 and what plays is written down; game variables come from a map;
// skin pieces "square" (0.02 x 0.02), "half_wide" (0.01 x 0.02) and "flat" (empty).
class Kit : public Ui_test {
  protected:
    void SetUp() override;
    static void box_of(const qorMesh* mesh, qorVector& lo, qorVector& hi);
    static float width_of(const qorMesh* mesh);
    static void wide_screen();
    // The screen fraction at which a layout x is seen on the wide screen.
    static float screen_x_of(float layout_x);

    static std::vector<int> sounds_played;
    static std::map<std::string, std::string> variables;

    // Sounds played go into sounds_played; the game variables are the test's.
    struct Kit_ui_host : Null_ui_host {
        void play_sound(int sound_id) override { sounds_played.push_back(sound_id); }
        const char* game_variable(const char* key) override {
            const auto found = variables.find(key);
            return found == variables.end() ? nullptr : found->second.c_str();
        }
    };
    static Kit_ui_host kit_ui_host;
};

// The meshes the sink received since the last call.
std::vector<Drawn_mesh>& drawn_meshes();
