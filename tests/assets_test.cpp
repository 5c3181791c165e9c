// The generated assets in assets/: the picture, the matte, the flake sprites,
// the icon and the looping tune, read with the program's own decoders.
// tools/assets/generate.sh makes them; these tests say what a regenerated
// set must still be.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/pictures.h"
#include "platform/sound.h"
#include "scene/asset_files.h"

namespace snow {
namespace {

const std::string assets = std::string(SNOWSCENE_SOURCE_DIR) + "/assets/";
const std::string tune_path = assets + asset_files::tune;

constexpr int W = 1024, H = 768;

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

const pixmap& load(const std::string& name) {
    // decoded once per file for the whole test binary; a map's entries stay
    // where they are as it grows
    static std::map<std::string, pixmap> cache;
    const auto known = cache.find(name);
    if (known != cache.end()) return known->second;
    auto r = decode_pixmap_file(assets + name);
    if (!r) ADD_FAILURE() << name << ": " << r.error;
    return cache.emplace(name, r ? *r : pixmap{}).first->second;
}

std::uint32_t red(const pixmap& p, int x, int y) { return (read_pixel(p, x, y) >> 16) & 0xFF; }

// ---- Formats and sizes -------------------------------------------------------

struct picture_case {
    const char* file;
    int width, height;
    std::vector<int> channels;  // any of these layouts is fine
};

void PrintTo(const picture_case& c, std::ostream* os) { *os << c.file << " (" << c.width << " x " << c.height << ")"; }

class PictureFiles : public ::testing::TestWithParam<picture_case> {};

TEST_P(PictureFiles, DecodeToTheirSize) {
    const picture_case& c = GetParam();
    const pixmap& p = load(c.file);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_NE(std::find(c.channels.begin(), c.channels.end(), p.channels), c.channels.end())
        << p.channels << " channels";
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureFiles,
                         ::testing::Values(picture_case{asset_files::picture, W, H, {3}},
                                           picture_case{asset_files::matte, W, H, {1, 3}},
                                           picture_case{asset_files::sprites, 12, 3, {4}},
                                           picture_case{"snowscene.png", 128, 128, {4}}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

TEST(AssetsPicture, IsAHighQualityJpegWithoutChromaSubsampling) {
    const std::vector<std::uint8_t> f = read_bytes(assets + asset_files::picture);
    ASSERT_GE(f.size(), 4u);
    ASSERT_EQ(f[0], 0xFF);
    ASSERT_EQ(f[1], 0xD8);
    // Walk the marker segments up to the first scan.
    bool saw_frame = false, saw_luma_table = false;
    std::size_t i = 2;
    while (i + 4 <= f.size() && f[i] == 0xFF && f[i + 1] != 0xDA) {
        const int marker = f[i + 1];
        const std::size_t len = std::size_t(f[i + 2]) << 8 | f[i + 3];
        const std::uint8_t* seg = f.data() + i + 4;
        ASSERT_LE(i + 2 + len, f.size());
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            saw_frame = true;
            const int components = seg[5];
            ASSERT_EQ(components, 3);
            for (int c = 0; c < components; ++c)
                EXPECT_EQ(seg[6 + 3 * c + 1], 0x11) << "component " << c << " is subsampled";
        }
        if (marker == 0xDB) {
            // Tables: Pq/Tq byte, then 64 entries of 8 or 16 bits.
            std::size_t t = 0;
            while (t + 1 < len - 2) {
                const int precision = seg[t] >> 4, id = seg[t] & 15;
                const int step = precision ? 2 : 1;
                int largest = 0;
                for (int k = 0; k < 64; ++k) {
                    const std::uint8_t* q = seg + t + 1 + k * step;
                    largest = std::max(largest, step == 2 ? (q[0] << 8 | q[1]) : int(q[0]));
                }
                // libjpeg's luminance table at quality 90 has 24 as its
                // largest step; at lower qualities it grows.
                if (id == 0) {
                    saw_luma_table = true;
                    EXPECT_LE(largest, 24) << "luminance quantisation of a quality below 90";
                }
                t += 1 + 64 * step;
            }
        }
        i += 2 + len;
    }
    EXPECT_TRUE(saw_frame);
    EXPECT_TRUE(saw_luma_table);
}

// ---- The picture ---------------------------------------------------------------

double luma(std::uint32_t argb) {
    return 0.299 * ((argb >> 16) & 0xFF) + 0.587 * ((argb >> 8) & 0xFF) + 0.114 * (argb & 0xFF);
}

TEST(AssetsPicture, IsANightSkyOverSnowWithLitWindows) {
    const pixmap& p = load(asset_files::picture);
    ASSERT_EQ(p.width, W);
    double sky = 0, ground = 0;
    long warm = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint32_t c = read_pixel(p, x, y);
            if (y < H / 4) sky += luma(c);
            if (y >= H * 3 / 4) ground += luma(c);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (r > 200 && g > 130 && b < 140) ++warm;  // lamplight and windows
        }
    sky /= double(W) * (H / 4);
    ground /= double(W) * (H / 4);
    EXPECT_LT(sky, 70) << "the sky should be night dark";
    EXPECT_GT(ground, 120) << "the near ground should be moonlit snow";
    EXPECT_GT(warm, 1500) << "warm lit windows and lamps";
}

// ---- The matte -----------------------------------------------------------------

TEST(AssetsMatte, HoldsOnlyZeroAndFullRed) {
    const pixmap& m = load(asset_files::matte);
    ASSERT_EQ(m.width, W);
    std::set<std::uint32_t> values;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) values.insert(red(m, x, y));
    EXPECT_EQ(values, (std::set<std::uint32_t>{0, 255}));
}

TEST(AssetsMatte, BlocksASensibleShareOnlyBelowTheSky) {
    const pixmap& m = load(asset_files::matte);
    ASSERT_EQ(m.width, W);
    long blocked = 0, sky = 0, bottom = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (red(m, x, y) <= 192) continue;
            ++blocked;
            if (y < 240) ++sky;
            if (y == H - 1) ++bottom;
        }
    const double share = double(blocked) / (W * H);
    // Roofs, ledges, sills, branches, fences and lamps are thin bands; the
    // near ground is broad. Between them a tenth or so of the display.
    EXPECT_GE(share, 0.05);
    EXPECT_LE(share, 0.30);
    EXPECT_EQ(sky, 0) << "nothing in the upper sky catches snow";
    EXPECT_GE(bottom, W * 9 / 10) << "the near ground catches snow across the display";
}

