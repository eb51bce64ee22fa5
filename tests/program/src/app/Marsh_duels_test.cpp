// Duels on the bundled marsh field, headless, with the program's wiring and real combat: the AI's
// think step, the swings, blocks and shots it starts, the blows and deaths they bring. What the
// order following sets (fight target, goal, movement mode, the weapon for the situation) is set
// here by hand, the duellists' decision and order following held off. Then whole battles under the
// whole AI.
#include "Marsh_battle_fixture.h"
#include "program/src/app/Headless_battle.h"
#include "program/src/agents/Agent.h"
#include "program/src/agents/Mission_object_record.h"
#include "program/src/data/Item_kind.h"
#include "qor/core/qorClock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr float frame_time = 1.0f / 60.0f;

// What a fight leaves behind: each death's frame and every change of every fighter's hit points.
struct Fight_log {
    std::vector<std::pair<int, int>> deaths;             // frame, index of the fighter
    std::vector<std::tuple<int, int, float>> hit_points; // frame, fighter, hit points after a change
    int frames = 0;
    bool finished = false; // the condition held before the time ran out
    bool operator==(const Fight_log&) const = default;
};

class Marsh_duels : public Marsh_battle {
  protected:
    Mission* mission = nullptr;
    bool whole_ai = false; // the decision and the order following run too

    // The marsh battle on the marsh field with every spawned agent taken away again.
    void start_empty_field() {
        ASSERT_GE(field_site(), 0);
        ASSERT_GE(marsh_template(), 0);
        ASSERT_GE(raiders_party(), 0);
        mission = session.start_empty_marsh_field();
    }

    // An AI soldier of the troop on the ground at (x, y), facing the heading; the kinds given replace
    // the troop's weapon slots 0, 1, ... in that order.
    Agent& soldier(int troop, int team, float x, float y, float heading,
                   std::vector<std::int32_t> weapons = {}) {
        const int id = Bundled_module_session::spawn_soldier(*mission, troop, team, x, y, heading, weapons);
        EXPECT_GE(id, 0);
        Agent& agent = *mission->agent_at(id);
        EXPECT_EQ(agent.controller, controller_ai);
        if (!whole_ai) {
            // Its (and its horse's) decision and order following fall due long after any fight here,
            // even when the fight asks for a decision at once.
            for (Agent* a : {&agent, mission->agent_at(agent.horse_id)}) {
                if (!a) continue;
                a->ai.decision_timer.reset(-1e9f);
                a->ai.order_timer.reset(-1e9f);
            }
        }
        return agent;
    }
    static int kind(const char* id) { return find_item_kind_by_id(id, 0); }

    // The order following's work for a fight: the target chased and fought with the weapon for it.
    static void engage(Agent& agent, const Agent& target) {
        agent.ai.fight_target = target.id;
        agent.ai.movement_mode = 0x2;
        agent.update_path_to_agent(target.id);
        agent.choose_weapon_for_situation();
    }

    // Frames until the condition holds or the time runs out; the log of deaths and hit points.
    template <class Done> Fight_log run(float seconds, std::vector<Agent*> fighters, Done done) {
        Fight_log log;
        std::vector<float> before(fighters.size());
        const long frames = std::lround(seconds / frame_time);
        for (; log.frames < frames; ++log.frames) {
            if (done(log.frames)) {
                log.finished = true;
                break;
            }
            for (std::size_t i = 0; i < fighters.size(); ++i)
                before[i] = fighters[i]->hit_points;
            const std::vector<int> alive = alive_flags(fighters);
            mission->update_frame(frame_time, false);
            for (std::size_t i = 0; i < fighters.size(); ++i) {
                if (fighters[i]->hit_points != before[i])
                    log.hit_points.emplace_back(log.frames, static_cast<int>(i), fighters[i]->hit_points);
                if (alive[i] && fighters[i]->life_state != life_alive)
                    log.deaths.emplace_back(log.frames, static_cast<int>(i));
            }
        }
        return log;
    }
    static std::vector<int> alive_flags(const std::vector<Agent*>& fighters) {
        std::vector<int> alive;
        for (const Agent* a : fighters)
            alive.push_back(a->life_state == life_alive ? 1 : 0);
        return alive;
    }

