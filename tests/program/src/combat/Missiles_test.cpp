// Missiles from the shot to the end of their flight, the ranged weapon step with its ammunition and
// reloading, and the aim spread, on a table of launchers and their ammunition.
#include "../agents/Battle_fixture.h"
#include "../agents/Parameter_probe.h"
#include "Flat_ground.h"
#include "program/src/agents/Agent_sounds.h"
#include "program/src/agents/Battle_context.h"
#include "program/src/agents/Missile.h"
#include "program/src/combat/Blows.h"
#include "program/src/services/Null_providers.h"
#include "program/src/combat/Ranged_weapon.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Mission_template.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/support/Recorded_sounds.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises ranged combat on a small made-up item table. Tests reach the code by two routes: they
// put a missile straight into the battle and step its flight, or they arm an agent, set its keys
// and action progress by hand and run its weapon step. Time comes from the shared mission clock,
// which the tests move themselves, so it has to be advanced before a flight step for the missile
// to get further along its path. Outcomes are read back from the missile pool, the recorded
// sounds, the items left in the ground and the agents' own slots. Settings, services and the item
// table are global, so the fixture saves or rebuilds them around every test.
enum Missile_kind : int {
    mk_nothing = 0,
    mk_bow,
    mk_arrows,
    mk_crossbow,
    mk_bolts,
    mk_javelin,
    mk_stone,
    mk_pistol,
    mk_bullets,
    mk_axe,
    mk_knife,
    mk_shield,
    mk_count
};

// One frame, in seconds. The samples of a trajectory lie the same 0.02 s apart, so a frame of
// flight moves a missile on by one sample.
constexpr float dt = 0.02f;

struct Stuck_item {
    Item item;
    qorFrame frame;
};
// The mission's part: items left where missiles stuck in the ground.
class Stuck_item_recorder : public Null_battle_mission_service {
  public:
    std::vector<Stuck_item> items;
    // Keeps copies, so a test can still look at the item and its frame after the missile has left
    // the pool.
    void spawn_stuck_missile_item(const Item& item, const qorFrame& frame) override {
        items.push_back({item, frame});
    }
};

// Holds the global state the tests share: settings, the lent game, the item table and the mission
// service. Whatever SetUp replaces has to be put back by TearDown, because the game, the recorder
// of stuck items and the recorder of sounds die with the fixture.
class Missiles : public Battle_fixture {
  protected:
    Game game;
    Module_settings saved_settings;
    Config saved_config;
    Stuck_item_recorder stuck;
    // A reference to the recorder's own list, so clearing it between cases clears what the
    // recorder holds.
    std::vector<Stuck_item>& stuck_items = stuck.items;
    Battle_mission_service* saved_battle_mission = nullptr;
    Recorded_sounds recorder;

    // The engine codes that played, in order.
    std::vector<int> missile_sounds() const {
        std::vector<int> codes;
        for (const Recorded_sounds::Played& p : recorder.played)
            if (!p.module_sound) codes.push_back(p.code);
        return codes;
    }

    void SetUp() override {
        Battle_fixture::SetUp();
        make_actions(670);
        // Settings and config are saved before the lines below and the tests write to them;
        // TearDown copies both back.
        saved_settings = module_settings;
        saved_config = config;
        saved_battle_mission = &program_context().battle_mission();
        program_context().set_battle_mission(stuck);
        // The sounds' listener stands far away unless a test moves it.
        battle.sound_listener_point = {0.0f, -500.0f, 0.0f, 0.0f};
        recorder.install();
        // Playable ground runs from -100 to 100 on both axes; the ground test's launch at x = 140
        // lies outside it on purpose.
        battle.playable_min_x = battle.playable_min_y = -100.0f;
        battle.playable_max_x = battle.playable_max_y = 100.0f;
        // Puts the water far beneath the ground plane, out of the way of the flights.
        battle.water_level = -1000.0f;
        module_settings.air_friction_arrow = 0.002f;
        module_settings.air_friction_bullet = 0.002f;
        make_kinds();
        // Archers made by the fixture belong to troop 1. Troop 0 serves as the other troop in the
        // inventory test.
        game.troops = std::make_unique<Troop[]>(2);
        game.troop_count = 2;
        // The game stays a member of the fixture and is merely lent, so TearDown has to withdraw
        // it before the fixture is destroyed.
        lend_current_game(&game);
        // Starts well above zero so that tests can set a timer's start back, by ten units for
        // instance, and still get a positive clock value.
        Clocks[mission_clock] = 100 * ticks_per_unit;
        UI_manager.clear_message_log();
        UI_manager.history.clear();
    }

    void TearDown() override {
        clear_current_game();
        item_kinds.reset();
        item_kind_count = 0;
        module_settings = saved_settings;
        config = saved_config;
        // The installed service is a member of this fixture, so the earlier one must return before
        // that member is destroyed.
        program_context().set_battle_mission(*saved_battle_mission);
        recorder.remove();
        language_string_table.clear();
        UI_manager.history.clear();
        UI_manager.ui_enabled = false;
        battle.flying_missiles.clear();
        // The base fixture is torn down last, the reverse of SetUp, after the state laid on top of
        // it has been cleared.
        Battle_fixture::TearDown();
    }

    // Builds a new table for each test, which also drops flags, lengths and triggers that an
    // earlier test changed. Fields that are not set here start at zero.
    static void make_kinds() {
        item_kinds = std::make_unique<Item_kind[]>(mk_count);
        item_kind_count = mk_count;
        // Fills one kind. The length is in hundredths of a metre, as the sticking test converts
        // it, and the last argument is the size of a full stack: 20 arrows, 10 bolts, 2 javelins.
        // A crossbow or pistol with 1 holds a single loaded round, and a bow with 0 holds none.
        auto set = [](int k, int type, std::uint32_t capability, int thrust, int speed, int length,
                      int amount) {
            Item_kind& kind = item_kinds[k];
            kind.flags = static_cast<std::uint64_t>(type);
            kind.capabilities = capability;
            kind.thrust_damage = thrust;
            kind.missile_speed = speed;
            kind.weapon_length = length;
            kind.max_ammo = amount;
            kind.speed_rating = 100;
            kind.weight = 1.0f;
        };
        set(mk_bow, item_type_bow, 0x1000, 20 | 0x100, 50, 0, 0);
        item_kinds[mk_bow].difficulty = 2;
        set(mk_arrows, item_type_arrows, 0, 3 | 0x100, 0, 90, 20);
        set(mk_crossbow, item_type_crossbow, 0x4000, 50 | 0x100, 60, 0, 1);
        set(mk_bolts, item_type_bolts, 0, 2 | 0x100, 0, 50, 10);
        set(mk_javelin, item_type_thrown, 0x40000, 30 | 0x100, 25, 120, 2);
        set(mk_stone, item_type_thrown, 0x10000, 10 | 0x200, 20, 20, 5);
        set(mk_pistol, item_type_pistol, 0x70000, 40 | 0x100, 100, 0, 1);
        // The lambda takes 32 bits of capabilities, so bits 36 to 38 have to be added afterwards.
        item_kinds[mk_pistol].capabilities |= 7ull << 36;
        set(mk_bullets, item_type_bullets, 0, 1 | 0x100, 0, 3, 20);
        set(mk_axe, item_type_thrown, 0x30000, 30, 20, 50, 3);
        set(mk_knife, item_type_thrown, 0x20000, 20, 25, 30, 5);
        set(mk_shield, item_type_shield, 0, 0, 0, 60, 0);
    }

