// The module's music tracks (music.txt), one per line of the file.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>

// Track flag bits besides the situation bits and the six culture bits.
constexpr std::uint32_t track_culture_mask = 0x3F;
constexpr std::uint32_t track_loops = 0x40;
constexpr std::uint32_t track_starts_at_once = 0x80;
constexpr std::uint32_t track_uninterruptible = 0x100;

struct Music_track {
    std::uint32_t start_flags = 0;
    std::uint32_t continue_flags = 0;    // start_flags | the second word read
    std::uint32_t start_cultures = 0;    // start_flags & 0x3F, or every culture when that is 0
    std::uint32_t continue_cultures = 0; // (continue_flags & 0x3F) | start_cultures
    qorString file;                      // resolved path
    float last_started = 0.0f;           // clock-0 seconds
    bool failure_logged = false;         // its file failed to open since the tracks were read
};

// Tracks of the music.txt loaded last (script validators read it).
inline std::int32_t music_track_count = 0;
