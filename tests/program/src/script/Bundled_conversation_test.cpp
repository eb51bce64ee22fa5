// The bundled module's conversation talks through from greeting to farewell.
#include "script_test_support.h"

#include "platform/system/Path_resolver.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Conversation.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Module_folders.h"

#include <filesystem>
#include <memory>
#include <string>

namespace {

class Bundled_conversation : public Script_test {
  protected:
    void SetUp() override {
        Script_test::SetUp();
        previous_folder = std::filesystem::current_path();
        std::filesystem::current_path(SORV_DATA_DIR);
        platform::clear_path_cache();
        current_module_path = "Modules/Duzeza/";
        game_session().set_game(std::make_unique<Game>());
        current_game->factions = std::make_unique<Faction[]>(6);
        current_game->faction_count = 6;
        const char* const names[] = {"No Faction",     "Commoners",   "Salt Thieves",
                                     "Player Faction", "Reed League", "Salt Kin"};
        for (int f = 0; f < 6; ++f)
            current_game->factions[f].name = names[f];
        current_game->module_data_loaded = 1;
    }
    void TearDown() override {
        conversation.lines.clear();
        conversation.line_count = 0;
        current_module_path.clear();
        std::filesystem::current_path(previous_folder);
        platform::clear_path_cache();
        Script_test::TearDown();
    }
    std::filesystem::path previous_folder;
};

TEST_F(Bundled_conversation, GreetingFactionQuestionAnswerAndFarewell) {
    load_conversation_file();
    ASSERT_EQ(conversation.line_count, 12);
    EXPECT_NE(log_text().find("Loading dialogs..."), std::string::npos);

    conversation.start(6, -1, -1, 0, 1);
    EXPECT_EQ(conversation.get_current_text(), "Well met, traveller. The reeds have spoken of you.");
    // The question names each faction a traveller could meet; the empty faction and the player's own
    // are not asked about.
    ASSERT_EQ(conversation.collect_player_choices(), 10)
        << "one line per named faction, a goodbye and the five that open screens";
    const char* const asked[] = {"Commoners", "Salt Thieves", "Reed League", "Salt Kin"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(conversation.choice_text(i), (std::string("Tell me of the ") + asked[i] + ".").c_str());
    EXPECT_EQ(conversation.choice_text(4), "Another time.");
    // Her wares, her gear, an exchange of troops, her guards, her sheet: each asks for its screen; her
    // turn that follows (the screen takes it with the end code) asks whether there is anything else and
    // comes back to the same question. Her turn never takes one of the player's answers.
    current_game->troops = std::make_unique<Troop[]>(8); // Ilvara is troop 6
    current_game->troop_count = 8;
    const int screens[] = {4, 3, 5, 10, 12};
    for (int i = 0; i < 5; ++i) {
        conversation.choose_line(conversation.choices[5 + i]);
        EXPECT_EQ(conversation.end_code(), screens[i]) << conversation.choice_text(5 + i).c_str();
        conversation.take_partner_lines();
        EXPECT_EQ(conversation.get_current_text(), "Is there anything else?");
        EXPECT_EQ(conversation.state, 1);
        ASSERT_EQ(conversation.collect_player_choices(), 10);
        EXPECT_EQ(conversation.choice_text(4), "Another time.");
    }

    conversation.choose_line(conversation.choices[2]);
    EXPECT_EQ(conversation.end_code(), 0);
    conversation.take_partner_lines();
    EXPECT_EQ(conversation.get_current_text(), "They keep their own counsel, as we all do out here.");
    EXPECT_EQ(conversation.state, 4) << "the automatic line was taken on the way";
    ASSERT_EQ(conversation.collect_player_choices(), 1);
    conversation.choose_line(conversation.choices[0]);
    EXPECT_EQ(conversation.end_code(), 1);
}

} // namespace
