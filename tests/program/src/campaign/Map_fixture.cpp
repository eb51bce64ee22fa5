#include "Map_fixture.h"

#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"

#include <sstream>

std::string grid_map_text(int columns, int rows, const std::vector<int>& codes, float x0, float y0, float size) {
    std::ostringstream text;
    text << (columns + 1) * (rows + 1) << "\n";
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i)
            text << x0 + static_cast<float>(i) * size << " " << y0 + static_cast<float>(j) * size << " 0\n";
    text << columns * rows << "\n";
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const int v = j * (columns + 1) + i;
            text << codes[static_cast<std::size_t>(j * columns + i)] << " 0 4 " << v << " " << v + 1 << " "
                 << v + columns + 2 << " " << v + columns + 1 << "\n";
        }
    return text.str();
}

void load_map_text(const std::string& text) {
    release_map();
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    read_map_mesh(stream, map_mesh);
    build_map_scene();
}

void Map_test::SetUp() {
    release_map();
    reset_random_generators();
}

void Map_test::TearDown() {
    release_map();
}
