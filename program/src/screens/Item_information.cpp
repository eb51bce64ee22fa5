// The item tooltip of the inventory window (also shown by scripts over other windows) and the trade
// prices it and the trade moves use.
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Party.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Skill_numbers.h"
#include "program/src/data/Troop.h"
#include "program/src/screens/Inventory_window.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Inventory_operations.h"
#include "program/src/script/Script_notices.h"
#include "qor/core/Game_script_codes.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Safe_format.h"
#include "qor/core/qorMath.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The upper bound on extra tooltip lines a module script may add. The script runs once for each of
// them every time a tooltip is built.
constexpr int script_text_lines = 8;

constexpr std::uint64_t flag_cannot_block = 0x4000;
constexpr std::uint64_t flag_no_horseback = 0x100000;
constexpr std::uint64_t flag_two_handed_only = 0x200000;
constexpr std::uint64_t flag_bonus_against_shields = 0x4000000;
constexpr std::uint64_t flag_no_horseback_2 = 0x10000000;
// The other mode of a weapon is a separate kind stored directly after it in the kind table, so
// code that sees this bit looks at index + 1. Reordering kinds would break that pairing.
constexpr std::uint64_t flag_alternate_mode = 0x20000000;
// This flag and the next lie above bit 31, so kind flags must stay in 64-bit variables; narrowing
// them to 32 bits would silently drop both tooltip lines.
constexpr std::uint64_t flag_crush_through = 0x100000000ull;
constexpr std::uint64_t flag_unbalanced = 0x800000000ull;

constexpr float size_name = 0.025f, size_heading = 0.021f, size_line = 0.024f, size_weight = 0.022f;
constexpr std::uint32_t white = 0xFFFFFFFF;
constexpr std::uint32_t colour_name = 0xFFF0E0D0, colour_heading = 0xFFC0B0E0, colour_thrown = 0xFFE0B0E0;
constexpr std::uint32_t colour_price = 0xFFCCBB33, colour_damage = 0xFFFFB0A0, colour_accuracy = 0xFFEEBBFE;
constexpr std::uint32_t colour_morale = 0xFFA0F0B0, colour_horse_armour = 0xFFDDDDFF;
constexpr std::uint32_t colour_met = 0xFF66FF44, colour_unmet = 0xFFEE4444;

// Returns null outside the table, which lets callers pass index + 1 for the last kind without a
// check of their own.
const Item_kind* kind_at(int index) {
    return index >= 0 && index < item_kind_count ? &item_kinds[index] : nullptr;
}

// The range test relies on the melee item types having consecutive values from one-handed to
// polearm.
bool is_melee_type(int type) {
    return type >= item_type_one_handed && type <= item_type_polearm;
}

// Thrown weapons count as launchers, not as melee, even when their alternate mode is a melee one.
// The tooltip code handles that combination separately.
bool is_launcher_type(int type) {
    return type == item_type_bow || type == item_type_crossbow || type == item_type_thrown ||
           type == item_type_pistol || type == item_type_musket;
}

void add_line(const qorString& text, float size, std::uint32_t colour) {
    UI_manager.add_tooltip_line(text, size, colour, true);
}

// Bits 8 and 9 of the damage word hold the type: 0x100 gives 1, pierce. Both 2 and 3 fall to
// blunt.
const char* damage_type_key(std::int32_t word) {
    switch ((word >> 8) & 3) {
    case 0:
        return "ui_cut_short";
    case 1:
        return "ui_pierce_short";
    default:
        return "ui_blunt_short";
    }
}

// The handedness heading of a melee kind whose next kind is its melee alternate.
bool has_melee_alternate(int kind_index) {
    const Item_kind* kind = kind_at(kind_index);
    const Item_kind* next = kind_at(kind_index + 1);
    return kind && next && (kind->flags & flag_alternate_mode) && is_melee_type(kind->get_type()) &&
           is_melee_type(next->get_type());
}

// Null when no game is loaded, so callers must test the result before using it.
const Troop* player_troop_record() {
    const Game* game = current_game;
    return game ? game->troop_record(game->player_troop) : nullptr;
}

