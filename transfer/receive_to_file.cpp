#include "transfer/receive_to_file.h"

#include "link/midi_link.h"
#include "link/pause.h"
#include "protocol/control_message.h"
#include "protocol/data_packet.h"
#include "protocol/seven_bit.h"
#include "transfer/console_output.h"
#include "transfer/progress_text.h"

#include <cstddef>
#include <cstdio>
#include <ctime>

namespace qdlink {

namespace {

// The received byte is encoded in message bytes 7 and 8.
constexpr std::size_t dataMessageMinLength = packetDataPosition + 2;

// The handheld sends its bank without a break; this much silence ends it.
constexpr std::time_t silenceSeconds = 3;

enum class Reception { Ended, WriteFailed };

void reportReply()
{
    if (replyConfirms(inMessage, bankRequestConfirmed)) {
        writeLine("Ready to receive data.");
        writeLine("");
    } else {
        writeLine("");
        writeLine("error");
    }
}

// Polls the input port without pause and writes each received byte to the
// file, until the clock is past the deadline renewed with every byte. Before
// the first byte there is no deadline. Counts the bytes written in byteCount.
Reception receiveBytes(std::FILE* file, std::uint32_t& byteCount)
{
    bool progressShown = false;
    std::time_t deadline = std::time(nullptr) + silenceSeconds;
    for (;;) {
        const bool timedOut = byteCount != 0 && std::time(nullptr) > deadline;
        fetchInMessage();
        if (byteCount != 0 && byteCount % bytesPerKib == 0 && !progressShown) {
            progressShown = true;
            writeText(savedText(byteCount) + " \r");
        }
        if (timedOut) {
            return Reception::Ended;
        }
        const std::optional<std::uint8_t> byte = receivedByte(inMessage);
        if (!byte) {
            continue;
        }
        if (std::fputc(*byte, file) == EOF) {
            return Reception::WriteFailed;
        }
        ++byteCount;
        progressShown = false;
        deadline = std::time(nullptr) + silenceSeconds;
    }
}

} // namespace

std::optional<std::uint8_t> receivedByte(const std::vector<unsigned char>& message)
{
    if (message.size() < dataMessageMinLength) {
        return std::nullopt;
    }
    return decodeByteReply(message, packetDataPosition);
}

void receiveToFile(const char* fileName)
{
    std::uint32_t byteCount = 0;
    inMessage.clear();
    std::FILE* file = fileName != nullptr ? std::fopen(fileName, "wb") : nullptr;
    if (file == nullptr) {
        writeLine("Please enter a file name.");
        // The front end's closing newline ends this line.
        writeText("It is recommended to use suffixes '.qd1' and '.qd2' for quindrel 1.x and quindrel 2.x files.");
        return;
    }
    pauseMs(settlePauseMs);
    sendControlBankRequest();
    awaitReply();
    reportReply();
    const Reception reception = receiveBytes(file, byteCount);
    // Writes are buffered: a full disk may show only when the file is closed.
    const bool closed = std::fclose(file) == 0;
    if (reception == Reception::Ended && closed) {
        writeLine(savedText(byteCount) + "... done.");
    } else {
        writeLine("error");
    }
}

} // namespace qdlink
