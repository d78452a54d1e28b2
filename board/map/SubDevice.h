#pragma once

#include "device/AddressingSpace.h"
#include "device/Register.h"
#include "support/TimedSteps.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane {

class I2CDeviceN;
class ITarvo_I2C_uDevice;
class ISuppliesI2CDeviceRequirements;
class IStdVcxo;
class IStdPll;
class TarvoAFE_AdcSpi;
class TarvoAFE_DacSpi;
class IDacLatencyCalibrator;
class IIsAVitaPacketStreamBoard;
class IAd951xPll;
class PllTimebaseDevice;

// A register-level part of a board: a few registers in one window of the logic space, stepped
// by the board's device map through a fixed sequence. Construction touches no register. A
// disabled sub-device skips its hardware work in the steps that say so; the map calls every
// step whatever the flag.
class ITarvoSubDevice
{
public:
    ITarvoSubDevice() : m_log(true, 5) {}
    virtual ~ITarvoSubDevice() = default;
    ITarvoSubDevice(const ITarvoSubDevice&) = delete;
    ITarvoSubDevice& operator=(const ITarvoSubDevice&) = delete;

    // Runs once, after every sub-device of the board exists.
    virtual void ResolveRequirements() {}
    virtual void Reset() = 0;
    virtual void Preconfigure() {}
    virtual void Configure() = 0;
    // Configure as steps with the waits its hardware needs between them.
    virtual void ConfigureSteps(TimedSteps& steps)
    {
        steps.Add([this] { Configure(); });
    }
    virtual void AfterStreamStop() {}

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    TraceLog& Log() { return m_log; }

private:
    bool m_enabled = true;
    TraceLog m_log;
};

// The owning list of registers of one class at consecutive word indices of a window.
template <class T> class RegisterArray
{
public:
    RegisterArray() = default;
    RegisterArray(const RegisterArray&) = delete;
    RegisterArray& operator=(const RegisterArray&) = delete;

    // Appends a register built with `args`, in index order.
    template <class... Args> T& Add(Args&&... args)
    {
        m_items.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return *m_items.back();
    }
    T& operator[](std::size_t i) { return *m_items[i]; }
    std::size_t size() const { return m_items.size(); }

private:
    std::vector<std::unique_ptr<T>> m_items;
};

// Requirement interfaces: what a sub-device asks of its board. Where a query creates an
// object, the caller owns it.
class IRequires_Nothing
{
public:
    virtual ~IRequires_Nothing() = default;
};

class IRequires_SioPll
{
public:
    // A new driver for the board's Si5338 on that I2C device; the caller owns it.
    virtual PllTimebaseDevice* CreateSioPll(I2CDeviceN& device) = 0;
    virtual ~IRequires_SioPll() = default;
};

class IRequires_OvraInCount
{
public:
    virtual std::uint32_t OvraInCount() = 0;
    virtual ~IRequires_OvraInCount() = default;
};

class IRequires_OvraOutCount
{
public:
    virtual std::uint32_t OvraOutCount() = 0;
    virtual std::uint32_t ExtraOvraOutCount() { return 0; }
    virtual ~IRequires_OvraOutCount() = default;
};

class IRequires_VitaInCount
{
public:
    virtual std::uint32_t VitaInCount() = 0;
    virtual ~IRequires_VitaInCount() = default;
};

class IRequires_VitaOutCount
{
public:
    virtual std::uint32_t VitaOutCount() = 0;
    virtual ~IRequires_VitaOutCount() = default;
};

class IRequires_StdClocks
{
public:
    virtual ITarvo_I2C_uDevice* StdClockSource() = 0;
    // The VCXO driver on the linkage's I2C device (bit-banged or a master core).
    virtual IStdVcxo* StdClockFor(ISuppliesI2CDeviceRequirements* device) = 0;
    virtual IStdPll* StdPll() = 0;
    virtual ~IRequires_StdClocks() = default;
};

class IRequires_AdcSpi
{
public:
    virtual void CreateAdcSpiDevices(TarvoAFE_AdcSpi& target) = 0;
    virtual ~IRequires_AdcSpi() = default;
};

