// One game server as the server browser lists it and as the profiles keep it in their saved lists.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <vector>

class qorIO_binary_stream;

struct Server_entry {
    qorString address;             // dotted IPv4 text; a saved list may hold a host name
    std::int32_t ping = 0;         // milliseconds
    std::int32_t port = -1;        // -1: not known yet
    std::int32_t map_id = -1;      // the scene
    std::int32_t map_type_id = -1; // the mission template
    std::int64_t reserved = 0;     // kept as read
    qorString server_name;
    qorString module_name;
    qorString map_name;
    qorString map_type_name;
    std::int32_t players = 0;
    std::int32_t max_players = 0;
    std::int32_t has_password = 0;
    std::int32_t dedicated = 0;
    std::int32_t multiplayer_version = 0;
    std::int32_t module_version = 0;
    std::vector<std::int32_t> module_settings;
    float last_answer_time = 0.0f; // kept as read
    std::int32_t query_count = 0;  // +1 each time a saved list queries it

    // Every field of the other entry.
    void assign(const Server_entry& other);
    // One entry of profiles.dat as the file version lays it out; false (the entry half read) when
    // the bytes end early or a count does not fit the bytes left. write gives the newest version.
    bool read(qorIO_binary_stream& stream, std::uint32_t version);
    void write(qorIO_binary_stream& stream) const;
};

// A player profile: the name, look and banner shown to other players, and its server lists.
struct Multiplayer_profile {
    qorString profile_name;
    std::int32_t gender = 0;
    std::int32_t banner = -1; // -1: none
    std::uint64_t face_code[4] = {};
    std::vector<Server_entry> favourites;
    std::uint32_t server_source = 0; // the source chosen on the server browser
    std::vector<Server_entry> last_shown;
    std::uint32_t filter_words[8] = {}; // filter on, has players, -, password free, -, ping limit,
                                        // game type, version compatible

    Multiplayer_profile() = default;
    Multiplayer_profile(const qorString& name, std::int32_t profile_gender);

    // Every field of the other profile, both lists copied.
    void assign(const Multiplayer_profile& other);
    // One profile of profiles.dat, checked as Server_entry::read is.
    bool read(qorIO_binary_stream& stream, std::uint32_t version);
    void write(qorIO_binary_stream& stream) const;
};
// The profile screens name the record by what it is to the player.
using Player_profile = Multiplayer_profile;
