// Fuzz target: decode_ogg, the tune decoder, on any bytes held in memory.
// A decode either gives mono or stereo PCM with sound in it, or a one-line
// reason.
#include <cstdlib>

#include "platform/sound.h"
#include "tests/fuzz/checksums.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    snow::fuzz::mend_ogg(bytes);
    auto p = snow::decode_ogg(bytes.data(), bytes.size());
    if (p) {
        if (p->channels != 1 && p->channels != 2) std::abort();
        if (p->rate < 1 || p->samples.empty() || p->samples.size() % std::size_t(p->channels) != 0) std::abort();
    } else if (p.error.empty() || p.error.find('\n') != std::string::npos) {
        std::abort();
    }
    return 0;
}
