/*
 * Gives the host register-level control of packet framing between board and host, in Ovra and in
 * VITA form, with one sub-device for each direction and form. Callers work through the abstract
 * interfaces; each configuration class binds its registers to the addressing window handed to its
 * constructor, at the indices its Record supplies. The stream counts are kept in the objects and
 * start at zero, so a per-stream range check against them admits nothing until a count has been
 * set. ResolveRequirements, Reset and Configure are the shared sub-device steps, and the VITA
 * packetizer also hooks the moment after a stream stop.
 */
#pragma once

#include "board/map/SubDevice.h"
#include "board/stream/PacketizerLayout.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>

namespace Corvane {

// Board-to-host Ovra packetizer: up to eight streams, each with an enable bit, a peripheral id
// and a packet size, and one packet interval for all. Stream setters and getters act only on
// streams below the stream count.
class IOvraPacketizer
{
public:
    virtual ~IOvraPacketizer() = default;
    virtual std::uint32_t StreamCount() = 0;
    virtual void SetControlWord(std::uint32_t value) = 0;
    virtual void SetPeripheralId(std::uint32_t s, std::uint32_t id) = 0;
    virtual std::uint32_t PeripheralId(std::uint32_t s) = 0;
    // Total words, the 4-word header included.
    virtual void SetPacketWords(std::uint32_t s, std::uint32_t words) = 0;
    // This count and PacketSize describe the same packet and differ by the header: 8192 data words
    // make 8196 total words.
    virtual std::uint32_t PacketWords(std::uint32_t s) = 0;
    // Data words.
    virtual void SetPacketSize(std::uint32_t s, std::uint32_t words) = 0;
    virtual std::uint32_t PacketSize(std::uint32_t s) = 0;
    // Takes no stream index, whereas SetForcedPacketSizeEnable addresses one stream.
    virtual void SetForcedPacketSize(bool on) = 0;
    virtual bool ForcedPacketSize() = 0;
    virtual void SetForcedPacketSizeEnable(std::uint32_t s, bool on) = 0;
    virtual bool ForcedPacketSizeEnable(std::uint32_t s) = 0;
    // The register behind this holds 22 bits in units of 4 us. An interval of 0.001 s corresponds
    // to 250 units, and the largest value the field can hold, 4194303, to about 16.78 s.
    virtual void SetPacketInterval(float seconds) = 0;
    virtual float PacketInterval() = 0;
    virtual void SetAllPacketWords(std::uint32_t words) = 0;
    virtual void SetAllPacketSizes(std::uint32_t words) = 0;
    virtual void SetStreamCount(std::uint32_t n) = 0;
    virtual void AddOddSpectrumStreams(std::uint32_t n) = 0;
    virtual void AddEvenSpectrumStreams(std::uint32_t n) = 0;
    virtual void SetStreamEnable(std::uint32_t s, bool on) = 0;
};

class TarvoPacketizerCfg : public ITarvoSubDevice, public IOvraPacketizer
{
public:
    // Register indices inside the window, preset from PacketizerLayout. A caller can move one
    // register by changing its member and leave the rest at their defaults.
    struct Record
    {
        std::uint32_t streamEnable = PacketizerLayout::StreamEnable;
        std::uint32_t controlWord = PacketizerLayout::ControlWord;
        // Index of the packet register of stream 0; the registers of the other streams follow from
        // this base.
        std::uint32_t firstPacket = PacketizerLayout::FirstPacket;
        std::uint32_t forcedSizeEnable = PacketizerLayout::ForcedSizeEnable;
        std::uint32_t packetInterval = PacketizerLayout::PacketInterval;
    };

    // Size and Id are two views of one register, the first header word of the stream's packets. A
    // change to either touches the word that holds the other, so write them through the bit groups
    // and not as a raw word.
    class OvraPacketRegister : public Register
    {
    public:
        OvraPacketRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("TarvoPacketizerCfg::OvraPacketRegister", space, index),
              Size(*this, PacketizerLayout::Size), Id(*this, PacketizerLayout::Id)
        {
        }
        RegisterBitGroup Size;
        RegisterBitGroup Id;
    };

