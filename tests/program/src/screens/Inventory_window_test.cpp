/*
 * Drives the inventory window in a small made-up game of four troops and thirteen item kinds, and
 * checks its prices, tooltips, item moves and leaving. The fixture fills the global tables, maps
 * interface texts to their own keys or to short formats, and can bind scripts to one recording
 * opcode. A test puts items into troops, opens the window in one mode, then clicks slots directly
 * or posts widget events and runs a frame. The results are read back from troop slots, money,
 * total_cost, label texts, tooltip lines and the current window id. Mode and subject troop have to
 * be set before the window is opened, because the build depends on them.
 */
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Faction.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Inventory_window.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Script_notices.h"
#include "program/src/services/Null_providers.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/Recorded_sounds.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The order matters in two ways. A kind with an alternate mode must be followed directly by that
// alternate, as k_sword is by k_sword_alt, and k_horse has to stay 1 because the livestock test
// expects kind 1 in the food slot after the slaughter.
enum Kind : int {
    k_plain,
    k_horse,
    k_sword,     // one-handed, its alternate mode the next kind
    k_sword_alt, // two-handed
    k_arrows,
    k_shield,
    k_bow,
    k_food, // eaten in portions
    k_helmet,
    k_javelin,     // thrown, its alternate mode the next kind
    k_javelin_alt, // polearm
    k_bullets,
    k_salt, // plain goods
    k_count
};

// Indices into the troop array. The dump's 1 is also the panel number of the other side, and the
// dump test passes it as a panel, so renumbering the troops would change that test's meaning. The
// tableau test computes with these too: companion 3 gives 3 * 4 + 2 = 14.
constexpr int player = 0, dump = 1, merchant = 2, companion = 3, troop_count = 4;
constexpr int op_probe = 2746; // a number no family uses

// What the probe scripts saw and answer.
struct Script_probe {
    // One line per script run: the parameter count, a colon, then the parameters. A price query
    // for the sword is "2: 2 100".
    std::vector<std::string> calls;
    // 100 means that the probe sets no result of its own for a two-parameter script; any other
    // value is handed back as the price percentage.
    std::int64_t price_factor = 100;
} scripts_seen;

// Builds the whole game state anew for each test on top of the shared screens fixture. Much of
// that state is global, so whatever SetUp or a test puts into the item, script, sound or module
// tables is taken out again in TearDown.
class Inventory : public Screens_test {
  protected:
    void SetUp() override {
        Screens_test::SetUp();
        for (const char* name : {"inv_slot", "short_button", "short_button_down", "short_button_hl"})
            add_piece(name, 0.1f, 0.05f);
        // These layout values are the ones the tests calculate with: a visible height of 0.5 and
        // an outer y of 0.7 put the scroll area at 0.2, and the armour lines start at 0.3 and go
        // down by 0.03 each.
        set_game_variable("inv_visible_inventory_area", "0.5");
        set_game_variable("inv_sc_inventory1_outer_position_y", "0.7");
        set_game_variable("inv_sc_inventory1_outer_size_x", "0.3");
        set_game_variable("inv_sc_inventory1_outer_size_y", "0.1");
        set_game_variable("inv_t_armor_y_a", "0.03");
        set_game_variable("inv_t_armor_base_position_y", "0.3");
        // These texts are their own keys, so a test can tell from a label or message which entry
        // the window picked.
        for (const char* key : {"ui_no_cost",
                                "ui_dump",
                                "ui_return",
                                "ui_yes",
                                "ui_no",
                                "ui_merchant_pay_whatever",
                                "ui_merchant_think_of_something_else",
                                "ui_default_item",
                                "ui_buying_price_free",
                                "ui_notification_requirements_not_met",
                                "ui_notification_riding_skill_not_enough",
                                "ui_reclaim_your_sold_goods",
                                "ui_return_your_bought_goods",
                                "ui_tutorial",
                                "ui_tutorial_inventory",
                                "ui_one_handed",
                                "ui_two_handed",
                                "ui_two_handed_one_handed",
                                "ui_polearm",
                                "ui_polearm_no_shield",
                                "ui_cut_short",
                                "ui_pierce_short",
                                "ui_blunt_short",
                                "ui_strength",
                                "ui_agility"})
            language_string_table.set_text(qorString(key), qorString(key));
        // The formats keep their conversions but use short words, so that an expected line such as
        // "buy 225" shows both the entry chosen and the number put in. The money texts nest: "%d
        // d" makes "225 d", which then fills "pay %s".
        const std::pair<const char*, const char*> formats[] = {
            {"ui_buying_price", "buy %d"},
            {"ui_sell_price", "sell %d"},
            {"ui_reclaim_price", "reclaim %d"},
            {"ui_return_price", "return %d"},
            {"ui_thrown_or_s", "thrown or %s"},
            {"ui_weight", "weight %.1f"},
            {"ui_swing", "swing %d%s"},
            {"ui_thrust", "thrust %d%s"},
            {"ui_damage", "damage %d%s"},
            {"ui_ranged_damage", "ranged %d%s"},
            {"ui_accuracy", "accuracy %d"},
            {"ui_speed_rating", "speed %d"},
            {"ui_weapon_reach", "reach %d"},
            {"ui_resistance", "resistance %d"},
            {"ui_shield_size2", "size2 %d %d"},
            {"ui_size", "size %d"},
            {"ui_value_to_morale", "morale %.1f"},
            {"ui_hit_points", "hp %d/%d"},
            {"ui_armor", "armor %d"},
            {"ui_speed", "speed %d"},
            {"ui_maneuver", "maneuver %d"},
            {"ui_charge", "charge %d"},
            {"ui_requires_value_difficulty", "requires %s %d"},
            {"ui_money_value", "money %s"},
            {"ui_value_denars", "%d d"},
            {"ui_notification_payment_value", "pay %s"},
            {"ui_notification_payment_receive_value", "receive %s"},
            {"ui_you_dont_have_value", "short of %s"},
            {"ui_merchant_cant_afford_value", "%s cannot pay %s, has %s"},
            {"ui_dumping_value_item", "dump %d item"},
            {"ui_dumping_value_items", "dump %d items"},
            {"ui_troop_cant_use_item", "%s cannot use it"},
            {"ui_question_slaughter_food_and_eat", "slaughter %s?"},
            {"ui_head_armor", "head %d"},
            {"ui_body_armor", "body %d"},
            {"ui_leg_armor", "leg %d"},
            {"ui_encumbrance", "weight %.2f"},
        };
        for (const auto& [key, text] : formats)
            language_string_table.set_text(qorString(key), qorString(text));

        // The kinds must exist before a test makes items, since Item::set_kind and the window's
        // table checks work with them.
        make_item_kinds();
        Game& game = *current_game;
        game.troops = std::make_unique<Troop[]>(troop_count);
        game.troop_count = troop_count;
        game.player_troop = player;
        // Names the troop that serves as the dump. The window switches to it in dump mode whatever
        // subject troop it was given.
        game.player_words[0] = dump;
        for (int t = 0; t < troop_count; ++t) {
            Troop& troop = game.troops[t];
            // The merchant alone belongs to faction 1. The price tests then steer his prices with
            // one number, the relation of faction 1 to faction 0.
            troop.faction = t == merchant ? 1 : 0;
            // Default items are the empty ones; tests rely on finding free slots from index 0 on.
            for (Item& item : troop.inventory)
                item = Item();
            for (Item& item : troop.equipment)
                item = Item();
        }
        game.troops[player].money = 1000;
        game.troops[player].hit_points = 100;
        // The skill that the bow's tooltip names in its requirement line. With difficulty 3 the
        // line reads "requires Power Draw 3".
        skills[33].name = "Power Draw";
        skills[33].max_level = 10;
        game.troops[merchant].money = 1000;
        game.faction_count = 2;
        game.factions = std::make_unique<Faction[]>(2);
        // Each faction is at 1 with itself and at 0 with the other, so trade starts at the neutral
        // markup, where a sword worth 100 is bought for 225.
        game.factions[0].relations = {1.0f, 0.0f};
        game.factions[1].relations = {0.0f, 1.0f};
        game.main_party_id = game.parties.allocate();
        Party& party = game.parties.get(game.main_party_id);
        party.stacks.resize(party_reserved_stacks);
        // The main party holds one stack of one man, the player himself.
        party.set_stack_count(1);
        party.stacks[0].troop = player;
        party.stacks[0].count = 1;
        // The trade price test raises this skill to 5, which lies within the limit set here.
        skills[0].max_level = 10;
        // An empty table bound again leaves no game script connected, so prices come from the
        // built-in calculation and no extra tooltip lines are asked for until a test binds probes.
        script_table.resize(0);
        script_table.bind_game_script_codes();
        // The record is a global and would otherwise carry the calls and the price factor of the
        // previous test into this one.
        scripts_seen = Script_probe();
        recorder.install();
        // Window 6 is the one that open() names as the return window, so it must exist before a
        // test leaves the inventory; the leaving tests recognise success by this id.
        probe_window(6);
    }
    // Undoes the changes to globals before the base class tears down. The opcode body goes back
    // first, then the script table is emptied and bound again so that no game script still points
    // at a probe.
    void TearDown() override {
        recorder.remove();
        replace_opcode_body(op_probe, saved_probe_body);
        script_table.resize(0);
        script_table.bind_game_script_codes();
        item_kinds.reset();
        item_kind_count = 0;
        // Set to 1 by the food tooltip test; left on, it would hide the morale line from later
        // tests.
        module_settings.disable_food_slot = 0;
        Screens_test::TearDown();
    }
    void probe_window(int id) { probe(id); }

