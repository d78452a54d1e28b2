#pragma once

#include <cstdint>

// Register layouts of the board's logic blocks: where each block's window sits in the logic
// space, its word indexes within that window and its bit fields. Drivers, simulated blocks and
// tests all read these.
namespace Corvane {

// Windows of the logic space (word offsets).
struct LogicWindows
{
    static constexpr std::uint32_t W0 = 0;
    static constexpr std::uint32_t W1 = 256;
    static constexpr std::uint32_t W2 = 512;
    static constexpr std::uint32_t W3 = 768;
    static constexpr std::uint32_t W4 = 1024;
    static constexpr std::uint32_t W5 = 1280;
    static constexpr std::uint32_t W6 = 1536;
    static constexpr std::uint32_t W7 = 2048;
    static constexpr std::uint32_t W8 = 2560;
    static constexpr std::uint32_t W9 = 2816;
};

// Identification words of window 0 and the PCI logic version word of the PCI space.
struct IdentityLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W0;
    static constexpr std::uint32_t LogicVersion = 0;
    static constexpr std::uint32_t BitstreamDate = 2;
    static constexpr std::uint32_t SubRevision = 3;
    static constexpr std::uint32_t PciLogicVersion = 0x15C00; // PCI register space

    // Logic version word.
    static constexpr int RevisionShift = 0, RevisionWidth = 16;
    static constexpr int VariantShift = 16, VariantWidth = 4;
    static constexpr int PcbShift = 20, PcbWidth = 4;
    static constexpr int TypeShift = 24, TypeWidth = 4;
    static constexpr int ChipShift = 28, ChipWidth = 4;
    // Bitstream date word.
    static constexpr int SecondShift = 0, SecondWidth = 6;
    static constexpr int MinuteShift = 6, MinuteWidth = 6;
    static constexpr int HourShift = 12, HourWidth = 5;
    static constexpr int YearShift = 17, YearWidth = 6; // years since 2000
    static constexpr int MonthShift = 23, MonthWidth = 4;
    static constexpr int DayShift = 27, DayWidth = 5;
    // Sub-revision word.
    static constexpr int SubRevLowShift = 0, SubRevLowWidth = 4;
    static constexpr int SubRevShift = 24, SubRevWidth = 8;

    static constexpr std::uint32_t SorvaBoardType = 3;
};

// Application reset, LEDs and run bit: word 1 of window 0.
struct PeripheralsLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W0;
    static constexpr std::uint32_t ResetNLed = 1;
    static constexpr int AppResetBit = 0;
    static constexpr int Led1Bit = 1;
    static constexpr int Led2Bit = 2;
    static constexpr int RunBit = 4;
};

// The Si5338's I2C pins: word 6 of window 0.
struct SioPllLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W0;
    static constexpr std::uint32_t Pins = 6;
    static constexpr int SdaDriveBit = 0;
    static constexpr int SclDriveBit = 1;
    static constexpr int SdaInBit = 2;
    static constexpr int SclInBit = 3;
    static constexpr int Bit8 = 8;
    static constexpr int Bit9 = 9;
    static constexpr std::uint8_t AddressByte = 0xE0;
};

// 64-bit digital I/O port in window 5.
struct DigitalIoLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W5;
    static constexpr std::uint32_t DataLow = 0;
    static constexpr std::uint32_t DataHigh = 1;
    static constexpr std::uint32_t ConfigLow = 2;
    static constexpr std::uint32_t ConfigHigh = 3;
};

// The SPI flash command engine in window 6.
struct FlashRomLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W6;
    static constexpr std::uint32_t AddressControl = 0;
    static constexpr std::uint32_t Data = 1;
    static constexpr std::uint32_t Command = 2;
    static constexpr std::uint32_t Words = 3;

    static constexpr int AddressShift = 0, AddressWidth = 24;
    static constexpr int ReadValidBit = 30;
    static constexpr int ReadyBit = 31;

    // SPI command codes.
    static constexpr std::uint32_t WriteEnable = 0x06;
    static constexpr std::uint32_t ReadStatus = 0x05;
    static constexpr std::uint32_t ReadWord = 0x03;
    static constexpr std::uint32_t ProgramByte = 0x02;
    static constexpr std::uint32_t SectorErase = 0x20;
    static constexpr std::uint32_t ChipErase = 0xC7;
    static constexpr std::uint32_t JedecId = 0x9F;
    static constexpr std::uint32_t DeviceId = 0x90;
    static constexpr std::uint32_t EnableWriteStatus = 0x50;
    static constexpr std::uint32_t WriteStatus = 0x01;
    static constexpr std::uint32_t GlobalUnlock = 0x98;

    static constexpr std::uint32_t StatusBusy = 1u << 0;
    static constexpr std::uint32_t SectorBytes = 4096;
    static constexpr std::uint32_t PageWords = 1024;
};

