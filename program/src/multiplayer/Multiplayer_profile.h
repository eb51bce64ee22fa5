// profiles.dat: the player's multiplayer profiles and the current one, read at start and written back
// by the profile screens. The file comes from outside: every count and length is checked.
#pragma once

#include "program/src/multiplayer/Server_entry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint32_t profiles_file_version = 10;

enum class Profiles_read { read, too_new, damaged };

// The profiles of the file's bytes. Anything but read leaves profiles and current as they were. The
// current index is clamped to the profiles read (-1 with none).
Profiles_read read_profiles(std::string_view bytes, std::vector<Multiplayer_profile>& profiles,
                            std::int32_t& current);
// The file's bytes in the newest version.
std::string write_profiles_bytes(const std::vector<Multiplayer_profile>& profiles, std::int32_t current);

// profiles.dat in the per-user application data folder (made when missing).
std::string profiles_file_path();
// Replaces the file through a temporary one; false (the old file intact) when that fails.
bool write_profiles_file(const std::vector<Multiplayer_profile>& profiles, std::int32_t current,
                         const std::string& path = profiles_file_path());
