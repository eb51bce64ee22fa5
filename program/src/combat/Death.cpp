// The kill-feed icon a blow carries.
#include "program/src/agents/Agent.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/data/Item_kind.h"

void Agent::get_kill_icon(Blow& blow) const {
    const Item weapon{blow.weapon, blow.weapon_word};
    const Item_kind* kind = weapon.get_kind();
    int icon = -1;
    if (!kind) {
        icon = 2;
    } else {
        const int swing_type = (kind->swing_damage >> 8) & 3;
        const bool axe = (kind->flags & 0x4000000) != 0;
        const bool head = (is_horse_agent() && blow.bone == 7) || (!is_horse_agent() && blow.bone == 9);
        switch (kind->get_type()) {
        case item_type_one_handed:
            icon = swing_type == 0 ? (axe ? 14 : 12) : swing_type == 3 ? 12 : 16;
            break;
        case item_type_two_handed:
            icon = swing_type == 2 ? 19 : swing_type == 1 ? 18 : swing_type == 3 ? 13 : (axe ? 15 : 13);
            break;
        case item_type_polearm: {
            const Agent* a = has_current_battle() ? current_battle().agent_at(blow.attacker) : nullptr;
            icon = a && a->is_couching_lance() && a->horse_id >= 0 ? 1 : 17;
            break;
        }
        case item_type_bow:
            icon = head ? 0 : 4;
            break;
        case item_type_crossbow:
            icon = head ? 0 : 5;
            break;
        case item_type_thrown:
            if (head) {
                icon = 0;
            } else {
                switch (kind->capabilities & 0xff000) {
                case 0x30000:
                    icon = 6;
                    break;
                case 0x20000:
                    icon = 7;
                    break;
                case 0x40000:
                    icon = 8;
                    break;
                case 0x10000:
                    icon = 9;
                    break;
                default:
                    break;
                }
            }
            break;
        case item_type_pistol:
            icon = head ? 0 : 10;
            break;
        case item_type_musket:
            icon = head ? 0 : 11;
            break;
        default:
            break;
        }
        if ((kind->flags & 0x7000000) && icon != 0) icon = static_cast<int>((kind->flags >> 24) & 7) + 19;
    }
    blow.kill_icon = icon == -1 ? 0 : icon;
}
