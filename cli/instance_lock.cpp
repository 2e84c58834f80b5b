#include "cli/instance_lock.h"

#include "link/exit_status.h"
#include "transfer/console_output.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qdlink {

namespace {

// The holder writes its process id just after it took the lock; a program
// that finds the lock in that moment reads again for this long.
constexpr auto processIdWait = std::chrono::milliseconds(200);
constexpr auto processIdRetry = std::chrono::milliseconds(10);

bool claimed = false;

int refuse(unsigned long processId)
{
    const std::string holder = processId != 0 ? "process " + std::to_string(processId) : "process id unknown";
    writeErrorLine("another qdlink is running (" + holder + ") and has the handheld: wait until it ends, " +
                   "or end it, then start again");
    return exitFailed;
}

// Reads the holder's process id until it is there or the wait is over.
template <typename Read>
unsigned long holderProcessId(Read read)
{
    const auto deadline = std::chrono::steady_clock::now() + processIdWait;
    unsigned long processId = read();
    while (processId == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(processIdRetry);
        processId = read();
    }
    return processId;
}

#ifdef _WIN32

constexpr char mutexName[] = "Local\\qdlink-handheld";
constexpr char processIdName[] = "Local\\qdlink-handheld-process";

unsigned long readHolderProcessId()
{
    HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, processIdName);
    if (section == nullptr) {
        return 0;
    }
    unsigned long processId = 0;
    if (const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
        processId = *static_cast<const volatile DWORD*>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(section);
    return processId;
}

// The holder's handles stay open until the process ends; Windows then
// removes the objects.
void publishProcessId()
{
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), processIdName);
    if (section == nullptr) {
        return;
    }
    if (void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
        *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
    }
}

std::optional<int> takeLock()
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName);
    if (mutex == nullptr) {
        writeErrorLine("warning: cannot create the lock " + std::string(mutexName) + " (error " +
                       std::to_string(GetLastError()) + "), so a second qdlink would not be stopped");
        return std::nullopt;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return refuse(holderProcessId(readHolderProcessId));
    }
    publishProcessId();
    return std::nullopt;
}

#else

constexpr char lockFileName[] = "qdlink.lock";

bool isAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

// $XDG_RUNTIME_DIR, else $TMPDIR/qdlink-UID made private to this user; empty,
// with the reason in `problem`, when there is no safe place.
std::string lockDirectory(std::string& problem)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (isAbsolute(runtime)) {
        return runtime;
    }
    const char* temporary = std::getenv("TMPDIR");
    std::string directory =
        std::string(isAbsolute(temporary) ? temporary : "/tmp") + "/qdlink-" + std::to_string(getuid());
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "cannot create " + directory + ": " + std::strerror(errno);
        return "";
    }
    // Someone else's directory, or a link put there in its place, is not used.
    struct stat status {};
    if (lstat(directory.c_str(), &status) != 0) {
        problem = "cannot use " + directory + ": " + std::strerror(errno);
        return "";
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != getuid() || (status.st_mode & 077) != 0) {
        problem = directory + " is not a directory that only this user may use";
        return "";
    }
    return directory;
}

unsigned long readHolderProcessId(int fd)
{
    char text[32] = "";
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) {
        return 0;
    }
    text[length] = '\0';
    return std::strtoul(text, nullptr, 10);
}

void warnUnlocked(const std::string& problem)
{
    writeErrorLine("warning: " + problem + "; a second qdlink started now would not be stopped");
}

std::optional<int> takeLock()
{
    std::string problem;
    const std::string directory = lockDirectory(problem);
    if (directory.empty()) {
        warnUnlocked(problem);
        return std::nullopt;
    }
    const std::string path = directory + "/" + lockFileName;
    // Kept open until the program ends; the system then releases the lock.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        warnUnlocked("cannot open " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            warnUnlocked("cannot lock " + path + ": " + std::strerror(errno));
            close(fd);
            return std::nullopt;
        }
        const int status = refuse(holderProcessId([fd] { return readHolderProcessId(fd); }));
        close(fd);
        return status;
    }
    // Without it the next program says that one is running, not which.
    const std::string processId = std::to_string(getpid()) + "\n";
    const bool recorded = ftruncate(fd, 0) == 0 &&
                          pwrite(fd, processId.data(), processId.size(), 0) == static_cast<ssize_t>(processId.size());
    if (!recorded) {
        writeErrorLine("warning: cannot write this program's process id into " + path + ": " + std::strerror(errno));
    }
    return std::nullopt;
}

#endif

} // namespace

std::optional<int> claimInstanceLock()
{
    if (claimed) {
        return std::nullopt;
    }
    const std::optional<int> refused = takeLock();
    claimed = !refused;
    return refused;
}

} // namespace qdlink
