// Where a test run puts the simulated handheld: on JACK, on the ALSA
// sequencer, or behind a raw MIDI device, and whether at cable speed. The
// same tests run on every back end; the environment chooses:
//   QDLINK_TEST_HANDHELD   "jack", "alsa" or "raw:DEVICE" (e.g.
//                          raw:/dev/snd/midiC0D0); unset: "jack" for a build
//                          on JACK, else "alsa"
//   QDLINK_TEST_WIRE_SPEED "1": every handheld takes as long as a 31250-baud
//                          cable
//   QDLINK_TEST_FAR_PORT   with "raw:DEVICE": the sequencer client through
//                          which programs reach the device's far side, e.g.
//                          "USB MIDI Interface" for the gadget's side of a
//                          USB MIDI interface; unset: snd-virmidi's own
//   QDLINK_TEST_CABLE      the UDC file of that interface's gadget, e.g.
//                          /sys/kernel/config/usb_gadget/qdmidi/UDC: the
//                          tests of a lost port pull its cable
//                          (tests/support/usb_cable.h) instead of stopping
//                          the handheld
#pragma once

#include "sim/handheld.h"

#include <string>

struct TestBackEnd {
    sim::HandheldBackEnd handheld = sim::HandheldBackEnd::Jack;
    std::string rawDevice;
    std::string farClientName;
    std::string cableFile; // empty: no cable to pull
    bool wireSpeed = false;
};

// Reads the environment; false, with the reason in `error`, for a value it
// does not know.
bool readTestBackEnd(TestBackEnd& backEnd, std::string& error);

// Puts a handheld's configuration on the back end.
void applyTestBackEnd(const TestBackEnd& backEnd, sim::HandheldConfig& config);