    // Two sword-and-shield levies 10 m apart engage each other until one falls (or 120 s pass).
    Fight_log levy_duel(std::uint32_t seed, int& swings, int& blocks) {
        start_empty_field();
        if (HasFatalFailure()) return {};
        const std::int32_t sword = kind("itm_reed_sword"), shield = kind("itm_willow_shield");
        Agent& a = soldier(levy, 0, 60.0f, 50.0f, -1.5707964f, {sword, shield});
        Agent& b = soldier(levy, 1, 70.0f, 50.0f, 1.5707964f, {sword, shield});
        engage(a, b);
        engage(b, a);
        Random_seed = seed;
        swings = blocks = 0;
        int phase[2] = {0, 0}, defence[2] = {0, 0};
        Agent* pair[2] = {&a, &b};
        return run(120.0f, {&a, &b}, [&](int frame) {
            // The order following chases the target again about once a second.
            if (frame % 60 == 59) {
                a.update_path_to_agent(b.id);
                b.update_path_to_agent(a.id);
            }
            for (int i = 0; i < 2; ++i) {
                swings += pair[i]->weapon_action_state == 2 && phase[i] != 2 ? 1 : 0;
                blocks += pair[i]->defence_state != 0 && defence[i] == 0 ? 1 : 0;
                phase[i] = pair[i]->weapon_action_state;
                defence[i] = pair[i]->defence_state;
            }
            return a.life_state != life_alive || b.life_state != life_alive;
        });
    }

    // A levy duel fought in a child process: every fight starts from this process's state, whatever
    // battles ran in it before (some state one battle leaves to the next is not yet found).
    struct Duel {
        Fight_log log;
        int swings = 0;
        int blocks = 0;
    };
    // The words the work writes, done in a child process and read back through a pipe.
    template <class Word, class Work> std::vector<Word> words_from_child(Work work) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            const std::vector<Word> words = work();
            const std::size_t bytes = words.size() * sizeof(Word);
            _exit(write(ends[1], words.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1);
        }
        close(ends[1]);
        std::vector<Word> words;
        Word word{};
        while (read(ends[0], &word, sizeof word) == static_cast<ssize_t>(sizeof word))
            words.push_back(word);
        close(ends[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return words;
    }

    Duel levy_duel_apart(std::uint32_t seed) {
        const std::vector<float> words = words_from_child<float>([&] {
            Duel d;
            d.log = levy_duel(seed, d.swings, d.blocks);
            std::vector<float> out{static_cast<float>(d.log.frames), d.log.finished ? 1.0f : 0.0f,
                                   static_cast<float>(d.swings), static_cast<float>(d.blocks)};
            for (const auto& [frame, who] : d.log.deaths)
                out.insert(out.end(), {-1.0f, static_cast<float>(frame), static_cast<float>(who)});
            for (const auto& [frame, who, points] : d.log.hit_points)
                out.insert(out.end(), {static_cast<float>(frame), static_cast<float>(who), points});
            return out;
        });
        Duel d;
        if (words.size() < 4) return d;
        d.log.frames = static_cast<int>(words[0]);
        d.log.finished = words[1] != 0.0f;
        d.swings = static_cast<int>(words[2]);
        d.blocks = static_cast<int>(words[3]);
        for (std::size_t i = 4; i + 2 < words.size(); i += 3) {
            if (words[i] < 0.0f)
                d.log.deaths.emplace_back(static_cast<int>(words[i + 1]), static_cast<int>(words[i + 2]));
            else
                d.log.hit_points.emplace_back(static_cast<int>(words[i]), static_cast<int>(words[i + 1]),
                                              words[i + 2]);
        }
        return d;
    }
};

} // namespace

