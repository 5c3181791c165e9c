#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

#include "platform/sound.h"
#include "tests/fixtures.h"

namespace snow {
namespace {

double rms(const pcm& p, int channel) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = std::size_t(channel); i < p.samples.size(); i += std::size_t(p.channels), ++n) {
        sum += double(p.samples[i]) * p.samples[i];
    }
    return std::sqrt(sum / double(n)) / 32768.0;
}

struct tune_case {
    const char* name;
    int rate, channels_in, channels_out;
};

void PrintTo(const tune_case& c, std::ostream* os) {
    *os << c.name << " (" << c.rate << " Hz, " << c.channels_in << " channels in, " << c.channels_out << " out)";
}

class Tune : public ::testing::TestWithParam<tune_case> {};

TEST_P(Tune, DecodesAtItsOwnRateAndChannels) {
    const tune_case& c = GetParam();
    const std::string path = fixtures::temp_dir() + "/t.ogg";
    fixtures::write_ogg(path, c.rate, c.channels_in, 1.0);
    auto p = decode_ogg_file(path);
    ASSERT_TRUE(p) << p.error;
    EXPECT_EQ(p->rate, c.rate);
    EXPECT_EQ(p->channels, c.channels_out);
    EXPECT_EQ(p->frames(), std::size_t(c.rate));  // exactly one second
    // A sine of amplitude 0.5 has an RMS of about 0.354.
    if (c.channels_in <= 2) {
        for (int ch = 0; ch < c.channels_out; ++ch) EXPECT_NEAR(rms(*p, ch), 0.354, 0.02) << ch;
    } else {
        // Mixed down: sound on both sides, not clipped.
        EXPECT_GT(rms(*p, 0), 0.1);
        EXPECT_GT(rms(*p, 1), 0.1);
        EXPECT_LT(rms(*p, 0), 0.6);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Tune,
                         ::testing::Values(tune_case{"stereo44k", 44100, 2, 2}, tune_case{"mono", 44100, 1, 1},
                                           tune_case{"stereo48k", 48000, 2, 2}, tune_case{"six", 44100, 6, 2},
                                           tune_case{"three", 22050, 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tune, SixChannelsAreMixedFromTheRightSides) {
    // Channel c carries a sine at 220 * (c + 1) Hz; left gets front-left,
    // centre and rear-left, right gets front-right, centre and rear-right.
    const std::string path = fixtures::temp_dir() + "/six.ogg";
    fixtures::write_ogg(path, 44100, 6, 1.0);
    auto p = decode_ogg_file(path);
    ASSERT_TRUE(p) << p.error;
    auto power_at = [&](int channel, double hz) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < p->frames(); ++i) {
            const double v = p->samples[i * 2 + std::size_t(channel)];
            re += v * std::cos(2 * M_PI * hz * double(i) / 44100), im += v * std::sin(2 * M_PI * hz * double(i) / 44100);
        }
        return std::hypot(re, im) / double(p->frames()) / 32768.0;
    };
    EXPECT_GT(power_at(0, 220), 0.05);   // front left
    EXPECT_LT(power_at(1, 220), 0.005);
    EXPECT_GT(power_at(1, 660), 0.05);   // front right
    EXPECT_LT(power_at(0, 660), 0.005);
    EXPECT_GT(power_at(0, 440), 0.03);   // centre on both
    EXPECT_GT(power_at(1, 440), 0.03);
    EXPECT_LT(power_at(0, 1320), 0.005);  // the LFE is left out
    EXPECT_LT(power_at(1, 1320), 0.005);
}

TEST(Tune, BrokenFilesAreRefused) {
    const std::string dir = fixtures::temp_dir();
    fixtures::write_ogg(dir + "/ok.ogg", 44100, 2, 0.5);
    const auto good = fixtures::read_bytes(dir + "/ok.ogg");
    std::vector<std::uint8_t> noise(3000);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 131 + 7);
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"noise", noise},
        {"headers_only", {good.begin(), good.begin() + 200}},
    };
    for (const auto& [name, bytes] : cases) {
        auto p = decode_ogg(bytes.data(), bytes.size());
        EXPECT_FALSE(p) << name;
        EXPECT_FALSE(p.error.empty()) << name;
    }
    EXPECT_FALSE(decode_ogg_file(dir + "/missing.ogg"));
    EXPECT_FALSE(decode_ogg_file(dir));
}

TEST(Tune, TruncatedStreamGivesWhatIsThereOrAnError) {
    const std::string dir = fixtures::temp_dir();
    fixtures::write_ogg(dir + "/ok.ogg", 44100, 2, 2.0);
    auto good = fixtures::read_bytes(dir + "/ok.ogg");
    good.resize(good.size() * 2 / 3);
    auto p = decode_ogg(good.data(), good.size());
    if (p) {
        EXPECT_GT(p->frames(), 0u);
        EXPECT_LT(p->frames(), 2u * 44100u);
    } else {
        EXPECT_FALSE(p.error.empty());
    }
}

}  // namespace
}  // namespace snow

namespace snow {
namespace {

// The tune that plays while it decodes holds exactly what decode_ogg gives.
TEST(StreamingTune, SameSamplesAsTheWholeDecode) {
    const std::string dir = fixtures::temp_dir();
    for (const auto& [rate, channels] : {std::pair{44100, 2}, {48000, 1}, {22050, 6}}) {
        const std::string path = dir + "/t" + std::to_string(channels) + ".ogg";
        fixtures::write_ogg(path, rate, channels, 3.0);
        auto whole = decode_ogg_file(path);
        ASSERT_TRUE(whole) << whole.error;
        auto t = open_tune_file(path);
        ASSERT_TRUE(t) << t.error;
        const tune& music = **t;
        EXPECT_EQ(music.rate(), rate);
        EXPECT_EQ(music.channels(), whole->channels);
        // At least the first quarter second is there at once.
        EXPECT_GE(music.ready(), std::size_t(rate) * std::size_t(music.channels()) / 4);
        music.wait();
        ASSERT_TRUE(music.complete());
        ASSERT_EQ(music.ready(), whole->samples.size());
        std::vector<std::int16_t> got(music.ready());
        music.copy(0, got.size(), got.data());
        EXPECT_EQ(got, whole->samples);
        // Pieces across the decoder's block boundaries read the same.
        ASSERT_GT(got.size(), 66000u);
        std::vector<std::int16_t> piece(std::min<std::size_t>(70000, got.size() - 65000));
        music.copy(65000, piece.size(), piece.data());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole->samples.begin() + 65000));
    }
}

TEST(StreamingTune, BrokenFilesFailAtOnce) {
    const std::string dir = fixtures::temp_dir();
    fixtures::write_ogg(dir + "/ok.ogg", 44100, 2, 0.5);
    auto good = fixtures::read_bytes(dir + "/ok.ogg");
    std::vector<std::uint8_t> noise(3000, 0x5A);
    EXPECT_FALSE(open_tune({}));
    EXPECT_FALSE(open_tune(noise));
    EXPECT_FALSE(open_tune({good.begin(), good.begin() + 200}));
    EXPECT_EQ(open_tune_file(dir + "/missing.ogg").error, "No such file or directory");
}

TEST(StreamingTune, DroppedWhileStillDecoding) {
    const std::string path = fixtures::temp_dir() + "/long.ogg";
    fixtures::write_ogg(path, 44100, 2, 60.0);
    for (int i = 0; i < 5; ++i) {
        auto t = open_tune_file(path);
        ASSERT_TRUE(t) << t.error;
        EXPECT_GT((*t)->ready(), 0u);
    }  // each is destroyed with its decoder running
}

}  // namespace
}  // namespace snow
