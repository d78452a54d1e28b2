/*
 * Declares the carrier's sub-devices, each a thin layer that turns calls into bit or field
 * accesses on registers it owns. A sub-device is built from an owner, an addressing space and the
 * register indexes, and then hands out registers, I2C devices or selector interfaces by reference.
 * Those references point into the sub-device, so they must not outlive it. Callers that only
 * switch sources can work through the two selector interfaces without knowing the registers behind
 * them.
 */
#pragma once

#include "board/map/SubDevice.h"
#include "clocks/I2CDevice.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"
#include "timing/k7/K7PeripheralsLayout.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Corvane {

class IHarloSourceSelector
{
public:
    virtual ~IHarloSourceSelector() = default;
    virtual void SetSourceSelectA(bool on) = 0;
    virtual bool SourceSelectA() = 0;
    virtual void SetSourceSelectB(bool on) = 0;
    virtual bool SourceSelectB() = 0;
};

// The carrier's timing control (time-source selection), 10 GbE control and custom interrupt
// source words.
class HarloPeripherals final : public ITarvoSubDevice
{
public:
    using Layout = HarloPeripheralsLayout;
    struct Record
    {
        std::uint32_t timingControl;
        std::uint32_t tenGbControl;
        std::uint32_t customIntSource;
    };

    // Adapter that exposes two timing-control bits of its owner as the selector interface. It
    // keeps no state, so reads come from the register. Unlike the owner's Reset, it does not check
    // Enabled(). The two selects are independent bits: setting one does not clear the other.
    class HarloSourceSelector final : public IHarloSourceSelector
    {
    public:
        explicit HarloSourceSelector(HarloPeripherals& owner) : m_owner(&owner) {}
        void SetSourceSelectA(bool on) override
        {
            m_owner->m_timing.SetBit(Layout::SourceSelectA, on);
        }
        bool SourceSelectA() override { return m_owner->m_timing.TestBit(Layout::SourceSelectA); }
        void SetSourceSelectB(bool on) override
        {
            m_owner->m_timing.SetBit(Layout::SourceSelectB, on);
        }
        bool SourceSelectB() override { return m_owner->m_timing.TestBit(Layout::SourceSelectB); }

    private:
        HarloPeripherals* m_owner;
    };

    HarloPeripherals(IRequires_Nothing& owner, IAddressingSpace& space, const Record& record);

    // When enabled: source select B (the CSAC module).
    void Reset() override;
    void Configure() override {}

    IHarloSourceSelector& SourceSelector() { return m_selector; }
    void SetCustomIntSource(std::uint32_t value) { m_customField.Write(value); }
    std::uint32_t CustomIntSource() { return m_customField.Read(); }
    Register& TenGbEthernetControl() { return m_tenGb; }

private:
    [[maybe_unused]] IRequires_Nothing* m_owner;
    Register m_timing;
    Register m_tenGb;
    Register m_custom;
    // Initialised from m_custom, so it must stay declared after it: members are initialised in
    // declaration order, whatever the constructor's list says.
    RegisterBitGroup m_customField{m_custom, Layout::CustomIntSource};
    // Holds a pointer back to this object, so a copied or moved HarloPeripherals would carry a
    // selector that still drives the source object.
    HarloSourceSelector m_selector{*this};
};

// The I2C buses and presence bits of the carrier's two XMC sites.
class Harlo_XmcI2C final : public ITarvoSubDevice
{
public:
    using Layout = XmcI2CLayout;
    struct Record
    {
        std::uint32_t site0;
        std::uint32_t site1;
    };

    Harlo_XmcI2C(IRequires_Nothing& owner, IAddressingSpace& space, const Record& record);
    ~Harlo_XmcI2C() override;

    void Reset() override {}
    void Configure() override {}
    // Site 1 when `site` is true, else site 0.
    I2CDevice& SiteI2cDevice(bool site) { return *m_devices[site ? 1 : 0]; }
    bool ModulePresent(bool site)
    {
        // The presence bit is active low: a 0 in bit 4 means a module is fitted, hence the
        // negation. Enabled() is not consulted here.
        return !m_registers[site ? 1 : 0]->TestBit(Layout::PresentLow);
    }

private:
    class Pins;

    [[maybe_unused]] IRequires_Nothing* m_owner;
    // The order of these three arrays matters. Members are destroyed in reverse, so the devices go
    // first, then the pins they use, then the registers the pins point to. Heap allocation also
    // keeps those addresses fixed.
    std::array<std::unique_ptr<Register>, 2> m_registers;
    std::array<std::unique_ptr<Pins>, 2> m_pins;
    std::array<std::unique_ptr<I2CDevice>, 2> m_devices;
};

class IK7SourceSelector
{
public:
    virtual ~IK7SourceSelector() = default;
    virtual void SetSourceA(std::uint32_t value) = 0;
    virtual std::uint32_t SourceA() = 0;
    virtual void SetSourceB(std::uint32_t value) = 0;
    virtual std::uint32_t SourceB() = 0;
};

// Two 2-bit multiplexer fields; a disabled selector neither writes nor reads (reads give 0).
class K7SourceSelectorIo final : public ITarvoSubDevice, public IK7SourceSelector
{
public:
    using Layout = K7SourceSelectorLayout;

    K7SourceSelectorIo(IRequires_Nothing& owner, IAddressingSpace& space, std::uint32_t index);

    void Reset() override {}
    void Configure() override {}
    void SetSourceA(std::uint32_t value) override;
    std::uint32_t SourceA() override { return Enabled() ? m_a.Read() : 0; }
    void SetSourceB(std::uint32_t value) override;
    std::uint32_t SourceB() override { return Enabled() ? m_b.Read() : 0; }

private:
    [[maybe_unused]] IRequires_Nothing* m_owner;
    Register m_mux;
    // Both fields share one register word: source A takes bits 0 and 1, source B bits 4 and 5.
    // Source B = 2 therefore appears in the word as 0x20. They are built from m_mux and must stay
    // declared after it.
    RegisterBitGroup m_a{m_mux, Layout::SourceA};
    RegisterBitGroup m_b{m_mux, Layout::SourceB};
};

// Power and forwarding bit words; no operation of its own.
class K7SysInformation final : public ITarvoSubDevice
{
public:
    struct Record
    {
        std::uint32_t fpgaPower;
        std::uint32_t ssdPower;
        std::uint32_t forward;
    };

    K7SysInformation(IRequires_Nothing& owner, IAddressingSpace& space, const Record& record)
        : m_owner(&owner), m_fpgaPower(space, record.fpgaPower), m_ssdPower(space, record.ssdPower),
          m_forward(space, record.forward)
    {
    }

    void Reset() override {}
    void Configure() override {}
    Register& FpgaPower() { return m_fpgaPower; }
    Register& SsdPower() { return m_ssdPower; }
    Register& Forward() { return m_forward; }

private:
    [[maybe_unused]] IRequires_Nothing* m_owner;
    Register m_fpgaPower;
    Register m_ssdPower;
    Register m_forward;
};

} // namespace Corvane
