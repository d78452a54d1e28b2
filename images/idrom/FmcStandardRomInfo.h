#pragma once

#include "images/idrom/AdvI2CIdrom.h"
#include "images/idrom/FmcFruLayout.h"
#include "images/idrom/IdromView.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

// The FMC module EEPROM in the IPMI FRU layout, over the byte image of an I2C ID-ROM image:
// parsed into a common header, a board area and a multi-record area, verified with a status
// text per area and record, and written back with fresh lengths, offsets and checksums.
//
// The contents come from a chip anyone can program, so every offset and length read from the
// image is checked against the image before it is used; a field that does not fit ends the
// parse with a status that says so. Bytes are read through the image's accessors, which read
// 0 beyond its payload, so no read leaves the buffer. Nothing throws.
class FmcStandardRomInfo
{
public:
    static constexpr const char* StatusOk = "Ok.";

    // What every area and record has: its image, base offset, checksum and status.
    class FmcRomAreaBase
    {
    public:
        FmcRomAreaBase(AdvI2CIdrom* image, std::uint32_t base);
        virtual ~FmcRomAreaBase() = default;

        virtual void ToRomImage() = 0;
        // Reads the fields from the base; false, with the reason as status, when they do not
        // lie inside the image.
        virtual bool FromRomImage() = 0;
        // Checks the stored checksums against the image and sets the status.
        virtual bool Verify() = 0;
        // Byte size as it would be written.
        virtual std::uint32_t Size() const = 0;

        std::uint32_t Base() const { return m_base; }
        void SetBase(std::uint32_t base) { m_base = base; }
        void SetImage(AdvI2CIdrom* image) { m_image = image; }
        const std::string& Status() const { return m_status; }
        std::uint8_t Checksum() const { return m_checksum; }
        TraceLog& Log() { return m_log; }

        // Byte access relative to the base.
        std::uint8_t ReadByte(std::uint32_t offset) const;
        void WriteByte(std::uint32_t offset, std::uint32_t value);
        std::uint32_t ReadNumber(std::uint32_t offset, int bytes) const;
        void WriteNumber(std::uint32_t offset, std::uint32_t value, int bytes);
        // The zero checksum of `count` bytes from `offset`.
        std::uint8_t ZeroChecksum(std::uint32_t offset, std::uint32_t count) const;
        // Bytes of the image's payload from the base on (0 past it).
        std::uint32_t RoomFromBase() const;

    protected:
        void SetStatus(const std::string& status) { m_status = status; }

        AdvI2CIdrom* m_image;
        std::uint32_t m_base;
        std::uint8_t m_checksum = 0;

    private:
        std::string m_status = StatusOk;
        TraceLog m_log{true, 5};
    };

    class CommonHeader : public FmcRomAreaBase
    {
    public:
        explicit CommonHeader(AdvI2CIdrom* image);
        void ToRomImage() override;
        bool FromRomImage() override;
        bool Verify() override;
        std::uint32_t Size() const override { return FmcFruLayout::HeaderBytes; }

        std::uint8_t version = FmcFruLayout::DefaultVersion;
        std::uint8_t internalUseOffset = 0;
        std::uint8_t chassisOffset = 0;
        std::uint8_t boardOffset = 0;
        std::uint8_t productOffset = 0;
        std::uint8_t multiRecordOffset = 0;
        std::uint8_t pad = 0;
    };

    class BoardArea : public FmcRomAreaBase
    {
    public:
        explicit BoardArea(AdvI2CIdrom* image);
        void ToRomImage() override;
        bool FromRomImage() override;
        bool Verify() override;
        std::uint32_t Size() const override;

        std::uint8_t version = FmcFruLayout::DefaultVersion;
        std::uint8_t length = 0; // 8-byte units, as read or last written
        std::uint8_t language = FmcFruLayout::DefaultLanguage;
        std::uint32_t manufactureDate = FmcFruLayout::DefaultDate;
        std::string manufacturer = "Corvane Systems";
        std::string name;
        std::string serialNumber;
        std::string partNumber;
        std::string fruFile;

    private:
        std::string* Text(std::uint32_t i);
    };

