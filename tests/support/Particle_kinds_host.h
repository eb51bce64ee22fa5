// A scene host whose particle kinds are copies of one view, installed for the host's lifetime; every
// other answer is the null host's.
#pragma once

#include "qor/scene/Scene_host.h"

class Particle_kinds_host : public Null_scene_host {
  public:
    Particle_kinds_host(int count, const Particle_kind_view& kind)
        : count_(count), kind_(kind), before_(scene_host()) {
        set_scene_host(*this);
    }
    ~Particle_kinds_host() { set_scene_host(before_); }
    Particle_kinds_host(const Particle_kinds_host&) = delete;
    Particle_kinds_host& operator=(const Particle_kinds_host&) = delete;

    int particle_kind_count() override { return count_; }
    void get_particle_kind(int, Particle_kind_view& out) override { out = kind_; }

  private:
    int count_;
    Particle_kind_view kind_;
    Scene_host& before_;
};
