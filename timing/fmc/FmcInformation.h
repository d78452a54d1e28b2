#pragma once

#include "board/map/SubDevice.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "timing/fmc/FmcInformationLayout.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Corvane {

// The state of an FMC site. "Low" queries are true when their bit reads 0; a low setter writes
// the inverse of its argument.
class IFmcInformation
{
public:
    virtual ~IFmcInformation() = default;
    virtual bool Bit0Low() = 0;
    virtual bool Bit1Low() = 0;
    virtual void SetBit1Low(bool on) = 0;
    virtual bool Bit2() = 0;
    virtual bool VadjPowerGood() = 0;
    virtual std::uint32_t StatusField() = 0;
    virtual bool PowerGood() = 0;
    virtual bool Bit17Low() = 0;
    virtual std::uint32_t ControlWord() = 0;
    virtual bool BidirBit0() = 0;
    virtual void SetBidirBit1(bool on) = 0;
    virtual bool BidirBit1() = 0;
    virtual void SetBidirBit2(bool on) = 0;
    virtual bool BidirBit2() = 0;
    virtual void SetBidirBit3(bool on) = 0;
    virtual bool BidirBit3() = 0;
    virtual void SetClockCtrlBit0(bool on) = 0;
    virtual bool ClockCtrlBit0() = 0;
    virtual void SetClockCtrlBit1(bool on) = 0;
    virtual bool ClockCtrlBit1() = 0;
};

// The state words of an FMC site on two register windows, with bounded waits for its power-good
// signals. The life-cycle steps do nothing: the owner calls the waits and queries itself.
class FmcInformation : public ITarvoSubDevice, public IFmcInformation
{
public:
    using Layout = FmcInformationLayout;

    class ControlStatusRegister : public Register
    {
    public:
        ControlStatusRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("ControlStatusRegister", space, index)
        {
        }
        RegisterBit bit0{*this, Layout::Bit0Low};
        RegisterBit bit1{*this, Layout::Bit1Low};
        RegisterBit bit2{*this, Layout::Bit2};
        RegisterBit vadjPowerGood{*this, Layout::VadjPowerGood};
        RegisterBitGroup status{*this, Layout::StatusField};
        RegisterBit powerGoodLow{*this, Layout::PowerGoodLow};
        RegisterBit bit17{*this, Layout::Bit17Low};
    };

    class BidirControlRegister : public Register
    {
    public:
        BidirControlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("BidirControlRegister", space, index)
        {
        }
    };

    class FmcClockStatusRegister : public ReadOnlyRegister
    {
    public:
        FmcClockStatusRegister(IAddressingSpace& space, std::uint32_t index)
            : ReadOnlyRegister("FmcClockStatusRegister", space, index)
        {
        }
        ReadOnlyRegisterBitGroup count{*this, Layout::ClockCount};
    };

    class RuvoCop_VAdjStatusRegister : public Register
    {
    public:
        RuvoCop_VAdjStatusRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("RuvoCop_VAdjStatusRegister", space, index)
        {
        }
        RegisterBitGroup status{*this, Layout::VadjStatus};
    };

    class RuvoCop_FmcClockCtrlRegister : public Register
    {
    public:
        RuvoCop_FmcClockCtrlRegister(IAddressingSpace& space, std::uint32_t index)
            : Register("RuvoCop_FmcClockCtrlRegister", space, index)
        {
        }
    };

    FmcInformation(IRequires_Nothing& supplier, IAddressingSpace& space,
                   const FmcInformationRecord& record, IAddressingSpace& space2,
                   const FmcInformationRecord2& record2);
    ~FmcInformation() override;

    void Reset() override {}
    void Configure() override {}

    bool Bit0Low() override { return !m_status.bit0.Test(); }
    bool Bit1Low() override { return !m_status.bit1.Test(); }
    void SetBit1Low(bool on) override { m_status.bit1.Assign(!on); }
    bool Bit2() override { return m_status.bit2.Test(); }
    bool VadjPowerGood() override { return m_status.vadjPowerGood.Test(); }
    std::uint32_t StatusField() override { return m_status.status.Read(); }
    bool PowerGood() override { return !m_status.powerGoodLow.Test(); }
    bool Bit17Low() override { return !m_status.bit17.Test(); }
    std::uint32_t ControlWord() override { return m_control.Read(); }
    bool BidirBit0() override { return m_bidir.TestBit(0); }
    void SetBidirBit1(bool on) override { m_bidir.SetBit(1, on); }
    bool BidirBit1() override { return m_bidir.TestBit(1); }
    void SetBidirBit2(bool on) override { m_bidir.SetBit(2, on); }
    bool BidirBit2() override { return m_bidir.TestBit(2); }
    void SetBidirBit3(bool on) override { m_bidir.SetBit(3, on); }
    bool BidirBit3() override { return m_bidir.TestBit(3); }
    void SetClockCtrlBit0(bool on) override { m_clockCtrl.SetBit(Layout::ClockCtrlBit0, on); }
    bool ClockCtrlBit0() override { return m_clockCtrl.TestBit(Layout::ClockCtrlBit0); }
    void SetClockCtrlBit1(bool on) override { m_clockCtrl.SetBit(Layout::ClockCtrlBit1, on); }
    bool ClockCtrlBit1() override { return m_clockCtrl.TestBit(Layout::ClockCtrlBit1); }
    virtual void SetBit17Low(bool on) { m_status.bit17.Assign(!on); }

    // Up to ten tests of PowerGood 100 ms apart (the pauses through the time source), each
    // failed one logging the control/status word; the last failure logs
    // " Power Good Status Wait Failure (>1s)". The caller asks PowerGood again for the outcome.
    void WaitPowerGood();
    // The same on VadjPowerGood, ending in " VADJ Power Good Status Wait Failure (>1s)".
    void WaitVadjPowerGood();

    // Index 0-3: that clock status counter; anything else 0 without a read.
    std::uint32_t ClockStatus(int index);
    // Index 2 and 3: clock status counters 4 and 5; anything else 0 without a read.
    std::uint32_t AuxClockStatus(int index);
    std::uint32_t VadjStatus() { return m_vadj.status.Read(); }

private:
    void Wait(bool (FmcInformation::*test)(), const char* failure);

    [[maybe_unused]] IRequires_Nothing* m_supplier;
    ControlStatusRegister m_status;
    Register m_control;
    BidirControlRegister m_bidir;
    std::array<std::unique_ptr<FmcClockStatusRegister>, Layout::ClockStatusRegisters> m_clocks;
    RuvoCop_VAdjStatusRegister m_vadj;
    RuvoCop_FmcClockCtrlRegister m_clockCtrl;
};

} // namespace Corvane
