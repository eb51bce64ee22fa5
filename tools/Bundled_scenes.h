// The scene object files of the bundled module, written with the game's own scene file writer.
#pragma once

#include <string>

// Writes "<folder>/<scene id>.sco" for every scene of the bundled module; false (with a message on
// standard error) when a file cannot be written.
bool write_bundled_scenes(const std::string& folder);
