/*
 * Extends the render tests' set-up for resource packs and copies a stream's buffer out as a
 * string.
 */
#include "tests/qor/scene/pack_test_support.h"

#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/scene/Body_pack_io.h"

void Pack_test::SetUp() {
    Render_test::SetUp();
    install_body_part_io();
}

void Pack_test::add_defaults() {
    add_shader("def_shader", 0x20000000)->technique_name = "diffuse";
    add_material("default");
    resource_manager.current_pack.clear();
}

std::string Pack_test::bytes_of(const qorIO_Stream& stream) {
    // The explicit length keeps bytes that follow a zero, where a plain C string would end.
    return std::string(stream.buffer.c_str(), static_cast<std::size_t>(stream.buffer.length()));
}
