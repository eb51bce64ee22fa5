// The weapon fixture with the combat code's hooks put back after each test.
#pragma once

#include "../agents/Weapon_fixture.h"
#include "program/src/combat/Combat_hooks.h"

class Combat_fixture : public Weapon_fixture {
  protected:
    Combat_hooks saved_hooks;

    void SetUp() override {
        Weapon_fixture::SetUp();
        saved_hooks = combat_hooks;
    }
    void TearDown() override {
        combat_hooks = saved_hooks;
        Weapon_fixture::TearDown();
    }
};
