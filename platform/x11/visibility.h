// X's word on whether a window can be seen.
//
// Contract
// - ask_for_visibility(display, window) adds VisibilityChangeMask to what
//   the connection `display` (SDL's own, an X Display*) asks of `window`,
//   keeping what it asked before: X then sends VisibilityNotify when the
//   window becomes fully covered by other windows or seen again (not under
//   a compositing manager, which keeps every window seen). False when the
//   X library cannot be loaded or the window has gone.
//
// Threads: the thread that owns the connection.
#pragma once

namespace snow {

bool ask_for_visibility(void* display, unsigned long window);

}  // namespace snow