// Thermal monitor in window 2, with the fan/temperature chip behind an indirect window.
struct ThermalLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W2;
    static constexpr std::uint32_t Control = 0;
    static constexpr std::uint32_t Cfg0 = 1;
    static constexpr std::uint32_t Cfg1 = 2;
    static constexpr std::uint32_t Io = 3;
    static constexpr std::uint32_t Words = 4;

    // Control word.
    static constexpr int ControlBit0 = 0;
    static constexpr int StatusBit5 = 5;
    static constexpr int StatusBit6 = 6;
    static constexpr int ChipFittedBit = 7;
    static constexpr int TemperatureShift = 8, TemperatureWidth = 8;
    // Indirect window, write side.
    static constexpr int AddressShift = 0, AddressWidth = 8;
    static constexpr int WriteDataShift = 8, WriteDataWidth = 8;
    static constexpr int ReadBit = 16;
    // Indirect window, read side.
    static constexpr int ReadyBit = 22;
    static constexpr int ReadValidBit = 23;
    static constexpr int ReadDataShift = 24, ReadDataWidth = 8;

    // Chip registers.
    static constexpr std::uint32_t ChipTemperature = 0;
    static constexpr std::uint32_t ChipConfig3 = 3;
    static constexpr std::uint32_t ChipRegister25 = 25;
    static constexpr std::uint32_t ChipStatus51 = 51;
    static constexpr std::uint32_t ChipTachLow = 70;
    static constexpr std::uint32_t ChipTachHigh = 71;
    static constexpr std::uint32_t ChipCurveFirst = 80;
};

// Alert system in window 4.
struct AlertLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W4;
    static constexpr std::uint32_t Enable = 0;
    static constexpr std::uint32_t Control = 1;
    static constexpr std::uint32_t SoftwareAlert = 2;
    static constexpr std::uint32_t Force = 3;
    static constexpr std::uint32_t Words = 4;

    static constexpr int AlertsOnBit = 0;
    static constexpr int RolloverResetBit = 1;

    static constexpr std::uint32_t StreamId = 0xFF; // peripheral id of alert packets
    static constexpr std::uint32_t PayloadWords = 32;
    static constexpr std::uint32_t TimestampWord = 1;
    static constexpr std::uint32_t DataWordOffset = 4; // data of the alert with bit b: b + 4

    // Alert bits.
    static constexpr int RolloverBit = 0;
    static constexpr int SoftwareBit = 1;
    static constexpr int TemperatureBit = 3;
    static constexpr int TriggerBit = 24;
};

// Ovra depacketizer registers in window 0.
struct DepacketizerLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W0;
    static constexpr std::uint32_t Default = 8;
    static constexpr std::uint32_t FirstStream = 9;
    static constexpr std::uint32_t Streams = 8;
    static constexpr int IdShift = 24, IdWidth = 8;
    static constexpr std::uint32_t DefaultId = 27;
};

// Ovra packetizer registers in window 3.
struct PacketizerLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W3;
    static constexpr std::uint32_t StreamEnable = 0;
    static constexpr std::uint32_t ControlWord = 1;
    static constexpr std::uint32_t FirstPacket = 3;
    static constexpr std::uint32_t ForcedSizeEnable = 34;
    static constexpr std::uint32_t PacketInterval = 35;
    static constexpr std::uint32_t Streams = 8;
    static constexpr std::uint32_t Words = 36;

    static constexpr int SizeShift = 0, SizeWidth = 24;
    static constexpr int IdShift = 24, IdWidth = 8;
    static constexpr int ForcedShift = 0, ForcedWidth = 8;
    static constexpr int IntervalShift = 0, IntervalWidth = 22;
    static constexpr double IntervalUnitsPerSecond = 250000.0; // 4 us units
    static constexpr std::uint32_t HeaderWords = 4;
    static constexpr std::uint32_t DefaultDataWords = 8192;
};

// VITA packetizer and depacketizer registers in window 7.
struct VitaPacketizerLayout
{
    static constexpr std::uint32_t Window = LogicWindows::W7;
    static constexpr std::uint32_t Timestamp = 32;
    static constexpr std::uint32_t TimestampControl = 33;
    static constexpr std::uint32_t FirstPacketSize = 48;
    static constexpr std::uint32_t FirstStreamId = 64;
    static constexpr std::uint32_t FirstDepacketizerStreamId = 192;
    static constexpr std::uint32_t Streams = 16;
    static constexpr std::uint32_t Words = 208;

    static constexpr int TimestampEnableBit = 0;
    static constexpr int ExternalPpsBit = 1;
    static constexpr int TsiShift = 2, TsiWidth = 2;
    static constexpr int TsfShift = 4, TsfWidth = 2;
    static constexpr int IdLowShift = 0, IdLowWidth = 16;
    static constexpr int IdHighShift = 16, IdHighWidth = 16;
    static constexpr std::uint32_t HeaderWords = 7;
    static constexpr std::uint32_t TrailerWords = 1;
    static constexpr std::uint32_t FirstStreamIdLow = 0x100;
};

} // namespace Corvane
