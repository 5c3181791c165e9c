// Whole numbers on the command line, read one way by every program here.
//
// parse_whole_number() takes plain decimal digits and nothing else: no sign,
// no space before or after, no "0x", no fraction, not empty. The value must
// lie in [min, max]; anything else, a number too large for a long included,
// gives nothing. Each option keeps its own range; the frame rate's is
// fps_range, the same for the program's --fps and the record tool's.
#pragma once

#include <limits>
#include <optional>

namespace snow {

struct whole_range {
    long min, max;
};

// Frames a second, for showing the scene and for a video alike.
constexpr whole_range fps_range{1, 1000};

inline std::optional<long> parse_whole_number(const char* text, whole_range range) {
    if (!text || !*text) return std::nullopt;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        const int digit = *p - '0';
        if (v > (std::numeric_limits<long>::max() - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    if (v < range.min || v > range.max) return std::nullopt;
    return v;
}

}  // namespace snow
