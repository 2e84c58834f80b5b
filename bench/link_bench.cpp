// How fast the link moves data to the simulated handheld on a private JACK
// server: one packet of each kind in this process, and whole transfers with
// the real qdlink binary. With wire speed on, the handheld delays every
// message as a 31250-baud cable would, which gives the figures a real
// interface would show.
#include "link/choose_port.h"
#include "link/midi_api.h"
#include "link/midi_link.h"
#include "link/pause.h"
#include "protocol/data_packet.h"
#include "sim/handheld.h"
#include "tests/support/jack_server.h"
#include "tests/support/program_run.h"
#include "tests/support/seeded_bytes.h"
#include "transfer/payload.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace qdlink;

namespace {

constexpr std::chrono::milliseconds transferLimit{600000};

HandheldConfig handheldConfig(bool wireSpeed)
{
    HandheldConfig config;
    config.wireSpeed = wireSpeed;
    return config;
}

// Opens the handheld's port in a direction without the console dialogue.
bool openDevicePort(RtMidi* port)
{
    for (unsigned int i = 0; i < port->getPortCount(); ++i) {
        if (isDevicePortName(port->getPortName(i))) {
            port->openPort(i, "RtMidi");
            return true;
        }
    }
    return false;
}

template <typename Send>
void packetRoundTrips(benchmark::State& state, Send send)
{
    Handheld* handheld = startHandheld(handheldConfig(state.range(0) != 0));
    createPorts(qdlink::builtMidiApi());
    if (openDevicePort(midiIn) && openDevicePort(midiOut)) {
        for (auto _ : state) {
            send();
        }
    } else {
        state.SkipWithError("the handheld's ports were not found");
    }
    deletePorts();
    stopHandheld(handheld);
}

void BytePacket(benchmark::State& state)
{
    packetRoundTrips(state, [] { benchmark::DoNotOptimize(sendBytePacket(0xA5)); });
}

void WordPacket(benchmark::State& state)
{
    packetRoundTrips(state, [] { benchmark::DoNotOptimize(sendWordPacket(0x8A9BACBD)); });
}

void BlockPacket(benchmark::State& state)
{
    packetRoundTrips(state, [] { sendBlockPacket({0x00810283, 0x04850687, 0x08890A8B, 0x0C8D0E8F}); });
}

// Writes `size` seeded bytes, the first of them `firstByte`, into a scratch
// file; returns its path, or an empty one when the file could not be written.
std::string writeFile(const std::string& name, std::uint8_t firstByte, std::size_t size)
{
    const std::string path = "/tmp/qdlink-bench-" + std::to_string(getpid()) + "-" + name;
    if (!writeBytes(path, seededBytes(size, firstByte))) {
        std::remove(path.c_str());
        return "";
    }
    return path;
}

// Runs qdlink -send on the file and times the data packets at the handheld,
// from the first to the last one received.
void timeSend(benchmark::State& state, Handheld* handheld, const std::string& path, std::size_t dataBytes)
{
    for (auto _ : state) {
        const ProgramResult result = runProgram({"-send", path}, "\n", transferLimit);
        const std::vector<ReceivedMessage> messages = receivedMessages(handheld);
        if (!result.finished || messages.size() < 3) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
        // Message 0 is the boot request.
        const double seconds = messages.back().seconds - messages[1].seconds;
        state.SetIterationTime(seconds);
        state.counters["packets/s"] = static_cast<double>(messages.size() - 1) / seconds;
        state.counters["KiB/s"] = static_cast<double>(dataBytes) / 1024.0 / seconds;
    }
}

// A quindrel 2.x bank: one byte packet per byte, as fast as the echoes come.
void BankSend(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(1));
    const std::string path = writeFile("bank.qd2", 0x24, size);
    if (path.empty()) {
        state.SkipWithError("the bank file could not be written");
        return;
    }
    Handheld* handheld = startHandheld(handheldConfig(state.range(0) != 0));
    timeSend(state, handheld, path, size);
    stopHandheld(handheld);
    std::remove(path.c_str());
}

// The Game Boy Advance upload: 256 KiB in block packets of 16 bytes.
void GbaUpload(benchmark::State& state)
{
    const std::string path = writeFile("image.gba", 0x2E, 8192);
    if (path.empty()) {
        state.SkipWithError("the image file could not be written");
        return;
    }
    HandheldConfig config = handheldConfig(state.range(0) != 0);
    auto target = std::make_unique<GbaTarget>();
    attachGbaTarget(config.device, *target);
    Handheld* handheld = startHandheld(config);
    timeSend(state, handheld, path, payloadCapacity);
    stopHandheld(handheld);
    std::remove(path.c_str());
}

// The paced send's 1 ms pause: its wall time, and the CPU time it spins.
void OneMsPause(benchmark::State& state)
{
    for (auto _ : state) {
        pauseMs(1);
    }
}

} // namespace

BENCHMARK(OneMsPause)->Unit(benchmark::kMicrosecond);
// Argument 0: wire speed off (0) or on (1).
BENCHMARK(BytePacket)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(WordPacket)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlockPacket)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// Arguments: wire speed, bank size in bytes.
BENCHMARK(BankSend)->Args({0, 16384})->Args({1, 4096})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(GbaUpload)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    JackServer server = startJackServer();
    if (server.pid <= 0) {
        std::fprintf(stderr, "link_bench: the private JACK server did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopJackServer(server);
    return 0;
}