    class MultiRecordBase : public FmcRomAreaBase
    {
    public:
        MultiRecordBase(AdvI2CIdrom* image, std::uint32_t base, std::uint8_t type);
        void ToRomImage() override;
        bool FromRomImage() override;
        bool Verify() override;
        std::uint32_t Size() const override
        {
            return FmcFruLayout::RecordHeaderBytes + DataLength();
        }
        // Data bytes as they would be written.
        virtual std::uint32_t DataLength() const = 0;
        // Fewest data bytes a record of this kind can be read from.
        virtual std::uint32_t MinimumLength() const { return 0; }

        std::uint8_t Type() const { return m_type; }
        bool EndOfList() const { return m_format & FmcFruLayout::EndOfList; }
        void SetEndOfList(bool on);
        std::uint8_t FormatVersion() const { return m_format & FmcFruLayout::FormatVersionMask; }
        // The data length as read (or last written).
        std::uint8_t RecordLength() const { return m_length; }
        std::uint8_t HeaderChecksum() const { return m_headerChecksum; }

    protected:
        // Data byte access: offsets after the 5-byte header.
        std::uint8_t DataByte(std::uint32_t offset) const
        {
            return ReadByte(FmcFruLayout::RecordHeaderBytes + offset);
        }
        std::uint32_t DataNumber(std::uint32_t offset, int bytes) const
        {
            return ReadNumber(FmcFruLayout::RecordHeaderBytes + offset, bytes);
        }
        void SetDataByte(std::uint32_t offset, std::uint32_t value)
        {
            WriteByte(FmcFruLayout::RecordHeaderBytes + offset, value);
        }
        void SetDataNumber(std::uint32_t offset, std::uint32_t value, int bytes)
        {
            WriteNumber(FmcFruLayout::RecordHeaderBytes + offset, value, bytes);
        }
        // The DC output and DC load records: one byte, then six 16-bit numbers.
        static constexpr std::uint32_t DcNumbers = 6;
        void ReadDcData(std::uint8_t& first, std::uint16_t* const (&numbers)[DcNumbers]) const;
        void WriteDcData(std::uint8_t first, const std::uint16_t (&numbers)[DcNumbers]);
        // Reads and dumps the header.
        void ReadHeader();
        // Data written by the kind; the base adds the checksums and the header.
        virtual void WriteData() = 0;
        // Runs once the record checksum is known, before the header is written.
        virtual void AfterChecksum() {}

        std::uint8_t m_type;
        std::uint8_t m_format = FmcFruLayout::RecordFormatVersion;
        std::uint8_t m_length = 0;
        std::uint8_t m_headerChecksum = 0;
    };

    class DcOutputMultiRecord : public MultiRecordBase
    {
    public:
        DcOutputMultiRecord(AdvI2CIdrom* image, std::uint32_t base);
        bool FromRomImage() override;
        std::uint32_t DataLength() const override { return FmcFruLayout::DcDataBytes; }
        std::uint32_t MinimumLength() const override { return FmcFruLayout::DcDataBytes; }

        bool Standby() const { return outputInfo & 0x80; }
        void SetStandby(bool on);
        std::int32_t OutputNumber() const { return outputInfo & 0x0F; }
        void SetOutputNumber(std::int32_t number);

        std::uint8_t outputInfo = 0;
        // 10 mV units for voltages.
        std::uint16_t nominalVoltage = 0;
        std::uint16_t maxNegativeDeviation = 0;
        std::uint16_t maxPositiveDeviation = 0;
        std::uint16_t ripplePkPk = 0;
        std::uint16_t minCurrent = 0;
        std::uint16_t maxCurrent = 0;

    protected:
        void WriteData() override;
    };

    class DcLoadMultiRecord : public MultiRecordBase
    {
    public:
        DcLoadMultiRecord(AdvI2CIdrom* image, std::uint32_t base);
        bool FromRomImage() override;
        std::uint32_t DataLength() const override { return FmcFruLayout::DcDataBytes; }
        std::uint32_t MinimumLength() const override { return FmcFruLayout::DcDataBytes; }

        std::int32_t OutputNumber() const { return voltageRequired & 0x0F; }
        void SetOutputNumber(std::int32_t number);

