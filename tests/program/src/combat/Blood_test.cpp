// Blood: stains painted into vertex colours by the damage's radius and strength, repeatably, on
// whom the hit is near (a polearm fighter farther), not on a client whose player is dead; and the
// particle systems of a hit.
#include "Combat_fixture.h"
#include "program/src/combat/Blood.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Skin.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorParticle_system.h"
#include "qor/scene/qorSkeleton.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A white sheet of 41 x 41 vertices, 2 m wide, in the x-z plane around the entity's origin.
qorMesh* make_sheet() {
    auto* mesh = new qorMesh;
    for (int j = 0; j <= 40; ++j)
        for (int i = 0; i <= 40; ++i) {
            // Vertices lie 0.05 m apart, from -1 to -1 + 0.05 x 40 = 1. Each position gets one
            // white vertex, so a vertex that is no longer white has been stained.
            const int p = mesh->add_position({-1.0f + 0.05f * i, 0.0f, -1.0f + 0.05f * j, 0.0f});
            mesh->add_vertex(p, 0.0f, 0.0f, 0xFFFFFFFFu, {0.0f, -1.0f, 0.0f, 0.0f});
        }
    for (qorMesh_position& p : mesh->positions)
        p.current = p.base;
    return mesh;
}

class Blood : public Combat_fixture {
  protected:
    // Owns the bodies. Agents hold plain pointers into it, which must be cleared before it is
    // emptied.
    std::vector<std::unique_ptr<qorStrategic_entity>> bodies;

    void SetUp() override {
        Combat_fixture::SetUp();
        // Nobody hears the hits unless a test says otherwise.
        battle.sound_listener_point = {0.0f, -10000.0f, 0.0f, 0.0f};
        config.enable_blood = 1;
        // The stain setting most tests run with; the client test lowers it to 1 and then to 0.
        config.blood_stains = 2;
    }
    void TearDown() override {
        // Agents let go of their bodies first, then the bodies are freed, and the base tear-down
        // comes last, so it finds no pointer to a freed body. The particle table is a global and
        // is reset for the next test.
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_entity = nullptr;
        bodies.clear();
        particle_system_table = Particle_system_table{};
        Combat_fixture::TearDown();
    }

    // An agent standing at the position whose body (a sheet at two levels of detail) hangs at the
    // frame origin.
    Agent& stained_agent(const qorVector& position, const qorVector& body_at) {
        Agent& a = armed(kind_sword, -1, 1);
        // Two places that matter separately: the agent's position decides whether a hit is near
        // enough, the body's frame where on the sheet it lands. Passing the hit itself as body_at
        // puts the stain in the middle of the sheet.
        a.position = position;
        auto body = std::make_unique<qorStrategic_entity>();
        body->skeleton = new qorSkeleton;
        auto* meta = new qorMeta_mesh;
        meta->add_mesh(0, make_sheet());
        meta->add_mesh(1, make_sheet());
        body->skeleton->add_meta_mesh(meta);
        body->frame.o = body_at;
        body->frame.o.w = 1.0f;
        a.body_entity = body.get();
        // Moving the unique_ptr, or growing the vector later, does not move the entity, so the
        // pointer just given to the agent stays good.
        bodies.push_back(std::move(body));
        return a;
    }
    static const qorMesh& level(const Agent& a, int lod) {
        return *static_cast<qorStrategic_entity*>(a.body_entity)->skeleton->meta_meshes[0]->levels[lod][0];
    }
    static int stained(const qorMesh& mesh) {
        return static_cast<int>(
            std::count_if(mesh.vertices.begin(), mesh.vertices.end(),
                          [](const qorMesh_vertex& v) { return v.colour != 0xFFFFFFFFu; }));
    }
};

