// The two file operations of a receive that must be safe against what is
// already on the disk: the .part file is always a new file, created where no
// file, link or other name stands (so that nothing is followed, truncated or
// replaced), and it takes the target's place in one step, over an existing
// target on Windows as on POSIX systems.
#pragma once

#include <cstdio>
#include <string>

namespace qdlink {

// Creates the file for binary writing, failing when any name exists at the
// path (a file, a symbolic link, even one that points nowhere). Null on
// failure, with the system's error in errno (EEXIST for an existing name).
std::FILE* createNewFile(const std::string& path);

// Moves `from` to `to`, replacing a file at `to`. False on failure, with the
// system's reason in `reason`; `from` is then left where it was.
bool replaceFile(const std::string& from, const std::string& to, std::string& reason);

} // namespace qdlink