namespace {

constexpr int dropped_item_type = 8; // the mission object type of dropped items

// What a whole battle shows: each second every agent's place to the centimetre, hit points and AI
// state, then the tally and what was seen on the way.
struct Battle_record {
    std::vector<std::int32_t> log;
    int standing[2] = {}, killed[2] = {}, knocked_out[2] = {}, fled[2] = {};
    int seconds = 0, over = 0, passes = 0, blocks = 0, shots = 0, archers_closed = 0, fleeing = 0;
    int fled_at_edge = 0; // fleeing agents that left the field by the edge
    int dropped = 0;      // items the fallen let fall over the whole battle, counted as they fell
    int lying = 0;        // of them, those still on the field at its end
    int taken_early = 0;  // of them, those gone from the field before their lifetime ran out
    int at_rest = 0;      // fallen soldiers whose bodies have come to rest
};

class Marsh_field_battle : public Marsh_duels {
  protected:
    Marsh_field_battle() { whole_ai = true; }

    // Twenty against twenty on the near side of the fence, every division charging: twelve levies
    // with sword and shield, four archers with bow, arrows and sword, four riders with spear and shield.
    // With flee_at_quarter a side that has a quarter of its soldiers standing runs for the edge.
    Battle_record fight(std::uint32_t seed, bool flee_at_quarter, float seconds) {
        Battle_record r;
        start_empty_field();
        if (HasFatalFailure()) return r;
        const std::int32_t sword = kind("itm_reed_sword"), shield = kind("itm_willow_shield");
        const std::int32_t bow = kind("itm_ash_bow"), arrows = kind("itm_reed_arrows");
        const std::int32_t spear = kind("itm_reed_spear");
        std::vector<Agent*> soldiers;
        for (int team = 0; team < 2; ++team) {
            const float x = team == 0 ? 36.0f : 76.0f;
            const float heading = team == 0 ? -1.5707964f : 1.5707964f;
            for (int i = 0; i < 20; ++i) {
                const float y = 40.0f + 2.5f * static_cast<float>(i % 12) + (i >= 12 ? 1.2f : 0.0f);
                const float depth = i < 12 ? 0.0f : (i < 16 ? -6.0f : -12.0f);
                const float at = x + (team == 0 ? depth : -depth);
                if (i < 12)
                    soldiers.push_back(&soldier(levy, team, at, y, heading, {sword, shield}));
                else if (i < 16)
                    soldiers.push_back(&soldier(archer, team, at, y + 6.0f, heading, {bow, arrows, sword}));
                else
                    soldiers.push_back(&soldier(rider, team, at, y + 6.0f, heading, {spear, shield}));
            }
        }
        // The template's spawn trigger makes a deserter; the battle here is between the two teams.
        for (Agent* a : soldiers)
            a->clear_relation_overrides();
        for (int team = 0; team < 2; ++team)
            for (Division& d : mission->teams[team].divisions)
                d.movement_order = order_charge;
        Random_seed = seed;
        std::vector<int> phase(soldiers.size(), 0), defence(soldiers.size(), 0), state(soldiers.size(), 0);
        std::vector<int> shot(soldiers.size(), 0);
        bool fleeing[2] = {false, false};
        // The drops on the field by their ids and removal times: a new pair is a new drop (an id is used
        // again once its object is gone), a pair no longer there a drop taken off the field.
        std::map<int, std::int64_t> drops;
        const auto scan_drops = [&] {
            std::map<int, std::int64_t> now;
            for (int id = mission->mission_objects.first_used(); id < mission->mission_objects.count;
                 mission->mission_objects.next_used(id)) {
                const Mission_object_record& o = *mission->mission_objects.record_at(id);
                if (o.meta_type == dropped_item_type) now.emplace(id, o.lifetime_timer.start);
            }
            for (const auto& [id, removal] : now)
                r.dropped += drops.count(id) == 0 || drops.at(id) != removal ? 1 : 0;
            for (const auto& [id, removal] : drops)
                if ((now.count(id) == 0 || now.at(id) != removal) && Clocks[mission_clock] < removal)
                    ++r.taken_early;
            drops = std::move(now);
        };
        const Battle_tally tally = fight_headless_battle(*mission, seconds, [&](int frame) {
            scan_drops();
            for (std::size_t i = 0; i < soldiers.size(); ++i) {
                Agent& a = *soldiers[i];
                if (a.life_state != life_alive) continue;
                r.blocks += a.defence_state != 0 && defence[i] == 0 ? 1 : 0;
                defence[i] = a.defence_state;
                const int playing = a.action_channels[upper_channel].action;
                if (playing == a.attack_release_action && playing != phase[i] && a.ai_weapon_mode == 2) {
                    ++r.shots;
                    shot[i] = 1;
                }
                phase[i] = playing;
                if (shot[i] && a.ai.state == 4 && a.ai_weapon_mode == 1 && shot[i] == 1) {
                    ++r.archers_closed;
                    shot[i] = 2;
                }
                r.passes += a.ai.state == 8 && state[i] != 8 ? 1 : 0;
                state[i] = a.ai.state;
            }
            if (flee_at_quarter) {
                const Battle_tally now = count_battle_sides(*mission);
                for (int team = 0; team < 2; ++team) {
                    if (fleeing[team] || now.standing[team] > 5) continue;
                    fleeing[team] = true;
                    for (Agent* a : soldiers)
                        if (a->team == team && a->life_state == life_alive) {
                            a->flee(qorVector{});
                            ++r.fleeing;
                        }
                }
            }
            if (frame % 60 == 0) {
                for (int id = mission->agents.first_used(); id < mission->agents.count;
                     mission->agents.next_used(id)) {
                    const Agent& a = *mission->agents.record_at(id);
                    r.log.insert(r.log.end(),
                                 {id, static_cast<std::int32_t>(std::lround(a.position.x * 100.0f)),
                                  static_cast<std::int32_t>(std::lround(a.position.y * 100.0f)),
                                  static_cast<std::int32_t>(std::lround(a.hit_points * 100.0f)), a.ai.state});
                }
            }
            return true;
        });
        for (int side = 0; side < 2; ++side) {
            r.standing[side] = tally.standing[side];
            r.killed[side] = tally.killed[side];
            r.knocked_out[side] = tally.knocked_out[side];
            r.fled[side] = tally.fled[side];
        }
        r.seconds = static_cast<int>(tally.seconds);
        r.over = tally.over ? 1 : 0;
        for (Agent* a : soldiers) {
            r.fled_at_edge += a->left_battle ? 1 : 0;
            r.at_rest += a->life_state != life_alive && a->body_handed_over ? 1 : 0;
        }
        scan_drops();
        r.lying = static_cast<int>(drops.size());
        return r;
    }

