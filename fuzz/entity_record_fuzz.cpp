// Arbitrary bytes as an entity record of a scene file, in the text form (first byte even) or the
// binary form: the reader may end the input with a fatal error naming the file and the record, but
// it never reads outside the stream, never allocates by an unchecked count and keeps what it reads
// in one piece.
#include "fuzz/fuzz_support.h"

#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"

#include <cstddef>
#include <cstdint>

namespace {

// No body is loaded here, so a body name other than "none" ends the input too.
const char* const accepted[] = {"Scene file \"fuzz.sco\": entity record ",
                                "Unexpected End of File while reading file", "Unable to find body "};

template <class T> T* registered(const char* name, const char* pack) {
    T* resource = resource_manager.allocate_block<T>(1);
    resource->name = name;
    resource_manager.register_resource(resource, pack, 0);
    return resource;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        accept_fatal_errors(accepted);
        registered<qorMesh>("battle_track", "fuzz_meshes");
        registered<qorMesh>("rock", "fuzz_meshes");
        return true;
    }();
    (void)installed;
    if (size < 1 || size > (1u << 16)) return 0;
    const bool binary = (data[0] & 1) != 0;
    qorIO_text_stream text;
    qorIO_binary_stream bytes;
    qorIO_Stream& stream = binary ? static_cast<qorIO_Stream&>(bytes) : static_cast<qorIO_Stream&>(text);
    stream.file_name = "fuzz.sco";
    stream.buffer.append_bytes(data + 1, static_cast<int>(size - 1));
    stream.buffer.cursor = 0;
    qorStrategic_entity entity;
    entity.id = 3;
    try {
        entity.read(stream);
    } catch (const Fuzz_input_rejected&) {
        return 0; // the entity frees whatever it had taken
    }
    for (const qorMesh* mesh : entity.meshes)
        FUZZ_CHECK(!mesh || !mesh->owned_by_pack);
    FUZZ_CHECK(entity.frame.o.w == 1.0f);
    return 0;
}
