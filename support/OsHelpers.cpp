#include "support/OsHelpers.h"

#include "platform/Os.h"
#include "support/CommandLineArguments.h"
#include "support/StopWatch.h"

#include <filesystem>

namespace CorvaneKernel::Osal {

void Sleep(int milliseconds)
{
    Platform::SleepMilliseconds(milliseconds > 0 ? static_cast<std::uint32_t>(milliseconds) : 0);
}

void SpinWait(int microseconds)
{
    // A failed construction leaves no object; the next call tries again.
    static const Corvane::StopWatch delayWatch;
    delayWatch.Delay(microseconds);
}

} // namespace CorvaneKernel::Osal

namespace Corvane {

void SleepMs(int milliseconds) { CorvaneKernel::Osal::Sleep(milliseconds); }

void DelayMicroseconds(int microseconds) { CorvaneKernel::Osal::SpinWait(microseconds); }

FilePath ApplicationPath()
{
    const CommandLineArguments arguments = ProgramArguments();
    if (arguments.Count() == 0)
        return FilePath();
    const std::string program = arguments.Argument(0);
    // A relative start path would move with the working folder (the console's "cd"); the
    // running image's own path does not.
    if (program.empty() || program.front() != '/') {
        std::error_code error;
        const auto image = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error)
            return FilePath(image.string());
    }
    return FilePath(program);
}

} // namespace Corvane
