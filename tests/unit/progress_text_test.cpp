#include "transfer/progress_text.h"

#include <gtest/gtest.h>

using namespace qdlink;

struct SentCase {
    std::uint32_t sentBytes;
    std::uint32_t totalBytes;
    const char* expected;
};

void PrintTo(const SentCase& c, std::ostream* os)
{
    *os << c.sentBytes << " of " << c.totalBytes << " bytes";
}

class SentFigures : public testing::TestWithParam<SentCase> {};

TEST_P(SentFigures, AreWholeKibRoundedDown)
{
    EXPECT_EQ(sentText(GetParam().sentBytes, GetParam().totalBytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SentFigures,
    testing::Values(SentCase{0, 0, "0k of 0k sent"}, SentCase{0, 1023, "0k of 0k sent"},
                    SentCase{0, 1500, "0k of 1k sent"}, SentCase{1024, 1500, "1k of 1k sent"},
                    SentCase{255 * 1024, 262144, "255k of 256k sent"},
                    SentCase{262144, 262144, "256k of 256k sent"}));

TEST(SavedFigure, IsWholeKibRoundedDown)
{
    EXPECT_EQ(savedText(0), "0k saved");
    EXPECT_EQ(savedText(1023), "0k saved");
    EXPECT_EQ(savedText(1024), "1k saved");
    EXPECT_EQ(savedText(2500), "2k saved");
}
