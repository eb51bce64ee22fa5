// Item kinds, item modifiers and the statistics of item instances.
#include "Record_test_support.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Troop.h"

#include <functional>

namespace {

// Indices into item_kinds, in the order in which the kinds stand in item_kinds.txt. If that order
// changes, this one must follow, or the tests look at the wrong records.
enum Kind { no_item, horse, arrows, helmet, sword, shield };

class Item_kinds : public Data_test {
  protected:
    // The kinds are read afresh for each test, because several tests change entries in place, such
    // as max_ammo or flags.
    void SetUp() override {
        Data_test::SetUp();
        Fixture_stream kinds("item_kinds.txt");
        read_item_kinds(kinds);
        Fixture_stream modifiers("item_modifiers.txt");
        read_item_modifiers(modifiers);
    }
    void TearDown() override {
        free_item_kinds();
        language_string_table.clear();
        Data_test::TearDown();
    }

    // The modifier goes in after the kind, because set_modifier refills the hit points to a
    // maximum that depends on both. A kind of -1 stands for no item.
    static Item make(int kind, int modifier = 0) {
        Item item;
        item.set_kind(kind);
        item.set_modifier(modifier);
        return item;
    }
    static std::string name_of(const Item& item) {
        char text[item_name_buffer_size];
        item.format_name(text);
        return text;
    }
};

TEST_F(Item_kinds, FileFieldsAreRead) {
    ASSERT_EQ(item_kind_count, 6);
    const Item_kind& k = item_kinds[sword];
    EXPECT_STREQ(k.id.c_str(), "itm_river_sword");
    EXPECT_STREQ(k.name.c_str(), "River Sword");
    EXPECT_STREQ(k.plural_name.c_str(), "River Swords");
    ASSERT_EQ(k.variation_count, 3);
    EXPECT_STREQ(k.variations[1].mesh_name.c_str(), "sword_river_display");
    // 9 is 1001 in binary, so bit 63 is set and the mask is negative when written as a signed
    // 64-bit number.
    EXPECT_EQ(k.variations[1].mask >> 60, 9u) << "a signed mask keeps its top bits";
    EXPECT_EQ(k.variations[2].mask, 32u);
    EXPECT_EQ(k.get_type(), item_type_one_handed);
    EXPECT_EQ(k.capabilities, 7u);
    EXPECT_EQ(k.price, 240);
    EXPECT_FLOAT_EQ(k.weight, 1.25f);
    EXPECT_EQ(k.abundance, 60);
    EXPECT_EQ(k.difficulty, 8);
    EXPECT_EQ(k.speed_rating, 98);
    EXPECT_EQ(k.weapon_length, 95);
    // 274 is 256 + 18: damage type 1 above the low eight bits and a base of 18 in them. The
    // statistics test relies on both parts.
    EXPECT_EQ(k.thrust_damage, 274);
    EXPECT_EQ(k.swing_damage, 25);
    EXPECT_EQ(k.faction_count, 2);
    EXPECT_EQ(k.factions[1], 2);
    EXPECT_FLOAT_EQ(k.price_factor, 1.0f);
    ASSERT_EQ(k.triggers.count, 1);
    EXPECT_FLOAT_EQ(k.triggers.triggers[0].interval, -50.0f);
    EXPECT_STREQ(k.triggers.triggers[0].block.name.c_str(), "Item itm_river_sword trigger no: 0");
    EXPECT_EQ(item_kinds[arrows].modifiers, 1ull << 42);
    EXPECT_STREQ(item_modifiers[42].name_format.c_str(), "Large Bag of %s");
}

TEST_F(Item_kinds, OlderVersionsLeaveOutFactionsAndTriggers) {
    // A version 1 record ends with its row of numbers. The word "next" stands where a later
    // version has the faction count, and reading it back shows that the record took nothing beyond
    // its end.
    Text_stream v1("itemsfile version 1 1 itm_a A As 0 1 0 5 0 1.0 100 0 0 0 0 0 0 0 0 0 0 0 next");
    read_item_kinds(v1);
    ASSERT_EQ(item_kind_count, 1);
    EXPECT_EQ(item_kinds[0].get_type(), item_type_horse);
    EXPECT_EQ(item_kinds[0].faction_count, 0);
    EXPECT_EQ(item_kinds[0].triggers.count, 0);
    qorString next;
    v1.read_string(next);
    EXPECT_STREQ(next.c_str(), "next");
}

TEST_F(Item_kinds, StatisticsWithModifiers) {
    Troop troop;
    troop.derived_values[troop_damage_type_bonus_1] = 4;
    troop.derived_values[troop_melee_speed_bonus] = 2;
    troop.derived_values[troop_horse_bonus] = 3;
    troop.derived_values[troop_accuracy_bonus] = 1;
    item_kinds[shield].difficulty = 0;
    // The plain sword thrusts for 18 of damage type 1, so troop_damage_type_bonus_1 of 4 makes 22.
    // Its swing of 25 is type 0, which that bonus does not touch, so it stays 25. Where the base
    // is 0, as in the body armour and shield difficulty cases, the modifier adds nothing.
    struct Case {
        const char* what;
        int kind;
        int modifier;
        // Holds member function pointers as well as lambdas; the lambdas serve the calls that need
        // arguments, such as the troop.
        std::function<int(const Item&)> value;
        int expected;
    } cases[] = {
        {"horse without hit points", horse, 0, &Item::get_max_hit_points, 100},
        {"lame horse", horse, 1, &Item::get_max_hit_points, 44},
        {"shield", shield, 5, &Item::get_max_hit_points, 94},
        {"helmet no hit points", helmet, 0, &Item::get_max_hit_points, 0},
        {"no item hit points", -1, 0, &Item::get_max_hit_points, 1},
        {"helmet armour not below 0", helmet, 1, &Item::get_head_armor, 0},
        {"reinforced helmet", helmet, 27, &Item::get_head_armor, 6},
        {"zero armour stays zero", helmet, 29, &Item::get_body_armor, 0},
        {"horse difficulty", horse, 36, &Item::get_difficulty, 10},
        {"sword difficulty", sword, 17, &Item::get_difficulty, 12},
        {"zero difficulty stays", shield, 17, &Item::get_difficulty, 0},
        {"swing", sword, 1, [](const Item& i) { return i.get_damage(false); }, 20},
        {"thrust", sword, 14, [](const Item& i) { return i.get_damage(true); }, 22},
        {"thrust with pierce bonus", sword, 0, [&](const Item& i) { return i.get_damage(true, &troop); }, 22},
        {"swing has no cut bonus", sword, 0, [&](const Item& i) { return i.get_damage(false, &troop); }, 25},
        {"speed", sword, 3, [&](const Item& i) { return i.get_speed_rating(&troop); }, 97},
        {"no item speed", -1, 0, [](const Item& i) { return i.get_speed_rating(); }, 100},
        {"accuracy default", arrows, 0, [&](const Item& i) { return i.get_accuracy(&troop); }, 100},
        {"charge", horse, 36, [&](const Item& i) { return i.get_charge(&troop); }, 14},
        {"horse speed", horse, 30, [&](const Item& i) { return i.get_horse_speed(&troop); }, 33},
        {"manoeuvre", horse, 31, [](const Item& i) { return i.get_maneuver(); }, 43},
        {"20 arrows, large bag", arrows, 42, &Item::get_max_quantity, 22},
        {"no stack bonus without it", arrows, 41, &Item::get_max_quantity, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value(make(c.kind, c.modifier)), c.expected) << c.what;
    // 20 arrows gained 2 from modifier 42. At that rate 5 would gain less than one, yet the result
    // is 6.
    item_kinds[arrows].max_ammo = 5;
    EXPECT_EQ(make(arrows, 42).get_max_quantity(), 6) << "at least one more";
}

TEST_F(Item_kinds, ChangesOfKindModifierAndQuantity) {
    Item horse_item = make(horse);
    EXPECT_EQ(horse_item.get_hit_points(), 100);
    horse_item.set_modifier(1);
    EXPECT_EQ(horse_item.get_modifier(), 1);
    EXPECT_EQ(horse_item.get_hit_points(), 44) << "refilled to the new maximum";
    const Item before = horse_item;
    // The whole word is compared, so the hit points must stay as well as the modifier. 42 is still
    // accepted, as the quiver below shows.
    horse_item.set_modifier(43);
    EXPECT_EQ(horse_item.word, before.word) << "43 is ignored";

    Item quiver = make(arrows, 42);
    // The result is 22 in both calls, the size of the stack and not what is left of it; the used
    // count is what moves, to 5 and then to its limit of 22.
    EXPECT_EQ(quiver.use_quantity(5), 22);
    EXPECT_EQ(quiver.get_used_count(), 5);
    EXPECT_EQ(quiver.use_quantity(40), 22);
    EXPECT_EQ(quiver.get_used_count(), 22) << "never more than the stack";
    quiver.refill(2);
    EXPECT_EQ(quiver.get_used_count(), 20);
    quiver.refill(30);
    EXPECT_EQ(quiver.get_used_count(), 0);
    EXPECT_EQ(quiver.get_modifier(), 42);

    Item first;
    // Filled with arbitrary bits so that the check shows set_kind clearing them.
    first.word = 0x12345678;
    first.set_kind(0);
    EXPECT_EQ(first.word, 0u) << "kind 0 gets no hit points or quantity";
}

TEST_F(Item_kinds, VariationsByModifierAndTag) {
    // Modifier 5 picks the variation whose mask is 32, which is 1 << 5. Modifier 6 finds no such
    // bit and falls back to the first variation.
    EXPECT_STREQ(make(sword, 5).get_mesh_name().c_str(), "sword_river_fine");
    EXPECT_STREQ(make(sword, 6).get_mesh_name().c_str(), "sword_river") << "no bit: the first candidate";
    EXPECT_STREQ(make(sword, 0).get_mesh_name().c_str(), "sword_river");
    // The tag in the top four bits must match as a whole: 9 includes the bit of 1, yet asking the
    // sword for tag 1 gives an empty name.
    EXPECT_STREQ(make(sword).get_tagged_mesh_name(9ull << 60).c_str(), "sword_river_display");
    EXPECT_STREQ(make(sword).get_tagged_mesh_name(1ull << 60).c_str(), "");
    EXPECT_STREQ(make(arrows).get_tagged_mesh_name(1ull << 60).c_str(), "arrows_reed_bag");
    EXPECT_STREQ(make(no_item).get_mesh_name().c_str(), "itm_no_item") << "no variation: the id";
    Item invalid;
    // Written directly to get an index past the six kinds loaded; each look-up answers with a
    // fixed text.
    invalid.kind = 99;
    EXPECT_STREQ(invalid.get_mesh_name().c_str(), "Error: Invalid item");
    EXPECT_STREQ(invalid.get_tagged_mesh_name(0).c_str(), "");
}

TEST_F(Item_kinds, NamesWithModifierFormats) {
    EXPECT_EQ(name_of(Item()), "ERROR: INVALID ITEM");
    EXPECT_EQ(name_of(make(sword)), "River Sword");
    EXPECT_EQ(name_of(make(sword, 1)), "Cracked River Sword");
    // A format stored under the modifier's key replaces the one read from the file. Underscores in
    // a stored name show as spaces.
    language_string_table.set_text("imod_cracked", "Split %s");
    language_string_table.set_text("itm_river_sword", "Ford_Blade");
    EXPECT_EQ(name_of(make(sword, 1)), "Split Ford Blade");
    // Only the first %s takes the name. The second one and %n are copied as they stand, so the
    // format asks for no argument that was not passed.
    language_string_table.set_text("imod_rusty", "%s of %s %n");
    EXPECT_EQ(name_of(make(sword, 2)), "Ford Blade of %s %n") << "stray conversions print as text";
    // The name is cut so that the terminator still has the last byte of the buffer.
    language_string_table.set_text("itm_river_sword", std::string(200, 'x').c_str());
    EXPECT_EQ(name_of(make(sword, 1)).size(), static_cast<std::size_t>(item_name_buffer_size - 1));
}

TEST_F(Item_kinds, KindQueries) {
    const Item_kind& s = item_kinds[sword];
    int attribute = 0;
    int skill = 0;
    s.get_requirement(attribute, skill);
    EXPECT_EQ(attribute, 0);
    EXPECT_EQ(skill, -1);
    item_kinds[horse].get_requirement(attribute, skill);
    EXPECT_EQ(skill, 24);
    EXPECT_EQ(s.get_wield_bone(), 19);
    EXPECT_EQ(item_kinds[shield].get_wield_bone(), 12);
    EXPECT_EQ(s.get_weapon_proficiency(false), 0);
    EXPECT_TRUE(s.is_melee_weapon() && s.is_weapon() && !s.is_ranged_weapon());
    EXPECT_TRUE(item_kinds[arrows].is_ammo() && item_kinds[arrows].uses_up_quantity());
    EXPECT_TRUE(item_kinds[shield].uses_up_quantity());
    EXPECT_FALSE(item_kinds[no_item].has_untagged_variation());
    EXPECT_FLOAT_EQ(s.get_length_m(), 0.95f);
    EXPECT_FLOAT_EQ(item_kinds[helmet].get_length_m(), 1.0f);

    EXPECT_EQ(s.find_matching_ammo_kind(), -1);
    // This is the entry s refers to, turned into a bow so that the search has ammunition to find.
    // A bow is held at bone 14; the 2 placed from bit 8 up then moves it to 19.
    item_kinds[sword].flags = item_type_bow;
    EXPECT_EQ(item_kinds[sword].find_matching_ammo_kind(), arrows);
    EXPECT_EQ(item_kinds[sword].get_wield_bone(), 14);
    item_kinds[sword].flags = item_type_bow | (2 << 8);
    EXPECT_EQ(item_kinds[sword].get_wield_bone(), 19) << "the override wins";

    // The second argument is no fallback result: the helmet is found with 3 or 0 passed, and an
    // unknown id gives 0 although 3 was passed.
    EXPECT_EQ(find_item_kind_by_id("itm_salt_helmet", helmet), helmet);
    EXPECT_EQ(find_item_kind_by_id("itm_salt_helmet", 0), helmet);
    EXPECT_EQ(find_item_kind_by_id("itm_missing", 3), 0);
}

TEST_F(Item_kinds, CountsThatAddressArraysAreChecked) {
    // All 17 meshes and masks follow, so the count brings the error and not an early end of the
    // text. The message shows the name with a space for the underscore.
    std::string many = "itemsfile version 3 1 itm_bad Bad_Kind Bad_Kinds 17";
    for (int i = 0; i < 17; ++i)
        many += " mesh 0";
    Text_stream variations(many + " 1 0 1 0 1.0 100 0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(fatal_message([&] { read_item_kinds(variations); }),
              "Error too many variation on mesh Bad Kind");

    // With no variations the reader gets as far as the faction count, where 17 is one over the
    // range. The second argument of Text_stream is the file name that the message quotes.
    std::string factions =
        "itemsfile version 3 1 itm_bad Bad Bads 0 1 0 1 0 1.0 100 0 0 0 0 0 0 0 0 0 0 0 17";
    for (int i = 0; i < 17; ++i)
        factions += " 1";
    Text_stream faction_list(factions + " 0", "item_kinds1.txt");
    EXPECT_EQ(fatal_message([&] { read_item_kinds(faction_list); }),
              "Faction count 17 of item kind itm_bad in file item_kinds1.txt is out of range (0-16)");
}

} // namespace
