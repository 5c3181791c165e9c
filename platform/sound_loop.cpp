// The looping playback's step (sound.h): no decoder, only the tune's
// samples as the decoder made them ready.
#include <algorithm>
#include <cstring>

#include "platform/sound.h"

namespace snow {

std::size_t play_loop_from(const tune& t, std::size_t pos, std::int16_t* out, std::size_t count) {
    while (count > 0) {
        const bool complete = t.complete();  // (read first: ready() is then final)
        const std::size_t ready = t.ready();
        if (pos >= ready) {
            if (complete && ready > 0) {
                pos = 0;
                continue;
            }
            std::memset(out, 0, count * sizeof(std::int16_t));
            return pos;
        }
        const std::size_t n = std::min(count, ready - pos);
        t.copy(pos, n, out);
        out += n, count -= n, pos += n;
    }
    return pos;
}

}  // namespace snow