TEST_F(Blood, ABluntTwentyPaintsAsEightWithinItsRadius) {
    const qorVector hit{0.0f, 0.0f, 1.3f, 0.0f};
    Agent& victim = stained_agent({0.0f, 0.0f, 0.0f, 0.0f}, hit);
    battle.player_agent = victim.id;
    Random_seed = 4242;
    // Damage type 2 is blunt, and 20 counts as 8, a factor of 0.4. The hit is lowered by 1 m
    // before it is compared with the feet, so it lies 0.3 m from the victim.
    show_hit_effect(victim.id, -1, hit, {0.0f, 1.0f, 0.0f, 0.0f}, 20.0f, 2);
    const qorMesh& near = level(victim, 0);
    EXPECT_GT(stained(near), 20);
    EXPECT_GT(stained(level(victim, 1)), 20) << "every level of detail";
    int red_min = 255, green_min = 255;
    for (std::size_t i = 0; i < near.vertices.size(); ++i) {
        const std::uint32_t c = near.vertices[i].colour;
        if (c == 0xFFFFFFFFu) continue;
        const qorVector p = near.positions[near.vertices[i].position].base;
        // 0.036 x 64 = 2.3 is capped at 0.49. That is a squared distance, so the stain ends 0.7 m
        // from the hit.
        EXPECT_LT(p.x * p.x + p.z * p.z, 0.49f) << "R = min(0.036 x 8^2, 0.49)";
        EXPECT_EQ(c >> 24, 0xFFu) << "alpha kept";
        red_min = std::min(red_min, static_cast<int>((c >> 16) & 0xff));
        green_min = std::min(green_min, static_cast<int>((c >> 8) & 0xff));
    }
    // S = 0.56: at most 0.56 x 1.5 = 0.84 of the stain colour (0.4, 0.01, 0.01) over white.
    EXPECT_GE(red_min, 126);
    // White keeps 0.16 of 255 = 40.8. Green adds 0.84 x 0.01 x 255 = 2.1, giving 42 when cut; red
    // adds 0.84 x 0.4 x 255 = 85.7, giving 126.
    EXPECT_GE(green_min, 42);
    EXPECT_LT(green_min, 120) << "the centre takes a strong stain";
}

TEST_F(Blood, TheSameSeedPaintsTheSameStain) {
    const qorVector hit{0.0f, 0.0f, 1.3f, 0.0f};
    Agent& first = stained_agent({0.0f, 0.0f, 0.0f, 0.0f}, hit);
    // Stands 30 m away but has its body at the same place, so the stain must not depend on where
    // the agent stands.
    Agent& second = stained_agent({30.0f, 0.0f, 0.0f, 0.0f}, hit);
    Random_seed = 99;
    first.add_blood_stain(hit, 12.0f);
    const std::uint32_t after_first = Random_seed;
    Random_seed = 99;
    second.add_blood_stain(hit, 12.0f);
    // Equal seeds afterwards mean that both paintings leave the random sequence at the same point.
    EXPECT_EQ(Random_seed, after_first);
    const qorMesh& a = level(first, 0);
    const qorMesh& b = level(second, 0);
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i)
        ASSERT_EQ(a.vertices[i].colour, b.vertices[i].colour) << i;
    // The painting's step back of the seed: 505908858 - seed x 1443076087, wrapping.
    EXPECT_EQ(random_seed_step_back(0u), 505908858u);
    // 99 x 1443076087 = 142864532613. Taken from 505908858 this gives -142358623755, and adding 34
    // x 2^32 brings it to 3670264309.
    EXPECT_EQ(random_seed_step_back(99u), 3670264309u);
}

