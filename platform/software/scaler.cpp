#include "platform/software/scaler.h"

#include <algorithm>

#include "platform/pixels/blend.h"  // mix(), SNOWSCENE_SSE2

namespace snow {

namespace {

// Where each of `n` window pixels samples a line of `length` frame pixels:
// the first sample and the weight of the next one, in 256ths.
template <class Sample>
std::vector<Sample> samples(int length, int n) {
    std::vector<Sample> out(std::size_t(std::max(n, 0)));
    const std::int64_t last = std::int64_t(std::max(length - 1, 0)) * 256;
    for (int i = 0; i < n; ++i) {
        const std::int64_t u = std::clamp<std::int64_t>((2 * std::int64_t(i) + 1) * length * 128 / n - 128, 0, last);
        out[std::size_t(i)] = Sample{std::uint32_t(u >> 8), std::uint32_t(u & 255)};
    }
    return out;
}

// first[c]: the first of the samples whose first pixel is c or later.
template <class Sample>
std::vector<int> firsts(const std::vector<Sample>& s, int length) {
    std::vector<int> first(std::size_t(std::max(length, 0)) + 1);
    std::size_t i = 0;
    for (int c = 0; c <= length; ++c) {
        while (i < s.size() && s[i].at < std::uint32_t(c)) ++i;
        first[std::size_t(c)] = int(i);
    }
    return first;
}

}  // namespace

frame_scaler::frame_scaler(int width, int height, screen_rect to)
    : width_(width),
      height_(height),
      to_(to),
      columns_(samples<sample>(width, to.w)),
      rows_(samples<sample>(height, to.h)),
      first_column_(firsts(columns_, width)),
      first_row_(firsts(rows_, height)),
      mixed_(std::size_t(std::max(width, 0)) + 1) {}

screen_rect frame_scaler::cover(const screen_rect& r) const {
    const int x0 = std::max(0, r.x), x1 = std::min(width_, r.x + r.w);
    const int y0 = std::max(0, r.y), y1 = std::min(height_, r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return screen_rect{to_.x, to_.y, 0, 0};
    // A window pixel samples its first pixel and the next: it depends on
    // columns c - 1 and c.
    const int a = first_column_[std::size_t(std::max(0, x0 - 1))], b = first_column_[std::size_t(x1)];
    const int c = first_row_[std::size_t(std::max(0, y0 - 1))], d = first_row_[std::size_t(y1)];
    return screen_rect{to_.x + a, to_.y + c, b - a, d - c};
}

// The two rows weighed first, for the frame's columns the stretch samples
// (into `mixed_`, indexed by column, one more at the right edge), then each
// pixel of the stretch from the two columns it samples.
void frame_scaler::scale_row(const std::uint32_t* top, const std::uint32_t* bottom, std::uint32_t weight,
                             std::uint32_t* out, int from, int to) const {
    if (from >= to) return;
    const int a = int(columns_[std::size_t(from)].at);
    const int b = std::min(int(columns_[std::size_t(to - 1)].at) + 1, width_ - 1);
    std::uint32_t* const mixed = mixed_.data();
    int c = a;
#if defined(SNOWSCENE_SSE2)
    {
        const __m128i g = _mm_set1_epi16(short(256 - weight)), f = _mm_set1_epi16(short(weight));
        const __m128i half = _mm_set1_epi16(128), zero = _mm_setzero_si128();
        // Four at a time, past b where the row goes on (a few columns more
        // cost less than doing the last ones one by one).
        for (; c <= b && c + 4 <= width_; c += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + c));
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + c));
            const __m128i lo =
                _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), g),
                                                           _mm_mullo_epi16(_mm_unpacklo_epi8(u, zero), f)),
                                             half),
                               8);
            const __m128i hi =
                _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), g),
                                                           _mm_mullo_epi16(_mm_unpackhi_epi8(u, zero), f)),
                                             half),
                               8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mixed + c), _mm_packus_epi16(lo, hi));
        }
    }
#endif
    for (; c <= b; ++c) mixed[c] = mix(top[c], bottom[c], weight);
    // The last column's sample has no next: its weight is 0.
    mixed[b + 1] = mixed[b];
#if defined(SNOWSCENE_SSE2)
    const __m128i half = _mm_set1_epi16(128), zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(int(0xFF000000u));
    for (int i = from; i < to; ++i) {
        const sample& s = columns_[std::size_t(i)];
        // The two pixels side by side, as 16-bit lanes, weighed each by its
        // own weight; then the two halves added.
        const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mixed + s.at)), zero);
        const __m128i w = _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - s.weight)), _mm_set1_epi16(short(s.weight)));
        const __m128i x = _mm_mullo_epi16(two, w);
        const __m128i sum = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_si128(x, 8)), half), 8);
        out[i] = std::uint32_t(_mm_cvtsi128_si32(_mm_or_si128(_mm_packus_epi16(sum, zero), alpha)));
    }