    // Fills the table with one kind per case the window treats differently. Several numeric fields
    // change meaning with the item type: missile_speed is a horse's speed but a shield's height,
    // and head_armor on food is its morale.
    static void make_item_kinds() {
        item_kinds = std::make_unique<Item_kind[]>(k_count);
        item_kind_count = k_count;
        // The name is the id, underscore included. Tooltips show it with a space, "itm sword",
        // while the slaughter question prints "itm_cow" unchanged.
        const auto set = [](int k, const char* id, std::uint64_t flags, int price) {
            item_kinds[k].id = id;
            item_kinds[k].name = id;
            item_kinds[k].flags = flags;
            item_kinds[k].price = price;
        };
        set(k_plain, "itm_plain", item_type_goods, 10);
        set(k_horse, "itm_cow", item_type_horse, 300);
        item_kinds[k_horse].body_armor = 8;
        item_kinds[k_horse].missile_speed = 30; // speed
        item_kinds[k_horse].speed_rating = 40;  // manoeuvre
        item_kinds[k_horse].thrust_damage = 12; // charge
        item_kinds[k_horse].difficulty = 2;
        set(k_sword, "itm_sword", item_type_one_handed | 0x20000000ull, 100);
        item_kinds[k_sword].swing_damage = 30;
        // A damage value keeps its amount in the low byte and its type above it: 0 is cut, 1
        // pierce and 2 blunt. Here 20 | (1 << 8) is 276 and reads "thrust 20" with the pierce
        // text; the alternate's 35 | (2 << 8) is 35 blunt.
        item_kinds[k_sword].thrust_damage = 20 | (1 << 8);
        item_kinds[k_sword].speed_rating = 95;
        item_kinds[k_sword].weapon_length = 90;
        item_kinds[k_sword].weight = 1.5f;
        set(k_sword_alt, "itm_sword_alt", item_type_two_handed, 100);
        item_kinds[k_sword_alt].swing_damage = 35 | (2 << 8);
        item_kinds[k_sword_alt].speed_rating = 90;
        item_kinds[k_sword_alt].weapon_length = 90;
        set(k_arrows, "itm_arrows", item_type_arrows, 50);
        item_kinds[k_arrows].max_ammo = 35;
        item_kinds[k_arrows].weight = 3.0f;
        item_kinds[k_arrows].thrust_damage = 2;
        set(k_shield, "itm_shield", item_type_shield, 80);
        item_kinds[k_shield].weapon_length = 60;
        item_kinds[k_shield].missile_speed = 80; // height
        item_kinds[k_shield].body_armor = 10;
        item_kinds[k_shield].hit_points = 200;
        item_kinds[k_shield].weight = 2.0f;
        set(k_bow, "itm_bow", item_type_bow, 150);
        // Above 100 on purpose, so that the tooltip's cap can be seen.
        item_kinds[k_bow].leg_armor = 120; // accuracy
        item_kinds[k_bow].difficulty = 3;
        item_kinds[k_bow].thrust_damage = 20 | (1 << 8);
        item_kinds[k_bow].speed_rating = 80;
        set(k_food, "itm_dried_fish", item_type_goods | item_flag_price_by_quantity, 100);
        // Together with the price-by-quantity flag this scales the worth by the portions left: 5
        // eaten of 10 makes the price 50 rather than 100. Arrows lack the flag and keep their full
        // price when partly used.
        item_kinds[k_food].max_ammo = 10;
        item_kinds[k_food].head_armor = 5; // food morale
        set(k_helmet, "itm_helmet", item_type_head_armor, 100);
        item_kinds[k_helmet].head_armor = 20;
        item_kinds[k_helmet].weight = 1.0f;
        set(k_javelin, "itm_javelin", item_type_thrown | 0x20000000ull, 60);
        item_kinds[k_javelin].max_ammo = 4;
        item_kinds[k_javelin].thrust_damage = 25 | (1 << 8);
        set(k_javelin_alt, "itm_javelin_melee", item_type_polearm, 60);
        item_kinds[k_javelin_alt].thrust_damage = 18 | (1 << 8);
        set(k_bullets, "itm_bullets", item_type_bullets, 20);
        item_kinds[k_bullets].max_ammo = 20;
        set(k_salt, "itm_salt", item_type_goods, 100);
    }

