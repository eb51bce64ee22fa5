// The benchmarks' campaign map: 100 x 100 quads (10,000 faces) over -60..60, plains crossed by a river
// with three bridges, and two blocks of mountains.
#pragma once

#include "program/src/campaign/Map_mesh.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"

#include <memory>

#include <sstream>
#include <string>

constexpr int side = 100;

inline int terrain_of(int column, int row) {
    if (column == 50) return row == 20 || row == 50 || row == 80 ? 7 : 8;
    if (column >= 20 && column < 30 && row >= 10 && row < 45) return 1;
    if (column >= 60 && column < 78 && row >= 55 && row < 70) return 9;
    return (column * 7 + row * 3) % 11 == 0 ? 2 : 3;
}

inline const std::string& map_text() {
    static const std::string text = [] {
        std::ostringstream out;
        out << (side + 1) * (side + 1) << "\n";
        for (int j = 0; j <= side; ++j)
            for (int i = 0; i <= side; ++i)
                out << i * 1.2f - 60.0f << " " << j * 1.2f - 60.0f << " " << ((i * 13 + j * 7) % 10) * 0.01f
                    << "\n";
        out << side * side << "\n";
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const int v = j * (side + 1) + i;
                out << terrain_of(i, j) << " 0 4 " << v << " " << v + 1 << " " << v + side + 2 << " "
                    << v + side + 1 << "\n";
            }
        return out.str();
    }();
    return text;
}

inline void load_map() {
    release_map();
    qorIO_text_stream stream;
    stream.buffer = map_text().c_str();
    read_map_mesh(stream, map_mesh);
    build_map_scene();
}

inline int face_at(int column, int row) {
    return row * side + column;
}

// The centre of a quad on the map.
inline float map_x(int column) {
    return static_cast<float>(column) * 1.2f - 60.0f + 0.6f;
}

// The current game of the benchmarks' campaigns, with its clocks and draws from the start: troop 1 a
// soldier of level 6, two factions at war.
inline std::unique_ptr<Game> make_bench_game() {
    reset_clocks();
    reset_random_generators();
    auto game = std::make_unique<Game>();
    game->troops = std::make_unique<Troop[]>(2);
    game->troop_count = 2;
    game->troops[1].level = 6;
    game->module_data_loaded = 1;
    game->factions = std::make_unique<Faction[]>(2);
    game->faction_count = 2;
    game->factions[0].relations = {1.0f, -0.5f};
    game->factions[1].relations = {-0.5f, 1.0f};
    lend_current_game(game.get());
    return game;
}
