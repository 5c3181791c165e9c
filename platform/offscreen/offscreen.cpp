/*
 * Hands out the queued Escape counts, oldest first.
 */
#include "platform/offscreen/offscreen.h"

namespace snow {

int offscreen_keyboard::escape_presses() {
    ++queries_;
    // An empty script still counts as a query.
    if (script_.empty()) return 0;
    const int n = script_.front();
    script_.pop_front();
    return n;
}

}  // namespace snow