    // Holds eight bits from bit 0 up, as many as the layout has streams.
    class ForcedPacketSizeEnableRegister : public Register
    {
    public:
        ForcedPacketSizeEnableRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("TarvoPacketizerCfg::ForcedPacketSizeEnableRegister", space, index),
              Bits(*this, PacketizerLayout::Forced)
        {
        }
        RegisterBitGroup Bits;
    };

    class PacketIntervalRegister : public Register
    {
    public:
        PacketIntervalRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("TarvoPacketizerCfg::PacketIntervalRegister", space, index),
              Interval(*this, PacketizerLayout::Interval)
        {
        }
        RegisterBitGroup Interval;
    };

    // The requirements arrive by reference and are kept as a plain pointer that this class does
    // not own, so they must outlive it.
    TarvoPacketizerCfg(IRequires_OvraInCount& requirements, IAddressingSpace& window,
                       const Record& record);

    void ResolveRequirements() override;
    void Reset() override;
    void Configure() override {}
    // Belongs to the concrete class and not to IOvraPacketizer, so code that holds the interface
    // cannot call it.
    void SetStreamCountOnly(std::uint32_t n);

    std::uint32_t StreamCount() override { return m_count; }
    // Replaces the whole control word with no masking or range check; the caller has to supply
    // every bit.
    void SetControlWord(std::uint32_t value) override { m_control.Write(value); }
    void SetPeripheralId(std::uint32_t s, std::uint32_t id) override;
    std::uint32_t PeripheralId(std::uint32_t s) override;
    void SetPacketWords(std::uint32_t s, std::uint32_t words) override;
    std::uint32_t PacketWords(std::uint32_t s) override;
    void SetPacketSize(std::uint32_t s, std::uint32_t words) override;
    std::uint32_t PacketSize(std::uint32_t s) override;
    void SetForcedPacketSize(bool on) override;
    bool ForcedPacketSize() override;
    void SetForcedPacketSizeEnable(std::uint32_t s, bool on) override;
    bool ForcedPacketSizeEnable(std::uint32_t s) override;
    void SetPacketInterval(float seconds) override;
    float PacketInterval() override;
    void SetAllPacketWords(std::uint32_t words) override;
    void SetAllPacketSizes(std::uint32_t words) override;
    void SetStreamCount(std::uint32_t n) override;
    // Both parities run through AddSpectrumStreams, and the flag tells it which one is meant, so a
    // change there affects odd and even streams alike.
    void AddOddSpectrumStreams(std::uint32_t n) override { AddSpectrumStreams(n, true); }
    void AddEvenSpectrumStreams(std::uint32_t n) override { AddSpectrumStreams(n, false); }
    void SetStreamEnable(std::uint32_t s, bool on) override;

private:
    void AddSpectrumStreams(std::uint32_t n, bool odd);
    // With a count of 3, streams 0 to 2 pass and 3 fails; with a count of 0 no stream passes.
    bool InRange(std::uint32_t s) const { return s < m_count; }

