#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <set>
#include <thread>

#include "platform/sound.h"
#include "tests/fixtures.h"
#include "tests/fuzz/checksums.h"

namespace snow {
namespace {

// The tune thread decodes the rest in the background.
void wait_until_complete(const tune& t) {
    while (!t.complete()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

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
            re += v * std::cos(2 * M_PI * hz * double(i) / 44100),
                im += v * std::sin(2 * M_PI * hz * double(i) / 44100);
        }
        return std::hypot(re, im) / double(p->frames()) / 32768.0;
    };
    EXPECT_GT(power_at(0, 220), 0.05);  // front left
    EXPECT_LT(power_at(1, 220), 0.005);
    EXPECT_GT(power_at(1, 660), 0.05);  // front right
    EXPECT_LT(power_at(0, 660), 0.005);
    EXPECT_GT(power_at(0, 440), 0.03);  // centre on both
    EXPECT_GT(power_at(1, 440), 0.03);
    EXPECT_LT(power_at(0, 1320), 0.005);  // the LFE is left out
    EXPECT_LT(power_at(1, 1320), 0.005);
}

// Both decoders, the whole-file one and the one that plays while it
// decodes, refuse the same broken files at once, with a reason.
TEST(Tune, BrokenFilesAreRefusedByBothDecoders) {
    const std::string dir = fixtures::temp_dir();
    fixtures::write_ogg(dir + "/ok.ogg", 44100, 2, 0.5);
    const auto good = fixtures::read_bytes(dir + "/ok.ogg");
    std::vector<std::uint8_t> noise(3000);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 131 + 7);
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"noise", noise},
        {"one_repeated_byte", std::vector<std::uint8_t>(3000, 0x5A)},
        {"headers_only", {good.begin(), good.begin() + 200}},
    };
    for (const auto& [name, bytes] : cases) {
        auto p = decode_ogg(bytes.data(), bytes.size());
        EXPECT_FALSE(p) << name;
        EXPECT_FALSE(p.error.empty()) << name;
        auto t = open_tune(bytes);
        EXPECT_FALSE(t) << name;
        EXPECT_FALSE(t.error.empty()) << name;
    }
    EXPECT_EQ(decode_ogg_file(dir + "/missing.ogg").error, "No such file or directory");
    EXPECT_EQ(open_tune_file(dir + "/missing.ogg").error, "No such file or directory");
    EXPECT_FALSE(decode_ogg_file(dir));
    EXPECT_FALSE(open_tune_file(dir));
}

// A file cut short (a download that stopped) is the tune up to the last
// whole page before the cut: the same samples as the whole file's start.
// Cut before any whole page of sound, it holds none and is refused.
TEST(Tune, TruncatedStreamGivesTheSoundBeforeTheCut) {
    const std::string dir = fixtures::temp_dir();
    fixtures::write_ogg(dir + "/ok.ogg", 44100, 2, 8.0);
    auto bytes = fixtures::read_bytes(dir + "/ok.ogg");
    const auto whole = decode_ogg(bytes.data(), bytes.size());
    ASSERT_TRUE(whole) << whole.error;

    auto cut = bytes;
    cut.resize(bytes.size() * 2 / 3);
    auto p = decode_ogg(cut.data(), cut.size());
    ASSERT_TRUE(p) << p.error;
    EXPECT_GT(p->frames(), 8u * 44100u / 3u);
    ASSERT_LT(p->frames(), 8u * 44100u * 2u / 3u);
    const auto differ = std::mismatch(p->samples.begin(), p->samples.end(), whole->samples.begin());
    EXPECT_TRUE(differ.first == p->samples.end())
        << "differs at sample " << (differ.first - p->samples.begin()) << " of " << p->samples.size();

    // The headers and a part of the first page of sound.
    std::size_t at = 0, pages = 0;
    while (pages < 3)
        at = std::size_t(std::search(bytes.begin() + long(at) + 1, bytes.end(), "OggS", "OggS" + 4) - bytes.begin()),
        ++pages;
    cut.assign(bytes.begin(), bytes.begin() + long(at) - 100);
    p = decode_ogg(cut.data(), cut.size());
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error, "the tune holds no sound");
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
        wait_until_complete(music);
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

namespace snow {
namespace {

// ---- Chained streams -------------------------------------------------------------

using bytes = std::vector<std::uint8_t>;

bytes chain(std::initializer_list<bytes> links) {
    bytes out;
    for (const bytes& l : links) out.insert(out.end(), l.begin(), l.end());
    return out;
}

std::size_t page_count(const bytes& d) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 4 <= d.size(); ++i) n += std::memcmp(&d[i], "OggS", 4) == 0;
    return n;
}

std::vector<std::int16_t> samples_of(const bytes& link) {
    auto p = decode_ogg(link.data(), link.size());
    EXPECT_TRUE(p) << p.error;
    return p ? p->samples : std::vector<std::int16_t>{};
}