    // A battle fought in a child process, as the duels are.
    Battle_record fight_apart(std::uint32_t seed, bool flee_at_quarter, float seconds = 600.0f) {
        const std::vector<std::int32_t> words = words_from_child<std::int32_t>([&] {
            const Battle_record r = fight(seed, flee_at_quarter, seconds);
            std::vector<std::int32_t> words{r.standing[0],    r.standing[1],    r.killed[0],   r.killed[1],
                                            r.knocked_out[0], r.knocked_out[1], r.fled[0],     r.fled[1],
                                            r.seconds,        r.over,           r.passes,      r.blocks,
                                            r.shots,          r.archers_closed, r.fleeing,     r.fled_at_edge,
                                            r.dropped,        r.lying,          r.taken_early, r.at_rest};
            words.insert(words.end(), r.log.begin(), r.log.end());
            return words;
        });
        Battle_record r;
        constexpr std::size_t field_count = 20;
        if (words.size() < field_count) return r;
        int* fields[] = {&r.standing[0],    &r.standing[1],    &r.killed[0],   &r.killed[1],
                         &r.knocked_out[0], &r.knocked_out[1], &r.fled[0],     &r.fled[1],
                         &r.seconds,        &r.over,           &r.passes,      &r.blocks,
                         &r.shots,          &r.archers_closed, &r.fleeing,     &r.fled_at_edge,
                         &r.dropped,        &r.lying,          &r.taken_early, &r.at_rest};
        for (std::size_t i = 0; i < field_count; ++i)
            *fields[i] = words[i];
        r.log.assign(words.begin() + field_count, words.end());
        return r;
    }
};

} // namespace

