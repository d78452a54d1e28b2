#pragma once

#include "tests/common/BoardDouble.h"

#include "sim/PacketEngineModel.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/PacketDeviceMap.h"
#include "streaming/PacketHeaders.h"
#include "streaming/VitaPacketStream.h"
#include "tests/common/Waiting.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace StreamingTest {

inline std::unique_ptr<CorvaneKernel::DualRegionDeviceDriver> MakeDriver(std::uint32_t ringWords)
{
    auto driver = MakeDriver();
    driver->SetBusMasterSize(static_cast<std::int32_t>(ringWords));
    return driver;
}

// A packet board's device map as a board builds it: the packet device and the stream side in
// one object. Timed register sequences take no time.
class TestDeviceMap : public Corvane::PacketDeviceImpl, public Corvane::PacketDeviceMap
{
public:
    explicit TestDeviceMap(std::uint32_t ringWords) : TestDeviceMap(MakeDriver(ringWords)) {}
    explicit TestDeviceMap(std::unique_ptr<CorvaneKernel::DualRegionDeviceDriver> driver)
        : PacketDeviceImpl(std::move(driver), PacketDeviceImpl::kStandardRegisters),
          PacketDeviceMap(static_cast<PacketDeviceImpl*>(this), PacketDeviceImpl::PciSpace())
    {
    }

    std::vector<std::uint32_t> Traces() { return TraceWords(); }

    // As a board's alert system does: a buffer this returns false for is the device's own and
    // never reaches the stream's user. By default every buffer reaches it.
    std::function<bool(Corvane::Buffer&)> accept;
    bool Accept(Corvane::Buffer& buffer) override { return !accept || accept(buffer); }

private:
    TestSupport::RecordedSleeps m_sleeps;
};

// The board object's stream side.
class TestBoard : public Corvane::IIsAVitaPacketStreamBoard
{
public:
    explicit TestBoard(TestDeviceMap& map) : IIsAVitaPacketStreamBoard(&map), m_map(map) {}

    void Reset() override { m_map.PacketDeviceImpl::ResetPacketInterface(); }
    Corvane::IPacketStreamDeviceInternals* DeviceInternals() override
    {
        return static_cast<Corvane::PacketDeviceMap*>(&m_map);
    }
    void Trace(std::uint32_t code, std::int32_t value) override
    {
        m_map.PacketDeviceImpl::Trace(code, value);
    }

    bool Open() { return m_map.OpenWithPlugins(); }
    void Close() { m_map.CloseWithPlugins(); }

private:
    TestDeviceMap& m_map;
};

// A simulated packet board with its packet engine, opened, with a connected VITA stream.
struct SimStreamRig
{
    explicit SimStreamRig(std::uint32_t ringWords = 0x4000) : map(ringWords)
    {
        board.Open();
        stream = std::make_unique<Corvane::VitaPacketStream>();
        stream->ConnectDevice(&board);
    }
    ~SimStreamRig()
    {
        if (stream)
            stream->DisconnectDevice();
        stream.reset();
        board.Close();
    }

    Sim::DmaMemory dma;
    Sim::SimulatedBoard simBoard{BoardConfig("Streaming board")};
    Sim::PacketInterfaceModel& packetInterface = Sim::AttachPacketInterface(simBoard);
    Sim::PacketEngineModel& engine =
        simBoard.Attach(Sim::PacketEngineModel::kWindow,
                        std::make_unique<Sim::PacketEngineModel>(packetInterface, dma));
    TestDeviceMap map;
    TestBoard board{map};
    std::unique_ptr<Corvane::VitaPacketStream> stream;
};

// What is wrong with a received packet, or empty when it is as the simulated board sent it:
// its size field matches its words, its header carries its sequence number and every data word
// its pattern.
inline std::string CheckPacket(Corvane::Buffer& b, std::uint64_t* sequence)
{
    using H = Corvane::OvraHeaderLayout;
    if (b.HeaderSizeInWords() != H::HeaderWords)
        return "header of " + std::to_string(b.HeaderSizeInWords()) + " words";
    const std::uint32_t* h = b.HeaderArray().Words();
    const std::uint64_t seq = (std::uint64_t{h[2]} << 32) | h[1];
    *sequence = seq;
    if (h[3] != ~h[1])
        return "header word 3 of packet " + std::to_string(seq);
    if (H::Size.Get(h[H::SizeWord]) != b.DataSizeInWords() + H::HeaderWords)
        return "size field of packet " + std::to_string(seq);
    const std::uint32_t* d = b.DataArray().Words();
    for (std::uint64_t i = 0; i < b.DataSizeInWords(); ++i) {
        if (d[i] != Sim::PacketEngineModel::PatternWord(seq, static_cast<std::uint32_t>(i)))
            return "word " + std::to_string(i) + " of packet " + std::to_string(seq);
    }
    return {};
}

using TestSupport::WaitUntil;

} // namespace StreamingTest