TEST(AssetsMatte, BandsAreThickEnoughToCatchFlakes) {
    // A flake falls 0.5..2 px a frame and settles on a blocked cell with
    // probability 0.2 a frame: a 1 or 2 px line lets nearly all through.
    const pixmap& m = load(asset_files::matte);
    ASSERT_EQ(m.width, W);
    long in_thin = 0, total = 0;
    for (int x = 0; x < W; ++x) {
        int run = 0;
        for (int y = 0; y <= H; ++y) {
            if (y < H && red(m, x, y) > 192) {
                ++run;
                continue;
            }
            total += run;
            if (run > 0 && run < 3) in_thin += run;
            run = 0;
        }
    }
    ASSERT_GT(total, 0);
    EXPECT_LT(double(in_thin) / total, 0.02) << in_thin << " of " << total << " blocked pixels in runs under 3 px";
}

TEST(AssetsMatte, LiesOnTheSnowOfThePicture) {
    // The matte and the picture come from one scene description: above the
    // near ground, blocked cells sit on painted snow (bright, and grey as
    // the settled snow the program paints). A matte off by a dozen pixels
    // lands on walls and sky and fails this.
    const pixmap& m = load(asset_files::matte);
    const pixmap& p = load(asset_files::picture);
    ASSERT_EQ(m.width, W);
    ASSERT_EQ(p.width, W);
    long blocked = 0, on_snow = 0;
    for (int y = 0; y < 690; ++y)
        for (int x = 0; x < W; ++x) {
            if (red(m, x, y) <= 192) continue;
            ++blocked;
            const std::uint32_t c = read_pixel(p, x, y);
            const int r = int((c >> 16) & 0xFF), b = int(c & 0xFF);
            if (luma(c) > 140 && std::abs(r - b) <= 20) ++on_snow;
        }
    ASSERT_GT(blocked, 0);
    EXPECT_GT(double(on_snow) / blocked, 0.75) << on_snow << " of " << blocked;
}

// ---- The flakes ----------------------------------------------------------------

TEST(AssetsFlakes, AreFourDistinctSoftFlakes) {
    const pixmap& s = load(asset_files::sprites);
    ASSERT_EQ(s.width, 12);
    ASSERT_EQ(s.height, 3);
    ASSERT_EQ(s.channels, 4) << "the flakes carry soft alpha edges";
    std::vector<std::vector<std::uint32_t>> flakes(4);
    bool soft = false;
    for (int f = 0; f < 4; ++f) {
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                const std::uint32_t c = read_pixel(s, f * 3 + x, y);
                flakes[f].push_back(c);
                const std::uint32_t a = c >> 24;
                if (a > 0 && a < 255) soft = true;
            }
        const std::uint32_t centre = flakes[f][4];
        EXPECT_EQ(centre >> 24, 255u) << "flake " << f << " has a solid centre";
        EXPECT_GE(luma(centre), 220) << "flake " << f << " is white";
        for (int g = 0; g < f; ++g) EXPECT_NE(flakes[f], flakes[g]) << "flakes " << g << " and " << f;
    }
    EXPECT_TRUE(soft);
}

