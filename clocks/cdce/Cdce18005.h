#pragma once

#include "clocks/TimebaseDevice.h"
#include "clocks/cdce/Cdce18005Layout.h"
#include "clocks/cdce/CdceConversion.h"
#include "device/AddressingSpace.h"
#include "device/Register.h"
#include "support/TraceLog.h"

#include <array>
#include <cstdint>

namespace Corvane {

// A CDCE18005 clock buffer: three inputs, five outputs that each select an input and divide
// it. Keeps a seven-word image and writes it through one serial data register of the logic;
// the setters change only the image. Abstract: the board gives the default routing, the
// configure step and the chip's enable line.
class Cdce18005 : public MuxTimebaseDevice, public CdceConversion
{
public:
    using Layout = Cdce18005Layout;
    static constexpr int SerialPauseMs = 1;

    Cdce18005(IAddressingSpace& space, const std::int32_t* index);
    ~Cdce18005() override;

    // MultiTimebaseDevice: Update is the whole configure-plan-write sequence here; the plan
    // alone is MuxTimebaseDevice::Update.
    void Update() override;
    void SetDividerHdw(unsigned output, std::uint32_t divider) override;
    bool IsValidDivider(unsigned output, std::uint32_t divider) override;
    void FindDividers(unsigned output, float ratio, std::uint32_t& lower,
                      std::uint32_t& upper) override;
    void ApplyOutputEnable(unsigned output, bool enabled) override;
    void ApplyOutputSource(unsigned output, unsigned source) override;

    virtual void Write(std::uint32_t reg, std::uint32_t value);
    virtual std::uint32_t Read(std::uint32_t reg);
    virtual void ApplyDefaults() = 0;
    virtual void BeforeConfigure() = 0;
    virtual void EnableHook(const bool& enabled) = 0;

    void ReadAllRegisters();
    void WriteAllRegisters();
    void Initialize();
    void Enable(bool on);
    bool Enabled() const { return m_enabled; }
    void SetOutputType(unsigned output, std::uint32_t type, bool remember);
    std::uint32_t RememberedType(unsigned output) const;
    void SetDividerEnable(unsigned output, bool on);
    void SetOutputFlag(unsigned output, bool on);
    void SetOutputPhase(unsigned output, unsigned divider, unsigned index);
    void SetField5A(std::uint32_t value);
    void SetField5B(std::uint32_t value);
    void SetControlFlags(bool a, bool b, bool c, bool d, bool e, bool f);
    void SetField6Flags(bool a, bool b);

    std::uint32_t ImageWord(unsigned reg) const
    {
        return reg < Layout::Registers ? m_image[reg] : 0;
    }
    void SetImageWord(unsigned reg, std::uint32_t word);
    TraceLog& ChipLog() { return m_chipLog; }

private:
    void SetField(unsigned reg, int shift, int width, std::uint32_t value);
    void SetField(const Layout::RegisterField& field, std::uint32_t value)
    {
        SetField(field.reg, field.bits.shift, field.bits.width, value);
    }

    Register m_data;
    bool m_enabled = false;
    std::array<std::uint32_t, Layout::Registers> m_image{};
    std::array<std::uint32_t, Layout::Outputs> m_rememberedType;
    TraceLog m_chipLog{false, 5};
};

} // namespace Corvane
