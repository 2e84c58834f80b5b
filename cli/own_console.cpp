/*
 * Detects a console that belongs to this program alone and can hold the usage text there until
 * Enter.
 */
#include "cli/own_console.h"

#include "cli/usage.h"
#include "transfer/console_output.h"

#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qdlink {

bool hasOwnConsoleWindow()
{
#ifdef _WIN32
    // Two slots are enough: the call returns the full process count even when the list does not
    // fit, so a shared console never yields 1.
    DWORD processes[2];
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return false;
#endif
}

void showUsageUntilEnter()
{
    printUsage();
    writeText("qdlink is a console program: open a Command Prompt in this folder and\n"
              "type, for example, qdlink -send song.qd2\n\n"
              "Press Enter to close this window.");
    std::string line;
    std::getline(std::cin, line);
}

} // namespace qdlink
