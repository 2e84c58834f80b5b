/*
 * Checks how the command line's delay becomes one byte, and that the option table has no repeated
 * word. The text conversion is tested apart from the rule that decides, by argument count, whether
 * a given delay or the default is used.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

using namespace qdlink;

struct DelayCase {
    const char* text;
    std::uint8_t expected;
};

void PrintTo(const DelayCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class DelayText : public testing::TestWithParam<DelayCase> {};

TEST_P(DelayText, IsReadAsCReadsADecimalThenCutToEightBits)
{
    EXPECT_EQ(parseDelay(GetParam().text), GetParam().expected);
}

// Only the low eight bits survive: 300 becomes 44, and -256 becomes 0 because its low byte is
// zero. Text without leading digits counts as 0, not as an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelayText,
    testing::Values(DelayCase{"30", 30}, DelayCase{"300", 300 & 0xFF}, DelayCase{"-1", 0xFF}, DelayCase{"abc", 0},
                    DelayCase{"12abc", 12}, DelayCase{"  +16", 16}, DelayCase{"", 0}, DelayCase{"-256", 0},
                    // strtol saturates: LONG_MAX ends in 0xFF, LONG_MIN in 0x00
                    DelayCase{"99999999999999999999999", 0xFF}, DelayCase{"-99999999999999999999999", 0x00}));

TEST(DelayArguments, DefaultTo26UnlessExactlyOneValueFollowsTheWord)
{
    // The counts passed below include the program name, so exactly one value means a count of 3.
    const char* alone[] = {"qdlink", "-midi"};
    const char* one[] = {"qdlink", "-midi", "30"};
    const char* two[] = {"qdlink", "-midi", "30", "40"};
    EXPECT_EQ(delayFromArguments(2, alone), 26);
    EXPECT_EQ(delayFromArguments(3, one), 30);
    EXPECT_EQ(delayFromArguments(4, two), 26);
}

// Every row whose word matches runs its job, so a word in two rows would
// run two jobs.
TEST(OptionTable, HoldsEachWordOnceSoThatAWordRunsOneJob)
{
    // With fewer than two rows the search for duplicates would pass without comparing anything.
    ASSERT_GT(optionCount, 1u);
    std::set<std::string> words;
    for (std::size_t i = 0; i < optionCount; ++i) {
        EXPECT_TRUE(words.insert(optionTable[i].word).second) << optionTable[i].word << " is in two rows";
    }
}
