// Collision bodies as resource packs hold them: a name and a tree of body parts. The parts belong to
// the collision code of the scene, which installs how they are read, written, copied and freed.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/render/qorResource.h"

class qorBody_part;
class qorIO_Stream;

class Body_part_io {
  public:
    virtual ~Body_part_io() = default;
    // The part a type word names, read from the stream; null for a word of no known kind.
    virtual qorBody_part* read(qorIO_Stream& stream, const qorString& word) = 0;
    // The part's type word and fields; fatal for a part of no known kind.
    virtual void write(qorIO_Stream& stream, const qorBody_part& part) = 0;
    virtual qorBody_part* copy(const qorBody_part& part) = 0;
    virtual void destroy(qorBody_part* part) = 0;
};

// No collision code: a pack's body cannot be read (the pack is refused), none can be written, there are
// no copies and no parts to free.
class Null_body_part_io : public Body_part_io {
  public:
    qorBody_part* read(qorIO_Stream& stream, const qorString& word) override; // a pack record error
    void write(qorIO_Stream& stream, const qorBody_part& part) override;      // fatal
    qorBody_part* copy(const qorBody_part&) override { return nullptr; }
    void destroy(qorBody_part*) override {}
};

Body_part_io& body_part_io();
// The provider lives at least as long as it is installed.
void set_body_part_io(Body_part_io& provider);
// The null provider back (tests).
void reset_body_part_io();

// Installs a provider for a scope, then puts back the one it found.
using Scoped_body_part_io = Scoped_provider<Body_part_io, body_part_io, set_body_part_io>;

class qorBody : public qorResource {
  public:
    qorBody_part* top_part = nullptr; // owned

    qorBody() = default;
    ~qorBody() override;
    int get_type() const override { return resource_type_body; }
    void read(qorIO_Stream& stream);
    void write(qorIO_Stream& stream) const;
    // A new copy of the top part for an entity; its world data is valid after its first transform.
    qorBody_part* clone_part() const;
};