    IRequires_OvraInCount* m_requirements;
    Register m_enable;
    Register m_control;
    RegisterArray<OvraPacketRegister> m_packets;
    ForcedPacketSizeEnableRegister m_forced;
    PacketIntervalRegister m_interval;
    // The count is host state, not read back from a register when StreamCount is called.
    std::uint32_t m_count = 0;
};

// Host-to-board Ovra depacketizer: a default peripheral id and up to eight stream ids, primary
// streams first, then secondary ones.
class IOvraDepacketizer
{
public:
    virtual ~IOvraDepacketizer() = default;
    virtual void SetDefaultPeripheralId(std::uint32_t id) = 0;
    virtual std::uint32_t DefaultPeripheralId() = 0;
    virtual void SetStreamPeripheralId(std::uint32_t s, std::uint32_t id) = 0;
    virtual std::uint32_t StreamPeripheralId(std::uint32_t s) = 0;
    virtual void SetStreamCount(std::uint32_t n) = 0;
    // Secondary streams come after the primary ones in the id list: with two primary and three
    // secondary streams, indices 0 and 1 are primary and 2 to 4 are secondary.
    virtual void SetSecondaryStreamCount(std::uint32_t n) = 0;
    virtual void SetPrimaryStreamCount(std::uint32_t n) = 0;
    // The form without an index means stream 0, not the default id, which has a register of its
    // own. It is virtual but not pure, so an implementation gets it for free from
    // SetStreamPeripheralId.
    virtual void SetPeripheralId(std::uint32_t id) { SetStreamPeripheralId(0, id); }
    virtual std::uint32_t PeripheralId() { return StreamPeripheralId(0); }
};

class TarvoDepacketizerCfg : public ITarvoSubDevice, public IOvraDepacketizer
{
public:
    struct Record
    {
        // By default this register sits at index 8, directly before the first stream id at 9, so
        // moving either base needs a look at the other.
        std::uint32_t defaultId = DepacketizerLayout::Default;
        std::uint32_t firstStream = DepacketizerLayout::FirstStream;
    };

    // Serves the default id and the per-stream ids alike, since both keep the id at the same bit
    // position. Unlike the packetizer's class of the same name it has no Size group.
    class OvraPacketRegister : public Register
    {
    public:
        OvraPacketRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("TarvoDepacketizerCfg::OvraPacketRegister", space, index),
              Id(*this, DepacketizerLayout::Id)
        {
        }
        RegisterBitGroup Id;
    };

    TarvoDepacketizerCfg(IRequires_OvraOutCount& requirements, IAddressingSpace& window,
                         const Record& record);

    void ResolveRequirements() override;
    void Reset() override;
    void Configure() override {}

    // Needs no stream count: the default id has one fixed register, so this works while the count
    // is still zero.
    void SetDefaultPeripheralId(std::uint32_t id) override { m_default.Id.Write(id); }
    std::uint32_t DefaultPeripheralId() override { return m_default.Id.Read(); }
    void SetStreamPeripheralId(std::uint32_t s, std::uint32_t id) override;
    std::uint32_t StreamPeripheralId(std::uint32_t s) override;
    void SetStreamCount(std::uint32_t n) override;
    void SetSecondaryStreamCount(std::uint32_t n) override;
    void SetPrimaryStreamCount(std::uint32_t n) override;

