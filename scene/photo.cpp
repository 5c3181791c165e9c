#include "scene/photo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace snow {

// ---- The fit ----------------------------------------------------------------

photo_fit fit_photo(int w, int h) {
    const int W = photo_scene_width, H = photo_scene_height;
    photo_fit f;
    if (w <= 0 || h <= 0) return f;
    const long long lw = w, lh = h;
    // Landscape photos from 5:4 to 16:9 fill the screen: cropping them loses
    // at most a quarter of the width (16:9) or a sixteenth of the height
    // (5:4), from edges that seldom hold the subject. A square photo would
    // lose a quarter of its height, a portrait half of it (the roof or the
    // ground, where snow settles), a panorama more than a quarter of its
    // width: those are shown whole.
    f.cover = 4 * lw >= 5 * lh && 9 * lw <= 16 * lh;
    if (f.cover) {
        if (lw * H >= lh * W) {  // wider than 4:3: the centre columns
            f.src_h = h;
            f.src_w = int((lh * W * 2 + H) / (2 * H));
        } else {
            f.src_w = w;
            f.src_h = int((lw * H * 2 + W) / (2 * W));
        }
        f.src_w = std::min(f.src_w, w);
        f.src_h = std::min(f.src_h, h);
        f.src_x = (w - f.src_w) / 2;
        f.src_y = (h - f.src_h) / 2;
        f.dst_w = W, f.dst_h = H;
    } else {
        f.src_w = w, f.src_h = h;
        if (lw * H >= lh * W) {
            f.dst_w = W;
            f.dst_h = std::max(1, int((lh * W * 2 + lw) / (2 * lw)));
        } else {
            f.dst_h = H;
            f.dst_w = std::max(1, int((lw * H * 2 + lh) / (2 * lh)));
        }
        f.dst_x = (W - f.dst_w) / 2;
        f.dst_y = (H - f.dst_h) / 2;
    }
    return f;
}

std::optional<photo_grade> parse_photo_grade(const std::string& word) {
    if (word == "auto") return photo_grade::automatic;
    if (word == "moonlit") return photo_grade::moonlit;
    if (word == "none") return photo_grade::none;
    return std::nullopt;
}

