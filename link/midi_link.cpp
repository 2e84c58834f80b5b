#include "link/midi_link.h"

#include "common/reports.h"
#include "link/alsa/alsa_overrun_watch.h"
#include "link/alsa/rawmidi_overruns.h"
#include "link/jack/jack_client.h"
#include "link/jack/jack_messages.h"
#include "link/message_trace.h"
#include "link/midi_api.h"
#include "link/midi_input.h"
#include "link/midi_output.h"
#include "link/sysex_data.h"
#ifdef _WIN32
#include "link/winmm/winmm_port_names.h"
#endif
#include "os/cancel.h"
#include "os/pause.h"
#include "os/port_lock.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>

namespace qdlink {

RtMidiOut* midiOut = nullptr;
RtMidiIn* midiIn = nullptr;
std::vector<unsigned char> outMessage;
std::vector<unsigned char> inMessage;
std::chrono::steady_clock::time_point inMessageArrival;
std::size_t droppedInMessages = 0;
std::vector<LostMessages> lostInMessages;
// What arrives on the input port, on its way to the program's thread
// (link/midi_input.h). Static, so that it exists before any port opens.
InputQueue inputQueue;

namespace {

// RtMidi's queue stays unused once the callback is set; its ring is
// allocated all the same.
constexpr unsigned int libraryQueueLimit = 100;

// Two hazards of RtMidi 5.0.0 on JACK (libjack 1.9.21) set the teardown's
// pauses:
// - closePort unregisters the port while its client is active, and libjack's
//   notification thread walks the client's port list without a lock when it
//   handles the latency notifications that follow every change of the
//   server's graph (a port opened or closed, by this program or another).
//   A port unregistered during such a walk crashes the program. So each port
//   is closed only once the notifications of the change before have passed.
// - The destructors free buffers that the process callback reads
//   (~MidiOutJack frees its ring buffer before it closes its client); a
//   closed port's callback returns at once, so the objects are deleted only
//   after the callbacks of the last close have passed.
// One JACK period (16 frames at 48 kHz) is 0.33 ms, far below this.
constexpr unsigned int teardownPauseMs = 20;

// Set once the port objects were set up on JACK without a server: the
// program has said so in one line (jack_messages.h), RtMidi's own warnings
// of it are not shown, and no port is listed.
bool jackServerMissing = false;

// What RtMidi writes on standard error while it sets up a JACK client
// without a server, once for each port object and again at each port count.
bool isJackServerWarning(const std::string& text)
{
    return text == "\nMidiInJack::initialize: JACK server not running?\n\n" ||
           text == "\nMidiOutJack::initialize: JACK server not running?\n\n";
}

// Holds what is written to std::cerr while it exists (RtMidi writes its
// warnings there before an error callback can be set), to be handed on by
// releaseHeldErrors. Only while the port objects are set up on JACK, when no
// other thread of the program writes there.
struct HeldErrors {
    std::stringstream text;
    std::streambuf* cerrBuffer = nullptr;

