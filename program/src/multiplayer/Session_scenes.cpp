/*
 * Connects a session to the current game's scene table and to scene files on disk. A host turns a
 * scene index into its name and hashes, or into the data a download needs; a client turns the
 * received name and hashes back into an index. Indices are checked against the table and names
 * against is_safe_scene_id before either is used.
 */
#include "program/src/multiplayer/Session_scenes.h"

#include "platform/system/Path_resolver.h"
#include "program/src/data/Game.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Site.h"
#include "qor/core/qorString.h"

namespace {

bool in_scene_table(int scene) {
    return current_game && scene >= 0 && scene < current_game->scene_count;
}

} // namespace

// The name is checked first because it can become part of a file path. The refusal is -2 and not
// -1, since -1 would ask for a download.
int find_or_load_session_scene(const char* name, std::uint64_t text_hash, std::uint64_t objects_hash) {
    if (!current_game || !is_safe_scene_id(name)) return -2;
    // A scene of the module itself is taken when its hashes match; only other scenes are fetched.
    int index = current_game->find_scene_id(name);
    return current_game->find_or_load_user_scene(index, name, text_hash, objects_hash);
}

bool scene_identity(int scene, qorString& name, std::uint64_t& text_hash, std::uint64_t& objects_hash) {
    if (!in_scene_table(scene)) return false;
    Site& site = current_game->scenes[scene];
    name = site.id;
    text_hash = site.text_crc();
    objects_hash = site.file_crc();
    return true;
}

// The record is written out from memory, while the objects are given only as a path, which is not
// checked for existence here.
bool scene_download_source(int scene, std::string& record_text, std::string& objects_path) {
    if (!in_scene_table(scene)) return false;
    const Site& site = current_game->scenes[scene];
    record_text = site.write_text().c_str();
    objects_path = platform::resolve_path(std::string(current_module_path.c_str()) + "SceneObj/" +
                                          site.id.c_str() + ".sco");
    return true;
}

std::string user_scene_file(const char* scene, const char* extension) {
    if (!is_safe_scene_id(scene)) return {};
    return user_scene_path((std::string(scene) + extension).c_str());
}
