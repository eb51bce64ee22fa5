// The scene object files of the bundled module, written with the game's own scene file writer.
#pragma once

#include <string>

// Writes "<folder>/<scene id>.sco" for every scene of the bundled module, whose scene list is
// scenes_file; false (with a message on standard error) when a file cannot be written.
bool write_bundled_scenes(const std::string& folder, const std::string& scenes_file);
