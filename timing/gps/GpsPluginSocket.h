#pragma once

#include "timing/gps/GpsReceivers.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace Corvane {

// The receiver hardware of a socket receiver, provided by the board that carries it. IsPresent
// and StatusFlag are given the receiver type's own answer and may overrule it.
class IGps_Plugin
{
public:
    virtual ~IGps_Plugin() = default;

    virtual void Restart() = 0;
    virtual void OnStart() = 0;
    // The sentences of a pump pass, after the receiver type has taken time and position.
    virtual void OnMessages(std::vector<GpsMessage>& messages) = 0;
    virtual void ArmTrigger() = 0;
    virtual bool IsPresent(bool own) = 0;
    virtual bool StatusFlag(bool ownFix) = 0;
    virtual int ReceiveCount() = 0;
    virtual void TransmitByte(char c) = 0;
    virtual char ReceiveByte() = 0;
    virtual void SetUartMode(int mode) = 0;
    virtual int UartMode() = 0;
    virtual void EnableReceiver(bool on) = 0;
    virtual bool ReceiverEnabled() = 0;
    virtual void CommandUartMode(int mode) = 0;
};

// A receiver of type T whose hardware is a plug-in. The socket owns the plug-in and refuses to
// be built without one, so every operation has a plug-in to reach; the plug-in is deleted
// before the receiver part.
template <class T> class GpsPluginSocket : public T
{
public:
    explicit GpsPluginSocket(std::unique_ptr<IGps_Plugin> plugin) : m_plugin(std::move(plugin))
    {
        if (!m_plugin)
            throw std::invalid_argument("GPS plug-in socket needs a plug-in");
    }

    IGps_Plugin& Plugin() { return *m_plugin; }

    bool IsPresent() override { return m_plugin->IsPresent(T::IsPresent()); }
    bool HasFix() override { return m_plugin->StatusFlag(T::HasFix()); }
    void EnableReceiver(bool on) override { m_plugin->EnableReceiver(on); }
    bool ReceiverEnabled() override { return m_plugin->ReceiverEnabled(); }
    bool Restart() override
    {
        m_plugin->Restart();
        return true;
    }
    void OnStart() override { m_plugin->OnStart(); }
    void ProcessMessages(std::vector<GpsMessage>& messages) override
    {
        T::ProcessMessages(messages);
        m_plugin->OnMessages(messages);
    }
    void ArmTrigger() override { m_plugin->ArmTrigger(); }
    int ReceiveCount() override { return m_plugin->ReceiveCount(); }
    void TransmitByte(char c) override { m_plugin->TransmitByte(c); }
    char ReceiveByte() override { return m_plugin->ReceiveByte(); }
    void SetUartMode(int mode) override { m_plugin->SetUartMode(mode); }
    int UartMode() override { return m_plugin->UartMode(); }
    void CommandUartMode(int mode) override { m_plugin->CommandUartMode(mode); }

private:
    std::unique_ptr<IGps_Plugin> m_plugin;
};

class Gps_CSACPlugin final : public GpsPluginSocket<Gps_CSAC>
{
public:
    using GpsPluginSocket::GpsPluginSocket;
};

class Gps_Ieee1588Plugin final : public GpsPluginSocket<Gps_Ieee1588>
{
public:
    using GpsPluginSocket::GpsPluginSocket;
};

} // namespace Corvane
