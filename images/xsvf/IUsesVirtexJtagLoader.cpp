/*
 * Joins a JTAG port to a player thread and passes the thread's events on to this object's pins. A
 * load sets the port's levels on the calling thread, then hands the file to the player.
 */
#include "images/xsvf/IUsesVirtexJtagLoader.h"

#include "device/Register.h"
#include "images/xsvf/JtagPort.h"
#include "images/xsvf/XsvfLoadThread.h"

namespace Corvane {

IUsesVirtexJtagLoader::IUsesVirtexJtagLoader(IAddressingSpace& space, std::uint32_t index)
    : m_register(std::make_unique<Register>(space, index)),
      m_port(std::make_unique<JtagPort>(*m_register)),
      m_thread(std::make_unique<XsvfLoadThread>(*m_port))
{
    Bind();
}

// m_register stays null here; m_port is declared before m_thread, so it is set when the thread
// takes its reference.
IUsesVirtexJtagLoader::IUsesVirtexJtagLoader(PmcJtagPort* port)
    : m_port(port), m_thread(std::make_unique<XsvfLoadThread>(*m_port))
{
    Bind();
}

IUsesVirtexJtagLoader::~IUsesVirtexJtagLoader()
{
    StopXsvf();
    m_thread->Terminate(true);
    // Users go before what they refer to: the thread holds the port by reference, and the port the
    // register.
    m_thread.reset();
    m_port.reset();
    m_register.reset();
}

void IUsesVirtexJtagLoader::Bind()
{
    m_thread->OnProgress.Connect(this, &IUsesVirtexJtagLoader::ForwardProgress);
    m_thread->OnCompletion.Connect(this, &IUsesVirtexJtagLoader::ForwardComplete);
    m_thread->OnStatus.Connect(this, &IUsesVirtexJtagLoader::ForwardStatus);
}

void IUsesVirtexJtagLoader::LoadXsvf(const std::string& fileName, int level)
{
    m_port->Prepare();
    m_thread->Start(fileName, level);
}

void IUsesVirtexJtagLoader::StopXsvf()
{
    m_thread->StopPlay();
}

void IUsesVirtexJtagLoader::ForwardProgress(ProcessProgressEvent& event)
{
    OnXsvfProgress.Fire(event);
}

void IUsesVirtexJtagLoader::ForwardComplete(ProcessCompletionEvent& event)
{
    OnXsvfComplete.Fire(event);
}

void IUsesVirtexJtagLoader::ForwardStatus(ProcessStatusEvent& event)
{
    OnXsvfStatus.Fire(event);
}

} // namespace Corvane
