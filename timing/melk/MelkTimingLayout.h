#pragma once

#include "device/BitField.h"
#include "device/PciInterruptLayout.h"
#include "images/idrom/PmcIdromLayout.h"
#include "images/xsvf/JtagPortLayout.h"
#include "streaming/PacketDeviceMapLayout.h"
#include "streaming/PacketInterfaceLayout.h"

#include <cstdint>

namespace Corvane {

// The Melk timing module's logic registers: word indexes into its mapped region (BAR 0) and
// the fields the device map, its chips and the simulated module use. The GPS UART's words are
// in MelkTimingGpsLayout.
struct MelkTimingLayout
{
    // Words of the mapped region (its bytes / 4).
    static constexpr std::uint32_t RegionWords = 0x20000;

    static constexpr std::uint32_t PmcEeprom = 0x12800;
    static constexpr std::uint32_t Jtag = JtagPortLayout::MelkRegister;
    static constexpr std::uint32_t InterruptEnable = PacketDeviceMapLayout::InterruptEnable;
    // The module's own words; packet boards keep their credit and bus-master words here.
    static constexpr std::uint32_t LogicTemperature = 0x14800;
    static constexpr std::uint32_t WarningSetpoint = 0x14C00;
    static constexpr std::uint32_t FailureSetpoint = 0x15000;
    static constexpr std::uint32_t PciLogicVersion = PciLogicVersionLayout::Version;
    static constexpr std::uint32_t SoftwareTrigger = 0x17400;
    static constexpr std::uint32_t InterruptConfig = CorvaneKernel::PciInterruptLayout::Status;
    static constexpr std::uint32_t PciControl = PacketInterfaceLayout::Control;
    static constexpr std::uint32_t PciStatus = PacketInterfaceLayout::Status;
    static constexpr std::uint32_t TriggerControl = 0x1A800;
    static constexpr std::uint32_t DioData = 0x1AC00;
    static constexpr std::uint32_t DioDirection = 0x1B400;
    static constexpr std::uint32_t ClockSerialData = 0x1C400;
    static constexpr std::uint32_t InputMux = 0x1C800;
    static constexpr std::uint32_t OutputMux = 0x1CC00;
    static constexpr std::uint32_t PxiMux = 0x1D000;
    static constexpr std::uint32_t VcxoI2C = 0x1D400;
    static constexpr std::uint32_t ClockControl = 0x1D800; // status on read
    static constexpr std::uint32_t InputMuxControl = 0x1DC00;
    static constexpr std::uint32_t OutputMuxControl = 0x1E000;
    static constexpr std::uint32_t PxiMuxControl = 0x1E400;
    static constexpr std::uint32_t OutputSync = 0x1E800;
    static constexpr std::uint32_t ClockCounterControl = 0x1EC00;
    static constexpr std::uint32_t ClockCounter0 = 0x1F000;
    static constexpr std::uint32_t ClockCounterStride = 0x400;
    static constexpr std::uint32_t ClockCounters = 4;
    static constexpr std::uint32_t ClockCounter(std::uint32_t i)
    {
        return ClockCounter0 + ClockCounterStride * i;
    }

    // Interrupt enable: the low byte is the mask; bit 0 is the GPS UART.
    static constexpr BitField InterruptMask{0, 8};
    static constexpr std::uint32_t GpsInterrupt = 1u << 0;

    // Logic temperature and set-points: 16-bit fields of 0.0625 degree C.
    static constexpr BitField Temperature{0, 16};
    static constexpr double DegreesPerCount = 0.0625;

    // PCI logic version: bits 20-23 are the revision, shown as 'A' + revision.
    static constexpr BitField Revision = PciLogicVersionLayout::Field20;

    // Software trigger: the whole word, 1 active.
    static constexpr std::uint32_t SoftwareTriggerActive = 1;

    static constexpr BitField PciControlFlag = Bit(1);
    static constexpr BitField PciStatusBit0 = Bit(0);

