/*
 * Lets the resource packs handle collision body parts through one object: a pack word picks the
 * type of part to make, the part reads or writes its own data, and the same object copies and
 * deletes parts.
 */
#include "qor/scene/Body_pack_io.h"

#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorBody.h"
#include "qor/scene/qorBody_part.h"

#include <memory>

namespace {

class Collision_body_part_io final : public Body_part_io {
  public:
    qorBody_part* read(qorIO_Stream& stream, const qorString& word) override {
        // Owned here until read returns, so an exception frees the part; a null from
        // create_body_part leaves the stream alone and goes back to the caller.
        std::unique_ptr<qorBody_part> part(create_body_part(word.c_str()));
        if (part) part->read(stream);
        return part.release();
    }
    void write(qorIO_Stream& stream, const qorBody_part& part) override {
        const char* word = body_part_pack_word(part);
        if (!word) fatal_error("unrecognized body part");
        stream.write_c_string(word);
        part.write(stream);
    }
    qorBody_part* copy(const qorBody_part& part) override { return copy_body_part_tree(part); }
    void destroy(qorBody_part* part) override { delete part; }
};

} // namespace

void install_body_part_io() {
    // Never destroyed: bodies that live until the process ends free their parts through it.
    static Collision_body_part_io& provider = *new Collision_body_part_io;
    set_body_part_io(provider);
}
