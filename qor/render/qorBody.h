// Collision bodies as resource packs hold them: a name and a tree of body parts. The parts belong to
// the collision code of the scene, which installs how they are read, written, copied and freed.
#pragma once

#include "qor/render/qorResource.h"

class qorBody_part;
class qorIO_Stream;

struct Body_part_io {
    // The part a type word names, read from the stream; null for a word of no known kind.
    qorBody_part* (*read)(qorIO_Stream& stream, const qorString& word) = nullptr;
    // The part's type word and fields; fatal for a part of no known kind.
    void (*write)(qorIO_Stream& stream, const qorBody_part& part) = nullptr;
    qorBody_part* (*copy)(const qorBody_part& part) = nullptr;
    void (*destroy)(qorBody_part* part) = nullptr;
};
extern Body_part_io body_part_io;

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
