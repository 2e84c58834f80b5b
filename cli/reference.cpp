#include "cli/reference.h"

#include "cli/options.h"
#include "cli/tool_words.h"
#include "link/choose_port.h"
#include "link/midi_api.h"
#include "link/sysex_data.h"

#include <algorithm>

namespace qdlink {

namespace {

const char* argumentText(SecondArgument argument)
{
    switch (argument) {
    case SecondArgument::FileName:
        return " FILE";
    case SecondArgument::Delay:
        return " [DELAY]";
    case SecondArgument::None:
        break;
    }
    return "";
}

constexpr std::size_t termWidth = 18;

void appendSection(std::string& text, const char* title, const std::vector<ReferenceEntry>& entries)
{
    text += title;
    text += '\n';
    for (const ReferenceEntry& entry : entries) {
        std::string term = "  " + entry.term;
        term.resize(std::max(term.size() + 1, termWidth), ' ');
        text += term + entry.text + '\n';
    }
    text += '\n';
}

} // namespace

const FileKindEntry fileKindEntries[] = {
    {0xC9, "Game Boy ROM image"},
    {0x2E, "Game Boy Advance ROM image (multiboot upload)"},
    {0x24, "song bank of quindrel 2.x"},
    {0xAB, "song bank of quindrel 1.6"},
};
const std::size_t fileKindCount = sizeof fileKindEntries / sizeof fileKindEntries[0];

std::vector<ReferenceEntry> wordEntries()
{
    std::vector<ReferenceEntry> entries;
    for (std::size_t i = 0; i < optionCount; ++i) {
        entries.push_back({std::string(optionTable[i].word) + argumentText(optionTable[i].argument),
                           optionTable[i].summary});
    }
    for (std::size_t i = 0; i < toolWordCount; ++i) {
        const ToolWord& word = toolWordTable[i];
        entries.push_back({word.otherWord != nullptr ? std::string(word.word) + ", " + word.otherWord : word.word,
                           word.summary});
    }
    return entries;
}

std::vector<ReferenceEntry> environmentEntries()
{
    return {
        {portVariable, "open the first port whose name contains it (any case)"},
        {midiApiVariable, "MIDI back end: " + compiledMidiApiNames() + " (default: " + defaultMidiApiText() + ")"},
    };
}

std::vector<ReferenceEntry> exitStatusEntries()
{
    return {
        {"0", "the job succeeded, or the usage text was shown"},
        {"1", "the job failed, or a direction has no MIDI port"},
        {"2", "a word that runs no job, or an unknown QDLINK_MIDI_API"},
        {"130", "cancelled with Ctrl-C"},
    };
}

std::vector<ReferenceEntry> fileKindReferenceEntries()
{
    std::vector<ReferenceEntry> kinds;
    for (std::size_t i = 0; i < fileKindCount; ++i) {
        kinds.push_back({hexByte(fileKindEntries[i].firstByte), fileKindEntries[i].kind});
    }
    kinds.push_back({"other", otherFileKind});
    return kinds;
}

std::string referenceText()
{
    std::string text;
    appendSection(text, "Words:", wordEntries());
    appendSection(text, "Files sent, by their first byte:", fileKindReferenceEntries());
    appendSection(text, "Environment:", environmentEntries());
    appendSection(text, "Exit status:", exitStatusEntries());
    return text;
}

} // namespace qdlink
