// Troop records: reading both file versions, the derived values and the troop rules.
#include "Record_test_support.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "qor/core/qorClock.h"
#include "program/src/services/Null_providers.h"
#include "tests/support/Service_reset.h"
#include "tests/support/Achievement_store.h"

#include <optional>
#include <vector>

namespace {

// Reads troop records from fixture files and from text built in place, then tries the rules for
// skills, hit points, proficiencies, starting points and equipment on them or on bare Troop
// objects. The Kind values are the positions of the item kinds in the fixture file, so the two
// must be kept in the same order. SetUp reads the item kinds and sets skill limits, the faction
// count and the random seed before any troop is read, because the reader checks or draws against
// them.
enum Kind { no_item, horse, arrows, helmet, sword, shield };

// Several expected numbers depend on the limits and the seed set here, so a change in SetUp can
// alter results in tests that look unrelated.
class Troops : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        Fixture_stream kinds("item_kinds.txt");
        read_item_kinds(kinds);
        for (int i = 0; i < skill_count; ++i) {
            skills[i].clear();
            skills[i].max_level = 5;
        }
        // These four skills go up to 10 and the others stop at 5, which lets the tests tell the
        // two limits apart.
        for (int s : {skill_inventory_management, skill_riding, skill_weapon_master, skill_ironflesh})
            skills[s].max_level = 10;
        // Just the count is needed: it makes factions 0 to 2 valid when troops are read.
        game.faction_count = 3;
        Random_seed = 12345;
        achievements.emplace();
    }
    // Skills, item kinds, achievements and random generators outlive the fixture, so they are put
    // back for the next test.
    void TearDown() override {
        achievements.reset();
        free_item_kinds();
        for (Skill& skill : skills)
            skill.clear();
        reset_random_generators();
        Data_test::TearDown();
    }
    void read(const char* fixture) {
        Fixture_stream stream(fixture);
        read_troops(game, stream);
    }
    static Item item_of(int kind) {
        Item item;
        item.set_kind(kind);
        return item;
    }

    Game game;
    std::optional<Test_achievement_store> achievements;
};

TEST_F(Troops, VersionOneRecords) {
    read("troops_v1.txt");
    ASSERT_EQ(game.troop_count, 2);
    const Troop& player = game.troops[0];
    EXPECT_STREQ(player.id.c_str(), "trp_player");
    EXPECT_STREQ(player.third_text.c_str(), "0");
    EXPECT_EQ(player.level, 1) << "level 0 reads as 1";
    EXPECT_EQ(player.experience, 287) << "0 + floor(r x 600) from seed 12345";
    // Strength 5, two points for each of the 3 ironflesh levels, and a base of 35 make 46.
    EXPECT_FLOAT_EQ(player.hit_points, 5 + 2 * 3 + 35);
    EXPECT_FLOAT_EQ(player.proficiencies[6], 70.0f);
    EXPECT_EQ(player.face_codes[1][3], 8u);
    EXPECT_EQ(player.face_codes[2][0], 0u) << "two face codes only";

    const Troop& spearman = game.troops[1];
    EXPECT_STREQ(spearman.name.c_str(), "Reed Spearman");
    EXPECT_STREQ(spearman.plural_name.c_str(), "Reed Spearmen");
    EXPECT_EQ(spearman.faction, 1);
    EXPECT_EQ(spearman.upgrade_troop_1, 1);
    EXPECT_EQ(spearman.level, 3);
    // The draws come from one sequence in record order, so reordering the records or adding a draw
    // before this one changes the number. Here the draw adds 198 to 1360.
    EXPECT_EQ(spearman.experience, 1558) << "1360 + floor(r x 936), the next draw";
    EXPECT_EQ(spearman.inventory[1].kind, arrows);
    EXPECT_EQ(spearman.inventory[1].get_modifier(), 42);
    EXPECT_EQ(spearman.inventory[2].kind, -1);
    EXPECT_EQ(spearman.face_codes[3][3], 16u);
    // The records fill the inventory, and the equipment slots start out empty.
    for (const Item& slot : spearman.equipment)
        EXPECT_EQ(slot.kind, -1);
    EXPECT_EQ(spearman.get_inventory_capacity(), 90);
}

