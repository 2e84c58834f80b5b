#include "cli/delay_check.h"
#include "link/sysex_data.h"
#include "transfer/console_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qdlink;

TEST(RecommendedDelay, IsAWholeNumberFromSixteenToFifty)
{
    for (const char* text : {"16", "26", "50", "016", "000000030"}) {
        EXPECT_TRUE(isRecommendedDelay(text)) << text;
    }
    for (const char* text : {"15", "51", "0", "", "abc", "12abc", "30 ", " 30", "+30", "-20", "3e1", "30.0",
                             "0000000030"}) {
        EXPECT_FALSE(isRecommendedDelay(text)) << '"' << text << '"';
    }
}

struct DelayArgumentCase {
    std::vector<const char*> argv;
    std::optional<int> status; // 2: refused before anything is sent
    std::string errors;
};

void PrintTo(const DelayArgumentCase& c, std::ostream* os)
{
    for (const char* argument : c.argv) {
        *os << argument << ' ';
    }
}

class DelayArgument : public testing::TestWithParam<DelayArgumentCase> {};

TEST_P(DelayArgument, RefusesAStatusByteAndWarnsOutsideTheRecommendedRange)
{
    const DelayArgumentCase& c = GetParam();
    testing::internal::CaptureStderr();
    const std::optional<int> status = checkDelayArgument(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors);
    EXPECT_EQ(status, c.status);
}

const std::string refusal = ", which MIDI does not allow inside a SysEx message; give a delay from 16 to 50\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DelayArgument,
    testing::Values(
        DelayArgumentCase{{"qdlink", "-midi", "30"}, std::nullopt, ""},
        DelayArgumentCase{{"qdlink", "-midi"}, std::nullopt, ""},
        DelayArgumentCase{{"qdlink", "-midi", "255", "40"}, std::nullopt, ""}, // the default, 26
        DelayArgumentCase{{"qdlink", "-send", "255"}, std::nullopt, ""},
        DelayArgumentCase{{"qdlink", "-midi", "300"}, std::nullopt,
                          "warning: -midi 300 is not a whole number from 16 to 50; the delay byte sent is 0x2C (44)\n"},
        DelayArgumentCase{{"qdlink", "-MIDI", "abc"}, std::nullopt,
                          "warning: -MIDI abc is not a whole number from 16 to 50; the delay byte sent is 0x00 (0)\n"},
        DelayArgumentCase{{"qdlink", "-midi", "127"}, std::nullopt,
                          "warning: -midi 127 is not a whole number from 16 to 50; the delay byte sent is 0x7F (127)\n"},
        DelayArgumentCase{{"qdlink", "-midi", "-1"}, 2, "-midi -1: the delay byte would be 0xFF (255)" + refusal},
        DelayArgumentCase{{"qdlink", "-midi", "128"}, 2, "-midi 128: the delay byte would be 0x80 (128)" + refusal},
        DelayArgumentCase{{"qdlink", "-MIDI", "200"}, 2, "-MIDI 200: the delay byte would be 0xC8 (200)" + refusal},
        // strtol saturates at LONG_MAX, whose low byte is 0xFF
        DelayArgumentCase{{"qdlink", "-midi", "99999999999"}, 2,
                          "-midi 99999999999: the delay byte would be 0xFF (255)" + refusal}));

TEST(ShownArgument, CutsALongWordToSixtyFourCharacters)
{
    EXPECT_EQ(shownArgument(std::string(64, 'x')), std::string(64, 'x'));
    EXPECT_EQ(shownArgument(std::string(131071, 'x')), std::string(61, 'x') + "...");
    // Never through a character of two bytes (U+00E9 is C3 A9).
    const std::string before = std::string(59, 'x') + "\xC3\xA9" + std::string(10, 'y');
    EXPECT_EQ(shownArgument(before), std::string(59, 'x') + "\xC3\xA9...");
    const std::string across = std::string(60, 'x') + "\xC3\xA9" + std::string(10, 'y');
    EXPECT_EQ(shownArgument(across), std::string(60, 'x') + "...");
}

TEST(StatusByteInsideSysex, FindsTheFirstByteOfEightyOrMoreBetweenStartAndEnd)
{
    using Bytes = std::vector<unsigned char>;
    EXPECT_EQ(statusByteInsideSysex(Bytes{0xF0, 0x7E, 0x4E, 0x07, 0x01, 0x00, 0x51, 0x55, 0x49, 0x6D, 0x7F, 0x00,
                                          0xF7}),
              std::nullopt);
    EXPECT_EQ(statusByteInsideSysex(Bytes{0xF0, 0x7E, 0x4E, 0x07, 0x01, 0x00, 0x51, 0x55, 0x49, 0x6D, 0xFF, 0x00,
                                          0xF7}),
              std::optional<std::size_t>(10));
    EXPECT_EQ(statusByteInsideSysex(Bytes{0xF0, 0x80, 0xF7}), std::optional<std::size_t>(1));
    EXPECT_EQ(statusByteInsideSysex(Bytes{0xF0, 0x01, 0xF7, 0x02, 0xF7}), std::optional<std::size_t>(2));
    EXPECT_EQ(statusByteInsideSysex(Bytes{0xF0, 0x01, 0x02}), std::nullopt);
    EXPECT_EQ(statusByteInsideSysex(Bytes{0xF0, 0x01, 0xFF}), std::optional<std::size_t>(2));
    EXPECT_EQ(statusByteInsideSysex(Bytes{0xF0, 0xF7}), std::nullopt);
    // Not SysEx: a note on is not looked at.
    EXPECT_EQ(statusByteInsideSysex(Bytes{0x90, 0x40, 0x7F}), std::nullopt);
    EXPECT_EQ(statusByteInsideSysex(Bytes{}), std::nullopt);
}
