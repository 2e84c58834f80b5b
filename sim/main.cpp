// quindrel-sim: the simulated handheld as a program of its own, for trying
// qdlink by hand and for demonstrations. Runs until interrupted.
#include "sim/handheld.h"

#include <RtMidi.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onSignal(int signal)
{
    stopSignal = signal;
}

void printUsage()
{
    std::cerr << "usage: quindrel-sim [--name NAME] [--reply-code N] [--bank FILE] [--wire-speed]\n"
                 "  --name NAME      JACK client name (default quindrel)\n"
                 "  --reply-code N   byte 7 of every reply to a mode switch (default: confirm)\n"
                 "  --bank FILE      bank sent on a bank-receive request\n"
                 "  --wire-speed     take as long as a real MIDI cable (320 us per byte)\n";
}

bool readFile(const char* path, Bytes& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Reads a whole decimal number from 0 to 255; false for anything else.
bool parseCode(const char* text, int& code)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 255) {
        return false;
    }
    code = static_cast<int>(value);
    return true;
}

bool parseArguments(int argc, char** argv, HandheldConfig& config)
{
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--name") == 0 && hasValue) {
            config.clientName = argv[++i];
        } else if (std::strcmp(argv[i], "--reply-code") == 0 && hasValue) {
            if (!parseCode(argv[++i], config.device.switchReplyCode)) {
                return false;
            }
        } else if (std::strcmp(argv[i], "--bank") == 0 && hasValue) {
            if (!readFile(argv[++i], config.device.bank)) {
                std::cerr << "quindrel-sim: cannot read " << argv[i] << "\n";
                return false;
            }
        } else if (std::strcmp(argv[i], "--wire-speed") == 0) {
            config.wireSpeed = true;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    HandheldConfig config;
    if (!parseArguments(argc, argv, config)) {
        printUsage();
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    Handheld* handheld = nullptr;
    try {
        handheld = startHandheld(config);
    } catch (RtMidiError& error) {
        std::cerr << "quindrel-sim: " << error.getMessage() << "\n";
        return 1;
    }
    std::cout << "quindrel-sim: ports of " << config.clientName << " open" << std::endl;
    while (stopSignal == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::size_t count = receivedMessages(handheld).size();
    stopHandheld(handheld);
    std::cout << "quindrel-sim: " << count << " messages received" << std::endl;
    return 0;
}
