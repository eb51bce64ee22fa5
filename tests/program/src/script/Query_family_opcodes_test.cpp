// The string register, campaign query, item kind and face key families run as blocks through the
// virtual machine on a small game with language texts: what each row stores, which draws it takes,
// and that a failed check reports and changes nothing.
#include "program/src/services/Null_providers.h"
#include "program/src/data/Game_session.h"
#include "script_test_support.h"

#include "program/src/data/Conversation.h"
#include "program/src/data/Face_code.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Info_page.h"
#include "program/src/data/Trade_price_record.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"

#include <cmath>
#include <memory>

namespace {

// Builds a small campaign by hand and checks what script rows read from it or write back. SetUp
// fills the current game with troops, quests, factions and parties, fills the global item kinds
// and party templates, and installs a fake mission; tests adjust a few fields, run a block and
// read script registers, string registers and the engine log. Rows that draw random numbers are
// checked by setting Random_seed and comparing it afterwards. Much of this state is global, so
// TearDown must undo it, and two table tests rebuild the fixture for each case.
constexpr int troop_count = 8;
constexpr int kind_count = 4;

// Agents of a fake mission: 0 a soldier of troop 2, 1 a horse of kind 1, 2 another soldier of troop 2,
// 3 a soldier of troop 5 with an odd face seed.
struct Fake_agent {
    // -1 for the horse, which has no troop; the agent name row then takes the name of its item
    // kind.
    int troop;
    int horse_kind;
    // Only its parity matters to the face test: an odd seed picks face codes 3 and 4 when they are
    // set, an even one codes 1 and 2.
    int seed;
};
// The position in the list is the agent id. Troop 2 appears twice, at 0 and 2, so that finding the
// last agent of a troop differs from finding the first.
constexpr Fake_agent fake_agents[] = {{2, -1, -1}, {-1, 1, -1}, {2, -1, 4}, {5, -1, 7}};
// Kept outside the mission so that the service can hand out its address and a test can read what a
// script wrote through it.
float fake_script_value = 0.0f;
bool fake_mission = true;

// Troops 0-7: the player (a hero), recruits (1, upgrading to 2 then 3), a guard (7); party 0 is the
// main party, parties 1 and 2 come from template 1, party 3 from template 0.
// Four fake agents in a mission on scene 6, or no mission at all.
class Fake_mission : public Null_mission_service {
  public:
    int agent_count() override { return fake_mission ? 4 : 0; }
    bool is_agent_in_use(int) override { return fake_mission; }
    // No range check here: the id must be 0 to 3. The rows check ids against the agent count
    // first, as the reported agent id 4 shows.
    int agent_troop(int a) override { return fake_agents[a].troop; }
    int agent_horse_item_kind(int a) override { return fake_agents[a].horse_kind; }
    void agent_face(int a, int& skin, int& seed) override {
        skin = 0;
        seed = fake_agents[a].seed;
    }
    // Searches from the highest id down, so troop 2 gives agent 2 and not agent 0. The answer is
    // -1 when no agent has the troop.
    int last_agent_of_troop(int troop) override {
        for (int a = 3; a >= 0; --a)
            if (fake_agents[a].troop == troop) return a;
        return -1;
    }
    int mission_scene() override { return fake_mission ? 6 : -1; }
    // A null pointer tells the rows that there is no mission; they then leave their destination
    // alone.
    float* mission_script_value() override { return fake_mission ? &fake_script_value : nullptr; }
};

class Query_families : public Script_test {
  protected:
    Fake_mission fake;

