/*
 * Keeps the printed reference in step with the tables that the program works from, and checks how
 * MIDI back ends are looked up by name. The expected values come from the option table, the
 * payload classifier and RtMidi's own list of compiled back ends, so a change in one of them
 * without the other fails here.
 */
#include "cli/options.h"
#include "transfer/payload.h"
#include "cli/reference.h"
#include "cli/tool_words.h"
#include "link/midi_api.h"

#include <gtest/gtest.h>

#include <cctype>

TEST(Reference, NamesEachKindByTheFirstByteThatTheSendCommandDispatchesOn)
{
    using qdlink::PayloadKind;
    const PayloadKind kinds[] = {PayloadKind::GameBoyRom, PayloadKind::GbaRom, PayloadKind::Bank2x,
                                 PayloadKind::Bank16};
    // Equal sizes make the shared index below valid for both arrays; fileKinds must keep the order
    // of kinds.
    ASSERT_EQ(std::size(qdlink::fileKinds), std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(qdlink::payloadKindOf(qdlink::fileKinds[i].firstByte), kinds[i]) << qdlink::fileKinds[i].name;
    }
}

TEST(Reference, HasOneLineForEveryWordThatTheProgramTakes)
{
    const std::vector<qdlink::ReferenceEntry> entries = qdlink::wordEntries();
    ASSERT_EQ(entries.size(), qdlink::optionCount + qdlink::toolWordCount);
    const std::string text = qdlink::referenceText();
    for (std::size_t i = 0; i < qdlink::optionCount; ++i) {
        // rfind with position 0 matches only at the start, so a term may go on after its word, for
        // instance with arguments.
        EXPECT_EQ(entries[i].term.rfind(qdlink::optionTable[i].word, 0), 0U) << entries[i].term;
    }
    // Entries list the option table first and the tool words after it, which makes this the second
    // tool word.
    EXPECT_EQ(entries[qdlink::optionCount + 1].term, "--help, -h");
    for (const qdlink::ReferenceEntry& entry : entries) {
        EXPECT_NE(text.find("  " + entry.term), std::string::npos) << entry.term;
    }
}

TEST(Reference, KeepsEveryLineWithinEightyColumns)
{
    const std::string text = qdlink::referenceText();
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        // The newline is not counted, so a line may hold at most 79 characters.
        EXPECT_LT(end - start, 80U) << text.substr(start, end - start);
        start = end + 1;
    }
}

TEST(MidiApiName, IsRtMidisShortNameOfACompiledBackEndInAnyCase)
{
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    ASSERT_FALSE(compiled.empty());
    for (const RtMidi::Api api : compiled) {
        std::string upperCase = RtMidi::getApiName(api);
        for (char& c : upperCase) {
            // toupper is undefined for negative values, hence the cast through unsigned char.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(qdlink::compiledMidiApiNamed(RtMidi::getApiName(api)), api);
        EXPECT_EQ(qdlink::compiledMidiApiNamed(upperCase), api);
    }
    // RtMidi has this name for its automatic choice, but that is not a compiled back end, so the
    // lookup refuses it.
    EXPECT_EQ(qdlink::compiledMidiApiNamed("unspecified"), std::nullopt);
    EXPECT_EQ(qdlink::compiledMidiApiNamed(""), std::nullopt);
    EXPECT_EQ(qdlink::compiledMidiApiNamed("jack2"), std::nullopt);
#ifdef __linux__
    EXPECT_EQ(qdlink::compiledMidiApiNamed("winmm"), std::nullopt);
#endif
}

TEST(MidiApisToTry, AreTheChosenOneAloneOrEveryCompiledOneForRtMidisOwnChoice)
{
    EXPECT_EQ(qdlink::midiApisToTry(RtMidi::UNIX_JACK), std::vector<RtMidi::Api>{RtMidi::UNIX_JACK});
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    // Vector equality includes the order, so RtMidi's own order of preference is kept.
    EXPECT_EQ(qdlink::midiApisToTry(RtMidi::UNSPECIFIED), compiled);
}
