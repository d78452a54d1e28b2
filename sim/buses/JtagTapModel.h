#pragma once

#include "images/xsvf/JtagPortLayout.h"
#include "sim/BlockModel.h"
#include "sim/buses/TransferFaults.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Sim {

// One JTAG device behind the JTAG port word (Corvane::JtagPortLayout). While the enable bit
// is set, a store that raises TCK clocks the TAP controller with the TMS and TDI of that store.
// Reads give the driven bits as last stored, TDO (the low bit of the selected shift register
// in the shift states, 1 elsewhere, as a pulled-up line reads) and the read-back fields.
// Instructions: IDCODE selects a 32-bit register that captures the identification code; DATA
// selects a register of `dataLength` bits that captures what its last update stored; every
// other code selects the 1-bit bypass register. The IR captures ...01 and the reset state
// selects IDCODE. Each scan from capture to update is recorded bit by bit while recording is
// on, so a played file can be checked against what the device saw.
class JtagTapModel final : public BlockModel
{
public:
    using TapState = Corvane::JtagTapState;

    struct Config
    {
        int irLength = 6;
        std::uint32_t idcode = 0x1A5C4093;
        int dataLength = 32;
        std::uint32_t readBack = 0; // bits 8-31 of every read
    };
    static constexpr std::uint32_t Words = Corvane::JtagPortLayout::Words;
    static constexpr std::uint32_t IdcodeInstruction = 0x09;
    static constexpr std::uint32_t DataInstruction = 0x02;
    static constexpr std::uint32_t IrCapture = 0x01;

    // One pass through a shift state: the bits in, as they were clocked, and out.
    struct Scan
    {
        bool ir = false;
        std::uint32_t instruction = 0; // the one in force at capture
        std::vector<bool> tdi;
        std::vector<bool> tdo;
    };

    JtagTapModel();
    explicit JtagTapModel(const Config& config);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    TapState State() const;
    std::uint32_t Instruction() const;
    // What the data register holds since its last update, least significant bit first.
    std::vector<bool> Data() const;
    std::uint64_t RisingEdges() const;
    // Scans completed (updated) since recording began; on from construction.
    std::vector<Scan> Scans() const;
    void RecordScans(bool on);
    void ClearScans();

    // The next `count` data-register captures, whatever the instruction, load the inverse of
    // the register, as a device that is not ready yet would answer.
    void FailDrCaptures(int count);
    // Counts data-register captures as reads; one chosen to fail shifts out ones, as a device
    // that drives no TDO.
    TransferFaults& Faults() { return m_faults; }

private:
    void Rising(bool tms, bool tdi);
    void Capture();
    bool TdoLocked() const;
    // The shift register in order, bit 0 first.
    std::vector<bool> Shifted() const;

    const Config m_config;
    mutable std::mutex m_lock; // guards everything below
    std::uint32_t m_word = 0;
    TapState m_state = TapState::Reset;
    std::uint32_t m_instruction = IdcodeInstruction;
    // The selected shift register as a ring: bit 0, the next out, at m_head.
    std::vector<bool> m_shift;
    std::size_t m_head = 0;
    std::vector<bool> m_data;
    std::uint64_t m_edges = 0;
    int m_failCaptures = 0;
    TransferFaults m_faults;
    bool m_recording = true;
    Scan m_scan;
    std::vector<Scan> m_scans;
};

} // namespace Sim