    explicit HeldErrors(bool hold) : cerrBuffer(hold ? std::cerr.rdbuf(text.rdbuf()) : nullptr) {}
    HeldErrors(const HeldErrors&) = delete;
    HeldErrors& operator=(const HeldErrors&) = delete;
    ~HeldErrors()
    {
        if (cerrBuffer != nullptr) {
            std::cerr.rdbuf(cerrBuffer);
            std::cerr << text.str();
        }
    }
};

// Writes what was held, without RtMidi's warnings of a missing JACK server
// when the program has said that in its own line.
void releaseHeldErrors(HeldErrors& held)
{
    if (held.cerrBuffer == nullptr) {
        return;
    }
    std::cerr.rdbuf(held.cerrBuffer);
    held.cerrBuffer = nullptr;
    // RtMidi writes each warning as a blank line, its text and an empty line.
    const std::string all = held.text.str();
    std::string kept;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find("\n\n", at + 1);
        const std::size_t next = end == std::string::npos ? all.size() : end + 2;
        const std::string piece = all.substr(at, next - at);
        if (!(jackServerMissing && isJackServerWarning(piece))) {
            kept += piece;
        }
        at = next;
    }
    std::cerr << kept;
}

std::string lastLibraryText;
// The error that the library reported since the last send, if any.
bool libraryFailed = false;
RtMidiError::Type libraryFailure = RtMidiError::UNSPECIFIED;
std::string libraryFailureText;
// Set while listPortNames reads a list.
bool listing = false;

// What RtMidi calls, on the program's thread, instead of writing its text
// on standard error and raising its exception.
void onLibraryError(RtMidiError::Type type, const std::string& text, void*)
{
    // RtMidi itself shows these only in its debug builds.
    if (type == RtMidiError::DEBUG_WARNING) {
        return;
    }
    // A port that went between the count and the name: listPortNames leaves
    // it out.
    if (listing && type == RtMidiError::WARNING) {
        return;
    }
    if (type != RtMidiError::WARNING) {
        libraryFailed = true;
        libraryFailure = type;
        libraryFailureText = text;
    }
    const auto report = installedReports().libraryText;
    if (text != lastLibraryText && report != nullptr) {
        lastLibraryText = text;
        report(text);
    }
}

// Set once the run has sent its first message.
bool firstMessageSent = false;

// Empties the input queue, tracing what it held; returns how many messages
// it held or dropped.
std::size_t discardQueued()
{
    std::size_t count = takeDroppedCount(inputQueue);
    std::vector<unsigned char> discarded;
    std::chrono::steady_clock::time_point arrival;
    for (;;) {
        takeMessage(inputQueue, discarded, arrival);
        if (discarded.empty()) {
            return count;
        }
        traceReceived(discarded, arrival);
        ++count;
    }
}

// What came in before the job's first message answers nothing of this job:
// a USB MIDI interface holds what the handheld sent while no program read
// it (an earlier run that ended while the handheld still sent, for
// instance) and hands it to the next program that opens its port. Dropped
// and counted, with what the queue had to drop meanwhile; what the system
// lost before the queue (a flood that overflowed the sequencer) is told as
// any loss is, but is none of the job's.
void dropInputFromBeforeTheJob()
{
    const std::size_t count = discardQueued();
    const Reports& reports = installedReports();
    if (count != 0 && reports.earlyMessages != nullptr) {
        reports.earlyMessages(count);
    }
    for (const LostMessages& lost : takeLostMessages(inputQueue)) {
        if (reports.lostMessages != nullptr) {
            reports.lostMessages(lost.count, lost.where);
        }
    }
}

// Each of RtMidi's JACK clients closes once the arrivals and departures
// before have been taken in (jack_client.h).
void deletePortObjects()
{
    settleJackNotifications();
    delete midiOut;
    midiOut = nullptr;
    settleJackNotifications();
    delete midiIn;
    midiIn = nullptr;
}

// What the input queue counted since the last look (noteInMessageLosses).
void takeInMessageLosses()
{
    const std::size_t dropped = takeDroppedCount(inputQueue);
    droppedInMessages += dropped;
    const Reports& reports = installedReports();
    if (dropped != 0 && reports.droppedMessages != nullptr) {
        reports.droppedMessages(dropped);
    }
    for (const LostMessages& lost : takeLostMessages(inputQueue)) {
        lostInMessages.push_back(lost);
        if (reports.lostMessages != nullptr) {
            reports.lostMessages(lost.count, lost.where);
        }
    }
}

} // namespace

