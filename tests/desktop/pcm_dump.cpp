// pcm_dump TUNE.ogg OUT.raw
//
// Decodes the tune with the program's own decoder and writes the samples as
// raw signed 16-bit native-endian PCM. Prints "RATE CHANNELS FRAMES".
#include <cstdio>

#include "platform/sound.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pcm_dump TUNE.ogg OUT.raw\n");
        return 2;
    }
    auto tune = snow::decode_ogg_file(argv[1]);
    if (!tune) {
        std::fprintf(stderr, "pcm_dump: %s: %s\n", argv[1], tune.error.c_str());
        return 1;
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f ||
        std::fwrite(tune->samples.data(), sizeof(std::int16_t), tune->samples.size(), f) != tune->samples.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "pcm_dump: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%d %d %zu\n", tune->rate, tune->channels, tune->frames());
    return 0;
}
