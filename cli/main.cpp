// qdlink: connects the PC through a MIDI interface to a Game Boy or Game Boy
// Advance running quindrel. One option word, one job per run.
#include "cli/options.h"
#include "cli/port_prompt.h"
#include "cli/tool_words.h"
#include "cli/usage.h"
#include "link/midi_api.h"
#include "link/midi_link.h"
#include "transfer/console_output.h"

namespace qdlink {
namespace {

void reportError()
{
    writeLine("error");
}

// Creates and configures both port objects; false after a library failure.
bool setUpPorts()
{
    try {
        createPorts(*qdlink::midiApi());
        return true;
    } catch (RtMidiError&) {
        reportError();
        return false;
    }
}

enum class PortChoice { BothOpen, NoPort, Failed };

PortChoice choosePorts()
{
    try {
        if (!choosePort(midiIn) || !choosePort(midiOut)) {
            return PortChoice::NoPort;
        }
        return PortChoice::BothOpen;
    } catch (RtMidiError&) {
        reportError();
        return PortChoice::Failed;
    }
}

// Runs the job of the option word. A library failure during the job ends it
// with "error"; the ports are still torn down by the caller.
void runOption(int argc, const char* const* argv)
{
    try {
        dispatchOption(argc, argv);
    } catch (RtMidiError&) {
        reportError();
    }
}

} // namespace
} // namespace qdlink

int main(int argc, char** argv)
{
    using namespace qdlink;
    if (const std::optional<int> status = runBeforeSetUp(argc, argv)) {
        return *status;
    }
    if (setUpPorts()) {
        const PortChoice choice = choosePorts();
        if (choice != PortChoice::NoPort) {
            if (argc < 2) {
                printUsage();
            } else {
                // Without both ports open no job can reach the handheld.
                if (choice == PortChoice::BothOpen) {
                    runOption(argc, argv);
                }
                writeLine("");
            }
        }
    }
    deletePorts();
    return 0;
}
