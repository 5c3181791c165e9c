// Fuzz target: decode_pixmap, the picture and matte decoder, on any bytes
// (JPEG and PNG are told apart by content). A decode either gives a whole
// pixmap within the size limits or a one-line reason.
#include <cstdlib>

#include "platform/pictures.h"
#include "tests/fuzz/checksums.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    snow::fuzz::mend_png(bytes);
    auto p = snow::decode_pixmap(bytes.data(), bytes.size());
    if (p) {
        const snow::pixmap& m = *p;
        if (m.width < 1 || m.height < 1 || m.width > snow::max_picture_side || m.height > snow::max_picture_side)
            std::abort();
        if (m.channels != 1 && m.channels != 3 && m.channels != 4) std::abort();
        if (m.pixels.size() != std::size_t(m.width) * std::size_t(m.height) * std::size_t(m.channels)) std::abort();
    } else if (p.error.empty() || p.error.find('\n') != std::string::npos) {
        std::abort();
    }
    return 0;
}