    void SetUp() override {
        Script_test::SetUp();
        // The random generators and the campaign clock outlive a test, so both start from the same
        // state each time and random picks can be repeated.
        reset_random_generators();
        Clocks[campaign_clock] = 0;
        // The session takes over the game, and from here on it is reached through current_game.
        game_session().set_game(std::make_unique<Game>());
        Game& game = *current_game;
        game.troops = std::make_unique<Troop[]>(troop_count);
        game.troop_count = troop_count;
        for (int t = 0; t < troop_count; ++t) {
            Troop& troop = game.troops[t];
            troop.name = ("Troop" + std::to_string(t)).c_str();
            troop.plural_name = ("Troops" + std::to_string(t)).c_str();
            troop.id = ("trp_" + std::to_string(t)).c_str();
            troop.level = 10;
        }
        game.troops[7].name = "Guard";
        game.troops[0].flags = troop_flag_hero;
        // The upgrade chain is 1 to 2 to 3 and ends there, so no number of upgrade steps can lead
        // past troop 3.
        game.troops[1].upgrade_troop_1 = 2;
        game.troops[2].upgrade_troop_1 = 3;
        game.quests = std::make_unique<Quest[]>(3);
        game.quest_count = 3;
        game.quests[0].name = "Carry the salt";
        game.quests[0].id = "qst_salt";
        game.quests[0].translated_name = "Carry the salt";
        // Quest 0 stays without this flag. The partner and random quest rows treat repeatable
        // quests differently, so both kinds are needed.
        game.quests[1].flags = quest_flag_repeatable;
        game.quests[2].flags = quest_flag_repeatable;
        game.factions = std::make_unique<Faction[]>(3);
        game.faction_count = 3;
        for (int f = 0; f < 3; ++f) {
            // Each row of relations needs one entry per faction before an entry can be set, as
            // happens for faction 0 below.
            game.factions[f].relations.assign(3, 0.0f);
            game.factions[f].name = ("Faction" + std::to_string(f)).c_str();
            game.factions[f].id = ("fac_" + std::to_string(f)).c_str();
        }
        // Chosen to lie between two whole numbers: times 100 it is -25.5, which the relation row
        // stores as -26.
        game.factions[0].relations[1] = -0.255f;
        game.info_pages = std::make_unique<Info_page[]>(1);
        game.info_page_count = 1;
        game.info_pages[0].text = "About {reg3} bridges";
        game.info_pages[0].id = "ip_bridges";
        game.module_data_loaded = 1;
        item_kinds = std::make_unique<Item_kind[]>(kind_count);
        item_kind_count = kind_count;
        for (int k = 0; k < kind_count; ++k) {
            item_kinds[k].name = ("Kind" + std::to_string(k)).c_str();
            item_kinds[k].plural_name = ("Kinds" + std::to_string(k)).c_str();
            item_kinds[k].id = ("itm_" + std::to_string(k)).c_str();
        }
        party_templates = std::make_unique<Party_template[]>(2);
        party_template_count = 2;
        // Three different counts, so that a row reading the wrong counter gives a wrong number.
        party_templates[1].created_count = 4;
        party_templates[1].removed_count = 2;
        party_templates[1].emptied_count = 1;
        // The first party created gets id 0 and the three made below get 1 to 3. Tests use these
        // ids as literals, so the order of creation must stay.
        game.main_party_id = game.create_party();
        Party& main = game.parties.get(game.main_party_id);
        // The player, five recruits and three prisoners of troop 2 make 9 people in three stacks:
        // 0 is the player, 1 the recruits and 2 the prisoners.
        main.add_troops(game, 0, 1, 0, 0, true);
        main.add_troops(game, 1, 5, 0, 0, true);
        main.add_troops(game, 2, 3, 1, 0, true);
        // The template numbers for parties 1, 2 and 3 in turn, so template 1 has two parties and
        // template 0 one. Each party holds two men of troop 4.
        for (int t : {1, 1, 0}) {
            const int id = game.create_party();
            game.parties.get(id).party_template = t;
            game.parties.get(id).add_troops(game, 4, 2, 0, 0, true);
        }
        // The conversation is a global outside the game. The value -1 stands for no partner and no
        // override.
        conversation.partner_troop = -1;
        conversation.partner_agent = -1;
        conversation.speaker_override = -1;
        conversation.speaker_agent_override = -1;
        fake_mission = true;
        fake_script_value = 0.0f;
        program_context().set_mission(fake);
    }
    void TearDown() override {
        // Item kinds and party templates are globals, not part of the game. The counts go to 0
        // together with the arrays, so that an id check cannot accept an index into a released
        // array.
        item_kinds.reset();
        item_kind_count = 0;
        party_templates.reset();
        party_template_count = 0;
        // Translations left behind would replace the stored names in whatever test runs next.
        language_string_table.clear();
        conversation.partner_troop = -1;
        conversation.partner_agent = -1;
        conversation.speaker_override = -1;
        conversation.speaker_agent_override = -1;
        module_settings.show_party_ids_instead_of_names = 0;
        Clocks[campaign_clock] = 0;
        Script_test::TearDown();
    }
    // Rows that report an invalid id still answer true; false comes from conditions and from a
    // random party search that finds nothing. Failures therefore have to be checked through the
    // log and the registers.
    static bool run(const std::vector<Op>& ops) {
        Statement_block block;
        load_ops(block, ops);
        return block.run(0);
    }
    static std::string sreg(int n) { return game_session().string_registers[n].c_str(); }
    static Game& game() { return *current_game; }
};

// ---- String registers

TEST_F(Query_families, StringRowsStoreNamesTextsAndLinks) {
    // Translations are looked up by id: the bare id for a name, with _pl for a plural and with
    // _text for an info page. Kind 2 gets only a plural, so its singular falls back on the stored
    // name.
    language_string_table.set_text("trp_1", "Recruit");
    language_string_table.set_text("trp_1_pl", "Recruits");
    language_string_table.set_text("itm_2_pl", "Spears");
    language_string_table.set_text("fac_1", "The Marsh");
    language_string_table.set_text("ip_bridges_text", "Of {reg3} bridges");
    language_string_table.set_text("qst_salt", "Salt for {reg3}");
    // A custom name wins over a translation, so the text set on the next line must not appear.
    game().troops[4].custom_name = 1;
    language_string_table.set_text("trp_4", "Not shown");
    game().factions[2].custom_name = 1;
    language_string_table.set_text("fac_2", "Not shown");
    game().parties.get(1).name = "Bandits";
    game().parties.get(1).string_id = "p_bandits";
    skills[3].name = "Riding";
    skills[3].description = "Rides {reg3}";
    skills[3].id = "skl_riding";
    game_session().registers[3] = 4;
    // The table also shows which rows fill in {reg3}: quest and info page texts do, whereas the
    // page link and the skill description keep the token as written. A count of 1 or less takes
    // the singular name, even -5.
    const struct {
        Op op;
        const char* expected; // register 2 afterwards
    } cases[] = {
        {{op_store_troop_name, {2, 1}}, "Recruit"},
        {{op_store_troop_name, {2, 3}}, "Troop3"}, // no translation: the stored name
        {{op_store_troop_name, {2, 4}}, "Troop4"}, // renamed in play
        {{op_store_troop_plural_name, {2, 1}}, "Recruits"},
        {{op_store_troop_name_for_count, {2, 1, -5}}, "Recruit"},
        {{op_store_troop_name_for_count, {2, 1, 1}}, "Recruit"},
        {{op_store_troop_name_for_count, {2, 1, 2}}, "Recruits"},
        {{op_store_item_kind_name, {2, 2}}, "Kind2"},
        {{op_store_item_kind_plural_name, {2, 2}}, "Spears"},
        {{op_store_item_kind_name_for_count, {2, 2, 0}}, "Kind2"},
        {{op_store_item_kind_name_for_count, {2, 2, 3}}, "Spears"},
        {{op_store_party_name, {2, 1}}, "Bandits"},
        {{op_store_faction_name, {2, 1}}, "The Marsh"},
        {{op_store_faction_name, {2, 2}}, "Faction2"},
        {{op_store_quest_text, {2, 0}}, "Salt for 4"},
        {{op_store_info_page_text, {2, 0}}, "Of 4 bridges"},
        {{op_store_troop_link, {2, 7}}, "<trp=7>Guard</>"},
        {{op_store_party_link, {2, 1}}, "<p=1>Bandits</>"},
        {{op_store_faction_link, {2, 1}}, "<fac=1>The Marsh</>"},
        {{op_store_quest_link, {2, 0}}, "<qst=0>Carry the salt</>"},
        {{op_store_info_page_link, {2, 0}}, "<ip=0>Of {reg3} bridges</>"},
        {{op_store_skill_name, {2, 3}}, "Riding"},
        {{op_store_skill_description, {2, 3}}, "Rides {reg3}"},
        {{op_store_skill_name, {2, 42}}, "old"}, // outside 0-41: nothing
        {{op_store_date_text, {2, -1}}, "old"},  // negative hours: nothing
        {{op_set_string_register, {2, 5}}, "Count 4"},
        {{op_copy_string_register, {2, 5}}, "Count 4"},
        {{op_clear_string_register, {2}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        // Also the expected result of rows that store nothing. Register 5 is refilled as well, so
        // each case starts from the same template.
        game_session().string_registers[2] = "old";
        game_session().string_registers[5] = "Count {reg3}";
        EXPECT_TRUE(run({c.op}));
        EXPECT_EQ(sreg(2), c.expected);
    }
    // A store into a register that held a longer text read part way: the new text, read from its start.
    const Op stores[] = {{op_set_string_register, {2, 5}},
                         {op_copy_string_register, {2, 5}},
                         {op_copy_string_register, {2, 6}}};
    for (const Op& op : stores) {
        SCOPED_TRACE(op.word);
        game_session().string_registers[2] = std::string(300, 'o').c_str();
        // Position 250 lies far beyond the end of the 7 characters of the new text. If a store
        // kept the old cursor, the next read would start past that end.
        game_session().string_registers[2].cursor = 250;
        game_session().string_registers[5] = "Count {reg3}";
        game_session().string_registers[6] = "plain";
        EXPECT_TRUE(run({op}));
        EXPECT_EQ(sreg(2), op.operands[1] == 5 ? "Count 4" : "plain");
        EXPECT_EQ(game_session().string_registers[2].cursor, 0);
    }
    // Source and destination are one register here, so the old text must remain readable until the
    // expanded one is complete.
    EXPECT_TRUE(run({{op_copy_string_register, {5, 5}}})); // a template onto itself
    EXPECT_EQ(sreg(5), "Count 4");
    module_settings.show_party_ids_instead_of_names = 1;
    EXPECT_TRUE(run({{op_store_party_name, {2, 1}}}));
    EXPECT_EQ(sreg(2), "p_bandits");
    // Nothing above may log anything, including the skill id outside the range and the negative
    // hours, which are ignored silently.
    EXPECT_EQ(log_text(), "");
}

TEST_F(Query_families, EmptyTestEncodingAndTheFormatterOfTextSlots) {
    game_session().string_registers[4] = "x";
    EXPECT_FALSE(run({{op_string_register_empty, {4}}}));
    EXPECT_TRUE(run({{op_clear_string_register, {4}}, {op_string_register_empty, {4}}}));

    game_session().string_registers[4] = "a b&c";
    EXPECT_TRUE(run({{op_url_encode_string_register, {4}}}));
    // The space becomes %20 and the ampersand %26, while the letters stay as they are.
    EXPECT_EQ(sreg(4), "a%20b%26c");

    game().group_names[3] = "100%% of %s and %d";
    EXPECT_TRUE(run({{op_store_game_text_slot, {4, 3}}}));
    // The text passes through the formatter, which turns the doubled percent sign into one, but no
    // arguments are given and so %s and %d stay as plain text.
    EXPECT_EQ(sreg(4), "100% of %s and %d");
    game_session().string_registers[4] = "kept";
    EXPECT_TRUE(run({{op_store_game_text_slot, {4, 9}}, {op_store_game_text_slot, {4, -1}}}));
    EXPECT_EQ(sreg(4), "kept");
    EXPECT_EQ(log_text(), "");
    // Written back from a string register; a slot outside 0-8 or a bad register changes nothing.
    game_session().string_registers[5] = "Reed village";
    game().group_names[2] = "before";
    game().group_names[8] = "before";
    // Slot 8 is the last valid one and lies next to the refused 9, so it would show a write that
    // went through an off-by-one check. Neither bad slot logs anything.
    EXPECT_TRUE(run({{op_set_game_text_slot, {3, 5}},
                     {op_set_game_text_slot, {9, 5}},
                     {op_set_game_text_slot, {-1, 5}}}));
    EXPECT_STREQ(game().group_names[3].c_str(), "Reed village");
    EXPECT_STREQ(game().group_names[8].c_str(), "before");
    EXPECT_EQ(log_text(), "");
    // Unlike a bad slot, a bad string register is reported: register_count is one past the last
    // id.
    EXPECT_TRUE(run({{op_set_game_text_slot, {2, register_count}}}));
    EXPECT_NE(log_text().find("Invalid String Register ID"), std::string::npos);
    EXPECT_STREQ(game().group_names[2].c_str(), "before");
}

TEST_F(Query_families, DateTextComesFromTheGameScript) {
    // Script 0 (bound to game_get_date_text) writes its two parameters' sum into the result string
    // through a register and the string row.
    define_scripts({{{op_store_parameter_1, {reg(3)}},
                     {op_store_parameter_2, {reg(4)}},
                     {op_add, {reg(3), reg(4)}},
                     {op_set_result_string, {6}}}});
    // The token is filled when the script's last row runs. By then register 3 holds the sum of
    // both parameters, 50 hours and 2 whole days.
    game_session().string_registers[6] = "Day {reg3}";
    script_table.game_script_codes[19] = 0;
    EXPECT_TRUE(run({{op_store_date_text, {2, 50}}}));
    EXPECT_EQ(sreg(2), "Day 52"); // 50 / 24 + 50
    // Unbinds the script again, so that no later date text runs it.
    script_table.game_script_codes[19] = -1;
}

TEST_F(Query_families, AgentNamesAndSessionTexts) {
    // Agent 0 is a soldier of troop 2 and takes the troop's name; agent 1 is the horse and takes
    // that of item kind 1.
    EXPECT_TRUE(run({{op_store_agent_name, {2, 0}}}));
    EXPECT_EQ(sreg(2), "Troop2");
    EXPECT_TRUE(run({{op_store_agent_name, {2, 1}}}));
    EXPECT_EQ(sreg(2), "Kind1");

    // A server whose player 3 is Arni.
    struct Hall_network : Null_network_service {
        int network_role() override { return 2; }
        bool is_player_active(int p) override { return p == 3; }
        std::string player_name(int) override { return "Arni"; }
        std::string server_password() override { return "secret"; }
        std::string server_name() override { return "Marsh Hall"; }
        std::string welcome_text() override { return "Welcome"; }
    };
    // Static, so that the service outlives the test body while the program context refers to it.
    static Hall_network hall;
    program_context().set_network(hall);
    EXPECT_TRUE(run({{op_store_player_name, {2, 3}},
                     {op_store_server_password, {3}},
                     {op_store_server_name, {4}},
                     {op_store_welcome_text, {5}}}));
    EXPECT_EQ(sreg(2), "Arni");
    EXPECT_EQ(sreg(3), "secret");
    EXPECT_EQ(sreg(4), "Marsh Hall");
    EXPECT_EQ(sreg(5), "Welcome");
    // The script may read the password into a register, but running the rows must not write it to
    // the log.
    EXPECT_EQ(log_text().find("secret"), std::string::npos);
    game_session().string_registers[2] = "kept";
    EXPECT_TRUE(run({{op_store_player_name, {2, 4}}}));
    EXPECT_EQ(sreg(2), "kept");
    // Player 4 is not active. This is logged as a warning, not an error, and the register keeps
    // its text.
    EXPECT_NE(log_text().find("SCRIPT WARNING ON OPCODE 2350: Invalid Player ID: 4"), std::string::npos);
}

TEST_F(Query_families, StringRowsReportInvalidIdsAndKeepTheRegister) {
    // Each id is just outside its range or negative: 8 troops, 4 item kinds, 3 factions, 3 quests,
    // 1 info page and 128 registers. The exact wording counts too: for a bad source,
    // op_set_string_register names a string register but op_copy_string_register just a register.
    const struct {
        Op op;
        const char* message;
    } cases[] = {
        {{op_string_register_empty, {128}}, "Invalid Register ID: 128"},
        {{op_clear_string_register, {-1}}, "Invalid Register ID: -1"},
        {{op_set_string_register, {2, 200}}, "Invalid String Register ID: 200"},
        {{op_copy_string_register, {2, 128}}, "Invalid Register ID: 128"},
        {{op_store_troop_name, {2, 8}}, "Invalid Troop ID: 8"},
        {{op_store_troop_plural_name, {128, 1}}, "Invalid Register ID: 128"},
        {{op_store_troop_name_for_count, {2, -1, 1}}, "Invalid Troop ID: -1"},
        {{op_store_item_kind_name, {2, 4}}, "Invalid Item Kind ID: 4"},
        {{op_store_item_kind_plural_name, {2, -1}}, "Invalid Item Kind ID: -1"},
        {{op_store_item_kind_name_for_count, {2, 9, 1}}, "Invalid Item Kind ID: 9"},
        {{op_store_party_name, {2, 9}}, "Invalid Party ID: 9"},
        {{op_store_agent_name, {2, 4}}, "Invalid Agent ID: 4"},
        {{op_store_faction_name, {2, 3}}, "Invalid Faction ID: 3"},
        {{op_store_quest_text, {2, 3}}, "Invalid Quest ID: 3"},
        {{op_store_info_page_text, {2, 1}}, "Invalid Info_page ID: 1"},
        {{op_store_date_text, {128, 5}}, "Invalid Register ID: 128"},
        {{op_store_troop_link, {2, 8}}, "Invalid Troop ID: 8"},
        {{op_store_party_link, {2, -2}}, "Invalid Party ID: -2"},
        {{op_store_faction_link, {2, 5}}, "Invalid Faction ID: 5"},
        {{op_store_quest_link, {2, -1}}, "Invalid Quest ID: -1"},
        {{op_store_info_page_link, {2, 2}}, "Invalid Info_page ID: 2"},
        {{op_store_game_text_slot, {-3, 0}}, "Invalid Register ID: -3"},
        {{op_store_server_password, {128}}, "Invalid Register ID: 128"},
        {{op_store_server_name, {128}}, "Invalid Register ID: 128"},
        {{op_store_welcome_text, {128}}, "Invalid Register ID: 128"},
        {{op_url_encode_string_register, {128}}, "Invalid Register ID: 128"},
        {{op_store_skill_name, {128, 1}}, "Invalid Register ID: 128"},
        {{op_store_skill_description, {128, 1}}, "Invalid Register ID: 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        // Clears the log for each case, so that a message left by an earlier row cannot satisfy
        // the search.
        Engine_log.reset();
        game_session().string_registers[2] = "old";
        EXPECT_TRUE(run({c.op}));
        // Searching for the opcode together with the message ties the report to the row under
        // test.
        EXPECT_NE(log_text().find(std::to_string(c.op.word) + ": " + c.message), std::string::npos)
            << log_text();
        EXPECT_EQ(sreg(2), "old");
    }
}

// ---- Troop, party, quest and conversation queries

TEST_F(Query_families, TroopAndPartyQueriesStoreTheirFields) {
    Troop& recruit = game().troops[1];
    recruit.money = 250;
    recruit.attributes[0] = 12;
    recruit.attributes[2] = 9;
    // A proficiency is cut, not rounded: 87.9 is stored as 87.
    recruit.proficiencies[6] = 87.9f;
    recruit.faction = 2;
    recruit.level = 3;
    recruit.hit_points = static_cast<float>(recruit.get_max_hit_points());
    // Two occupied slots reduce the free inventory by 2. Kind 2 lies both here and in the
    // equipment, and the item count row adds the two places up to 2.
    recruit.inventory[0].kind = 2;
    recruit.inventory[1].kind = 3;
    recruit.equipment[4].kind = 2;
    Party& bandits = game().parties.get(1);
    bandits.faction = 1;
    bandits.default_behaviour = 3;
    bandits.default_target = 2;
    bandits.default_point[0] = 5.0f;
    bandits.default_point[1] = 7.0f;
    bandits.behaviour = 4;
    bandits.behaviour_target = 3;
    // Party 0 has not been moved from the origin, so the distance is the 3-4-5 triangle's 5.
    bandits.position[0] = 3.0f;
    bandits.position[1] = 4.0f;
    // Three prisoners beside the two members separate the rows: the troop total is 5, the member
    // total 2 and the prisoner count of troop 6 is 3.
    bandits.add_troops(game(), 6, 3, 1, 0, true);
    game().encounter_party = 2;
    game().encounter_helper = 3;
    // An expected 77 means that the row must leave its register alone, as for attribute 4 or
    // proficiency 7. The template id 0x100000001 has 1 in its lower half; cut to 32 bits it would
    // match template 1 and wrongly count 2 parties.
    const struct {
        Op op;
        std::int64_t expected;
    } cases[] = {
        {{op_store_troop_money, {reg(1), 1}}, 250},
        {{op_store_ten, {reg(1)}}, 10},
        {{op_store_ten_too, {reg(1)}}, 10},
        {{op_store_party_troop_total, {reg(1), 1}}, 5},
        {{op_store_party_member_total, {reg(1), 1}}, 2},
        {{op_store_party_troop_total, {reg(1), 0}}, 9},
        {{op_store_main_party_troop_count, {reg(1), 2}}, 3},
        {{op_store_main_party_prisoner_total, {reg(1), 0}}, 3},
        {{op_store_party_troop_member_count, {reg(1), 4, 1}}, 2},
        {{op_store_party_troop_prisoner_count, {reg(1), 6, 1}}, 3},
        {{op_store_troop_item_count, {reg(1), 2, 1}}, 2},
        {{op_store_troop_free_inventory, {reg(1), 1}}, recruit.get_inventory_capacity() - 2},
        {{op_store_troop_level, {reg(1), 1}}, 3},
        {{op_store_troop_attribute, {reg(1), 1, 2}}, 9},
        {{op_store_troop_attribute, {reg(1), 1, 4}}, 77}, // outside 0-3: nothing
        {{op_store_troop_faction, {reg(1), 1}}, 2},
        {{op_store_troop_health, {reg(1), 1, 0}}, 100},
        {{op_store_troop_health, {reg(1), 1, 1}}, recruit.get_max_hit_points()},
        {{op_store_troop_proficiency, {reg(1), 1, 6}}, 87},
        {{op_store_troop_proficiency, {reg(1), 1, 7}}, 77},
        {{op_store_faction_relation, {reg(1), 0, 1}}, -26},
        {{op_store_encounter_party, {reg(1)}}, 2},
        {{op_store_encounter_party_2, {reg(1)}}, 3},
        {{op_store_party_faction, {reg(1), 1}}, 1},
        {{op_store_party_script_ai_behaviour, {reg(1), 1}}, 3},
        {{op_store_party_script_ai_object, {reg(1), 1}}, 2},
        {{op_store_party_ai_behaviour, {reg(1), 1}}, 4},
        {{op_store_party_ai_object, {reg(1), 1}}, 3},
        {{op_store_party_distance, {reg(1), 1, 0}}, 5},
        {{op_store_template_created_count, {reg(1), 1}}, 4},
        {{op_store_template_removed_count, {reg(1), 1}}, 2},
        {{op_store_template_emptied_count, {reg(1), 1}}, 1},
        {{op_store_template_party_count, {reg(1), 1}}, 2},
        {{op_store_template_party_count, {reg(1), 0x100000001}}, 0}, // all 64 bits compared
        {{op_store_item_kind_price, {reg(1), 2}}, 10},
        {{op_store_mission_scene, {reg(1)}}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        game_session().registers[1] = 77;
        EXPECT_TRUE(run({c.op}));
        EXPECT_EQ(game_session().registers[1], c.expected);
    }
    EXPECT_TRUE(run({{op_store_party_script_ai_target, {4, 1}}}));
    // The target has only x and y. The row fills the rest of the position register with height 0
    // and an unturned frame.
    EXPECT_EQ(position_registers()[4].o.x, 5.0f);
    EXPECT_EQ(position_registers()[4].o.y, 7.0f);
    EXPECT_EQ(position_registers()[4].o.z, 0.0f);
    EXPECT_EQ(position_registers()[4].x_axis.x, 1.0f);
    EXPECT_TRUE(run({{op_set_encounter_party, {1}}, {op_store_encounter_party, {reg(1)}}}));
    EXPECT_EQ(game_session().registers[1], 1);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Query_families, HeroWoundsCountFifteenInAHundredOfTheLostHitPoints) {
    Troop& player = game().troops[0];
    // Ten lost hit points x 0.15 = 1.5, which counts as 2 wounds for the hero.
    player.hit_points = static_cast<float>(player.get_max_hit_points()) - 10.0f; // 1.5 up to 2
    // Stack 1 holds the recruits; their 3 wounded and the hero's 2 add up to 5.
    game().parties.get(0).stacks[1].wounded = 3;
    EXPECT_TRUE(run({{op_store_main_party_wound_total, {reg(1)}}}));
    EXPECT_EQ(game_session().registers[1], 5);
}

TEST_F(Query_families, JoinCostWithoutScripts) {
    game().troops[1].level = 10;
    // The cost is five times the wage plus 2. The recruit of level 10 has a wage of 100 / 20 + 25
    // = 30, giving 152, and the hero with wage 0 still costs the fixed 2.
    EXPECT_TRUE(run({{op_store_troop_join_cost, {reg(1), 1}}, {op_store_troop_join_cost, {reg(2), 0}}}));
    EXPECT_EQ(game_session().registers[1], 152); // 5 x (100 / 20 + 25) + 2
    EXPECT_EQ(game_session().registers[2], 2);   // a hero's wage is 0
}

TEST_F(Query_families, ConversationSpeakersPartnerAndTheirQuest) {
    conversation.partner_troop = 2;
    conversation.partner_agent = 0;
    // Troop 2 is not a hero yet, so the stored partner agent 0 is returned as it is. The speaker
    // rows write only the overrides and leave the partner alone.
    EXPECT_TRUE(run({{op_store_partner_agent, {reg(1)}},
                     {op_store_partner_troop, {reg(2)}},
                     {op_store_partner_faction, {reg(3)}},
                     {op_set_speaker_troop, {5}},
                     {op_set_speaker_agent, {3}}}));
    EXPECT_EQ(game_session().registers[1], 0);
    EXPECT_EQ(game_session().registers[2], 2);
    EXPECT_EQ(game_session().registers[3], 0);
    EXPECT_EQ(conversation.speaker_override, 5);
    EXPECT_EQ(conversation.speaker_agent_override, 3);
    // A hero partner is found among the agents: the last one of its troop.
    game().troops[2].flags = troop_flag_hero;
    EXPECT_TRUE(run({{op_store_partner_agent, {reg(1)}}}));
    // As a hero, the partner is searched for by troop: agent 2 is found although the stored agent
    // is still 0.
    EXPECT_EQ(game_session().registers[1], 2);

    EXPECT_TRUE(run({{op_store_partner_quest, {reg(1)}}}));
    EXPECT_EQ(game_session().registers[1], -1);
    for (int q : {1, 2}) {
        // The value 0x100 marks the quest as started, and the second word names troop 2, the
        // partner. Without both, the row stored -1 just above.
        game().quests[q].state_words[0] = 0x100;
        game().quests[q].state_words[1] = 2;
    }
    game().quests[0].state_words[0] = 0x100; // not repeatable
    game().quests[0].state_words[1] = 2;
    EXPECT_TRUE(run({{op_store_partner_quest, {reg(1)}}}));
    // Quests 1 and 2 both match, and the later one is stored.
    EXPECT_EQ(game_session().registers[1], 2);
}

TEST_F(Query_families, QuestValuesMissionValueAndZoom) {
    // Three different numbers tell the sources apart: value a is read from state_id, b from its
    // own field and c from the third state word.
    game().quests[1].state_id = 11;
    game().quests[1].quest_value_b = 12;
    game().quests[1].state_words[2] = 13;
    fixed_point_multiplier() = 100;
    EXPECT_TRUE(run({{op_store_quest_value_a, {reg(1), 1}},
                     {op_store_quest_value_b, {reg(2), 1}},
                     {op_store_quest_value_c, {reg(3), 1}},
                     {op_set_mission_script_value, {250}},
                     {op_store_mission_script_value, {reg(4)}}}));
    EXPECT_EQ(game_session().registers[1], 11);
    EXPECT_EQ(game_session().registers[2], 12);
    EXPECT_EQ(game_session().registers[3], 13);
    EXPECT_EQ(fake_script_value, 2.5f);
    EXPECT_EQ(game_session().registers[4], 250);
    module_settings.disable_zoom = 0;
    EXPECT_FALSE(run({{op_zoom_disabled, {}}}));
    module_settings.disable_zoom = 1;
    EXPECT_TRUE(run({{op_zoom_disabled, {}}}));
    module_settings.disable_zoom = 0;
    // Without a mission: no scene, and the script value rows leave dest alone.
    fake_mission = false;
    game_session().registers[4] = 9;
    EXPECT_TRUE(run({{op_store_mission_scene, {reg(1)}}, {op_store_mission_script_value, {reg(4)}}}));
    EXPECT_EQ(game_session().registers[1], -1);
    EXPECT_EQ(game_session().registers[4], 9);
}

TEST_F(Query_families, NightIsBeforeFourAndFromTwenty) {
    // Values on either side of both limits: 4.0 is already day and 20.0 already night. The last
    // case is two days later, and 51.5 hours must reduce to 3.5.
    const struct {
        double hours;
        bool night;
        std::int64_t hour_of_day;
    } cases[] = {{3.9, true, 3}, {4.0, false, 4}, {19.99, false, 19}, {20.0, true, 20}, {48 + 3.5, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hours);
        // Rounds to the nearest tick, because a value such as 19.99 has no exact binary form and
        // plain cutting could lose a tick.
        Clocks[campaign_clock] = static_cast<std::int64_t>(std::llround(c.hours * ticks_per_unit));
        // With the timer started at 0, its elapsed time is simply the clock.
        game().campaign_timer.start = 0;
        EXPECT_EQ(run({{op_is_night, {}}}), c.night);
        EXPECT_TRUE(run({{op_store_hour_of_day, {reg(1)}}}));
        EXPECT_EQ(game_session().registers[1], c.hour_of_day);
    }
    // The handled counts are the calendar's, not the clock's: they lag until the campaign frame runs.
    game().elapsed_hours = 49;
    game().elapsed_days = 2;
    EXPECT_TRUE(run({{op_store_handled_hours, {reg(1)}}, {op_store_handled_days, {reg(2)}}}));
    EXPECT_EQ(game_session().registers[1], 49);
    EXPECT_EQ(game_session().registers[2], 2);
}

TEST_F(Query_families, RandomPicksFollowTheSharedGenerator) {
    // A one-quest range draws nothing; quest 1 may start again and is not started.
    Random_seed = 99;
    // Ranges include the first index and exclude the last: 1 to 2 holds just quest 1.
    EXPECT_TRUE(run({{op_store_random_quest, {reg(1), 1, 2}}}));
    EXPECT_EQ(game_session().registers[1], 1);
    EXPECT_EQ(Random_seed, 99u);
    // Marks quest 1 as started. The one-quest range then has nothing to give, and the row stores
    // -1, again without a draw.
    game().quests[1].state_words[0] = 0x100;
    EXPECT_TRUE(run({{op_store_random_quest, {reg(1), 1, 2}}}));
    EXPECT_EQ(game_session().registers[1], -1);
    EXPECT_EQ(Random_seed, 99u);
    // Over two quests only quest 2 can be taken, and each try takes one draw.
    EXPECT_TRUE(run({{op_store_random_quest, {reg(1), 1, 3}}}));
    EXPECT_EQ(game_session().registers[1], 2);
    // Only a change of the seed is checked here: the number of draws depends on how often the
    // started quest 1 comes up first.
    EXPECT_NE(Random_seed, 99u);

    // A one-index range: both registers hold it, no draw.
    Random_seed = 5;
    EXPECT_TRUE(run({{op_store_two_random_indexes, {4, 5}}}));
    EXPECT_EQ(game_session().registers[0], 4);
    EXPECT_EQ(game_session().registers[1], 4);
    EXPECT_EQ(Random_seed, 5u);
    // Nothing to pick in [-1, 1) with the encounter party 0: one search's 100000 draws give 0, and
    // the second index is not searched for again and again.
    game().encounter_party = 0;
    Random_seed = 5;
    EXPECT_TRUE(run({{op_store_two_random_indexes, {-1, 1}}}));
    EXPECT_EQ(game_session().registers[0], 0);
    EXPECT_EQ(game_session().registers[1], 0);
    std::uint32_t seed = 5;
    // Repeats the generator's own step. If the final seeds agree, the row made exactly 100000
    // draws, so the second index cost none.
    for (int i = 0; i < 100000; ++i)
        seed = seed * 214013u + 2531011u;
    EXPECT_EQ(Random_seed, seed);
    // Over [0, 3) with the encounter party 1: two different indexes of 0 and 2.
    game().encounter_party = 1;
    // The outcome is random, so the rule is checked twenty times: index 1, the encounter party,
    // must not come up, and the pair must differ.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(run({{op_store_two_random_indexes, {0, 3}}, {op_store_random_index, {reg(5), 0, 3}}}));
        EXPECT_NE(game_session().registers[0], game_session().registers[1]);
        for (int r : {0, 1, 5}) {
            EXPECT_NE(game_session().registers[r], 1);
            EXPECT_TRUE(game_session().registers[r] == 0 || game_session().registers[r] == 2);
        }
    }

    // Upgrades: none gives the troop itself; a level-0 player takes one step, a level-9 one up to
    // four (the chain ends at troop 3).
    game().troops[0].level = 0;
    // Troop 4 has no upgrade and is returned unchanged. With a player of level 0, troop 1 moves
    // one step, to 2.
    EXPECT_TRUE(run({{op_store_random_upgrade, {reg(1), 4}}, {op_store_random_upgrade_too, {reg(2), 1}}}));
    EXPECT_EQ(game_session().registers[1], 4);
    EXPECT_EQ(game_session().registers[2], 2);
    game().troops[0].level = 9;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(run({{op_store_random_upgrade, {reg(1), 1}}}));
        // Both are allowed because the number of steps is random, but the result may be neither
        // troop 1 itself nor anything beyond the end of the chain.
        EXPECT_TRUE(game_session().registers[1] == 2 || game_session().registers[1] == 3);
    }
}

TEST_F(Query_families, RandomTemplatePartyTakesTheKthMatchOrFailsWithoutADraw) {
    Random_seed = 7;
    // No party comes from template 5. The row stores -1, answers false like a condition and leaves
    // the seed at 7, which the prediction below relies on.
    EXPECT_FALSE(run({{op_store_random_template_party, {reg(1), 5}}}));
    EXPECT_EQ(game_session().registers[1], -1);
    EXPECT_EQ(Random_seed, 7u);
    const int k = [] {
        // Predicts the one draw from seed 7: 7 x 214013 + 2531011 = 4029102, shifted right by 16
        // bits is 61, and 61 % 2 = 1. The second match, party 2, is therefore expected.
        std::uint32_t seed = 7u * 214013u + 2531011u;
        return static_cast<int>((seed >> 16) & 0x7FFF) % 2;
    }();
    EXPECT_TRUE(run({{op_store_random_template_party, {reg(1), 1}}}));
    EXPECT_EQ(game_session().registers[1], 1 + k); // parties 1 and 2 come from template 1
}

TEST_F(Query_families, RandomItemKindsWeighPriceAndSkipWhatCannotBeBought) {
    // All kinds start as one-handed weapons with the flag 0x10000. The lines below then spoil
    // kinds 1, 2 and 3 in different ways, so that only kind 0 can be picked.
    for (int k = 0; k < kind_count; ++k)
        item_kinds[k].flags = 0x10000 | item_type_one_handed;
    item_kinds[0].swing_damage = 30;
    item_kinds[1].swing_damage = 10;                               // too weak
    item_kinds[2].flags = 0x10000 | 0x1000 | item_type_one_handed; // unique
    // The comma expression sets the damage to 40 and yields 0, so the flags are the bare weapon
    // type. Kind 3 is strong enough and fails only because 0x10000 is missing.
    item_kinds[3].flags = item_type_one_handed | (item_kinds[3].swing_damage = 40, 0);
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(run({{op_store_random_melee_weapon, {reg(1)}}}));
        EXPECT_EQ(game_session().registers[1], 0);
    }
    // No horse can be taken: -1 with a warning and no draw.
    Random_seed = 3;
    // Every kind is a one-handed weapon, so there is neither a horse nor armour to choose from.
    EXPECT_TRUE(run({{op_store_random_horse, {reg(1)}}, {op_store_random_armour, {reg(2)}}}));
    EXPECT_EQ(game_session().registers[1], -1);
    EXPECT_EQ(game_session().registers[2], -1);
    EXPECT_EQ(Random_seed, 3u);
    EXPECT_NE(log_text().find("no item kind of the requested types can be picked"), std::string::npos);
}

TEST_F(Query_families, StackSwapExchangesStacksAndTheMainPartysSeedRows) {
    Party& main = game().parties.get(0);
    // Two different values, so that an exchange of the rows can be seen.
    game().stack_random_table[0][0] = 11;
    game().stack_random_table[2][0] = 33;
    // Copies, not references: the swap overwrites the stacks, and the old contents are needed for
    // the comparison.
    const Troop_stack first = main.stacks[0];
    const Troop_stack third = main.stacks[2];
    // The main party has three stacks, so index 3 is one too many.
    EXPECT_TRUE(run({{op_swap_party_stacks, {0, 1, 1}}, {op_swap_party_stacks, {0, 0, 3}}}));
    EXPECT_EQ(main.stacks[0].troop, first.troop); // equal indexes, and one past the stacks: nothing
    EXPECT_TRUE(run({{op_swap_party_stacks, {0, 0, 2}}}));
    EXPECT_EQ(main.stacks[0].troop, third.troop);
    EXPECT_EQ(main.stacks[2].troop, first.troop);
    // In the main party the random table rows belong to the stacks and have to move with them.
    EXPECT_EQ(game().stack_random_table[0][0], 33);
    EXPECT_EQ(game().stack_random_table[2][0], 11);
}

TEST_F(Query_families, QueryRowsReportInvalidIdsAndStoreNothingOrZero) {
    // Two ways of failing: count, quest value and template rows store 0, while the others leave
    // the 77. Rows without a destination register also expect 77, and their effect is checked
    // through the game state and the speaker overrides.
    const struct {
        Op op;
        const char* message;
        std::int64_t stored; // register 1 afterwards (77 when nothing is stored)
    } cases[] = {
        {{op_store_troop_money, {reg(1), 8}}, "Invalid Troop ID: 8", 77},
        {{op_store_party_troop_total, {reg(1), 9}}, "Invalid Party ID: 9", 0},
        {{op_store_party_member_total, {reg(1), -1}}, "Invalid Party ID: -1", 0},
        {{op_store_party_troop_member_count, {reg(1), 1, 9}}, "Invalid Party ID: 9", 0},
        {{op_store_party_troop_prisoner_count, {reg(1), 1, 9}}, "Invalid Party ID: 9", 0},
        {{op_store_troop_item_count, {reg(1), 1, 8}}, "Invalid Troop ID: 8", 0},
        {{op_store_troop_free_inventory, {reg(1), -1}}, "Invalid Troop ID: -1", 0},
        {{op_store_quest_value_c, {reg(1), 3}}, "Invalid Quest ID: 3", 0},
        {{op_store_quest_value_b, {reg(1), -1}}, "Invalid Quest ID: -1", 0},
        {{op_store_quest_value_a, {reg(1), 3}}, "Invalid Quest ID: 3", 0},
        {{op_store_troop_skill_level, {reg(1), 1, 8}}, "Invalid Troop ID: 8", 77},
        {{op_store_troop_level, {reg(1), 8}}, "Invalid Troop ID: 8", 77},
        {{op_store_troop_attribute, {reg(1), 8, 0}}, "Invalid Troop ID: 8", 77},
        {{op_store_troop_faction, {reg(1), 8}}, "Invalid Troop ID: 8", 77},
        {{op_store_troop_health, {reg(1), 8, 0}}, "Invalid Troop ID: 8", 77},
        {{op_store_troop_proficiency, {reg(1), 8, 0}}, "Invalid Troop ID: 8", 77},
        {{op_store_faction_relation, {reg(1), 0, 3}}, "Invalid Faction ID: 3", 77},
        {{op_set_speaker_troop, {8}}, "Invalid Troop ID: 8", 77},
        {{op_set_speaker_agent, {4}}, "Invalid Agent ID: 4", 77},
        {{op_store_party_faction, {reg(1), 9}}, "Invalid Party ID: 9", 77},
        {{op_set_encounter_party, {9}}, "Invalid Party ID: 9", 77},
        {{op_store_item_kind_price, {reg(1), 4}}, "Invalid Item Kind ID: 4", 77},
        {{op_store_troop_join_cost, {reg(1), 8}}, "Invalid Troop ID: 8", 77},
        {{op_store_party_distance, {reg(1), 0, 9}}, "Invalid Party ID: 9", 77},
        {{op_swap_party_stacks, {9, 0, 1}}, "Invalid Party ID: 9", 77},
        {{op_store_party_script_ai_behaviour, {reg(1), 9}}, "Invalid Party ID: 9", 77},
        {{op_store_party_script_ai_object, {reg(1), 9}}, "Invalid Party ID: 9", 77},
        {{op_store_party_script_ai_target, {128, 1}}, "Invalid Register ID: 128", 77},
        {{op_store_party_script_ai_target, {4, 9}}, "Invalid Party ID: 9", 77},
        {{op_store_party_ai_behaviour, {reg(1), 9}}, "Invalid Party ID: 9", 77},
        {{op_store_party_ai_object, {reg(1), 9}}, "Invalid Party ID: 9", 77},
        {{op_store_template_created_count, {reg(1), 2}}, "Invalid Party Template ID: 2", 0},
        {{op_store_template_removed_count, {reg(1), -1}}, "Invalid Party Template ID: -1", 0},
        {{op_store_template_emptied_count, {reg(1), 2}}, "Invalid Party Template ID: 2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        // Rebuilds the fixture by hand, so that each case starts from the same campaign and an
        // empty slate of changes. The order tear down, then set up, leaves it ready for the
        // framework's own final TearDown.
        TearDown();
        SetUp();
        game_session().registers[1] = 77;
        // Taken after the marker is set, so that the comparison covers only what the row itself
        // changes.
        const std::string before = current_game->dump_state();
        EXPECT_TRUE(run({c.op}));
        EXPECT_NE(log_text().find("OPCODE " + std::to_string(c.op.word) + ": " + c.message),
                  std::string::npos)
            << log_text();
        EXPECT_EQ(game_session().registers[1], c.stored);
        EXPECT_EQ(current_game->dump_state(), before);
        // The conversation lives outside the game, so the overrides are checked separately from
        // its state.
        EXPECT_EQ(conversation.speaker_override, -1);
        EXPECT_EQ(conversation.speaker_agent_override, -1);
    }
}

// ---- Item kinds

TEST_F(Query_families, ItemKindRowsReadStatisticsAndTest) {
    Item_kind& kind = item_kinds[1];
    kind.weight = 2.5f;
    kind.price = 300;
    kind.difficulty = 9;
    kind.head_armor = 11;
    kind.body_armor = 21;
    kind.leg_armor = 31;
    kind.hit_points = 140;
    kind.weapon_length = 0;
    kind.speed_rating = 95;
    kind.missile_speed = 55;
    kind.max_ammo = 24;
    kind.abundance = 60;
    // Damage and type share one number: 0x21E is 2 x 256 + 30, that is type 2 with damage 30, and
    // 0x119 on the next line is type 1 with damage 25.
    kind.thrust_damage = 0x21E;
    kind.swing_damage = 0x119;
    kind.flags = 0x8000;
    kind.capabilities = 0x40;
    // The highest bit and a low one, so that a 32-bit mask or shift would miss the first.
    kind.modifiers = 1ull << 63 | 1ull << 5;
    kind.faction_count = 1;
    kind.factions[0] = 2;
    fixed_point_multiplier() = 100;
    // Several rows read one field under different names: leg armour 31 is also the accuracy, the
    // speed rating 95 the horse's manoeuvre, the missile speed 55 the horse's speed and the speed
    // factor, and the thrust damage 30 the charge. A length of 0 reads as 0 in one row but as 100,
    // one metre in hundredths, in the metre row.
    const struct {
        int opcode;
        std::int64_t expected;
    } cases[] = {
        {op_store_item_kind_weight, 250},
        {op_store_item_kind_base_price, 300},
        {op_store_item_kind_price, 300},
        {op_store_item_kind_difficulty, 9},
        {op_store_item_kind_head_armor, 11},
        {op_store_item_kind_head_armor_too, 11},
        {op_store_item_kind_body_armor, 21},
        {op_store_item_kind_leg_armor, 31},
        {op_store_item_kind_accuracy, 31},
        {op_store_item_kind_hit_points, 140},
        {op_store_item_kind_length, 0},
        {op_store_item_kind_speed_rating, 95},
        {op_store_horse_manoeuvre, 95},
        {op_store_item_kind_missile_speed, 55},
        {op_store_horse_speed, 55},
        {op_store_item_kind_max_ammo, 24},
        {op_store_item_kind_speed_factor, 55},
        {op_store_item_kind_length_m, 100},
        {op_store_item_kind_abundance, 60},
        {op_store_item_kind_thrust_damage, 30},
        {op_store_horse_charge, 30},
        {op_store_item_kind_thrust_type, 2},
        {op_store_item_kind_swing_damage, 25},
        {op_store_item_kind_swing_type, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        game_session().registers[1] = 77;
        EXPECT_TRUE(run({{c.opcode, {reg(1), 1}}}));
        EXPECT_EQ(game_session().registers[1], c.expected);
    }
    // With no multiplier the weight is stored as 0. No warning is given, since the log must still
    // be empty at the end.
    fixed_point_multiplier() = 0;
    EXPECT_TRUE(run({{op_store_item_kind_weight, {reg(1), 1}}}));
    EXPECT_EQ(game_session().registers[1], 0);
    fixed_point_multiplier() = 1;
    kind.weight = 2.75f;
    EXPECT_TRUE(run({{op_store_item_kind_weight, {reg(1), 1}}}));
    // The scaled weight is cut, not rounded: 2.75 x 1 gives 2.
    EXPECT_EQ(game_session().registers[1], 2);

    // An empty mask matches nothing, even on a kind that has flags.
    EXPECT_FALSE(run({{op_item_kind_has_flags, {1, 0}}}));
    EXPECT_TRUE(run({{op_item_kind_has_flags, {1, 0x8000}}}));
    EXPECT_FALSE(run({{op_item_kind_has_flags, {0, 0x8000}}}));
    // One common bit is enough: of 0x41 the kind has only 0x40.
    EXPECT_TRUE(run({{op_item_kind_has_capabilities, {1, 0x41}}}));
    EXPECT_FALSE(run({{op_item_kind_has_capabilities, {1, 0x2}}}));
    EXPECT_TRUE(run({{op_item_kind_allows_modifier, {1, 63}}}));
    EXPECT_TRUE(run({{op_item_kind_allows_modifier, {1, 5}}}));
    EXPECT_FALSE(run({{op_item_kind_allows_modifier, {1, 6}}}));
    // The modifiers fill 64 bits, so 64 and -1 lie outside them and must answer false before a
    // shift is made; C++ leaves a shift by such a count undefined.
    EXPECT_FALSE(run({{op_item_kind_allows_modifier, {1, 64}}}));
    EXPECT_FALSE(run({{op_item_kind_allows_modifier, {1, -1}}}));
    EXPECT_TRUE(run({{op_item_kind_has_faction, {1, 2}}}));
    EXPECT_FALSE(run({{op_item_kind_has_faction, {1, 0}}}));
    for (int f = 0; f < 3; ++f)
        EXPECT_TRUE(run({{op_item_kind_has_faction, {0, f}}})); // an empty list
    item_kinds[0].faction_count = -1;
    // A count of -1 is not treated like the empty list above: the test answers false.
    EXPECT_FALSE(run({{op_item_kind_has_faction, {0, 1}}}));
    EXPECT_EQ(log_text(), "");
}

TEST_F(Query_families, ItemKindRowsReportAnInvalidKindAndStoreNothing) {
    // Walks through the family by number, which needs its opcodes to be consecutive, with the test
    // rows at the end starting from op_item_kind_has_flags.
    for (int opcode = op_store_item_kind_weight; opcode <= op_item_kind_has_faction; ++opcode) {
        SCOPED_TRACE(opcode);
        Engine_log.reset();
        game_session().registers[1] = 77;
        const bool test_row = opcode >= op_item_kind_has_flags;
        // Stores take the register first and the kind second, whereas tests take the kind first,
        // so the bad id 4 goes into a different place in each.
        EXPECT_TRUE(run({test_row ? Op{opcode, {kind_count, 0}} : Op{opcode, {reg(1), kind_count}}}));
        EXPECT_NE(log_text().find(std::to_string(opcode) + ": Invalid Item Kind ID: 4"), std::string::npos);
        EXPECT_EQ(game_session().registers[1], 77);
    }
    // Kind 0 is valid here, so the report must concern the faction.
    EXPECT_TRUE(run({{op_item_kind_has_faction, {0, 3}}}));
    EXPECT_NE(log_text().find("2726: Invalid Faction ID: 3"), std::string::npos);
}

// ---- Face keys

TEST_F(Query_families, FaceKeyTextIsSixtyFourLowercaseDigits) {
    Face_code code;
    // Each of the four words is written as 16 digits, first word first. The 1 therefore ends the
    // first group, and the full fourth word gives the final sixteen f.
    code.words[0] = 1;
    code.words[3] = ~0ull;
    char text[face_key_text_length + 1];
    face_key_to_text(code, text);
    EXPECT_EQ(std::string(text), std::string(15, '0') + "1" + std::string(32, '0') + std::string(16, 'f'));
    EXPECT_EQ(face_key_from_text(text), code);

    // Capital digits are accepted when reading, although writing gives small ones.
    const std::string read = std::string(14, '0') + "FF" + std::string(48, '0');
    const Face_code parsed = face_key_from_text(read.c_str());
    EXPECT_EQ(parsed.words[0], 255u);
    EXPECT_EQ(parsed.words[1] | parsed.words[2] | parsed.words[3], 0u);
    // Short texts: the groups that are there, as far as their digits go.
    EXPECT_EQ(face_key_from_text("12").words[0], 0x12u);
    // The second group starts with characters that are not hexadecimal digits and so counts as 0,
    // without spoiling the first group.
    EXPECT_EQ(face_key_from_text("0000000000000001zz").words[1], 0u);
    // The second group has only four digits and is read as the number 3, not padded on the right
    // to sixteen digits.
    EXPECT_EQ(face_key_from_text("00000000000000010003").words[1], 3u);
    EXPECT_EQ(face_key_from_text(""), Face_code{});
}

TEST_F(Query_families, FaceKeyFieldsReadAndOrInPlace) {
    // Makes the first word 0xff. The beard is its lowest six bits, 63, and the hair starts at bit
    // 6, where the two remaining ones give 3.
    game_session().string_registers[2] = (std::string(14, '0') + "ff" + std::string(48, '0')).c_str();
    EXPECT_TRUE(run({{op_store_face_key_beard, {reg(1), 2}}, {op_store_face_key_hair, {reg(3), 2}}}));
    EXPECT_EQ(game_session().registers[1], 63);
    EXPECT_EQ(game_session().registers[3], 3);

    // A text with template tokens is read after expansion.
    game_session().string_registers[5] = "{s2}";
    EXPECT_TRUE(run({{op_store_face_key_beard, {reg(1), 5}}}));
    EXPECT_EQ(game_session().registers[1], 63);

    game_session().string_registers[4] = (std::string(15, '0') + "2" + std::string(48, '0')).c_str();
    EXPECT_TRUE(run({{op_or_face_key_beard, {4, 5}}, {op_store_face_key_beard, {reg(1), 4}}}));
    // The value is combined with what is there, not stored over it: 2 | 5 = 7.
    EXPECT_EQ(game_session().registers[1], 7);
    EXPECT_TRUE(run({{op_or_face_key_age, {4, 9}}, {op_store_face_key_age, {reg(1), 4}}}));
    EXPECT_EQ(game_session().registers[1], 9);
    EXPECT_TRUE(run({{op_or_face_key_beard, {4, -1}}}));
    // The operand is not cut to the six bits of the beard: -1 sets all 64 bits of the first word
    // but none of the others.
    EXPECT_EQ(sreg(4), std::string(16, 'f') + std::string(48, '0'));

    game_session().string_registers[4] = std::string(64, '0').c_str();
    game_session().registers[1] = 77;
    EXPECT_TRUE(run({{op_or_face_key_morph, {4, 2, 5}},
                     {op_or_face_key_morph, {4, 8, 5}},
                     {op_store_face_key_morph, {reg(1), 4, 8}},
                     {op_store_face_key_morph, {reg(3), 4, 2}}}));
    EXPECT_EQ(game_session().registers[1], 77); // key 8: nothing
    EXPECT_EQ(game_session().registers[3], 5);
    // Morph key 2 begins at bit 6 of the second word. The row for key 8 changed nothing, or more
    // bits would be set.
    EXPECT_EQ(face_key_from_text(sreg(4).c_str()).words[1], 5u << 6);
    EXPECT_EQ(log_text(), "");

    const struct {
        int opcode;
        int shift;
    } fields[] = {{op_or_face_key_hair, 6},
                  {op_or_face_key_texture, 12},
                  {op_or_face_key_hair_texture, 18},
                  {op_or_face_key_hair_colour, 24},
                  {op_or_face_key_skin_colour, 36}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.opcode);
        game_session().string_registers[4] = std::string(64, '0').c_str();
        // Each read row has the number just below its write row. The value 33 sets the lowest and
        // the highest of six bits, so a field cut short at either end would come back wrong.
        EXPECT_TRUE(run({{f.opcode, {4, 33}}, {f.opcode - 1, {reg(1), 4}}}));
        EXPECT_EQ(face_key_from_text(sreg(4).c_str()).words[0], 33ull << f.shift);
        EXPECT_EQ(game_session().registers[1], 33);
    }
}

TEST_F(Query_families, TroopFaceKeysGoBothWays) {
    Troop& troop = game().troops[3];
    troop.face_codes[1][0] = 0xABCDEF;
    troop.face_codes[1][3] = 1;
    // The last operand picks which of the troop's face codes is meant. Code 0 was left empty and
    // is written as 64 zeros.
    EXPECT_TRUE(run({{op_store_troop_face_key, {2, 3, 1}}, {op_store_troop_face_key, {5, 3, 0}}}));
    EXPECT_EQ(sreg(2), std::string(10, '0') + "abcdef" + std::string(47, '0') + "1");
    EXPECT_EQ(sreg(5), std::string(64, '0'));
    game_session().string_registers[2] = (std::string(10, '0') + "ABCDEF" + std::string(48, '0')).c_str();
    EXPECT_TRUE(run({{op_set_troop_face_key, {4, 2, 0}}}));
    EXPECT_EQ(game().troops[4].face_codes[0][0], 0xABCDEFu);
    // The whole code is replaced from the text, including the words that are zero.
    EXPECT_EQ(game().troops[4].face_codes[0][3], 0u);
}

TEST_F(Query_families, AgentFaceTakesTheSecondRangeForAnOddSeed) {
    // Ages: 0 in codes 1 and 2, 63 in codes 3 and 4.
    for (int t : {2, 5})
        for (int c : {2, 3})
            game().troops[t].face_codes[c][0] = 63ull << 30;
    // Agent 3 (troop 5, seed 7) blends codes 3 and 4; agent 2 (troop 2, even seed 4) codes 1 and 2.
    EXPECT_TRUE(run({{op_store_agent_face_key, {2, 3}},
                     {op_store_face_key_age, {reg(1), 2}},
                     {op_store_agent_face_key, {3, 2}},
                     {op_store_face_key_age, {reg(2), 3}}}));
    // Both codes of a pair carry the same age, so the blend gives 63 or 0 whatever its weights
    // are, and only the choice of the pair is tested.
    EXPECT_EQ(game_session().registers[1], 63);
    EXPECT_EQ(game_session().registers[2], 0);
    // Without codes 3 and 4 an odd seed keeps codes 1 and 2.
    for (int c : {2, 3})
        game().troops[5].face_codes[c][0] = 0;
    // Equal ages of 20 in codes 1 and 2 again make the result independent of the blend.
    game().troops[5].face_codes[0][0] = game().troops[5].face_codes[1][0] = 20ull << 30;
    EXPECT_TRUE(run({{op_store_agent_face_key, {2, 3}}, {op_store_face_key_age, {reg(1), 2}}}));
    EXPECT_EQ(game_session().registers[1], 20);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Query_families, FaceKeyRowsReportTheirChecks) {
    const struct {
        Op op;
        const char* message;
    } cases[] = {
        {{op_store_agent_face_key, {128, 0}}, "Invalid Register ID: 128"},
        {{op_store_agent_face_key, {2, 4}}, "Invalid Agent ID: 4"},
        {{op_store_troop_face_key, {128, 1, 0}}, "Invalid Register ID: 128"},
        {{op_store_troop_face_key, {2, 8, 0}}, "Invalid Troop ID: 8"},
        {{op_set_troop_face_key, {8, 2, 0}}, "Invalid Troop ID: 8"},
        {{op_set_troop_face_key, {1, 128, 0}}, "Invalid String Register ID: 128"},
        {{op_store_face_key_beard, {reg(1), 128}}, "Invalid String Register ID: 128"},
        {{op_or_face_key_beard, {128, 1}}, "Invalid Register ID: 128"},
        {{op_store_face_key_morph, {reg(1), 128, 0}}, "Invalid String Register ID: 128"},
        {{op_or_face_key_morph, {-1, 0, 1}}, "Invalid Register ID: -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op.word);
        // A fresh fixture for each case keeps the log free of earlier messages and the game state
        // comparable.
        TearDown();
        SetUp();
        game_session().registers[1] = 77;
        game_session().string_registers[2] = "old";
        const std::string before = current_game->dump_state();
        EXPECT_TRUE(run({c.op}));
        EXPECT_NE(log_text().find(std::to_string(c.op.word) + ": " + c.message), std::string::npos)
            << log_text();
        EXPECT_EQ(game_session().registers[1], 77);
        EXPECT_EQ(sreg(2), "old");
        EXPECT_EQ(current_game->dump_state(), before);
    }
}

// ---- Campaign utilities

TEST_F(Query_families, CasualtyTestHitsByLevelAndHeroStatus) {
    game().troops[1].level = 0;
    // Level and hero status both make a hit rarer. The shares below put this hero at 3 in 40,
    // against 3 in 15 for the level 0 recruit.
    game().troops[0].level = 20;
    Random_seed = 12345;
    const int tests = 100000;
    int recruit_hits = 0, hero_hits = 0;
    for (int i = 0; i < tests; ++i) {
        recruit_hits += game().troop_is_hit(1, 0);
        hero_hits += game().troop_is_hit(0, 0);
    }
    // The 15-bit draw taken mod 15817 makes the low values likelier: "about 3 in n" is a little more.
    const auto hit_share = [](int n) {
        int hits = 0;
        // Goes through all 32768 possible draws, so the share is exact. As 32768 = 2 x 15817 +
        // 1134, the remainders below 1134 occur three times and the others twice. For n = 15, the
        // 3164 lowest remainders hit, which is 2 x 3164 + 1134 = 7462 draws or about 0.228 instead
        // of 0.2.
        for (int draw = 0; draw < 32768; ++draw)
            hits += static_cast<float>(draw % 15817) / 15817.0f * static_cast<float>(n) < 3.0f;
        return hits / 32768.0;
    };
    EXPECT_NEAR(hit_share(15), 3.0 / 15.0, 0.03);
    EXPECT_NEAR(hit_share(40), 3.0 / 40.0, 0.035);
    // Compares with the exact share, not with 3 in 15, so the tolerance can be much tighter and
    // only has to cover the scatter of 100000 tests.
    EXPECT_NEAR(recruit_hits / double(tests), hit_share(15), 0.005);
    EXPECT_NEAR(hero_hits / double(tests), hit_share(40), 0.005);
    // One draw per test.
    Random_seed = 1;
    game().troop_is_hit(1, 0);
    EXPECT_EQ(Random_seed, 1u * 214013u + 2531011u);
}

TEST_F(Query_families, TroopClassAndRecordedPrices) {
    game().troops[3].troop_class = 4;
    EXPECT_EQ(game().get_troop_class(3), 4);
    // A troop id below the range gives class 0 instead of reading outside the troop list.
    EXPECT_EQ(game().get_troop_class(-1), 0);
    Trade_price_record window;
    // Container 0 has slots up to 95, and containers 1 to 3 have ten each. The first four records
    // use the ends of these ranges or a slot inside them.
    window.record_price(0, 95, 120);
    window.record_price(1, 3, 40);
    window.record_price(2, 9, 70);
    window.record_price(3, 0, 80);
    window.record_price(2, 10, 99); // outside the ten slots: ignored
    EXPECT_EQ(window.recorded_price(0, 95), 120);
    EXPECT_EQ(window.recorded_price(1, 3), 40);
    EXPECT_EQ(window.recorded_price(2, 9), 70);
    EXPECT_EQ(window.recorded_price(3, 0), 80);
    // Container 2, slot 9 is entry 2 x 10 + 9 = 29. The ignored record for slot 10 would have
    // fallen on entry 30, which belongs to container 3, slot 0.
    EXPECT_EQ(window.container_prices[29], 70); // entry c x 10 + i
    const struct {
        // Just past either end of a slot range, and containers that do not exist. Reading any of
        // them gives 0, the same as a price that was never recorded.
        int container, slot;
    } outside[] = {{0, 96}, {1, -1}, {2, 10}, {2, -1}, {4, 0}, {-1, 0}, {1000000, 5}};
    for (const auto& o : outside)
        EXPECT_EQ(window.recorded_price(o.container, o.slot), 0);
    window.clear_prices();
    EXPECT_EQ(window.recorded_price(0, 95), 0);
}

} // namespace
