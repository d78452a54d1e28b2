/*
 * Stands in for the engine's user interface in tests, implementing both manager interfaces with no
 * real window behind them. Notifications are kept in memory for a test to inspect afterwards,
 * passed to a hook the test installs, or dropped. Messages, calls and output go to separate lists,
 * so order is known within a list but not between them.
 */
#pragma once

#include "engine/ManagerInterfaces.h"
#include "streaming/Buffer.h"

#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// The window as the engine sees it: every call recorded in order.
class RecordingWindow : public Corvane::IManager_GUIInterface,
                        public Corvane::IManager_FiclInterface
{
public:
    void AppendMessage(const std::string& text) override { messages.push_back(text); }
    void RefreshStatus(int) override {}
    void RatesChanged(int board) override
    {
        // An empty std::function throws std::bad_function_call when invoked, so an unset hook is
        // skipped.
        if (onRates)
            onRates(board);
    }
    void ReservedNotify() override {}
    void StreamStopped(int board) override
    {
        // Shares the list with the open, close, start and stop hooks, so its place among them can
        // be checked; board 2 is stored as "StreamStopped 2".
        calls.push_back("StreamStopped " + std::to_string(board));
    }
    void PlotData(int, Corvane::Buffer&, int) override {}
    void PacketHeader(int board, Corvane::Buffer& packet) override
    {
        // The hook gets the caller's own buffer by reference, so changes it makes are seen by the
        // caller.
        if (onPacket)
            onPacket(board, packet);
    }
    void BeforeOpen() override { calls.push_back("BeforeOpen"); }
    void AfterOpen() override { calls.push_back("AfterOpen"); }
    void BeforeClose() override { calls.push_back("BeforeClose"); }
    void AfterClose() override { calls.push_back("AfterClose"); }
    void AfterStart() override { calls.push_back("AfterStart"); }
    void BeforeStart() override { calls.push_back("BeforeStart"); }
    void AfterStop() override { calls.push_back("AfterStop"); }
    void BeforeStop() override { calls.push_back("BeforeStop"); }
    // Only counted, so a state change cannot be placed among the entries in calls.
    void StateChanged() override { ++stateChanges; }
    void AppendOutput(const std::string& text) override { output.push_back(text); }
    std::string CommandLine() override { return {}; }
    void ClearCommandLine() override {}

    // Each packet a board delivers, before the provider takes it; none by default.
    std::function<void(int, Corvane::Buffer&)> onPacket;
    // Each board's new rates, while its start configures it; none by default.
    std::function<void(int)> onRates;

    bool Has(const std::string& text) const
    {
        // Matches a case-sensitive substring of a single message, so text split over two messages
        // is not found; output is not searched.
        for (const auto& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> messages;
    std::vector<std::string> calls;
    std::vector<std::string> output;
    int stateChanges = 0;
};

} // namespace TestSupport