std::vector<std::int16_t> tune_samples(const tune& t) {
    wait_until_complete(t);
    std::vector<std::int16_t> out(t.ready());
    t.copy(0, out.size(), out.data());
    return out;
}

// A chain of links read by both decoders must give `want` at 44.1 kHz in
// stereo.
void expect_both_decoders_give(const bytes& file, const std::vector<std::int16_t>& want) {
    auto whole = decode_ogg(file.data(), file.size());
    ASSERT_TRUE(whole) << whole.error;
    EXPECT_EQ(whole->channels, 2);
    EXPECT_EQ(whole->rate, 44100);
    EXPECT_TRUE(whole->samples == want) << whole->samples.size() << " samples, not " << want.size();
    auto t = open_tune(file);
    ASSERT_TRUE(t) << t.error;
    EXPECT_TRUE(tune_samples(**t) == want);
}

// Links of 44.1 kHz stereo; the short one holds a single page of sound.
struct links {
    bytes single_page = fixtures::ogg_bytes(44100, 2, 0.05, 1);
    bytes half_second = fixtures::ogg_bytes(44100, 2, 0.5, 2);
    bytes second = fixtures::ogg_bytes(44100, 2, 1.0, 3);
    bytes another_second = fixtures::ogg_bytes(44100, 2, 1.0, 9);
};

// Every link is played, in order, each as it sounds on its own, whichever
// of the two decoders reads the file.
TEST(ChainedTune, EveryLinkPlaysInOrder) {
    const links l;
    ASSERT_EQ(page_count(l.single_page), 3u);  // identification, comments and setup, one page of sound
    const std::vector<std::pair<const char*, std::vector<const bytes*>>> cases = {
        {"single_page_first", {&l.single_page, &l.half_second}},
        {"single_page_between", {&l.half_second, &l.single_page, &l.second}},
        {"single_page_last", {&l.second, &l.single_page}},
        {"three_long", {&l.second, &l.half_second, &l.another_second}},
    };
    for (const auto& [name, parts] : cases) {
        SCOPED_TRACE(name);
        bytes file;
        std::vector<std::int16_t> want;
        for (const bytes* part : parts) {
            file.insert(file.end(), part->begin(), part->end());
            const auto s = samples_of(*part);
            want.insert(want.end(), s.begin(), s.end());
        }
        expect_both_decoders_give(file, want);
    }
}

// A link that changes the channel count or the rate ends the tune before
// it, in both decoders, whether it comes within the first quarter second
// or long after.
TEST(ChainedTune, EndsBeforeALinkThatChangesChannelsOrRate) {
    const links l;
    const bytes mono = fixtures::ogg_bytes(44100, 1, 0.5, 4);
    const bytes slower = fixtures::ogg_bytes(22050, 2, 0.5, 5);
    const std::vector<std::pair<const char*, std::vector<const bytes*>>> cases = {
        {"mono_after_a_page", {&l.single_page, &mono, &l.half_second}},
        {"slower_after_a_page", {&l.single_page, &slower}},
        {"mono_after_a_second", {&l.second, &mono}},
        {"slower_after_two_links", {&l.second, &l.half_second, &slower, &l.another_second}},
    };
    for (const auto& [name, parts] : cases) {
        SCOPED_TRACE(name);
        bytes file;
        std::vector<std::int16_t> want;
        bool same = true;
        for (const bytes* part : parts) {
            file.insert(file.end(), part->begin(), part->end());
            same = same && part != &mono && part != &slower;
            if (same) {
                const auto s = samples_of(*part);
                want.insert(want.end(), s.begin(), s.end());
            }
        }
        expect_both_decoders_give(file, want);
    }
}

