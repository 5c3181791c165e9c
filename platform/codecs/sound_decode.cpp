#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/codecs/read_file.h"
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

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The length the stream's pages claim, in frames: the last granule
// position of each link, summed over the links that keep the first link's
// channels and rate. A link begins with a page that starts a stream and
// holds Vorbis's identification header. Nothing is decoded here, and the
// scan stops at the first bytes that are not a whole page; 0 when the
// pages say nothing.
double claimed_frames(const std::uint8_t* d, std::size_t n) {
    double total = 0, link_end = 0;
    std::uint32_t serial = 0;
    bool in_link = false;
    unsigned channels = 0;
    std::uint32_t rate = 0;
    std::size_t at = 0;
    while (n - at >= 27 && std::memcmp(d + at, "OggS", 4) == 0) {
        const std::uint8_t* page = d + at;
        const std::size_t segments = page[26];
        if (n - at < 27 + segments) break;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += page[27 + i];
        if (n - at - 27 - segments < body) break;
        const std::uint8_t* packet = page + 27 + segments;
        const std::uint32_t page_serial = le32(page + 14);
        if ((page[5] & 2) && body >= 16 && std::memcmp(packet, "\x01vorbis", 7) == 0) {
            if (rate == 0) {
                channels = packet[11], rate = le32(packet + 12);
            } else if (packet[11] != channels || le32(packet + 12) != rate) {
                break;
            }
            total += link_end, link_end = 0;
            serial = page_serial, in_link = true;
        } else if (in_link && page_serial == serial) {
            const std::int64_t granule =
                std::int64_t(std::uint64_t(le32(page + 6)) | std::uint64_t(le32(page + 10)) << 32);
            if (granule > 0) link_end = double(granule);  // -1: no packet ends on this page
        }
        at += 27 + segments + body;
    }
    return total + link_end;
}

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
        case 8: set(0, 1, 0), set(1, c, c), set(2, 0, 1), set(3, c, 0), set(4, 0, c), set(5, c, 0), set(6, 0, c); break;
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

// An open Vorbis stream over bytes in memory, decoded a piece at a time
// into 16-bit samples, mixed down to at most two channels. It reads the
// stream front to back as a player streaming it does (libvorbisfile's
// mode for sources that cannot seek): chained links one after another,
// each decoded as it sounds on its own. Both the whole-file decoder and
// the tune that plays read through it, so they keep the same rules.
class vorbis_reader {
public:
    vorbis_reader(const vorbis_reader&) = delete;
    vorbis_reader& operator=(const vorbis_reader&) = delete;
    explicit vorbis_reader(const std::uint8_t* data, std::size_t size) : src_{data, size, 0} {}
    ~vorbis_reader() {
        if (open_) ov_clear(&vf_);
    }

    // Reads the headers; an empty string when the stream can be decoded.
    std::string open() {
        if (src_.size == 0) return "the file is empty";
        const ov_callbacks cb{mem_read, nullptr, nullptr, nullptr};
        const int rc = ov_open_callbacks(&src_, &vf_, nullptr, 0, cb);
        if (rc < 0) return vorbis_error(rc);
        open_ = true;
        const vorbis_info* info = ov_info(&vf_, -1);
        if (!info || info->channels < 1 || info->rate < 1 || info->rate > 384000) return "unsupported Vorbis stream";
        in_channels_ = info->channels;
        rate_ = info->rate;
        channels_ = in_channels_ == 1 ? 1 : 2;
        max_samples_ = std::min(std::size_t(max_seconds * double(rate_)) * std::size_t(channels_), max_pcm_samples);
        const double total = claimed_frames(src_.data, src_.size);
        if (total > max_seconds * double(rate_)) return "the tune is longer than an hour";
        claimed_ = total > 0 ? std::min({std::size_t(total) * std::size_t(channels_), max_samples_,
                                         src_.size * max_reserve_per_byte})
                             : 0;
        if (in_channels_ > 2) stereo_weights(in_channels_, wl_, wr_);
        return {};
    }

    int rate() const { return int(rate_); }
    int channels() const { return channels_; }
    // How many samples the stream says it holds, as far as that is
    // believable from the file's size; 0 when it does not say.
    std::size_t claimed() const { return claimed_; }