void createPorts(RtMidi::Api api)
{
    const CancelSignalsHeld held;
    openInMessageWait();
    watchAlsaOverruns(std::cerr, inputQueue);
    // RtMidi's own choice raises at the first back end that cannot be set up
    // (ALSA without a sequencer) and never reaches the next one. Trying each
    // compiled back end here skips those; like RtMidi, it takes the first
    // one that offers an input port, else the last one that could be set up.
    const std::vector<RtMidi::Api> apis = midiApisToTry(api);
    HeldErrors heldErrors(std::find(apis.begin(), apis.end(), RtMidi::UNIX_JACK) != apis.end());
    for (std::size_t i = 0; i < apis.size(); ++i) {
        const bool last = i + 1 == apis.size();
        try {
            midiOut = new RtMidiOut(apis[i], "RtMidi Output Client");
            midiIn = new RtMidiIn(apis[i], "RtMidi Input Client", libraryQueueLimit);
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
    // The program's own client watches the graph (jack_client.h); whether it
    // reached a server also says what JACK's messages so far were about.
    if (midiIn->getCurrentApi() == RtMidi::UNIX_JACK) {
        const bool serverReached = openJackClient();
        settleJackMessages(serverReached);
        jackServerMissing = !serverReached;
    }
    releaseHeldErrors(heldErrors);
}

void deletePorts()
{
    const CancelSignalsHeld held;
    const bool anyOpen = outputPortOpen() || inputPortOpen();
    if (outputPortOpen()) {
        pauseMs(teardownPauseMs);
        closeOutputPort();
    }
    endRawMidiOverrunWatch();
    if (inputPortOpen()) {
        pauseMs(teardownPauseMs);
        closeInputPort();
    }
    if (anyOpen) {
        pauseMs(teardownPauseMs);
    }
    deletePortObjects();
    // The ports are closed: another qdlink may have them now.
    releasePortLocks();
    // Once RtMidi's clients have left the graph: a client that leaves it is a
    // change of the graph, which must not meet the closing of a port.
    closeJackClient();
    // With the input port gone, what is still queued is discarded, and the
    // next link begins its first job afresh.
    discardQueued();
    takeLostMessages(inputQueue);
    firstMessageSent = false;
    endAlsaOverrunWatch(std::cerr);
}

void openInPort(unsigned int number, const std::string& portName)
{
    openInputPort(number, portName, inputQueue);
}

void openOutPort(unsigned int number, const std::string& portName)
{
    openOutputPort(number, portName);
}

void sendOutMessage()
{
    // No path of the program may put a status byte inside SysEx; one that
    // does is refused here, before the port sees it, as a library failure.
    if (const std::optional<std::size_t> position = statusByteInsideSysex(outMessage)) {
        const std::string text = "refused to send a SysEx message with the byte " + hexByte(outMessage[*position]) +
                                 " at position " + std::to_string(*position) +
                                 ": MIDI allows only bytes below 0x80 inside SysEx";
        outMessage.clear();
        if (const auto report = installedReports().libraryText) {
            report(text);
        }
        throw RtMidiError(text, RtMidiError::INVALID_PARAMETER);
    }
    if (!firstMessageSent) {
        firstMessageSent = true;
        dropInputFromBeforeTheJob();
    }
    traceSent(outMessage);
    try {
        sendOutputMessage(outMessage);
    } catch (...) {
        // Emptied also when the send fails.
        outMessage.clear();
        throw;
    }
    outMessage.clear();
    // While the echo is on its way.
    flushTraceIfDue();
    if (libraryFailed) {
        libraryFailed = false;
        throw RtMidiError(libraryFailureText, libraryFailure);
    }
}

void fetchInMessage()
{
    noteRawMidiOverruns(inputQueue, /*now=*/false);
    takeInMessageLosses();
    takeMessage(inputQueue, inMessage, inMessageArrival);
    if (!inMessage.empty()) {
        traceReceived(inMessage, inMessageArrival);
    }
}

void noteInMessageLosses()
{
    noteRawMidiOverruns(inputQueue, /*now=*/true);
    takeInMessageLosses();
}

void openInMessageWait()
{
    if (const std::error_code error = openWakeUp(inputQueue.wakeUp)) {
        throw RtMidiError("cannot create the wake-up of the input queue: " + error.message(),
                          RtMidiError::SYSTEM_ERROR);
    }
}

bool waitForInMessage(std::chrono::steady_clock::time_point until)
{
    return waitForMessage(inputQueue, until);
}

void wakeInMessageWait()
{
    wakeUp(inputQueue.wakeUp);
}

std::vector<std::string> listPortNames(RtMidi* port)
{
    // On JACK, in one pass: RtMidi reads the list anew for the count and for
    // each name, so a list that changes meanwhile skips or repeats a port,
    // and MidiOutJack::getPortName reads past the end of a list that shrank.
    if (std::optional<std::vector<std::string>> jackNames =
            jackMidiPortNames(/*outputs=*/dynamic_cast<RtMidiIn*>(port) != nullptr)) {
        return *std::move(jackNames);
    }
#ifdef _WIN32
    // One device count per list, not one per name.
    return winmmPortNames(/*inputs=*/dynamic_cast<RtMidiIn*>(port) != nullptr);
#else
    std::vector<std::string> names;
    // Without a server there is no port, and RtMidi's JACK output would try
    // to connect once more, with its warning and a ring buffer that it never
    // frees.
    if (jackServerMissing) {
        return names;
    }
    listing = true;
    const unsigned int count = port->getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
        names.push_back(port->getPortName(i));
    }
    listing = false;
    return names;
#endif
}

void watchLibraryErrors()
{
    quietJackMessages();
    midiOut->setErrorCallback(onLibraryError, nullptr);
    midiIn->setErrorCallback(onLibraryError, nullptr);
}

} // namespace qdlink
