#include "sim/handheld.h"

#include "sim/alsa_handheld.h"
#include "sim/jack_handheld.h"

// One of the two is set, by the back end.
struct Handheld {
    JackHandheld* jack = nullptr;
    AlsaHandheld* alsa = nullptr;
};

Handheld* startHandheld(const HandheldConfig& config)
{
    JackHandheld* jack = config.backEnd == HandheldBackEnd::Jack ? startJackHandheld(config) : nullptr;
    AlsaHandheld* alsa = jack == nullptr ? startAlsaHandheld(config) : nullptr;
    return new Handheld{jack, alsa};
}

void stopHandheld(Handheld* handheld)
{
    if (handheld->jack != nullptr) {
        stopJackHandheld(handheld->jack);
    } else {
        stopAlsaHandheld(handheld->alsa);
    }
    delete handheld;
}

HandheldPortNames handheldPortNames(Handheld* handheld)
{
    return handheld->jack != nullptr ? jackHandheldPortNames(handheld->jack) : alsaHandheldPortNames(handheld->alsa);
}

std::vector<ReceivedMessage> receivedMessages(Handheld* handheld)
{
    return handheld->jack != nullptr ? jackReceivedMessages(handheld->jack) : alsaReceivedMessages(handheld->alsa);
}

void sendFromHandheld(Handheld* handheld, const Bytes& message)
{
    if (handheld->jack != nullptr) {
        sendFromJackHandheld(handheld->jack, message);
    } else {
        sendFromAlsaHandheld(handheld->alsa, message);
    }
}

bool bankSent(Handheld* handheld)
{
    return handheld->jack != nullptr ? jackBankSent(handheld->jack) : alsaBankSent(handheld->alsa);
}
