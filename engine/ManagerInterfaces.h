#pragma once

#include "console/FiclUserInterface.h"
#include "dsp/ChannelInfo.h"
#include "engine/FramedPackets.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Corvane {

class Buffer;

// What the engine tells the window. Every call runs on the GUI thread.
class IManager_GUIInterface
{
public:
    virtual ~IManager_GUIInterface() = default;
    // One new line (UTF-8) of the message log.
    virtual void AppendMessage(const std::string& text) = 0;
    virtual void RefreshStatus(int board) = 0;
    virtual void RatesChanged(int board) = 0;
    virtual void ReservedNotify() = 0;
    virtual void StreamStopped(int board) = 0;
    // A spectrum packet for the plot: kind 0 spectrum, 1 auxiliary.
    virtual void PlotData(int board, Buffer& packet, int kind) = 0;
    virtual void PacketHeader(int board, Buffer& packet) = 0;
    virtual void BeforeOpen() = 0;
    virtual void AfterOpen() = 0;
    virtual void BeforeClose() = 0;
    virtual void AfterClose() = 0;
    virtual void AfterStart() = 0;
    virtual void BeforeStart() = 0;
    virtual void AfterStop() = 0;
    virtual void BeforeStop() = 0;
    // The engine's acquisition state (LumoDspManager::State) may have changed.
    virtual void StateChanged() = 0;
};

using Lumo::DdcRunChannels;

// What providers and board modules tell the engine; implemented by the engine's manager
// interface object. GUI thread only.
class IDrcManagerInterface
{
public:
    virtual ~IDrcManagerInterface() = default;
    // "[" + board + "]-> " + text to the message log.
    virtual void StatusMessage(int board, const std::string& text) = 0;
    virtual void StreamStopped(int board) = 0;
    // The provider's start, stream or stop state changed.
    virtual void StateChanged(int board) = 0;
    virtual void TimerTick(int board) = 0;
    // The board's stream is starting: the DSP model takes the new rates.
    virtual void RatesChanged(int board) = 0;
    virtual void ReservedNotify() = 0;
    virtual int ChannelCount(int board) = 0;
    virtual int DeviceCount(int board) = 0;
    // The decimation of the board's first enabled DDC channel; 0.0 when it has none enabled.
    virtual float DecimationFactor(int board) = 0;
    virtual int ChannelizerWrapperCount() = 0;
    virtual void PlotData(int board, Buffer& packet, int kind) = 0;
    virtual void PacketHeader(int board, Buffer& packet) = 0;
    virtual std::string SourceName(int board) = 0;
    // Samples `board` delivers in `seconds` at the rate its clock runs at, with its own channels
    // and sample format; at least 1. 0 when the manager cannot count them.
    virtual std::uint64_t ExpectedDataCount(int /*board*/, float /*seconds*/) { return 0; }
    // `board`'s framed DDC stream; no frame words while the board does not frame it (no channel
    // enabled, or no frame size), when the PacketSize setting holds.
    virtual FramedPackets::DdcStream FramedStream(int /*board*/) { return {}; }
    // Words of each packet that `board`'s enabled DDC channels send, framed or not (their
    // framers' packet size); 0 while none is enabled, when the packets carry raw samples.
    virtual std::uint32_t DdcPacketWords(int /*board*/) { return 0; }
    // `board`'s DDC channels as its records hold them now, which a start has just applied.
    virtual DdcRunChannels RunDdcChannels(int /*board*/) { return {}; }
    // The channels `run` sends grouped by their decimation, when they run more than one
    // (DdcChannelCollection::MixedDecimations); empty when they run one or bypass the DDC.
    virtual std::string MixedDecimations(const DdcRunChannels& /*run*/) { return {}; }
    // Runs a long step of a board's start in an event-loop turn of its own, after the steps
    // other boards asked for before it, so that boards starting on the same second do not hold
    // the GUI thread together. At once by default.
    virtual void InTurn(std::function<void()> step) { step(); }
    // `board`'s start has reached its whole second (`wallMs` on the host's wall clock): every
    // board whose start waits for that second starts on it with `board`
    // (Drc_Provider::StartOnSecond). False when `board` starts alone, as by default.
    virtual bool StartOnSecond(int /*board*/, std::int64_t /*wallMs*/) { return false; }
    // `board`'s start, following the external PPS and configured up to its input's run bit, has
    // reached an arming time (`wallMs` on the host's wall clock): once no board of the start is
    // still being configured, every board of it is armed with `board` for one pulse
    // (Drc_Provider::ArmOnPulse). False when `board` is armed alone, as by default.
    virtual bool ArmOnPulse(int /*board*/, std::int64_t /*wallMs*/) { return false; }
};

} // namespace Corvane
