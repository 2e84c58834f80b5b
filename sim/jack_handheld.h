// The simulated handheld on JACK: one client with a MIDI output port "out"
// and an input port "in", as a real interface has, that answers inside
// JACK's process callback. sim/handheld.h chooses it.
#pragma once

#include "sim/handheld.h"

struct JackHandheld;

// Opens the client and its ports and starts answering. Raises
// std::runtime_error when JACK fails or the client name is taken.
JackHandheld* startJackHandheld(const HandheldConfig& config);
void stopJackHandheld(JackHandheld* handheld);
HandheldPortNames jackHandheldPortNames(JackHandheld* handheld);
std::vector<ReceivedMessage> jackReceivedMessages(JackHandheld* handheld);
void sendFromJackHandheld(JackHandheld* handheld, const Bytes& message);
bool jackBankSent(JackHandheld* handheld);
