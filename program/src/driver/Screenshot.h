// The developer key's screenshot: the next free "zrv<n>" picture in the current module's screenshot
// folder.
#pragma once

#include <string>

// A module name made safe as a folder name: only a plain name stays inside the screenshot folder.
std::string safe_folder_name(const char* name);

// Saves the next free "zrv<n>" in the module's screenshot folder and reports the outcome.
void take_screenshot();