class IRequires_DacSpi
{
public:
    virtual void AttachDacSpi(TarvoAFE_DacSpi& target) = 0;
    virtual ~IRequires_DacSpi() = default;
};

// Converts ID-ROM calibration values into a converter's register format and, where the
// converter needs it, writes them itself.
class ICalibrationValueOverride
{
public:
    virtual ~ICalibrationValueOverride() = default;
    // `offset` in ID-ROM units; `gain` in 16.16 fixed point (0x10000 = 1.0).
    virtual std::int32_t OffsetRegisterValue(std::int32_t offset) = 0;
    virtual std::int32_t GainRegisterValue(std::int32_t gain) = 0;
    virtual bool OverridesOffset() { return false; }
    virtual bool OverridesGain() { return false; }
    virtual void WriteOffset(std::uint32_t channel, std::int32_t value)
    {
        (void)channel;
        (void)value;
    }
    virtual void WriteGain(std::uint32_t channel, std::int32_t value)
    {
        (void)channel;
        (void)value;
    }
};

class IRequires_CalAdcCount
{
public:
    virtual std::uint32_t CalAdcCount() = 0;
    virtual ~IRequires_CalAdcCount() = default;
};

class IRequires_AdcCalParts : public IRequires_CalAdcCount
{
public:
    virtual ICalibrationValueOverride* CreateAdcCalOverride() = 0;
};

class IRequires_CalDacCount
{
public:
    virtual std::uint32_t CalDacCount() = 0;
    virtual ~IRequires_CalDacCount() = default;
};

class IRequires_DacCalParts : public virtual IRequires_CalDacCount
{
public:
    virtual ICalibrationValueOverride* DacCalibrationOverride() = 0;
};

class IRequires_DacLatencyCal : public virtual IRequires_CalDacCount
{
public:
    virtual IDacLatencyCalibrator* LatencyCalibrator() = 0;
};

// The board's sample clock as the sub-devices that count in samples see it.
class IPriClockDevice
{
public:
    virtual ~IPriClockDevice() = default;
    virtual double ClockRate() = 0; // Hz
    virtual int ClockRatio() = 0;   // samples per logic clock
};

class IFrameCalcDevice
{
public:
    virtual ~IFrameCalcDevice() = default;
    // Samples that one unit of a frame-size register stands for.
    virtual int FrameGranularity() = 0;
};

class IRequires_PriClockDevice
{
public:
    // `direction`: 0 input, 1 output.
    virtual IPriClockDevice* CreatePriClockDevice(int direction) = 0;
    virtual ~IRequires_PriClockDevice() = default;
};

class IRequires_FrameCalcDevice
{
public:
    virtual IFrameCalcDevice* CreateFrameCalcDevice(int direction) = 0;
    virtual ~IRequires_FrameCalcDevice() = default;
};

class IRequires_Baseboard
{
public:
    virtual IIsAVitaPacketStreamBoard* Baseboard() = 0;
    virtual ~IRequires_Baseboard() = default;
};

class IRequires_PatternMode : public IRequires_Baseboard
{
public:
    virtual std::uint32_t AddressAlignment() = 0;
    virtual std::uint32_t UnitSize() = 0;
    virtual bool SinglePacket() = 0;
};

// Creates the PLL driver of the board's AD9516 clock sub-device, which owns it.
class IAd951xFactory
{
public:
    virtual ~IAd951xFactory() = default;
    virtual IAd951xPll* CreatePll() = 0;
};

// Everything a board's device map answers.
class ISuppliesTarvoRequirements : public IRequires_SioPll,
                                   public IRequires_OvraInCount,
                                   public IRequires_OvraOutCount,
                                   public IRequires_VitaInCount,
                                   public IRequires_VitaOutCount,
                                   public IRequires_StdClocks,
                                   public IRequires_AdcSpi,
                                   public IRequires_DacSpi,
                                   public IRequires_AdcCalParts,
                                   public IRequires_DacCalParts,
                                   public IRequires_DacLatencyCal,
                                   public IRequires_PriClockDevice,
                                   public IRequires_PatternMode,
                                   public IRequires_FrameCalcDevice,
                                   public IRequires_Nothing
{
};

} // namespace Corvane
