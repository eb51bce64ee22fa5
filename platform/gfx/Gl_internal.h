// What the GL backend's parts share with each other (not for users of the layer).
#pragma once

namespace platform {

class Gfx_texture;

// The GL texture object and its target (GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP) of a texture of the GL
// texture device; false for any other texture.
bool gl_texture_object(const Gfx_texture* texture, unsigned& name, unsigned& target);

// The GL internal format of a texture format code; false for a code the backend does not know.
bool gl_internal_format(int format, unsigned& internal, bool& compressed);

// Where the GL device draws while the texture device's draw_into holds a target: its framebuffer and
// height (rows are flipped against it); framebuffer 0 means the back buffer.
struct Gl_draw_target {
    unsigned framebuffer = 0;
    int height = 0;
};
Gl_draw_target& gl_draw_target();

} // namespace platform
