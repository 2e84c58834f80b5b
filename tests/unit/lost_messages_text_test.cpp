// How a receive words what it lost: how many, and where, for each place.
#include "transfer/lost_messages_text.h"

#include <gtest/gtest.h>

using namespace qdlink;

namespace {

const char* const sequencer = "in the ALSA sequencer";
const char* const driver = "in the MIDI driver";

struct LossCase {
    const char* name;
    std::size_t dropped; // by the full queue
    std::vector<LostMessages> lost;
    const char* expected;
};

void PrintTo(const LossCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

class LostMessagesText : public testing::TestWithParam<LossCase> {};

TEST_P(LostMessagesText, SaysHowManyWereLostAndWhere)
{
    EXPECT_EQ(lostMessagesText(GetParam().dropped, GetParam().lost), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostMessagesText,
    testing::Values(
        LossCase{"nothing", 0, {}, ""},
        LossCase{"dropped", 50, {}, "50 messages were lost in the full input queue"},
        LossCase{"oneDropped", 1, {}, "1 message was lost in the full input queue"},
        LossCase{"countUnknown", 0, {{sequencer, unknownLossCount}}, "some messages were lost in the ALSA sequencer"},
        // The same place found at two fetches is one place.
        LossCase{"onePlaceTwice", 0, {{driver, 2}, {driver, 3}}, "5 messages were lost in the MIDI driver"},
        LossCase{"knownThenUnknown",
                 0,
                 {{sequencer, 2}, {sequencer, unknownLossCount}},
                 "some messages were lost in the ALSA sequencer"},
        LossCase{"twoPlacesAndTheQueue",
                 50,
                 {{driver, 3}, {sequencer, 1}, {driver, 1}},
                 "55 messages were lost, 4 in the MIDI driver, 1 in the ALSA sequencer and 50 in the full input queue"},
        LossCase{"onePlaceUnknown",
                 2,
                 {{sequencer, unknownLossCount}},
                 "some messages were lost, some in the ALSA sequencer and 2 in the full input queue"}),
    [](const testing::TestParamInfo<LossCase>& test) { return test.param.name; });
