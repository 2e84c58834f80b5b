// quindrel-sim: the simulated handheld as a program of its own, for trying
// qdlink by hand and for demonstrations. Runs until interrupted.
#include "sim/handheld.h"
#include "sim/options.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace qdlink;
using namespace sim;

namespace {

volatile std::sig_atomic_t stopSignal = 0;

// Only stores the signal's number, as a handler may do little more than write a volatile
// sig_atomic_t; the shutdown and its printing are left to main's loop.
void onSignal(int signal)
{
    stopSignal = signal;
}

// The image as the upload sends it: the file, cut or padded with zeros.
std::unique_ptr<Image> gbaImage(const Bytes& file)
{
    // The zero padding comes from make_unique, which value-initialises the image; the copy then
    // stops at the shorter of file and image, so neither is overrun.
    auto image = std::make_unique<Image>();
    std::copy_n(file.begin(), std::min(file.size(), image->size()), image->begin());
    return image;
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

// Exits with 2 for wrong arguments, 1 when the handheld cannot start and 0 after an interrupt.
int main(int argc, char** argv)
{
    SimSettings settings;
    std::string error;
    if (!parseSimArguments(argc, argv, settings, error)) {
        if (!error.empty()) {
            std::cerr << "quindrel-sim: " << error << "\n";
        }
        std::cerr << simUsageText();
        return 2;
    }
    HandheldConfig& config = settings.config;
    config.reportLoss = [](const std::string& what) { std::cerr << "quindrel-sim: " << what << "\n"; };
    auto gba = std::make_unique<GbaTarget>();
    std::unique_ptr<Image> expectedImage;
    if (settings.gbaFile) {
        expectedImage = gbaImage(*settings.gbaFile);
        // This has to come before the lambda, which copies the wordAnswer it finds and calls that
        // copy for the answer. The lambda holds gba and expectedImage by reference, so both must
        // outlive the running handheld.
        attachGbaTarget(config.device, *gba);
        // Says what arrived as soon as the upload's last word has come.
        config.device.wordAnswer = [answerWord = config.device.wordAnswer, &gba, &expectedImage,
                                    reported = false](std::uint32_t word) mutable {
            const std::uint32_t answer = answerWord(word);
            // The step stays at Done or Failed for later words too, so `reported` keeps the
            // verdict to a single printing.
            if (!reported && (gba->step == GbaStep::Done || gba->step == GbaStep::Failed)) {
                reported = true;
                printVerdict(*gba, *expectedImage);
            }
            return answer;
        };
    }
    // Installed before the handheld starts: a signal during the start is remembered, and the loop
    // below then ends at its first test.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    Handheld* handheld = nullptr;
    try {
        handheld = startHandheld(config);
    } catch (std::runtime_error& failure) {
        std::cerr << "quindrel-sim: " << failure.what() << "\n";
        return 1;
    }
    const HandheldPortNames names = handheldPortNames(handheld);
    std::cout << "quindrel-sim: ports " << names.out << " and " << names.in << " open" << std::endl;
    while (stopSignal == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Counted while the handheld still exists, because the handle is not used after stopHandheld.
    const std::size_t count = receivedMessages(handheld).size();
    stopHandheld(handheld);
    std::cout << "quindrel-sim: " << count << " messages received" << std::endl;
    return 0;
}
