/*
 * Gives software access to a polled FIFO through four register words: control, threshold, data and
 * DAC delay. PolledDataFifo owns the registers, and Fifo() hands out an interface whose calls
 * reach back into them. The control word is only read, thresholds and delays are fields inside
 * their words, and data moves as a whole word. No data access looks at the control word first, so
 * polling is up to the caller.
 */
#pragma once

#include "board/map/SubDevice.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "timing/fmc/PolledDataFifoLayout.h"

#include <cstdint>

namespace Corvane {

// Lets callers use the FIFO without the device class or its registers. Values are int even where
// the field behind them is narrower, so a setter can store less than it was given.
class IPolledFifo
{
public:
    virtual ~IPolledFifo() = default;
    virtual std::uint32_t ControlField() = 0;
    virtual bool ControlBit28() = 0;
    virtual bool ControlBit29() = 0;
    virtual bool ControlBit30() = 0;
    virtual bool ControlBit31() = 0;
    virtual void SetThreshold1(int value) = 0;
    virtual int Threshold1() = 0;
    virtual void SetThreshold0(int value) = 0;
    virtual int Threshold0() = 0;
    virtual void Write(int value) = 0;
    virtual int Read() = 0;
    virtual void SetCoarseDelay(int value) = 0;
    virtual int CoarseDelay() = 0;
    virtual void SetFineDelay(int value) = 0;
    virtual int FineDelay() = 0;
    // `delay` in microseconds on a clock of `frequency` hertz: the coarse field counts clock
    // periods in steps of `step + 1`, the fine field the rest; nothing for a frequency of 0.
    virtual void SetDacDelay(unsigned delay, double frequency, unsigned step) = 0;
    virtual int FifoIndex() = 0;
};

// A polled data FIFO with its threshold and DAC delay words. Field writes are masked to their
// width; the life-cycle steps do nothing.
class PolledDataFifo : public ITarvoSubDevice
{
public:
    using Layout = PolledDataFifoLayout;
    using Record = PolledDataFifoRecord;

    // Only the ten-bit field has a member here; PolledFifo tests bits 28 to 31 by their number.
    class FifoControlRegister : public Register
    {
    public:
        FifoControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("FifoControlRegister", space, index)
        {
        }
        RegisterBitGroup field{*this, Layout::ControlField};
    };

    // Both ten-bit thresholds share this word, at bits 0 and 16: threshold0 = 5 and threshold1 = 3
    // make 0x00030005 when the other bits are 0.
    class FifoThresholdRegister : public Register
    {
    public:
        FifoThresholdRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("FifoThresholdRegister", space, index)
        {
        }
        RegisterBitGroup threshold0{*this, Layout::Threshold0};
        RegisterBitGroup threshold1{*this, Layout::Threshold1};
    };

    // Fine takes bits 0 to 9 and coarse bits 12 to 25: coarse 10 and fine 51 make 0xA033 when the
    // other bits are 0.
    class DacDelayRegister : public Register
    {
    public:
        DacDelayRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("DacDelayRegister", space, index)
        {
        }
        RegisterBitGroup fine{*this, Layout::FineDelay};
        RegisterBitGroup coarse{*this, Layout::CoarseDelay};
    };

    // Keeps no values of its own, only the pointer to its device, and forwards each call to that
    // device's registers.
    class PolledFifo final : public IPolledFifo
    {
    public:
        explicit PolledFifo(PolledDataFifo& owner) : m_owner(&owner) {}
        std::uint32_t ControlField() override { return m_owner->m_control.field.Read(); }
        bool ControlBit28() override { return m_owner->m_control.TestBit(Layout::ControlBit28); }
        bool ControlBit29() override { return m_owner->m_control.TestBit(Layout::ControlBit29); }
        bool ControlBit30() override { return m_owner->m_control.TestBit(Layout::ControlBit30); }
        bool ControlBit31() override { return m_owner->m_control.TestBit(Layout::ControlBit31); }
        void SetThreshold1(int value) override;
        int Threshold1() override;
        void SetThreshold0(int value) override;
        int Threshold0() override;
        void Write(int value) override;
        int Read() override;
        void SetCoarseDelay(int value) override;
        int CoarseDelay() override;
        void SetFineDelay(int value) override;
        int FineDelay() override;
        void SetDacDelay(unsigned delay, double frequency, unsigned step) override;
        int FifoIndex() override { return m_owner->m_index; }

    private:
        PolledDataFifo* m_owner;
    };

    // The record's word indexes decide which registers are reached; `fifoIndex` plays no part in
    // that.
    PolledDataFifo(IRequires_Nothing& supplier, IAddressingSpace& space, const Record& record,
                   int fifoIndex);

    void Reset() override {}
    void Configure() override {}

    // Refers to a member, so the reference must not be used after the device is destroyed.
    IPolledFifo& Fifo() { return m_fifo; }

    // The two fields SetDacDelay writes; a result beyond a field is clamped to its largest
    // value and one below 0 to 0.
    struct DelayFields
    {
        // In clock periods. It is a multiple of `step + 1` while that many periods last under 1024
        // microseconds and the result was not clamped.
        std::uint32_t coarse;
        // In microseconds: one more than the remainder, unless that would fill the whole unit.
        std::uint32_t fine;
    };
    // Needs no device and touches no register. The frequency must be positive and finite;
    // SetDacDelay checks this before it calls.
    static DelayFields DacDelayFields(unsigned delay, double frequency, unsigned step);

private:
    [[maybe_unused]] IRequires_Nothing* m_supplier;
    FifoControlRegister m_control;
    FifoThresholdRegister m_threshold;
    // A plain Register, as the data word has no fields.
    Register m_data;
    DacDelayRegister m_delay;
    // Only reported back through FifoIndex().
    int m_index;
    // Its constructor just stores the address of this object, so it can be given *this while the
    // device is still being built.
    PolledFifo m_fifo{*this};
};

} // namespace Corvane