    // Scripts named after game scripts, each one probe statement that records its call and answers.
    void bind_probe_scripts(std::vector<const char*> names) {
        // The probe captures nothing and reports through scripts_seen. The body it replaces is
        // kept for TearDown, so call this at most once in a test: a second call would save the
        // probe itself as the body to restore.
        saved_probe_body = replace_opcode_body(op_probe, [](Opcode_call& call) {
            // The number of parameters tells the probe what kind of script it stands in for: three
            // for an extra tooltip line, two for a price factor or a buy and sell event.
            const int n = *call.context.parameter_count;
            std::string line = std::to_string(n) + ":";
            for (int k = 0; k < n; ++k)
                line += " " + std::to_string(call.context.parameters[k]);
            scripts_seen.calls.push_back(line);
            if (n == 3) { // the extra text lines: two coloured, one plain
                // The second parameter is the line's index. Only 0 and 7 get a text, so the six
                // lines between them stay empty and must not appear in the tooltip.
                const std::int64_t index = call.context.parameters[1];
                if (index == 0) script_result_string() = "first";
                if (index == 0) script_result() = 0x12345678;
                if (index == 7) script_result_string() = "last";
            } else if (n == 2 && call.context.parameters[1] >= 0 && call.context.parameters[0] >= 0 &&
                       scripts_seen.price_factor != 100) {
                script_result() = scripts_seen.price_factor;
            }
        });
        script_table.resize(static_cast<int>(names.size()));
        for (std::size_t s = 0; s < names.size(); ++s) {
            script_table.scripts[s].name = names[s];
            // The script in its text form: one statement, the probe's opcode, no operands. The
            // string is a local of the loop body because the stream only points into it and it has
            // to outlive the load.
            const std::string text = "1 " + std::to_string(op_probe) + " 0";
            qorIO_text_stream stream;
            stream.buffer = text.c_str();
            script_table.scripts[s].block.load(stream, names[s]);
        }
        // Binding goes by name, so it has to come after the scripts have received theirs.
        script_table.bind_game_script_codes();
    }

    Inventory_window& window() {
        return *static_cast<Inventory_window*>(window_manager.window(window_inventory));
    }
    Troop& troop(int t) { return current_game->troops[t]; }
    // Sets what the window needs and only then switches to it, as the build reads the mode and the
    // subject troop. The tutorial flag is set to 1 so that a first trade does not put a question
    // window on top; the tutorial test therefore opens the window without this helper.
    void open(int mode, int other = merchant) {
        window().open_mode = mode;
        window().subject_troop = other;
        window().return_window = 6;
        current_game->screen_troop = other;
        current_game->inventory_tutorial_flags = 1;
        window_manager.switch_to_window(window_inventory);
    }
    // One update of whatever window is current, which is where posted widget events and pending
    // question answers take effect. Keys are released afterwards so that a key press lasts one
    // frame.
    void frame() {
        window_manager.update_current_window(0.016f);
        release_keys();
    }
    // Builds an item the way the game does, then ORs the used amount into the low bits of its
    // word. That suits ammunition and portions, where the low bits count what is gone: 5 used of
    // 35 arrows shows as "(30 / 35)". A shield keeps its remaining hit points there, so it is made
    // with 0.
    static Item item_of(int kind, int used = 0) {
        Item item;
        item.set_kind(kind);
        item.word |= static_cast<std::uint32_t>(used);
        return item;
    }
    std::vector<std::string> tooltip() const {
        std::vector<std::string> lines;
        for (int i = 0; i < UI_manager.tooltip_line_count; ++i)
            lines.emplace_back(UI_manager.tooltip_lines[i].c_str());
        return lines;
    }
    // Gives the colour of the first line with exactly this text, or 0 if there is none. The
    // expected colours are all opaque, so a missing line cannot pass for a right one.
    std::uint32_t colour_of(const std::string& line) const {
        for (int i = 0; i < UI_manager.tooltip_line_count; ++i)
            if (line == UI_manager.tooltip_lines[i].c_str()) return UI_manager.tooltip_colours[i];
        return 0;
    }
    bool has_line(const std::string& line) const {
        for (const std::string& l : tooltip())
            if (l == line) return true;
        return false;
    }
    // A missing widget gives "(none)", which keeps it apart from a label that exists but is empty,
    // such as the dump's money line.
    std::string text_of(qorWidget_base* widget) const {
        return widget ? widget->display_text.c_str() : "(none)";
    }

    static std::string message_log() {
        std::string all;
        for (const qorString& line : UI_manager.log_texts)
            all += std::string(line.c_str()) + "\n";
        return all;
    }

    Recorded_sounds recorder;
    // The engine sounds the screen played, in order.
    std::vector<int> sounds() const {
        // Sounds that belong to the module are left out, so the codes compared are the engine's
        // own numbers.
        std::vector<int> codes;
        for (const Recorded_sounds::Played& p : recorder.played)
            if (!p.module_sound) codes.push_back(p.code);
        return codes;
    }
    Opcode_body saved_probe_body = nullptr;
};

// ---- Trade prices