// ---- The tune ------------------------------------------------------------------

const pcm& tune() {
    static const pcm t = [] {
        auto r = decode_ogg_file(tune_path);
        if (!r) ADD_FAILURE() << tune_path << ": " << r.error;
        return r ? *r : pcm{};
    }();
    return t;
}

double rms_dbfs(const pcm& t, std::size_t first_frame, std::size_t frames) {
    double sum = 0;
    const std::size_t n = frames * t.channels;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = t.samples[first_frame * t.channels + i] / 32768.0;
        sum += v * v;
    }
    return 10 * std::log10(sum / n + 1e-30);
}

TEST(AssetsTune, IsAStereoLoopOfTwoToThreeMinutes) {
    const pcm& t = tune();
    EXPECT_EQ(t.rate, 44100);
    EXPECT_EQ(t.channels, 2);
    const double seconds = double(t.frames()) / 44100;
    EXPECT_GE(seconds, 120);
    EXPECT_LE(seconds, 180);
    // The loop length the score sets, to the sample: the encoder added no
    // padding and cut nothing.
    EXPECT_EQ(t.frames(), 5739671u);
}

TEST(AssetsTune, FlowsFromItsEndIntoItsStartWithoutAClick) {
    const pcm& t = tune();
    ASSERT_EQ(t.channels, 2);
    const std::size_t n = t.frames();
    ASSERT_GT(n, 44100u);
    for (int c = 0; c < 2; ++c) {
        auto s = [&](std::size_t i) { return int(t.samples[i * 2 + c]); };
        // The largest step between neighbours around the seam, on both sides.
        int local = 0;
        for (std::size_t i = n - 1024; i + 1 < n; ++i) local = std::max(local, std::abs(s(i + 1) - s(i)));
        for (std::size_t i = 0; i < 1024; ++i) local = std::max(local, std::abs(s(i + 1) - s(i)));
        const int seam = std::abs(s(0) - s(n - 1));
        EXPECT_LE(seam, local) << "channel " << c << ": the jump from the last sample to the first";
        EXPECT_GT(local, 8) << "channel " << c << ": the music is still sounding at the seam";
    }
    // No silence at either end: the last chord rings on into the start.
    EXPECT_GT(rms_dbfs(t, 0, 11025), -55.0);
    EXPECT_GT(rms_dbfs(t, n - 11025, 11025), -55.0);
}

TEST(AssetsTune, PeaksNearMinusOneDecibelWithASensibleLoudness) {
    const pcm& t = tune();
    ASSERT_FALSE(t.samples.empty());
    int peak = 0;
    for (std::int16_t v : t.samples) peak = std::max(peak, std::abs(int(v)));
    const double peak_db = 20 * std::log10(peak / 32768.0);
    EXPECT_GE(peak_db, -2.0);
    EXPECT_LE(peak_db, -0.3);
    const double rms = rms_dbfs(t, 0, t.frames());
    // A solo piano, quiet verses and a fuller chorale.
    EXPECT_GE(rms, -32.0);
    EXPECT_LE(rms, -16.0);
}

// The share of the tune's energy above `hz`, in dB: the mixed-down signal
// through a fourth-order Butterworth high-pass (two biquads).
double energy_above_db(const pcm& t, double hz) {
    const double pi = 3.14159265358979323846;
    const double w = 2 * pi * hz / t.rate;
    struct biquad {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double step(double x) {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    };
    std::vector<biquad> stages;
    for (double q : {0.54119610, 1.30656296}) {
        const double alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
        stages.push_back({(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0});
    }
    double all = 0, high = 0;
    for (std::size_t i = 0; i < t.frames(); ++i) {
        double x = 0;
        for (int c = 0; c < t.channels; ++c) x += t.samples[i * t.channels + c];
        x /= 32768.0 * t.channels;
        double y = x;
        for (biquad& b : stages) y = b.step(y);
        all += x * x;
        high += y * y;
    }
    return 10 * std::log10(high / (all + 1e-30) + 1e-30);
}

TEST(AssetsTune, ItsHighestOctavesCarrySound) {
    // A piano's hammers and the upper partials of its strings, heard close
    // enough: a dull piano, or one heard through a wall, has next to
    // nothing up there.
    const pcm& t = tune();
    ASSERT_FALSE(t.samples.empty());
    // (A General MIDI piano rendered dull measured -38 and -69 dB here.)
    EXPECT_GT(energy_above_db(t, 4000), -33.0);
    EXPECT_GT(energy_above_db(t, 10000), -64.0);
}

}  // namespace
}  // namespace snow
