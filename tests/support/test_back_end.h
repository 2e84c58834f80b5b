// Where a test run puts the simulated handheld: on JACK, on the ALSA
// sequencer, or behind a raw MIDI device, and whether at cable speed. The
// same tests run on every back end; the environment chooses:
//   QDLINK_TEST_HANDHELD   "jack", "alsa" or "raw:DEVICE" (e.g.
//                          raw:/dev/snd/midiC0D0); unset: "jack" for a build
//                          on JACK, else "alsa"
//   QDLINK_TEST_WIRE_SPEED "1": every handheld takes as long as a 31250-baud
//                          cable
#pragma once

#include "sim/handheld.h"

#include <string>

struct TestBackEnd {
    sim::HandheldBackEnd handheld = sim::HandheldBackEnd::Jack;
    std::string rawDevice;
    bool wireSpeed = false;
};

// Reads the environment; false, with the reason in `error`, for a value it
// does not know.
bool readTestBackEnd(TestBackEnd& backEnd, std::string& error);

// Puts a handheld's configuration on the back end.
void applyTestBackEnd(const TestBackEnd& backEnd, sim::HandheldConfig& config);
