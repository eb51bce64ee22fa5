// The module's music tracks (music.txt), one per line of the file.
#pragma once

#include <cstdint>

inline std::int32_t music_track_count = 0;
