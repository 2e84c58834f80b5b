#include "os/windows_input.h"

#include "os/text_mode.h"

#include <windows.h>

#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace qdlink {

namespace {

// A Windows console ends its read at Ctrl-C with no bytes and
// ERROR_OPERATION_ABORTED, and runs the control handler on another thread,
// which may not have set the request yet: the wait gives it this long before
// it takes the abort for someone else's and reads again.
constexpr DWORD consoleAbortGraceMs = 1000;

constexpr DWORD chunkCapacity = 4096;
constexpr SIZE_T readerStackBytes = SIZE_T{64} * 1024;

// What the program's thread and the reader thread share. The reader thread
// writes the chunk and what it knows of it only between `wanted` and
// `ready`; the events order the memory accesses.
struct Reader {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE wanted = nullptr;    // auto-reset: read the next chunk
    HANDLE ready = nullptr;     // auto-reset: the chunk is there
    HANDLE cancelled = nullptr; // manual-reset: the user asked to stop
    char chunk[chunkCapacity];
    DWORD count = 0;            // 0: the end of input, or a failed read
    bool abortedByConsole = false;
};

void readChunk(Reader& reader)
{
    DWORD count = 0;
    SetLastError(ERROR_SUCCESS);
    const BOOL read = ReadFile(reader.input, reader.chunk, chunkCapacity, &count, nullptr);
    reader.abortedByConsole = GetLastError() == ERROR_OPERATION_ABORTED && (!read || count == 0);
    reader.count = read ? count : 0;
}

DWORD WINAPI readChunks(void* context)
{
    Reader& reader = *static_cast<Reader*>(context);
    for (;;) {
        WaitForSingleObject(reader.wanted, INFINITE);
        readChunk(reader);
        SetEvent(reader.ready);
    }
}

// std::cin's buffer: refilled from the reader thread's chunks.
class ThreadedInput : public std::streambuf {
public:
    explicit ThreadedInput(HANDLE cancelled) { reader.cancelled = cancelled; }

protected:
    int_type underflow() override
    {
        while (gptr() == egptr()) {
            if (textMode.ended || !fetchText()) {
                return traits_type::eof();
            }
        }
        return traits_type::to_int_type(*gptr());
    }

private:
    bool isCancelled() const { return WaitForSingleObject(reader.cancelled, 0) == WAIT_OBJECT_0; }

    // The reader thread starts at the first read.
    bool startReader()
    {
        reader.wanted = CreateEventW(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, nullptr);
        reader.ready = CreateEventW(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, nullptr);
        if (reader.wanted == nullptr || reader.ready == nullptr) {
            return false;
        }
        const HANDLE thread = CreateThread(nullptr, readerStackBytes, readChunks, &reader, 0, nullptr);
        if (thread == nullptr) {
            return false;
        }
        CloseHandle(thread);
        return true;
    }

    // Waits for the next chunk; false when the user cancelled first.
    bool awaitChunk()
    {
        if (!readerStarted) {
            readerStarted = true;
            reader.input = GetStdHandle(STD_INPUT_HANDLE);
            readerRunning = startReader();
        }
        if (!readerRunning) {
            // Without the thread the program's thread reads itself, and a
            // cancel waits for the read to end.
            readChunk(reader);
            return true;
        }
        if (!readerAsked) {
            SetEvent(reader.wanted);
            readerAsked = true;
        }
        // The cancel comes first when both are set.
        const HANDLE events[] = {reader.cancelled, reader.ready};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            return false;
        }
        readerAsked = false;
        return true;
    }

    // Puts the next text into the get area, which may stay empty (a chunk of
    // only a CR); false at the end of input and after a cancel.
    bool fetchText()
    {
        for (;;) {
            if (isCancelled() || !awaitChunk()) {
                return false;
            }
            if (reader.abortedByConsole) {
                WaitForSingleObject(reader.cancelled, consoleAbortGraceMs);
                continue;
            }
            text.clear();
            if (reader.count == 0) {
                endAsText(textMode, text);
            } else {
                appendAsText(std::string_view(reader.chunk, reader.count), textMode, text);
            }
            setg(text.data(), text.data(), text.data() + text.size());
            return !text.empty() || !textMode.ended;
        }
    }

    Reader reader;
    bool readerStarted = false;
    bool readerRunning = false;
    bool readerAsked = false;
    TextModeInput textMode;
    std::string text;
};

} // namespace

void readStandardInputOnThread(void* cancelled)
{
    // Never deleted: after a cancel the reader thread may still fill its
    // chunk when a read ends, until the process exits.
    static ThreadedInput* const input = new ThreadedInput(static_cast<HANDLE>(cancelled));
    std::cin.rdbuf(input);
}

} // namespace qdlink
