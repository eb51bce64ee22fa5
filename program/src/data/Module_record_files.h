// Opening the module record files and the data tables and handing them to their readers. Module
// files are opened at the current module path; a file that cannot be opened is fatal
// ("Unable to open %s" with its path) unless said otherwise.
#pragma once

class Game;

// Data/item_modifiers.txt, Data/flora_kinds.txt, Data/ground_specs.txt and Data/skyboxes.txt, in
// that order, each from the module's Data/ folder, else the program's.
void load_data_tables();
void load_skyboxes();

// The module's text files, one reader each.
void load_particle_systems_file();  // particle_systems.txt
void load_scene_props_file();       // scene_props.txt
void load_menus_file();             // menus.txt
void load_tableau_materials_file(); // tableau_materials.txt
void load_presentations_file();     // presentations.txt
void load_map_icons_file();         // map_icons.txt
void load_strings_file();           // strings.txt
void load_quick_strings_file();     // quick_strings.txt
void load_meshes_file();            // meshes.txt
void load_item_kinds_file();        // item_kinds1.txt
void load_mission_templates_file(); // mission_templates.txt
void load_party_templates_file();   // party_templates.txt
void load_actions();                // actions.txt

// The campaign's record files into the game: factions.txt, skills.txt, troops.txt, quests.txt and
// info_pages.txt (which may be missing).
void load_factions_file(Game& game);
void load_skills_file();
void load_troops_file(Game& game);
void load_quests_file(Game& game);
void load_info_pages_file(Game& game);
