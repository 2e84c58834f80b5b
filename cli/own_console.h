// A program started by a double click on Windows gets a console window of its
// own, which closes as soon as the program ends: the usage text would flash
// by unread.
#pragma once

namespace qdlink {

// True on Windows when the program is the only process on its console and
// writes to that console (not to a file or a pipe); false elsewhere.
bool hasOwnConsoleWindow();

// Shows the usage text and waits for Enter, so that the window stays open
// until the user has read it.
void showUsageUntilEnter();

} // namespace qdlink