    // These three counts are plain host-side values that cost no register access, and they are
    // reachable through the concrete class but not through the interface.
    std::uint32_t StreamCount() const { return m_count; }
    std::uint32_t PrimaryCount() const { return m_primary; }
    std::uint32_t SecondaryCount() const { return m_secondary; }

private:
    IRequires_OvraOutCount* m_requirements;
    OvraPacketRegister m_default;
    RegisterArray<OvraPacketRegister> m_streams;
    std::uint32_t m_count = 0;
    std::uint32_t m_primary = 0;
    std::uint32_t m_secondary = 0;
};

// A 32-bit VITA stream id is handled as two 16-bit halves, each with its own setter. The id
// 0x00020100 is written as low 0x0100 and high 0x0002.
class IVitaPacketizer
{
public:
    virtual ~IVitaPacketizer() = default;
    virtual std::uint32_t StreamCount() = 0;
    virtual void SetStreamIdLow(std::uint32_t s, std::uint32_t value) = 0;
    virtual std::uint32_t StreamIdLow(std::uint32_t s) = 0;
    virtual void SetStreamIdHigh(std::uint32_t s, std::uint32_t value) = 0;
    virtual std::uint32_t StreamIdHigh(std::uint32_t s) = 0;
    // Total words, the 7 header words and 1 trailer word included.
    virtual void SetPacketWords(std::uint32_t s, std::uint32_t words) = 0;
    // Larger than PacketSize by the 8 words of framing: 1024 data words give 1032 total words.
    virtual std::uint32_t PacketWords(std::uint32_t s) = 0;
    virtual void SetPacketSize(std::uint32_t s, std::uint32_t words) = 0;
    virtual std::uint32_t PacketSize(std::uint32_t s) = 0;
};

// Time stamps of the VITA packets the board emits; each setter ends with one flush.
class IVitaTimestamp
{
public:
    virtual ~IVitaTimestamp() = default;
    virtual void SetExternalPps(bool on) = 0;
    // Has the opposite sense to SetExternalPps: after switching the external source on, this
    // answers false.
    virtual bool InternalPps() = 0;
    virtual void SetIntegerTimestampMode(std::uint32_t code) = 0;
    virtual std::uint32_t IntegerTimestampMode() = 0;
    virtual void SetFractionalTimestampMode(std::uint32_t code) = 0;
    virtual std::uint32_t FractionalTimestampMode() = 0;
    virtual void SetTimestamp(std::uint32_t seconds) = 0;
    // Sets the source and both modes in one call and so with a single flush, where the three
    // separate setters would need three.
    virtual void SetTimestampControl(bool externalPps, std::uint32_t tsi, std::uint32_t tsf) = 0;
};

// Defined outside the VITA classes because the packetizer and the depacketizer use the same id
// layout. Each class brings it in again under its own scope with a using declaration.
class StreamIdControlRegister : public Register
{
public:
    StreamIdControlRegister(IAddressingSpace& space, std::uint32_t index)
        : Register(space, index), Low(*this, VitaPacketizerLayout::IdLow),
          High(*this, VitaPacketizerLayout::IdHigh)
    {
    }
    RegisterBitGroup Low;
    RegisterBitGroup High;
};

class TarvoVitaPacketizerCfg : public ITarvoSubDevice, public IVitaPacketizer, public IVitaTimestamp
{
public:
    struct Record
    {
        std::uint32_t timestamp = VitaPacketizerLayout::Timestamp;
        std::uint32_t timestampControl = VitaPacketizerLayout::TimestampControl;
        // The default bases 48 and 64 lie 16 apart, which is the layout's stream count. Raising
        // that count means moving the stream id base too.
        std::uint32_t firstPacketSize = VitaPacketizerLayout::FirstPacketSize;
        std::uint32_t firstStreamId = VitaPacketizerLayout::FirstStreamId;
    };

    using StreamIdControlRegister = Corvane::StreamIdControlRegister;

    // All timestamp options share one word: enable in bit 0, external PPS in bit 1, Tsi in bits 2
    // and 3, Tsf in bits 4 and 5. Enabled with external PPS, Tsi 1 and Tsf 2, the word is 1 + 2 +
    // 4 + 32 = 39, or 0x27.
    class TimestampControlRegister : public CachedShadowRegister
    {
    public:
        TimestampControlRegister(IAddressingSpace& space, std::uint32_t index)
            : CachedShadowRegister(space, index, 0),
              Enable(*this, VitaPacketizerLayout::TimestampEnableBit),
              ExternalPps(*this, VitaPacketizerLayout::ExternalPpsBit),
              Tsi(*this, VitaPacketizerLayout::Tsi), Tsf(*this, VitaPacketizerLayout::Tsf)
        {
        }
        RegisterBit Enable;
        RegisterBit ExternalPps;
        RegisterBitGroup Tsi;
        RegisterBitGroup Tsf;
    };

    TarvoVitaPacketizerCfg(IRequires_VitaInCount& requirements, IAddressingSpace& window,
                           const Record& record);