namespace {

// One axis of the resampling: for each output sample, the first input
// sample it reads and the integer weights of those that follow, in 65536ths
// (tap_one). Shrinking averages the input's area under the output sample;
// enlarging interpolates between the two nearest centres.
struct axis_taps {
    std::vector<int> first, count, offset, weights;
    int denom = 1;  // of the exact weights, while they are made
};

constexpr int tap_shift = 16;
constexpr int tap_one = 1 << tap_shift;

// The exact weights of each output sample, over t.denom, rounded down to
// 65536ths; what rounding takes away goes to the sample's largest weight
// (the first of equals), so that they add up to exactly one and a flat
// photo stays flat.
void to_fixed_point(axis_taps& t) {
    for (std::size_t i = 0; i < t.first.size(); ++i) {
        int* w = &t.weights[std::size_t(t.offset[i])];
        int sum = 0, largest = 0;
        for (int k = 0; k < t.count[i]; ++k) {
            if (w[k] > w[largest]) largest = k;
            w[k] = int((long long)w[k] * tap_one / t.denom);
            sum += w[k];
        }
        w[largest] += tap_one - sum;
    }
}

axis_taps make_taps(int n, int m) {
    axis_taps t;
    t.first.resize(m), t.count.resize(m), t.offset.resize(m);
    if (n >= m) {
        // Output i covers input [i n / m, (i + 1) n / m): in units of 1 / m,
        // input j covers [j m, (j + 1) m) and the weights add up to n.
        t.denom = n;
        for (int i = 0; i < m; ++i) {
            const long long lo = (long long)i * n, hi = (long long)(i + 1) * n;
            const int j0 = int(lo / m), j1 = int((hi - 1) / m);
            t.first[i] = j0, t.count[i] = j1 - j0 + 1, t.offset[i] = int(t.weights.size());
            for (int j = j0; j <= j1; ++j) {
                const long long a = std::max(lo, (long long)j * m), b = std::min(hi, (long long)(j + 1) * m);
                t.weights.push_back(int(b - a));
            }
        }
    } else {
        // Output i's centre (i + 1/2) n / m - 1/2 in input samples, in units
        // of 1 / (2 m); the ends are clamped.
        t.denom = 2 * m;
        for (int i = 0; i < m; ++i) {
            long long pos = (2LL * i + 1) * n - m;
            if (pos < 0) pos = 0;
            int j0 = int(pos / (2 * m));
            int frac = int(pos - (long long)j0 * 2 * m);
            if (j0 >= n - 1) j0 = n - 1, frac = 0;
            t.first[i] = j0, t.offset[i] = int(t.weights.size());
            if (frac == 0) {
                t.count[i] = 1;
                t.weights.push_back(2 * m);
            } else {
                t.count[i] = 2;
                t.weights.push_back(2 * m - frac);
                t.weights.push_back(frac);
            }
        }
    }
    to_fixed_point(t);
    return t;
}

// The photo's pixel as R, G, B; alpha taken over black.
inline void rgb_of(const pixmap& p, int x, int y, int out[3]) {
    const std::uint8_t* q = p.at(x, y);
    if (p.channels == 1) {
        out[0] = out[1] = out[2] = q[0];
    } else if (p.channels == 3) {
        out[0] = q[0], out[1] = q[1], out[2] = q[2];
    } else {
        for (int c = 0; c < 3; ++c) out[c] = (q[c] * q[3] + 127) / 255;
    }
}

// The source rectangle scaled to dst_w x dst_h, RGB.
pixmap resample(const pixmap& src, const photo_fit& f) {
    const axis_taps tx = make_taps(f.src_w, f.dst_w), ty = make_taps(f.src_h, f.dst_h);
    // Rows first, each rounded to 8 bits, then columns.
    std::vector<std::uint8_t> mid(std::size_t(f.dst_w) * f.src_h * 3);
    for (int y = 0; y < f.src_h; ++y) {
        for (int i = 0; i < f.dst_w; ++i) {
            long long acc[3] = {0, 0, 0};
            for (int k = 0; k < tx.count[i]; ++k) {
                int v[3];
                rgb_of(src, f.src_x + tx.first[i] + k, f.src_y + y, v);
                const int wgt = tx.weights[tx.offset[i] + k];
                for (int c = 0; c < 3; ++c) acc[c] += (long long)wgt * v[c];
            }
            for (int c = 0; c < 3; ++c)
                mid[(std::size_t(y) * f.dst_w + i) * 3 + c] = std::uint8_t((acc[c] + tap_one / 2) >> tap_shift);
        }
    }
    pixmap out;
    out.width = f.dst_w, out.height = f.dst_h, out.channels = 3;
    out.pixels.resize(std::size_t(f.dst_w) * f.dst_h * 3);
    std::vector<long long> acc(std::size_t(f.dst_w) * 3);
    for (int j = 0; j < f.dst_h; ++j) {
        std::fill(acc.begin(), acc.end(), 0);
        for (int k = 0; k < ty.count[j]; ++k) {
            const std::uint8_t* row = &mid[std::size_t(ty.first[j] + k) * f.dst_w * 3];
            const long long wgt = ty.weights[ty.offset[j] + k];
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wgt * row[i];
        }
        std::uint8_t* o = out.at(0, j);
        for (std::size_t i = 0; i < acc.size(); ++i) o[i] = std::uint8_t((acc[i] + tap_one / 2) >> tap_shift);
    }
    return out;
}

// ---- Planes and their tools ---------------------------------------------------

using mask = std::vector<std::uint8_t>;

struct plane {
    int w = 0, h = 0;
    std::vector<std::int32_t> v;  // values of L in thousandths and their gradients fit
    plane() = default;
    plane(int w_, int h_) : w(w_), h(h_), v(std::size_t(w_) * h_, 0) {}
    std::int32_t& at(int x, int y) { return v[std::size_t(y) * w + x]; }
    std::int32_t at(int x, int y) const { return v[std::size_t(y) * w + x]; }
    // Edges clamped.
    std::int32_t clamped(int x, int y) const {
        return at(std::min(std::max(x, 0), w - 1), std::min(std::max(y, 0), h - 1));
    }
};

// Gaussian blurs with their weights written out (exp(-x^2 / 2 sigma^2)
// times 4096, rounded; radius ceil(4 sigma)), so that no platform's exp
// decides them. Separable, edges clamped, each pass rounded.
constexpr int gauss15[] = {4096, 3280, 1684, 554, 117, 16, 1};
constexpr int gauss20[] = {4096, 3615, 2484, 1330, 554, 180, 46, 9, 1};

template <int R>
constexpr std::int64_t kernel_total(const int (&k)[R]) {
    std::int64_t total = k[0];
    for (int i = 1; i < R; ++i) total += 2LL * k[i];
    return total;
}
constexpr std::int64_t gauss15_total = kernel_total(gauss15);
constexpr std::int64_t gauss20_total = kernel_total(gauss20);

// The total is a constant of the kernel's, so that the divisions are
// multiplications.
template <std::int64_t total, int R>
plane blur(const plane& in, const int (&k)[R]) {
    constexpr int r = R - 1;
    const int w = in.w, h = in.h;
    plane mid(w, h), out(w, h);
    // Rows: each copied into a buffer with its ends repeated r times.
    std::vector<std::int64_t> row(std::size_t(w) + 2 * r);
    for (int y = 0; y < h; ++y) {
        const std::int32_t* src = &in.v[std::size_t(y) * w];
        for (int x = -r; x < w + r; ++x) row[std::size_t(x + r)] = src[std::min(std::max(x, 0), w - 1)];
        std::int32_t* dst = &mid.v[std::size_t(y) * w];
        const std::int64_t* c = row.data() + r;
        for (int x = 0; x < w; ++x) {
            std::int64_t s = k[0] * c[x];
            for (int i = 1; i <= r; ++i) s += k[i] * (c[x - i] + c[x + i]);
            dst[x] = std::int32_t((s + total / 2) / total);
        }
    }
    // Columns, a whole row at a time.
    std::vector<std::int64_t> acc(w);
    for (int y = 0; y < h; ++y) {
        const std::int32_t* centre = &mid.v[std::size_t(y) * w];
        for (int x = 0; x < w; ++x) acc[x] = std::int64_t(k[0]) * centre[x];
        for (int i = 1; i <= r; ++i) {
            const std::int32_t* up = &mid.v[std::size_t(std::max(y - i, 0)) * w];
            const std::int32_t* down = &mid.v[std::size_t(std::min(y + i, h - 1)) * w];
            for (int x = 0; x < w; ++x) acc[x] += std::int64_t(k[i]) * (std::int64_t(up[x]) + down[x]);
        }
        std::int32_t* dst = &out.v[std::size_t(y) * w];
        for (int x = 0; x < w; ++x) dst[x] = std::int32_t((acc[x] + total / 2) / total);
    }
    return out;
}

// Sobel without its division by 8. Edges clamped.
void sobel(const plane& p, plane& gx, plane& gy) {
    const int w = p.w, h = p.h;
    gx = plane(w, h), gy = plane(w, h);
    for (int y = 0; y < h; ++y) {
        const std::int32_t* u = &p.v[std::size_t(std::max(y - 1, 0)) * w];
        const std::int32_t* c = &p.v[std::size_t(y) * w];
        const std::int32_t* d = &p.v[std::size_t(std::min(y + 1, h - 1)) * w];
        std::int32_t* ox = &gx.v[std::size_t(y) * w];
        std::int32_t* oy = &gy.v[std::size_t(y) * w];
        for (int x = 0; x < w; ++x) {
            const int l = std::max(x - 1, 0), r = std::min(x + 1, w - 1);
            ox[x] = (u[r] + 2 * c[r] + d[r]) - (u[l] + 2 * c[l] + d[l]);
            oy[x] = (d[l] + 2 * d[x] + d[r]) - (u[l] + 2 * u[x] + u[r]);
        }
    }
}

// A summed-area table: box sums over any rectangle, clipped to the plane.
// The sums are kept modulo 2^32: a box's sum comes out exact whenever it
// is below 2^32 itself, which every box here is (at most 81 gradients or
// 25 values of L), at half the memory of 64-bit sums.
struct area_sums {
    int w = 0, h = 0;
    std::vector<std::uint32_t> s;  // (w + 1) x (h + 1)
    template <class F>
    area_sums(int w_, int h_, F value) : w(w_), h(h_), s(std::size_t(w_ + 1) * (h_ + 1), 0) {
        for (int y = 0; y < h; ++y) {
            std::uint32_t row = 0;
            std::uint32_t* out = &s[std::size_t(y + 1) * (w + 1) + 1];
            const std::uint32_t* above = &s[std::size_t(y) * (w + 1) + 1];
            for (int x = 0; x < w; ++x) {
                row += std::uint32_t(value(x, y));
                out[x] = above[x] + row;
            }
        }
    }
    // Sum and count of the pixels of [x0, x1] x [y0, y1] inside the plane.
    std::int64_t sum(int x0, int y0, int x1, int y1, std::int64_t* count = nullptr) const {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w - 1), y1 = std::min(y1, h - 1);
        if (x0 > x1 || y0 > y1) {
            if (count) *count = 0;
            return 0;
        }
        if (count) *count = std::int64_t(x1 - x0 + 1) * (y1 - y0 + 1);
        const auto at = [&](int x, int y) { return s[std::size_t(y) * (w + 1) + x]; };
        return std::int64_t(std::uint32_t(at(x1 + 1, y1 + 1) - at(x0, y1 + 1) - at(x1 + 1, y0) + at(x0, y0)));
    }
};