TEST_F(Inventory, TradePricesByWorthSkillRelationAndKind) {
    // Buying costs worth x (1 + markup) and selling brings worth / (1 + markup). The sword's
    // markup is 1.25, widened by 1.9 when selling: 100 x 2.25 = 225, and 100 / (1 + 2.375) = 29.6,
    // which becomes 30. Goods have 0.25 both ways, giving 125 and 80.
    struct Case {
        const char* what;
        int kind, used, skill;
        float relation;
        bool selling, flat, kind_factor;
        float kind_price_factor;
        std::int32_t expected;
    } const cases[] = {
        {"worth 100 bought", k_sword, 0, 0, 0.0f, false, false, false, 1.0f, 225},
        {"worth 100 sold: 100 / 3.375", k_sword, 0, 0, 0.0f, true, false, false, 1.0f, 30},
        {"relation -1: four times the markup", k_sword, 0, 0, -1.0f, false, false, false, 1.0f, 600},
        {"relation -5 is limited to -1", k_sword, 0, 0, -5.0f, false, false, false, 1.0f, 600},
        {"relation +1: halved markup, 162.5 rounds down", k_sword, 0, 0, 1.0f, false, false, false, 1.0f,
         162},
        {"trade skill 5", k_sword, 0, 5, 0.0f, false, false, false, 1.0f, 187},
        {"goods bought: c 0.25", k_salt, 0, 0, 0.0f, false, false, false, 1.0f, 125},
        {"goods sold: no 1.9", k_salt, 0, 0, 0.0f, true, false, false, 1.0f, 80},
        {"half-used portions: worth 50, 62.5 down", k_food, 5, 0, 0.0f, false, false, false, 1.0f, 62},
        {"half-used portions sold", k_food, 5, 0, 0.0f, true, false, false, 1.0f, 40},
        {"flat: the worth", k_sword, 0, 0, -1.0f, false, true, false, 1.0f, 100},
        {"flat portions", k_food, 5, 0, 0.0f, true, true, false, 1.0f, 50},
        {"kind factor in a trade", k_sword, 0, 0, 0.0f, false, false, true, 2.0f, 450},
        {"kind factor left out otherwise", k_sword, 0, 0, 0.0f, false, false, false, 2.0f, 225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Skill and relation act on the markup and not on the worth. At relation -1 the 1.25 grows
        // to 5, so 100 becomes 600; at +1 it shrinks to 0.625 for 162.5, cut to 162; with skill 5
        // it is 0.875 for 187.5, cut to 187.
        troop(player).set_skill(0, c.skill);
        current_game->factions[1].relations[0] = c.relation;
        item_kinds[c.kind].price_factor = c.kind_price_factor;
        EXPECT_EQ(get_item_trade_price(item_of(c.kind, c.used), merchant, c.selling, c.flat, c.kind_factor),
                  c.expected);
        // Puts the neutral factor back, so a case's factor of 2 does not stay on its kind for
        // later checks.
        item_kinds[c.kind].price_factor = 1.0f;
    }
    troop(player).set_skill(0, 0);
    // Goods worth 1 sell for 1 / 1.25 = 0.8, which is raised to 1. Only a kind whose price is 0 is
    // free.
    item_kinds[k_plain].price = 1;
    EXPECT_EQ(get_item_trade_price(item_of(k_plain), merchant, true, false, false), 1) << "below 1 costs 1";
    item_kinds[k_plain].price = 0;
    EXPECT_EQ(get_item_trade_price(item_of(k_plain), merchant, false, false, false), 0) << "a free kind";
    EXPECT_EQ(get_item_trade_price(Item(), merchant, false, false, false), 0) << "no item";
    Item outside;
    // The kind is 16 in a table of 13, so it must be turned away before the table is indexed.
    outside.kind = k_count + 3;
    EXPECT_EQ(get_item_trade_price(outside, merchant, false, false, false), 0) << "a kind outside the table";
}

// A bound price script replaces the whole markup calculation: its result is a percentage of the
// worth, so 100 gives 100 and 150 gives 150 even when selling. The second half looks at which
// flags the window passes in each mode.
TEST_F(Inventory, PriceScriptsAndTheWindowsFlags) {
    bind_probe_scripts({"game_get_item_buy_price_factor", "game_get_item_sell_price_factor"});
    EXPECT_EQ(get_item_trade_price(item_of(k_sword), merchant, false, false, false), 100)
        << "a bound script that leaves 100: the plain worth";
    ASSERT_EQ(scripts_seen.calls.size(), 1u);
    // The parameters are the item kind and 100, the percentage that stands if the script sets
    // nothing.
    EXPECT_EQ(scripts_seen.calls[0], "2: " + std::to_string(k_sword) + " 100");
    scripts_seen.price_factor = 150;
    EXPECT_EQ(get_item_trade_price(item_of(k_sword), merchant, true, false, false), 150);
    EXPECT_EQ(get_item_trade_price(item_of(k_sword), merchant, true, true, false), 100)
        << "flat runs no script";
    EXPECT_EQ(scripts_seen.calls.size(), 2u);

    // Without scripts the built-in markup is back, so 100 in the loop below can only mean a flat
    // price.
    script_table.resize(0);
    script_table.bind_game_script_codes();
    Inventory_window& w = window();
    w.subject_troop = merchant;
    for (int mode : {1, 3, 4}) {
        w.open_mode = mode;
        EXPECT_EQ(w.get_trade_price(item_of(k_sword), inventory_panel_other), 100) << "mode " << mode;
    }
    w.open_mode = inventory_mode_trade;
    EXPECT_EQ(w.get_trade_price(item_of(k_sword), inventory_panel_other), 225);
    // The panel decides the direction: an item on the player's side is priced for selling, one in
    // the other panel for buying.
    EXPECT_EQ(w.get_trade_price(item_of(k_sword), inventory_panel_player_equipment), 30) << "sold";
    w.companion_trade = 1;
    EXPECT_EQ(w.get_trade_price(item_of(k_sword), inventory_panel_other), 100) << "a companion: flat";
}

// ---- The tooltip

TEST_F(Inventory, TooltipAmountsSizesAccuracyAndRequirements) {
    // The tooltip is built without opening the window; the mode and the subject troop are enough
    // for it. The last three arguments are the panel, the slot and a price percentage.
    Inventory_window& w = window();
    w.open_mode = inventory_mode_trade;
    w.subject_troop = merchant;
    w.show_item_information(item_of(k_arrows, 5), 0.3f, 0.4f, 0, 0, 100);
    EXPECT_EQ(tooltip()[0], "itm arrows");
    EXPECT_EQ(tooltip()[1], "(30 / 35)");
    EXPECT_EQ(tooltip()[2], "sell 15") << "50 / 3.375 = 14.8";
    // colour_of finds the line by its text, so this checks the price line's colour and not a
    // position in the list.
    EXPECT_EQ(colour_of("sell 15"), 0xFFCCBB33u);
    EXPECT_TRUE(has_line("weight 3.0"));

    item_kinds[k_shield].missile_speed = 80;
    w.show_item_information(item_of(k_shield), 0, 0, 0, 0, 100);
    EXPECT_EQ(tooltip()[1], "(200 / 200)");
    // The width is twice the length, 2 x 60 = 120, and the height is 60 + 80 = 140. With the
    // height value lowered to 40 the text changes to the one with a single size, 120.
    EXPECT_TRUE(has_line("size2 120 140")) << testing::PrintToString(tooltip());
    EXPECT_TRUE(has_line("resistance 10"));
    EXPECT_TRUE(has_line("speed 0")) << "a shield's speed line even at 0";
    item_kinds[k_shield].missile_speed = 40;
    w.show_item_information(item_of(k_shield), 0, 0, 0, 0, 100);
    EXPECT_TRUE(has_line("size 120"));

    w.show_item_information(item_of(k_bow), 0, 0, 2, 0, 100);
    EXPECT_TRUE(has_line("accuracy 100")) << "120 is capped";
    EXPECT_TRUE(has_line("damage 20ui_pierce_short")) << "a bow without an alternate";
    const std::string requirement = "requires Power Draw 3";
    ASSERT_TRUE(has_line(requirement)) << testing::PrintToString(tooltip());
    // Red while the player's skill is below 3. After the skill is raised the same line turns
    // green, so the comparison is made afresh each time the tooltip is shown.
    EXPECT_EQ(colour_of(requirement), 0xFFEE4444u);
    troop(player).set_skill(33, 3);
    w.show_item_information(item_of(k_bow), 0, 0, 2, 0, 100);
    EXPECT_EQ(colour_of(requirement), 0xFF66FF44u);

    // From a script: no requirement; a percentage prices the value; 0 is the default item.
    w.show_item_information(item_of(k_bow), 0, 0, -1, -1, 50);
    // Panel and slot -1 mark a tooltip that belongs to no panel. The percentage then sets the
    // price, 150 x 50 / 100 = 75, and at 0 the price is replaced by the default-item text and the
    // free text.
    EXPECT_FALSE(has_line(requirement));
    EXPECT_TRUE(has_line("buy 75"));
    w.show_item_information(item_of(k_bow), 0, 0, -1, -1, 0);
    EXPECT_EQ(tooltip()[1], "ui_default_item");
    EXPECT_EQ(tooltip()[2], "ui_buying_price_free");
}

// Uses exchange mode, where prices are flat, so the lines can be compared without a markup.
TEST_F(Inventory, TooltipWeaponModesHorsesFoodAndScriptLines) {
    Inventory_window& w = window();
    w.subject_troop = merchant;
    w.open_mode = inventory_mode_exchange;
    w.show_item_information(item_of(k_sword), 0, 0, 1, 0, 100);
    const std::vector<std::string> sword = tooltip();
    // The full list fixes the order. The alternate mode adds its own heading, damage and speed
    // below those of the first mode, but no second name, price or weight, and the shared reach of
    // 90 is written once at the end.
    const std::vector<std::string> expected = {"itm sword",
                                               "ui_one_handed/ui_two_handed_one_handed",
                                               "buy 100",
                                               "weight 1.5",
                                               "ui_one_handed",
                                               "swing 30ui_cut_short",
                                               "thrust 20ui_pierce_short",
                                               "speed 95",
                                               "ui_two_handed_one_handed",
                                               "swing 35ui_blunt_short",
                                               "speed 90",
                                               "reach 90"};
    EXPECT_EQ(sword, expected);

    w.show_item_information(item_of(k_javelin), 0, 0, 1, 0, 100);
    EXPECT_EQ(tooltip()[1], "thrown or ui_polearm");
    EXPECT_EQ(colour_of("thrown or ui_polearm"), 0xFFE0B0E0u);
    EXPECT_TRUE(has_line("ranged 25ui_pierce_short"));
    EXPECT_TRUE(has_line("thrust 18ui_pierce_short")) << "the alternate's damage";
    // The flag alone announces an alternate mode. Without it the next kind in the table is
    // ignored, the heading disappears, and the damage line changes from the ranged text to the
    // plain one.
    item_kinds[k_javelin].flags &= ~0x20000000ull;
    w.show_item_information(item_of(k_javelin), 0, 0, 1, 0, 100);
    EXPECT_EQ(tooltip()[1], "(4 / 4)") << "no heading without the alternate";
    EXPECT_TRUE(has_line("damage 25ui_pierce_short"));

    // A new horse has full health, and its other lines come from the fields that make_item_kinds
    // reuses for horses.
    w.show_item_information(item_of(k_horse), 0, 0, 1, 0, 100);
    EXPECT_TRUE(has_line("hp 100/100"));
    EXPECT_EQ(colour_of("armor 8"), 0xFFDDDDFFu);
    EXPECT_TRUE(has_line("speed 30"));
    EXPECT_TRUE(has_line("maneuver 40"));
    EXPECT_TRUE(has_line("charge 12"));

    w.show_item_information(item_of(k_food, 5), 0, 0, 1, 0, 100);
    EXPECT_EQ(tooltip()[1], "(5 / 10)");
    EXPECT_TRUE(has_line("morale 0.1"));
    // With the food slot turned off the portions have no use as provisions, and the morale line is
    // dropped.
    module_settings.disable_food_slot = 1;
    w.show_item_information(item_of(k_food, 5), 0, 0, 1, 0, 100);
    EXPECT_FALSE(has_line("morale 0.1"));

    bind_probe_scripts({"game_get_item_extra_text"});
    w.show_item_information(item_of(k_salt), 0, 0, 1, 0, 100);
    EXPECT_EQ(scripts_seen.calls.size(), 8u) << "eight script lines asked";
    EXPECT_EQ(scripts_seen.calls[7], "3: " + std::to_string(k_salt) + " 7 0");
    EXPECT_EQ(tooltip()[tooltip().size() - 2], "first");
    // The result 0x12345678 loses its top byte, which is replaced by FF.
    EXPECT_EQ(colour_of("first"), 0xFF345678u) << "the result's colour made opaque";
    EXPECT_EQ(colour_of("last"), 0xFFFFFFFFu) << "a zero result: white";
}

// Only the conversion that has a value is filled in. The additional %s and %n have no argument and
// must come out as plain text, not be handed to a formatting function.
TEST_F(Inventory, TooltipTextsWithStrayConversionsAreSafe) {
    language_string_table.set_text(qorString("ui_buying_price"), qorString("buy %d %s %n"));
    window().open_mode = inventory_mode_exchange;
    window().show_item_information(item_of(k_sword), 0, 0, 1, 0, 100);
    EXPECT_EQ(tooltip()[2], "buy 100 %s %n");
}

// ---- The build

TEST_F(Inventory, DumpPanelHasNineSlotsAndIsEmptiedAtEveryOpening) {
    // One item lies inside the nine slots the panel shows and one far outside, to show that the
    // opening clears the dump's whole inventory and not just the visible part.
    troop(dump).inventory[0] = item_of(k_sword);
    troop(dump).inventory[40] = item_of(k_sword);
    troop(player).inventory[0] = item_of(k_helmet);
    open(inventory_mode_dump, merchant);
    Inventory_window& w = window();
    // open() was given the merchant; the window put the dump troop in his place.
    EXPECT_EQ(w.subject_troop, dump);
    EXPECT_EQ(troop(dump).inventory[0].kind, -1);
    EXPECT_EQ(troop(dump).inventory[40].kind, -1);
    EXPECT_EQ(w.get_panel_slot_count(dump), 9);
    EXPECT_NE(w.screen.grid_widgets[1][8], nullptr);
    EXPECT_EQ(w.screen.grid_widgets[1][9], nullptr);
    EXPECT_EQ(text_of(w.name_texts[1]), "ui_dump");
    EXPECT_EQ(text_of(w.money_texts[1]), "") << "the dump has no money line";
    EXPECT_EQ(text_of(w.money_texts[0]), "money 1000 d");
    EXPECT_EQ(text_of(w.total_cost_text), "ui_no_cost");
    EXPECT_EQ(w.equipment_panel_count, 1);
    EXPECT_EQ(w.armour_texts[1][0], nullptr);
    // The area shows at most the visible height; the 90-slot grid scrolls.
    EXPECT_FLOAT_EQ(w.inventory_scroll_areas[0]->size_y, 0.5f);
    // 0.7 - 0.5 = 0.2, from the two layout values set in SetUp.
    EXPECT_FLOAT_EQ(w.inventory_scroll_areas[0]->position_y, 0.2f) << "lowered by its height";

    // Items dumped, then the dump opened again: gone.
    w.on_slot_clicked(troop(player).inventory[0], 0, 0);
    w.on_slot_clicked(troop(dump).inventory[3], 1, 3);
    EXPECT_EQ(troop(dump).inventory[3].kind, k_helmet);
    EXPECT_EQ(w.find_free_slot(dump), 0);
    for (int i = 0; i < 9; ++i)
        troop(dump).inventory[i] = item_of(k_salt);
    EXPECT_EQ(w.find_free_slot(dump), -1) << "slots past the nine do not count";
    open(inventory_mode_dump, merchant);
    EXPECT_EQ(troop(dump).inventory[3].kind, -1);
}

// The load is 3 for full arrows, 3 x 18 / 35 = 1.54 for the half-used ones, 0 for the broken
// shield and 1 for the helmet, together 5.54. The horse and the food in slots 8 and 9 add neither
// weight nor armour, although their kinds have values in the armour fields.
TEST_F(Inventory, EquipmentTotalsCountAmmunitionByWhatIsLeft) {
    Troop& p = troop(player);
    p.equipment[0] = item_of(k_arrows, 0);
    Item half = item_of(k_arrows);
    // The low byte counts the arrows used, so 17 gone leaves 18 of 35.
    half.word = (half.word & ~0xFFu) | 17u; // 18 of 35 left
    p.equipment[1] = half;
    Item broken = item_of(k_shield);
    // Clears the shield's hit points, which lie in the low 16 bits, so nothing is left of it to
    // weigh.
    broken.word &= ~0xFFFFu;
    p.equipment[2] = broken;
    p.equipment[4] = item_of(k_helmet);
    p.equipment[8] = item_of(k_horse);
    p.equipment[9] = item_of(k_food);
    open(inventory_mode_companion, companion);
    Inventory_window& w = window();
    EXPECT_EQ(text_of(w.armour_texts[0][0]), "head 20");
    EXPECT_EQ(text_of(w.armour_texts[0][1]), "body 0");
    EXPECT_EQ(text_of(w.armour_texts[0][3]), "weight 5.54") << "3 + 3 x 18 / 35 + 0 + 1: no horse, no food";
    EXPECT_EQ(text_of(w.armour_texts[1][0]), "head 0") << "mode 4 totals the companion too";
    EXPECT_EQ(w.inventory_panel_count, 1);
    EXPECT_EQ(w.equipment_panel_count, 2);
    // The third line of the list sits two steps below the base: 0.3 - 0.06 = 0.24.
    EXPECT_FLOAT_EQ(w.armour_texts[0][2]->position_y, 0.3f - 2 * 0.03f);
    // The totals change at every move of an item: their text meshes live in the dynamic buffers.
    for (qorWidget_base* label : {w.armour_texts[0][0], w.armour_texts[0][3], w.armour_texts[1][1]}) {
        const qorMesh* mesh = label->meshes[widget_slot_text];
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->draw_state.vertex_dynamic, 1);
        EXPECT_EQ(mesh->draw_state.index_dynamic, 1);
    }
    EXPECT_EQ(w.total_cost_text->meshes[widget_slot_text]->draw_state.vertex_dynamic, 0) << "other labels";
}

