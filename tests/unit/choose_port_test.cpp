#include "link/choose_port.h"

#include <gtest/gtest.h>

using namespace qdlink;

TEST(DevicePortName, MatchesTheEightLettersExactlyAtTheStart)
{
    EXPECT_TRUE(isDevicePortName("quindrel"));
    EXPECT_TRUE(isDevicePortName("quindrel:out"));
    EXPECT_TRUE(isDevicePortName("quindrel-01:in"));
    EXPECT_FALSE(isDevicePortName("quindre"));
    EXPECT_FALSE(isDevicePortName("Quindrel:out"));
    EXPECT_FALSE(isDevicePortName("QUINDREL"));
    EXPECT_FALSE(isDevicePortName("my quindrel"));
    EXPECT_FALSE(isDevicePortName(""));
}

TEST(OwnPortName, IsAPortOfTheProgramsOwnClientsOnJackOrAlsa)
{
    EXPECT_TRUE(qdlink::isOwnPortName("RtMidi Input Client:RtMidi"));
    EXPECT_TRUE(qdlink::isOwnPortName("RtMidi Input Client:RtMidi 129:0"));
    EXPECT_TRUE(qdlink::isOwnPortName("RtMidi Output Client:RtMidi"));
    EXPECT_FALSE(qdlink::isOwnPortName("RtMidi Input Client"));
    EXPECT_FALSE(qdlink::isOwnPortName("Midi Through:Midi Through Port-0 14:0"));
    EXPECT_FALSE(qdlink::isOwnPortName("my RtMidi Input Client:RtMidi"));
}

TEST(ContainsIgnoringCase, FindsTheTextAnywhereInAnyCase)
{
    EXPECT_TRUE(qdlink::containsIgnoringCase("USB MIDI Interface:port 1", "midi int"));
    EXPECT_TRUE(qdlink::containsIgnoringCase("keyboard:out", "KEYBOARD:OUT"));
    EXPECT_TRUE(qdlink::containsIgnoringCase("keyboard:out", ""));
    EXPECT_FALSE(qdlink::containsIgnoringCase("key", "keyboard"));
    EXPECT_FALSE(qdlink::containsIgnoringCase("keyboard:out", "keyboard:in"));
}

namespace {

struct ChoiceCase {
    const char* name;
    std::vector<const char*> ports;
    const char* wanted;
    qdlink::ChoiceRule rule;
    std::size_t chosen;
};

void PrintTo(const ChoiceCase& choiceCase, std::ostream* stream)
{
    *stream << choiceCase.name;
}

class PortChoiceAmong : public testing::TestWithParam<ChoiceCase> {};

} // namespace

TEST_P(PortChoiceAmong, FollowsTheVariableThenTheHandheldsNameThenTheOnlyPort)
{
    std::vector<qdlink::OfferedPort> ports;
    unsigned int number = 3; // the library's numbers need not start at 0
    for (const char* name : GetParam().ports) {
        ports.push_back({number++, name});
    }
    const qdlink::PortSelection choice = qdlink::choosePortAmong(ports, GetParam().wanted);
    EXPECT_EQ(choice.rule, GetParam().rule);
    if (choice.rule != qdlink::ChoiceRule::NoPort && choice.rule != qdlink::ChoiceRule::NoMatch &&
        choice.rule != qdlink::ChoiceRule::Ask) {
        EXPECT_EQ(choice.chosen, GetParam().chosen);
    }
    ASSERT_EQ(choice.ports.size(), ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(choice.ports[i].number, ports[i].number);
        EXPECT_EQ(choice.ports[i].name, ports[i].name);
    }
}

using qdlink::ChoiceRule;

INSTANTIATE_TEST_SUITE_P(
    Cases, PortChoiceAmong,
    testing::Values(ChoiceCase{"none", {}, "", ChoiceRule::NoPort, 0},
                    ChoiceCase{"noneWithVariable", {}, "usb", ChoiceRule::NoPort, 0},
                    ChoiceCase{"onlyPort", {"interface:out"}, "", ChoiceRule::OnlyPort, 0},
                    ChoiceCase{"lastHandheldWins", {"quindrel:out", "keyboard:out", "quindrel-01:out"}, "",
                               ChoiceRule::DeviceName, 2},
                    ChoiceCase{"nameInOtherCaseAsks", {"Quindrel:out", "keyboard:out"}, "", ChoiceRule::Ask, 0},
                    ChoiceCase{"firstMatchOfVariable", {"a:out", "USB 1:out", "usb 2:out"}, "Usb",
                               ChoiceRule::Variable, 1},
                    ChoiceCase{"variableOverHandheld", {"quindrel:out", "keyboard:out"}, "board",
                               ChoiceRule::Variable, 1},
                    ChoiceCase{"variableOnOnlyPort", {"interface:out"}, "INTER", ChoiceRule::Variable, 0},
                    ChoiceCase{"variableMatchesNothing", {"quindrel:out", "keyboard:out"}, "drum",
                               ChoiceRule::NoMatch, 0},
                    ChoiceCase{"variableMissesOnlyPort", {"interface:out"}, "drum", ChoiceRule::NoMatch, 0}),
    [](const testing::TestParamInfo<ChoiceCase>& test) { return std::string(test.param.name); });