    // Decodes the next piece into out (room for max_frames frames), with
    // `decoded` samples already decoded before it. Returns the frames
    // written, or 0 at the end of the tune. The tune ends at the end of the
    // stream, before a link that changes the channels or the rate, where
    // the stream breaks, or at an hour. Returns -1 with `error` set when
    // the stream breaks before any sound: the file is refused then.
    long next(std::int16_t* out, long max_frames, std::size_t decoded, std::string& error) {
        while (!ended_) {
            float** block = nullptr;
            int link = 0;
            const long n = ov_read_float(&vf_, &block, int(std::min(max_frames, 4096L)), &link);
            if (n == OV_HOLE) continue;  // a gap in the data: skip it, as players do
            if (n < 0 && decoded == 0) {
                error = vorbis_error(int(n));
                return -1;
            }
            const vorbis_info* li = n > 0 ? ov_info(&vf_, -1) : nullptr;
            if (n <= 0 || !li || li->channels != in_channels_ || li->rate != rate_ ||
                decoded + std::size_t(n) * std::size_t(channels_) > max_samples_) {
                ended_ = true;
                break;
            }
            for (long i = 0; i < n; ++i) {
                if (in_channels_ <= 2) {
                    for (int ch = 0; ch < in_channels_; ++ch) *out++ = to_s16(block[ch][i]);
                } else {
                    float l = 0, r = 0;
                    for (int ch = 0; ch < in_channels_; ++ch)
                        l += wl_[std::size_t(ch)] * block[ch][i], r += wr_[std::size_t(ch)] * block[ch][i];
                    *out++ = to_s16(l);
                    *out++ = to_s16(r);
                }
            }
            return n;
        }
        return 0;
    }

private:
    memory_stream src_;
    OggVorbis_File vf_{};
    bool open_ = false, ended_ = false;
    int in_channels_ = 0, channels_ = 0;
    long rate_ = 0;
    std::size_t max_samples_ = 0, claimed_ = 0;
    std::vector<float> wl_, wr_;
};

// The samples live in fixed blocks that never move, so the player can read
// the decoded front while the decoder appends behind it.
class streaming_tune final : public tune {
public:
    explicit streaming_tune(std::vector<std::uint8_t> bytes)
        : bytes_(std::move(bytes)), reader_(bytes_.data(), bytes_.size()) {}

    ~streaming_tune() override {
        stop_.store(true);
        if (worker_.joinable()) worker_.join();
    }

    std::string start() {
        std::string error = reader_.open();
        if (!error.empty()) return error;
        channels_ = reader_.channels();
        rate_ = reader_.rate();
        block_count_ = max_pcm_samples / block_samples + 2;
        blocks_.reset(new std::unique_ptr<std::int16_t[]>[block_count_]);
        // A quarter of a second now, so that a stream that is broken from
        // the start is an error and the player starts with a head start;
        // the decoder runs hundreds of times faster than the music plays.
        const std::size_t head = std::size_t(rate_) * std::size_t(channels_) / 4;
        while (decoded_ < head) {
            const int step = decode_piece(error);
            if (step < 0) return error;
            if (step == 0) break;
        }
        if (decoded_ == 0) return "the tune holds no sound";
        if (finished_) {
            complete_.store(true, std::memory_order_release);
        } else {
            worker_ = std::thread([this] {
                std::string ignored;
                while (!stop_.load(std::memory_order_relaxed) && decode_piece(ignored) > 0) {
                }
                complete_.store(true, std::memory_order_release);
            });
        }
        return {};
    }

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    std::size_t ready() const override { return ready_.load(std::memory_order_acquire); }
    bool complete() const override { return complete_.load(std::memory_order_acquire); }

    void copy(std::size_t from, std::size_t count, std::int16_t* out) const override {
        while (count > 0) {
            const std::size_t b = from / block_samples, at = from % block_samples;
            const std::size_t n = std::min(count, block_samples - at);
            std::memcpy(out, blocks_[b].get() + at, n * sizeof(std::int16_t));
            out += n, from += n, count -= n;
        }
    }

private:
    static constexpr std::size_t block_samples = std::size_t(1) << 16;
    static constexpr long piece_frames = 1024;

    // Decodes one piece behind the decoded front and publishes it. Returns
    // 1, 0 at the end of the tune, or -1 on a stream broken before any
    // sound.
    int decode_piece(std::string& error) {
        std::int16_t piece[piece_frames * 2];
        const long n = reader_.next(piece, piece_frames, decoded_, error);
        if (n <= 0) {
            finished_ = true;
            return n < 0 ? -1 : 0;
        }
        std::size_t count = std::size_t(n) * std::size_t(channels_);
        const std::int16_t* in = piece;
        while (count > 0) {
            const std::size_t b = decoded_ / block_samples, at = decoded_ % block_samples;
            if (b >= block_count_) {
                finished_ = true;
                return 0;
            }
            if (!blocks_[b]) blocks_[b].reset(new std::int16_t[block_samples]);
            const std::size_t k = std::min(count, block_samples - at);
            std::memcpy(blocks_[b].get() + at, in, k * sizeof(std::int16_t));
            in += k, decoded_ += k, count -= k;
        }
        ready_.store(decoded_, std::memory_order_release);
        return 1;
    }

