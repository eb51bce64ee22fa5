// Opens files written on a case-insensitive file system with '\' separators.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Turns '\' into '/'. When that path does not exist, each component is matched case-insensitively
// against its folder (an exact match always wins); folder listings are cached and re-read when the
// folder changes. A path with no match comes back with only its separators changed.
std::string resolve_path(std::string_view path);

// Forgets every cached folder listing.
void clear_path_cache();

} // namespace platform
