#pragma once

#include "device/BitField.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Corvane {

// The Si5338 clock generator's registers as its driver and the simulated chip both read them.
struct Si5338Layout
{
    static constexpr unsigned Registers = 256;
    static constexpr unsigned Outputs = 4;

    enum Register : unsigned {
        Revision = 0,
        DeviceCode = 2,
        PartNumber = 3,
        InputConfig = 28,
        InputDividerReg = 29,
        FeedbackDividerReg = 30,
        OutputConfig = 31, // one per output
        DriverSupply = 35,
        DriverFormat = 36, // one per output
        Trim0 = 40,
        Trim1 = 41,
        Trim2 = 42,
        Fcal0 = 45,
        Fcal1 = 46,
        Fcal2 = 47,
        KPhiReg = 48,
        LoopReg = 49,
        PllReg = 50,
        PiCalReg = 51,
        OutputMultisynth = 53, // ten registers per output, MultisynthStride apart
        FeedbackMultisynth = 97,
        PhaseControl = 110, // PhaseControlStride apart per output
        Fixed116 = 116,     // bit 7 stays set
        Status = 218,
        OutputEnable = 230,
        FcalResult0 = 235,
        FcalResult1 = 236,
        FcalResult2 = 237,
        LossOfLock = 241,
        SoftResetReg = 246,
    };
    static constexpr unsigned MultisynthStride = 11;
    static constexpr unsigned MultisynthRegisters = 10;
    static constexpr unsigned PhaseControlStride = 4;
    static constexpr unsigned FcalResults = 3;
    // The register ranges a full programming writes, first and last.
    static constexpr unsigned MapRanges[][2] = {{28, 42}, {45, 95}, {97, 144}, {152, 217}};

    static constexpr unsigned OutputMultisynthOf(unsigned output)
    {
        return OutputMultisynth + MultisynthStride * output;
    }

    // InputConfig.
    static constexpr BitField InputRange{0, 2};
    static constexpr BitField InputConfigHigh{2, 3};
    static constexpr BitField FeedbackInputHigh = Bit(5);
    // InputDividerReg and FeedbackDividerReg.
    static constexpr BitField InputDividerCode{0, 3};
    static constexpr BitField InputConfigLow{3, 2};
    static constexpr BitField ReferenceSelect{5, 3};
    // KPhiReg, LoopReg, PllReg, PiCalReg.
    static constexpr BitField KPhi{0, 7};
    static constexpr BitField ExternalFeedback = Bit(7);
    static constexpr BitField BandwidthSelect{0, 2};
    static constexpr BitField RSelect{2, 2};
    static constexpr BitField Avar{4, 3};
    static constexpr BitField FcalOverride = Bit(7);
    static constexpr BitField SlewCal{0, 6};
    static constexpr BitField PllEnable{6, 2};
    static constexpr std::uint32_t PllEnabled = 3;
    static constexpr BitField PiCal{0, 3};
    // OutputConfig.
    static constexpr BitField DriverPowerDown = Bit(0);
    static constexpr BitField MultisynthPowerDown = Bit(1);
    static constexpr BitField RDividerCode{2, 3}; // the R divider is 2^code
    static constexpr BitField DividerSource{5, 3};
    static constexpr std::uint32_t OwnMultisynth = 6;
    // DriverFormat, DriverSupply (two bits per output), trims, phase control.
    static constexpr BitField Format{0, 3};
    static constexpr BitField Invert{3, 2};
    static constexpr BitField SupplyOf(unsigned output)
    {
        return {static_cast<int>(2 * output), 2};
    }
    static constexpr BitField Trim0Output0{0, 5};
    static constexpr BitField Trim0Output1Low{5, 3};
    static constexpr BitField Trim1Output1High{0, 2};
    static constexpr BitField Trim1Output2{2, 5};
    static constexpr BitField Trim2Output3{0, 5};
    static constexpr BitField Trim2Fixed = Bit(5);
    static constexpr BitField PhaseStep{6, 2};
    // Fcal2 carries the top of the calibration result and a fixed code.
    static constexpr BitField Fcal2Result{0, 2};
    static constexpr BitField Fcal2Fixed{2, 6};
    static constexpr std::uint32_t Fcal2FixedCode = 5;
    // Status: each bit set while its condition holds.
    static constexpr BitField InputLost = Bit(2);
    static constexpr BitField FeedbackLost = Bit(3);
    static constexpr BitField NotLocked = Bit(4);
    // OutputEnable: a disable bit per output and one for all.
    static constexpr BitField OutputDisable(unsigned output)
    {
        return Bit(static_cast<int>(output));
    }
    static constexpr BitField AllOutputsDisable = Bit(4);
    // LossOfLock.
    static constexpr BitField LossOfLockSetting{0, 7};
    static constexpr std::uint32_t LossOfLockDefault = 0x65;
    static constexpr BitField LossOfLockPause = Bit(7);
    // SoftResetReg.
    static constexpr BitField SoftResetBit = Bit(1);
    static constexpr BitField Fixed116Bit = Bit(7);

    // A multisynth's parameters over its ten registers: P1 (18 bits) in registers 0-2, P2 (30
    // bits) in 2-5, P3 (30 bits) in 6-9; the top of register 9 is not P3's.
    struct MultisynthParameters
    {
        std::uint32_t p1 = 0;
        std::uint32_t p2 = 0;
        std::uint32_t p3 = 0;
    };
    static constexpr BitField P1Top{0, 2};              // register 2
    static constexpr BitField P2Bottom{2, 6};           // register 2
    static constexpr BitField P3Top{0, 6};              // register 9
    static constexpr BitField MultisynthFixed = Bit(7); // register 9, set in the feedback one
    static constexpr std::uint32_t P1Maximum = (1u << (16 + P1Top.width)) - 1;
    // A ratio a + b / c is P1 = floor(128 (a + b / c)) - 512, P2 = 128 b mod c, P3 = c.
    static constexpr double MultisynthScale = 128.0;
    static constexpr double MultisynthOffset = 512.0;

    // Registers 0-9; register 9 holds only P3Top.
    static constexpr std::array<std::uint32_t, MultisynthRegisters>
    PackMultisynth(const MultisynthParameters& m)
    {
        return {
            m.p1 & 0xFF,          (m.p1 >> 8) & 0xFF,  P1Top.Put(m.p1 >> 16) | P2Bottom.Put(m.p2),
            (m.p2 >> 6) & 0xFF,   (m.p2 >> 14) & 0xFF, (m.p2 >> 22) & 0xFF,
            m.p3 & 0xFF,          (m.p3 >> 8) & 0xFF,  (m.p3 >> 16) & 0xFF,
            P3Top.Put(m.p3 >> 24)};
    }
    // `r(k)` gives register k of the multisynth.
    template <class Reader> static constexpr MultisynthParameters UnpackMultisynth(Reader r)
    {
        auto at = [&r](unsigned k) { return static_cast<std::uint32_t>(r(k)); };
        MultisynthParameters m;
        m.p1 = at(0) | at(1) << 8 | P1Top.Get(at(2)) << 16;
        m.p2 = P2Bottom.Get(at(2)) | at(3) << 6 | at(4) << 14 | at(5) << 22;
        m.p3 = at(6) | at(7) << 8 | at(8) << 16 | P3Top.Get(at(9)) << 24;
        return m;
    }
};

} // namespace Corvane