    // Spawns an armed agent with its launcher in slot 0, already in hand, and its ammunition in
    // slot 1. Leaving out ammo_kind keeps slot 1 as spawned, which suits thrown weapons: their own
    // stack is the ammunition.
    Agent& archer(int launcher, int ammo_kind = -1, int team = 0) {
        Agent& a = spawn(false, team);
        a.troop_no = 1;
        a.items[0].set_kind(launcher);
        a.wielded_item[0] = 0;
        if (ammo_kind >= 0) a.items[1].set_kind(ammo_kind);
        a.hit_points = 100.0f;
        return a;
    }

    // Adds a missile without an agent's weapon step, so the speed is exactly the one given and no
    // aim error enters. The same vector serves as launch and aim direction. The reference points
    // into the pool and holds until the missile is freed there.
    Missile& launch(int launcher, int ammo_kind, const qorVector& from, const qorVector& direction,
                    float speed, int shooter = -1) {
        Item l, m;
        l.set_kind(launcher);
        m.set_kind(ammo_kind);
        const int id = battle.add_missile(false, from, direction, direction, l, m, shooter, speed, -1);
        EXPECT_GE(id, 0);
        return *battle.missiles.record_at(id);
    }

    // Tests compare this count before and after a shot, since missiles from earlier cases may
    // still be in the pool.
    int missiles_in_use() const {
        int n = 0;
        // next_used moves id on to the next occupied place; the walk is over when id reaches
        // count.
        for (int id = battle.missiles.first_used(); id < battle.missiles.count; battle.missiles.next_used(id))
            ++n;
        return n;
    }
    // The newest missile: the pool hands out its free ids from the top of each chunk down.
    const Missile* newest_missile() const {
        // Stays null if the pool is empty, so callers check first that a missile was added.
        const Missile* newest = nullptr;
        for (int id = battle.missiles.first_used(); id < battle.missiles.count; battle.missiles.next_used(id))
            if (!newest || battle.missiles.record_at(id)->serial > newest->serial)
                newest = battle.missiles.record_at(id);
        return newest;
    }

    // Moves the mission clock alone; missiles and agents change when their own step is called
    // afterwards. The product is cut down to whole ticks.
    static void advance(float seconds) {
        Clocks[mission_clock] += static_cast<std::int64_t>(seconds * static_cast<float>(ticks_per_unit));
    }
};

// ---- Trajectory

TEST_F(Missiles, TheAmmunitionsFlagsAndAirFrictionShapeThePath) {
    const qorVector from{0.0f, 0.0f, 10.0f, 0.0f};
    const qorVector ahead{0.0f, 1.0f, 0.0f, 0.0f};
    // Straight and undragged: every sample on the launch line at the launch speed.
    item_kinds[mk_arrows].flags |= (0x8000ull | 0x10000ull) << 32;
    Missile& straight = launch(mk_bow, mk_arrows, from, ahead, 50.0f);
    // The last of the samples 0 to 499. The path can be read right after the launch, without any
    // flight step. An unchanged height shows that the two flags together switch gravity off.
    EXPECT_FLOAT_EQ(straight.trajectory[499].z, 10.0f);
    // 50 m/s for 499 samples of 0.02 s makes 499 m.
    EXPECT_NEAR(straight.trajectory[499].y, 50.0f * 0.02f * 499.0f, 0.05f);
    // Gravity without drag: the horizontal steps stay even.
    item_kinds[mk_arrows].flags = item_type_arrows | (0x10000ull << 32);
    Missile& falling = launch(mk_bow, mk_arrows, from, ahead, 50.0f);
    EXPECT_LT(falling.trajectory[100].z, 10.0f - 1.0f);
    // Compares a step two seconds into the flight with an early one; drag would make the later one
    // shorter.
    EXPECT_NEAR(falling.trajectory[101].y - falling.trajectory[100].y,
                falling.trajectory[2].y - falling.trajectory[1].y, 0.001f);
    // Bullets take the bullet friction, arrows the arrow friction.
    item_kinds[mk_arrows].flags = item_type_arrows;
    // The two frictions differ so widely that a mix-up shows: the arrow must keep its full step of
    // 50 * 0.02 = 1 m at sample 300, while the bullet's step must have dropped below half of that.
    module_settings.air_friction_arrow = 0.0f;
    module_settings.air_friction_bullet = 0.01f;
    Missile& arrow = launch(mk_bow, mk_arrows, from, ahead, 50.0f);
    Missile& bullet = launch(mk_pistol, mk_bullets, from, ahead, 50.0f);
    EXPECT_NEAR(arrow.trajectory[300].y - arrow.trajectory[299].y, 1.0f, 0.001f);
    EXPECT_LT(bullet.trajectory[300].y - bullet.trajectory[299].y, 0.5f);
    // A friction from the module that would stop the missile and turn it back leaves it at rest.
    module_settings.air_friction_bullet = 1000.0f;
    Missile& stopped = launch(mk_pistol, mk_bullets, from, ahead, 50.0f);
    // At such friction one step's drag exceeds the speed itself. Without a stop at zero the speed
    // would change sign and the path would run backwards, so no sample may lie behind the one
    // before it, beyond rounding.
    for (int i = 1; i < 499; ++i)
        ASSERT_GE(stopped.trajectory[i + 1].y, stopped.trajectory[i].y - 1e-4f) << i;
    // A launch that is not finite makes no missile.
    Item l, m;
    l.set_kind(mk_bow);
    m.set_kind(mk_arrows);
    EXPECT_EQ(battle.add_missile(false, from, {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f, 0.0f},
                                 ahead, l, m, -1, 50.0f, -1),
              -1);
}

TEST_F(Missiles, AConfirmedShotSlidesFromThePredictedOneOntoItsPathBySample25) {
    Agent& shooter = archer(mk_bow, mk_arrows);
    Item l, m;
    l.set_kind(mk_bow);
    m.set_kind(mk_arrows);
    const qorVector from{0.0f, 0.0f, 10.0f, 0.0f};
    const qorVector ahead{0.0f, 1.0f, 0.0f, 0.0f};
    // The first argument marks a predicted shot. It goes into flying_missiles and not into the
    // pool, and starts 3 m to the side of the confirmed one so that the slide can be seen in x.
    battle.add_missile(true, {3.0f, 0.0f, 10.0f, 0.0f}, ahead, ahead, l, m, shooter.id, 40.0f, -1);
    ASSERT_EQ(battle.flying_missiles.size(), 1u);
    // Stands in for some flight: the slide has to begin from where the predicted missile is now,
    // not from where it was launched.
    battle.flying_missiles[0].position = {3.0f, 0.5f, 10.0f, 0.0f};
    const int id = battle.add_missile(false, from, ahead, ahead, l, m, shooter.id, 40.0f, -1);
    EXPECT_TRUE(battle.flying_missiles.empty()) << "the predicted missile gives way";
    const Missile& confirmed = *battle.missiles.record_at(id);
    // The path to compare with. It has no shooter and the predicted missile is already gone, so
    // nothing bends it.
    const Missile& plain = launch(mk_bow, mk_arrows, from, ahead, 40.0f);
    EXPECT_FLOAT_EQ(confirmed.visual_start.x, 3.0f);
    EXPECT_GT(confirmed.trajectory[1].x, 2.5f) << "starts where the predicted one was";
    EXPECT_GT(confirmed.trajectory[24].x, 0.0f);
    // Equality is exact here: from sample 25, half a second into the flight, the confirmed path
    // must be the plain one with no rest of the 3 m offset.
    for (int i = 25; i < 499; i += 50)
        EXPECT_EQ(confirmed.trajectory[i].x, plain.trajectory[i].x) << i;
}

