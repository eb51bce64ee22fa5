// The video options screen's reach into the renderer and the device.
#pragma once

void install_video_option_hooks();
