// Sound: decoding the tune, and playing it in a loop.
//
// Contract
// - decode_ogg decodes a whole Ogg Vorbis stream to signed 16-bit native
//   endian interleaved PCM at the file's own rate. One channel stays mono;
//   two stay stereo; more are mixed down to stereo.
// - The stream is read front to back as a player streaming it would:
//   chained links one after another, each as it sounds on its own. The
//   first link sets the rate and channel count, and the tune ends before
//   the first link that changes either. (Not refused: a tune that plays
//   while it decodes may have played for minutes before such a link comes,
//   and cannot take that back; an output opened at one rate and channel
//   count cannot follow the change without a gap either. Ending there is the
//   one rule both decoders below can keep alike.)
// - Damage: a gap in the pages is skipped, as players do; a packet or link
//   that cannot be decoded ends the tune there, and so does an hour of
//   sound. A file is refused when its headers are broken, when its stream
//   breaks before any sound, when it holds no sound, or when its pages
//   claim more than an hour.
// - open_tune gives the same samples as decode_ogg, and refuses the same
//   files with the same reason, as a tune that can play before it is
//   wholly decoded: it checks the stream and decodes its first quarter
//   second at once, and a thread of its own decodes the rest, front to
//   back.
// - tune_pieces gives the same samples as decode_ogg, and refuses the same
//   files with the same reason, decoded a piece at a time on the caller's
//   own thread, for a platform with no thread to spare (a web page decodes
//   between two frames). Like open_tune, it decodes the first quarter
//   second when it opens, so that a stream broken before any sound is
//   refused there.
// - A sound_output plays a tune from its first sample, looping without a
//   gap, at full volume, at the tune's own rate. It keeps playing on its own
//   until it is destroyed. When no audio device can be opened, the output is
//   silent and says nothing: the program runs without music.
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
    int channels = 0;                   // 1 or 2
    std::vector<std::int16_t> samples;  // interleaved; frames = size / channels

    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

result<pcm> decode_ogg(const std::uint8_t* data, std::size_t size);
result<pcm> decode_ogg_file(const std::string& path);

// A tune being decoded. Samples below ready() are decoded and never change;
// once complete() is true, ready() is the tune's whole length. Any thread
// may read it.
class tune {
public:
    virtual ~tune() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;       // 1 or 2
    virtual std::size_t ready() const = 0;  // interleaved samples
    virtual bool complete() const = 0;
    // Copies samples [from, from + count), all below ready(), to out.
    virtual void copy(std::size_t from, std::size_t count, std::int16_t* out) const = 0;
};

// The looping playback's one step: fills out[0, count) with the tune's
// samples from `pos` on and returns the position after them. Past the end of
// a wholly decoded tune it goes on from its first sample, without a gap (as
// often as the buffer needs); where playing catches up with decoding (or
// the tune is empty) the rest of the buffer is silence and the position
// stays where it is. Runs on the audio thread; reads only the tune.
std::size_t play_loop_from(const tune& t, std::size_t pos, std::int16_t* out, std::size_t count);

result<std::shared_ptr<const tune>> open_tune(std::vector<std::uint8_t> bytes);
result<std::shared_ptr<const tune>> open_tune_file(const std::string& path);

class tune_pieces {
public:
    static result<std::unique_ptr<tune_pieces>> open(std::vector<std::uint8_t> bytes);
    virtual ~tune_pieces() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;  // 1 or 2
    // Decodes at most max_frames more frames. Returns false once the tune is
    // whole; the samples so far, interleaved, are in samples().
    virtual bool next(long max_frames) = 0;
    virtual const std::vector<std::int16_t>& samples() const = 0;
};

class sound_output {
public:
    virtual ~sound_output() = default;
    // Starts `t` from its beginning and loops it until the output is
    // destroyed. The output shares ownership of the tune.
    virtual void play_loop(std::shared_ptr<const tune> t) = 0;
};

}  // namespace snow
