#include "platform/software/scaler.h"

#include <algorithm>

#include "platform/pixels/blend.h"  // mix(), SNOWSCENE_SSE2
#include "platform/software/bits.h"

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
      weights_(columns_.size()),
      quad_words_((std::size_t(std::max(to.w, 0)) + 3) / 4 / 64 + 1),
      quads_(quad_words_ * std::size_t(std::max(height, 0)), 0),
      mixed_(std::size_t(std::max(width, 0)) + 1) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            weights_[i].w[c] = std::uint16_t(256 - columns_[i].weight);
            weights_[i].w[c + 4] = std::uint16_t(columns_[i].weight);
        }
    }
}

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
    // A window pixel's two frame pixels side by side as 16-bit lanes, each
    // times its weight.
    const auto weighed = [&](int i) {
        const __m128i two = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mixed + columns_[std::size_t(i)].at)), zero);
        return _mm_mullo_epi16(two, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&weights_[std::size_t(i)])));
    };
    // Two window pixels, the halves of each added: the channels of the
    // first in the low four lanes, of the second in the high four.
    const auto pair = [&](int i) {
        const __m128i a = weighed(i), b = weighed(i + 1);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), half),
                              8);
    };
    int i = from;
    // Four at a time, stored at once.
    for (; i + 4 <= to; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_packus_epi16(pair(i), pair(i + 2)), alpha));
    }
    for (; i < to; ++i) {
        const __m128i x = weighed(i);
        const __m128i one = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_si128(x, 8)), half), 8);
        out[i] = std::uint32_t(_mm_cvtsi128_si32(_mm_or_si128(_mm_packus_epi16(one, zero), alpha)));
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
    if (width_ <= 0 || height_ <= 0 || to_.w <= 0 || to_.h <= 0) return;
    const auto rows_of = [&](int j, const std::uint32_t*& top, const std::uint32_t*& bottom, std::uint32_t*& out) {
        const sample& r = rows_[std::size_t(j)];
        top = frame + std::size_t(r.at) * width_;
        bottom = frame + std::size_t(std::min(r.at + 1, std::uint32_t(height_ - 1))) * width_;
        out = window + std::size_t(to_.y + j) * pitch + to_.x;
    };
    if (damage.all()) {
        for (int j = 0; j < to_.h; ++j) {
            const std::uint32_t *top, *bottom;
            std::uint32_t* out;
            rows_of(j, top, bottom, out);
            scale_row(top, bottom, rows_[std::size_t(j)].weight, out, 0, to_.w);
        }
        return;
    }
    if (damage.empty()) return;

    // Each frame row's quads: those of the window's columns whose samples
    // include a marked pixel of that row (a pixel marks the columns that
    // sample it or the one after it).
    const std::size_t words = quad_words_;
    int lo = height_, hi = -1;  // the frame rows with quads marked
    const auto mark = [&](int x0, int x1, int y0, int y1) {
        const int a = first_column_[std::size_t(std::max(0, x0 - 1))], b = first_column_[std::size_t(x1)];
        if (a >= b) return;
        const int qa = a / 4, qb = (b - 1) / 4;
        lo = std::min(lo, y0);
        hi = std::max(hi, y1 - 1);
        for (int y = y0; y < y1; ++y) set_bits(quads_.data() + std::size_t(y) * words, qa, qb);
    };
    if (damage.per_pixel()) {
        for (const screen_rect& r : damage.rects()) mark(r.x, r.x + r.w, r.y, r.y + r.h);
    } else {
        for (int y = 0; y < height_; ++y)
            if (damage.row_marked(y)) mark(0, width_, y, y + 1);
    }
    if (lo > hi) return;

    // The stretches lie all over the window and the frame, mostly out of
    // the processor's caches: each is scaled a few stretches after it is
    // found, its memory (both ends) asked for meanwhile. A small ring holds
    // those in between, in memory the caches keep.
    constexpr std::size_t ahead = 8;
    constexpr std::size_t ring_size = 32;
    stretch_run ring[ring_size];
    std::size_t head = 0, tail = 0;
    const auto scale_one = [&](const stretch_run& t) {
        const std::uint32_t *top, *bottom;
        std::uint32_t* out;
        rows_of(t.row, top, bottom, out);
        scale_row(top, bottom, rows_[std::size_t(t.row)].weight, out, t.from, t.to);
    };
    const auto stretch = [&](int j, int from, int to) {
#if defined(__GNUC__)
        const std::uint32_t *top, *bottom;
        std::uint32_t* out;
        rows_of(j, top, bottom, out);
        const std::uint32_t c = columns_[std::size_t(from)].at, e = columns_[std::size_t(to - 1)].at + 1;
        __builtin_prefetch(top + c);
        __builtin_prefetch(bottom + c);
        __builtin_prefetch(top + e);
        __builtin_prefetch(bottom + e);
        __builtin_prefetch(out + from, 1);
        __builtin_prefetch(out + to - 1, 1);
#endif
        ring[tail++ % ring_size] = stretch_run{j, from, to};
        if (tail - head > ahead) scale_one(ring[head++ % ring_size]);
    };
    // The window rows that sample those frame rows, top to bottom: each run
    // of quads marked in either of a row's two frame rows is one stretch;
    // runs a quad apart are taken as one, which costs less.
    const int quads = (to_.w + 3) / 4;
    for (int j = first_row_[std::size_t(std::max(0, lo - 1))], end = first_row_[std::size_t(hi) + 1]; j < end; ++j) {
        const sample& r = rows_[std::size_t(j)];
        const std::uint64_t* m0 = quads_.data() + std::size_t(r.at) * words;
        const std::uint64_t* m1 = quads_.data() + std::size_t(std::min(r.at + 1, std::uint32_t(height_ - 1))) * words;
        int run_a = -1, run_b = -1;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t bits = m0[w] | m1[w];
            while (bits) {
                const int a = int(w * 64) + __builtin_ctzll(bits);
                // The run's end: the first clear quad from a on.
                std::size_t v = w;
                std::uint64_t clear = ~(m0[v] | m1[v]) & (~std::uint64_t(0) << (a % 64));
                while (!clear && ++v < words) clear = ~(m0[v] | m1[v]);
                const int b = clear ? std::min(quads, int(v * 64) + __builtin_ctzll(clear)) : quads;
                if (run_a >= 0 && a - run_b > 1) stretch(j, run_a * 4, std::min(to_.w, run_b * 4));
                if (run_a < 0 || a - run_b > 1) run_a = a;
                run_b = b;
                if (b >= quads) {
                    w = words;
                    break;
                }
                w = std::size_t(b) / 64;
                bits = (m0[w] | m1[w]) & (~std::uint64_t(0) << (b % 64));
            }
        }
        if (run_a >= 0) stretch(j, run_a * 4, std::min(to_.w, run_b * 4));
    }
    std::fill(quads_.data() + std::size_t(lo) * words, quads_.data() + std::size_t(hi + 1) * words, 0);

    while (head < tail) scale_one(ring[head++ % ring_size]);
}

}  // namespace snow
