#pragma once

#include "support/FilePath.h"

namespace Corvane {

// Blocks the calling thread for `milliseconds` (0 or less only yields).
void SleepMs(int milliseconds);
// Busy-waits, without giving up the processor, for `microseconds`.
void DelayMicroseconds(int microseconds);
// The running program's file, absolute even when it was started by a relative path; an empty
// path without arguments.
FilePath ApplicationPath();
// The running program's folder ending in '/'; the empty text (the working folder) when the
// program file is unknown.
std::string ApplicationFolder();

} // namespace Corvane

namespace CorvaneKernel::Osal {

void Sleep(int milliseconds);
// Spins on the process-wide delay stopwatch, made at the first call.
void SpinWait(int microseconds);

} // namespace CorvaneKernel::Osal
