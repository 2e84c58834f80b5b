// The program's millisecond pauses: they last the time asked, to within a
// few microseconds, and never less.
#pragma once

namespace qdlink {

void pauseMs(unsigned int milliseconds);

} // namespace qdlink
