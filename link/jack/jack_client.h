// qdlink's own JACK client, beside the two that RtMidi owns: opened once
// when the port objects are set up on JACK, before any port opens (a client
// that joins or leaves the graph during a transfer makes JACK drop MIDI
// events), and kept for the run. It has no ports, and it is not activated
// unless a job needs every cycle watched (watchJackCycles): a client in the
// graph is woken in every cycle, which at 16 frames a period costs more than
// a hundredth of a core while nothing moves. What it sees:
// - a graph that stands still: when a client dies without closing, a
//   synchronous server waits for it until its timeout (about 5 s with
//   jackd's defaults), and no message moves meanwhile. The server's frame
//   count (jack_last_frame_time, which any client reads from the server's
//   shared memory, activated or not) then stands still too; the waits read
//   it when they look up.
// - cycles that ran without qdlink: a server whose timeout passed while
//   qdlink was stopped (Ctrl-Z) or starved runs a cycle without qdlink's
//   clients, and what the handheld sent in it is lost. Only a process
//   callback that runs in the cycles sees that it missed one: JACK tells
//   xruns only to activated clients, and the frame count after such a stop
//   does not tell one stalled cycle from a graph that waited.
// Through it the port watch also reads the port list in one pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qdlink {

// How long the graph may go without a cycle before the link counts as lost:
// far above a period (0.33 ms at the tests' 16 frames, 21 ms at 1024) and
// above what a busy machine delays a cycle by, far below the server's
// timeout.
constexpr std::chrono::milliseconds jackStallLimit{500};

// Opens the client, without activating it. True when a JACK server was
// reached. Does nothing, and returns false, in a build without JACK.
bool openJackClient();

// From now on, and for the rest of the run, the client's process callback
// runs in every cycle, so that cycles that ran without qdlink are seen
// (jackGraphFailure). Activating it changes the graph, so it is called
// before the job sends anything. Nothing when the client is not open.
void watchJackCycles();

// Returns once every client of the program in the graph (RtMidi's two) has
// taken in each client's arrival and departure that the server told before:
// called before each of RtMidi's clients is closed (link/midi_link.cpp), see
// below. Nothing when the client is not open.
//
// libjack 1.9.21 ends a client's notification thread in jack_client_close
// with an asynchronous cancel. That thread holds a lock of the whole process
// while it takes in a client's arrival or departure; cancelled then, it
// leaves the lock held, and the close itself, a moment later, waits for it
// forever, with the cancel signals held for the teardown, so that not even
// Ctrl-C ends the program (seen as a run that never ended after a cancel
// during the start-up: the last close found the lock of a thread cancelled
// while it took in the departure of RtMidi's input client, closed just
// before). The server tells each client in the graph of a recomputation of
// the latencies and waits for its answer, which a client's thread gives
// after what it was told before.
void settleJackNotifications();

// Deactivates and closes the client, once its own thread has taken in the
// departures of RtMidi's clients (see settleJackNotifications); safe when
// it was never opened.
void closeJackClient();

enum class GraphFailure {
    None,
    // No cycle for more than jackStallLimit.
    StoodStill,
    // Cycles ran without qdlink's clients.
    WentOnWithout,
};

// How the graph has failed the link: its frame count stood still for more
// than jackStallLimit, counted from no earlier than `watchedSince` (from when
// the caller has been awake without a break, so that a program that was
// itself stopped does not take the graph's wait for it as a stall), or,
// since watchJackCycles, it ran cycles without qdlink since that was last
// told. None while the graph is sound or when the client is not open. Only
// the program's thread calls it.
GraphFailure jackGraphFailure(std::chrono::steady_clock::time_point watchedSince);

// The names of the graph's MIDI ports, read in one pass: the ports that
// deliver MIDI (`outputs`, what an input port object lists) or take it, in
// JACK's order, as RtMidi lists them. Nothing when the client is not open.
std::optional<std::vector<std::string>> jackMidiPortNames(bool outputs);

// JACK's id of the port of that name, which stays the port's own when it is
// renamed. Nothing when there is no such port or the client is not open.
std::optional<std::uint64_t> jackPortId(const std::string& name);

// The name that the port with that id has now, when it is still there and
// connected; nothing otherwise.
std::optional<std::string> jackConnectedPortName(std::uint64_t id);

} // namespace qdlink
