#pragma once

// Cold-start trace for the start benchmark: with NQX_START_TRACE naming a file, each mark appends
// one line "<ms since the process was created> <CPU ms of the calling thread> <what>". Without it a
// mark costs one cached check.
void StartMark(const char* what);