// Modifier 0 and values outside the table leave the price unchanged, which also keeps a bad
// modifier from indexing past the array.
float modifier_price_factor(const Item& item) {
    const int m = item.get_modifier();
    return m > 0 && m < item_modifier_count ? item_modifiers[m].price_factor : 1.0f;
}

// Drops the fraction, so 99.9 becomes 99, and limits the result to 0 through INT32_MAX. The limits
// come before the cast because converting an out-of-range floating value to an integer is
// undefined.
std::int32_t truncate_price(double value) {
    if (!(value > 0.0)) return 0; // NaN too
    return value >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(value);
}

} // namespace

qorString get_attribute_name(int attribute) {
    static const char* const keys[] = {"ui_strength", "ui_agility", "ui_intelligence", "ui_charisma"};
    return notice_text(keys[attribute >= 0 && attribute < 3 ? attribute : 3], {});
}

qorString get_handedness_text(int item_kind) {
    const Item_kind* kind = kind_at(item_kind);
    const int type = kind ? kind->get_type() : 0;
    const bool only = kind && (kind->flags & flag_two_handed_only);
    if (type == item_type_polearm) return notice_text(only ? "ui_polearm_no_shield" : "ui_polearm", {});
    if (type == item_type_two_handed)
        return notice_text(only ? "ui_two_handed" : "ui_two_handed_one_handed", {});
    return notice_text("ui_one_handed", {});
}

// First finds the item's worth from its base price, remaining quantity and modifier. A flat trade
// stops there; otherwise a module script may scale the worth, and if none does, the markup formula
// applies. With skill 0, relation 0 and worth 100, an ordinary item is bought at 225 (markup 1.25)
// and sold at 100 / 3.375, about 30.
std::int32_t get_item_trade_price(const Item& item, int other_troop, bool selling, bool flat,
                                  bool kind_factor) {
    const Item_kind* kind = item.get_kind();
    if (!kind || kind->price <= 0) return 0;
    const Game* game = current_game;
    int skill = 0;
    if (game && game->parties.is_valid_id(game->main_party_id))
        skill = game->parties.get(game->main_party_id).get_skill_level(*game, skill_trade);
    const bool goods = kind->get_type() == item_type_goods;
    // Each trade skill level takes 6% off the base markup of 1.25: skill 5 gives 0.7 * 1.25 =
    // 0.875. Selling widens it by 1.9.
    float c = (1.0f - static_cast<float>(skill) * 0.06f) * 1.25f;
    if (selling) c *= 1.9f;
    // Goods replace the markup computed above, including the selling factor, so both directions
    // use the same small figure: 0.25 at skill 0, 0.20 at skill 5.
    if (goods) c = 0.25f - static_cast<float>(skill) * 0.01f;

    float worth = static_cast<float>(kind->price);
    // Partly used items lose worth in proportion: with a maximum of 40 and 10 used, three quarters
    // remain. The test on the maximum avoids a division by zero.
    if (kind->flags & item_flag_price_by_quantity) {
        const std::int32_t maximum = item.get_max_quantity();
        if (maximum > 0)
            worth *= static_cast<float>(maximum - item.get_used_count()) / static_cast<float>(maximum);
    }
    if (item.get_modifier() > 0) worth *= modifier_price_factor(item);

    std::int32_t price;
    if (flat) {
        price = truncate_price(worth);
    } else {
        // Preset to 100 because the result is read as a percentage of the worth, so a script that
        // leaves it alone yields the full worth. A handled call bypasses the markup, the kind's
        // price factor and the relation: a result of 150 on worth 200 gives 300.
        script_result() = 100;
        if (call_game_script_2(selling ? script_game_get_item_sell_price_factor
                                       : script_game_get_item_buy_price_factor,
                               item.kind, truncate_price(worth))) {
            price = truncate_price(static_cast<double>(script_result()) * worth / 100.0);
        } else {
            const float q = kind_factor ? worth * kind->price_factor : worth;
            float relation = 0.0f;
            const Troop* other = game ? game->troop_record(other_troop) : nullptr;
            // Reads the faction's relation at index 0 and stays neutral when the troop, its
            // faction or the relation list is missing. The clamp keeps 1 - h between 0.5 and 4, so
            // the relation can't turn the markup negative.
            if (other && other->faction >= 0 && other->faction < game->faction_count &&
                !game->factions[other->faction].relations.empty())
                relation = std::clamp(game->factions[other->faction].relations[0], -1.0f, 1.0f);
            // Hostility weighs more than friendship: relation -1 gives h = -3 and four times the
            // markup, while relation 1 gives h = 0.5 and half of it.
            const float h = relation < 0.0f ? 3.0f * relation : relation / 2.0f;
            const float markup = c * (1.0f - h);
            price = round_to_int(selling ? q / (1.0f + markup) : q * (1.0f + markup));
        }
    }
    // An item whose quantity is used up has worth 0 but still costs 1. Only the early return above
    // gives 0.
    return price < 1 ? 1 : price;
}

