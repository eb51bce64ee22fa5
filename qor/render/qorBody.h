// Collision bodies as the resource manager keeps them: a named resource whose body parts the collision
// code gives it.
#pragma once

#include "qor/render/qorResource.h"

class qorBody : public qorResource {
  public:
    int get_type() const override { return resource_type_body; }
};
