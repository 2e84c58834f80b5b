#include "tests/support/test_back_end.h"

#include "link/midi_api.h"

#include <cstdlib>

namespace {

constexpr char handheldVariable[] = "QDLINK_TEST_HANDHELD";
constexpr char wireSpeedVariable[] = "QDLINK_TEST_WIRE_SPEED";
constexpr char farPortVariable[] = "QDLINK_TEST_FAR_PORT";
constexpr char cableVariable[] = "QDLINK_TEST_CABLE";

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
    if (!sim::parseBackEnd(handheld, backEnd.handheld, backEnd.rawDevice)) {
        error = std::string(handheldVariable) + "=" + handheld + ": expected jack, alsa or raw:DEVICE";
        return false;
    }
    const std::string wireSpeed = variable(wireSpeedVariable);
    if (wireSpeed != "" && wireSpeed != "0" && wireSpeed != "1") {
        error = std::string(wireSpeedVariable) + "=" + wireSpeed + ": expected 0 or 1";
        return false;
    }
    backEnd.wireSpeed = wireSpeed == "1";
    backEnd.farClientName = variable(farPortVariable);
    backEnd.cableFile = variable(cableVariable);
    if ((!backEnd.farClientName.empty() || !backEnd.cableFile.empty()) &&
        backEnd.handheld != sim::HandheldBackEnd::RawMidi) {
        error = std::string(farPortVariable) + " and " + cableVariable + " go with " + handheldVariable + "=raw:DEVICE";
        return false;
    }
    return true;
}

void applyTestBackEnd(const TestBackEnd& backEnd, sim::HandheldConfig& config)
{
    config.backEnd = backEnd.handheld;
    config.rawDevice = backEnd.rawDevice;
    config.farClientName = backEnd.farClientName;
    config.wireSpeed = config.wireSpeed || backEnd.wireSpeed;
}
