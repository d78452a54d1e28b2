/*
 * Gives callers bit-level access to digital I/O and front-panel ports, and access in degrees to a
 * logic temperature, through three abstract interfaces. The register-backed mix-ins take an
 * addressing space and register indexes, so a device class chooses its registers by what it passes
 * to the constructors. Port data is read from and written to a register, while a direction is
 * written through a shadow register and answered from the shadow. The null ports offer the same
 * interface where there is no hardware behind it.
 */
#pragma once

#include "device/BitManipulator.h"
#include "device/Register.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>

namespace Corvane {

// A register-backed port and IUsesNullDioPort can stand in for each other behind this interface.
class DioPortIntf
{
public:
    virtual ~DioPortIntf() = default;
    // The implementations here return a reference to a member, so it must not be kept longer than
    // the port itself.
    virtual IBitManipulator& Data() = 0;
    virtual void SetDirection(std::uint32_t mask) = 0;
    virtual std::uint32_t Direction() = 0;
};

class FrontPanelPortIntf
{
public:
    virtual ~FrontPanelPortIntf() = default;
    virtual IBitManipulator& Data() = 0;
    virtual void SetDirection(std::uint32_t mask) = 0;
    virtual std::uint32_t Direction() = 0;
};

class LogicTemperatureIntf
{
public:
    virtual float Temperature() = 0;
    virtual float WarningSetpoint() = 0;
    virtual void SetWarningSetpoint(float celsius) = 0;
    virtual float FailureSetpoint() = 0;
    virtual void SetFailureSetpoint(float celsius) = 0;
    virtual int TemperatureStatus() = 0;
    virtual ~LogicTemperatureIntf() = default;
};

// The data view of a port without hardware: reads 0, ignores writes.
class NullRegister : public IBitManipulator
{
public:
    std::uint32_t Value() override { return 0; }
    void SetValue(std::uint32_t) override {}
};

// A data word of the board logic seen as bits: reads and writes go to the register.
class PortDataRegister : public IBitManipulator
{
public:
    PortDataRegister(IAddressingSpace& space, std::uint32_t index) : m_register(space, index) {}
    std::uint32_t Value() override { return m_register.Read(); }
    // The whole word is replaced at this level, so a change to a single line has to start from
    // Value.
    void SetValue(std::uint32_t value) override { m_register.Write(value); }

private:
    Register m_register;
};

// Mix-ins for a device map: a port over a data register and a direction register whose
// shadow answers Direction without a bus access. Construction writes nothing.
class IUsesDioPort : public DioPortIntf
{
public:
    // A distinct type for this port's data word; it inherits the constructors and adds nothing
    // else.
    class DataRegister : public PortDataRegister
    {
    public:
        using PortDataRegister::PortDataRegister;
    };

    IUsesDioPort(IAddressingSpace& space, std::uint32_t dataIndex, std::uint32_t directionIndex);

    IBitManipulator& Data() override { return m_data; }
    void SetDirection(std::uint32_t mask) override { m_direction.Write(mask); }
    std::uint32_t Direction() override { return m_direction.Shadow(); }

private:
    DataRegister m_data;
    ShadowRegister m_direction;
};

// A port of 64 lines: a second data word holds the high lines.
class IUsesExtendedDioPort : public IUsesDioPort
{
public:
    class DataHighRegister : public PortDataRegister
    {
    public:
        using PortDataRegister::PortDataRegister;
    };

    IUsesExtendedDioPort(IAddressingSpace& space, std::uint32_t dataIndex,
                         std::uint32_t dataHighIndex, std::uint32_t directionIndex);

    // Reaches the second data word only. The inherited SetDirection still writes the single
    // direction register given to the base.
    virtual IBitManipulator& DataHigh() { return m_dataHigh; }

private:
    DataHighRegister m_dataHigh;
};

class IUsesFrontPanelPort : public FrontPanelPortIntf
{
public:
    class DataRegister : public PortDataRegister
    {
    public:
        using PortDataRegister::PortDataRegister;
    };

    IUsesFrontPanelPort(IAddressingSpace& space, std::uint32_t dataIndex,
                        std::uint32_t directionIndex);

    IBitManipulator& Data() override { return m_data; }
    void SetDirection(std::uint32_t mask) override { m_direction.Write(mask); }
    std::uint32_t Direction() override { return m_direction.Shadow(); }

private:
    DataRegister m_data;
    ShadowRegister m_direction;
};

// Keeps nothing: a direction that was set still reads back as 0, so Direction cannot confirm a
// write here.
class IUsesNullDioPort : public DioPortIntf
{
public:
    IBitManipulator& Data() override { return m_null; }
    void SetDirection(std::uint32_t) override {}
    std::uint32_t Direction() override { return 0; }

private:
    NullRegister m_null;
};

// Data hands out a real object, so callers need no special case for an absent front panel.
class IUsesNullFrontPanelPort : public FrontPanelPortIntf
{
public:
    IBitManipulator& Data() override { return m_null; }
    void SetDirection(std::uint32_t) override {}
    std::uint32_t Direction() override { return 0; }

private:
    NullRegister m_null;
};

// The logic's temperature and its two alarm set-points, 0.0625 degC a count in bits 0-15.
class IUsesLogicTemperature : public LogicTemperatureIntf
{
public:
    struct Layout
    {
        static constexpr int FieldShift = 0, FieldWidth = 16;
    };

    class TempRegister : public ReadOnlyRegister
    {
    public:
        TempRegister(IAddressingSpace& space, std::uint32_t index);
        // Built over the register object that contains it, so it is usable only while that object
        // exists.
        ReadOnlyRegisterBitGroup value;
    };
    class SetpointRegister : public Register
    {
    public:
        SetpointRegister(IAddressingSpace& space, std::uint32_t index);
        RegisterBitGroup value;
    };

    // The three indexes share one type, so the compiler does not notice a wrong order:
    // temperature, warning, failure.
    IUsesLogicTemperature(IAddressingSpace& space, std::uint32_t temperatureIndex,
                          std::uint32_t warningIndex, std::uint32_t failureIndex);

    float Temperature() override;
    float WarningSetpoint() override;
    void SetWarningSetpoint(float celsius) override;
    float FailureSetpoint() override;
    void SetFailureSetpoint(float celsius) override;
    // Reports 0 whatever the temperature and set-points are; a class with a real status has to
    // override it.
    int TemperatureStatus() override { return 0; }

    // Counts for a temperature: truncated toward zero, low 16 bits kept.
    std::uint32_t Counts(float celsius) const;

private:
    TempRegister m_temperature;
    SetpointRegister m_warning;
    SetpointRegister m_failure;
    // Degrees per count, used in both directions: 400 counts read as 25.0, and 25.0 is written as
    // 400. The value is 1/16, which a float holds exactly.
    float m_scale = 0.0625f;
};

} // namespace Corvane
