/*
 * Resets a blow by assigning a default-built one, so later-added fields reset too; only the
 * members saved beforehand survive.
 */
#include "program/src/agents/Blow.h"

void clear_action_record(Blow& blow) {
    const std::uint8_t spare = blow.spare_byte;
    const qorVector missile_direction = blow.missile_direction;
    const qorVector missile_position = blow.missile_position;
    blow = Blow{};
    blow.spare_byte = spare;
    blow.missile_direction = missile_direction;
    blow.missile_position = missile_position;
}
