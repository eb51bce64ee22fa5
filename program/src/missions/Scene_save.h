// Writing an edited scene back to the module: the scene's record takes the mission's navigation mesh,
// ground paint and props, and is then written to the scene object file (a temporary file renamed over
// the old one, so a failure leaves the old file).
#pragma once

class Mission;
class qorIO_Stream;
struct Terrain_layers;

// The paint block; false, nothing written, for a block of more than 13 layers or 420 cells a side.
bool write_ground_paint(qorIO_Stream& stream, const Terrain_layers& paint);
// The current scene's record: the ground paint (outdoor terrain only) and the navigation mesh.
void store_edited_scene_data(Mission& mission);
// The scene's file "SceneObj/<id>.sco" in the module folder from its record; a failure is shown and
// logged with the file's name and leaves the record's saved flag as it was.
bool save_scene_objects(int scene);
// The whole save: derived mesh data, the record, the props, the file.
bool save_edited_scene(Mission& mission);
