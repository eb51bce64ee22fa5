// The binary resource pack reader over arbitrary bytes: every malformed pack ends in one of the
// reader's fatal errors, never in a read or write outside a buffer; a pack it accepts can be written
// back and read again.
#include "fuzz/fuzz_support.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Body_pack_io.h"

#include <cstddef>
#include <cstdint>

namespace {

const char* const accepted[] = {
    "Malformed resource pack",
    "Unexpected End of File while reading file",
    "Unrecognized resource type",
    "Too many bones in mesh",
    "unrecognized body",
    "Number of elternatives exceeds",
    "Number of stages exceeds",
    "Invalid texture slot",
    "Mesh names should have at least 2 characters",
};

// What every module's packs find already loaded: the default shader and material.
void add_defaults() {
    qorShader* shader = resource_manager.allocate_block<qorShader>(1);
    shader->name = "def_shader";
    resource_manager.register_resource(shader, "core_shaders", 0);
    qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
    material->name = "default";
    material->shader_name = "def_shader";
    resource_manager.register_resource(material, "core_materials", 0);
    resource_manager.current_pack.clear();
}

bool read_pack(qorIO_Stream& stream) {
    try {
        resource_manager.read_resource_pack(stream, "CommonRes/fuzz.brf", false);
    } catch (const Fuzz_input_rejected&) {
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool installed = (accept_fatal_errors(accepted), install_body_part_io(), true);
    (void)installed;
    resource_manager.clear();
    add_defaults();
    qorIO_binary_stream input;
    input.file_name = "CommonRes/fuzz.brf";
    input.buffer.append_bytes(data, static_cast<int>(size));
    input.rewind();
    if (read_pack(input)) {
        // What was read is whole: the writer handles it and the reader takes its output.
        qorIO_binary_stream written;
        written.file_name = "CommonRes/fuzz.brf";
        resource_manager.write_resource_pack(written);
        written.rewind();
        resource_manager.clear();
        add_defaults();
        FUZZ_CHECK(read_pack(written));
    }
    resource_manager.clear();
    return 0;
}