// The whole bundled battle under the AI: archers shoot and then close, riders ride passes, blows are
// blocked, and one side ends with nobody standing; the same seed fights the same battle.
TEST_F(Marsh_field_battle, TwentyAgainstTwentyFightToTheEnd) {
    const Battle_record first = fight_apart(11, false);
    std::printf("battle over after %d s: %d/%d/%d/%d against %d/%d/%d/%d; %d shots, %d archers closed, "
                "%d passes, %d blocks, %d items dropped by %d fallen at rest, %d of them still lying\n",
                first.seconds, first.standing[0], first.killed[0], first.knocked_out[0], first.fled[0],
                first.standing[1], first.killed[1], first.knocked_out[1], first.fled[1], first.shots,
                first.archers_closed, first.passes, first.blocks, first.dropped, first.at_rest, first.lying);
    EXPECT_EQ(first.over, 1) << first.seconds << " s: " << first.standing[0] << " against "
                             << first.standing[1];
    EXPECT_LE(first.seconds, 600);
    EXPECT_TRUE(first.standing[0] == 0 || first.standing[1] == 0);
    EXPECT_EQ(first.killed[0] + first.knocked_out[0] + first.fled[0] + first.standing[0], 20);
    EXPECT_EQ(first.killed[1] + first.knocked_out[1] + first.fled[1] + first.standing[1], 20);
    EXPECT_GE(first.shots, 4);
    EXPECT_GE(first.archers_closed, 1);
    EXPECT_GE(first.passes, 1);
    EXPECT_GE(first.blocks, 5);
    // The fallen let their weapons fall: each whose body has come to rest at least the one in his hand.
    // They are counted as they fall, not as they lie at the end: the module takes a drop off the field
    // when its lifetime (mission_object_prune_time, 180 s) runs out, which a long battle outlasts; none
    // goes sooner, for nobody here picks one up.
    EXPECT_GE(first.at_rest, 10);
    EXPECT_GE(first.dropped, first.at_rest);
    EXPECT_GE(first.lying, 1);
    EXPECT_EQ(first.taken_early, 0);
    const Battle_record again = fight_apart(11, false);
    EXPECT_EQ(again.log, first.log);
    EXPECT_EQ(again.seconds, first.seconds);
    // Another seed: its first half minute already differs.
    const Battle_record other = fight_apart(4242, false, 30.0f);
    EXPECT_NE(other.log,
              std::vector<std::int32_t>(first.log.begin(),
                                        first.log.begin() + std::min(first.log.size(), other.log.size())));
}

// A side down to a quarter of its soldiers runs for the scene's edge and leaves the field there.
TEST_F(Marsh_field_battle, ALosingSideFleesAtAQuarterAndLeavesByTheEdge) {
    const Battle_record r = fight_apart(11, true);
    EXPECT_GE(r.fleeing, 1);
    EXPECT_GE(r.fled_at_edge, 1);
    EXPECT_EQ(r.over, 1);
}

TEST_F(Marsh_duels, TwoLeviesCloseSwingBlockAndOneFalls) {
    const Duel first = levy_duel_apart(7);
    ASSERT_EQ(first.log.deaths.size(), 1u) << "after " << first.log.frames << " frames";
    EXPECT_TRUE(first.log.finished);
    EXPECT_GE(first.swings, 2);
    EXPECT_GE(first.blocks, 1);
    EXPECT_GE(first.log.hit_points.size(), 2u) << "blows land before the last";

    // The same seed fights the same fight, another seed another.
    const Duel again = levy_duel_apart(7);
    EXPECT_EQ(again.log, first.log);
    EXPECT_EQ(again.swings, first.swings);
    EXPECT_EQ(again.blocks, first.blocks);
    EXPECT_NE(levy_duel_apart(12345).log, first.log);
}

