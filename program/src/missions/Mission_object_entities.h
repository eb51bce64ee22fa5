// Shapes and rules of mission object entities that the scene set-up and the tests share.
#pragma once

class qorBody_part;

// An item shown as a prop rolls as a body of this mass (kg), its shield capsules this thick.
constexpr float item_prop_mass = 8.0f;
constexpr float item_prop_shield_radius = 0.08f;
// A dropped shield's capsules reach a little past its rim.
constexpr float dropped_shield_size_factor = 1.1f;

// Two capsules along a shield's diagonals (sizes in centimetres), in a composite at the identity.
qorBody_part* build_shield_body(int width_cm, int height_cm, float radius, float size_factor);
// The shape a placed item is found by: horses and goods; none for other types.
qorBody_part* placed_item_shape(int item_type);
// The shape of an item lying where it fell, by its type and length; none for armour and shields.
qorBody_part* dropped_item_shape(int item_type, int length_cm);