    void ResolveRequirements() override;
    void Reset() override;
    void Configure() override;
    void AfterStreamStop() override;
    // Not part of IVitaTimestamp: users of that interface choose the source and modes but cannot
    // switch time stamping itself.
    void SetTimestampEnable(bool on);

    std::uint32_t StreamCount() override { return m_count; }
    void SetStreamIdLow(std::uint32_t s, std::uint32_t value) override;
    std::uint32_t StreamIdLow(std::uint32_t s) override;
    void SetStreamIdHigh(std::uint32_t s, std::uint32_t value) override;
    std::uint32_t StreamIdHigh(std::uint32_t s) override;
    void SetPacketWords(std::uint32_t s, std::uint32_t words) override;
    std::uint32_t PacketWords(std::uint32_t s) override;
    void SetPacketSize(std::uint32_t s, std::uint32_t words) override;
    std::uint32_t PacketSize(std::uint32_t s) override;

    void SetExternalPps(bool on) override;
    // The register bit stands for the external source, so a cleared bit means internal and the
    // test is inverted.
    bool InternalPps() override { return !m_control.ExternalPps.Test(); }
    void SetIntegerTimestampMode(std::uint32_t code) override;
    std::uint32_t IntegerTimestampMode() override { return m_control.Tsi.Read(); }
    void SetFractionalTimestampMode(std::uint32_t code) override;
    std::uint32_t FractionalTimestampMode() override { return m_control.Tsf.Read(); }
    // Goes to the separate timestamp register as a full 32-bit value, apart from the control word
    // with its mode fields.
    void SetTimestamp(std::uint32_t seconds) override { m_timestamp.Write(seconds); }
    void SetTimestampControl(bool externalPps, std::uint32_t tsi, std::uint32_t tsf) override;

private:
    bool InRange(std::uint32_t s) const { return s < m_count; }

    IRequires_VitaInCount* m_requirements;
    Register m_timestamp;
    TimestampControlRegister m_control;
    // Plain registers without bit groups, unlike the stream id registers.
    RegisterArray<Register> m_sizes;
    RegisterArray<StreamIdControlRegister> m_ids;
    std::uint32_t m_count = 0;
};

class IVitaDepacketizer
{
public:
    virtual ~IVitaDepacketizer() = default;
    virtual std::uint32_t StreamCount() = 0;
    virtual void SetStreamIdLow(std::uint32_t s, std::uint32_t value) = 0;
    virtual std::uint32_t StreamIdLow(std::uint32_t s) = 0;
    virtual void SetStreamIdHigh(std::uint32_t s, std::uint32_t value) = 0;
    virtual std::uint32_t StreamIdHigh(std::uint32_t s) = 0;
};

class TarvoVitaDepacketizerCfg : public ITarvoSubDevice, public IVitaDepacketizer
{
public:
    struct Record
    {
        // The layout puts these ids in the same window as the packetizer's, so the base of 192 is
        // what keeps them apart from the packetizer's ids at 64.
        std::uint32_t firstStreamId = VitaPacketizerLayout::FirstDepacketizerStreamId;
    };

    using StreamIdControlRegister = Corvane::StreamIdControlRegister;

    TarvoVitaDepacketizerCfg(IRequires_VitaOutCount& requirements, IAddressingSpace& window,
                             const Record& record);

    void ResolveRequirements() override;
    void Reset() override;
    void Configure() override {}

    std::uint32_t StreamCount() override { return m_count; }
    void SetStreamIdLow(std::uint32_t s, std::uint32_t value) override;
    std::uint32_t StreamIdLow(std::uint32_t s) override;
    void SetStreamIdHigh(std::uint32_t s, std::uint32_t value) override;
    std::uint32_t StreamIdHigh(std::uint32_t s) override;

private:
    // Held but not owned; it has to stay alive as long as this object.
    IRequires_VitaOutCount* m_requirements;
    RegisterArray<StreamIdControlRegister> m_ids;
    std::uint32_t m_count = 0;
};

} // namespace Corvane
