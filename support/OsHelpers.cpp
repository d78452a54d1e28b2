#include "support/OsHelpers.h"

#include "support/CommandLineArguments.h"
#include "support/TimeSource.h"

#include <filesystem>

namespace CorvaneKernel::Osal {

void Sleep(int milliseconds)
{
    Corvane::TimeSource().SleepMs(milliseconds);
}

void SpinWait(int microseconds)
{
    Corvane::TimeSource().DelayUs(microseconds);
}

} // namespace CorvaneKernel::Osal

namespace Corvane {

void SleepMs(int milliseconds)
{
    CorvaneKernel::Osal::Sleep(milliseconds);
}

void DelayMicroseconds(int microseconds)
{
    CorvaneKernel::Osal::SpinWait(microseconds);
}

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

std::string ApplicationFolder()
{
    FilePath program = ApplicationPath();
    // The parent of an empty path would be "../", outside the working folder.
    if (program.ToString().empty())
        return std::string();
    return program.MakeParent();
}

} // namespace Corvane
