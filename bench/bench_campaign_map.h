// The benchmarks' campaign map: 100 x 100 quads (10,000 faces) over -60..60, plains crossed by a river
// with three bridges, and two blocks of mountains.
#pragma once

#include "program/src/campaign/Map_mesh.h"
#include "qor/core/qorIO_Stream.h"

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
