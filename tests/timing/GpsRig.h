#pragma once

#include "tests/common/ScratchFolder.h"
#include "timing/gps/GpsPluginSocket.h"

#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace TimingTest {

// Calendar conversions read local time: the zone is UTC while one of these lives.
class UtcZone
{
public:
    UtcZone() { ::tzset(); }
    ~UtcZone()
    {
        m_tz.reset();
        ::tzset();
    }

private:
    std::unique_ptr<TestSupport::ScopedEnvironment> m_tz =
        std::make_unique<TestSupport::ScopedEnvironment>("TZ", "UTC");
};

// What a fake plug-in saw, kept beyond the plug-in's life.
struct PluginRecord
{
    std::vector<std::string> calls;
    std::vector<std::int64_t> armedAt; // the receiver's GPS time at each ArmTrigger
    std::vector<std::int64_t> timeSeenByOnMessages;
    bool deleted = false;
};

// Receiver hardware over a byte queue; it notes every call but the byte traffic.
class FakePlugin : public Corvane::IGps_Plugin
{
public:
    explicit FakePlugin(std::shared_ptr<PluginRecord> record) : m_record(std::move(record)) {}
    ~FakePlugin() override { m_record->deleted = true; }

    void Restart() override { Note("Restart"); }
    void OnStart() override { Note("OnStart"); }
    void OnMessages(std::vector<Corvane::GpsMessage>& messages) override
    {
        Note("OnMessages " + std::to_string(messages.size()));
        m_record->timeSeenByOnMessages.push_back(receiver ? receiver->GpsTime() : 0);
    }
    void ArmTrigger() override
    {
        Note("ArmTrigger");
        m_record->armedAt.push_back(receiver ? receiver->GpsTime() : 0);
    }
    bool IsPresent(bool own) override
    {
        Note(std::string("IsPresent ") + (own ? "1" : "0"));
        return own;
    }
    bool StatusFlag(bool ownFix) override
    {
        Note(std::string("StatusFlag ") + (ownFix ? "1" : "0"));
        return ownFix;
    }
    int ReceiveCount() override { return int(rx.size()); }
    void TransmitByte(char c) override { tx.push_back(c); }
    char ReceiveByte() override
    {
        const char c = rx.front();
        rx.pop_front();
        return c;
    }
    void SetUartMode(int mode) override
    {
        Note("SetUartMode " + std::to_string(mode));
        uartMode = mode;
    }
    int UartMode() override
    {
        Note("UartMode");
        return uartMode;
    }
    void EnableReceiver(bool on) override
    {
        Note(std::string("EnableReceiver ") + (on ? "1" : "0"));
        enabled = on;
    }
    bool ReceiverEnabled() override
    {
        Note("ReceiverEnabled");
        return enabled;
    }
    void CommandUartMode(int mode) override { Note("CommandUartMode " + std::to_string(mode)); }

    void Feed(const std::string& bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }

    Corvane::IGps* receiver = nullptr;
    std::deque<char> rx;
    std::string tx;
    int uartMode = 0;
    bool enabled = false;

private:
    void Note(const std::string& call) { m_record->calls.push_back(call); }
    std::shared_ptr<PluginRecord> m_record;
};

// A receiver of type T in a socket around a fake plug-in.
template <class T> struct SocketRig
{
    SocketRig()
    {
        auto owned = std::make_unique<FakePlugin>(record);
        plugin = owned.get();
        gps = std::make_unique<Corvane::GpsPluginSocket<T>>(std::move(owned));
        plugin->receiver = gps.get();
    }

    // Delivers the bytes in pieces of `piece`, one pump pass per piece.
    void Deliver(const std::string& bytes, std::size_t piece)
    {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            plugin->Feed(bytes.substr(at, piece));
            gps->PumpReceiver();
        }
    }

    std::shared_ptr<PluginRecord> record = std::make_shared<PluginRecord>();
    FakePlugin* plugin = nullptr;
    std::unique_ptr<Corvane::GpsPluginSocket<T>> gps;
};

} // namespace TimingTest
