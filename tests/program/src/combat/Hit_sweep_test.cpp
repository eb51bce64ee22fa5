// The hit sweep's rules that need no skeleton: missing weapon frames, the crush-through power against
// the defender's resistance, the relation tests for unknown ids and the kill icons.
#include "Combat_fixture.h"
#include "program/src/combat/Hit_sweep.h"
#include "qor/core/Engine_log.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

class Hit_sweep : public Combat_fixture {};

TEST_F(Hit_sweep, MissingOrBrokenWeaponFramesSweepNothing) {
    make_enemies();
    Agent& a = armed(kind_sword);
    Attack_record attack;
    attack.direction = 1;
    Blow blow;
    float factor = 0.5f;
    attack.prev_sword_frame.o.x = -20000000.0f;
    Engine_log.reset();
    EXPECT_EQ(sweep_hits(a.id, a.items[0], nullptr, blow, attack, factor), sweep_nothing);
    EXPECT_FLOAT_EQ(factor, 1.0f);
    EXPECT_TRUE(std::string(Engine_log.buffer.c_str()).empty()) << "no previous frame is silent";

    attack.prev_sword_frame.o = {0.0f, 0.0f, 1.0f, 1.0f};
    attack.cur_sword_frame.o.x = -20000000.0f;
    EXPECT_EQ(sweep_hits(a.id, a.items[0], nullptr, blow, attack, factor), sweep_nothing);
    EXPECT_NE(std::string(Engine_log.buffer.c_str()).find("attack_rec.cur_sword_frame.o.x < -10000000.0f"),
              std::string::npos);

    attack.cur_sword_frame.o = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(sweep_hits(a.id, a.items[0], nullptr, blow, attack, factor), sweep_nothing);
    EXPECT_EQ(attack.agents_hit, 0);
}

TEST_F(Hit_sweep, CrushThroughWeighsPowerAgainstResistance) {
    module_settings.crush_through_treshold = 2.4f;
    item_kinds[kind_greatsword].flags |= 0x1ull << 32; // may crush through
    item_kinds[kind_greatsword].weight = 6.0f;
    Agent& defender = armed(kind_sword, kind_shield, 1);
    Item great;
    great.set_kind(kind_greatsword);
    Item sword;
    sword.set_kind(kind_sword);
    struct Case {
        const Item* weapon;
        float raw;
        int damage_type;
        int direction;
        float damage_factor;
        bool crushes;
    };
    // The shield's resistance is 2.5 x 0.2 + 5 = 5.5; the two-handed greatsword doubles its power
    // and its weight gives (6 + 4) / 5 = 2 more.
    const Case cases[] = {
        {&great, 60.0f, 0, 3, 1.0f, false},  // 60 x 0.02 x 2 x 4 = 9.6 -> 1.75
        {&great, 60.0f, 2, 3, 1.0f, true},   // blunt: 14.4 -> 2.62
        {&great, 60.0f, 2, 0, 1.0f, false},  // a thrust halves it: 1.31
        {&great, 70.0f, 0, 1, 1.0f, false},  // 11.2 -> 2.04
        {&great, 70.0f, 0, 1, 1.3f, true},   // held to 1.3: 14.56 -> 2.65
        {&sword, 200.0f, 2, 3, 1.3f, false}, // no crush-through bit: no power
    };
    for (const Case& c : cases) {
        Blow blow;
        blow.raw_damage = c.raw;
        blow.damage_type = c.damage_type;
        Attack_record attack;
        attack.direction = c.direction;
        attack.damage_factor = c.damage_factor;
        EXPECT_EQ(crushes_through(defender.id, *c.weapon, blow, attack), c.crushes)
            << c.raw << " " << c.direction;
    }
    // Without a shield the defender's one-handed sword resists with 1.5 x 0.2 + 5 = 5.3.
    defender.wielded_item[1] = -1;
    Blow blow;
    blow.raw_damage = 60.0f;
    blow.damage_type = 0;
    Attack_record overhead;
    overhead.direction = 3;
    overhead.damage_factor = 1.3f;
    EXPECT_FALSE(crushes_through(defender.id, great, blow, overhead)) << "12.48 / 5.3 = 2.35";
    blow.raw_damage = 62.0f;
    EXPECT_TRUE(crushes_through(defender.id, great, blow, overhead)) << "12.9 / 5.3 = 2.43";
}