        std::uint8_t voltageRequired = 0;
        std::uint16_t nominalVoltage = 0;
        std::uint16_t specifiedMinVoltage = 0;
        std::uint16_t specifiedMaxVoltage = 0;
        std::uint16_t specifiedRipplePkPk = 0;
        std::uint16_t minCurrentLoad = 0;
        std::uint16_t maxCurrentLoad = 0;

    protected:
        void WriteData() override;
    };

    class FmcDefinitionMultiRecord : public MultiRecordBase
    {
    public:
        FmcDefinitionMultiRecord(AdvI2CIdrom* image, std::uint32_t base);
        bool FromRomImage() override;
        std::uint32_t DataLength() const override { return FmcFruLayout::FmcDefinitionBytes; }
        std::uint32_t MinimumLength() const override { return FmcFruLayout::FmcDefinitionBytes; }

        std::int32_t Subtype() const { return subtypeVersion >> 4; }
        std::int32_t Version() const { return subtypeVersion & 0x0F; }
        bool IsDoubleWidth() const { return (sizes >> 6) == 1; }
        void SetModuleSize(std::int32_t size);
        std::int32_t ConnectorSize(bool p2) const;
        void SetConnectorSize(bool p2, std::int32_t size);
        std::int32_t ClockDirection() const { return (sizes >> 1) & 1; }
        void SetClockDirection(std::int32_t direction);
        std::int32_t Transceivers(bool p2) const;
        void SetTransceivers(bool p2, std::int32_t count);
        // Connector 0 = P1, 1 = P2; bank 0 = A, 1 = B. Another pair reads P1 bank A and
        // writes nothing.
        std::int32_t Signals(std::int32_t connector, std::int32_t bank) const;
        void SetSignals(std::int32_t connector, std::int32_t bank, std::int32_t count);

        std::uint32_t manufacturerId = FmcFruLayout::VitaManufacturerId;
        std::uint8_t subtypeVersion = 0;
        std::uint8_t sizes = 0;
        std::uint8_t p1aSignals = 0;
        std::uint8_t p1bSignals = 0;
        std::uint8_t p2aSignals = 0;
        std::uint8_t p2bSignals = 0;
        std::uint8_t transceivers = 0;
        std::uint8_t maxClock = 0;

    protected:
        void WriteData() override;
    };

    // The shape the parser probes a record with: header, manufacturer id and one byte.
    class ScratchMultiRecord : public MultiRecordBase
    {
    public:
        ScratchMultiRecord(AdvI2CIdrom* image, std::uint32_t base);
        bool FromRomImage() override;
        std::uint32_t DataLength() const override { return FmcFruLayout::ManufacturerIdBytes + 1; }

        // Manufacturer id and byte 3, counting only bytes that lie inside the record.
        std::uint32_t manufacturerId = FmcFruLayout::VitaManufacturerId;
        std::uint8_t byte3 = 0;
        bool hasManufacturerId = false;
        bool hasByte3 = false;

    protected:
        void WriteData() override;
    };

    class UnknownMultiRecord : public MultiRecordBase
    {
    public:
        UnknownMultiRecord(AdvI2CIdrom* image, std::uint32_t base, std::uint8_t type);
        bool FromRomImage() override;
        std::uint32_t DataLength() const override { return std::uint32_t(data.size()); }

        std::vector<std::uint8_t> data;

    protected:
        void WriteData() override;
    };

    // A record of the maker's own: manufacturer id, an extra header of the kind, then 32-bit
    // words. On reading, the bytes after the last whole word are dropped.
    class OEMMultiRecord : public MultiRecordBase
    {
    public:
        OEMMultiRecord(AdvI2CIdrom* image, std::uint32_t base,
                       std::uint8_t type = FmcFruLayout::OemType);
        bool FromRomImage() override;
        std::uint32_t DataLength() const override;
        std::uint32_t MinimumLength() const override;

        std::vector<std::uint32_t>& DataWords() { return m_words; }
        const std::vector<std::uint32_t>& DataWords() const { return m_words; }
        // New words are 0.
        void ResizeWords(std::size_t count) { m_words.resize(count, 0); }
        std::uint32_t ManufacturerId() const { return m_manufacturerId; }
        void SetManufacturerId(std::uint32_t id) { m_manufacturerId = id & 0xFFFFFF; }