// ---- Flight

TEST_F(Missiles, FlightReadsThePathByItsClockAndEndsAfterTenSeconds) {
    Missile& arrow = launch(mk_bow, mk_arrows, {0.0f, 0.0f, 100.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, 30.0f);
    const int id = arrow.id;
    // 0.05 s lies between samples 2 and 3, at 0.04 s and 0.06 s, so sample_before is 2 and the
    // position is interpolated: 30 m/s * 0.05 s = 1.5 m.
    advance(0.05f);
    arrow.fly(dt);
    EXPECT_EQ(arrow.sample_before, 2);
    EXPECT_NEAR(arrow.position.y, 1.5f, 0.02f);
    // A clock set back reads the start of the path, not before it.
    arrow.flight_timer.reset(-5.0f);
    arrow.fly(dt);
    EXPECT_EQ(arrow.sample_before, 0);
    EXPECT_EQ(arrow.state, missile_flying);
    // The last sample stands at 499 * 0.02 = 9.98 s. A later time is held at index 499, so nothing
    // is read past the end of the path, and the flight is over.
    arrow.flight_timer.reset(10.5f);
    arrow.fly(dt);
    EXPECT_EQ(arrow.sample_before, 499);
    EXPECT_EQ(arrow.state, missile_removed);
    EXPECT_EQ(arrow.removal_countdown, 1);
    // The clock stands still in this loop: the delay before the missile is freed counts calls to
    // fly, not seconds. The ending call and these three leave it valid, and the next one frees it.
    for (int frame = 0; frame < 3; ++frame) {
        arrow.fly(dt);
        EXPECT_TRUE(battle.missiles.is_valid(id)) << frame;
    }
    arrow.fly(dt);
    EXPECT_FALSE(battle.missiles.is_valid(id)) << "freed on the fifth frame after its end";
}

TEST_F(Missiles, TheGroundTakesArrowsAsPickUpsAndLetsStonesGo) {
    qorScene scene;
    make_flat_ground(scene, -50.0f, 10.0f, 10);
    Terrain_height_grid& grid = *scene.terrain_height_grid;
    // The battle merely points at this local scene, so the pointer has to be cleared before the
    // test returns.
    battle.scene = &scene;
    struct Case {
        int launcher, ammo;
        float x;
        int state;
        std::size_t items;
    };
    const Case cases[] = {
        {mk_bow, mk_arrows, 0.0f, missile_removed, 1},      // an item of one arrow
        {mk_javelin, mk_javelin, 0.0f, missile_removed, 1}, // thrown weapons too
        {mk_stone, mk_stone, 0.0f, missile_removed, 0},     // stones never stick
        {mk_bow, mk_arrows, 140.0f, missile_removed, 0},    // outside the scene rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ammo);
        stuck_items.clear();
        // The direction has length 1 (0.36 + 0.64), so the missile sinks at 16 m/s and covers the
        // 3 m to the ground in roughly ten of the 50 frames allowed.
        Missile& m = launch(c.launcher, c.ammo, {c.x, 0.0f, 3.0f, 0.0f}, {0.0f, 0.6f, -0.8f, 0.0f}, 20.0f);
        m.state = missile_flying;
        // Stops at the first change of state, so the checks see the ending itself and not the
        // frames that count down to the missile's removal.
        for (int frame = 0; frame < 50 && m.state == missile_flying; ++frame) {
            advance(dt);
            m.fly(dt);
        }
        EXPECT_EQ(m.state, c.state);
        ASSERT_EQ(stuck_items.size(), c.items);
        if (c.items) {
            EXPECT_EQ(stuck_items[0].item.kind, c.ammo);
            // The item carries one missile whatever the size of a stack: an arrow item is 20 with
            // 19 used, a javelin item 2 with 1 used.
            EXPECT_EQ(stuck_items[0].item.get_max_quantity() - stuck_items[0].item.get_used_count(), 1);
            EXPECT_NEAR(stuck_items[0].frame.o.z, 0.0f, 1.5f) << "at the ground";
        }
    }
    // A hole in the ground stops nothing.
    for (auto& column : grid.samples)
        for (Terrain_height_sample& s : column)
            s.face0 = s.face1 = -1;
    // The same shot as the first case. In 30 frames, 0.6 s, a descent that begins at 16 m/s takes
    // it from 3 m to well below the ground plane.
    Missile& through = launch(mk_bow, mk_arrows, {0.0f, 0.0f, 3.0f, 0.0f}, {0.0f, 0.6f, -0.8f, 0.0f}, 20.0f);
    for (int frame = 0; frame < 30; ++frame) {
        advance(dt);
        through.fly(dt);
    }
    EXPECT_EQ(through.state, missile_flying);
    EXPECT_LT(through.position.z, -1.0f);
    battle.scene = nullptr;
}

// Each event's trigger finds its subjects from parameter 1 on, read as scripts read them: the wield
// triggers of the mission template, the launcher's release trigger and the ammunition's hit trigger.
// Parameters an event does not pass keep what they held.
TEST_F(Missiles, EachEventsTriggerReadsItsSubjectsFromParameterOne) {
    qorScene scene;
    make_flat_ground(scene, -50.0f, 10.0f, 10);
    battle.scene = &scene;
    mission_templates = std::make_unique<Mission_template[]>(1);
    mission_template_count = 1;
    // Picks the single template made above, so the wield triggers are looked up there.
    battle.template_index = 0;
    parameter_probe::load(mission_templates[0].triggers, {-57, -58});
    parameter_probe::load(item_kinds[mk_crossbow].triggers, {-51});
    parameter_probe::load(item_kinds[mk_arrows].triggers, {-52});
    Agent& a = archer(mk_crossbow, mk_bolts);
    // Empties the hand, so that the first case is a real change of weapon and not a repeat of what
    // is already held.
    a.wielded_item[0] = -1;
    Agent& shooter = archer(mk_bow, mk_arrows);

    using Parameters = std::array<std::int64_t, 4>;
    // The order matters, because agent a keeps its state from case to case: the crossbow must be
    // drawn before it can release, and must still be in hand to be put away. 1001 to 1003 are what
    // the probe's reset leaves in parameters the event does not pass, so a release passes one
    // parameter and a wield two.
    const struct Case {
        const char* event;
        std::function<void()> fire;
        Parameters read; // parameters 1-4
    } cases[] = {
        {"-57 wield", [&] { a.wield_slots(0, -1); }, {a.id, mk_crossbow, 1002, 1003}},
        {"-51 release",
         [&] {
             Action_channel& upper = a.action_channels[upper_channel];
             // Pressing the attack key takes the loaded crossbow into state 1. The ready action is
             // then written into the channel by hand, and letting go of the key in the next step
             // makes the shot.
             a.control.movement_flags = 0x200;
             a.update_ranged_weapon(dt);
             ASSERT_EQ(a.weapon_action_state, 1);
             upper.action = a.attack_ready_action;
             upper.progress = 0.5f;
             a.control.movement_flags = 0;
             a.update_ranged_weapon(dt);
         },
         {a.id, 1001, 1002, 1003}},
        {"-58 put away", [&] { a.wield_slots(-1, -1); }, {a.id, mk_crossbow, 1002, 1003}},
        {"-52 hit",
         [&] {
             Missile& m = launch(mk_bow, mk_arrows, {0.0f, 0.0f, 3.0f, 0.0f}, {0.0f, 0.6f, -0.8f, 0.0f},
                                 20.0f, shooter.id);
             m.state = missile_flying;
             for (int frame = 0; frame < 50 && m.state == missile_flying; ++frame) {
                 advance(dt);
                 m.fly(dt);
             }
         },
         {shooter.id, 0, 1002, 1003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Refills the parameters before each event, so that a value left by the previous case
        // cannot pass for one that this event wrote.
        parameter_probe::reset();
        c.fire();
        EXPECT_EQ(parameter_probe::read(), c.read);
    }
    // The fixture's own TearDown does not clear the templates, so the test frees them itself.
    mission_templates.reset();
    mission_template_count = 0;
    battle.scene = nullptr;
}

TEST_F(Missiles, WhistlesPassTheListenerAndImpactsSoundIncomingOrOutgoing) {
    qorScene scene;
    make_flat_ground(scene, -50.0f, 10.0f, 10);
    battle.scene = &scene;
    // The listener stands 1 m beside the path and moves along it from case to case. The arrow
    // lands somewhere between y = 10 and y = 30, so it has passed the first listener by then but
    // not the second.
    struct Case {
        qorVector listener;
        std::vector<int> sounds;
    };
    const Case cases[] = {
        {{1.0f, 10.0f, 1.5f, 0.0f}, {47, 61}}, // passed by, then the outgoing thud
        {{1.0f, 30.0f, 1.5f, 0.0f}, {54}},     // still ahead when it lands: incoming
        {{1.0f, -10.0f, 1.5f, 0.0f}, {}},      // behind an AI's shot: silent
        {{1.0f, 80.0f, 1.5f, 0.0f}, {}},       // beyond 40 m of the impact
    };
    for (const Case& c : cases) {
        battle.sound_listener_point = c.listener;
        recorder.played.clear();
        qorVector d{0.0f, 1.0f, -0.05f, 0.0f};
        // The slight downward slope makes the vector a little longer than 1; normalizing keeps the
        // launch speed at 30 m/s.
        d.normalize();
        Missile& m = launch(mk_bow, mk_arrows, {0.0f, 0.0f, 2.0f, 0.0f}, d, 30.0f);
        for (int frame = 0; frame < 60 && m.state == missile_flying; ++frame) {
            advance(dt);
            m.fly(dt);
        }
        // Guards the sound check: if the arrow were still flying after the 60 frames, an empty
        // list would prove nothing about its impact.
        EXPECT_NE(m.state, missile_flying);
        EXPECT_EQ(missile_sounds(), c.sounds) << c.listener.y;
    }
    battle.scene = nullptr;
}

// ---- Endings

TEST_F(Missiles, StonesAndFirearmShotsNeverStickAndHorsesTakeArrowsDeeper) {
    Agent& man = spawn(false, 1);
    Agent& horse = spawn(true, 1);
    const qorVector ahead{0.0f, 1.0f, 0.0f, 0.0f};
    for (int launcher : {mk_stone, mk_pistol}) {
        Missile& m = launch(launcher, launcher == mk_stone ? mk_stone : mk_bullets, {}, ahead, 30.0f);
        m.stick_in_agent(man.id, 9, {0.0f, 1.0f, 1.0f, 0.0f});
        EXPECT_EQ(m.state, missile_removed) << launcher;
        // The first ending has already removed the missile, so it is set flying again to try the
        // ground ending on the same one.
        m.state = missile_flying;
        m.stick_in_ground({0.0f, 1.0f, 0.0f, 0.0f});
        EXPECT_EQ(m.state, missile_removed) << launcher;
    }
    // Depth in metres against missile length in centimetres. Four times the length doubles the
    // depth, 0.08 to 0.16, and a horse takes half as much again: 0.08 * 1.5 = 0.12 and 0.16 * 1.5
    // = 0.24.
    struct Case {
        int agent;
        int length;
        float depth;
    };
    const Case cases[] = {
        {man.id, 50, 0.08f}, {horse.id, 50, 0.12f}, {man.id, 200, 0.16f}, {horse.id, 200, 0.24f}};
    for (const Case& c : cases) {
        item_kinds[mk_arrows].weapon_length = c.length;
        Missile& m = launch(mk_bow, mk_arrows, {}, ahead, 30.0f);
        advance(dt);
        m.fly(dt);
        const qorVector point{0.0f, 5.0f, 1.0f, 0.0f};
        m.stick_in_agent(c.agent, 4, point);
        EXPECT_EQ(m.state, missile_stuck_in_agent);
        EXPECT_EQ(m.stuck_bone, 4);
        const float length = static_cast<float>(c.length) * 0.01f;
        // The frame's origin lies a missile's length behind the tip along the flight, which runs
        // along y. For the 50 cm arrow in the man that gives 5 + 0.08 - 0.5 = 4.58.
        EXPECT_NEAR(m.stuck_frame.o.y, point.y + c.depth - length, 1e-3f) << c.length;
    }
}

TEST_F(Missiles, ThrownAxesAndKnivesSpinAndStickAtARandomTurn) {
    const qorVector ahead{0.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(launch(mk_axe, mk_axe, {}, ahead, 20.0f).spin_rate, 6.0f);
    EXPECT_FLOAT_EQ(launch(mk_knife, mk_knife, {}, ahead, 20.0f).spin_rate, 12.0f);
    EXPECT_FLOAT_EQ(launch(mk_javelin, mk_javelin, {}, ahead, 20.0f).spin_rate, 0.0f);
    Missile& axe = launch(mk_axe, mk_axe, {}, ahead, 20.0f);
    // A fixed seed makes the two turns below the same in every run, so their difference does not
    // depend on luck.
    Random_seed = 5;
    const qorFrame a = axe.get_mesh_rotation();
    const qorFrame b = axe.get_mesh_rotation();
    EXPECT_NE(a.x_axis.y, b.x_axis.y) << "a draw each time";
    Missile& arrow = launch(mk_bow, mk_arrows, {}, ahead, 20.0f);
    // An unchanged seed shows that no random number was drawn. A needless draw would shift the
    // results of whatever uses the shared generator next.
    const std::uint32_t seed = Random_seed;
    const qorFrame quarter = arrow.get_mesh_rotation();
    EXPECT_EQ(Random_seed, seed) << "arrows are only turned a quarter";
    EXPECT_NEAR(quarter.x_axis.z, -1.0f, 1e-5f);
}

// ---- Shots

TEST_F(Missiles, LaunchSpeedsByWeaponSkillAndWeather) {
    Agent& bare = spawn(false, 0);
    // With no launcher in hand the speed falls back to a fixed 12 m/s.
    EXPECT_FLOAT_EQ(bare.get_missile_speed(), 12.0f);
    Agent& crossbowman = archer(mk_crossbow, mk_bolts);
    EXPECT_FLOAT_EQ(crossbowman.get_missile_speed(), 60.0f * 1.2f);
    battle.environment.rain_kind = rain_kind_rain;
    // Rain multiplies a crossbow's speed by the square root of 0.75, about 0.87, so 72 m/s becomes
    // about 62.4.
    EXPECT_FLOAT_EQ(crossbowman.get_missile_speed(), std::sqrt(0.75f) * 60.0f * 1.2f);
    battle.environment.rain_kind = 0;
    Agent& bowman = archer(mk_bow, mk_arrows);
    EXPECT_FLOAT_EQ(bowman.get_missile_speed(), 50.0f * 1.2f) << "skill 0";
    Agent& thrower = archer(mk_javelin);
    EXPECT_FLOAT_EQ(thrower.get_missile_speed(), 25.0f * 1.2f);
}

TEST_F(Missiles, TheCarriersForwardMotionCountsInFullItsSidewaysATenth) {
    Agent& shooter = archer(mk_bow, mk_arrows);
    // The shot goes along y, so speed[0] is the sideways part and speed[1] the forward part: 2 *
    // 0.1 = 0.2 m/s across and 60 + 5 = 65 m/s ahead.
    shooter.speed[0] = 2.0f;
    shooter.speed[1] = 5.0f;
    Item l, m;
    l.set_kind(mk_bow);
    m.set_kind(mk_arrows);
    // Unlike add_missile, shoot_missile takes no speed. It works it out from the shooter's weapon
    // and motion.
    const int id =
        battle.shoot_missile(false, {0.0f, 0.0f, 1.5f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, l, m, shooter.id);
    const Missile& missile = *battle.missiles.record_at(id);
    const float s = shooter.get_missile_speed();
    EXPECT_NEAR(missile.launch_speed, std::hypot(0.2f, s + 5.0f), 1e-3f);
    // The launch direction has length 1, so multiplying by the speed gives back the sideways
    // velocity.
    EXPECT_NEAR(missile.launch_direction.x * missile.launch_speed, 0.2f, 1e-4f);
    // The carrier's motion bends the launch direction but leaves the aim direction as it was
    // passed in.
    EXPECT_FLOAT_EQ(missile.aim_direction.y, 1.0f);
}

// Fog nearer than 200 m widens the aim by a twentieth of the distance over the fog's.
TEST_F(Missiles, AnAiArchersErrorAtProficiency100OnAStillTargetByDay) {
    const struct {
        int option;
        float fog;   // the battle's fog distance
        float extra; // added to the error at 30 m
    } cases[] = {{0, -1.0f, 0.0f}, {2, -1.0f, 0.0f}, {0, 100.0f, 30.0f * 0.05f / 100.0f}, {2, 200.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fog);
        const int option = c.option;
        config.reduce_combat_ai = option;
        battle.environment.fog_distance = c.fog;
        Agent& shooter = archer(mk_bow, mk_arrows);
        // Written to troop 1, the troop that archer gives its agents.
        game.troops[1].proficiencies[3] = 100.0f;
        Agent& target = spawn(false, 1);
        target.position = {0.0f, 30.0f, 0.0f, 0.0f};
        shooter.controller = controller_ai;
        shooter.ai.target_agent = target.id;
        shooter.control.look_dir = {0.0f, 1.0f, 0.0f, 0.0f};
        Clocks[1] = 12 * ticks_per_unit; // noon on the campaign clock
        // Draws the three numbers in advance and then sets the seed back, so the shot draws the
        // same three. The expected direction therefore depends on release_shot taking x, y and z
        // in this order, with no other draw before them.
        Random_seed = 4242;
        const float r1 = random_float(), r2 = random_float(), r3 = random_float();
        Random_seed = 4242;
        const int before = missiles_in_use();
        // Called directly, so neither the draw time nor the spread of the weapon step has a part
        // in the result.
        shooter.release_shot();
        ASSERT_EQ(missiles_in_use(), before + 1);
        const Missile& shot = *newest_missile();
        // Option 0 gives 0.65 / 120, about 0.0054, and option 2 doubles it. Fog at 100 m adds 30 *
        // 0.05 / 100 = 0.015, while fog at exactly 200 m adds nothing.
        const float e = 0.65f / 120.0f * (static_cast<float>(option) / 2.0f + 1.0f) + c.extra;
        // Subtracting each draw from 0.5 centres the error, so a component is off by at most half
        // of e either way.
        qorVector expected{e * (0.5f - r1), 1.0f + e * (0.5f - r2), e * (0.5f - r3), 0.0f};
        expected.normalize();
        EXPECT_NEAR(shot.aim_direction.x, expected.x, 1e-5f) << option;
        EXPECT_NEAR(shot.aim_direction.z, expected.z, 1e-5f) << option;
        EXPECT_EQ(shooter.scripted_attack_direction, -1);
    }
}

// ---- The ranged weapon step

TEST_F(Missiles, ACrossbowsLastBoltFiresOnceThenTheEmptyPressWarnsOnce) {
    language_string_table.set_text("ui_no_more_bolts", "No more bolts!");
    Agent& a = archer(mk_crossbow, mk_bolts);
    battle.player_agent = a.id;
    // Empties the quiver but not the crossbow: the round already loaded counts in the launcher's
    // own slot, so one shot is still possible.
    a.items[1].use_quantity(10); // no bolts left in the quiver
    Action_channel& upper = a.action_channels[upper_channel];
    a.control.movement_flags = 0x200;
    a.update_ranged_weapon(dt);
    ASSERT_EQ(a.weapon_action_state, 1) << "the loaded bolt readies";
    // No animation runs in the test, so the channel is set by hand to the ready action, half done.
    // Clearing the key then releases.
    upper.action = a.attack_ready_action;
    upper.progress = 0.5f;
    a.control.movement_flags = 0;
    a.update_ranged_weapon(dt);
    EXPECT_EQ(a.weapon_action_state, 0);
    EXPECT_EQ(missiles_in_use(), 1);
    EXPECT_EQ(a.items[0].get_used_count(), 1) << "spent";
    // Ends the action, so that the next press starts from rest.
    upper.action = -1;
    for (int press = 0; press < 2; ++press) {
        UI_manager.history.clear();
        a.control.movement_flags = 0x200;
        // The key stays down for three frames, yet a single message may appear: the warning
        // belongs to the press, not to the frame.
        for (int frame = 0; frame < 3; ++frame)
            a.update_ranged_weapon(dt);
        ASSERT_EQ(UI_manager.history.size(), 1u) << press;
        EXPECT_STREQ(UI_manager.history.back().c_str(), "No more bolts!");
        bool coloured = false;
        for (int i = 0; i < ui_message_lines; ++i)
            coloured |=
                UI_manager.log_texts[i] == "No more bolts!" && UI_manager.log_colours[i] == 0xFFFFFEFBu;
        EXPECT_TRUE(coloured);
        // A step with the key up is needed between the presses, or the second would look like the
        // first still being held.
        a.control.movement_flags = 0;
        a.update_ranged_weapon(dt);
    }
    EXPECT_EQ(missiles_in_use(), 1);
}

TEST_F(Missiles, MovingBreaksACrossbowReloadOnlyBeforeFourFifths) {
    for (float progress : {0.5f, 0.85f}) {
        Agent& a = archer(mk_crossbow, mk_bolts);
        // Spends the loaded bolt. With an empty crossbow and a full quiver, the attack key starts
        // a reload, state 5, and not a shot.
        a.items[0].use_quantity(1);
        Action_channel& upper = a.action_channels[upper_channel];
        a.control.movement_flags = 0x200;
        a.update_ranged_weapon(dt);
        ASSERT_EQ(a.weapon_action_state, 5);
        EXPECT_EQ(a.reload_action, 184);
        upper.action = 184;
        upper.progress = progress;
        // Replaces the attack key with walking. At half progress the reload is dropped to state 0,
        // and at 0.85 it goes on.
        a.control.movement_flags = move_forward;
        a.update_ranged_weapon(dt);
        EXPECT_EQ(a.weapon_action_state, progress < 0.8f ? 0 : 5) << progress;
        if (progress < 0.8f) continue;
        // Finishing moves one bolt from quiver to crossbow: the launcher's used count falls from 1
        // to 0 as the quiver's rises from 0 to 1.
        upper.progress = 1.0f;
        a.update_ranged_weapon(dt);
        EXPECT_EQ(a.weapon_action_state, 0);
        EXPECT_EQ(a.items[0].get_used_count(), 0) << "loaded";
        EXPECT_EQ(a.items[1].get_used_count(), 1) << "one bolt taken";
    }
}

TEST_F(Missiles, ReloadActionsByWeaponMountAndPhase) {
    module_settings.use_phased_reload = 1;
    Agent& a = archer(mk_pistol, mk_bullets);
    a.choose_reload_action(mk_pistol);
    EXPECT_EQ(a.reload_action, 196);
    // With phased reloading on, a stage kept in the item's word makes the reload resume with
    // another action, 483, and not start again with 196.
    a.items[0].word |= 0x200; // a stage left by an interrupted reload
    a.choose_reload_action(mk_pistol);
    EXPECT_EQ(a.reload_action, 483);
    Agent& rider = archer(mk_crossbow, mk_bolts);
    // Riding alone changes the crossbow's action from 184 to 185; the kind flag set further down
    // then forbids reloading in the saddle altogether.
    rider.horse_id = spawn(true).id;
    rider.choose_reload_action(mk_crossbow);
    EXPECT_EQ(rider.reload_action, 185);
    item_kinds[mk_crossbow].flags |= 0x100000;
    rider.choose_reload_action(mk_crossbow);
    EXPECT_EQ(rider.reload_action, -1) << "cannot reload on horseback";
}

TEST_F(Missiles, AmmunitionComesFromEverySlotAndTheLastJavelinEmptiesTheHand) {
    Agent& a = archer(mk_bow, mk_arrows);
    a.items[1].use_quantity(20); // empty
    a.items[2].set_kind(mk_arrows);
    a.items[2].use_quantity(17); // 3 left
    a.items[3].set_kind(mk_arrows);
    Item ammo;
    int remaining = 0, maximum = 0, slot = -1;
    // The slot found is the first with ammunition left, so empty slot 1 is passed over. The
    // remainder is 3 + 20 = 23, while the maximum counts the empty quiver too: 3 * 20 = 60.
    a.get_ammo_for_weapon(ammo, -1, remaining, maximum, slot);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(remaining, 23);
    EXPECT_EQ(maximum, 60);
    // One request may span quivers: 3 arrows come from slot 2, which empties it, and the other 2
    // from slot 3.
    EXPECT_EQ(a.take_ammo(5), 5);
    EXPECT_EQ(a.items[2].get_used_count(), 20);
    EXPECT_EQ(a.items[3].get_used_count(), 2);

    Agent& thrower = archer(mk_javelin);
    thrower.items[2].set_kind(mk_javelin);
    thrower.get_ammo_for_weapon(ammo, -1, remaining, maximum, slot);
    EXPECT_EQ(remaining, 4) << "the stack in hand counts with its like";
    // Leaves one javelin in total, the one in the hand, so that taking it uses up the whole
    // supply.
    thrower.items[2].use_quantity(2);
    thrower.items[0].use_quantity(1);
    EXPECT_EQ(thrower.take_ammo(1), 1);
    EXPECT_EQ(thrower.wielded_item[0], -1) << "the last javelin leaves the hand";
}

TEST_F(Missiles, AHeroOfThePlayersPartySpendsRoundsOfItsOwnInventory) {
    // The mission's copy of the player troop's equipment.
    struct Player_copy_battle : Null_battle_mission_service {
        Item copy[10];
        Item* player_equipment_copy(int slot) override { return &copy[slot]; }
    } copy_battle;
    Item(&player_copy)[10] = copy_battle.copy;
    // The service saved here is the recorder that SetUp installed. It has to return at the end,
    // because copy_battle is local to the test.
    Battle_mission_service& saved_battle = program_context().battle_mission();
    program_context().set_battle_mission(copy_battle);
    game.player_troop = 1;
    game.main_party_id = 7;
    // A round is charged to an inventory as well when three things hold: the troop is a hero, it
    // is in the player's party and the launcher has the flag. The player pays from the mission's
    // copy, another hero from its troop's equipment; the three remaining cases each lack one
    // condition.
    struct Case {
        const char* what;
        int troop;
        bool hero, in_party, flagged;
        int player_copy_used, troop_used; // of the stock's slot 0 after one round; -1 untouched
    };
    const Case cases[] = {
        {"the player", 1, true, true, true, 1, 0},
        {"another hero", 0, true, true, true, 0, 1},
        {"a launcher without the bit", 1, true, true, false, 0, 0},
        {"a hero outside the party", 0, true, false, true, 0, 0},
        {"a soldier of the party", 0, false, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        item_kinds[mk_javelin].flags = item_type_thrown | (c.flagged ? 0x4ull << 32 : 0);
        game.troops[0].flags = c.hero ? troop_flag_hero : 0;
        game.troops[1].flags = c.hero ? troop_flag_hero : 0;
        // Both stocks start full in every case, so a used count of 1 can come only from the round
        // taken in that case.
        player_copy[0] = Item{};
        player_copy[0].set_kind(mk_javelin);
        game.troops[0].equipment[0] = player_copy[0];
        Agent& a = archer(mk_javelin);
        a.troop_no = c.troop;
        a.party_no = c.in_party ? 7 : 3;
        // The round is granted in every case, since the agent's own stack of two pays for it; the
        // cases differ in the inventory behind the agent.
        EXPECT_EQ(a.take_ammo(1), 1) << c.what;
        EXPECT_EQ(player_copy[0].get_used_count(), c.player_copy_used) << c.what;
        EXPECT_EQ(game.troops[0].equipment[0].get_used_count(), c.troop_used) << c.what;
        EXPECT_EQ(a.wielded_item[0], 0) << c.what;
    }

    // The player's last javelin: gone from the stock, from the agent's slot and from its hand.
    game.troops[1].flags = troop_flag_hero;
    Agent& a = archer(mk_javelin);
    a.party_no = 7;
    a.items[2].set_kind(mk_javelin); // a second stack, which the hand does not hold
    player_copy[0] = Item{};
    player_copy[0].set_kind(mk_javelin);
    // Brings the inventory's stack and the agent's own down to their last javelin together, so one
    // round empties both.
    player_copy[0].use_quantity(1);
    a.items[0].use_quantity(1);
    EXPECT_EQ(a.take_ammo(1), 1);
    EXPECT_EQ(player_copy[0].kind, -1) << "an emptied inventory item is removed";
    EXPECT_EQ(a.items[0].kind, -1);
    EXPECT_EQ(a.wielded_item[0], -1);
    // The second stack is untouched: the round came out of the hand, and no replacement is drawn
    // from slot 2 in the same call.
    EXPECT_EQ(a.items[2].get_used_count(), 0);
    program_context().set_battle_mission(saved_battle);
}

TEST_F(Missiles, AHostRefusesAnEarlyRemoteReleaseAndSpendsTwoRingDraws) {
    fixture_role = 2;
    Agent& a = archer(mk_bow, mk_arrows);
    // Ties player 3 to the archer, which makes the agent remotely controlled and picks ring 3 for
    // its draws.
    fixture_ready[3] = true;
    fixture_player_agent[3] = a.id;
    Action_channel& upper = a.action_channels[upper_channel];
    a.weapon_action_state = 1;
    a.attack_ready_action = upper.action = 178;
    a.control.movement_flags = 0x200;
    // Half drawn is too early for the host. It refuses the release and drops the weapon to state 0
    // without a missile.
    upper.progress = 0.5f;
    a.remote_release = 1;
    a.update_ranged_weapon(dt);
    // The refused shot still moves the ring by the two draws that a client's shot takes, so both
    // sides' cursors stay in step for the next shot.
    EXPECT_EQ(battle.shared_random_rings[3].head, 2);
    EXPECT_EQ(a.control.movement_flags & 0x3e000, 0x3e000);
    EXPECT_EQ(a.weapon_action_state, 0);
    EXPECT_EQ(missiles_in_use(), 0);
    a.weapon_action_state = 1;
    upper.action = 178;
    upper.progress = 0.95f;
    a.control.movement_flags = 0x200;
    a.update_ranged_weapon(dt);
    EXPECT_EQ(missiles_in_use(), 1) << "past 0.9 the release is honoured";
}

TEST_F(Missiles, AClientSendsItsPlayersReleaseWithTheRingPositionBeforeTheShotDraws) {
    // Static, because the member function of a local class cannot reach the test's automatic
    // variables. It is cleared first in case the test runs more than once.
    static std::vector<int> sent;
    sent.clear();
    struct Index_network : Recording_network {
        void send_random_index(int index) override { sent.push_back(index); }
    };
    static Index_network indices;
    install_network(indices);
    fixture_role = role_client;
    Agent& player = archer(mk_bow, mk_arrows);
    Agent& other = archer(mk_bow, mk_arrows);
    battle.player_agent = player.id;
    // 1030 is past the table's 1024 entries, so it must be brought to 1030 - 1024 = 6 before it is
    // sent. The two draws of the shot then leave 8.
    battle.shared_random_rings[0].head = 1030; // a position the ring has not wrapped yet
    // The other agent steps first on purpose: had it drawn from ring 0, the position sent for the
    // player would no longer be 6.
    for (Agent* a : {&other, &player}) {
        Action_channel& upper = a->action_channels[upper_channel];
        a->weapon_action_state = 1;
        a->attack_ready_action = upper.action = 178;
        upper.progress = 1.0f;
        a->control.movement_flags = 0;
        a->update_ranged_weapon(dt);
    }
    ASSERT_EQ(sent.size(), 1u) << "only the player's own release is sent";
    EXPECT_EQ(sent[0], 6);
    EXPECT_EQ(battle.shared_random_rings[0].head, 8) << "the shot's two draws follow the message";
}

// A client's player who lets go of the key before the draw allows a release keeps its attack bit set,
// so that the host, which reads the client's controls, does not release on its own; the client's
// own release follows at full draw. Other agents on a client and a held key are left alone.
TEST_F(Missiles, AClientKeepsItsPlayersAttackBitUntilItReleases) {
    fixture_role = role_client;
    Agent& player = archer(mk_bow, mk_arrows);
    Agent& other = archer(mk_bow, mk_arrows);
    battle.player_agent = player.id;
    player.next_attack_direction = 2; // the left swing's key held at the press
    const struct {
        Agent* agent;
        float progress;
        std::int32_t keys; // held this frame
        std::int32_t after;
        int state;
    } cases[] = {{&player, 0.5f, 0, 0x200, 1},
                 {&player, 0.5f, 0x1000, 0x1000, 1},
                 {&other, 0.5f, 0, 0, 1},
                 {&player, 1.0f, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        Action_channel& upper = c.agent->action_channels[upper_channel];
        // The same two agents serve all the cases, so state, action and progress are set afresh in
        // each.
        c.agent->weapon_action_state = 1;
        c.agent->attack_ready_action = upper.action = 178;
        upper.progress = c.progress;
        c.agent->control.movement_flags = c.keys;
        c.agent->update_ranged_weapon(dt);
        // The mask keeps the four bits 0x200 to 0x1000. A key that is really held, 0x1000 in the
        // second case, stays as it is and gets no 0x200 beside it.
        EXPECT_EQ(c.agent->control.movement_flags & 0x1e00, c.after);
        EXPECT_EQ(c.agent->weapon_action_state, c.state);
    }
}

TEST_F(Missiles, AdvancedFormationsHoldAnAiArchersShotUntilItsRanksVolley) {
    // A local array lent to the battle; the pointer and the count are both cleared before the test
    // ends.
    Team teams[1];
    teams[0].reset(0);
    battle.team_records = teams;
    battle.team_record_count = 1;
    struct Case {
        const char* what;
        int advanced, fire_at_will, controller;
        float all_fire_age, rank, row_age;
        bool released;
    };
    // An order counts as fresh at 1.5 s and no longer at 2.5 s. A rank has to be close to a whole
    // row to follow that row's order: 1.0 is row 1, 1.3 falls between rows, and 5.0 is past the
    // last row, index 4.
    const Case cases[] = {
        {"plain formations", 0, 0, controller_ai, 5.0f, 1.0f, 5.0f, true},
        {"fire at will", 1, 1, controller_ai, 5.0f, 1.0f, 5.0f, true},
        {"all fire now, fresh", 1, 0, controller_ai, 1.5f, 1.0f, 5.0f, true},
        {"its row's order, fresh", 1, 0, controller_ai, 5.0f, 1.0f, 1.5f, true},
        {"its row's order, old", 1, 0, controller_ai, 5.0f, 1.0f, 2.5f, false},
        {"between two rows", 1, 0, controller_ai, 5.0f, 1.3f, 1.5f, false},
        {"a rank beyond the fifth row", 1, 0, controller_ai, 5.0f, 5.0f, 1.5f, false},
        {"a player's agent", 1, 0, 0, 5.0f, 1.0f, 5.0f, true},
    };
    for (const Case& c : cases) {
        module_settings.use_advanced_formation = c.advanced;
        Division& division = teams[0].divisions[0];
        division.fire_at_will = c.fire_at_will;
        // Resetting a timer to an age makes it read as though the order had been given that long
        // ago.
        division.fire_now_timer.reset(c.all_fire_age);
        for (qorTimer& row : division.row_fire_now_timers)
            row.reset(5.0f);
        // Row 1 alone gets the case's age, while the others stay old at 5 s, so a release on a row
        // order shows that rank 1.0 looked at index 1.
        division.row_fire_now_timers[1].reset(c.row_age);
        Agent& a = archer(mk_bow, mk_arrows);
        a.controller = c.controller;
        a.set_team_record_index(0);
        a.division = 0;
        a.ai.formation_rank = c.rank;
        Action_channel& upper = a.action_channels[upper_channel];
        a.weapon_action_state = 1;
        a.attack_ready_action = upper.action = 178;
        upper.progress = 1.0f;
        // Fully drawn with the key up, the archer would shoot at once; whatever holds the arrow
        // back is the formation rule.
        a.control.movement_flags = 0;
        const int before = missiles_in_use();
        a.update_ranged_weapon(dt);
        EXPECT_EQ(missiles_in_use() - before, c.released ? 1 : 0) << c.what;
        // An archer held back stays in state 1 with the bow drawn, ready for the volley, and does
        // not drop the shot.
        EXPECT_EQ(a.weapon_action_state, c.released ? 0 : 1) << c.what;
    }
    battle.team_records = nullptr;
    battle.team_record_count = 0;
}

TEST_F(Missiles, TheSharedRingStepsItsBaseAndWrapsItsCursors) {
    struct Case {
        std::int32_t base, head;
        std::int32_t base_after;
    };
    const Case cases[] = {
        {0, 0, 1},       // one ahead: the base follows
        {0, 30, 10},     // far ahead: ten at most
        {1023, 1023, 0}, // cursors wrap at 1024
        {-5, 5000, 0},   // a peer's cursors are brought into the table first
    };
    for (const Case& c : cases) {
        Shared_random_ring ring{c.base, c.head};
        draw_shared_random(ring);
        EXPECT_GE(ring.base, 0);
        EXPECT_LT(ring.base, shared_random_table_size);
        EXPECT_GE(ring.head, 0);
        EXPECT_LT(ring.head, shared_random_table_size);
        // Cursors that start outside the table are checked for range alone, so the last row's
        // base_after is not compared.
        if (c.base >= 0 && c.head < shared_random_table_size) {
            EXPECT_EQ(ring.base, c.base_after) << c.head;
        }
    }
    // Caught up (or too far): one random bit of the shared generator.
    Shared_random_ring caught{5, 4};
    Random_seed = 9;
    draw_shared_random(caught);
    EXPECT_NE(Random_seed, 9u);
    EXPECT_TRUE(caught.base == 5 || caught.base == 6);
    // The last 24 entries of the table are 0.
    Shared_random_ring tail{1000, 1000};
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(draw_shared_random(tail), 0);
    // The value is first reduced by 323482, which leaves 1, and then divided by the same number,
    // so the result stays below 1.
    EXPECT_FLOAT_EQ(shared_random_fraction(323483), 1.0f / 323482.0f);
}

// ---- Aim spread

TEST_F(Missiles, TheBowsSpreadByDrawTimingAndTheCrossbowsByLoad) {
    Agent& a = archer(mk_bow, mk_arrows);
    a.weapon_action_state = 1;
    Item bow = a.items[0];
    const float accuracy = static_cast<float>(bow.get_accuracy(&game.troops[1])) * 0.01f;
    // 160 + 70 + 20 = 250, so the steady spread below is (250 + 50) * 0.00006 = 0.018.
    const float o = 20.0f * 8.0f + 70.0f + 2.0f * 10.0f;
    const float base = (o + 50.0f) * 0.00006f;
    // The bow is steady from h0 to h1, 0.3 s later. A faster weapon speed factor brings h0
    // forward.
    const float h0 = 1.25f / a.get_weapon_speed_factor(0, false);
    const float h1 = h0 + 0.3f;
    struct Case {
        float t;
        float spread;
    };
    // Before the accuracy term the targets are 1.018 at the start of the draw, 0.018 while steady,
    // and 0.018 + 0.5 * 250 * 0.0006 = 0.093 once held too long. The last two rows agree because
    // the penalty stops growing 2.5 s after h1.
    const Case cases[] = {
        {0.0f, base + 1.0f},                    // the first frame of the draw
        {(h0 + h1) / 2.0f, base},               // steady
        {h1 + 2.5f, base + 0.5f * o * 0.0006f}, // held too long: F = 1
        {h1 + 10.0f, base + 0.5f * o * 0.0006f},
    };
    for (const Case& c : cases) {
        // Sets the start back by t, so the timer reads t without moving the clock for anything
        // else.
        a.ranged_ready_timer.start = Clocks[mission_clock] - static_cast<std::int64_t>(c.t * ticks_per_unit);
        // The spread closes 5% of the gap per 0.01 s when falling, so 0.2 s covers all of it, and
        // no trace of the previous case's spread is left.
        a.update_ranged_aim(0.2f); // a long frame lands on the target
        EXPECT_NEAR(a.aim_spread, c.spread + 0.08f * (1.0f - accuracy), 1e-4f) << c.t;
    }
    Agent& c = archer(mk_crossbow, mk_bolts);
    c.weapon_action_state = 1;
    c.ranged_ready_timer.start = Clocks[mission_clock] - 10 * ticks_per_unit;
    c.update_ranged_aim(0.2f);
    const float crossbow_accuracy = static_cast<float>(c.items[0].get_accuracy(&game.troops[1])) * 0.01f;
    // With 0 taken as 1 the first part is (100 + 100 - 1) * 0.0001 = 0.0199. Ten seconds of aiming
    // add nothing, unlike with the bow.
    EXPECT_NEAR(c.aim_spread, (2.0f * 50.0f + 100.0f - 1.0f) * 0.0001f + 0.08f * (1.0f - crossbow_accuracy),
                1e-5f)
        << "proficiency 0 counts as 1";
    c.items[0].use_quantity(1);
    c.update_ranged_aim(0.2f);
    EXPECT_FLOAT_EQ(c.aim_spread, 0.0f) << "a spent crossbow";
}

TEST_F(Missiles, TheSpreadRisesTwiceAsFastAsItFalls) {
    Agent& a = archer(mk_crossbow, mk_bolts);
    a.weapon_action_state = 1;
    a.ranged_ready_timer.start = Clocks[mission_clock] - 10 * ticks_per_unit;
    // The long frame brings the spread fully to its target, which is then read as the yardstick
    // for the two short frames.
    a.update_ranged_aim(0.2f);
    const float target = a.aim_spread;
    a.aim_spread = 0.0f;
    a.update_ranged_aim(0.01f);
    // From zero, 0.01 s covers a tenth of the way up, a rate of 10 per second.
    EXPECT_NEAR(a.aim_spread, target * 0.1f, 1e-6f);
    a.aim_spread = 2.0f * target;
    a.update_ranged_aim(0.01f);
    // From twice the target the same 0.01 s covers a twentieth of the way down: 0.05 + 1.9 = 1.95
    // times the target.
    EXPECT_NEAR(a.aim_spread, target * 0.05f + 2.0f * target * 0.95f, 1e-6f);
}

} // namespace