TEST_F(Troops, VersionTwoRecords) {
    // Must come before the read, because the hit points are worked out from the capped skill while
    // the record is being read: 12 + 4 + 35 = 51.
    skills[skill_ironflesh].max_level = 2;
    read("troops_v2.txt");
    ASSERT_EQ(game.troop_count, 3);
    const Troop& captain = game.troops[0];
    EXPECT_STREQ(captain.third_text.c_str(), "Captain_of_the_Salt_Roads");
    EXPECT_TRUE(captain.is_hero());
    EXPECT_EQ(captain.site_and_entry, 65537u);
    EXPECT_EQ(captain.record_word, 7u);
    EXPECT_EQ(captain.upgrade_troop_1, 2);
    EXPECT_EQ(captain.level, 61);
    // The experience is drawn between the level's own threshold and the next one, so the upper
    // bound is exclusive.
    EXPECT_GE(captain.experience, troop_level_experience[61]);
    EXPECT_LT(captain.experience, troop_level_experience[62]);
    EXPECT_FLOAT_EQ(captain.hit_points, 12 + 2 * 2 + 35) << "skill 36 capped at its maximum";
    EXPECT_EQ(captain.inventory[2].kind, no_item) << "kind 0 is a real index";
    EXPECT_EQ(captain.get_skill_level(skill_inventory_management), 3);
    EXPECT_EQ(captain.get_inventory_capacity(), 48);
    game.troops[0].set_skill(skill_inventory_management, 10);
    EXPECT_EQ(game.troops[0].get_inventory_capacity(), 96);
}

TEST_F(Troops, ValuesThatAddressArraysAreChecked) {
    // 64 empty entries, each a kind of -1 and a modifier of 0.
    const std::string inventory = [] {
        std::string s;
        for (int i = 0; i < 64; ++i)
            s += " -1 0";
        return s;
    }();
    // Builds a file with a single troop. Of the six words, the fourth is the faction and the fifth
    // the first upgrade troop; four attributes of 5 and the level come after the items.
    const auto troop = [&](const char* words, const char* items, const char* level) {
        return std::string("troopsfile version 1 1 trp_x X Xs ") + words + items + " 5 5 5 5 " + level +
               " 0 0 0 0 0 0 0 0 0 0 0 0 0 2 1 2 3 4 5 6 7 8";
    };
    // Each message names the valid range, which follows from the tables: three factions give 0-2,
    // one troop in the file gives 0-0, and six item kinds give 0-5. In the last case substr(5)
    // cuts off the first empty entry, which is five characters long, so that the bad item takes
    // its place and the entry count stays right.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {troop("0 0 0 0 0 0", inventory.c_str(), "63"),
         "Level 63 of troop trp_x in file troops.txt is out of range (0-62)"},
        {troop("0 0 0 3 0 0", inventory.c_str(), "1"),
         "Faction 3 of troop trp_x in file troops.txt is out of range (0-2)"},
        {troop("0 0 0 0 1 0", inventory.c_str(), "1"),
         "Upgrade troop 1 of troop trp_x in file troops.txt is out of range (0-0)"},
        {troop("0 0 0 0 0 0", (" 6 0" + inventory.substr(5)).c_str(), "1"),
         "Item kind 6 of troop trp_x in file troops.txt is out of range (0-5)"},
    };
    for (const auto& c : cases) {
        Text_stream stream(c.text, "troops.txt");
        EXPECT_EQ(fatal_message([&] { read_troops(game, stream); }), c.message);
    }
    // The highest values allowed, faction 2 and level 62, must pass without a message.
    Text_stream fine(troop("0 0 0 2 0 0", inventory.c_str(), "62"), "troops.txt");
    EXPECT_EQ(fatal_message([&] { read_troops(game, fine); }), "");
    // Level 62 is the top because its draw needs entry 63 of the table as the upper end.
    EXPECT_LE(game.troops[0].experience, troop_level_experience[63]);
}

TEST_F(Troops, SkillsAttributesAndHitPoints) {
    Troop troop;
    troop.attributes[0] = 10;
    troop.hit_points = 45;
    troop.set_skill(skill_ironflesh, 3);
    EXPECT_EQ(troop.get_skill_level(skill_ironflesh), 3);
    // Setting the skill moves the hit points by two for each level gained: 45 + 2 x 3 = 51.
    EXPECT_FLOAT_EQ(troop.hit_points, 51);
    troop.set_skill(skill_ironflesh, 15);
    EXPECT_EQ(troop.get_skill_level(skill_ironflesh), 10) << "clamped to the maximum";
    // The gain follows the clamped level, not the requested 15: from 3 to 10 is 7 levels, so 51 +
    // 14 = 65.
    EXPECT_FLOAT_EQ(troop.hit_points, 65);
    troop.set_attribute(0, 4);
    // Lowering strength cuts the hit points to the new maximum, 4 + 20 + 35 = 59.
    EXPECT_FLOAT_EQ(troop.hit_points, 59) << "capped at strength + 2 x ironflesh + 35";
    troop.set_attribute(1, 130);
    EXPECT_EQ(troop.attributes[1], 100);
    troop.set_skill(3, 9);
    EXPECT_EQ(troop.get_skill_level(3), 5);
    EXPECT_EQ(troop.get_raw_skill(3), 5);
}

