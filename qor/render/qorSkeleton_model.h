// Skeleton models and skeleton animations as the resource manager keeps them: named resources whose
// bones and keys the pack reader gives them.
#pragma once

#include "qor/render/qorResource.h"

class qorSkeleton_model : public qorResource {
  public:
    int get_type() const override { return resource_type_skeleton_model; }
};

class qorSkeleton_anim : public qorResource {
  public:
    int get_type() const override { return resource_type_skeleton_anim; }
};