// The exchange comes first to show that it neither asks the question nor uses up the one showing,
// which is still due at the first trade.
TEST_F(Inventory, TradeTutorialOncePerGameInTradesOnly) {
    window().open_mode = inventory_mode_exchange;
    window().subject_troop = merchant;
    window_manager.switch_to_window(window_inventory);
    EXPECT_EQ(window_manager.current_window_id(), window_inventory);
    window().open_mode = inventory_mode_trade;
    window_manager.switch_to_window(window_inventory);
    EXPECT_EQ(window_manager.current_window_id(), window_question);
    EXPECT_EQ(std::string(window_manager.window(window_question)->text.c_str()), "ui_tutorial_inventory");
    // Closing the question leads back to the inventory. Opening the trade once more must then go
    // straight to it.
    window_manager.pop_window();
    window_manager.switch_to_window(window_inventory);
    EXPECT_EQ(window_manager.current_window_id(), window_inventory) << "once a game";
}

// One kind lies above the table and one below zero. The opening writes -1 into the troop's own
// slot, not just into the picture, so later steps never index the table with the bad value.
TEST_F(Inventory, ItemKindOutsideTheTableShowsAnEmptySlot) {
    troop(player).inventory[2].kind = 5000;
    troop(player).equipment[1].kind = -7;
    open(inventory_mode_exchange);
    EXPECT_EQ(troop(player).inventory[2].kind, -1);
    EXPECT_EQ(troop(player).equipment[1].kind, -1);
    EXPECT_NE(log_text().find("item kind 5000 outside the table"), std::string::npos);
}

