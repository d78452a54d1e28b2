#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

// The JTAG port: the TAP pins of one logic word, as the port, the XSVF player and the simulated
// TAP read them. The host drives TMS, TCK and TDI and samples TDO; the TAP clocks on the rising
// edge of TCK.
struct JtagPortLayout
{
    static constexpr std::uint32_t Words = 1;
    // The timing module's JTAG register: a word index of its logic space.
    static constexpr std::uint32_t MelkRegister = 0x12c00;

    static constexpr BitField Tms = Bit(0);
    static constexpr BitField Enable = Bit(1); // 1 while a play runs
    static constexpr BitField Tck = Bit(3);
    static constexpr BitField Tdi = Bit(4);
    static constexpr BitField Tdo = Bit(5); // read only
    // Read-back fields of the logic; nothing here interprets them.
    static constexpr BitField ReadBack8 = {8, 8};
    static constexpr BitField ReadBack4 = {16, 4};
    static constexpr BitField ReadBack12 = {20, 12};
    // Every bit the host drives.
    static constexpr std::uint32_t DriveMask = Tms.Mask() | Enable.Mask() | Tck.Mask() | Tdi.Mask();
};

// The sixteen TAP controller states, numbered as XSVF files number them.
enum class JtagTapState : std::uint8_t {
    Reset = 0,
    RunTestIdle = 1,
    DrSelect = 2,
    DrCapture = 3,
    DrShift = 4,
    DrExit1 = 5,
    DrPause = 6,
    DrExit2 = 7,
    DrUpdate = 8,
    IrSelect = 9,
    IrCapture = 10,
    IrShift = 11,
    IrExit1 = 12,
    IrPause = 13,
    IrExit2 = 14,
    IrUpdate = 15,
};

constexpr int JtagTapStates = 16;

// The state a TAP controller enters on a rising TCK edge with `tms`.
constexpr JtagTapState NextTapState(JtagTapState state, bool tms)
{
    using S = JtagTapState;
    switch (state) {
    case S::Reset:
        return tms ? S::Reset : S::RunTestIdle;
    case S::RunTestIdle:
        return tms ? S::DrSelect : S::RunTestIdle;
    case S::DrSelect:
        return tms ? S::IrSelect : S::DrCapture;
    case S::DrCapture:
        return tms ? S::DrExit1 : S::DrShift;
    case S::DrShift:
        return tms ? S::DrExit1 : S::DrShift;
    case S::DrExit1:
        return tms ? S::DrUpdate : S::DrPause;
    case S::DrPause:
        return tms ? S::DrExit2 : S::DrPause;
    case S::DrExit2:
        return tms ? S::DrUpdate : S::DrShift;
    case S::DrUpdate:
        return tms ? S::DrSelect : S::RunTestIdle;
    case S::IrSelect:
        return tms ? S::Reset : S::IrCapture;
    case S::IrCapture:
        return tms ? S::IrExit1 : S::IrShift;
    case S::IrShift:
        return tms ? S::IrExit1 : S::IrShift;
    case S::IrExit1:
        return tms ? S::IrUpdate : S::IrPause;
    case S::IrPause:
        return tms ? S::IrExit2 : S::IrPause;
    case S::IrExit2:
        return tms ? S::IrUpdate : S::IrShift;
    case S::IrUpdate:
        return tms ? S::DrSelect : S::RunTestIdle;
    }
    return S::Reset;
}

} // namespace Corvane