TEST_F(Marsh_duels, AnArcherStandsAimsAndShootsASoldierDown) {
    ASSERT_NO_FATAL_FAILURE(start_empty_field());
    Agent& archer_agent =
        soldier(archer, 0, 50.0f, 50.0f, -1.5707964f, {kind("itm_ash_bow"), kind("itm_reed_arrows")});
    Agent& target = soldier(levy, 1, 80.0f, 50.0f, 1.5707964f, {kind("itm_reed_sword")});
    // Told to hold its place and shoot.
    archer_agent.ai.fight_target = target.id;
    archer_agent.ai.movement_mode = 0x2;
    archer_agent.set_movement_goal(archer_agent.position, archer_agent.update_ai_mesh_face());
    archer_agent.choose_weapon_for_situation();
    ASSERT_EQ(archer_agent.wielded_item[0], 0) << "the bow for a target 30 m off";
    const qorVector start = archer_agent.position;
    int shots = 0, phase = -1;
    float moved = 0.0f;
    const Fight_log log = run(120.0f, {&target}, [&](int) {
        const int playing = archer_agent.action_channels[upper_channel].action;
        shots += playing == archer_agent.attack_release_action && playing != phase ? 1 : 0;
        phase = playing;
        moved = std::max(moved, archer_agent.position.subtract(start).length());
        return target.life_state != life_alive;
    });
    ASSERT_EQ(log.deaths.size(), 1u) << shots << " shots in " << log.frames << " frames";
    EXPECT_GE(shots, 1);
    EXPECT_LT(moved, 1.0f) << "the archer stands";
}

TEST_F(Marsh_duels, ARiderReachesAPointBeyondTheFenceThroughTheGap) {
    ASSERT_NO_FATAL_FAILURE(start_empty_field());
    const int spear = kind("itm_reed_spear");
    ASSERT_GT(spear, 0);
    Agent& rider_agent = soldier(rider, 0, 66.0f, 56.0f, -1.5707964f, {spear, kind("itm_willow_shield")});
    ASSERT_GE(rider_agent.horse_id, 0);
    // The bundled reed spear: a couchable polearm the rider takes in the right hand, the shield beside.
    EXPECT_EQ(item_kinds[spear].get_type(), item_type_polearm);
    EXPECT_NE(item_kinds[spear].flags & 0x80000000u, 0u);
    rider_agent.choose_weapon_for_situation();
    EXPECT_EQ(rider_agent.wielded_item[0], 0);
    EXPECT_EQ(rider_agent.wielded_item[1], 1);
    const qorVector goal{100.0f, 56.0f, 0.0f, 0.0f};
    rider_agent.set_movement_goal(goal, mission->scene->find_ai_mesh_face(goal));
    rider_agent.ai.movement_mode = 0x2;
    // The fence runs along x = 84 with its gap at y 76-80: the path the rider builds crosses there.
    // (Where the horse itself crosses is not tested: a horse at speed can still slip past a fence
    // length's end.)
    std::vector<float> crossings;
    const Fight_log log = run(90.0f, {}, [&](int) {
        const Agent_ai& ai = rider_agent.ai;
        if (crossings.empty() && ai.path_valid)
            for (int i = 0; i + 1 < ai.path_count; ++i) {
                const Path_slot& a = ai.path_slots[i];
                const Path_slot& b = ai.path_slots[i + 1];
                if ((a.x - 84.0f) * (b.x - 84.0f) <= 0.0f) crossings.push_back(0.5f * (a.y + b.y));
            }
        return std::hypot(rider_agent.position.x - goal.x, rider_agent.position.y - goal.y) < 3.0f;
    });
    EXPECT_TRUE(log.finished) << "at " << rider_agent.position.x << ", " << rider_agent.position.y;
    ASSERT_FALSE(crossings.empty());
    for (const float y : crossings) {
        EXPECT_GT(y, 75.0f);
        EXPECT_LT(y, 81.0f);
    }
}
