/*
 * Ties each back end's name, enum value and opening function together in one table. parseBackEnd
 * searches it by name to fill in a configuration, and openTransport searches it by enum value to
 * open the ports, so a row added there serves both.
 */
#include "sim/back_end.h"

#include "sim/handheld.h"
#include "sim/transport.h"

#include <stdexcept>

namespace sim {

// Each in the file of its transport.
std::unique_ptr<Transport> openJackTransport(const HandheldConfig& config, Handheld& handheld);
std::unique_ptr<Transport> openAlsaSequencerTransport(const HandheldConfig& config, Handheld& handheld);
std::unique_ptr<Transport> openRawMidiTransport(const HandheldConfig& config, Handheld& handheld);

namespace {

struct BackEndEntry {
    HandheldBackEnd backEnd;
    const char* name; // a prefix, followed by the device, where `takesDevice`
    bool takesDevice;
    std::unique_ptr<Transport> (*open)(const HandheldConfig& config, Handheld& handheld);
};

const BackEndEntry backEnds[] = {
    {HandheldBackEnd::Jack, "jack", false, openJackTransport},
    {HandheldBackEnd::AlsaSequencer, "alsa", false, openAlsaSequencerTransport},
    {HandheldBackEnd::RawMidi, "raw:", true, openRawMidiTransport},
};

} // namespace

bool parseBackEnd(const std::string& name, HandheldBackEnd& backEnd, std::string& rawDevice)
{
    for (const BackEndEntry& entry : backEnds) {
        const std::string entryName = entry.name;
        // A name without a device must match in full.
        if (!entry.takesDevice && name == entryName) {
            backEnd = entry.backEnd;
            return true;
        }
        // The name must be longer than the prefix, so "raw:" alone is refused, while
        // "raw:/dev/snd/midiC0D0" yields "/dev/snd/midiC0D0". rawDevice is written only here and
        // otherwise keeps its value.
        if (entry.takesDevice && name.size() > entryName.size() && name.compare(0, entryName.size(), entryName) == 0) {
            backEnd = entry.backEnd;
            rawDevice = name.substr(entryName.size());
            return true;
        }
    }
    return false;
}

std::unique_ptr<Transport> openTransport(const HandheldConfig& config, Handheld& handheld)
{
    for (const BackEndEntry& entry : backEnds) {
        if (entry.backEnd == config.backEnd) {
            return entry.open(config, handheld);
        }
    }
    // Reached when the configuration holds a value that has no row in the table.
    throw std::runtime_error("no such back end");
}

} // namespace sim
