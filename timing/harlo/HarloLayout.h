#pragma once

#include "device/BitField.h"
#include "device/PciInterruptLayout.h"
#include "images/idrom/PmcIdromLayout.h"
#include "streaming/PacketDeviceMapLayout.h"
#include "streaming/PacketInterfaceLayout.h"

#include <array>
#include <cstdint>

namespace Corvane {

// The Harlo carrier's words: the PCI space (BAR 0), the six bus windows of the logic space
// (BAR 2) and the word indexes of each block in its window. The device map, the simulated board
// and the tests all read them here.
struct HarloLayout
{
    // --- PCI space ---
    static constexpr std::uint32_t PciLogicVersion = PciLogicVersionLayout::Version; // 0x15C00
    static constexpr std::uint32_t InterruptEnable = PacketDeviceMapLayout::InterruptEnable;
    static constexpr std::uint32_t InterruptStatus = CorvaneKernel::PciInterruptLayout::Status;
    static constexpr std::uint32_t PciControl = PacketInterfaceLayout::Control;

    // PCI control: bit 3 held low then high, then bit 0 pulsed, at master reset.
    static constexpr BitField MasterResetPulse = Bit(0);
    static constexpr BitField PciControlBit1 = Bit(1);
    static constexpr BitField MasterResetHold = Bit(3);
    // Interrupt enable: the whole word, 1 on.
    static constexpr std::uint32_t InterruptOn = 1;
    // The driver's interrupt configuration value.
    static constexpr std::uint32_t InterruptConfigValue = 1;

    // --- logic space windows (word offsets) ---
    static constexpr std::array<std::uint32_t, 6> Windows{0, 256, 512, 768, 1024, 1280};
    static constexpr std::uint32_t WindowWords = 256;

    // Window 0.
    static constexpr std::uint32_t LogicVersion = 0;
    static constexpr std::uint32_t ResetNLed = 1;
    static constexpr std::uint32_t BitstreamDate = 2;
    static constexpr std::uint32_t SubRevision = 2;
    static constexpr std::uint32_t PmcEeprom = 4;
    static constexpr std::uint32_t TimingControl = 5;
    static constexpr std::uint32_t LmkPllControl = 6;
    static constexpr std::uint32_t LmkSpi = 7;
    static constexpr std::uint32_t XmcSite0 = 8;
    static constexpr std::uint32_t XmcSite1 = 9;
    static constexpr std::uint32_t TenGbControl = 10;
    static constexpr std::uint32_t CustomIntSource = 11;
    static constexpr std::uint32_t QSfpFirst = 12; // 12 to 19
    static constexpr std::uint32_t QSfpWords = 8;
    static constexpr std::uint32_t SoftwareTrigger = 20;
    static constexpr std::uint32_t TriggerCfg = 21;
    static constexpr std::uint32_t Decimation = 22;
    static constexpr std::uint32_t PriFirst = 23; // 23 to 26
    static constexpr std::uint32_t LtcWrite = 27;
    static constexpr std::uint32_t LtcRead = 28;

    // Window 1: the configuration flash engine (0, 1, 2). Window 2: temperature and fan
    // (0 to 3). Window 3: digital I/O (0 to 3). Window 4: GPS UART (0 to 8). Window 5: dual UART
    // (0 to 9).
    static constexpr std::uint32_t FlashWindow = 1;
    static constexpr std::uint32_t ThermalWindow = 2;
    static constexpr std::uint32_t DigitalIoWindow = 3;
    static constexpr std::uint32_t GpsUartWindow = 4;
    static constexpr std::uint32_t DualUartWindow = 5;

    // The board type in the logic version word.
    static constexpr std::uint32_t BoardType = 5;
    // The chip code of the carrier's logic device ("LX25T" in the board line).
    static constexpr std::uint32_t Lx25tChip = 1;
    // ID-ROM second area.
    static constexpr std::int32_t IdromSecondArea = PmcIdromLayout::HarloSecondArea;
    // ID-ROM text slots: 14 texts of 5 entries in the user area.
    static constexpr int IdRomTextSlots = 14;
    static constexpr int IdRomTextEntries = 5;

