#include "tests/support/test_back_end.h"

#include "link/midi_api.h"

#include <cstdlib>

namespace {

constexpr char handheldVariable[] = "QDLINK_TEST_HANDHELD";
constexpr char wireSpeedVariable[] = "QDLINK_TEST_WIRE_SPEED";
constexpr char rawPrefix[] = "raw:";

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

bool readTestBackEnd(TestBackEnd& backEnd, std::string& error)
{
    std::string handheld = variable(handheldVariable);
    if (handheld.empty()) {
        handheld = qdlink::midiApi() == RtMidi::UNIX_JACK ? "jack" : "alsa";
    }
    if (handheld == "jack") {
        backEnd.handheld = HandheldBackEnd::Jack;
    } else if (handheld == "alsa") {
        backEnd.handheld = HandheldBackEnd::AlsaSequencer;
    } else if (handheld.compare(0, sizeof rawPrefix - 1, rawPrefix) == 0 && handheld.size() > sizeof rawPrefix - 1) {
        backEnd.handheld = HandheldBackEnd::RawMidi;
        backEnd.rawDevice = handheld.substr(sizeof rawPrefix - 1);
    } else {
        error = std::string(handheldVariable) + "=" + handheld + ": expected jack, alsa or raw:DEVICE";
        return false;
    }
    const std::string wireSpeed = variable(wireSpeedVariable);
    if (wireSpeed != "" && wireSpeed != "0" && wireSpeed != "1") {
        error = std::string(wireSpeedVariable) + "=" + wireSpeed + ": expected 0 or 1";
        return false;
    }
    backEnd.wireSpeed = wireSpeed == "1";
    return true;
}

void applyTestBackEnd(const TestBackEnd& backEnd, HandheldConfig& config)
{
    config.backEnd = backEnd.handheld;
    config.rawDevice = backEnd.rawDevice;
    config.wireSpeed = config.wireSpeed || backEnd.wireSpeed;
}