    // Trigger control.
    static constexpr BitField FrameSize{0, 24};
    static constexpr BitField TriggerMaster = Bit(28);
    static constexpr BitField Framed = Bit(30);
    static constexpr BitField ExternalTrigger = Bit(31);

    // VCXO I2C word: the Si570's pins and the VCXO path select.
    static constexpr BitField VcxoSdaOut = Bit(0);
    static constexpr BitField VcxoSclOut = Bit(1);
    static constexpr BitField VcxoSdaIn = Bit(2);
    static constexpr BitField VcxoSclIn = Bit(3);
    static constexpr BitField VcxoPath6 = Bit(6);
    static constexpr BitField VcxoPath7 = Bit(7);
    static constexpr BitField VcxoPath8 = Bit(8);
    // Path mode of the main clock's own fixed-range VCXO; any other mode is the Si570's.
    static constexpr int FixedVcxoPath = 1;

    // Input-mux control word: the mux enable and the reference oscillator's pins.
    static constexpr BitField MuxEnable = Bit(0); // of all three mux control words
    static constexpr BitField ReferenceSclOut = Bit(7);
    static constexpr BitField ReferenceSdaOut = Bit(8);
    static constexpr BitField ReferenceSclIn = Bit(9);
    static constexpr BitField ReferenceSdaIn = Bit(10);
    static constexpr BitField PxiControlFlag = Bit(1);

    // Output sync: held while the clocks are reprogrammed.
    static constexpr BitField OutputSyncHold = Bit(0);
    static constexpr BitField OutputSyncBit1 = Bit(1);

    // Clock test counters.
    static constexpr BitField CountsReady = Bit(0);
    static constexpr BitField ClockCount{0, 23};

    // I2C address bytes on the two buses.
    static constexpr int VcxoAddressByte = 0xAA;
    static constexpr int ReferenceAddressByte = 0x82;

    // ID-ROM: the second area's size and its two four-entry sections.
    static constexpr std::int32_t IdromSecondArea = PmcIdromLayout::MelkSecondArea;
    static constexpr std::int32_t SectionArea = 0;
    static constexpr std::int32_t SectionSize = 4;
    static constexpr std::int32_t VcxoSection = 64;   // image entries 81-84
    static constexpr std::int32_t OutputSection = 68; // image entries 85-88
    static constexpr std::int32_t SectionValid = 89;  // in the section's int 3
    static constexpr std::int32_t SectionMarkerInt = 3;
    static constexpr std::int32_t DefaultOutputConfiguration = 1638;
    static constexpr std::int32_t AlternateOutputConfiguration = 256;

    // The driver's interrupt configuration record.
    static constexpr std::uint32_t InterruptConfigA = 1;
};

// The GPS receiver's UART, enable and trigger words.
struct MelkTimingGpsLayout
{
    static constexpr std::uint32_t UartData = 0x1A000;
    static constexpr std::uint32_t GpsControl = 0x1A400;
    static constexpr std::uint32_t UartStatus = 0x1B800;
    static constexpr std::uint32_t GpsTrigger = 0x1C000;

    // UART status.
    static constexpr BitField UartMode{0, 3};
    static constexpr BitField TransmitReady = Bit(3);
    static constexpr BitField StatusBit4 = Bit(4);
    static constexpr BitField ReceiveCount{5, 10};
    static constexpr std::uint32_t ReceiveCapacity = 1023; // the count field's largest value

    // UART data: the low byte is the character.
    static constexpr BitField DataByte{0, 8};

    // GPS control.
    static constexpr BitField ReceiverEnable = Bit(0);
    static constexpr BitField ReceiverReset = Bit(3);
    static constexpr BitField ControlBit4 = Bit(4);

    // GPS trigger: writing 0 arms the trigger for the next whole second.
    static constexpr BitField TriggerArm = Bit(0);
};

} // namespace Corvane
