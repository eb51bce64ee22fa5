// The module tables outside the campaign: menus, mission and party templates, scene props,
// particle systems, map icons, tableaus, presentations, strings, module meshes and actions, with
// the engine codes bound after their tables.
#include "Record_test_support.h"
#include "program/src/script/Opcodes.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/String_tables.h"
#include "program/src/data/Tableau_material_table.h"

#include <climits>

namespace {

using Module_tables = Data_test;

TEST_F(Module_tables, MenusWithTheirItemsAndBlocks) {
    Fixture_stream stream("menus.txt");
    read_game_menus(stream);
    ASSERT_EQ(game_menu_count, 2);
    const Game_menu& start = game_menus[0];
    EXPECT_STREQ(start.text.c_str(), "Welcome to the marsh.");
    EXPECT_STREQ(start.mesh_name.c_str(), "none");
    // A block is named from its kind and the record's id, here the menu id start_game_0. The item
    // blocks below add the item id as well, so a script error can be traced to one menu item.
    EXPECT_EQ(start.operations.count, 1);
    EXPECT_STREQ(start.operations.name.c_str(), "Game menu start_game_0");
    ASSERT_EQ(start.item_count, 3);
    const Game_menu_item& rest = start.items[1];
    EXPECT_STREQ(rest.text.c_str(), "Rest a while.");
    EXPECT_STREQ(rest.door_text.c_str(), "Wake early");
    EXPECT_EQ(rest.conditions.count, 1);
    EXPECT_EQ(rest.consequences.count, 0);
    EXPECT_STREQ(rest.conditions.name.c_str(), "menu start_game_0 item mno_rest condition");
    // The consequence block has no operations, yet it still carries its name, so a name alone does
    // not show that a block has anything to run.
    EXPECT_STREQ(rest.consequences.name.c_str(), "menu start_game_0 item mno_rest consequence");
    EXPECT_EQ(start.items[0].consequences.operations[0].opcode(), op_jump_to_menu);
    // INT64_MIN cast to an unsigned 64-bit value is 2^63: the highest bit set and the rest clear.
    // A reader that went through a 32-bit or a saturating unsigned parse would lose that bit.
    EXPECT_EQ(game_menus[1].flags, static_cast<std::uint64_t>(INT64_MIN)) << "flags are signed in the file";
    EXPECT_EQ(game_menus[1].item_count, 0);
    // A menu without items keeps a null item pointer, so item_count has to be tested before items
    // is indexed.
    EXPECT_EQ(game_menus[1].items, nullptr);
}

TEST_F(Module_tables, MissionTemplateGroupsAndOverrides) {
    Fixture_stream stream("mission_templates.txt");
    read_mission_templates(stream);
    ASSERT_EQ(mission_template_count, 1);
    const Mission_template& t = mission_templates[0];
    EXPECT_EQ(t.flags, 8u);
    EXPECT_EQ(t.type, 2u);
    EXPECT_STREQ(t.description.c_str(), "Walk the streets of the town.");
    ASSERT_EQ(t.group_count, 3);
    // Three different values, 1, 2 and 3, show that the flag words land in their own fields; equal
    // values would hide a swap.
    const Mission_template_group& first = t.groups[0];
    EXPECT_EQ(first.flags_a, 1u);
    EXPECT_EQ(first.flags_b, 2u);
    EXPECT_EQ(first.flags_c, 3u);
    EXPECT_EQ(first.troop_count, 1u);
    EXPECT_EQ(t.groups[1].entry_point, 127) << "200 clamps to the last of the 128 entry points";
    EXPECT_EQ(t.groups[2].entry_point, 0) << "-3 clamps to 0";
    const Mission_template_group& g = t.groups[1];
    // A group holds its overrides twice, as read and as a current copy. After loading, both copies
    // and both counts agree.
    EXPECT_EQ(g.override_count, 2);
    EXPECT_EQ(g.current_override_count, 2);
    EXPECT_EQ(g.current_flags_b, 16u);
    EXPECT_EQ(g.overrides[0], 4);
    EXPECT_EQ(g.current_overrides[1], 1);
    // Two overrides were read, so slots 2 and up hold -1 in both arrays. The filler has to be -1
    // because 0 could pass for a real override value.
    for (int i = 2; i < max_item_overrides; ++i) {
        EXPECT_EQ(g.overrides[i], -1);
        EXPECT_EQ(g.current_overrides[i], -1);
    }
    ASSERT_EQ(t.triggers.count, 1);
    // The clock is set on the trigger list and also on the rearm timer inside the trigger;
    // checking one would not prove the other.
    EXPECT_EQ(t.triggers.clock, mission_clock);
    EXPECT_EQ(t.triggers.triggers[0].rearm_timer.clock_index, mission_clock);
    EXPECT_STREQ(t.triggers.triggers[0].consequences.name.c_str(),
                 "Mission Template town_visit trigger no: 0 consequences");

    // After the description x, 1 announces a single group, five zeros fill its leading fields and
    // 11 is its override count, one more than the ten slots a group has. The final 0 is the
    // trigger count.
    Text_stream eleven("missionsfile version 1 1 mt mt 0 0 x 1 0 0 0 0 0 11 1 2 3 4 5 6 7 8 9 10 11 0");
    EXPECT_EQ(fatal_message([&] { read_mission_templates(eleven); }),
              "Too many item overrides: 11 (max: 10)");

    // 129 groups are one more than the limit. Each takes six tokens, the last being an override
    // count of 0, so the text is otherwise well formed and the group count is the one thing to
    // refuse.
    std::string many = "missionsfile version 1 1 mt_big mt 0 0 x 129";
    for (int i = 0; i < 129; ++i)
        many += " 0 0 0 0 1 0";
    many += " 0";
    Text_stream big(many.c_str());
    EXPECT_EQ(fatal_message([&] { read_mission_templates(big); }),
              "Too many spawn records in mission template mt_big: 129 (max: 128)");
}

// A trigger's intervals become clock ticks: one too large for them is refused where it is read, naming
// the file and the record; "once" (100,000,000) and event ids are intervals modules use.
TEST_F(Module_tables, TriggerIntervalsTooLargeForTheClockNameTheirFileAndRecord) {
    // The three numbers of a case are the check interval, the delay and the rearm interval. The
    // refused cases put the oversized value in a different place each time, so the message must
    // name the right one. An empty error marks intervals that must load.
    struct Case {
        const char* intervals;
        const char* error;
    } cases[] = {
        {"1e30 0 0", "Invalid check interval 1e+30 of Mission Template mt_huge trigger no: 0 in file "
                     "mission_templates.txt: it must lie within -1e+12 and 1e+12"},
        {"0 -3e15 0", "Invalid delay -3e+15 of Mission Template mt_huge trigger no: 0 in file "
                      "mission_templates.txt: it must lie within -1e+12 and 1e+12"},
        {"0 0 2e13", "Invalid rearm interval 2e+13 of Mission Template mt_huge trigger no: 0 in file "
                     "mission_templates.txt: it must lie within -1e+12 and 1e+12"},
        {"-19 0 100000000", ""},
        {"0.5 1.0 100000000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intervals);
        // The text has 0 groups and 1 trigger, then the intervals under test, then two zero counts
        // that leave the trigger's conditions and consequences empty. The second argument is the
        // file name that the error has to repeat.
        Text_stream file(std::string("missionsfile version 1 1 mt_huge mt 0 0 x 0 1 ") + c.intervals + " 0 0",
                         "mission_templates.txt");
        EXPECT_EQ(fatal_message([&] { read_mission_templates(file); }), c.error);
    }
    // The random phase of a new game stays within the clock (the sanitised build stops on an overflow).
    Text_stream file("missionsfile version 1 1 mt_long mt 0 0 x 0 1 1e12 0 0 0 0", "mission_templates.txt");
    // 1e12 is the bound itself and is accepted. This read is not wrapped in fatal_message, as no
    // refusal is expected.
    read_mission_templates(file);
    // There is no expectation after this call: the test is that it runs to its end with the
    // largest check interval a file may hold.
    mission_templates[0].triggers.triggers[0].randomize_phase();
}

TEST_F(Module_tables, PartyTemplatesWithEmptyStacks) {
    Fixture_stream stream("party_templates.txt");
    read_party_templates(stream);
    ASSERT_EQ(party_template_count, 2);
    const Party_template& patrol = party_templates[0];
    EXPECT_STREQ(patrol.name.c_str(), "Reed Patrol");
    EXPECT_EQ(patrol.flags, 4101u);
    EXPECT_EQ(patrol.faction, 1u);
    EXPECT_EQ(patrol.ai_weights, 85u);
    EXPECT_EQ(patrol.stacks[0].troop, 1);
    EXPECT_EQ(patrol.stacks[0].max_count, 6);
    EXPECT_EQ(patrol.stacks[1].flags, 1);
    // The patrol fills two stacks. The rest are marked by troop -1, since 0 is a valid troop
    // index, and their minimum count is 0.
    for (int s = 2; s < party_template_stack_count; ++s) {
        EXPECT_EQ(patrol.stacks[s].troop, -1);
        EXPECT_EQ(patrol.stacks[s].min_count, 0);
    }
    // An empty stack takes one token in the file where a filled one takes several. Reading a full
    // stack's worth of numbers after -1 would swallow the tokens that follow, and 7 would not
    // arrive here.
    EXPECT_EQ(party_templates[1].party_word, 7u) << "six single -1 tokens before it";
    EXPECT_EQ(party_templates[1].created_count, 0);
}

TEST_F(Module_tables, ScenePropsHitPointsUseTimesAndBounds) {
    Fixture_stream stream("scene_props.txt");
    read_scene_prop_kinds(stream);
    ASSERT_EQ(scene_prop_kind_count, 3);
    const Scene_prop_kind& hut = scene_prop_kinds[0];
    // A prop written with 0 hit points gets 100, while the 250 and 40 of the other two kinds pass
    // through unchanged.
    EXPECT_EQ(hut.hit_points, 100u) << "0 in the file";
    EXPECT_FLOAT_EQ(hut.radius, 0.1f);
    EXPECT_FLOAT_EQ(hut.center[0], 0.0f);
    EXPECT_FLOAT_EQ(hut.factors[3], 1.0f);
    const Scene_prop_kind& gate = scene_prop_kinds[1];
    EXPECT_EQ(gate.hit_points, 250u);
    // The call passes 10 and gets 3, so the answer comes from the prop kind and does not echo the
    // argument.
    EXPECT_FLOAT_EQ(gate.get_use_time(10.0f), 3.0f);
    ASSERT_EQ(gate.triggers.count, 1);
    EXPECT_EQ(gate.triggers.triggers[0].clock, mission_clock);
    EXPECT_STREQ(gate.triggers.triggers[0].block.name.c_str(), "Mission object spr_salt_gate trigger no: 0");
    EXPECT_EQ(scene_prop_kinds[2].hit_points, 40u);
}

TEST_F(Module_tables, ParticleSystemsAndTheirEngineCodes) {
    Fixture_stream stream("particle_systems.txt");
    // The particle reader starts after the file header, so the header has to be consumed first.
    // presentation_table.read and tableau_material_table.read take it themselves.
    read_module_file_header(stream);
    particle_system_table.read(stream);
    ASSERT_EQ(particle_system_table.count, 2);
    const Particle_system_kind& blood = particle_system_table.kinds[0];
    EXPECT_EQ(blood.flags, 3u);
    EXPECT_STREQ(blood.mesh_name.c_str(), "prt_blood");
    EXPECT_FLOAT_EQ(blood.emission_rate, 50.0f);
    EXPECT_FLOAT_EQ(blood.turbulence_strength, 0.3f);
    EXPECT_FLOAT_EQ(blood.channels[0][0].time, 0.1f);
    EXPECT_FLOAT_EQ(blood.channels[0][1].value, 0.0f);
    EXPECT_FLOAT_EQ(blood.channels[4][1].value, 0.1f);
    EXPECT_FLOAT_EQ(blood.emitter_box[2], 0.2f);
    EXPECT_FLOAT_EQ(blood.emitter_velocity[2], 1.5f);
    EXPECT_FLOAT_EQ(blood.emitter_spread, 0.2f);
    // The two rotation speeds are pi and minus half pi: in radians, a half turn and a quarter turn
    // the other way.
    EXPECT_FLOAT_EQ(blood.rotation_speed, 3.1415927f);
    EXPECT_FLOAT_EQ(blood.rotation_damping, 0.5f);
    EXPECT_FLOAT_EQ(particle_system_table.kinds[1].rotation_speed, -1.5707964f);

    // engine_codes is indexed by the engine's code and holds a position in the table: code 2 finds
    // record 0, and -1 marks a code whose name the module does not define.
    EXPECT_EQ(particle_system_table.engine_codes[2], 0);
    EXPECT_EQ(particle_system_table.engine_codes[0], -1);
    EXPECT_EQ(particle_system_table.engine_codes[10], -1);
    const std::string log = log_text();
    const std::string rain = "WARNING: UNABLE TO MAP Particle System CODE: psys_game_rain\n";
    // The second search starts one character after the first hit, so it succeeds only if the
    // warning was logged twice.
    const std::size_t first = log.find(rain);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(rain, first + 1), std::string::npos) << "codes 0 and 10 both warn";
    // The newline in the searched text keeps a warning about a longer name that begins with
    // psys_game_blood from matching.
    EXPECT_EQ(log.find("CODE: psys_game_blood\n"), std::string::npos);
}

TEST_F(Module_tables, EngineCodesBindTheFirstExactName) {
    // Records 0 and 2 share a name and record 1 differs from the wanted name in case alone, so one
    // text tests both rules of the lookup.
    Text_stream stream("presentationsfile version 1 3 prsnt_game_start 0 0 0 PRSNT_GAME_ESCAPE 0 0 0 "
                       "prsnt_game_start 0 0 0");
    presentation_table.read(stream);
    EXPECT_EQ(presentation_table.engine_codes[0], 0) << "duplicates bind the first";
    EXPECT_EQ(presentation_table.engine_codes[1], -1) << "names compare with case";
    EXPECT_NE(log_text().find("WARNING: UNABLE TO MAP GAME PRESENTATION CODE: prsnt_game_escape\n"),
              std::string::npos);
    // A reload rebinds from the new table.
    Text_stream again("presentationsfile version 1 1 prsnt_game_escape 0 0 0");
    presentation_table.read(again);
    // Code 0 was bound to index 0 by the first read. Had that binding survived, it would now point
    // at prsnt_game_escape, which has taken index 0.
    EXPECT_EQ(presentation_table.engine_codes[0], -1);
    EXPECT_EQ(presentation_table.engine_codes[1], 0);
}

TEST_F(Module_tables, MapIconsNeedTheirKindWord) {
    Fixture_stream stream("map_icons.txt");
    read_map_icons(stream);
    ASSERT_EQ(map_icon_count, 2);
    const Map_icon& player = map_icons[0];
    EXPECT_STREQ(player.mesh_name.c_str(), "map_rider");
    EXPECT_FLOAT_EQ(player.scale, 0.2f);
    EXPECT_EQ(player.sound, 3);
    EXPECT_FLOAT_EQ(player.offset[2], 0.15f);
    EXPECT_EQ(map_icons[1].sound, -1);
    EXPECT_EQ(map_icons[1].triggers.clock, mission_clock);
    EXPECT_STREQ(map_icons[1].triggers.triggers[0].block.name.c_str(), "Map icon icon_town trigger no: 0");

    // The count is 0, so there is no record to fail on and the refusal must come from the first
    // word. The message opens with the name given to the stream.
    Text_stream wrong("map_icon_file version 1 0", "map_icons.txt");
    EXPECT_EQ(fatal_message([&] { read_map_icons(wrong); }), "map_icons.txt: Invalid Map Icons File!");
}

TEST_F(Module_tables, TableauMaterialsInThousandths) {
    Fixture_stream stream("tableau_materials.txt");
    tableau_material_table.read(stream);
    ASSERT_EQ(tableau_material_table.count, 2);
    const Tableau_material& sheet = tableau_material_table.materials[0];
    EXPECT_EQ(sheet.width, 512u);
    EXPECT_EQ(sheet.height, 256u);
    // -0.5 and 0.5 are -500 and 500 thousandths. The quotient has to be taken in floating point,
    // as an integer division would turn both into 0.
    EXPECT_FLOAT_EQ(sheet.rectangle[0], -0.5f);
    EXPECT_FLOAT_EQ(sheet.rectangle[3], 0.5f);
    EXPECT_EQ(sheet.operations.count, 1);
    EXPECT_STREQ(sheet.operations.name.c_str(), "Tableau material tab_game_character_sheet");
    const Tableau_material& heraldry = tableau_material_table.materials[1];
    EXPECT_EQ(heraldry.index, 1);
    // Reading leaves the material pointer null; a user of the table must not expect a material
    // right after loading.
    EXPECT_EQ(heraldry.material, nullptr);
    EXPECT_FLOAT_EQ(heraldry.rectangle[3], 0.75f);
    EXPECT_EQ(tableau_material_table.engine_codes[0], 0);
    EXPECT_EQ(tableau_material_table.engine_codes[4], -1);
    EXPECT_NE(log_text().find("WARNING: UNABLE TO MAP GAME TABLEAU CODE: tab_game_profile_window\n"),
              std::string::npos);
    // The table is a global, so the test empties it and does not leave its records to the tests
    // that run later.
    tableau_material_table.destroy();
    EXPECT_EQ(tableau_material_table.count, 0);
}

TEST_F(Module_tables, PresentationsStringsAndModuleMeshes) {
    Fixture_stream presentations("presentations.txt");
    presentation_table.read(presentations);
    ASSERT_EQ(presentation_table.count, 2);
    EXPECT_EQ(presentation_table.presentations[0].mesh, 3u);
    EXPECT_EQ(presentation_table.presentations[0].triggers.clock, mission_clock);
    EXPECT_EQ(presentation_table.presentations[1].flags, 1u);
    EXPECT_EQ(presentation_table.engine_codes[0], 0);

    Fixture_stream strings("strings.txt");
    read_module_file_header(strings);
    string_tables.read_strings(strings);
    ASSERT_EQ(string_tables.game_string_count, 2);
    EXPECT_STREQ(string_tables.game_strings[1].id.c_str(), "str_welcome");
    // The tag chooses the table and the number is the index within it. The {s1} field comes back
    // unexpanded, so filling it in is a separate step.
    EXPECT_STREQ(string_tables.get_text(1, tag_game_string).c_str(), "Welcome to {s1}.");
    Fixture_stream quick("quick_strings.txt");
    string_tables.read_quick_strings(quick);
    EXPECT_STREQ(string_tables.get_text(0, tag_quick_string).c_str(), "Ride out");

    Fixture_stream meshes("meshes.txt");
    module_mesh_table.read(meshes);
    ASSERT_EQ(module_mesh_table.count, 3);
    const Module_mesh& banner = module_mesh_table.meshes[0];
    EXPECT_EQ(banner.flags, 1u);
    EXPECT_STREQ(banner.resource_name.c_str(), "banner_cloth");
    EXPECT_FLOAT_EQ(banner.position[2], 0.2f);
    EXPECT_FLOAT_EQ(banner.rotation[2], 45.0f);
    EXPECT_FLOAT_EQ(banner.scale[2], 0.5f);
    // The lookup returns the first match, compares with case and answers -1 for a name it does not
    // find, so its result must be tested before it is used as an index.
    EXPECT_EQ(find_module_mesh("mesh_banner"), 0) << "the first of two";
    EXPECT_EQ(find_module_mesh("mesh_compass"), 1);
    EXPECT_EQ(find_module_mesh("Mesh_compass"), -1);

    // Pointers and counts are cleared together: a count left at 2 over a null array would send a
    // later reader through a null pointer.
    string_tables.game_strings.reset();
    string_tables.quick_strings.reset();
    string_tables.game_string_count = 0;
    string_tables.quick_string_count = 0;
    module_mesh_table.destroy();
}

TEST_F(Module_tables, ActionPrioritiesAndBlendValues) {
    Fixture_stream stream("actions.txt");
    action_set.read(stream);
    ASSERT_EQ(action_set.count, 2);
    const Animation_action& stand = action_set.actions[0];
    // The priority is the top byte of the flags: 0x05000000 >> 24 is 5. For 0x00FFFFFF that byte
    // is 0, and the action gets 100 instead.
    EXPECT_EQ(stand.priority, 5) << "flags 0x05000000";
    EXPECT_EQ(action_set.actions[1].priority, 100) << "flags 0x00FFFFFF";
    EXPECT_EQ(action_set.actions[1].master_flags, 3);
    ASSERT_EQ(stand.sequence_count, 1);
    const Action_sequence& s = stand.sequences[0];
    EXPECT_FLOAT_EQ(s.duration, 2.0f);
    EXPECT_EQ(s.end_frame, 60u);
    EXPECT_EQ(s.sequence_flags, 16);
    // Blend values are fractions of 255, so 128 gives about 0.502 and 255 gives 1. The value -1
    // lies outside that range and cannot be mistaken for a fraction.
    const float expected[4] = {-1.0f, 128.0f / 255.0f, 1.0f, -1.0f};
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(s.blend_values[k], expected[k]) << k;
    EXPECT_FLOAT_EQ(s.displacement[2], 0.1f);
    const Action_sequence& last = action_set.actions[1].sequences[1];
    EXPECT_FLOAT_EQ(last.blend_values[3], 1.0f);
    EXPECT_FLOAT_EQ(last.blend_values[0], -1.0f);
    EXPECT_FLOAT_EQ(last.value, 0.25f);

    // The sequence count of 4,000,000,000 does not fit a signed 32-bit integer, where it would
    // wrap to -294,967,296. It has to be refused before it sizes an array.
    Text_stream huge("1 a 0 0 4000000000 1.0");
    // rfind with position 0 looks for the text at the very start. An empty message, meaning no
    // failure, gives npos and so fails the test too.
    EXPECT_EQ(
        fatal_message([&] { action_set.read(huge); }).rfind("Invalid count of sequences of action a", 0), 0u);
}

} // namespace
