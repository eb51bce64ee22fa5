// What the GL backend's parts share with each other (not for users of the layer).
#pragma once

namespace platform {

class Gfx_texture;

// The GL texture object and its target (GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP) of a texture of the GL
// texture device; false for any other texture.
bool gl_texture_object(const Gfx_texture* texture, unsigned& name, unsigned& target);

// The GL internal format of a texture format code; false for a code the backend does not know.
bool gl_internal_format(int format, unsigned& internal, bool& compressed);

} // namespace platform
