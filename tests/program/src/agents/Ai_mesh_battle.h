// A battle whose scene files a grid navigation mesh of 2 m quads from (0, 0), for the tests of the
// agents' faces, goals, paths and the AI that uses them.
#pragma once

#include "Battle_fixture.h"
#include "qor/scene/qorScene.h"
#include "tests/support/ai_mesh_grid.h"

#include <memory>

class Ai_mesh_battle : public Battle_fixture {
  protected:
    qorScene scene{-16.0f, -16.0f, 80.0f, 80.0f, 4, 4, 0};
    std::unique_ptr<Ai_mesh_grid> grid;

    // columns x rows quads, filed in the scene that the battle uses.
    void lay_mesh(int columns, int rows) {
        grid = std::make_unique<Ai_mesh_grid>(battle.ai_mesh, columns, rows);
        scene.set_ai_mesh(&battle.ai_mesh);
        battle.scene = &scene;
        battle.playable_min_x = 0.0f;
        battle.playable_min_y = 0.0f;
        battle.playable_max_x = 2.0f * static_cast<float>(columns);
        battle.playable_max_y = 2.0f * static_cast<float>(rows);
    }
    void TearDown() override {
        scene.set_ai_mesh(nullptr);
        battle.scene = nullptr;
        grid.reset();
        Battle_fixture::TearDown();
    }
    Agent& spawn_at(float x, float y, int team = 0) {
        Agent& a = spawn(false, team);
        a.reset();
        a.life_state = life_alive;
        a.position = {x, y, 0.0f, 0.0f};
        return a;
    }
    static qorVector at(float x, float y, float z = 0.0f) { return {x, y, z, 0.0f}; }
};
