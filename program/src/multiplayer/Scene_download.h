// A client's download of a scene it lacks from its server: the record text as one chunk (index -1)
// and the objects file in chunks of 450 bytes, asked for a few at a time and asked again when an
// answer is late. The server is trusted with nothing: only asked-for chunks are taken, the file is
// bounded, and both files reach the user's scene folder whole or not at all.
#pragma once

#include "program/src/multiplayer/Message_dispatch.h"

#include "qor/core/qorString.h"

#include <cstdint>
#include <string>
#include <vector>

struct Network_context;

constexpr int s2c_scene_file_chunk = 62;
constexpr int scene_chunk_bytes = 450;
constexpr int scene_requests_open = 18;
constexpr double scene_request_retry = 3.0;
// Chunks a download may take: the chunk index is a 16-bit field, so no honest objects file is longer.
constexpr int scene_max_chunks = 32768;
// A server that sends nothing new for this long ends the download.
constexpr double scene_download_stall = 30.0;
// A download that is not over after this long ends with join_timed_out_code, however steadily a server
// drips its chunks or often it restarts the download before it is over: at the slowest a host sends (10
// packets a second, two chunks in each) the largest objects file the chunk index can number (14.7 MB)
// takes 27 minutes, a real scene's far less.
constexpr double scene_download_limit = 1800.0;
constexpr int scene_progress_step = 20480;

struct Scene_download {
    qorString scene_name;
    std::string target_path; // the objects file in the user's scene folder
    std::vector<std::uint8_t> received;
    std::int32_t chunk_count = 0;            // 0 while unknown
    double text_request_time = -1.0;         // -1 never asked, 0 received, else when last asked
    std::vector<double> chunk_request_times; // per chunk asked so far: 0 received, else when last asked
    std::int32_t last_shown_bytes = 0;       // the progress line's count
    double last_progress_time = 0.0;         // when something new last arrived
    double start_time = 0.0;                 // when it began (network clock)
    bool text_written = false;               // the files this download wrote (and removes if it fails)
    bool objects_written = false;
};

// Starts (or restarts) the download of the named scene; the caller has set stage 9 and zeroed the
// byte count. A name that cannot be a file in the scene folder ends the attempt with result 8. A
// download that fails removes the files it wrote.
void begin_scene_download(Network_context& net, const char* name);

// A download that has not completed stops, and the files it wrote are removed: the link ended, the
// player left the join, or another download begins over it. A completed download's files stay.
void abandon_scene_download(Network_context& net);

// The download stops, and the two files it wrote for the named scene (if it was that scene's) are
// removed from the user's scene folder.
void remove_downloaded_scene(Network_context& net, const char* name);

// Rows of both tables: the server's answer to a chunk request, the client's receipt of a chunk.
void install_scene_download_handlers(Message_reader (&client)[64], Message_reader (&server)[64]);
