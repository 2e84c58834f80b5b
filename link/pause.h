// The program's millisecond pauses.
#pragma once

void pauseMs(unsigned int milliseconds);
