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

void deletePortObjects()
{
    delete midiOut;
    midiOut = nullptr;
    delete midiIn;
    midiIn = nullptr;
}

} // namespace

void createPorts(RtMidi::Api api)
{
    // RtMidi's own choice raises at the first back end that cannot be set up
    // (ALSA without a sequencer) and never reaches the next one. Trying each
    // compiled back end here skips those; like RtMidi, it takes the first
    // one that offers an input port, else the last one that could be set up.
    const std::vector<RtMidi::Api> apis = midiApisToTry(api);
    for (std::size_t i = 0; i < apis.size(); ++i) {
        const bool last = i + 1 == apis.size();
        try {
            midiOut = new RtMidiOut(apis[i], "RtMidi Output Client");
            midiIn = new RtMidiIn(apis[i], "RtMidi Input Client", inputQueueLimit);
        } catch (RtMidiError&) {
            deletePortObjects();
            if (last) {
                throw;
            }
            continue;
        }
        if (last || midiIn->getPortCount() > 0) {
            break;
        }
        deletePortObjects();
    }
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
    deletePortObjects();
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
