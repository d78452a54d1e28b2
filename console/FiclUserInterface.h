#pragma once

#include <string>

// Base of the user interfaces a Forth console talks to.
class IFicl_UserInterface
{
public:
    virtual ~IFicl_UserInterface() = default;
};

namespace Corvane {

// The console box and command line of the window, as a Forth console sees them.
class IManager_FiclInterface : public IFicl_UserInterface
{
public:
    // Appends `text` (UTF-8) as a new paragraph of the console box.
    virtual void AppendOutput(const std::string& text) = 0;
    virtual std::string CommandLine() = 0;
    virtual void ClearCommandLine() = 0;
};

} // namespace Corvane
