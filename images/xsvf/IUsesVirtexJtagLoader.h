#pragma once

#include "support/EventHandler.h"
#include "support/ProcessEvents.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane {

class IAddressingSpace;
class PmcJtagPort;
class Register;
class XsvfLoadThread;

// What a device map inherits to play XSVF files into its JTAG chain: a port over its JTAG
// register and an idle player thread. The player's events reach the GUI thread through this
// object's pins, and the player never waits for them.
class IUsesVirtexJtagLoader
{
public:
    Tether::ThunkedEventHandler<ProcessProgressEvent> OnXsvfProgress;
    Tether::ThunkedEventHandler<ProcessCompletionEvent> OnXsvfComplete;
    Tether::ThunkedEventHandler<ProcessStatusEvent> OnXsvfStatus;

    // A port over the register at word `index` of `space`.
    IUsesVirtexJtagLoader(IAddressingSpace& space, std::uint32_t index);
    // Takes ownership of `port`.
    explicit IUsesVirtexJtagLoader(PmcJtagPort* port);
    // Stops a play in progress and waits for it to end.
    virtual ~IUsesVirtexJtagLoader();
    IUsesVirtexJtagLoader(const IUsesVirtexJtagLoader&) = delete;
    IUsesVirtexJtagLoader& operator=(const IUsesVirtexJtagLoader&) = delete;

    // Puts the pins at their idle levels and asks the player to play the file; returns at once.
    // Not while this object's player plays.
    void LoadXsvf(const std::string& fileName, int level);
    // Ends a play in progress, or one asked for and not yet begun, and waits until it has
    // ended; the play completes with XsvfStopped. Owners call it before their JTAG register
    // goes away.
    void StopXsvf();

    PmcJtagPort& XsvfPort() { return *m_port; }
    XsvfLoadThread& XsvfPlayerThread() { return *m_thread; }

private:
    void Bind();
    void ForwardProgress(ProcessProgressEvent& event);
    void ForwardComplete(ProcessCompletionEvent& event);
    void ForwardStatus(ProcessStatusEvent& event);

    std::unique_ptr<Register> m_register; // when this object made it
    std::unique_ptr<PmcJtagPort> m_port;
    std::unique_ptr<XsvfLoadThread> m_thread;
};

} // namespace Corvane