TEST_F(Blood, WhomTheHitIsNearAndAPolearmFightersReach) {
    const qorVector hit{0.0f, 0.0f, 1.0f, 0.0f}; // lowered 1 m: the agents' feet
    struct Case {
        const char* what;
        float distance;
        bool polearm, attacking, riding, stained;
    } cases[] = {
        {"within 1.5 m", 1.4f, false, false, false, true},
        {"beyond 1.5 m", 1.6f, false, false, false, false},
        {"a polearm at rest", 1.7f, true, false, false, false},
        {"a polearm attacking on foot", 1.7f, true, true, false, true},
        {"a polearm attacking beyond 1.75 m", 1.8f, true, true, false, false},
        {"a polearm attacking riding", 2.1f, true, true, true, true},
    };
    // The agents stand at the height of the lowered hit, so a case's distance is the whole
    // distance. The reach is 1.5 m, or 1.75 m for a polearm attacking on foot; a rider attacking
    // with one still reaches 2.1 m.
    for (const Case& c : cases) {
        Agent& a = stained_agent({c.distance, 0.0f, 0.0f, 0.0f}, hit);
        battle.player_agent = a.id;
        if (c.polearm) {
            a.items[0].set_kind(kind_spear);
            a.wielded_item[0] = 0;
        }
        a.weapon_action_state = c.attacking ? 2 : 0;
        a.horse_id = c.riding ? spawn(true, 1).id : -1;
        // No victim or attacker is named, so nearness alone has to pick out the agent.
        show_hit_effect(-1, -1, hit, {0.0f, 1.0f, 0.0f, 0.0f}, 10.0f, 0);
        EXPECT_EQ(stained(level(a, 0)) > 0, c.stained) << c.what;
        // Takes the agent out of play by hand, so it is not stained again by the next case's hit.
        // Its body stays in bodies until the tear-down.
        a.in_use = 0;
    }
}

TEST_F(Blood, AClientWithStainsForThePlayerPaintsNothingOnceThePlayerIsDead) {
    fixture_role = 1;
    config.blood_stains = 1;
    const qorVector hit{0.0f, 0.0f, 1.3f, 0.0f};
    Agent& victim = stained_agent({0.0f, 0.0f, 0.0f, 0.0f}, hit);
    Agent& player = armed(kind_sword, -1, 0);
    battle.player_agent = player.id;
    player.life_state = life_killed;
    show_hit_effect(victim.id, player.id, hit, {0.0f, 1.0f, 0.0f, 0.0f}, 30.0f, 0);
    EXPECT_EQ(stained(level(victim, 0)), 0);
    player.life_state = life_alive;
    // The same hit as before. The player's life state is all that has changed, so it must be what
    // held the stain back.
    show_hit_effect(victim.id, player.id, hit, {0.0f, 1.0f, 0.0f, 0.0f}, 30.0f, 0);
    EXPECT_GT(stained(level(victim, 0)), 0);
    config.blood_stains = 0;
    Agent& other = stained_agent({5.0f, 0.0f, 0.0f, 0.0f}, hit);
    show_hit_effect(other.id, player.id, hit, {0.0f, 1.0f, 0.0f, 0.0f}, 30.0f, 0);
    EXPECT_EQ(stained(level(other, 0)), 0);
}

// A host sends the hit to each ready player who sees it, unless the player's client asked for no blood.
TEST_F(Blood, AHostSendsTheHitOnlyToPlayersWhoWantBlood) {
    fixture_role = 2;
    Agent& victim = armed(kind_sword, -1, 1);
    const qorVector hit{0.0f, 0.0f, 1.3f, 0.0f};
    for (int slot : {1, 2, 3}) {
        fixture_ready[slot] = true;
        fixture_camera[slot] = {1.0f, 1.0f, 1.0f, 0.0f}; // within the hearing range
    }
    fixture_blood_stains[1] = 0;
    fixture_blood_stains[2] = 1;
    fixture_blood_stains[3] = 3;
    // Has to come after the loop, which puts all three cameras near the hit.
    fixture_camera[3] = {100.0f, 0.0f, 0.0f, 0.0f}; // too far to see it
    show_hit_effect(victim.id, -1, hit, {0.0f, 1.0f, 0.0f, 0.0f}, 20.0f, 0);
    std::vector<int> sent_to;
    for (const Network_record& r : network_log)
        if (r.what == "hit") sent_to.push_back(r.a);
    // Slot 1 drops out by its blood setting and slot 3 by its distance, though its setting would
    // allow the hit.
    EXPECT_EQ(sent_to, std::vector<int>{2});
}

