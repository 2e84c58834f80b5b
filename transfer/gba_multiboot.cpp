#include "transfer/gba_multiboot.h"

#include "link/pause.h"
#include "protocol/data_packet.h"
#include "transfer/console_output.h"
#include "transfer/multiboot_math.h"
#include "transfer/payload.h"
#include "transfer/progress_text.h"

namespace qdlink {

namespace {

static_assert(payloadCapacity == IMAGE_SIZE, "the upload always sends the whole payload buffer");

// One try about every 1/16 s while the user starts the handheld; nothing
// faster is needed to catch its boot screen.
constexpr unsigned int connectPauseMs = 63;
// Step 12 stops polling after this many sends, answered or not.
constexpr unsigned int crcPollLimit = 1025;
constexpr unsigned int wordsPerKib = 1024 / WORD_SIZE;

// What the setup hands on to the data and closing phases.
struct Session {
    DataCipher cipher;
    std::uint32_t closing;
};

// Step 1: polls until the device answers as connected.
void connect()
{
    std::uint32_t reply = 0;
    do {
        pauseMs(connectPauseMs);
        reply = sendWordPacket(CMD_CONNECT);
    } while (reply != ACK_CONNECTED);
}

// Steps 2 to 4: greets the device and sends the header as plain halfwords.
void sendHeader()
{
    sendWordPacket(CMD_CONNECT); // 2
    writeText("Connection OK, logo should re-appear now.\n\n\r");
    writeText("Sending ROM (press ctrl-c to cancel):\n\n\r");
    sendWordPacket(CMD_HEADER_START); // 3
    for (std::uint32_t k = 0; k < HEADER_PARTS; ++k) {
        sendWordPacket(headerHalfword(payload, k)); // 4
    }
}

// Steps 5 to 10: learns the client byte and the length reply byte and
// derives the key, the handshake and the closing word from them.
Session setUpHandshake()
{
    sendWordPacket(CMD_HEADER_END); // 5
    sendWordPacket(CMD_CONNECT);    // 6
    sendWordPacket(CMD_PALETTE);    // 7
    const std::uint8_t clientByte = replyByte(sendWordPacket(CMD_PALETTE)); // 8
    Session session{};
    session.cipher.key = initialTransferKey(clientByte);
    const std::uint8_t handshake = handshakeValue(clientByte);
    sendWordPacket(handshakeWord(handshake)); // 9
    const std::uint8_t lengthReplyByte = replyByte(sendWordPacket(lengthWord(payloadSize))); // 10
    session.closing = closingWord(lengthReplyByte, handshake);
    session.cipher.crc = CRC_SEED;
    return session;
}

// Step 11: the program data, encrypted, four consecutive words per block
// packet, with a progress line after every KiB.
void sendProgramData(DataCipher& cipher)
{
    unsigned int wordCount = 0;
    unsigned int kibCount = 0;
    WordBlock block{};
    for (std::uint32_t p = HEADER_SIZE; p < IMAGE_SIZE; p += WORD_SIZE) {
        if (++wordCount == wordsPerKib) { // 11.1
            wordCount = 0;
            ++kibCount;
            writeText('\r' + sentText(kibCount * 1024, IMAGE_SIZE));
        }
        const std::uint32_t encrypted = encryptNext(cipher, dataWord(payload, p), p); // 11.2 to 11.4
        const std::size_t slot = (p / WORD_SIZE) % blockWords;                       // 11.5
        block[slot] = encrypted;
        if (slot == blockWords - 1) {
            sendBlockPacket(block);
        }
    }
    writeText('\r' + sentText(IMAGE_SIZE, IMAGE_SIZE));
}

// Steps 12 to 15: waits for the device's CRC, then sends ours. Neither an
// unanswered poll nor the device's CRC stops the upload.
void closeTransfer(Session& session)
{
    session.cipher.crc = crcStep(session.cipher.crc, session.closing);
    unsigned int sends = 1;
    std::uint32_t reply = sendWordPacket(CMD_CRC_POLL); // 12
    while (reply != ACK_CRC_READY && sends < crcPollLimit) {
        reply = sendWordPacket(CMD_CRC_POLL);
        ++sends;
    }
    sendWordPacket(CMD_CRC_FOLLOWS);   // 13
    sendWordPacket(session.cipher.crc); // 14
    sendWordPacket(CMD_FINISH);        // 15
}

} // namespace

void sendGbaMultiboot()
{
    payloadSize = payloadCapacity;
    writeText("Start GBA and press START + SELECT, so that the Nintendo logo disappears.\n\n\r");
    connect();
    sendHeader();
    Session session = setUpHandshake();
    sendProgramData(session.cipher);
    closeTransfer(session);
    writeText("\nTransfer complete.\n\n\r");
    writeText("The quindrel logo should appear now.\n\n\r");
    writeLine("Keep B pressed and press START + SELECT to install the update.");
    writeLine("After a successful update, quindrel will re-start.");
    writeLine("");
}

} // namespace qdlink
