// Purpose-built contacts of capsules against single triangles (those of a mesh body and triangle
// bodies), in closed form instead of the kit's general iterative search: ragdoll bones and capsule
// props spend most of their collision time there. They keep the kit's contact conventions (the normal
// on the triangle pointing at the capsule, the point on the triangle's skin, the signed depth), so
// the manifolds, the internal-edge smoothing and the contact rules see the same kind of contacts.
#pragma once

#include <memory>

class btCollisionDispatcher;
class btCollisionConfiguration;

// Registers the algorithms with a dispatcher for as long as it lives; the configuration's own ones
// stay the fall-back for what the closed form does not cover (a segment through the triangle).
class Mesh_contact_algorithms {
  public:
    Mesh_contact_algorithms(btCollisionDispatcher& dispatcher, btCollisionConfiguration& config);
    ~Mesh_contact_algorithms();
    Mesh_contact_algorithms(const Mesh_contact_algorithms&) = delete;
    Mesh_contact_algorithms& operator=(const Mesh_contact_algorithms&) = delete;

    struct Functions;

  private:
    std::unique_ptr<Functions> functions_;
};
