#pragma once

#include "device/BitField.h"

#include <cstdint>

namespace Corvane {

class Register;

// The TAP pins of a JTAG chain as a player drives them.
class PmcJtagPort
{
public:
    virtual ~PmcJtagPort() = default;

    virtual void SetEnable(bool on) = 0;
    virtual bool Enable() const = 0;
    virtual void SetTms(bool on) = 0;
    virtual bool Tms() const = 0;
    virtual void SetTdi(bool on) = 0;
    virtual bool Tdi() const = 0;
    virtual void SetTck(bool on) = 0;
    virtual bool Tck() const = 0;
    virtual void WriteRegister(std::uint32_t value) = 0;
    virtual std::uint32_t ReadRegister() = 0;
    // TMS low, TDI high, TCK high: the idle levels before a play.
    virtual void Prepare() = 0;
    virtual bool Tdo() = 0;
    virtual std::uint32_t ReadBack8() = 0;
    virtual std::uint32_t ReadBack4() = 0;
    virtual std::uint32_t ReadBack12() = 0;
};

// The pins in one register word (JtagPortLayout). Each pin setter changes its bit of a shadow
// and writes the whole shadow at once; the readers of the driven pins answer the shadow, TDO
// and the read-back fields come from a fresh register read. The shadow starts at 0.
class JtagPort : public PmcJtagPort
{
public:
    // The register is not owned.
    explicit JtagPort(Register& jtagRegister);
    JtagPort(const JtagPort&) = delete;
    JtagPort& operator=(const JtagPort&) = delete;

    void SetEnable(bool on) override;
    bool Enable() const override;
    void SetTms(bool on) override;
    bool Tms() const override;
    void SetTdi(bool on) override;
    bool Tdi() const override;
    void SetTck(bool on) override;
    bool Tck() const override;
    // Writes `value` as it is; it becomes the shadow that later pin changes start from.
    void WriteRegister(std::uint32_t value) override;
    std::uint32_t ReadRegister() override;
    void Prepare() override;
    bool Tdo() override;
    std::uint32_t ReadBack8() override;
    std::uint32_t ReadBack4() override;
    std::uint32_t ReadBack12() override;

    std::uint32_t Shadow() const { return m_shadow; }

private:
    void SetPin(BitField pin, bool on);

    Register& m_register;
    std::uint32_t m_shadow = 0;
};

} // namespace Corvane