#else
    for (int i = from; i < to; ++i) {
        const sample& s = columns_[std::size_t(i)];
        out[i] = mix(mixed[s.at], mixed[s.at + 1], s.weight) | 0xFF000000u;
    }
#endif
}

void frame_scaler::scale(const std::uint32_t* frame, const damage_map& damage, std::uint32_t* window,
                         std::size_t pitch) const {
    if (width_ <= 0 || height_ <= 0) return;
    const bool all = damage.all();
    const std::size_t words = damage.words_per_row();
    std::vector<std::uint64_t> mask(words + 1, 0);
    for (int j = 0; j < to_.h; ++j) {
        const sample& r = rows_[std::size_t(j)];
        const std::uint32_t y0 = r.at, y1 = std::min(r.at + 1, std::uint32_t(height_ - 1));
        if (!all && !damage.row_marked(int(y0)) && !damage.row_marked(int(y1))) continue;
        const std::uint32_t* top = frame + std::size_t(y0) * width_;
        const std::uint32_t* bottom = frame + std::size_t(y1) * width_;
        std::uint32_t* out = window + std::size_t(to_.y + j) * pitch + to_.x;
        if (all) {
            scale_row(top, bottom, r.weight, out, 0, to_.w);
            continue;
        }
        const auto stretch = [&](int a, int b) {
            stretches_.push_back(stretch_run{j, first_column_[std::size_t(a)], first_column_[std::size_t(b)]});
        };
        // The columns c whose window pixels are to be written: c or c + 1
        // is marked in either row.
        const std::uint64_t* m0 = damage.row(int(y0));
        const std::uint64_t* m1 = damage.row(int(y1));
        for (std::size_t w = 0; w < words; ++w) mask[w] = m0[w] | m1[w];
        for (std::size_t w = 0; w < words; ++w) mask[w] |= (mask[w] >> 1) | (mask[w + 1] << 63);
        // Each run of such columns, [a, b), is one stretch of the window;
        // runs a few columns apart are taken as one, which costs less.
        constexpr int gap = 4;
        int c = 0, run_a = -1, run_b = -1;
        while (c < width_) {
            std::size_t w = std::size_t(c) / 64;
            std::uint64_t bits = mask[w] & (~std::uint64_t(0) << (c % 64));
            while (!bits && ++w < words) bits = mask[w];
            if (!bits) break;
            const int a = int(w * 64) + __builtin_ctzll(bits);
            std::uint64_t clear = ~mask[w] & (~std::uint64_t(0) << (a % 64));
            while (!clear && ++w < words) clear = ~mask[w];
            const int b = std::min(width_, clear ? int(w * 64) + __builtin_ctzll(clear) : width_);
            if (run_a >= 0 && a - run_b > gap) {
                stretch(run_a, run_b);
                run_a = -1;
            }
            if (run_a < 0) run_a = a;
            run_b = b;
            c = b;
        }
        if (run_a >= 0) stretch(run_a, run_b);
    }
    // The stretches lie all over the window and the frame, mostly out of
    // the processor's caches: the memory of a few stretches ahead is asked
    // for while one is scaled.
    constexpr std::size_t ahead = 6;
    const auto where = [&](const stretch_run& t, const std::uint32_t*& top, const std::uint32_t*& bottom,
                           std::uint32_t*& out) {
        const sample& r = rows_[std::size_t(t.row)];
        top = frame + std::size_t(r.at) * width_;
        bottom = frame + std::size_t(std::min(r.at + 1, std::uint32_t(height_ - 1))) * width_;
        out = window + std::size_t(to_.y + t.row) * pitch + to_.x;
    };
    for (std::size_t i = 0; i < stretches_.size(); ++i) {
        const std::uint32_t *top, *bottom;
        std::uint32_t* out;
#if defined(__GNUC__)
        if (i + ahead < stretches_.size()) {
            const stretch_run& n = stretches_[i + ahead];
            where(n, top, bottom, out);
            const std::uint32_t c = columns_[std::size_t(n.from)].at;
            __builtin_prefetch(top + c);
            __builtin_prefetch(bottom + c);
            __builtin_prefetch(out + n.from, 1);
            __builtin_prefetch(out + n.to - 1, 1);
        }
#endif
        const stretch_run& t = stretches_[i];
        where(t, top, bottom, out);
        scale_row(top, bottom, rows_[std::size_t(t.row)].weight, out, t.from, t.to);
    }
    stretches_.clear();
}

}  // namespace snow