// Exchanges, companion trades and the other non-merchant modes except the dump use the flat worth.
// Anything not on the other troop's inventory panel, its equipment included, is priced as a sale.
// In a companion trade the kind factor is passed but has no effect, since the flat branch ignores
// it.
std::int32_t Inventory_window::get_trade_price(const Item& item, int panel) const {
    const bool flat = companion_trade || open_mode == inventory_mode_exchange ||
                      open_mode == inventory_mode_no_horses || open_mode == inventory_mode_companion;
    return get_item_trade_price(item, subject_troop, panel != inventory_panel_other, flat,
                                open_mode == inventory_mode_trade);
}

// Handles one weapon mode only; the tooltip calls it again with the following kind for the
// alternate mode. Zero damage adds no line.
void Inventory_window::add_damage_lines(const Item& item) {
    const Item_kind* kind = item.get_kind();
    if (!kind) return;
    if (const std::int32_t swing = item.get_damage(false); swing != 0)
        add_line(notice_text("ui_swing", {swing, notice_text(damage_type_key(kind->swing_damage), {})}),
                 size_line, colour_damage);
    if (const std::int32_t thrust = item.get_damage(true); thrust != 0) {
        // For launchers the thrust value is the shot's damage, so it gets its own label. One with
        // an alternate mode says "ranged" to set it apart from the other mode's lines.
        const int type = kind->get_type();
        const char* key = !is_launcher_type(type)               ? "ui_thrust"
                          : (kind->flags & flag_alternate_mode) ? "ui_ranged_damage"
                                                                : "ui_damage";
        add_line(notice_text(key, {thrust, notice_text(damage_type_key(kind->thrust_damage), {})}), size_line,
                 colour_damage);
    }
}