// Calls f(pixel indices) for each connected component of the set pixels.
template <class F>
void for_each_component(const mask& m, int w, int h, bool eight, F f) {
    std::vector<std::uint8_t> seen(m.size(), 0);
    std::vector<int> stack, comp;
    for (int start = 0; start < int(m.size()); ++start) {
        if (!m[start] || seen[start]) continue;
        comp.clear();
        stack.assign(1, start);
        seen[start] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            comp.push_back(i);
            const int x = i % w, y = i / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int j = ny * w + nx;
                    if (m[j] && !seen[j]) seen[j] = 1, stack.push_back(j);
                }
        }
        f(comp);
    }
}

void drop_small(mask& m, int w, int h, std::size_t min_pixels) {
    for_each_component(m, w, h, true, [&](const std::vector<int>& c) {
        if (c.size() < min_pixels)
            for (int i : c) m[i] = 0;
    });
}

// 3 x 3 erosion and dilation, one row and then one column at a time.
// Erosion counts the outside as set, dilation as unset.
mask morph3(const mask& m, int w, int h, bool erode) {
    const std::uint8_t outside = erode ? 1 : 0;
    mask mid(m.size()), out(m.size());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = &m[std::size_t(y) * w];
        std::uint8_t* d = &mid[std::size_t(y) * w];
        for (int x = 0; x < w; ++x) {
            const std::uint8_t l = x > 0 ? s[x - 1] : outside, r = x + 1 < w ? s[x + 1] : outside;
            d[x] = erode ? (l & s[x] & r) : (l | s[x] | r);
        }
    }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* c = &mid[std::size_t(y) * w];
        const std::uint8_t* u = y > 0 ? c - w : nullptr;
        const std::uint8_t* b = y + 1 < h ? c + w : nullptr;
        std::uint8_t* d = &out[std::size_t(y) * w];
        for (int x = 0; x < w; ++x) {
            const std::uint8_t a = u ? u[x] : outside, z = b ? b[x] : outside;
            d[x] = erode ? (a & c[x] & z) : (a | c[x] | z);
        }
    }
    return out;
}
mask erode3(const mask& m, int w, int h) { return morph3(m, w, h, true); }
mask dilate3(const mask& m, int w, int h) { return morph3(m, w, h, false); }