TEST_F(Troops, SkillLevelWithTheGameScriptModifier) {
    read("troops_v1.txt");
    // Lowered after the read, so the stored level 3 stays as it is and there is room for just one
    // more.
    skills[skill_ironflesh].max_level = 4;
    EXPECT_EQ(game.get_troop_skill_level(0, skill_ironflesh, true), 3) << "no script: no modifier";
    struct Modifier : Null_game_script_service {
        std::int64_t value = 2;
        std::int64_t skill_modifier(int, int) override { return value; }
    };
    // Static because the program context keeps referring to it after the test body ends. For the
    // same reason the value is set again before use.
    static Modifier modifier;
    modifier.value = 2;
    program_context().set_game_scripts(modifier);
    EXPECT_EQ(game.get_troop_skill_level(0, skill_ironflesh, false), 3);
    // 3 + 2 = 5 is cut to the maximum of 4; without the modifier flag the call above still gives
    // 3.
    EXPECT_EQ(game.get_troop_skill_level(0, skill_ironflesh, true), 4) << "capped at the maximum";
    modifier.value = -9;
    // 3 - 9 would be negative and stops at 0. Below, troop 5 is past the two troops read and gives
    // 0 as well.
    EXPECT_EQ(game.get_troop_skill_level(0, skill_ironflesh, true), 0);
    EXPECT_EQ(game.get_troop_skill_level(5, skill_ironflesh, true), 0);
}

TEST_F(Troops, ProficiencyGain) {
    Troop troop;
    troop.proficiencies[2] = 100;
    troop.add_proficiency(2, 10);
    EXPECT_NEAR(troop.proficiencies[2], 101.7843f, 1e-3f);
    troop.proficiencies[0] = 999;
    // However large the gain, a proficiency stops at 1000.
    troop.add_proficiency(0, 1e6f);
    EXPECT_FLOAT_EQ(troop.proficiencies[0], 1000.0f);
    EXPECT_TRUE(Test_achievement_store::unlocked().empty()) << "already past 250";
    troop.set_skill(skill_weapon_master, 10); // limit 460
    troop.proficiencies[1] = 249;
    troop.add_proficiency(1, 50); // 249 + 100 x 70/319 x 0.65^4
    EXPECT_NEAR(troop.proficiencies[1], 252.917f, 1e-2f);
    // This one starts above 250, so it must not unlock the achievement a second time.
    troop.add_proficiency(1, 50);
    troop.proficiencies[5] = 240;
    troop.add_proficiency(5, 200);
    troop.proficiencies[2] = 240;
    troop.add_proficiency(2, 200);
    EXPECT_EQ(Test_achievement_store::unlocked(), (std::vector<int>{20, 21}))
        << "once per crossing; polearms unlock nothing";
    troop.proficiencies[4] = 300;
    troop.add_proficiency(4, 10);
    // The gain shrinks by 0.65 for each threshold passed: 20 x 70 / 370 x 0.65^5 = 0.439.
    EXPECT_NEAR(troop.proficiencies[4], 300.43903f, 1e-3f) << "five thresholds passed";
}

TEST_F(Troops, RandomisedPointsAtCampaignStart) {
    Troop troop;
    troop.level = 1;
    troop.attributes[0] = 5;
    troop.attributes[1] = 5;
    troop.attributes[2] = 4;
    troop.attributes[3] = 4;
    troop.randomize_points();
    // The attributes start at 18 in total and three points are handed out at level 1, along with
    // four skill points.
    EXPECT_EQ(troop.attributes[0] + troop.attributes[1] + troop.attributes[2] + troop.attributes[3], 21);
    int skill_sum = 0;
    for (int s = 0; s < skill_count; ++s)
        skill_sum += troop.get_skill_level(s);
    EXPECT_EQ(skill_sum, 4);
    EXPECT_EQ(troop.attribute_points, 0);
    EXPECT_EQ(troop.skill_points, 0);

    // Nothing left to raise: the loop gives up and keeps the points.
    for (Skill& skill : skills)
        skill.max_level = 0;
    Troop stuck;
    stuck.level = 5;
    stuck.attributes[0] = 30;
    stuck.randomize_points();
    // Skill points cannot be placed with every maximum at 0, so 8 remain, while the attributes
    // still have room and take all of theirs.
    EXPECT_EQ(stuck.skill_points, 8);
    EXPECT_EQ(stuck.attribute_points, 0);
}

