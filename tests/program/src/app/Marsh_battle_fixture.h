// The bundled module loaded as the program loads it, headless, for battles on its scenes: a new
// campaign's game, its scenes, templates and parties, ready for a mission to start.
#pragma once

#include "Bundled_module_session.h"
#include "program/src/combat/Team_relations.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Party.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorBody_part.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

inline constexpr int levy = 1, archer = 3, rider = 4;

class Marsh_battle : public ::testing::Test {
  protected:
    Bundled_module_session session;
    Game* game = nullptr;

    void SetUp() override {
        session.install_hooks();
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#endif
        ASSERT_TRUE(session.open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path()));
        game = session.game;
    }
    int field_site() const {
        return session.field_site();
    }
    static int marsh_template() {
        return Bundled_module_session::marsh_template();
    }
    int raiders_party() const {
        return session.raiders_party();
    }
    // The main party with levies and archers against the raiders, who are side 1.
    void prepare_encounter() {
        game->add_troops_to_party(game->main_party_id, levy, 14, false);
        game->add_troops_to_party(game->main_party_id, archer, 8, false);
        meta_mission.init();
        meta_mission.side_parties[1] = raiders_party();
        meta_mission.player_side_code = 1; // the enemy is side 1, the main party joins side 0
    }
    void TearDown() override {
        session.close();
        game = nullptr;
    }
};
