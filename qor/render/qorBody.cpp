/*
 * Reads, writes, copies and frees a named tree of collision parts by handing the part work to the
 * provider in the body_part_io slot. A body must be destroyed while a provider that can free its
 * part is installed.
 */
#include "qor/render/qorBody.h"

#include "qor/core/Host_slot.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Pack_checks.h"

SORV_HOST_SLOT(Body_part_io, Null_body_part_io, body_part_io)

qorBody_part* Null_body_part_io::read(qorIO_Stream& stream, const qorString&) {
    pack_record_error(stream, "body parts cannot be read: no collision code is installed");
}

void Null_body_part_io::write(qorIO_Stream&, const qorBody_part&) {
    fatal_error("unrecognized body part");
}

qorBody::~qorBody() {
    if (top_part) body_part_io().destroy(top_part);
}

void qorBody::read(qorIO_Stream& stream) {
    Pack_record_scope scope("body", &name);
    stream.read_string(name);
    qorString word;
    stream.read_string(word);
    qorBody_part* part = body_part_io().read(stream, word);
    if (!part) fatal_error("unrecognized body part %s \n", word.c_str());
    // The old part is freed only once its replacement exists, so reading a body again does not
    // leak the first tree.
    if (top_part) body_part_io().destroy(top_part);
    top_part = part;
}

void qorBody::write(qorIO_Stream& stream) const {
    stream.write_string(name);
    if (!top_part) fatal_error("unrecognized body part");
    body_part_io().write(stream, *top_part);
}

qorBody_part* qorBody::clone_part() const {
    return top_part ? body_part_io().copy(*top_part) : nullptr;
}