TEST_F(Hit_sweep, UnknownIdsAreEnemiesAndNeverAllies) {
    make_enemies();
    Agent& a = armed(kind_sword, -1, 0);
    Agent& b = armed(kind_sword, -1, 0);
    Agent& c = armed(kind_sword, -1, 1);
    EXPECT_TRUE(is_enemy_or_unknown(-1, a.id));
    EXPECT_TRUE(is_enemy_or_unknown(a.id, 900));
    EXPECT_FALSE(is_enemy_or_unknown(a.id, b.id));
    EXPECT_TRUE(is_enemy_or_unknown(a.id, c.id));
    EXPECT_FALSE(get_agent_relation(-1, a.id));
    EXPECT_FALSE(get_agent_relation(a.id, 900));
    EXPECT_TRUE(get_agent_relation(a.id, b.id));
    EXPECT_FALSE(get_agent_relation(a.id, c.id));
}

TEST_F(Hit_sweep, KillIconsFollowTheWeapon) {
    Agent& human = armed(-1);
    Agent& horse = spawn(true, 0);
    auto make = [](int k, std::uint64_t flags, int swing, std::uint32_t capabilities) {
        Item_kind& kind = item_kinds[k];
        kind.flags = flags;
        kind.swing_damage = swing;
        kind.capabilities = capabilities;
    };
    struct Case {
        std::uint64_t flags;
        int swing;
        std::uint32_t capabilities;
        int bone;
        bool on_horse;
        int icon;
    };
    const Case cases[] = {
        {item_type_one_handed, 20, 0, 12, false, 12},
        {item_type_one_handed | 0x4000000, 20, 0, 12, false, 23}, // custom bits win over the axe
        {item_type_one_handed, 20 | 0x200, 0, 12, false, 16},
        {item_type_one_handed, 20 | 0x300, 0, 12, false, 12},
        {item_type_two_handed, 20 | 0x200, 0, 12, false, 19},
        {item_type_two_handed, 20 | 0x100, 0, 12, false, 18},
        {item_type_two_handed, 20, 0, 12, false, 13},
        {item_type_polearm, 20, 0, 12, false, 17},
        {item_type_bow, 0, 0, 9, false, 0},
        {item_type_bow, 0, 0, 12, false, 4},
        {item_type_bow, 0, 0, 7, true, 0},
        {item_type_crossbow, 0, 0, 9, true, 5},
        {item_type_thrown, 0, 0x30000, 12, false, 6},
        {item_type_thrown, 0, 0x20000, 12, false, 7},
        {item_type_thrown, 0, 0x40000, 12, false, 8},
        {item_type_thrown, 0, 0x10000, 12, false, 9},
        {item_type_thrown, 0, 0x50000, 12, false, 0}, // another class keeps -1, which becomes 0
        {item_type_pistol, 0, 0, 12, false, 10},
        {item_type_musket, 0, 0, 12, false, 11},
        {item_type_one_handed | 0x1000000, 20, 0, 12, false, 20},
        {item_type_bow | 0x7000000, 0, 0, 12, false, 26},
        {item_type_bow | 0x7000000, 0, 0, 9, false, 0}, // a head shot keeps its icon
    };
    for (const Case& c : cases) {
        make(kind_sword, c.flags, c.swing, c.capabilities);
        Blow blow;
        blow.weapon = kind_sword;
        blow.bone = c.bone;
        (c.on_horse ? horse : human).get_kill_icon(blow);
        EXPECT_EQ(blow.kill_icon, c.icon) << std::hex << c.flags << std::dec << " bone " << c.bone;
    }
    Blow fists;
    fists.weapon = -1;
    human.get_kill_icon(fists);
    EXPECT_EQ(fists.kill_icon, 2);
}

} // namespace
