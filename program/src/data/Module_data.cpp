/*
 * Holds the data loaded for the current module in one object and gives its pieces global names.
 * The names are references into that object's storage, so loaders and users of a table share the
 * same data without knowing its owner. make_module_data_anew replaces the whole object at once,
 * which leaves no table of the old module behind. References cannot be bound a second time, so
 * this depends on the new object being built in the same storage.
 */
#include "program/src/data/Module_data.h"

#include "program/src/data/Conversation.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Ground_spec.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Script.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skin.h"
#include "program/src/data/String_tables.h"
#include "qor/core/Context_parts.h"

#include <vector>

namespace {

// Everything a module brings that the program keeps while the module is current. The dialog lines and
// the conversation that walks them are one object: a conversation's state indexes the module's lines.
// The face record the model builder reads indexes the module's skins, so it goes with them.
struct Module_data {
    qorString module_name;
    qorString module_path;

    Ini_pair_table module_ini;
    Ini_pair_table compatibility_ini;
    Ini_pair_table game_variables;
    float scripted_approach_distance = 1.75f;

    // process_module_ini sets the map bounds, display_wp and the three version numbers to these
    // same values before each load, so a default changed here has to be changed there too.
    float map_min_x = -50.0f, map_min_y = -50.0f, map_max_x = 50.0f, map_max_y = 50.0f;
    int display_wp[weapon_proficiency_count] = {1, 1, 1, 1, 1, 1, 1};
    int module_version = 0;
    int compatible_module_version = 0;
    int compatible_savegame_module_version = 0;

    Language_string_table language_strings;
    Script_table scripts;
    String_tables strings;
    Skill skills[skill_count];
    Item_modifier item_modifiers[item_modifier_count];
    Ground_spec ground_specs[ground_spec_count];
    Skin_table skins;
    Face_params face_params;
    std::vector<Skeleton_body_record> skeleton_bodies;
    std::vector<Postfx_params> postfx_params;
    Conversation conversation;
};

Context_object<Module_data> module_data_part("the module's data");

} // namespace

// constinit makes the compiler refuse a binding that would need code at start-up. The names are
// therefore bound before any dynamic initializer runs, and a static table in another source file
// can take addresses through them, as the directive table of Module_ini.cpp does with &map_min_x.
constinit qorString& current_module_name = module_data_part.storage.object.module_name;
constinit qorString& current_module_path = module_data_part.storage.object.module_path;

constinit Ini_pair_table& module_ini_table = module_data_part.storage.object.module_ini;
constinit Ini_pair_table& compatibility_ini_table = module_data_part.storage.object.compatibility_ini;
constinit Ini_pair_table& Game_variables = module_data_part.storage.object.game_variables;
constinit float& scripted_approach_distance = module_data_part.storage.object.scripted_approach_distance;

constinit float& map_min_x = module_data_part.storage.object.map_min_x;
constinit float& map_min_y = module_data_part.storage.object.map_min_y;
constinit float& map_max_x = module_data_part.storage.object.map_max_x;
constinit float& map_max_y = module_data_part.storage.object.map_max_y;
// A reference to the whole array keeps its length in the type, so the range-for over display_wp in
// process_module_ini works. A pointer to the first element would not allow that.
constinit int (&display_wp)[weapon_proficiency_count] = module_data_part.storage.object.display_wp;
constinit int& module_version = module_data_part.storage.object.module_version;
constinit int& compatible_module_version = module_data_part.storage.object.compatible_module_version;
constinit int& compatible_savegame_module_version =
    module_data_part.storage.object.compatible_savegame_module_version;

constinit Language_string_table& language_string_table = module_data_part.storage.object.language_strings;
constinit Script_table& script_table = module_data_part.storage.object.scripts;
constinit String_tables& string_tables = module_data_part.storage.object.strings;
constinit Skill (&skills)[skill_count] = module_data_part.storage.object.skills;
constinit Item_modifier (&item_modifiers)[item_modifier_count] =
    module_data_part.storage.object.item_modifiers;
constinit Ground_spec (&ground_specs)[ground_spec_count] = module_data_part.storage.object.ground_specs;
constinit Skin_table& skin_table = module_data_part.storage.object.skins;
constinit Face_params& current_face_params = module_data_part.storage.object.face_params;
constinit std::vector<Skeleton_body_record>& skeleton_bodies =
    module_data_part.storage.object.skeleton_bodies;
constinit std::vector<Postfx_params>& postfx_params = module_data_part.storage.object.postfx_params;
constinit Conversation& conversation = module_data_part.storage.object.conversation;

// Pointers to elements of the vectors, such as a skeleton body record, end with the old object, so
// none may be kept across this call.
void make_module_data_anew() {
    module_data_part.remake();
}
