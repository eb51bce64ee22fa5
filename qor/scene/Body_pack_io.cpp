#include "qor/scene/Body_pack_io.h"

#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorBody.h"
#include "qor/scene/qorBody_part.h"

#include <memory>

namespace {

qorBody_part* read_part(qorIO_Stream& stream, const qorString& word) {
    std::unique_ptr<qorBody_part> part(create_body_part(word.c_str()));
    if (part) part->read(stream);
    return part.release();
}

void write_part(qorIO_Stream& stream, const qorBody_part& part) {
    const char* word = body_part_pack_word(part);
    if (!word) fatal_error("unrecognized body part");
    stream.write_c_string(word);
    part.write(stream);
}

void destroy_part(qorBody_part* part) {
    delete part;
}

} // namespace

void install_body_part_io() {
    body_part_io.read = read_part;
    body_part_io.write = write_part;
    body_part_io.copy = copy_body_part_tree;
    body_part_io.destroy = destroy_part;
}
