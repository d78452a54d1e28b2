#include "sim/PacketEngineModel.h"
#include "device/AddressingSpace.h"
#include "device/BusMasterLayout.h"
#include "device/DriverRecords.h"
#include "sim/DmaMemory.h"
#include "sim/PacketInterfaceModel.h"
#include "sim/SimulatedBoard.h"
#include "streaming/PacketDeviceMapLayout.h"
#include "streaming/PacketInterfaceLayout.h"
#include "tests/common/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

using namespace CorvaneKernel::Osal;

namespace {

constexpr std::uint64_t kRingBytes = 0x10000;

// A packet board's interface and engine, its rings allocated from the simulated DMA memory
// through the driver's device as the host allocates them.
class EngineRig
{
public:
    EngineRig()
    {
        Sim::SimulatedBoard::Config config;
        config.pci = {0xF00D, 0x51};
        board = std::make_unique<Sim::SimulatedBoard>(config);
        Sim::PacketInterfaceModel& packetInterface = Sim::AttachPacketInterface(*board);
        engine = &board->Attach(Sim::PacketEngineModel::kWindow,
                                std::make_unique<Sim::PacketEngineModel>(packetInterface, dma));
        pci = std::make_unique<Corvane::AddressingSpace>(
            board->HostAddress(Sim::SimulatedBoard::First));
        std::uint32_t error = 0;
        handle = Platform::OpenDevice(DmaMemoryDevicePath, error);
    }
    ~EngineRig()
    {
        Platform::CloseDevice(handle);
        board.reset();
    }

    DmaReply Allocate(std::uint64_t bytes)
    {
        DmaAllocateRequest request{bytes, 0};
        DmaReply reply{};
        EXPECT_TRUE(Platform::DeviceControl(handle, IoctlDmaAllocate, &request, sizeof request,
                                            &reply, sizeof reply)
                        .ok);
        return reply;
    }
    void Free(const DmaReply& buffer)
    {
        DmaFreeRequest request{0, buffer.address};
        DmaReply ignored;
        EXPECT_TRUE(Platform::DeviceControl(handle, IoctlDmaFree, &request, sizeof request,
                                            &ignored, sizeof ignored)
                        .ok);
    }
    // Both rings given to the engine, the engine running with the receive credit of `words`.
    void Run(const DmaReply& in, const DmaReply& out, std::uint32_t words)
    {
        using BusMaster = CorvaneKernel::BusMasterLayout;
        using Layout = Corvane::PacketDeviceMapLayout;
        pci->Write(BusMaster::IncomingBusLow, std::uint32_t(in.busAddress));
        pci->Write(BusMaster::IncomingBusHigh, std::uint32_t(in.busAddress >> 32));
        pci->Write(BusMaster::IncomingWords, std::uint32_t(kRingBytes / 4));
        pci->Write(BusMaster::OutgoingBusLow, std::uint32_t(out.busAddress));
        pci->Write(BusMaster::OutgoingBusHigh, std::uint32_t(out.busAddress >> 32));
        pci->Write(BusMaster::OutgoingWords, std::uint32_t(kRingBytes / 4));
        using Control = Corvane::PacketInterfaceLayout;
        pci->Write(Control::Control,
                   (1u << Control::InterfaceEnableBit) | (1u << Control::EngineRunBit));
        pci->Write(Layout::CreditQueue, Layout::CreditChannel.Put(Layout::ReceiveChannel) |
                                            Layout::CreditWords.Put(words));
    }

    Sim::DmaMemory dma;
    std::unique_ptr<Sim::SimulatedBoard> board;
    Sim::PacketEngineModel* engine = nullptr;
    std::unique_ptr<Corvane::AddressingSpace> pci;
    Platform::DeviceHandle handle = Platform::InvalidDeviceHandle;
};

} // namespace

// The host frees its receive ring while the board writes packets into it (a driver closed under a
// running engine): the engine drops the ring and writes no word into freed memory, nor into a
// buffer the host allocates next in its place.
TEST(PacketEngineModel, ARingFreedWhileTheBoardWritesIsNeverWrittenAgain)
{
    EngineRig rig;
    Sim::PacketEngineModel::Source source;
    source.sizes = {256};
    rig.engine->SetSource(source);
    const DmaReply in = rig.Allocate(kRingBytes);
    const DmaReply out = rig.Allocate(kRingBytes);
    rig.Run(in, out, Corvane::PacketDeviceMapLayout::CreditWords.Mask());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.engine->Stats().produced > 100; }));

    rig.Free(in);
    // Freed memory is often mapped again at once: the next buffer may lie where the ring was.
    const DmaReply next = rig.Allocate(kRingBytes);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.engine->Stats().incomingWords == 0; }));
    const auto* words = reinterpret_cast<const std::uint32_t*>(next.address);
    EXPECT_TRUE(std::all_of(words, words + kRingBytes / 4, [](std::uint32_t w) { return w == 0; }));
    EXPECT_TRUE(rig.engine->Stats().running);
}
