// Factions, skills, quests and info pages as the campaign files give them.
#include "Record_test_support.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Skill.h"

namespace {

// Each test reads into a Game of its own, but translations live in a global table and must be
// emptied, or they would replace texts in later tests.
class Campaign_records : public Data_test {
  protected:
    void TearDown() override {
        language_string_table.clear();
        Data_test::TearDown();
    }
    Game game;
};

TEST_F(Campaign_records, FactionsReadColourFactorRelationsAndNames) {
    Fixture_stream stream("factions.txt");
    read_factions(game, stream);
    ASSERT_EQ(game.faction_count, 3);
    const Faction& reed = game.factions[1];
    EXPECT_STREQ(reed.id.c_str(), "fac_reed_league");
    EXPECT_STREQ(reed.name.c_str(), "Reed League");
    EXPECT_EQ(static_cast<std::uint32_t>(reed.color), 0xFFCC0000u) << "alpha forced, other bytes kept";
    EXPECT_EQ(static_cast<std::uint32_t>(game.factions[2].color), 0xFF00FF00u);
    // A byte of 20 takes 20 hundredths off the full factor: 1 - 20 / 100 = 0.8.
    EXPECT_FLOAT_EQ(reed.factor, 0.8f) << "bits 8-15 = 20";
    EXPECT_FLOAT_EQ(game.factions[0].factor, 1.0f);
    // One relation per faction of the file.
    ASSERT_EQ(reed.relations.size(), 3u);
    EXPECT_FLOAT_EQ(reed.relations[1], 0.5f);
    EXPECT_FLOAT_EQ(reed.relations[2], -0.25f);
    ASSERT_EQ(reed.name_list.size(), 2u);
    // List entries keep their underscores, whereas the faction's own name above reads with a
    // space.
    EXPECT_STREQ(reed.name_list[1].c_str(), "Marsh_Warden");
    ASSERT_EQ(game.factions[2].name_list.size(), 1u);
}

TEST_F(Campaign_records, FactionLimitsAreFatal) {
    // No record follows the count, so the refusal has to come from the count itself, before any
    // faction is read. 128 is still allowed.
    Text_stream too_many("factionsfile version 1 129", "factions.txt");
    EXPECT_EQ(fatal_message([&] { read_factions(game, too_many); }),
              "factions.txt: Too Many Factions: 129 (Max should be 128)");
    // Not a count: neither zero factions nor "too many".
    for (const char* count : {"-1", "x12", "1.5"}) {
        Text_stream not_a_count(std::string("factionsfile version 1 ") + count, "factions.txt");
        EXPECT_EQ(fatal_message([&] { read_factions(game, not_a_count); }),
                  "Invalid count of factions in file factions.txt: not a number")
            << count;
    }
    // A name count the file cannot hold must not size the list.
    Text_stream names("factionsfile version 1 1 fac_a A 0 0 0.0 2000000000 x", "factions.txt");
    // One faction means one relation, the 0.0, so the next token is the name count. Only the start
    // of the message is compared.
    EXPECT_EQ(fatal_message([&] {
                  read_factions(game, names);
              }).rfind("Invalid count of faction fac_a in file factions.txt", 0),
              0u);
}

TEST_F(Campaign_records, ATruncatedFileKeepsItsMessageAndLogsTheRecordItEndedIn) {
    // With two factions each record needs two relations, so fac_a is complete with no names, while
    // fac_b stops after its first number.
    Text_stream cut("factionsfile version 1 2\nfac_a A 0 0 0.0 0.0 0\nfac_b B 0", "factions.txt");
    EXPECT_EQ(fatal_message([&] { read_factions(game, cut); }),
              "Unexpected End of File while reading file: factions.txt");
    // Records count from 0, so faction 1 is the second. Byte 56 is the length of the whole text:
    // 25 for the header line, 22 for fac_a and 9 for the cut record.
    EXPECT_NE(log_text().find("While reading faction 1 \"fac_b\" of factions.txt: line 3, byte 56"),
              std::string::npos)
        << log_text();
}

TEST_F(Campaign_records, SkillsFileShorterOrLongerThanTheTable) {
    Fixture_stream stream("skills.txt");
    read_skills(stream);
    EXPECT_STREQ(skills[1].id.c_str(), "skl_riding");
    EXPECT_STREQ(skills[1].description.c_str(), "Riding faster and on better horses.");
    EXPECT_EQ(skills[1].flags, 1u);
    EXPECT_EQ(skills[1].max_level, 8u);
    EXPECT_EQ(skills[1].current_max_level, 8u);
    // Entries the file does not reach are given set values, with level 0 and flag 256, so no skill
    // from an earlier file remains in them.
    for (int i = 3; i < skill_count; ++i) {
        EXPECT_EQ(skills[i].max_level, 0u);
        EXPECT_EQ(skills[i].current_max_level, 0u);
        EXPECT_EQ(skills[i].flags, 256u);
    }

    // 50 entries: the first 42 are read and the rest of the file stays unread.
    std::string text = "50";
    // Each entry is five tokens: id, name, flags, maximum level and description. The level cycles
    // through 0 to 10, so entry 41 has 41 % 11 = 8.
    for (int i = 0; i < 50; ++i)
        text += " skl_" + std::to_string(i) + " Name 0 " + std::to_string(i % 11) + " Text";
    Text_stream longer(text);
    read_skills(longer);
    EXPECT_EQ(skills[41].max_level, 41u % 11);
    // The next token being an id shows that the last entry read was consumed whole, its
    // description included.
    qorString next;
    longer.read_string(next);
    EXPECT_STREQ(next.c_str(), "skl_42");
}

TEST_F(Campaign_records, QuestsTakeTranslationsAndInfoPagesAreOptional) {
    // The key is the quest's id with "_text" added. It must be set before the read, which is when
    // translated_text is filled. The first quest has no such entry and keeps the file's text.
    language_string_table.set_text("qst_find_heron_text", "The heron waits by the ford.");
    Fixture_stream stream("quests.txt");
    read_quests(game, stream);
    ASSERT_EQ(game.quest_count, 2);
    EXPECT_STREQ(game.quests[0].translated_text.c_str(), "Bring salt to the reed villages.");
    EXPECT_STREQ(game.quests[0].translated_name.c_str(), "Deliver Salt");
    EXPECT_STREQ(game.quests[1].translated_text.c_str(), "The heron waits by the ford.");
    EXPECT_EQ(game.quests[1].flags, 3u);

    Fixture_stream pages("info_pages.txt");
    read_info_pages(game, &pages);
    ASSERT_EQ(game.info_page_count, 1);
    EXPECT_STREQ(game.info_pages[0].name.c_str(), "The Salt Roads");
    // A null stream stands for a module without the file. It must also drop the page read just
    // before, not leave it in place.
    read_info_pages(game, nullptr);
    EXPECT_EQ(game.info_page_count, 0);
}

} // namespace
