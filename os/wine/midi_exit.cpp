// The clean exit under Wine 8.0's ALSA MIDI driver; the fault it works
// around and when it can go: midi_exit.h.
#include "os/wine/midi_exit.h"

#include <cstdlib>

#include <windows.h>
#include <tlhelp32.h>

namespace qdlink {
namespace {

// Wine 8.0's winealsa.drv keeps a thread ("winealsa_midi_notify") waiting in
// pthread_cond_wait inside a call to its Unix side. ExitProcess ends that
// thread with a forced unwind, which runs a cleanup handler on an overwritten
// stack frame and kills the process with SIGSEGV after all its output (a
// fault of Wine's, fixed upstream by "ntdll: Avoid calling pthread_exit on
// thread exit"). DRV_FREE makes the driver release its Unix side, which ends
// the thread's wait; once the thread has ended, the exit is clean. On
// Windows there is no winealsa.drv, so nothing happens.
constexpr wchar_t wineAlsaDriver[] = L"winealsa.drv";
constexpr wchar_t notifyThreadName[] = L"winealsa_midi_notify";
// The thread ends within milliseconds of DRV_FREE; a bound keeps a changed
// driver from holding the exit.
constexpr DWORD notifyThreadEndLimitMs = 2000;

using DriverProcFunction = LRESULT(WINAPI*)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);
using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The driver's notification thread of this process, opened for waiting;
// null when there is none.
HANDLE openNotifyThread()
{
    // Looked up at run time: Windows before 10 (1607) has no thread names.
    const auto getDescription = reinterpret_cast<GetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (getDescription == nullptr) {
        return nullptr;
    }
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    HANDLE found = nullptr;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && found == nullptr;
         more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) {
            continue;
        }
        const HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) {
            continue;
        }
        PWSTR name = nullptr;
        if (SUCCEEDED(getDescription(thread, &name)) && name != nullptr && lstrcmpW(name, notifyThreadName) == 0) {
            found = thread;
        } else {
            CloseHandle(thread);
        }
        LocalFree(name);
    }
    CloseHandle(snapshot);
    return found;
}

void endWineMidiDriver()
{
    const HMODULE driver = GetModuleHandleW(wineAlsaDriver);
    if (driver == nullptr) {
        return;
    }
    const auto driverProc = reinterpret_cast<DriverProcFunction>(
        reinterpret_cast<void*>(GetProcAddress(driver, "DriverProc")));
    if (driverProc == nullptr) {
        return;
    }
    const HANDLE notifyThread = openNotifyThread();
    driverProc(0, nullptr, DRV_FREE, 0, 0);
    if (notifyThread != nullptr) {
        WaitForSingleObject(notifyThread, notifyThreadEndLimitMs);
        CloseHandle(notifyThread);
    }
}

} // namespace

void endWineMidiDriverAtExit()
{
    std::atexit(endWineMidiDriver);
}

} // namespace qdlink