    protected:
        void WriteData() override;
        virtual void WriteExtraHeader(std::uint32_t& offset) { (void)offset; }
        virtual void ReadExtraHeader(std::uint32_t& offset) { (void)offset; }
        virtual void DumpExtraHeader() {}
        virtual std::uint32_t ExtraHeaderBytes() const { return 0; }

        std::uint32_t m_manufacturerId = FmcFruLayout::VitaManufacturerId;
        std::vector<std::uint32_t> m_words;
    };

    // Calibration words seen as an ID-ROM image without a checksum word, so the typed
    // accessors read and write them by index (0 and nothing beyond the words).
    class CalCoefficientsMR : public OEMMultiRecord, public IIdromViewable, public IdromIoDG
    {
    public:
        CalCoefficientsMR(AdvI2CIdrom* image, std::uint32_t base, std::uint8_t type);
        using OEMMultiRecord::Size;

        const std::uint32_t* ConstData() const override { return m_words.data(); }
        std::uint32_t* Data() override { return m_words.data(); }
        std::uint64_t TotalWords() const override { return m_words.size(); }
        std::uint64_t ChecksumWords() const override { return 0; }
        void UpdateChecksum() override {}
    };

    class AdcCalCoefficientsMR : public CalCoefficientsMR
    {
    public:
        AdcCalCoefficientsMR(AdvI2CIdrom* image, std::uint32_t base);
    };

    class DacCalCoefficientsMR : public CalCoefficientsMR
    {
    public:
        DacCalCoefficientsMR(AdvI2CIdrom* image, std::uint32_t base);
    };

    // One input range's ADC calibration: 2 × channels + 1 words, with the range index and the
    // range total in its extra header.
    class AdcRangedCalCoefficientsMR : public CalCoefficientsMR
    {
    public:
        AdcRangedCalCoefficientsMR(AdvI2CIdrom* image, std::uint32_t base, std::int32_t index = 0,
                                   std::int32_t total = 1, std::int32_t channels = 0);

        std::int32_t RangeIndex() const { return m_rangeIndex; }
        std::int32_t RangeTotal() const { return m_rangeTotal; }
        std::uint32_t MinimumLength() const override;

    protected:
        void WriteExtraHeader(std::uint32_t& offset) override;
        void ReadExtraHeader(std::uint32_t& offset) override;
        void DumpExtraHeader() override;
        std::uint32_t ExtraHeaderBytes() const override;

    private:
        std::uint8_t m_rangeIndex;
        std::uint8_t m_rangeTotal;
    };

    // The records in image order, owned, with the designated FMC definition, ADC and DAC
    // calibration records and the ranged table by range (entries may be empty).
    class MultiRecordArea : public FmcRomAreaBase
    {
    public:
        explicit MultiRecordArea(AdvI2CIdrom* image);
        ~MultiRecordArea() override;
        void ToRomImage() override;
        bool FromRomImage() override;
        bool Verify() override;
        std::uint32_t Size() const override;

        const std::vector<std::unique_ptr<MultiRecordBase>>& Records() const { return m_records; }
        void Clear();

        DcOutputMultiRecord* DcOutput();
        DcLoadMultiRecord* DcLoad();
        FmcDefinitionMultiRecord* FmcDefinitionRecord();
        AdcCalCoefficientsMR* AdcCalCoefficients();
        DacCalCoefficientsMR* DacCalCoefficients();
        AdcCalCoefficientsMR* AddAdcCalCoefficients();
        DacCalCoefficientsMR* AddDacCalCoefficients();
        // Null when the index does not fall inside the table after growing it to `total`, or
        // the total exceeds the 16 ranges a parse keeps.
        AdcRangedCalCoefficientsMR*
        AddAdcRangedCalCoefficients(std::int32_t index, std::int32_t total, std::int32_t channels);
        // Range n, adding the missing ranges (4 channels each) up to it; an entry left empty
        // by a parse gets a new record. Null for n outside 0 to 15.
        AdcRangedCalCoefficientsMR* AdcRangedCalCoefficients(std::int32_t n);
        const std::vector<AdcRangedCalCoefficientsMR*>& RangedTable() const { return m_ranged; }

