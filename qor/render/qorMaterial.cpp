/*
 * Reads and writes materials on a stream by name, not by pointer: textures are fetched from the
 * resource manager while reading, and the shader name is turned into a pointer later by
 * resolve_shader.
 */
#include "qor/render/qorMaterial.h"

#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorTexture.h"

qorMaterial::~qorMaterial() {
    // A frame in flight may still draw with it.
    wait_for_render_frame();
}

void qorMaterial::read(qorIO_Stream& stream) {
    stream.read_string(name);
    stream.read_int(flags);
    stream.read_string(shader_name);
    qorString texture_name;
    // An empty slot still takes its place in the stream as the word none, which keeps the later
    // slots aligned.
    for (qorTexture*& slot : textures) {
        stream.read_string(texture_name);
        slot = texture_name == "none" ? nullptr : resource_manager.get_texture(texture_name.c_str(), true);
    }
    stream.read_float(specular_power);
    stream.read_float(specular_red);
    stream.read_float(specular_green);
    stream.read_float(specular_blue);
}

void qorMaterial::write(qorIO_Stream& stream) const {
    stream.write_string(name);
    stream.write_int(flags);
    stream.write_string(shader_name);
    for (const qorTexture* texture : textures) {
        if (!texture) {
            stream.write_c_string("none");
            continue;
        }
        // The texture name is cut at its dot: grass.dds goes out as grass, and a name without one
        // goes out whole.
        const int dot = texture->name.find_char('.');
        stream.write_string(dot < 0 ? texture->name : texture->name.substring(0, dot));
    }
    stream.write_float(specular_power);
    stream.write_float(specular_red);
    stream.write_float(specular_green);
    stream.write_float(specular_blue);
}

void qorMaterial::resolve_shader() {
    shader = resource_manager.resolve_shader(shader_name.c_str());
}