// The tune that plays, the tune decoded in pieces (the page's) and the
// whole-file decode agree on every file: the same samples, or the same
// refusal.
TEST(ChainedTune, BothDecodersAgreeOnEveryFile) {
    const links l;
    std::vector<std::pair<std::string, bytes>> files;
    const std::string corpus = std::string(SNOWSCENE_SOURCE_DIR) + "/tests/fuzz/corpus/ogg";
    if (DIR* d = opendir(corpus.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') files.emplace_back(e->d_name, fixtures::read_bytes(corpus + "/" + e->d_name));
        }
        closedir(d);
    }
    ASSERT_GE(files.size(), 5u) << corpus;
    // A third link whose setup header is damaged.
    bytes broken_setup = fixtures::ogg_bytes(44100, 2, 0.5, 6);
    for (std::size_t i = 0; i + 3 < broken_setup.size(); ++i)
        if (std::memcmp(&broken_setup[i], "BCV", 3) == 0) {
            broken_setup[i] = 'X';
            break;
        }
    fuzz::mend_ogg(broken_setup);
    files.emplace_back("broken_third_link", chain({l.second, l.half_second, broken_setup}));
    files.emplace_back("broken_second_link_early", chain({l.single_page, broken_setup}));
    files.emplace_back("broken_first_link", broken_setup);
    files.emplace_back("mono_after_a_second", chain({l.second, fixtures::ogg_bytes(44100, 1, 0.5, 4)}));
    // Four seconds of sound in several pages: cut, and damaged (checksums
    // mended), three quarters of the way in.
    const bytes four = fixtures::ogg_bytes(44100, 2, 4.0, 10);
    ASSERT_GT(page_count(four), 4u);
    const std::size_t late = four.size() * 3 / 4;
    files.emplace_back("cut_late", bytes(four.begin(), four.begin() + long(late)));
    files.emplace_back("cut_late_then_a_link", chain({bytes(four.begin(), four.begin() + long(late)), l.half_second}));
    bytes garbled = four;
    for (std::size_t i = late; i < late + 64; ++i) garbled[i] ^= 0x5A;
    fuzz::mend_ogg(garbled);
    files.emplace_back("garbled_late", garbled);

    // Damage after the first sound ends the tune there; it is not refused.
    const std::set<std::string> must_play = {"broken_third_link", "broken_second_link_early", "mono_after_a_second",
                                             "cut_late",          "cut_late_then_a_link",     "garbled_late"};
    for (const auto& [name, file] : files) {
        auto whole = decode_ogg(file.data(), file.size());
        auto t = open_tune(file);
        auto pieces = tune_pieces::open(file);
        if (must_play.count(name)) {
            EXPECT_TRUE(whole) << name << ": " << whole.error;
        }
        if (!whole) {
            EXPECT_FALSE(t) << name << ": the whole decode says " << whole.error;
            EXPECT_EQ(t.error, whole.error) << name;
            EXPECT_FALSE(pieces) << name << ": the whole decode says " << whole.error;
            EXPECT_EQ(pieces.error, whole.error) << name;
            continue;
        }
        ASSERT_TRUE(pieces) << name << ": " << pieces.error;
        // Pieces of an odd size, across the decoder's own.
        while ((*pieces)->next(1000)) {
        }
        EXPECT_EQ((*pieces)->rate(), whole->rate) << name;
        EXPECT_EQ((*pieces)->channels(), whole->channels) << name;
        EXPECT_TRUE((*pieces)->samples() == whole->samples) << name;
        ASSERT_TRUE(t) << name << ": " << t.error;
        EXPECT_EQ((*t)->rate(), whole->rate) << name;
        EXPECT_EQ((*t)->channels(), whole->channels) << name;
        EXPECT_TRUE(tune_samples(**t) == whole->samples) << name;
    }
}

}  // namespace
}  // namespace snow

namespace snow {
namespace {

// ---- The looping playback ---------------------------------------------------------

// A tune of samples 1, 2, 3, ... of which `ready` are decoded (all of it
// when complete).
class fake_tune final : public tune {
public:
    fake_tune(std::size_t ready, bool complete) : ready_(ready), complete_(complete) {}
    int rate() const override { return 44100; }
    int channels() const override { return 1; }
    std::size_t ready() const override { return ready_; }
    bool complete() const override { return complete_; }
    void copy(std::size_t from, std::size_t count, std::int16_t* out) const override {
        EXPECT_LE(from + count, ready_) << "read past what is decoded";
        for (std::size_t i = 0; i < count; ++i) out[i] = std::int16_t(from + i + 1);
    }

private:
    std::size_t ready_;
    bool complete_;
};

struct loop_case {
    const char* name;
    std::size_t ready;
    bool complete;
    std::size_t pos, count;
    std::vector<std::int16_t> want;
    std::size_t pos_after;
};

void PrintTo(const loop_case& c, std::ostream* os) { *os << c.name; }

class PlayLoop : public ::testing::TestWithParam<loop_case> {};

TEST_P(PlayLoop, FillsWrapsAndWaitsInSilence) {
    const loop_case& c = GetParam();
    const fake_tune t(c.ready, c.complete);
    std::vector<std::int16_t> out(c.count, -7);
    EXPECT_EQ(play_loop_from(t, c.pos, out.data(), out.size()), c.pos_after);
    EXPECT_EQ(out, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayLoop,
    ::testing::Values(loop_case{"plays_on", 10, true, 2, 3, {3, 4, 5}, 5},
                      loop_case{"wraps_without_a_gap", 5, true, 3, 5, {4, 5, 1, 2, 3}, 3},
                      loop_case{"wraps_many_times_in_one_buffer", 2, true, 1, 7, {2, 1, 2, 1, 2, 1, 2}, 2},
                      loop_case{"ends_exactly_at_the_end", 4, true, 2, 2, {3, 4}, 4},
                      loop_case{"runs_dry_while_decoding", 4, false, 2, 5, {3, 4, 0, 0, 0}, 4},
                      loop_case{"dry_waits_where_it_is", 4, false, 4, 3, {0, 0, 0}, 4},
                      loop_case{"nothing_decoded_yet", 0, false, 0, 2, {0, 0}, 0},
                      loop_case{"an_empty_tune_is_silence", 0, true, 0, 3, {0, 0, 0}, 0}),
    [](const ::testing::TestParamInfo<loop_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace snow
