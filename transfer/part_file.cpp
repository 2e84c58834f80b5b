#include "transfer/part_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qdlink {

namespace {

#ifdef _WIN32
// The C library opens _O_CREAT | _O_EXCL with CreateFile's CREATE_NEW, which
// fails on any existing name.
constexpr int newFileFlags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY;
constexpr int newFileMode = _S_IREAD | _S_IWRITE;

std::string windowsReason(DWORD error)
{
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(error) : reason;
}
#else
// O_EXCL alone already fails on a symbolic link; O_NOFOLLOW says so twice.
constexpr int newFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t newFileMode = 0666; // less the user's umask, as fopen gives
#endif

} // namespace

std::FILE* createNewFile(const std::string& path)
{
    const int fd = open(path.c_str(), newFileFlags, newFileMode);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& reason)
{
#ifdef _WIN32
    // rename() on Windows refuses an existing target.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        reason = windowsReason(GetLastError());
        return false;
    }
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        reason = std::strerror(errno);
        return false;
    }
#endif
    return true;
}

} // namespace qdlink
