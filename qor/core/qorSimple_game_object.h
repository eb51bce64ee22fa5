// Common base of the pooled game objects (agents, missiles, mission objects, fading entities, map
// events, sites).
#pragma once

class qorSimple_game_object {
  public:
    virtual ~qorSimple_game_object() = default;
    // Called when a pool hands the record out again; most records restart their state here.
    virtual void reset() {}
    virtual void do_nothing() {}
};