    private:
        template <class Record, class... Args> Record* Append(Args&&... args)
        {
            auto record = std::make_unique<Record>(m_image, std::forward<Args>(args)...);
            Record* raw = record.get();
            m_records.push_back(std::move(record));
            return raw;
        }
        // Classifies and reads the record at `offset`; false, with the area status set, when
        // it does not fit the image. `end` is set when the walk is over.
        bool ParseRecord(std::uint32_t offset, std::size_t index, bool& end, std::uint32_t& size);

        std::vector<std::unique_ptr<MultiRecordBase>> m_records;
        FmcDefinitionMultiRecord* m_fmcDefinition = nullptr;
        AdcCalCoefficientsMR* m_adcCal = nullptr;
        DacCalCoefficientsMR* m_dacCal = nullptr;
        std::vector<AdcRangedCalCoefficientsMR*> m_ranged;
    };

    explicit FmcStandardRomInfo(AdvI2CIdrom* image);
    FmcStandardRomInfo(const FmcStandardRomInfo&) = delete;
    FmcStandardRomInfo& operator=(const FmcStandardRomInfo&) = delete;

    // Parses the image into objects that start as a new object's; the result text says how
    // far it got.
    bool FromRomImage();
    // Writes the objects into the image (no transfer). False, with the image left as it was,
    // when they do not fit its payload.
    [[nodiscard]] bool ToRomImage();
    // The EEPROM into the image, then the parse; true when both succeeded. An EEPROM that does
    // not answer leaves the objects as a new object's, the result false and the result text
    // "FMC EEPROM Read Failed".
    [[nodiscard]] bool Read();
    // The objects into the image, then the image to the EEPROM; nothing is written when they
    // do not fit. Before the first read and after a failed read or parse the objects hold less
    // than the EEPROM does, so the write is refused ("FMC EEPROM Write Refused - ..." as result
    // text) until a read and parse succeed or NewContents starts over; so is it while the
    // image's own read failed.
    [[nodiscard]] bool Write();
    // True until a successful read and parse or NewContents, and from a failed one.
    bool ReadFailed() const { return m_readFailed; }
    // The objects of a new object over a blank image, to be filled and written in place of
    // contents that could not be read.
    void NewContents();

    bool Result() const { return m_result; }
    const std::string& ResultText() const { return m_resultText; }

    CommonHeader& Header() { return m_header; }
    BoardArea& Board() { return m_board; }
    MultiRecordArea& MultiRecords() { return m_multiRecords; }
    AdvI2CIdrom* Image() const { return m_image; }

    DcOutputMultiRecord* DcOutput() { return m_multiRecords.DcOutput(); }
    DcLoadMultiRecord* DcLoad() { return m_multiRecords.DcLoad(); }
    FmcDefinitionMultiRecord* FmcDefinitionRecord() { return m_multiRecords.FmcDefinitionRecord(); }
    AdcCalCoefficientsMR* AdcCalCoefficients() { return m_multiRecords.AdcCalCoefficients(); }
    DacCalCoefficientsMR* DacCalCoefficients() { return m_multiRecords.DacCalCoefficients(); }
    AdcCalCoefficientsMR* AddAdcCalCoefficients();
    DacCalCoefficientsMR* AddDacCalCoefficients();
    AdcRangedCalCoefficientsMR* AddAdcRangedCalCoefficients(std::int32_t index, std::int32_t total,
                                                            std::int32_t channels);
    AdcRangedCalCoefficientsMR* AdcRangedCalCoefficients(std::int32_t n)
    {
        return m_multiRecords.AdcRangedCalCoefficients(n);
    }

private:
    // The header, board area and records of a new object.
    void ClearObjects();
    bool Parse();

    AdvI2CIdrom* m_image;
    CommonHeader m_header;
    BoardArea m_board;
    MultiRecordArea m_multiRecords;
    bool m_result = false;
    bool m_readFailed = true;
    std::string m_resultText;
    TraceLog m_log{true, 5};
};

} // namespace Corvane