// Clears the shared tooltip, then appends lines block by block, so the order of the blocks is the
// order on screen. With panel -1 the slot is not looked up, the price comes from the percentage,
// and the requirement line is left out.
void Inventory_window::show_item_information(const Item& item, float x, float y, int panel, int slot,
                                             int price_percentage) {
    UI_manager.reset_tooltip(nullptr, true);
    UI_manager.set_tooltip_position(x, y, 0);
    const Item_kind* kind = item.get_kind();
    const int type = kind ? kind->get_type() : 0;
    const std::uint64_t flags = kind ? kind->flags : 0;
    // When the item has no kind, flags is 0, so the alternate-mode branches that rely on this
    // pointer are not entered.
    const Item_kind* next = kind_at(item.kind + 1);

    char name[item_name_buffer_size];
    item.format_name(name);
    add_line(qorString(name), size_name, colour_name);

    // Handedness heading.
    if (is_melee_type(type)) {
        qorString heading = get_handedness_text(item.kind);
        // A weapon with two melee modes shows both wordings, joined by a slash.
        if (has_melee_alternate(item.kind)) {
            heading.append_c_string("/");
            heading.append_c_string(get_handedness_text(item.kind + 1).c_str());
        }
        add_line(heading, size_heading, colour_heading);
    } else if (type == item_type_thrown && (flags & flag_alternate_mode)) {
        add_line(notice_text("ui_thrown_or_s", {get_handedness_text(item.kind + 1)}), size_heading,
                 colour_thrown);
    }

    // Amount.
    const bool counted = type == item_type_arrows || type == item_type_bolts || type == item_type_thrown ||
                         type == item_type_bullets ||
                         (type == item_type_goods && (flags & item_flag_price_by_quantity));
    // Items store how many are used, so the remainder is computed: a maximum of 30 with 8 used
    // shows (22 / 30).
    if (counted) {
        const std::int32_t maximum = item.get_max_quantity();
        add_line(safe_format("(%d / %d)", {maximum - item.get_used_count(), maximum}), size_line, white);
    } else if (type == item_type_shield) {
        add_line(safe_format("(%d / %d)", {item.get_hit_points(), item.get_max_hit_points()}), size_line,
                 white);
    }

    // Price.
    if (panel >= 0) {
        // An item that already crossed sides shows its recorded price rather than a new quote,
        // since moving it back undoes the trade at that price.
        const bool traded = (slot_flags(panel, slot) & slot_traded) != 0;
        const std::int32_t recorded = prices.recorded_price(panel, slot);
        if (panel == inventory_panel_other)
            add_line(traded ? notice_text("ui_reclaim_price", {recorded})
                            : notice_text("ui_buying_price", {get_trade_price(item, inventory_panel_other)}),
                     size_line, colour_price);
        else
            add_line(traded ? notice_text("ui_return_price", {recorded})
                            : notice_text("ui_sell_price", {get_trade_price(item, inventory_panel_player)}),
                     size_line, colour_price);
    } else if (price_percentage != 0) {
        // The cast makes the product 64-bit, as a large value times a percentage can pass the
        // 32-bit range. The division truncates: 150% of 35 gives 52.
        const std::int64_t price = static_cast<std::int64_t>(price_percentage) * item_value(item) / 100;
        add_line(notice_text("ui_buying_price", {price}), size_line, colour_price);
    } else {
        add_line(notice_text("ui_default_item", {}), size_line, colour_price);
        add_line(notice_text("ui_buying_price_free", {}), size_line, colour_price);
    }

    if (kind && kind->weight > 0.00001f)
        add_line(notice_text("ui_weight", {static_cast<double>(kind->weight)}), size_weight, white);

    if (type >= item_type_head_armor && type <= item_type_hand_armor) {
        if (const std::int32_t v = item.get_head_armor())
            add_line(notice_text("ui_plus_value_to_head_armor", {v}), size_line, white);
        if (const std::int32_t v = item.get_body_armor())
            add_line(notice_text("ui_plus_value_to_body_armor", {v}), size_line, white);
        if (const std::int32_t v = item.get_leg_armor())
            add_line(notice_text("ui_plus_value_to_leg_armor", {v}), size_line, white);
    }

    if (is_melee_type(type) || is_launcher_type(type)) {
        if (has_melee_alternate(item.kind))
            add_line(get_handedness_text(item.kind), size_heading, colour_heading);
        add_damage_lines(item);
        if (type == item_type_bow || type == item_type_crossbow || type == item_type_pistol ||
            type == item_type_musket)
            add_line(notice_text("ui_accuracy", {std::min(item.get_accuracy(), 100)}), size_line,
                     colour_accuracy);
        if (const std::int32_t speed = item.get_speed_rating())
            add_line(notice_text("ui_speed_rating", {speed}), size_line, white);
        // The alternate mode is a copy of the item with the next kind, so it keeps the modifier
        // and the original stays untouched. A thrown weapon with a melee mode gets its handedness
        // heading here, because has_melee_alternate rejects thrown kinds.
        if ((flags & flag_alternate_mode) && next) {
            Item alternate = item;
            alternate.kind = item.kind + 1;
            if (is_melee_type(next->get_type()))
                add_line(get_handedness_text(alternate.kind), size_heading, colour_heading);
            add_damage_lines(alternate);
            if (const std::int32_t speed = alternate.get_speed_rating())
                add_line(notice_text("ui_speed_rating", {speed}), size_line, white);
        }
    } else if (type == item_type_arrows || type == item_type_bolts || type == item_type_bullets) {
        // A negative number prints its own minus sign, so only positive values need a plus.
        if (const std::int32_t damage = item.get_damage(true))
            add_line(notice_text("ui_value_to_damage", {damage > 0 ? '+' : ' ', damage}), size_line,
                     colour_damage);
    } else if (type == item_type_shield) {
        add_line(notice_text("ui_resistance", {item.get_body_armor()}), size_line, white);
        // Centimetres to metres by division: 60 x 0.01f would truncate to 119 below.
        const float length = static_cast<float>(kind->weapon_length) / 100.0f;
        const float height = static_cast<float>(kind->missile_speed) / 100.0f; // a shield's height field
        // A length of 50 and a height of 75 show 100 and 125. When the height is not greater than
        // the length, only the first figure is shown.
        if (length < height)
            add_line(notice_text("ui_shield_size2", {static_cast<int>(length * 200.0f),
                                                     static_cast<int>((height + length) * 100.0f)}),
                     size_line, white);
        else
            add_line(notice_text("ui_size", {static_cast<int>(length * 200.0f)}), size_line, white);
        add_line(notice_text("ui_speed_rating", {item.get_speed_rating()}), size_line, white);
    } else if (type == item_type_goods) {
        // Goods keep their food morale value in the head armour field, which they have no use for.
        if (!module_settings.disable_food_slot && kind->head_armor >= 1)
            add_line(notice_text("ui_value_to_morale", {static_cast<double>(kind->head_armor) * 0.02}),
                     size_line, colour_morale);
    }

    if (is_melee_type(type)) {
        // Rounding to an integer below removes the float error of the two multiplications.
        const float reach = static_cast<float>(kind->weapon_length) * 0.01f * 100.0f;
        add_line(notice_text("ui_weapon_reach", {round_to_int(reach)}), size_line, white);
    }

    if (type == item_type_horse) {
        const std::int32_t hit_points = item.get_max_hit_points();
        add_line(notice_text("ui_armor", {item.get_body_armor()}), size_line, colour_horse_armour);
        add_line(notice_text("ui_speed", {item.get_horse_speed()}), size_line, white);
        add_line(notice_text("ui_maneuver", {item.get_maneuver()}), size_line, white);
        add_line(notice_text("ui_charge", {item.get_charge()}), size_line, white);
        add_line(notice_text("ui_hit_points", {hit_points, hit_points}), size_line, white);
    }

    if (const std::int32_t difficulty = item.get_difficulty(); difficulty != 0 && panel != -1 && kind) {
        // Both start at -1 as "not set". An attribute takes precedence over a skill, and the skill
        // index is checked before it reads the table.
        int attribute = -1, skill = -1;
        kind->get_requirement(attribute, skill);
        qorString requirement;
        if (attribute >= 0)
            requirement = get_attribute_name(attribute);
        else if (skill >= 0 && skill < skill_count)
            requirement = qorString(translated_text(skills[skill].id, "", skills[skill].name));
        // The colour is judged by the player's own troop, even for an item on a companion's panel.
        const Troop* player = player_troop_record();
        add_line(notice_text("ui_requires_value_difficulty", {requirement, difficulty}), size_line,
                 player && player->meets_item_difficulty(item) ? colour_met : colour_unmet);
    }

    // The two horseback flags share one mask, so a kind carrying both still gets a single line.
    const struct {
        std::uint64_t flag;
        const char* key;
        std::uint32_t colour;
    } flag_lines[] = {
        {flag_bonus_against_shields, "ui_bonus_against_shields", 0xFFBBFF22},
        {flag_cannot_block, "ui_cant_be_used_to_block", 0xFFFF6600},
        {flag_no_horseback | flag_no_horseback_2, "ui_cannot_be_used_on_horseback", 0xFFFF6600},
        {flag_unbalanced, "ui_unbalanced", 0xFFEE8800},
        {flag_crush_through, "ui_can_crush_through_blocks", 0xFFFFCC00},
    };
    for (const auto& line : flag_lines)
        if (flags & line.flag) add_line(language_string_table.get_text(line.key), size_line, line.colour);

    for (int line = 0; line < script_text_lines; ++line) {
        // Result and string are shared script registers. Clearing them before each call keeps a
        // line the script doesn't set from repeating the previous text or colour.
        script_result() = 0;
        script_result_string().clear();
        call_game_script_3(script_game_get_item_extra_text, item.kind, line, item.get_modifier());
        if (script_result_string().is_empty()) continue;
        // The alpha byte is forced to opaque, so a script can return plain 0x00FF00. Zero means
        // white; black has to be returned as 0xFF000000.
        const std::uint32_t colour =
            script_result() != 0 ? static_cast<std::uint32_t>(script_result()) | 0xFF000000u : white;
        add_line(script_result_string(), size_line, colour);
    }
}