inline std::int64_t magnitude_squared(std::int64_t a, std::int64_t b) { return a * a + b * b; }

// The integer part of a square root: IEEE's correctly rounded root of an
// exactly representable integer, then mended to the floor.
inline std::int64_t isqrt(std::int64_t v) {
    std::int64_t r = std::int64_t(std::sqrt(double(v)));
    while (r > 0 && r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

struct matte_work {
    mask matte, sky;
    int sky_luma = -1;  // the sky's mean L (0..255), -1 without sky
};

// The matte, after the design in the source tree's notes: the sky found
// from smooth blue or grey regions touching the top, the skyline where
// solid things meet it from below, lit level edges inside the picture, and
// the photo's bottom rows. L is kept in thousandths (299 R + 587 G + 114 B),
// gradients without Sobel's division by 8, so thresholds read "times 8000".
constexpr int sky_growth = 6;

matte_work photo_matte(const pixmap& img) {
    const int w = img.width, h = img.height;
    const std::size_t n = std::size_t(w) * h;
    matte_work out;
    out.matte.assign(n, 0);
    out.sky.assign(n, 0);
    if (w < 3 || h < 3) return out;

    plane L(w, h);
    std::vector<std::uint8_t> R(n), G(n), B(n), spread(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* q = img.at(x, y);
            const std::size_t i = std::size_t(y) * w + x;
            R[i] = q[0], G[i] = q[1], B[i] = q[2];
            L.at(x, y) = 299 * q[0] + 587 * q[1] + 114 * q[2];
            spread[i] = std::max({q[0], q[1], q[2]}) - std::min({q[0], q[1], q[2]});
        }

    // ---- 1. Sky -------------------------------------------------------------
    plane gx, gy;
    sobel(blur<gauss15_total>(L, gauss15), gx, gy);
    // g in hundredths of a level of L.
    std::vector<std::uint16_t> g(n);
    for (std::size_t i = 0; i < n; ++i) g[i] = std::uint16_t(isqrt(magnitude_squared(gx.v[i], gy.v[i])) / 80);
    const area_sums g_sums(w, h, [&](int x, int y) { return g[std::size_t(y) * w + x]; });
    // The 9 x 9 mean of g below t hundredths.
    const auto tex_below = [&](int x, int y, int t) {
        std::int64_t count = 0;
        const std::int64_t s = g_sums.sum(x - 4, y - 4, x + 4, y + 4, &count);
        return s < std::int64_t(t) * count;
    };
    const auto blueish = [&](std::size_t i) { return B[i] >= R[i] + 8 && B[i] >= G[i] - 12; };

    mask cand(n, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            const bool grey = L.v[i] >= 150000 && spread[i] <= 45;
            cand[i] = g[i] < 160 && (blueish(i) || grey) && tex_below(x, y, 120);
        }
    cand = dilate3(erode3(cand, w, h), w, h);

    mask& sky = out.sky;
    const int top_rows = std::min(4, h);
    for_each_component(cand, w, h, true, [&](const std::vector<int>& c) {
        if (c.size() * 50 < n) return;
        bool touches = false;
        for (int i : c) touches = touches || i / w < top_rows;
        if (touches)
            for (int i : c) sky[i] = 1;
    });

    // Grown through cloud: smooth, light, not warmer than the sky allows.
    {
        mask cloud(n, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                cloud[i] = g[i] < 300 && L.v[i] > 110000 && B[i] >= R[i] - 10 && tex_below(x, y, 250);
            }
        std::vector<int> stack;
        for (std::size_t i = 0; i < n; ++i)
            if (sky[i]) stack.push_back(int(i));
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % w, y = i / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int j = ny * w + nx;
                    if (cloud[j] && !sky[j]) sky[j] = 1, stack.push_back(j);
                }
        }
    }
    // Holes in the sky (4-connected regions that do not reach the edge).
    {
        mask rest(n, 0);
        for (std::size_t i = 0; i < n; ++i) rest[i] = !sky[i];
        for_each_component(rest, w, h, false, [&](const std::vector<int>& c) {
            for (int i : c) {
                const int x = i % w, y = i / w;
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return;
            }
            for (int i : c) sky[i] = 1;
        });
    }
    // Grown pixel by pixel where the colour is the sky's own: the gradient
    // test leaves out the few pixels next to an edge that the blur spreads,
    // and snow must start at the edge itself, not above it. (The design
    // grew it twice; a box's top then got its snow 3 px up in the sky.)
    std::int64_t sky_count = 0, sr = 0, sg = 0, sb = 0, sl = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (sky[i]) ++sky_count, sr += R[i], sg += G[i], sb += B[i], sl += L.v[i];
    if (sky_count > 0) {
        const int mr = int(sr / sky_count), mg = int(sg / sky_count), mb = int(sb / sky_count);
        out.sky_luma = int(sl / sky_count / 1000);
        for (int pass = 0; pass < sky_growth; ++pass) {
            const mask grown = dilate3(sky, w, h);
            for (std::size_t i = 0; i < n; ++i)
                if (grown[i] && !sky[i] &&
                    std::max({std::abs(R[i] - mr), std::abs(G[i] - mg), std::abs(B[i] - mb)}) <= 30)
                    sky[i] = 1;
        }
    }

    mask sky_like(n, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            sky_like[i] =
                sky[i] || (g[i] < 250 && tex_below(x, y, 200) && (blueish(i) || (L.v[i] >= 140000 && spread[i] <= 50)));
        }

    // ---- 2. Solid below: at most 40 % of columns x +- 4, rows y + 2 .. y + 29
    // sky-like (outside the picture is solid), and at most half of rows
    // y + 30 .. y + 89: a far shore a dozen rows high over calm water passes
    // the first test, as the edge blurred into the water is not smooth.
    const area_sums like_sums(w, h, [&](int x, int y) { return sky_like[std::size_t(y) * w + x]; });
    const auto solid_below = [&](int x, int y) {
        const std::int64_t near = like_sums.sum(x - 4, y + 2, x + 4, y + 29);
        const std::int64_t far = like_sums.sum(x - 4, y + 30, x + 4, y + 89);
        return near * 10 <= 4 * 9 * 28 && far * 2 <= 9 * 60;
    };

    // ---- 3. Skyline ----------------------------------------------------------
    mask skyline(n, 0);
    if (sky_count > 0) {
        plane S(w, h);
        for (std::size_t i = 0; i < n; ++i) S.v[i] = sky[i] ? 1000 : 0;
        plane sgx, sgy;
        sobel(blur<gauss20_total>(S, gauss20), sgx, sgy);
        const area_sums rs(w, h, [&](int x, int y) { return R[std::size_t(y) * w + x]; });
        const area_sums gs(w, h, [&](int x, int y) { return G[std::size_t(y) * w + x]; });
        const area_sums bs(w, h, [&](int x, int y) { return B[std::size_t(y) * w + x]; });
        const auto differs = [&](int x, int y) {
            for (const area_sums* s : {&rs, &gs, &bs}) {
                std::int64_t ca = 0, cb = 0;
                const std::int64_t a = s->sum(x - 2, y - 6, x + 2, y - 2, &ca);
                const std::int64_t b = s->sum(x - 2, y + 3, x + 2, y + 7, &cb);
                if (ca == 0 || cb == 0) return false;
                if (std::abs(a / ca - b / cb) >= 30) return true;
            }
            return false;
        };
        for (int y = 1; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                if (sky[i] || !(sky[i - w] || (y >= 2 && sky[i - 2 * w]))) continue;
                const std::int64_t up = -std::int64_t(sgy.v[i]), side = std::abs(sgx.v[i]);
                // -sgy > 0.02 (times 8000); |sgx| <= tan 55 degrees * -sgy.
                if (up <= 160 || side * 10000 > 14281 * up) continue;
                if (differs(x, y) && solid_below(x, y)) skyline[i] = 1;
            }
        drop_small(skyline, w, h, 6);
    }

    // ---- 4. Interior ledges ------------------------------------------------
    mask ledge(n, 0);
    {
        const plane LB = blur<gauss20_total>(L, gauss20);
        plane lx, ly;
        sobel(LB, lx, ly);
        // Magnitudes to the whole unit (times 8000 levels of L).
        std::vector<std::int32_t> mags(n);
        for (std::size_t i = 0; i < n; ++i) mags[i] = std::int32_t(isqrt(magnitude_squared(lx.v[i], ly.v[i])));
        std::int32_t floor_mag = 0;
        {
            std::vector<std::int32_t> sorted = mags;
            const std::size_t k = n * 85 / 100;
            std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(k), sorted.end());
            // At least 8 levels of L a pixel.
            floor_mag = std::max<std::int32_t>(64000, sorted[k]);
        }
        const area_sums lb_sums(w, h, [&](int x, int y) { return LB.at(x, y); });
        mask marked(n, 0);
        for (int y = 3; y < h - 3; ++y)
            for (int x = 3; x < w - 3; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                const std::int64_t a = std::abs(ly.v[i]);
                if (sky[i] || mags[i] < floor_mag) continue;
                if (a < std::abs(ly.v[i - w]) || a <= std::abs(ly.v[i + w])) continue;
                if (std::int64_t(std::abs(lx.v[i])) * 10000 > 7002 * a) continue;  // tan 35 degrees
                std::int64_t cb = 0, ca = 0;
                const std::int64_t below = lb_sums.sum(x - 2, y + 2, x + 2, y + 6, &cb);
                const std::int64_t above = lb_sums.sum(x - 2, y - 6, x + 2, y - 2, &ca);
                if (cb == 0 || ca == 0 || below / cb - above / ca < 10000) continue;
                marked[i] = 1;
            }
        // Bark, brick and foliage mark everything: keep sparse marks only.
        const area_sums density(w, h, [&](int x, int y) { return marked[std::size_t(y) * w + x]; });
        mask sparse(n, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                if (!marked[i]) continue;
                std::int64_t c = 0;
                const std::int64_t s = density.sum(x - 15, y - 15, x + 15, y + 15, &c);
                sparse[i] = s * 100 < 12 * c;
            }
        // Closed with a 1 x 9 row: gaps of up to 8 pixels bridged.
        mask closed(n, 0);
        for (int y = 0; y < h; ++y) {
            int last = -1000;
            for (int x = 0; x < w; ++x) {
                if (!sparse[std::size_t(y) * w + x]) continue;
                if (x - last <= 8)
                    for (int t = last + 1; t < x; ++t) closed[std::size_t(y) * w + t] = 1;
                closed[std::size_t(y) * w + x] = 1;
                last = x;
            }
        }
        for_each_component(closed, w, h, true, [&](const std::vector<int>& c) {
            int x0 = w, x1 = -1;
            double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
            for (int i : c) {
                const double x = i % w, y = i / w;
                x0 = std::min(x0, i % w), x1 = std::max(x1, i % w);
                sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
            }
            const int width = x1 - x0 + 1;
            if (width < 24) return;
            // The residual of the least-squares line, compared squared:
            // n * ssr <= (n t)^2 with ssr = Syy - Sxy^2 / Sxx (centred, times n).
            const double m = double(c.size());
            const double cxx = m * sxx - sx * sx, cxy = m * sxy - sx * sy, cyy = m * syy - sy * sy;
            const double t = std::max(1.0, 0.03 * width);
            const double ssr_n = cxx > 0 ? cyy - (cxy * cxy) / cxx : cyy;  // n * sum of squared residuals
            if (ssr_n > t * t * m * m) return;
            for (int i : c)
                if (solid_below(i % w, i / w)) ledge[i] = 1;
        });
    }

    // ---- 5. Faces ------------------------------------------------------------
    // Every matte line grows a pile tens of pixels high, and a brow, a lip
    // or a chin is a lit level edge: no ledge starts where what is below it
    // (rows y .. y + 10, columns x +- 5) is mostly skin-toned. Skin: red
    // above 95 and 15 above green, green above blue, and green and blue at
    // least 65 % and 45 % of red: orange roof tiles, brick and most wood are
    // redder than that (measured on real photos: faces 0.74 to 0.88 and 0.5
    // to 0.78, tiles 0.57 and 0.33 to 0.4). The skyline keeps its snow: the
    // top of a head against the sky is not the face.
    {
        const area_sums skin(w, h, [&](int x, int y) {
            const std::size_t i = std::size_t(y) * w + x;
            const int r = R[i], gg = G[i], b = B[i];
            return r > 95 && gg > 40 && b > 20 && r > gg + 15 && gg > b && gg * 20 >= r * 13 && b * 20 >= r * 9;
        });
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                if (!ledge[i]) continue;
                std::int64_t count = 0;
                const std::int64_t s = skin.sum(x - 5, y, x + 5, y + 10, &count);
                if (s * 2 > count) ledge[i] = 0;
            }
    }

    // ---- 6. The matte --------------------------------------------------------
    mask& matte = out.matte;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            const int band = skyline[i] ? 6 : ledge[i] ? 5 : 0;
            for (int d = 0; d < band && y + d < h; ++d)
                if (!sky[i + std::size_t(d) * w]) matte[i + std::size_t(d) * w] = 1;
        }
    for (int y = std::max(0, h - 8); y < h; ++y)
        for (int x = 0; x < w; ++x) matte[std::size_t(y) * w + x] = 1;
    drop_small(matte, w, h, 20);
    return out;
}

