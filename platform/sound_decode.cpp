#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/read_file.h"
#include "platform/sound.h"

namespace snow {

namespace {

// The longest tune accepted: an hour at 48 kHz stereo is 660 MB of PCM, so
// a file claiming more is refused before its samples are allocated.
constexpr double max_seconds = 60.0 * 60.0;
// At higher rates an hour would be gigabytes, and a few kilobytes of Vorbis
// can hold that much silence: the samples are bounded by that size too.
constexpr std::size_t max_pcm_samples = std::size_t(3600) * 48000 * 2;
// A length the stream claims is trusted for reserving memory only up to
// this many samples per byte of the file, well above what real music
// compresses to; a longer claim grows the buffer as the sound is decoded.
constexpr std::size_t max_reserve_per_byte = 64;

struct memory_stream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

size_t mem_read(void* out, size_t size, size_t count, void* src) {
    auto* m = static_cast<memory_stream*>(src);
    if (size == 0) return 0;
    const std::size_t n = std::min(count, (m->size - m->pos) / size);
    std::memcpy(out, m->data + m->pos, n * size);
    m->pos += n * size;
    return n;
}

int mem_seek(void* src, ogg_int64_t offset, int whence) {
    auto* m = static_cast<memory_stream*>(src);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR) base = ogg_int64_t(m->pos);
    else if (whence == SEEK_END) base = ogg_int64_t(m->size);
    const ogg_int64_t p = base + offset;
    if (p < 0 || p > ogg_int64_t(m->size)) return -1;
    m->pos = std::size_t(p);
    return 0;
}

long mem_tell(void* src) { return long(static_cast<memory_stream*>(src)->pos); }

std::string vorbis_error(int code) {
    switch (code) {
        case OV_EREAD: return "read error";
        case OV_ENOTVORBIS: return "not an Ogg Vorbis file";
        case OV_EVERSION: return "unsupported Vorbis version";
        case OV_EBADHEADER: return "broken Vorbis header";
        case OV_EFAULT: return "decoder fault";
        case OV_EBADLINK: return "broken Ogg stream";
        case OV_HOLE: return "the stream is damaged";
        default: return "broken Ogg Vorbis stream";
    }
}

// Left and right weights of each channel for a stereo mixdown, in Vorbis
// channel order. Centres go half-power to both sides; the LFE is left out.
void stereo_weights(int channels, std::vector<float>& l, std::vector<float>& r) {
    const float c = 0.7071f;
    l.assign(std::size_t(channels), 0.0f);
    r.assign(std::size_t(channels), 0.0f);
    auto set = [&](int ch, float wl, float wr) { l[std::size_t(ch)] = wl, r[std::size_t(ch)] = wr; };
    switch (channels) {
        case 3: set(0, 1, 0), set(1, c, c), set(2, 0, 1); break;
        case 4: set(0, 1, 0), set(1, 0, 1), set(2, c, 0), set(3, 0, c); break;
        case 5: set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, c, 0), set(4, 0, c); break;
        case 6: set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, c, 0), set(4, 0, c); break;
        case 7: set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, c, 0), set(4, 0, c), set(5, c * c, c * c); break;
        case 8:
            set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, c, 0), set(4, 0, c), set(5, c, 0), set(6, 0, c);
            break;
        default:  // Unknown layouts: odd channels left, even right.
            for (int ch = 0; ch < channels; ++ch) set(ch, ch % 2 ? 0.0f : 1.0f, ch % 2 ? 1.0f : 0.0f);
    }
    // Scale so that a full-scale signal on every channel cannot clip.
    float sl = 0, sr = 0;
    for (int ch = 0; ch < channels; ++ch) sl += l[std::size_t(ch)], sr += r[std::size_t(ch)];
    const float norm = 1.0f / std::max(1.0f, std::max(sl, sr));
    for (int ch = 0; ch < channels; ++ch) l[std::size_t(ch)] *= norm, r[std::size_t(ch)] *= norm;
}

std::int16_t to_s16(float v) {
    const float s = std::floor(v * 32768.0f + 0.5f);
    return std::int16_t(std::clamp(s, -32768.0f, 32767.0f));
}

}  // namespace

result<pcm> decode_ogg(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return result<pcm>::fail("the file is empty");
    memory_stream src{data, size, 0};
    OggVorbis_File vf;
    const ov_callbacks cb{mem_read, mem_seek, nullptr, mem_tell};
    const int rc = ov_open_callbacks(&src, &vf, nullptr, 0, cb);
    if (rc < 0) return result<pcm>::fail(vorbis_error(rc));

    struct closer {
        OggVorbis_File* vf;
        ~closer() { ov_clear(vf); }
    } close_on_return{&vf};

    const vorbis_info* info = ov_info(&vf, -1);
    if (!info || info->channels < 1 || info->rate < 1 || info->rate > 384000) {
        return result<pcm>::fail("unsupported Vorbis stream");
    }
    const int channels = info->channels;
    const long rate = info->rate;

    pcm out;
    out.rate = int(rate);
    out.channels = channels == 1 ? 1 : 2;
    const std::size_t max_samples =
        std::min(std::size_t(max_seconds * double(rate)) * std::size_t(out.channels), max_pcm_samples);
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (total > 0) {
        if (double(total) > max_seconds * double(rate)) return result<pcm>::fail("the tune is longer than an hour");
        const std::size_t claimed = std::size_t(total) * std::size_t(out.channels);
        out.samples.reserve(std::min({claimed, max_samples, size * max_reserve_per_byte}));
    }

    std::vector<float> wl, wr;
    if (channels > 2) stereo_weights(channels, wl, wr);

    for (;;) {
        float** block = nullptr;
        int link = 0;
        const long n = ov_read_float(&vf, &block, 1024, &link);
        if (n == 0) break;
        if (n == OV_HOLE) continue;  // a gap in the data: skip it, as players do
        if (n < 0) return result<pcm>::fail(vorbis_error(int(n)));
        const vorbis_info* li = ov_info(&vf, link);
        if (!li || li->channels != channels || li->rate != rate) {
            return result<pcm>::fail("the stream changes its channels or rate part way");
        }
        if (out.samples.size() + std::size_t(n) * std::size_t(out.channels) > max_samples) {
            return result<pcm>::fail(max_samples == max_pcm_samples ? "the tune holds more than an hour of 48 kHz stereo sound"
                                                                    : "the tune is longer than an hour");
        }
        for (long i = 0; i < n; ++i) {
            if (channels <= 2) {
                for (int ch = 0; ch < channels; ++ch) out.samples.push_back(to_s16(block[ch][i]));
            } else {
                float l = 0, r = 0;
                for (int ch = 0; ch < channels; ++ch) l += wl[std::size_t(ch)] * block[ch][i], r += wr[std::size_t(ch)] * block[ch][i];
                out.samples.push_back(to_s16(l));
                out.samples.push_back(to_s16(r));
            }
        }
    }
    if (out.samples.empty()) return result<pcm>::fail("the tune holds no sound");
    return result<pcm>::ok(std::move(out));
}

result<pcm> decode_ogg_file(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return result<pcm>::fail(bytes.error);
    return decode_ogg(bytes->data(), bytes->size());
}

}  // namespace snow