    std::vector<std::uint8_t> bytes_;
    vorbis_reader reader_;
    int channels_ = 0, rate_ = 0;
    std::size_t block_count_ = 0;
    std::unique_ptr<std::unique_ptr<std::int16_t[]>[]> blocks_;
    std::size_t decoded_ = 0;  // the decoder's own count
    bool finished_ = false;
    std::atomic<std::size_t> ready_{0};
    std::atomic<bool> complete_{false};
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace

namespace {

constexpr long whole_piece_frames = 4096;

// The next piece of a whole-tune decode (at most whole_piece_frames
// frames), appended to `samples`: the frames appended, 0 at the end, or -1
// with `error` set when the tune is refused.
long append_piece(vorbis_reader& reader, std::vector<std::int16_t>& samples, long max_frames, std::string& error) {
    std::int16_t piece[whole_piece_frames * 2];
    const long n = reader.next(piece, std::min(max_frames, whole_piece_frames), samples.size(), error);
    if (n < 0) return -1;
    if (n == 0 && samples.empty()) {
        error = "the tune holds no sound";
        return -1;
    }
    samples.insert(samples.end(), piece, piece + n * reader.channels());
    return n;
}

class pieces final : public tune_pieces {
public:
    explicit pieces(std::vector<std::uint8_t> bytes)
        : bytes_(std::move(bytes)), reader_(bytes_.data(), bytes_.size()) {}

    std::string start() {
        std::string error = reader_.open();
        if (!error.empty()) return error;
        samples_.reserve(reader_.claimed());
        const std::size_t head = std::size_t(reader_.rate()) * std::size_t(reader_.channels()) / 4;
        while (!ended_ && samples_.size() < head) {
            const long n = append_piece(reader_, samples_, whole_piece_frames, error);
            if (n < 0) return error;
            ended_ = n == 0;
        }
        return {};
    }

    int rate() const override { return reader_.rate(); }
    int channels() const override { return reader_.channels(); }
    const std::vector<std::int16_t>& samples() const override { return samples_; }

    bool next(long max_frames) override {
        std::string ignored;  // the stream broke after some sound: the tune ends there
        while (!ended_ && max_frames > 0) {
            const long n = append_piece(reader_, samples_, max_frames, ignored);
            ended_ = n <= 0;
            max_frames -= n;
        }
        return !ended_;
    }

private:
    std::vector<std::uint8_t> bytes_;
    vorbis_reader reader_;
    std::vector<std::int16_t> samples_;
    bool ended_ = false;
};

}  // namespace

result<pcm> decode_ogg(const std::uint8_t* data, std::size_t size) {
    vorbis_reader reader(data, size);
    std::string error = reader.open();
    if (!error.empty()) return result<pcm>::fail(error);
    pcm out;
    out.rate = reader.rate();
    out.channels = reader.channels();
    out.samples.reserve(reader.claimed());
    for (;;) {
        const long n = append_piece(reader, out.samples, whole_piece_frames, error);
        if (n < 0) return result<pcm>::fail(error);
        if (n == 0) break;
    }
    return result<pcm>::ok(std::move(out));
}

result<std::unique_ptr<tune_pieces>> tune_pieces::open(std::vector<std::uint8_t> bytes) {
    using R = result<std::unique_ptr<tune_pieces>>;
    auto t = std::make_unique<pieces>(std::move(bytes));
    const std::string error = t->start();
    if (!error.empty()) return R::fail(error);
    return R::ok(std::move(t));
}

result<std::shared_ptr<const tune>> open_tune(std::vector<std::uint8_t> bytes) {
    using R = result<std::shared_ptr<const tune>>;
    auto t = std::make_shared<streaming_tune>(std::move(bytes));
    const std::string error = t->start();
    if (!error.empty()) return R::fail(error);
    return R::ok(std::move(t));
}

result<std::shared_ptr<const tune>> open_tune_file(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return result<std::shared_ptr<const tune>>::fail(bytes.error);
    return open_tune(std::move(*bytes));
}

result<pcm> decode_ogg_file(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return result<pcm>::fail(bytes.error);
    return decode_ogg(bytes->data(), bytes->size());
}

}  // namespace snow