pixmap to_grey(const mask& m, int w, int h) {
    pixmap p;
    p.width = w, p.height = h, p.channels = 1;
    p.pixels.resize(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) p.pixels[i] = m[i] ? 255 : 0;
    return p;
}

// A moonlit night: each channel scaled by a 256th (about 0.58, 0.64, 0.78).
void moonlit(pixmap& p) {
    static const int factor[3] = {148, 164, 200};
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = std::uint8_t((p.pixels[i] * factor[i % 3] + 128) >> 8);
}

}  // namespace

pixmap make_photo_matte(const pixmap& rgb) {
    const matte_work m = photo_matte(rgb);
    return to_grey(m.matte, rgb.width, rgb.height);
}

result<photo_scene> photo_to_scene(const pixmap& photo, photo_grade grade) {
    using R = result<photo_scene>;
    if (photo.channels != 1 && photo.channels != 3 && photo.channels != 4)
        return R::fail("the photo has " + std::to_string(photo.channels) + " channels");
    if (photo.width <= 0 || photo.height <= 0 ||
        photo.pixels.size() != std::size_t(photo.width) * photo.height * photo.channels)
        return R::fail("the photo's pixels do not match its size");
    if (photo.width < photo_min_side || photo.height < photo_min_side)
        return R::fail("the photo is " + std::to_string(photo.width) + " x " + std::to_string(photo.height) +
                       ", smaller than " + std::to_string(photo_min_side) + " x " + std::to_string(photo_min_side));

    photo_scene s;
    s.fit = fit_photo(photo.width, photo.height);
    const pixmap inner = resample(photo, s.fit);
    const matte_work m = photo_matte(inner);

    // The grade is decided on the sky the matte found, or on the top quarter
    // of the photo when it found none: bright means above 150 of 255 in L,
    // where the lightest flakes are barely brighter.
    int luma = m.sky_luma;
    if (luma < 0) {
        std::int64_t sum = 0, count = 0;
        for (int y = 0; y < std::max(1, inner.height / 4); ++y)
            for (int x = 0; x < inner.width; ++x, ++count) {
                const std::uint8_t* q = inner.at(x, y);
                sum += 299 * q[0] + 587 * q[1] + 114 * q[2];
            }
        luma = int(sum / count / 1000);
    }
    pixmap graded = inner;
    s.graded = grade == photo_grade::moonlit || (grade == photo_grade::automatic && luma > 150);
    if (s.graded) moonlit(graded);

    const int W = photo_scene_width, H = photo_scene_height;
    s.picture.width = W, s.picture.height = H, s.picture.channels = 3;
    s.picture.pixels.assign(std::size_t(W) * H * 3, 0);
    s.matte.width = W, s.matte.height = H, s.matte.channels = 1;
    s.matte.pixels.assign(std::size_t(W) * H, 0);
    for (int y = 0; y < s.fit.dst_h; ++y) {
        std::copy_n(graded.at(0, y), std::size_t(s.fit.dst_w) * 3, s.picture.at(s.fit.dst_x, s.fit.dst_y + y));
        for (int x = 0; x < s.fit.dst_w; ++x)
            *s.matte.at(s.fit.dst_x + x, s.fit.dst_y + y) = m.matte[std::size_t(y) * s.fit.dst_w + x] ? 255 : 0;
    }
    return R::ok(std::move(s));
}

}  // namespace snow
