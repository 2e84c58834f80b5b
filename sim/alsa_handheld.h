// The simulated handheld on ALSA: an ALSA sequencer client with the ports
// "in" and "out", or the far side of a raw MIDI device, and a thread that
// answers what arrives like quindrel on the device. sim/handheld.h chooses it.
#pragma once

#include "sim/handheld.h"

struct AlsaHandheld;

// Opens the ports and starts answering. Raises std::runtime_error when the
// ports cannot be opened.
AlsaHandheld* startAlsaHandheld(const HandheldConfig& config);
void stopAlsaHandheld(AlsaHandheld* handheld);
HandheldPortNames alsaHandheldPortNames(AlsaHandheld* handheld);
std::vector<ReceivedMessage> alsaReceivedMessages(AlsaHandheld* handheld);
void sendFromAlsaHandheld(AlsaHandheld* handheld, const Bytes& message);
bool alsaBankSent(AlsaHandheld* handheld);