// The equipment panel draws the frames of the empty slots 0-8; an occupied one shows its own slot
// under the item. The food slot always shows its own.
TEST_F(Inventory, AnOccupiedEquipmentSlotShowsItsBase) {
    troop(player).equipment[4] = item_of(k_helmet);
    open(inventory_mode_exchange);
    const auto base_shown = [&](int slot) {
        qorWidget_base* widget = window().screen.equipment_widgets[0][slot];
        return widget && widget->mesh_visible[widget_slot_background];
    };
    EXPECT_TRUE(base_shown(4));
    EXPECT_FALSE(base_shown(5));
    EXPECT_FALSE(base_shown(0));
    EXPECT_TRUE(base_shown(9)) << "the food slot";
    // Emptied, the slot goes back to the panel's frame.
    troop(player).equipment[4] = Item();
    // A slot changed from outside must be marked before the refresh. The two calls number
    // differently: 2 is the player's equipment among all the panels, while 0 is the first of the
    // equipment panels.
    window().mark_slot_changed(2, 4);
    window().refresh_equipment_panel(0);
    EXPECT_FALSE(base_shown(4));
}

// ---- Moving items

TEST_F(Inventory, BuyingAndPuttingBackCostsNothingAndTellsTheScripts) {
    // The probes record parameters and not script names, so the second parameter is what tells a
    // purchase, 0, from a return, 1.
    bind_probe_scripts({"game_event_buy_item", "game_event_sell_item"});
    troop(merchant).inventory[0] = item_of(k_sword);
    open(inventory_mode_trade);
    Inventory_window& w = window();
    w.on_slot_clicked(troop(merchant).inventory[0], 1, 0);
    EXPECT_EQ(w.holding_item, 1);
    EXPECT_EQ(troop(merchant).inventory[0].kind, -1);
    w.on_slot_clicked(troop(player).inventory[4], 0, 4);
    // The balance is seen from the player's side: negative means that he pays, positive that he
    // receives.
    EXPECT_EQ(w.total_cost, -225);
    EXPECT_EQ(text_of(w.total_cost_text), "pay 225 d");
    EXPECT_EQ(w.slot_flags(0, 4) & slot_traded, slot_traded);
    window().show_item_information(troop(player).inventory[4], 0, 0, 0, 4, 100);
    EXPECT_TRUE(has_line("return 225"));

    // Prices change; the way back still costs what was paid.
    current_game->factions[1].relations[0] = -1.0f;
    w.on_slot_clicked(troop(player).inventory[4], 0, 4);
    w.inventory_menus[1]->post_event(widget_event_activated);
    // The click goes to slot 7, but a drop handled through the widgets lands in the other panel's
    // first free slot, which is slot 0. Both the panel's menu and the slot widget get the event
    // before handle_slot_input reads them.
    w.screen.grid_widgets[1][7]->post_event(widget_event_activated);
    w.handle_slot_input();
    EXPECT_EQ(troop(merchant).inventory[0].kind, k_sword) << "a drop in panel 1 goes to its first free slot";
    EXPECT_EQ(w.total_cost, 0);
    EXPECT_EQ(text_of(w.total_cost_text), "ui_no_cost");
    // Back with the merchant the sword counts as untouched stock again, so the traded mark must be
    // gone.
    EXPECT_EQ(w.slot_flags(1, 0) & slot_traded, 0);
    const std::vector<std::string> calls = {"2: " + std::to_string(k_sword) + " 0",
                                            "2: " + std::to_string(k_sword) + " 1"};
    EXPECT_EQ(scripts_seen.calls, calls) << "buy (0), then sell (1)";
}

