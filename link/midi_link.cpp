#include "link/midi_link.h"

#include "link/midi_api.h"
#include "link/pause.h"

namespace qdlink {

RtMidiOut* midiOut = nullptr;
RtMidiIn* midiIn = nullptr;
std::vector<unsigned char> outMessage;
std::vector<unsigned char> inMessage;

// RtMidi's JACK back end frees port buffers in its destructor while its
// process callback may still run; one period (16 frames at 48 kHz) is far
// below this.
constexpr unsigned int teardownPauseMs = 20;

namespace {

void (*libraryErrorReport)(const std::string& text) = nullptr;
std::string lastLibraryText;
// The error that the library reported since the last send, if any.
bool libraryFailed = false;
RtMidiError::Type libraryFailure = RtMidiError::UNSPECIFIED;
std::string libraryFailureText;

} // namespace

void createPorts()
{
    midiOut = new RtMidiOut(midiApi(), "RtMidi Output Client");
    midiIn = new RtMidiIn(midiApi(), "RtMidi Input Client", inputQueueLimit);
    midiIn->ignoreTypes(/*midiSysex=*/false, /*midiTime=*/true, /*midiSense=*/true);
}

void deletePorts()
{
    if (midiOut != nullptr) {
        midiOut->closePort();
    }
    if (midiIn != nullptr) {
        midiIn->closePort();
    }
    if (midiOut != nullptr || midiIn != nullptr) {
        pauseMs(teardownPauseMs);
    }
    delete midiOut;
    midiOut = nullptr;
    delete midiIn;
    midiIn = nullptr;
}

void sendOutMessage()
{
    midiOut->sendMessage(&outMessage);
    outMessage.clear();
    if (libraryFailed) {
        libraryFailed = false;
        throw RtMidiError(libraryFailureText, libraryFailure);
    }
}

void fetchInMessage()
{
    midiIn->getMessage(&inMessage);
}

void onLibraryError(RtMidiError::Type type, const std::string& text, void*)
{
    // RtMidi itself shows these only in its debug builds.
    if (type == RtMidiError::DEBUG_WARNING) {
        return;
    }
    if (type != RtMidiError::WARNING) {
        libraryFailed = true;
        libraryFailure = type;
        libraryFailureText = text;
    }
    if (text != lastLibraryText && libraryErrorReport != nullptr) {
        lastLibraryText = text;
        libraryErrorReport(text);
    }
}

void watchLibraryErrors(void (*report)(const std::string& text))
{
    libraryErrorReport = report;
    midiOut->setErrorCallback(onLibraryError, nullptr);
    midiIn->setErrorCallback(onLibraryError, nullptr);
}

} // namespace qdlink
