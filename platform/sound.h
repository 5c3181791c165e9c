// Sound: decoding the tune, and playing it in a loop.
//
// Contract
// - decode_ogg decodes a whole Ogg Vorbis stream to signed 16-bit native
//   endian interleaved PCM at the file's own rate. One channel stays mono;
//   two stay stereo; more are mixed down to stereo.
// - A sound_output plays one PCM buffer from its first sample, looping
//   without a gap, at full volume, at the buffer's own rate. It keeps playing
//   on its own until it is destroyed. When no audio device can be opened,
//   the output is silent and says nothing: the program runs without music.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace snow {

struct pcm {
    int rate = 0;
    int channels = 0;  // 1 or 2
    std::vector<std::int16_t> samples;  // interleaved; frames = size / channels

    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

result<pcm> decode_ogg(const std::uint8_t* data, std::size_t size);
result<pcm> decode_ogg_file(const std::string& path);

class sound_output {
public:
    virtual ~sound_output() = default;
    // Starts `tune` from its beginning and loops it until the output is
    // destroyed. The output shares ownership of the samples.
    virtual void play_loop(std::shared_ptr<const pcm> tune) = 0;
};

}  // namespace snow
