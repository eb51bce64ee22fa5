// The display memory as the OpenGL driver tells it, for the system report and the graphics defaults.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace platform {

// With a GL context current on the window: the dedicated memory from GL_NVX_gpu_memory_info, else the
// free texture memory of GL_ATI_meminfo (the closest that driver tells), else GLX_MESA_query_renderer's
// video memory; -1 when none of them answers.
std::int64_t gl_video_memory_bytes(SDL_Window* window);

} // namespace platform