    // LTC2494 channel plan: 16 single-ended inputs and their scales.
    static constexpr std::array<double, 16> LtcScales{1.25, 1.25, 6.25,  6.25,  6.25, 6.25,
                                                      1.25, 1.25, 2.5,   5.41,  5.41, 2.5,
                                                      5.41, 5.41, 14.37, -14.37};
};

// Mezzanine control: fields of data word A of the digital-I/O port.
struct HarloMezzanineLayout
{
    static constexpr std::uint32_t OutputDirections = 0x7FFFFF00; // bits 8 to 30
    static constexpr int XmcDirectionSite0 = 8;
    static constexpr int XmcDirectionSite1 = 12;
    static constexpr unsigned XmcDirectionBits = 4;
    static constexpr BitField XmcVoltageSite0{16, 4};
    static constexpr BitField XmcVoltageSite1{20, 4};
    static constexpr BitField IoVoltage{24, 4};
    static constexpr BitField XmcEnableSite0 = Bit(28);
    static constexpr BitField XmcEnableSite1 = Bit(29);
    static constexpr BitField OutputEnable = Bit(30);
};

// The serial register link to the IEEE-1588 module over the GPS UART's two UARTs. Values go
// least significant byte first.
struct HarloSerLinkLayout
{
    static constexpr std::uint32_t ReadRequestBytes = 2;
    static constexpr std::uint32_t WriteRequestBytes = 6;
    static constexpr std::uint32_t ReplyBytes = 6;
    static constexpr std::uint32_t ReplyValueByte = 2; // bytes 2-5 hold the value
    static constexpr std::uint8_t ReadFlag = 0x80;     // in request byte 1
    static constexpr std::uint32_t AddressMask = 0x7FFF;
    // After a failed read the reply line counts as quiet once this many polls, this far apart,
    // found no byte: one byte wait of the UART.
    static constexpr int QuietPolls = 10;
    static constexpr int QuietPollMs = 1;
    // A line that never goes quiet (a module that keeps sending) is given up after this many.
    static constexpr int ResyncPolls = 100;
};

// The IEEE-1588 module's registers as the link reaches them: cache index i at remote address
// base + i.
struct FennikIeee1588Layout
{
    struct Record
    {
        std::uint32_t base;
        std::uint32_t control;
        std::uint32_t valueLow;
        std::uint32_t valueHigh;
        std::uint32_t data;
        std::uint32_t i2c;
    };
    static constexpr Record Harlo{0x900, 0, 1, 2, 3, 4};
    static constexpr std::uint32_t CacheWords = 10;
    // The absolute address written 1 then 0 before the part is used.
    static constexpr std::uint32_t ResetAddress = 1;

    // Control.
    static constexpr BitField Enable = Bit(0);
    static constexpr BitField PllReset = Bit(1);
    static constexpr BitField PllLocked = Bit(2);
    static constexpr BitField ControlBit4 = Bit(4);
    static constexpr BitField ControlField{8, 3};
    static constexpr BitField Status12 = Bit(12);
    static constexpr BitField Status13 = Bit(13);
    static constexpr BitField Status14 = Bit(14);
    static constexpr BitField ControlBit16 = Bit(16);
    // I2C word.
    static constexpr BitField I2cBit0 = Bit(0);
    static constexpr BitField I2cBit1 = Bit(1);
    static constexpr BitField I2cBit2 = Bit(2);
    static constexpr BitField I2cBit4 = Bit(4);
    static constexpr BitField I2cBit5 = Bit(5);

    static constexpr int ResetStepMs = 1;
    static constexpr int RelockMs = 5;
};

// The commands that set the CSAC module up after its reset pulse, in order.
struct HarloCsacLayout
{
    static constexpr const char* Commands[] = {"SYNC:OUT:1PPS:RESET ON\r\n", "GPS:GPZDA 1\r\n",
                                               "GPS:GPGGA 1\r\n"};
    static constexpr std::uint32_t Baud = 115200;
};

} // namespace Corvane