TEST_F(Troops, EquipmentSlotsAndChoices) {
    Troop soldier;
    // Slots 0 to 3 take weapons, arrows and shields, 4 the helmet, and 8 and 9 the horse. The
    // soldier is not a hero, and the sword fits without its strength being set.
    const struct {
        int kind;
        int slot;
        bool fits;
    } slots[] = {{sword, 0, true},  {arrows, 3, true},  {shield, 1, true},
                 {helmet, 4, true}, {helmet, 5, false}, {horse, 8, true},
                 {horse, 9, true},  {sword, 8, false},  {sword, 10, false}};
    for (const auto& c : slots)
        EXPECT_EQ(soldier.can_equip_in_slot(item_of(c.kind), c.slot), c.fits) << c.kind << " in " << c.slot;

    Troop hero;
    hero.flags = troop_flag_hero;
    hero.attributes[0] = 7;
    EXPECT_FALSE(hero.can_equip_in_slot(item_of(sword), 0)) << "difficulty 8 above strength 7";
    // The bonus counts towards the check: 7 + 1 meets the sword's difficulty of 8.
    hero.derived_values[troop_strength_check_bonus] = 1;
    EXPECT_TRUE(hero.can_equip_in_slot(item_of(sword), 0));

    // A hero takes the most valuable fitting entry; the displaced item goes to the first free entry.
    hero.set_skill(26, 2); // the shield's difficulty
    hero.inventory[0] = item_of(shield);
    hero.inventory[1] = item_of(sword);
    hero.inventory[2] = item_of(helmet);
    hero.equipment[0] = item_of(arrows);
    // -1 in the first place accepts any type. After a real type it adds nothing, as the bow search
    // below shows by finding no match.
    const int any[3] = {-1, 0, 0};
    // The helmet in entry 2 is passed over because it does not fit slot 0, and the sword is worth
    // more than the shield.
    EXPECT_EQ(hero.choose_inventory_item(1, 0, 0, 0, any, false), 1);
    const int shields_only[3] = {item_type_shield, item_type_shield, item_type_shield};
    EXPECT_EQ(hero.choose_inventory_item(1, 0, 0, 0, shields_only, false), 0);
    const int bows[3] = {item_type_bow, -1, -1};
    EXPECT_EQ(hero.choose_inventory_item(1, 0, 0, 0, bows, true), -1);
    EXPECT_EQ(hero.choose_inventory_item(1, 0, 0, 0x4, shields_only, true), -1) << "excluded flag bits";
    EXPECT_EQ(hero.choose_inventory_item(1, 0, 0x4, 0, any, false), 0) << "required flag bits";
    ASSERT_TRUE(hero.equip_from_inventory(1, 0, 0, 0, any, false));
    EXPECT_EQ(hero.equipment[0].kind, sword);
    EXPECT_EQ(hero.inventory[1].kind, -1);
    // The arrows land in entry 3, not in entry 1 that the sword has just left: the free entry
    // counts as the first one empty before the swap.
    EXPECT_EQ(hero.inventory[3].kind, arrows);

    // A soldier draws per entry from (kind x 3 + seed x 157 + 7): with seed 4 neither entry passes
    // 1.7 / (2 + 3), with seed 0 the sword does.
    soldier.inventory[0] = item_of(shield);
    soldier.inventory[1] = item_of(sword);
    // The draw depends on the item kind and the seed alone, so a soldier makes the same choice
    // every time. For the sword, kind 4, the number is 12 + 628 + 7 = 647 with seed 4 and 12 + 0 +
    // 7 = 19 with seed 0.
    EXPECT_EQ(soldier.choose_inventory_item(4, 0, 0, 0, any, false), -1);
    EXPECT_EQ(soldier.choose_inventory_item(0, 0, 0, 0, any, false), 1);

    // With a full inventory the displaced item takes the vacated entry.
    Troop full;
    // Fills exactly as many entries as the troop may use, so that no free one is left for the
    // displaced arrows.
    for (int i = 0; i < full.get_inventory_capacity(); ++i)
        full.inventory[i] = item_of(shield);
    full.inventory[7] = item_of(sword);
    full.equipment[0] = item_of(arrows);
    const int swords[3] = {item_type_one_handed, -1, -1};
    ASSERT_TRUE(full.equip_from_inventory(3, 0, 0, 0, swords, true));
    EXPECT_EQ(full.equipment[0].kind, sword);
    EXPECT_EQ(full.inventory[7].kind, arrows);
}

} // namespace
