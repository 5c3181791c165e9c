// Whether the machine has a graphics card to draw with.
//
// Contract
// - has_graphics_device() tells whether a device node of a graphics card's
//   driver exists: DRM's (/dev/dri/card*, /dev/dri/renderD*) or NVIDIA's
//   own (/dev/nvidiactl). Without one, OpenGL would be drawn by the
//   processor (display_plan.h decides what to draw with).
//
// Threads: any.
#pragma once

namespace snow {

bool has_graphics_device();

}  // namespace snow