// The first skin's two blood kinds are the battle's; a 0 leaves the named kind in its place.
TEST_F(Blood, TheFirstSkinsBloodKindsComeBeforeTheNamedOnes) {
    particle_system_table.count = 8;
    particle_system_table.kinds = std::make_unique<Particle_system_kind[]>(8);
    // Entries 2 and 3 hold the named blood kinds, 4 and 5. With eight kinds in the table, these
    // and the skins' 6 and 7 are valid indices.
    particle_system_table.engine_codes[2] = 4;
    particle_system_table.engine_codes[3] = 5;
    skin_table = Skin_table();
    skin_table.skins.resize(2);
    skin_table.count = 2;
    skin_table.skins[0].blood_particle_kinds[0] = 7;
    skin_table.skins[1].blood_particle_kinds[1] = 6; // not the first skin: not read
    Agent& victim = armed(kind_sword, -1, 1);
    victim.create_blood_effects(20.0f);
    const std::vector<std::pair<int, int>> kinds = {battle_rules.emitters.begin(),
                                                    battle_rules.emitters.end()};
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].first, 7);
    // The first skin's second kind is 0, so the named 5 stands. A 6 here would mean that the
    // second skin had been read.
    EXPECT_EQ(kinds[1].first, 5);
    // The tear-down resets the particle table but not the skins, so the test puts this global back
    // itself.
    skin_table = Skin_table();
}

TEST_F(Blood, ParticlesSizedByTheDamageAndTheModulesMultiplier) {
    particle_system_table.count = 6;
    particle_system_table.kinds = std::make_unique<Particle_system_kind[]>(6);
    particle_system_table.engine_codes[2] = 4;
    particle_system_table.engine_codes[3] = 5;
    particle_system_table.kinds[4].emission_rate = 10.0f;
    particle_system_table.kinds[4].emitter_velocity[2] = 2.0f;
    particle_system_table.kinds[5].emission_rate = 3.0f;
    qorParticle_system emitted[2];
    // Hands the battle two local systems to give out for the two emitters, so the values written
    // into them can be read below.
    battle_rules.particle_systems = {&emitted[0], &emitted[1]};
    std::vector<std::pair<int, int>>& emitters = battle_rules.emitters;
    module_settings.blood_multiplier = 2.0f;
    Agent& victim = armed(kind_sword, -1, 1);
    victim.create_blood_effects(1.0f);
    EXPECT_TRUE(emitters.empty()) << "damage 1 bleeds nothing";
    victim.create_blood_effects(20.0f);
    // s = 1 + 0.1 x (20 + 5) x 2 = 6.
    ASSERT_EQ(emitters.size(), 2u);
    // The second numbers grow with s: 2 x 6 = 12 and 4 x 6 = 24. The emission rates take the whole
    // factor too, 10 to 60 and 3 to 18, while the upward velocity grows by just 1.6.
    EXPECT_EQ(emitters[0], std::make_pair(4, 12));
    EXPECT_EQ(emitters[1], std::make_pair(5, 24));
    EXPECT_FLOAT_EQ(emitted[0].emission_rate, 60.0f);
    EXPECT_FLOAT_EQ(emitted[0].base_velocity.z, 2.0f * 1.6f);
    EXPECT_FLOAT_EQ(emitted[1].emission_rate, 18.0f);
    config.enable_blood = 0;
    // Emptied first, so a pair left from the earlier call cannot be taken for a new one.
    emitters.clear();
    victim.create_blood_effects(20.0f);
    EXPECT_TRUE(emitters.empty());
}

} // namespace