// Follows one set of items through several moves. After the swap the player has the sword in 0,
// the helmet in 1, the bow in 2 and the horse in 3, and the later steps depend on these places.
TEST_F(Inventory, SwapsRefusalsAndQuickTransfer) {
    troop(player).inventory[0] = item_of(k_helmet);
    troop(player).inventory[1] = item_of(k_sword);
    troop(player).inventory[2] = item_of(k_bow);
    troop(player).inventory[3] = item_of(k_horse);
    troop(companion).flags = troop_flag_hero;
    troop(player).flags = troop_flag_hero;
    open(inventory_mode_companion, companion);
    Inventory_window& w = window();
    w.on_slot_clicked(troop(player).inventory[0], 0, 0);
    w.on_slot_clicked(troop(player).inventory[1], 0, 1);
    EXPECT_EQ(troop(player).inventory[1].kind, k_helmet) << "a drop on a filled slot swaps";
    EXPECT_EQ(w.held_item.kind, k_sword);
    w.on_slot_clicked(troop(player).inventory[0], 0, 0);

    UI_manager.clear_message_log();
    w.on_slot_clicked(troop(player).inventory[2], 0, 2);
    // A refused drop leaves the item in the hand, which is why the same bow can be tried on the
    // companion next and is then put back into slot 2.
    w.on_slot_clicked(troop(player).equipment[0], inventory_panel_player_equipment, 0);
    EXPECT_EQ(troop(player).equipment[0].kind, -1) << "the bow needs agility 3";
    EXPECT_NE(message_log().find("ui_notification_requirements_not_met"), std::string::npos);
    w.on_slot_clicked(troop(companion).equipment[0], inventory_panel_other_equipment, 0);
    EXPECT_NE(message_log().find(" cannot use it"), std::string::npos);
    w.on_slot_clicked(troop(player).inventory[2], 0, 2);

    // The horse has difficulty 2, so riding 0 is too low; mounts get a message of their own.
    troop(player).set_skill(skill_riding, 0);
    w.on_slot_clicked(troop(player).inventory[3], 0, 3);
    w.on_slot_clicked(troop(player).equipment[8], inventory_panel_player_equipment, 8);
    EXPECT_NE(message_log().find("ui_notification_riding_skill_not_enough"), std::string::npos);
    w.on_slot_clicked(troop(player).inventory[3], 0, 3);
    EXPECT_EQ(w.holding_item, 0);

    // Ctrl-click: straight across in one step.
    open(inventory_mode_exchange, merchant);
    Inventory_window& x = window();
    // With the key held, one click both takes the helmet and places it in the merchant's first
    // free slot, so nothing is left in the hand.
    press_key(29);
    x.inventory_menus[0]->post_event(widget_event_activated);
    x.screen.grid_widgets[0][1]->post_event(widget_event_activated);
    x.handle_slot_input();
    EXPECT_EQ(troop(player).inventory[1].kind, -1);
    EXPECT_EQ(troop(merchant).inventory[0].kind, k_helmet);
    EXPECT_EQ(x.holding_item, 0);
}

// Refused drops keep the item held, so the horse has to go back to its slot before the second half
// opens a trade.
TEST_F(Inventory, ModeThreeRefusesHorsesAndSoldGoodsBlockBuying) {
    troop(player).inventory[0] = item_of(k_horse);
    open(inventory_mode_no_horses);
    Inventory_window& w = window();
    w.on_slot_clicked(troop(player).inventory[0], 0, 0);
    w.on_slot_clicked(troop(merchant).inventory[5], 1, 5);
    EXPECT_EQ(w.holding_item, 1) << "no horse into the other troop's inventory";
    w.on_slot_clicked(troop(player).inventory[0], 0, 0);

    troop(player).inventory[1] = item_of(k_salt);
    troop(merchant).inventory[0] = item_of(k_salt);
    open(inventory_mode_trade);
    Inventory_window& t = window();
    t.on_slot_clicked(troop(player).inventory[1], 0, 1);
    t.on_slot_clicked(troop(merchant).inventory[3], 1, 3);
    // Salt worth 100 sells at 100 / 1.25 = 80, and the balance is positive because the merchant
    // owes it.
    EXPECT_EQ(t.total_cost, 80);
    UI_manager.clear_message_log();
    // The merchant's own salt in slot 0 is of the same kind as the stack just sold. It stays out
    // of reach while that sale stands, and the message points the player to his own goods in slot
    // 3.
    t.on_slot_clicked(troop(merchant).inventory[0], 1, 0);
    EXPECT_EQ(t.holding_item, 0) << "salt sold here cannot be bought back from the other stack";
    EXPECT_NE(message_log().find("ui_reclaim_your_sold_goods"), std::string::npos);
    t.on_slot_clicked(troop(merchant).inventory[3], 1, 3);
    EXPECT_EQ(t.holding_item, 1) << "the sold stack itself can be taken back";
}

// 5 rounds dropped on 12 make 17 of 20, so the target's used count falls from 8 to 3. The sum fits
// into one stack, which leaves nothing in the hand.
TEST_F(Inventory, BulletsMerge) {
    Item a = item_of(k_bullets);
    a.use_quantity(15); // 5 left
    Item b = item_of(k_bullets);
    b.use_quantity(8); // 12 left
    troop(player).inventory[0] = a;
    troop(player).inventory[1] = b;
    open(inventory_mode_exchange);
    Inventory_window& w = window();
    w.on_slot_clicked(troop(player).inventory[0], 0, 0);
    w.on_slot_clicked(troop(player).inventory[1], 0, 1);
    EXPECT_EQ(troop(player).inventory[1].get_used_count(), 3) << "filled with 5";
    EXPECT_EQ(w.holding_item, 0) << "the held stack is used up";
}

// ---- Leaving and the settlement

