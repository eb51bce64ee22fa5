/*
 * Turns the saved multiplayer profiles into bytes and back, and moves those bytes between disk and
 * the session. Loading runs from load_profiles through read_profiles to the nested profile and
 * server entry readers, each told the file's version so that it takes just the fields that version
 * had. Writing knows only the newest layout, so an older file is upgraded by its next save.
 * Reader, writer and the smallest-size sums describe the same layout and have to change together,
 * along with profiles_file_version.
 */
#include "program/src/multiplayer/Multiplayer_profile.h"

#include "program/src/multiplayer/Multiplayer_session.h"

#include "platform/system/User_folders.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorIO_Stream.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr const char* profiles_file_name = "profiles.dat";
// Far beyond any real list of profiles and servers; the stream it is read into counts in int.
constexpr std::size_t max_profiles_file_bytes = 64u << 20;

// The fewest bytes an entry or a profile of a version can take: a count is believable only when that
// many of them fit in the bytes left, so no count can size an allocation beyond the file.
std::uint32_t smallest_entry(std::uint32_t version) {
    // A string counts as 4 bytes, the least it can take when empty. The sum is 52 for the oldest
    // versions and 80 for version 10 (52 + 8 + 8 + 8 + 4). Each condition must match the one
    // guarding the same field in Server_entry::read, or valid files could be refused.
    std::uint32_t n = 4 + 4 * 3 + 4 + 4 * 4 + 4 * 4; // address, ping, port, map, map type, texts, words
    if (version > 7) n += 8;
    if (version > 4) n += 8;
    if (version > 9) n += 8;
    if (version >= 4) n += 4;
    return n;
}

std::uint32_t smallest_profile(std::uint32_t version) {
    // Both entry lists count as empty here, 4 bytes for each count, and the 8 of version 3 also
    // hold server_source. Version 10 comes to 88 bytes, so 880 bytes left can hold at most 10
    // profiles.
    std::uint32_t n = 4 + 32; // name, face code
    if (version > 5) n += 4;
    if (version > 6) n += 4;
    if (version > 1) n += 4;
    if (version > 2) n += 8;
    if (version >= 9) n += 32;
    return n;
}

// The product is taken in 64 bits, since a large count times the entry size would wrap in 32 bits
// and could pass. The failure flag is tested too, because a count from a failed read means
// nothing.
bool count_fits(qorIO_binary_stream& s, std::int32_t count, std::uint32_t each) {
    return !s.read_failed && count >= 0 && static_cast<std::uint64_t>(count) * each <= s.bytes_left();
}

std::int32_t read_i32(qorIO_binary_stream& s) {
    std::int32_t v = 0;
    s.read_int(v);
    return v;
}

std::uint32_t read_u32(qorIO_binary_stream& s) {
    std::uint32_t v = 0;
    s.read_uint(v);
    return v;
}

bool read_entries(qorIO_binary_stream& s, std::uint32_t version, std::vector<Server_entry>& list) {
    const std::int32_t count = read_i32(s);
    // This must come before the reserve, which would otherwise allocate whatever the file asks
    // for. A failure further down leaves the list partly filled; read_profiles copes by reading
    // into profiles of its own and dropping them.
    if (!count_fits(s, count, smallest_entry(version))) return false;
    list.clear();
    list.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        if (!list.emplace_back().read(s, version)) return false;
    return true;
}

void write_entries(qorIO_binary_stream& s, const std::vector<Server_entry>& list) {
    s.write_int(static_cast<std::int32_t>(list.size()));
    for (const Server_entry& e : list)
        e.write(s);
}

} // namespace

// Fields newer than the given version are not touched, so they keep what the entry held before,
// which for the fresh entries of read_entries is their defaults. The order of the reads is the
// file format itself.
bool Server_entry::read(qorIO_binary_stream& s, std::uint32_t version) {
    s.read_string(address);
    // Signed fields stored as unsigned words come back unchanged: -1 is written as 4294967295 and
    // the cast makes it -1 again.
    ping = static_cast<std::int32_t>(read_u32(s));
    port = read_i32(s);
    map_id = read_i32(s);
    if (version > 7) s.read_int64(reserved);
    map_type_id = read_i32(s);
    s.read_string(server_name);
    s.read_string(module_name);
    s.read_string(map_name);
    s.read_string(map_type_name);
    players = static_cast<std::int32_t>(read_u32(s));
    max_players = static_cast<std::int32_t>(read_u32(s));
    has_password = static_cast<std::int32_t>(read_u32(s));
    dedicated = static_cast<std::int32_t>(read_u32(s));
    if (version > 4) {
        multiplayer_version = static_cast<std::int32_t>(read_u32(s));
        module_version = static_cast<std::int32_t>(read_u32(s));
    }
    if (version > 9) {
        s.read_float(last_answer_time);
        query_count = static_cast<std::int32_t>(read_u32(s));
    }
    module_settings.clear();
    if (version >= 4) {
        const std::int32_t count = read_i32(s);
        if (!count_fits(s, count, 4)) return false;
        module_settings.resize(static_cast<std::size_t>(count));
        for (std::int32_t& v : module_settings)
            v = read_i32(s);
    }
    return !s.read_failed;
}

// Writes every field without asking for a version, in the order Server_entry::read takes them at
// version 10. A field added here needs a higher profiles_file_version and a version test in the
// reader.
void Server_entry::write(qorIO_binary_stream& s) const {
    s.write_string(address);
    s.write_uint(static_cast<std::uint32_t>(ping));
    s.write_int(port);
    s.write_int(map_id);
    s.write_int64(reserved);
    s.write_int(map_type_id);
    s.write_string(server_name);
    s.write_string(module_name);
    s.write_string(map_name);
    s.write_string(map_type_name);
    for (std::int32_t v :
         {players, max_players, has_password, dedicated, multiplayer_version, module_version})
        s.write_uint(static_cast<std::uint32_t>(v));
    s.write_float(last_answer_time);
    s.write_uint(static_cast<std::uint32_t>(query_count));
    s.write_int(static_cast<std::int32_t>(module_settings.size()));
    for (std::int32_t v : module_settings)
        s.write_int(v);
}

