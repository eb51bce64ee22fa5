// What a moving weapon struck in one frame: the scene's bodies, then the agents near the weapon
// (horses, shields and defending weapons, bodies). A melee swing sweeps the volume between its last
// and its current weapon frame; a missile the segment it flew.
#pragma once

#include <cstdint>

class Agent;
class Missile;
class qorBody_part;
class qorCapsule;
struct Attack_record;
struct Blow;
struct Item;
struct qorVector;

// Result codes of sweep_hits.
constexpr int sweep_nothing = 0;
constexpr int sweep_agent = 1;
constexpr int sweep_missile_ended = 2;
constexpr int sweep_scene = 3;
constexpr int sweep_object_ground = 4;
constexpr int sweep_ally = 8;
constexpr int sweep_neutral = 9;

// Weapon frames whose origin x lies below this are not set.
constexpr float sweep_no_frame_x = -10000000.0f;

// The sweep of one frame. The blow is cleared by the caller and filled for the agent struck; the
// out factor starts at 1.0 and the block test may lower it (the swing's recoil base). A NaN weapon
// frame sweeps nothing, and the interpolation steps of a swing are capped so that a frame that jumped
// (a teleport mid-swing) costs a bounded amount of work.
int sweep_hits(int attacker, const Item& weapon, Missile* missile, Blow& blow, Attack_record& attack,
               float& out_factor);

// The first scene body part (in collection order) that the segment touches, with flags 0x208116
// (0x20811E with include_flag_8) off.
bool cast_segment_at_scene(const qorCapsule& segment, bool include_flag_8, qorVector& point,
                           qorBody_part*& part);

// Whether the blow breaks the victim's block.
bool crushes_through(int victim, const Item& weapon, const Blow& blow, const Attack_record& attack);

// True when either id is negative, else whether they are enemies (unknown ids count as enemies).
bool is_enemy_or_unknown(int a, int b);
// False when either id is negative or names no agent, else whether they are allies.
bool get_agent_relation(int a, int b);

// The capsule a missile sweeps this frame: from its previous position to its position plus its
// length along the flight direction, radius 0.01.
void missile_sweep_capsule(const Missile& missile, qorCapsule& out);
