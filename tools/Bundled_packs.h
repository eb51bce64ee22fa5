// The resource packs of the bundled content, made with the engine's own pack writer.
#pragma once

#include <string>
#include <vector>

struct Bundled_pack {
    const char* name; // file name without ".brf"
    void (*build)();  // registers the pack's resources with the resource manager
};

// Every bundled pack in load order: the five core packs, then the module's content.
const std::vector<Bundled_pack>& bundled_packs();

// Writes every bundled pack as "<folder>/<name>.brf"; false (with a message on standard error) when
// a file cannot be written.
bool write_bundled_packs(const std::string& folder);

// Writes the core textures the packs name ("white.dds", "cursor.dds") into the folder; false (with a
// message on standard error) when one cannot be written.
bool write_bundled_textures(const std::string& folder);
