/*
 * Opens the module's record files and the shared data tables and hands each stream to the reader
 * for its kind of record. Most loaders go through read_module_file, where a file that does not
 * open is a fatal error; the data tables fall back to the program's copy, and info_pages.txt may
 * be absent. Factions, troops, quests and info pages are read into the Game passed in, the rest
 * into tables outside it.
 */
#include "program/src/data/Module_record_files.h"

#include "program/src/data/Action_set.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Ground_spec.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skybox.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <string>

namespace {

std::string module_file_path(const char* file) {
    // Nothing is put between folder and file name, so current_module_path must already end in a
    // separator.
    return std::string(current_module_path.c_str()) + file;
}

void open_module_file(qorInput_text_file_stream& stream, const char* file) {
    const std::string path = module_file_path(file);
    if (!stream.open(path.c_str())) fatal_error("Unable to open %s", path.c_str());
}

// The module's copy of a data table first, then the program's.
void open_data_table(qorInput_text_file_stream& stream, const char* file) {
    // The module's copy replaces the program's table as a whole; the two are not merged. When
    // neither opens, the message names the program's path only.
    if (stream.open(module_file_path(file).c_str())) return;
    if (!stream.open(file)) fatal_error("Unable to open %s", file);
}

// The reader is any callable that takes the stream: a free function fits as it is, a table's read
// member needs a lambda around it. The stream is a local that ends with this call, so a reader
// must not keep a pointer to it.
template <class Reader> void read_module_file(const char* file, Reader reader) {
    qorInput_text_file_stream stream;
    open_module_file(stream, file);
    qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
    reader(stream);
}

} // namespace

void load_skyboxes() {
    qorInput_text_file_stream stream;
    // Emptied before the open, array and count together, so the count never covers entries that
    // are gone.
    skybox_table.skyboxes.reset();
    skybox_table.count = 0;
    open_data_table(stream, "Data/skyboxes.txt");
    skybox_table.read(stream);
}

void load_data_tables() {
    {
        // Each table has a block of its own, so that its stream is destroyed before the next file
        // is opened.
        qorInput_text_file_stream stream;
        open_data_table(stream, "Data/item_modifiers.txt");
        read_item_modifiers(stream);
    }
    {
        qorInput_text_file_stream stream;
        open_data_table(stream, "Data/flora_kinds.txt");
        flora_kind_table.read(stream);
    }
    {
        qorInput_text_file_stream stream;
        open_data_table(stream, "Data/ground_specs.txt");
        read_ground_specs(stream);
    }
    load_skyboxes();
}

void load_particle_systems_file() {
    read_module_file("particle_systems.txt", [](qorIO_Stream& s) {
        // The header has to be taken off first, or the table would start reading at it.
        read_module_file_header(s);
        particle_system_table.read(s);
    });
}

void load_scene_props_file() {
    read_module_file("scene_props.txt", read_scene_prop_kinds);
}

void load_menus_file() {
    read_module_file("menus.txt", read_game_menus);
}

void load_tableau_materials_file() {
    read_module_file("tableau_materials.txt", [](qorIO_Stream& s) { tableau_material_table.read(s); });
}

void load_presentations_file() {
    read_module_file("presentations.txt", [](qorIO_Stream& s) { presentation_table.read(s); });
}

void load_map_icons_file() {
    read_module_file("map_icons.txt", read_map_icons);
}

void load_strings_file() {
    // Both string files fill string_tables, but only this one has a header read before its
    // entries; quick_strings.txt goes to its reader from the first field.
    read_module_file("strings.txt", [](qorIO_Stream& s) {
        read_module_file_header(s);
        string_tables.read_strings(s);
    });
}

void load_quick_strings_file() {
    read_module_file("quick_strings.txt", [](qorIO_Stream& s) { string_tables.read_quick_strings(s); });
}

void load_meshes_file() {
    read_module_file("meshes.txt", [](qorIO_Stream& s) { module_mesh_table.read(s); });
}

void load_item_kinds_file() {
    read_module_file("item_kinds1.txt", read_item_kinds);
}

void load_mission_templates_file() {
    read_module_file("mission_templates.txt", read_mission_templates);
}

void load_party_templates_file() {
    read_module_file("party_templates.txt", read_party_templates);
}

void load_actions() {
    read_module_file("actions.txt", [](qorIO_Stream& s) { action_set.read(s); });
}

void load_factions_file(Game& game) {
    // Capturing the game by reference is sound because read_module_file runs the reader before it
    // returns and does not store it.
    read_module_file("factions.txt", [&game](qorIO_Stream& s) { read_factions(game, s); });
}

void load_skills_file() {
    read_module_file("skills.txt", read_skills);
}

void load_troops_file(Game& game) {
    read_module_file("troops.txt", [&game](qorIO_Stream& s) { read_troops(game, s); });
}

void load_quests_file(Game& game) {
    read_module_file("quests.txt", [&game](qorIO_Stream& s) { read_quests(game, s); });
}

void load_info_pages_file(Game& game) {
    qorInput_text_file_stream stream;
    const bool found = stream.open(module_file_path("info_pages.txt").c_str());
    // The reader runs in either case and gets null when the module has no such file, which is why
    // this loader does not use read_module_file.
    read_info_pages(game, found ? &stream : nullptr);
}
