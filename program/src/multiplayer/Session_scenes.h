// The scenes a session names, downloads and loads: plain calls into the game's scene table and the
// user's scene folder.
#pragma once

#include <cstdint>
#include <string>

class qorString;

// The scene a server names: Game::find_or_load_user_scene with the module's scene of that name. The
// scene's index (0 or more), -1 when it must be fetched, other negatives when it cannot be loaded (no
// game, or a name that could leave the scene folder, which is never fetched under that name).
int find_or_load_session_scene(const char* name, std::uint64_t text_hash, std::uint64_t objects_hash);
// A scene's name and its text and objects hashes; false for an id outside the scene table.
bool scene_identity(int scene, qorString& name, std::uint64_t& text_hash, std::uint64_t& objects_hash);
// Server: what a client downloading a scene gets, the scene's record text and the path of its objects
// file; false for an id outside the scene table.
bool scene_download_source(int scene, std::string& record_text, std::string& objects_path);
// Client: the scene's file with the extension in the user's scene folder (made when missing); empty
// when the name could leave that folder.
std::string user_scene_file(const char* scene, const char* extension);
