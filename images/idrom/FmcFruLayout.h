#pragma once

#include <cstdint>

namespace Corvane {

// The FMC module EEPROM in the IPMI FRU information layout: a common header, a board area and
// a multi-record area. Offsets in the header count 8-byte units; numbers are little-endian;
// every checksum is the zero checksum (the covered bytes and the checksum sum to 0 mod 256).
struct FmcFruLayout
{
    // Common header bytes.
    static constexpr std::uint32_t HeaderBytes = 8;
    static constexpr std::uint32_t HeaderVersion = 0;
    static constexpr std::uint32_t HeaderInternalUse = 1;
    static constexpr std::uint32_t HeaderChassis = 2;
    static constexpr std::uint32_t HeaderBoard = 3;
    static constexpr std::uint32_t HeaderProduct = 4;
    static constexpr std::uint32_t HeaderMultiRecord = 5;
    static constexpr std::uint32_t HeaderPad = 6;
    static constexpr std::uint32_t HeaderChecksum = 7;
    static constexpr std::uint32_t AreaUnit = 8;

    // Board area bytes; the texts follow one another from BoardFirstText.
    static constexpr std::uint32_t BoardVersion = 0;
    static constexpr std::uint32_t BoardLength = 1;
    static constexpr std::uint32_t BoardLanguage = 2;
    static constexpr std::uint32_t BoardDate = 3; // 3 bytes
    static constexpr std::uint32_t BoardFirstText = 6;
    static constexpr std::uint32_t BoardTexts = 5;
    static constexpr std::uint8_t EndOfFields = 0xC1;
    static constexpr std::uint8_t TextLengthMask = 0x3F;
    static constexpr int TextTypeShift = 6;
    static constexpr std::uint8_t TextType8Bit = 3;

    // Multi-record header bytes; data follow.
    static constexpr std::uint32_t RecordType = 0;
    static constexpr std::uint32_t RecordFormat = 1; // bit 7 end of list, bits 0-3 version
    static constexpr std::uint32_t RecordLength = 2;
    static constexpr std::uint32_t RecordChecksum = 3;
    static constexpr std::uint32_t RecordHeaderChecksum = 4;
    static constexpr std::uint32_t RecordHeaderBytes = 5;
    static constexpr std::uint8_t EndOfList = 0x80;
    static constexpr std::uint8_t FormatVersionMask = 0x0F;
    static constexpr std::uint8_t RecordFormatVersion = 2;

    // Record types.
    static constexpr std::uint8_t DcOutputType = 0x01;
    static constexpr std::uint8_t DcLoadType = 0x02;
    static constexpr std::uint8_t OemType = 0xC0;
    static constexpr std::uint8_t AdcCalType = 0xE0;
    static constexpr std::uint8_t DacCalType = 0xE1;
    static constexpr std::uint8_t AdcRangedCalType = 0xE2;
    static constexpr std::uint8_t FmcDefinitionType = 0xFA;

    // Data of the kinds with fixed fields.
    static constexpr std::uint32_t DcDataBytes = 13;
    static constexpr std::uint32_t FmcDefinitionBytes = 11;
    static constexpr std::uint32_t ManufacturerIdBytes = 3;
    static constexpr std::uint32_t VitaManufacturerId = 0x12A2;
    static constexpr std::uint32_t FmcSubtype = 0;
    // Ranged calibration: range index and range total after the manufacturer id.
    static constexpr std::uint32_t RangedExtraHeaderBytes = 2;
    static constexpr std::int32_t MaxRanges = 16;
    static constexpr std::int32_t DefaultRangedChannels = 4;
    static constexpr std::uint32_t DefaultOemWords = 4;

    // Defaults of a new object.
    static constexpr std::uint8_t DefaultVersion = 2;
    static constexpr std::uint8_t DefaultLanguage = 25;
    static constexpr std::uint32_t DefaultDate = 66051;
};

} // namespace Corvane
