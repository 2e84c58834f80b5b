// quindrel-sim: the simulated handheld as a program of its own, for trying
// qdlink by hand and for demonstrations. Runs until interrupted.
#include "sim/handheld.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace qdlink;
using namespace sim;

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onSignal(int signal)
{
    stopSignal = signal;
}

void printUsage()
{
    std::cerr << "usage: quindrel-sim [--back-end jack|alsa] [--raw DEVICE] [--name NAME] [--reply-code N]\n"
                 "                    [--bank FILE] [--expect-gba FILE] [--wire-speed]\n"
                 "                    [--pause-at K MS] [--answer-only K] [--bank-pause-after K MS]\n"
                 "                    [--not-data-every K] [--bank-gap US]\n"
                 "  --back-end jack|alsa  ports on JACK (default) or on the ALSA sequencer\n"
                 "  --raw DEVICE     the far side of a raw MIDI device instead (ALSA), e.g.\n"
                 "                   /dev/snd/midiC0D0 of snd-virmidi\n"
                 "  --name NAME      client name of the ports (default quindrel)\n"
                 "  --reply-code N   byte 7 of every reply to a mode switch (default: confirm)\n"
                 "  --bank FILE      bank sent on a bank-receive request\n"
                 "  --expect-gba FILE  answer a Game Boy Advance upload and check it against FILE\n"
                 "  --wire-speed     take as long as a real MIDI cable (320 us per byte)\n"
                 "  --pause-at K MS          answer message K (from 1) MS milliseconds late\n"
                 "  --answer-only K          answer the first K messages, then none, like a pulled cable\n"
                 "  --bank-pause-after K MS  pause the bank for MS milliseconds after its byte K\n"
                 "                           (more than 3000: the program takes it for the end)\n"
                 "  --not-data-every K       after every K bank bytes, a message that carries no byte\n"
                 "  --bank-gap US            microseconds between bank messages (default 1000;\n"
                 "                           0: a flood that fills the program's input queue)\n";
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

// Reads a whole decimal count; false for anything else.
template <typename Count>
bool parseCount(const char* text, Count& count)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || *text == '-' || errno != 0 || value > std::numeric_limits<Count>::max()) {
        return false;
    }
    count = static_cast<Count>(value);
    return true;
}

struct Expected {
    std::unique_ptr<Image> gbaImage; // null unless a Game Boy Advance upload is expected
};

// The image as the upload sends it: the file, cut or padded with zeros.
bool readGbaImage(const char* path, Expected& expected)
{
    Bytes bytes;
    if (!readFile(path, bytes)) {
        return false;
    }
    expected.gbaImage = std::make_unique<Image>();
    std::copy_n(bytes.begin(), std::min(bytes.size(), expected.gbaImage->size()), expected.gbaImage->begin());
    return true;
}

bool parseArguments(int argc, char** argv, HandheldConfig& config, Expected& expected)
{
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--back-end") == 0 && hasValue) {
            // The raw device has an option of its own.
            if (!parseBackEnd(argv[++i], config.backEnd, config.rawDevice) ||
                config.backEnd == HandheldBackEnd::RawMidi) {
                return false;
            }
        } else if (std::strcmp(argv[i], "--raw") == 0 && hasValue) {
            if (!parseBackEnd(std::string("raw:") + argv[++i], config.backEnd, config.rawDevice)) {
                return false;
            }
        } else if (std::strcmp(argv[i], "--name") == 0 && hasValue) {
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
        } else if (std::strcmp(argv[i], "--expect-gba") == 0 && hasValue) {
            if (!readGbaImage(argv[++i], expected)) {
                std::cerr << "quindrel-sim: cannot read " << argv[i] << "\n";
                return false;
            }
        } else if (std::strcmp(argv[i], "--wire-speed") == 0) {
            config.wireSpeed = true;
        } else if (std::strcmp(argv[i], "--pause-at") == 0 && i + 2 < argc) {
            if (!parseCount(argv[i + 1], config.device.pauseMessage) || !parseCount(argv[i + 2], config.device.pauseMs)) {
                return false;
            }
            i += 2;
        } else if (std::strcmp(argv[i], "--answer-only") == 0 && hasValue) {
            if (!parseCount(argv[++i], config.device.answeredMessages)) {
                return false;
            }
        } else if (std::strcmp(argv[i], "--bank-pause-after") == 0 && i + 2 < argc) {
            if (!parseCount(argv[i + 1], config.device.bankPauseAfterByte) ||
                !parseCount(argv[i + 2], config.device.bankPauseMs)) {
                return false;
            }
            i += 2;
        } else if (std::strcmp(argv[i], "--not-data-every") == 0 && hasValue) {
            if (!parseCount(argv[++i], config.device.shortMessageEvery)) {
                return false;
            }
        } else if (std::strcmp(argv[i], "--bank-gap") == 0 && hasValue) {
            if (!parseCount(argv[++i], config.bankGapMicroseconds)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

void printVerdict(const GbaTarget& gba, const Image& sent)
{
    const GbaVerdict verdict = judgeUpload(gba, sent);
    std::cout << "quindrel-sim: " << describeUpload(gba) << "\n"
              << "quindrel-sim: header " << (verdict.headerMatches ? "matches" : "differs") << ", image "
              << (verdict.imageMatches ? "matches" : "differs") << " the file, CRC "
              << (verdict.crcMatches ? "matches" : "differs") << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    HandheldConfig config;
    Expected expected;
    if (!parseArguments(argc, argv, config, expected)) {
        printUsage();
        return 2;
    }
    config.reportLoss = [](const std::string& what) { std::cerr << "quindrel-sim: " << what << "\n"; };
    auto gba = std::make_unique<GbaTarget>();
    if (expected.gbaImage) {
        attachGbaTarget(config.device, *gba);
        // Says what arrived as soon as the upload's last word has come.
        config.device.wordAnswer = [answerWord = config.device.wordAnswer, &gba, &expected,
                                    reported = false](std::uint32_t word) mutable {
            const std::uint32_t answer = answerWord(word);
            if (!reported && (gba->step == GbaStep::Done || gba->step == GbaStep::Failed)) {
                reported = true;
                printVerdict(*gba, *expected.gbaImage);
            }
            return answer;
        };
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    Handheld* handheld = nullptr;
    try {
        handheld = startHandheld(config);
    } catch (std::runtime_error& error) {
        std::cerr << "quindrel-sim: " << error.what() << "\n";
        return 1;
    }
    const HandheldPortNames names = handheldPortNames(handheld);
    std::cout << "quindrel-sim: ports " << names.out << " and " << names.in << " open" << std::endl;
    while (stopSignal == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::size_t count = receivedMessages(handheld).size();
    stopHandheld(handheld);
    std::cout << "quindrel-sim: " << count << " messages received" << std::endl;
    return 0;
}