TEST_F(Inventory, ShortOfGoldShowsTheShortageAndStays) {
    // With 100 in hand and 150 to pay, leaving is refused before any money moves, and the balance
    // label shows the shortage instead.
    open(inventory_mode_trade);
    Inventory_window& w = window();
    troop(player).money = 100;
    w.add_to_total_cost(-150);
    w.leave_button->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_inventory);
    EXPECT_EQ(text_of(w.total_cost_text), "short of 150 d");
    EXPECT_EQ(troop(player).money, 100);
    EXPECT_EQ(troop(merchant).money, 1000);
    // A key that was down in the previous state and is up now counts as released, which is how the
    // window sees Escape.
    input_manager.previous_key_state[1] = 1; // Escape released this frame
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_inventory)
        << "Escape is ignored while a balance is open";

    // Having exactly the amount is enough: the player ends at 0 and the merchant at 1150.
    troop(player).money = 150;
    w.leave_button->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(troop(player).money, 0);
    EXPECT_EQ(troop(merchant).money, 1150);
    EXPECT_EQ(window_manager.current_window_id(), 6);
}

// The answer is stored in the window directly and the question is closed; the inventory window
// acts on it in the next frame. The first round answers 1 and changes nothing, the second answers
// 0 and takes what the merchant has.
TEST_F(Inventory, MerchantShortOfGoldAsks) {
    open(inventory_mode_trade);
    Inventory_window& w = window();
    troop(merchant).money = 200;
    troop(player).money = 0;
    w.add_to_total_cost(300);
    w.leave_button->post_event(widget_event_activated);
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    // The leading space is there because the merchant has no name in this table.
    EXPECT_EQ(std::string(window_manager.window(window_question)->text.c_str()),
              " cannot pay 300 d, has 200 d");
    w.merchant_answer = 1; // think of something else
    window_manager.pop_window();
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_inventory);
    EXPECT_EQ(troop(player).money, 0);

    w.leave_button->post_event(widget_event_activated);
    frame();
    w.merchant_answer = 0; // whatever he has
    window_manager.pop_window();
    frame();
    // The balance was 300, but only the merchant's 200 change hands, and the window closes with
    // that.
    EXPECT_EQ(troop(player).money, 200);
    EXPECT_EQ(troop(merchant).money, 0);
    EXPECT_EQ(window_manager.current_window_id(), 6);
}

// A single item picks the singular text. Answer 1 returns to the window and answer 0 leaves it;
// each takes effect in the frame after the question closes.
TEST_F(Inventory, DumpingAsksAndNoStays) {
    troop(player).inventory[0] = item_of(k_sword);
    open(inventory_mode_dump);
    Inventory_window& w = window();
    w.on_slot_clicked(troop(player).inventory[0], 0, 0);
    w.on_slot_clicked(troop(dump).inventory[0], 1, 0);
    w.leave_button->post_event(widget_event_activated);
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    EXPECT_EQ(std::string(window_manager.window(window_question)->text.c_str()), "dump 1 item");
    w.dump_answer = 1;
    window_manager.pop_window();
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_inventory);
    w.leave_button->post_event(widget_event_activated);
    frame();
    w.dump_answer = 0;
    window_manager.pop_window();
    frame();
    EXPECT_EQ(window_manager.current_window_id(), 6);
}

// Leaving first settles the balance and then asks about the animal in the food slot. The balance
// has to be set to zero at that point, because the player comes back from the question and leaves
// again, and the 100 must not be paid twice.
TEST_F(Inventory, LivestockInTheFoodSlotIsSlaughteredAndTheBalanceSettlesOnce) {
    troop(player).equipment[9] = item_of(k_horse);
    open(inventory_mode_trade);
    Inventory_window& w = window();
    w.add_to_total_cost(-100);
    w.leave_button->post_event(widget_event_activated);
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    EXPECT_EQ(std::string(window_manager.window(window_question)->text.c_str()), "slaughter itm_cow?");
    EXPECT_EQ(troop(player).money, 900);
    EXPECT_EQ(w.total_cost, 0) << "settled";
    w.slaughter_answer = 0;
    window_manager.pop_window();
    frame();
    EXPECT_EQ(troop(player).equipment[9].kind, 1);
    // Kind 1 is the same number before and after in this table, so the two sounds are what marks
    // the slaughter. Only the last two are compared, as earlier steps may have played others.
    const std::vector<int> played = sounds();
    ASSERT_GE(played.size(), 2u);
    EXPECT_EQ(played[played.size() - 2], 118);
    EXPECT_EQ(played.back(), 97);
    w.leave_button->post_event(widget_event_activated);
    frame(); // the slaughtered kind is kind 1: a horse again in this table, so ask once more
    w.slaughter_answer = 1;
    // Emptying the slot by hand ends the questions, so that the next press on the leave button
    // gets through.
    troop(player).equipment[9] = Item();
    window_manager.pop_window();
    w.leave_button->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(troop(player).money, 900) << "the balance changed hands once";
    EXPECT_EQ(troop(merchant).money, 1100);
    EXPECT_EQ(window_manager.current_window_id(), 6);
}

// Each picture has four views and a click goes on to the next. Five clicks come round to view 1,
// and two on the other picture give view 2 without touching the first.
TEST_F(Inventory, CharacterImagesTurnIndependently) {
    // Has to exist before the window opens, as the pictures are made during the build.
    const Module_tableaus tableaus(0, 1); // the inventory window's engine tableau
    open(inventory_mode_companion, companion);
    Inventory_window& w = window();
    ASSERT_NE(w.character_images[0], nullptr);
    ASSERT_NE(w.character_images[1], nullptr);
    for (int i = 0; i < 5; ++i) {
        w.character_images[0]->post_event(widget_event_activated);
        frame();
    }
    for (int i = 0; i < 2; ++i) {
        w.character_images[1]->post_event(widget_event_activated);
        frame();
    }
    EXPECT_EQ(w.character_views[0], 1);
    EXPECT_EQ(w.character_views[1], 2);
    // Each picture is the tableau's view of its own side's troop (the player's, then the companion's),
    // turned as far as that side was turned.
    EXPECT_EQ(Module_tableaus::drawn(*w.character_images[0]), (std::pair<int, int>{0, player * 4 + 1}));
    EXPECT_EQ(Module_tableaus::drawn(*w.character_images[1]), (std::pair<int, int>{0, companion * 4 + 2}));
}

// The helmet starts in the companion's inventory and no slot is clicked. Leaving makes the
// companion put it on, and it goes to equipment slot 4, the one the other tests use for helmets.
TEST_F(Inventory, CompanionChoosesEquipmentOnLeaving) {
    troop(companion).inventory[0] = item_of(k_helmet);
    open(inventory_mode_companion, companion);
    window().leave_button->post_event(widget_event_activated);
    frame();
    EXPECT_EQ(troop(companion).equipment[4].kind, k_helmet);
    EXPECT_EQ(window_manager.current_window_id(), 6);
}

} // namespace