// The first versions end after the face code; later ones add fields before it as well as after it,
// so the version tests cannot be gathered in one place. False means the bytes ran out or a count
// was impossible, and the profile is then only partly filled.
bool Multiplayer_profile::read(qorIO_binary_stream& s, std::uint32_t version) {
    s.read_string(profile_name);
    if (version > 5) gender = static_cast<std::int32_t>(read_u32(s));
    if (version > 6) banner = read_i32(s);
    for (std::uint64_t& word : face_code)
        s.read_uint64(word);
    if (version > 1 && !read_entries(s, version, favourites)) return false;
    if (version > 2) {
        server_source = read_u32(s);
        if (!read_entries(s, version, last_shown)) return false;
    }
    if (version >= 9)
        for (std::uint32_t& word : filter_words)
            word = read_u32(s);
    return !s.read_failed;
}

void Multiplayer_profile::write(qorIO_binary_stream& s) const {
    s.write_string(profile_name);
    s.write_uint(static_cast<std::uint32_t>(gender));
    s.write_int(banner);
    for (std::uint64_t word : face_code)
        s.write_uint64(word);
    write_entries(s, favourites);
    s.write_uint(server_source);
    write_entries(s, last_shown);
    for (std::uint32_t word : filter_words)
        s.write_uint(word);
}

Profiles_read read_profiles(std::string_view bytes, std::vector<Multiplayer_profile>& profiles,
                            std::int32_t& current) {
    qorIO_binary_stream s;
    s.checked = true;
    // The length is narrowed to int, which max_profiles_file_bytes keeps within range for files
    // read by load_profiles. The rewind afterwards moves the stream back to the start, so that
    // reading begins at the version.
    s.buffer.append_bytes(bytes.data(), static_cast<int>(bytes.size()));
    s.buffer.rewind();
    const std::uint32_t version = read_u32(s);
    if (s.read_failed) return Profiles_read::damaged;
    // Tested before anything else is read, since the layout of a later version is unknown and
    // would otherwise be reported as damage.
    if (version > profiles_file_version) return Profiles_read::too_new;
    std::int32_t index = read_i32(s);
    const std::int32_t count = read_i32(s);
    if (!count_fits(s, count, smallest_profile(version))) return Profiles_read::damaged;
    // The profiles are read into a local list and moved out only once all have succeeded, so a
    // file that breaks off halfway changes nothing for the caller.
    std::vector<Multiplayer_profile> read(static_cast<std::size_t>(count));
    for (Multiplayer_profile& p : read)
        if (!p.read(s, version)) return Profiles_read::damaged;
    // A negative index would select nothing yet pass every "below the count" test of the screens.
    if (index < 0) index = 0;
    // The order of the two clamps matters: with 3 profiles an index of 7 becomes 2, and with none
    // the 0 left by the first clamp becomes -1.
    if (index >= count) index = count - 1;
    profiles = std::move(read);
    current = index;
    return Profiles_read::read;
}

std::string write_profiles_bytes(const std::vector<Multiplayer_profile>& profiles, std::int32_t current) {
    qorIO_binary_stream s;
    s.write_uint(profiles_file_version);
    s.write_int(current);
    s.write_int(static_cast<std::int32_t>(profiles.size()));
    for (const Multiplayer_profile& p : profiles)
        p.write(s);
    // The length is passed explicitly because the bytes are binary and hold zeros, at which a
    // plain C string would end.
    return std::string(s.buffer.c_str(), static_cast<std::size_t>(s.buffer.length()));
}

std::string profiles_file_path() {
    char path[max_user_path + 1];
    std::snprintf(path, sizeof path, "%s", profiles_file_name);
    app_globals.app_data_file_path(path, sizeof path);
    return path;
}

bool write_profiles_file(const std::vector<Multiplayer_profile>& profiles, std::int32_t current,
                         const std::string& path) {
    if (platform::replace_file(path, write_profiles_bytes(profiles, current))) return true;
    char line[400];
    std::snprintf(line, sizeof line, "WARNING: Unable to write the profiles file %s.\n", path.c_str());
    Engine_log.write_c_string(line);
    return false;
}

// True means there is nothing to warn about, which includes a missing file, as on a first start.
// An unusable file is reported but left where it is, while one that is too large or damaged is
// also set aside.
bool Multiplayer_session::load_profiles(const std::string& path) {
    std::string bytes;
    std::string problem;
    switch (platform::read_user_file(path, bytes, max_profiles_file_bytes, problem)) {
    case platform::User_file_read::missing:
        return true;
    case platform::User_file_read::unusable:
        Engine_log.write_c_string(
            ("WARNING: " + platform::unusable_user_file_text(path, problem) + "\n").c_str());
        return false;
    case platform::User_file_read::too_large:
        break;
    case platform::User_file_read::read:
        if (read_profiles(bytes, profiles, current_profile) != Profiles_read::damaged) return true;
        problem = "damaged";
        break;
    }
    // The next profile saved would replace the file: it is kept aside for the user.
    Engine_log.write_c_string(("WARNING: The profiles file " + path + " is " + problem +
                               "; it was not loaded, " + platform::set_aside_damaged_file(path) + ".\n")
                                  .c_str());
    return false;
}
