#pragma once

#include "board/stream/PacketizerLayout.h"
#include "device/AddressingSpace.h"
#include "dsp/DspSubmodules.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"
#include "sim/board/DspFirmwareModel.h"
#include "sim/board/PacketizerModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace DspTest {

using Layout = Corvane::DspLayout;

// The DSP firmware, handing on each store and then calling `after`: a test sees the board
// between any two register writes.
class WatchedFirmware final : public Sim::BlockModel
{
public:
    WatchedFirmware(const Sim::DspFirmwareModel::Profile& profile, std::function<void()>& after)
        : m_firmware(profile), m_after(after)
    {
    }
    Sim::DspFirmwareModel& Firmware() { return m_firmware; }
    std::uint32_t Read(std::uint32_t index) override { return m_firmware.Read(index); }
    void Write(std::uint32_t index, std::uint32_t value) override
    {
        m_firmware.Write(index, value);
        if (m_after)
            m_after();
    }

private:
    Sim::DspFirmwareModel m_firmware;
    std::function<void()>& m_after;
};

// The DSP firmware and the packetizer on a small simulated board, the board's logic space and
// one DSP register model over it; the firmware's data path on a clock the test moves.
struct DspRig
{
    explicit DspRig(const Sim::DspFirmwareModel::Profile& profile = {})
        : board(Config()), logic(board.HostAddress(Sim::SimulatedBoard::Second)),
          dsp(board
                  .Attach(Sim::DspFirmwareModel::kWindow,
                          std::make_unique<WatchedFirmware>(profile, afterWrite))
                  .Firmware()),
          packetizer(board.Attach(Sim::PacketizerModel::kWindow,
                                  std::make_unique<Sim::PacketizerModel>())),
          memory(logic), set(memory)
    {
        // The packetizer times the capture the firmware's frames follow: one clock for both.
        dsp.SetClock([this] { return now; });
        packetizer.SetClock([this] { return now; });
        dsp.SetSampleClock([this] { return sampleClockHz; });
        dsp.SetPacketizer(&packetizer);
        // The timestamp unit as a stream start loads it by default: sample-count stamps.
        packetizer.SetTimestampControl([] {
            using V = Corvane::VitaPacketizerLayout;
            return V::Tsf.Put(V::TsfSampleCount);
        });
        path = dsp.DataPath(nullptr);
    }

    static Sim::SimulatedBoard::Config Config()
    {
        Sim::SimulatedBoard::Config config;
        config.pci = {0x10EE, 0x7E58};
        config.description = "DSP test board";
        return config;
    }

    // A DSP register as the board answers it.
    std::uint32_t Word(int family, std::uint32_t index)
    {
        return logic.Read(Layout::WindowOffset(family) + index);
    }
    // The values written to one DSP register since recording began, in order.
    std::vector<std::uint32_t> Writes(int family, std::uint32_t index) const
    {
        std::vector<std::uint32_t> values;
        for (const auto& a : board.Accesses())
            if (a.write && a.region == Sim::SimulatedBoard::Second &&
                a.index == Layout::WindowOffset(family) + index)
                values.push_back(a.value);
        return values;
    }
    void Record()
    {
        board.ClearAccesses();
        board.RecordAccesses(true);
    }

    // Packetizer streams on and the input engine running, as a stream start leaves them.
    void RunInput(std::uint32_t streams)
    {
        using P = Corvane::PacketizerLayout;
        packetizer.Write(P::StreamEnable, streams);
        for (std::uint32_t s = 0; s < P::Streams; ++s)
            packetizer.Write(P::FirstPacket + s, P::Id.Put(s == 0 ? 0x10 : 0x40 + s - 2) |
                                                     P::Size.Put(P::HeaderWords + 64));
        packetizer.InputRun(true);
    }

    // The next packet the firmware sends now, header included; empty when none is due.
    std::vector<std::uint32_t> NextPacket()
    {
        const auto due = path->NextPacket();
        if (due.words == 0)
            return {};
        std::vector<std::uint32_t> ring(due.words);
        if (!path->WritePacket(due, ring.data(), ring.size(), 0))
            return {};
        return ring;
    }

    // Called after each store to the DSP firmware's window, once the firmware has taken it.
    std::function<void()> afterWrite;
    Sim::SimulatedBoard board;
    Corvane::AddressingSpace logic;
    Sim::DspFirmwareModel& dsp;
    Sim::PacketizerModel& packetizer;
    Corvane::LumoDspMemoryExtension memory;
    Corvane::LumoDspModuleSet set;
    std::shared_ptr<Sim::PacketEngineModel::DataPath> path;
    std::int64_t now = 1'000'000'000;
    double sampleClockHz = 1e9;
};

} // namespace DspTest
