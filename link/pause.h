// The program's millisecond pauses.
#pragma once

namespace qdlink {

void pauseMs(unsigned int milliseconds);

} // namespace qdlink
