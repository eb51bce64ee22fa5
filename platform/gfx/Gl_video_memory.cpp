// Apart from the rest of the backend: the GLX and X11 headers define names (None, Bool, Status) that
// clash with ordinary code.
#include "platform/gfx/Gl_video_memory.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/gl.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <epoxy/glx.h>
#endif

namespace platform {
namespace {

constexpr GLenum gpu_memory_info_dedicated_vidmem_nvx = 0x9047; // kB
constexpr GLenum texture_free_memory_ati = 0x87FC;              // four values, the first the free kB
constexpr int renderer_video_memory_mesa = 0x8187;              // MB

std::int64_t glx_video_memory_bytes(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    Display* display = info.info.x11.display;
    if (!display || !glXGetCurrentContext() ||
        !epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_query_renderer"))
        return -1;
    unsigned int megabytes = 0;
    if (!glXQueryCurrentRendererIntegerMESA(renderer_video_memory_mesa, &megabytes) || megabytes == 0)
        return -1;
    return static_cast<std::int64_t>(megabytes) << 20;
#else
    (void)window;
    return -1;
#endif
}

} // namespace

std::int64_t gl_video_memory_bytes(SDL_Window* window) {
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        GLint kilobytes = 0;
        glGetIntegerv(gpu_memory_info_dedicated_vidmem_nvx, &kilobytes);
        if (kilobytes > 0) return static_cast<std::int64_t>(kilobytes) * 1024;
    }
    if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        GLint values[4] = {};
        glGetIntegerv(texture_free_memory_ati, values);
        if (values[0] > 0) return static_cast<std::int64_t>(values[0]) * 1024;
    }
    return glx_video_memory_bytes(window);
}

} // namespace platform
