// Whole numbers on the command line: plain digits in range, nothing else.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>

#include "scene/options.h"

namespace snow {
namespace {

// Feeds texts to parse_whole_number, each with a range, and compares the outcome with the number
// expected or with a refusal. The cases use two ranges, the frame rate's and zero up to the
// largest long, so a refusal for size can be told from one for form: "0" is refused in the first
// and taken in the second.
struct whole_range {
    long min, max;
};

struct number_case {
    const char* text;
    whole_range range;
    std::optional<long> value;  // nothing: refused
};

// GoogleTest finds this by the argument's type and uses it to show a case. The null text needs its
// own branch, since a std::string must not be built from a null pointer.
void PrintTo(const number_case& c, std::ostream* os) {
    *os << (c.text ? "'" + std::string(c.text) + "'" : std::string("null")) << " in [" << c.range.min << ", "
        << c.range.max << "]";
}

class WholeNumber : public testing::TestWithParam<number_case> {};

// The -1 lies outside both ranges, so it shows whether the parser wrote to v: a refusal has to
// leave it there, and a number taken has to replace it.
TEST_P(WholeNumber, Parse) {
    const number_case& c = GetParam();
    long v = -1;
    const bool taken = parse_whole_number(c.text, c.range.min, c.range.max, v);
    EXPECT_EQ(taken ? std::optional<long>(v) : std::nullopt, c.value);
    if (!taken) {
        EXPECT_EQ(v, -1) << "changed though refused";
    }
}

constexpr long most = std::numeric_limits<long>::max();
constexpr whole_range any{0, most};
constexpr whole_range fps_range{min_fps, max_fps};

// "007" gives 7, so leading zeros are allowed and the digits are read as decimal, while the "x" in
// "0x10" is refused like a stray letter.
INSTANTIATE_TEST_SUITE_P(Cases, WholeNumber,
                         testing::Values(
                             // The frame rate's range, at and beyond its ends.
                             number_case{"60", fps_range, 60}, number_case{"1", fps_range, 1},
                             number_case{"1000", fps_range, 1000}, number_case{"0", fps_range, std::nullopt},
                             number_case{"1001", fps_range, std::nullopt}, number_case{"0", any, 0},
                             number_case{"007", fps_range, 7},
                             // Nothing around the digits, and digits only.
                             number_case{" 5", fps_range, std::nullopt}, number_case{"5 ", fps_range, std::nullopt},
                             number_case{"+5", fps_range, std::nullopt}, number_case{"-5", any, std::nullopt},
                             number_case{"5x", fps_range, std::nullopt}, number_case{"x5", fps_range, std::nullopt},
                             number_case{"2.5", fps_range, std::nullopt}, number_case{"0x10", any, std::nullopt},
                             number_case{"", any, std::nullopt}, number_case{nullptr, any, std::nullopt},
                             // The largest long, and one past it.
                             number_case{"9223372036854775807", any, most},
                             number_case{"9223372036854775808", any, std::nullopt},
                             number_case{"99999999999999999999", any, std::nullopt}));

}  // namespace
}  // namespace snow
