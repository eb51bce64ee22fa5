// What the start makes for the whole run and the shutdown ends: the achievements' local store, the
// texture loader's queues, the machine's report for the log.
#pragma once

#include <string>

// The statistics service on this machine: the user's achievements.txt in the application data folder,
// written off the frame. Starting again keeps the store that is open.
void start_achievements();
// Stops the achievements and closes the store, which writes what it was last left.
void shutdown_achievements();
// Whether the store is open (between start_achievements and shutdown_achievements).
bool achievements_started();

// Frees the requests no texture loader thread will finish (at exit).
void release_texture_loader_queues();

// The machine for the log; the graphics adapters once the application's device exists.
std::string system_report();

// Counts the resource manager's render-target usage gives at shutdown.
struct Resource_usage {
    int full_textures = 0;
    int render_target_textures = 0;
    int render_target_materials = 0;
    int render_target_memory_kb = 0;
};
// The resource manager's counts; also logs its render-target usage.
Resource_usage resource_usage();
