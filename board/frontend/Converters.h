/*
 * Declares the register views and sub-devices for a board's ADC and DAC sides: shared channel,
 * trigger and decimation control, SPI access to the chips, gain and offset calibration, and DAC
 * latency calibration. Common behaviour sits in base classes with protected constructors, and the
 * ADC and DAC classes add their register addresses and the question they put to the board. Each
 * class keeps a plain pointer to the board's requirements interface and uses it in
 * ResolveRequirements, which comes before normal use. Helpers obtained there are owned by the
 * sub-device, while the board and the register window must outlive it.
 */
#pragma once

#include "board/flash/Idrom.h"
#include "board/frontend/FrontEndLayout.h"
#include "board/map/SubDevice.h"
#include "clocks/SpiDevices.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

// Channel enables, trigger configuration and decimation of one converter direction: the
// registers the ADC and DAC sides share. Every field write is a read-modify-write of its word.
// Channels 0-15; nothing checks the enabled flag or the channel.
class TarvoAFE_ConverterCommon : public ITarvoSubDevice
{
public:
    // Two groups of channel bits share this word, so a change to one has to preserve the other;
    // writing the fields rather than the whole register takes care of that.
    class EnableRegister : public Register
    {
    public:
        EnableRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Channels(*this, FrontEndLayout::ChannelEnables),
              Upper(*this, FrontEndLayout::UpperFlags)
        {
        }
        RegisterBitGroup Channels, Upper;
    };
    // The frame size and the three trigger bits live in one word. Each setter below changes its
    // own field, so they can be called in any order.
    class TriggerCfgRegister : public Register
    {
    public:
        TriggerCfgRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), FrameSize(*this, FrontEndLayout::FrameSize),
              Edge(*this, FrontEndLayout::EdgeTriggerBit), Framed(*this, FrontEndLayout::FramedBit),
              Enable(*this, FrontEndLayout::TriggerEnableBit)
        {
        }
        RegisterBitGroup FrameSize;
        RegisterBit Edge, Framed, Enable;
    };
    // Has a single field, whose width sets the limit SetDecimation applies.
    class DecimationRegister : public Register
    {
    public:
        DecimationRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Value(*this, FrontEndLayout::Decimation)
        {
        }
        RegisterBitGroup Value;
    };

    ~TarvoAFE_ConverterCommon() override;

    void ResolveRequirements() override;
    void Reset() override {}
    void Configure() override {}

    void SetChannelEnabled(std::uint32_t channel, bool on);
    bool ChannelEnabled(std::uint32_t channel);
    // Counts the channel enables only; the upper flags do not enter into it.
    std::uint32_t EnabledChannelCount();
    void DisableChannels();
    void SetUpperChannelFlag(std::uint32_t channel, bool on);
    bool UpperChannelFlag(std::uint32_t channel);
    void ClearUpperChannelFlags();
    void SetEdgeTrigger(bool on) { m_trigger.Edge = on; }
    bool EdgeTrigger() { return m_trigger.Edge.Test(); }
    void SetFramed(bool on) { m_trigger.Framed = on; }
    bool Framed() { return m_trigger.Framed.Test(); }
    void SetTriggerEnabled(bool on) { m_trigger.Enable = on; }
    bool TriggerEnabled() { return m_trigger.Enable.Test(); }
    // In samples; the register counts units of the frame granularity.
    void SetFrameSize(std::uint32_t samples);
    // Returns whole units times the granularity, so it can be less than the size last set.
    std::uint32_t FrameSize();
    // A value above the field's maximum is stored as that maximum, and Decimation then returns the
    // stored value.
    void SetDecimation(std::uint32_t value);
    std::uint32_t Decimation() { return m_decimation.Value.Read(); }

    // Null until ResolveRequirements has run. The object stays owned here, and resolving again
    // replaces it.
    IFrameCalcDevice* FrameCalc() const { return m_frameCalc.get(); }

protected:
    // `direction`: 0 input, 1 output.
    TarvoAFE_ConverterCommon(IRequires_FrameCalcDevice& requirements, int direction,
                             IAddressingSpace& window, std::uint32_t enable,
                             std::uint32_t triggerCfg, std::uint32_t decimation);

    // Protected rather than private because the DAC side writes the channel field directly in
    // EnableChannels.
    EnableRegister m_enable;

private:
    // Not owned; it is needed again when ResolveRequirements runs, so it must still be alive then.
    IRequires_FrameCalcDevice* m_requirements;
    // Kept only to tell the board which direction the frame calculator is for.
    int m_direction;
    std::unique_ptr<IFrameCalcDevice> m_frameCalc;
    TriggerCfgRegister m_trigger;
    DecimationRegister m_decimation;
};

// Adds no behaviour to the base: it fixes the direction to 0 and supplies the ADC register
// addresses.
class TarvoAFE_AdcCommon : public TarvoAFE_ConverterCommon
{
public:
    // Register indexes in the window. The defaults are the standard layout, and a board with
    // registers elsewhere overrides single fields.
    struct Record
    {
        std::uint32_t enable = FrontEndLayout::AdcEnable;
        std::uint32_t triggerCfg = FrontEndLayout::AdcTriggerCfg;
        std::uint32_t decimation = FrontEndLayout::AdcDecimation;
    };
    using AdcEnableRegister = EnableRegister;
    using AdcTriggerCfgRegister = TriggerCfgRegister;
    using AdcDecimationRegister = DecimationRegister;

    TarvoAFE_AdcCommon(IRequires_FrameCalcDevice& requirements, IAddressingSpace& window,
                       const Record& record);
};

// Extends the shared controls with what only outputs need: a reset bit per channel and the
// increment that sets the output rate. It passes direction 1 to the base.
class TarvoAFE_DacCommon : public TarvoAFE_ConverterCommon
{
public:
    struct Record
    {
        std::uint32_t enable = FrontEndLayout::DacEnable;
        std::uint32_t triggerCfg = FrontEndLayout::DacTriggerCfg;
        std::uint32_t decimation = FrontEndLayout::DacDecimation;
        std::uint32_t reset = FrontEndLayout::DacReset;
        std::uint32_t rateIncrement = FrontEndLayout::DacRateIncrement;
    };
    using DacEnableRegister = EnableRegister;
    using DacTriggerCfgRegister = TriggerCfgRegister;
    using DacDecimationRegister = DecimationRegister;
    // One reset bit per channel, where a set bit asserts the reset.
    class DacResetRegister : public Register
    {
    public:
        DacResetRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Resets(*this, FrontEndLayout::Resets)
        {
        }
        RegisterBitGroup Resets;
    };

    TarvoAFE_DacCommon(IRequires_FrameCalcDevice& requirements, IAddressingSpace& window,
                       const Record& record);

    // Channels 0-3 on and 4-15 off, or all off.
    void EnableChannels(bool on);
    // The reset stays as set until it is changed here or PulseChannelResets clears them all.
    void SetChannelReset(std::uint32_t channel, bool on);
    bool ChannelReset(std::uint32_t channel);
    // Ends with every reset released, whatever state the channels were in before.
    void PulseChannelResets();
    // Increment = trunc(2^32 * rate / clock / divisor); the register keeps the low 32 bits.
    void SetRateIncrement(double clock, double rate, int divisor);
    // Pass the divisor given to SetRateIncrement as the multiplier to get that rate back, up to
    // truncation.
    double RateFromIncrement(double clock, int multiplier);

private:
    DacResetRegister m_reset;
    // A plain register without fields, as the increment takes up all 32 bits.
    Register m_rateIncrement;
};

// The SPI devices through which a converter side reaches its chips' own registers; the board
// adds them when asked. A device number beyond the list is ignored (reads give 0, writes false).
class TarvoAFE_ConverterSpi : public ITarvoSubDevice
{
public:
    // Destroys the devices in the reverse of the order in which they were added.
    ~TarvoAFE_ConverterSpi() override;

    void Reset() override {}
    void Configure() override {}

    // Named `baseName` followed by its number in the list.
    void AddDevice(const std::string& baseName, std::uint32_t writeIndex, std::uint32_t readIndex);
    // false, with a line, when the device's engine did not take the word.
    [[nodiscard]] bool Write(std::uint32_t device, std::uint32_t address, std::uint16_t data);
    // Only the low 16 bits of the word are returned. A 0 may also mean that the device does not
    // exist, which DeviceCount can tell.
    std::uint16_t Read(std::uint32_t device, std::uint32_t address);
    std::uint32_t DeviceCount() const { return std::uint32_t(m_devices.size()); }
    TarvoSpiDevice* Device(std::uint32_t device);

protected:
    explicit TarvoAFE_ConverterSpi(IAddressingSpace& window) : m_window(&window) {}

private:
    // Passed to every device that AddDevice creates, so it must outlive them.
    IAddressingSpace* m_window;
    // Held by pointer so that an address obtained from Device stays valid when the list grows.
    std::vector<std::unique_ptr<TarvoSpiDevice>> m_devices;
};

// Differs from the DAC class only in the question it asks the board; the device list and the
// transfers are the base's.
class TarvoAFE_AdcSpi : public TarvoAFE_ConverterSpi
{
public:
    TarvoAFE_AdcSpi(IRequires_AdcSpi& requirements, IAddressingSpace& window)
        : TarvoAFE_ConverterSpi(window), m_requirements(&requirements)
    {
    }
    // Passes itself to the board, which adds its devices through AddDevice; the list is empty
    // before that unless someone has added to it directly.
    void ResolveRequirements() override { m_requirements->CreateAdcSpiDevices(*this); }

private:
    IRequires_AdcSpi* m_requirements;
};

class TarvoAFE_DacSpi : public TarvoAFE_ConverterSpi
{
public:
    TarvoAFE_DacSpi(IRequires_DacSpi& requirements, IAddressingSpace& window)
        : TarvoAFE_ConverterSpi(window), m_requirements(&requirements)
    {
    }
    // Here too the devices are appended to the list, so their numbers follow the order in which
    // the board adds them.
    void ResolveRequirements() override { m_requirements->AttachDacSpi(*this); }

private:
    IRequires_DacSpi* m_requirements;
};

// Per-channel gain and offset registers loaded from the ID-ROM calibration, through the
// board's converter-specific override where it has one.
class TarvoAFE_GainCalibration : public ITarvoSubDevice, public IGainCalibrationDevice
{
public:
    // First register of each run; channel c uses base + c. There are no defaults, so both must be
    // given.
    struct Record
    {
        std::uint32_t gainBase;
        std::uint32_t offsetBase;
    };
    ~TarvoAFE_GainCalibration() override;

    // When enabled: gain 1.0 and offset 0 for every calibrated channel.
    void Reset() override;
    void Configure() override {}
    // Takes the raw register code, not a float; TarvoCalibrationSection holds the float values.
    // The code may still be converted by the override.
    void SetOffset(std::uint32_t channel, std::int32_t offset) override;
    void SetGain(std::uint32_t channel, std::int32_t gain) override;

    // The count after limiting to the registers that exist: a board that reports 20 channels with
    // 16 registers gets 16.
    std::uint32_t ChannelCount() const { return m_count; }
    // Null when the board has no override or has not been resolved yet. Ownership stays here.
    ICalibrationValueOverride* Override() const { return m_override.get(); }

protected:
    // The number of registers is fixed here, while the number of calibrated channels is known only
    // when Resolved is called.
    TarvoAFE_GainCalibration(IAddressingSpace& window, const Record& record, int registers);
    // To be called by each derived ResolveRequirements; it takes ownership of override.
    void Resolved(std::uint32_t count, ICalibrationValueOverride* override);

private:
    RegisterArray<Register> m_gains;
    RegisterArray<Register> m_offsets;
    // Upper bound for the channel in both setters. Starting at 0 makes them do nothing before the
    // board has been asked.
    std::uint32_t m_count = 0;
    std::unique_ptr<ICalibrationValueOverride> m_override;
};

class TarvoAFE_AdcCalibration : public TarvoAFE_GainCalibration
{
public:
    // The count given here is the number of registers to bind. How many of them are used comes
    // from the board's CalAdcCount when requirements are resolved.
    TarvoAFE_AdcCalibration(IRequires_AdcCalParts& requirements, IAddressingSpace& window,
                            const Record& record, int count);
    void ResolveRequirements() override;

private:
    IRequires_AdcCalParts* m_requirements;
};

class TarvoAFE_DacCalibration : public TarvoAFE_GainCalibration
{
public:
    // Sixteen channels' registers.
    TarvoAFE_DacCalibration(IRequires_DacCalParts& requirements, IAddressingSpace& window,
                            const Record& record);
    // For boards with a different number of registers; the constructor above forwards to this one.
    TarvoAFE_DacCalibration(IRequires_DacCalParts& requirements, IAddressingSpace& window,
                            const Record& record, int count);
    void ResolveRequirements() override;

private:
    IRequires_DacCalParts* m_requirements;
};

// A board's DAC latency calibration routine; none of this system's boards has one.
class IDacLatencyCalibrator
{
public:
    virtual ~IDacLatencyCalibrator() = default;
    // Runs the whole routine and reports no result to its callers here.
    virtual void Calibrate() = 0;
    // Separate from the enabled flag of the sub-device: neither Preconfigure nor RunCalibration
    // looks at this one.
    bool enabled = false; // reported by the output device
};

// Gives a calibration routine access to a latency register without tying it to the sub-device that
// owns the register.
class IDacCalibrationRegister
{
public:
    virtual std::uint32_t Value() = 0;
    virtual void SetEnable(bool on) = 0;
    virtual std::uint32_t Result(int which) = 0;
    virtual ~IDacCalibrationRegister() = default;
};

// Holds the latency registers and the board's optional calibration routine. The routine runs from
// Preconfigure when the sub-device is enabled, or on demand through RunCalibration; the measuring
// itself is left to the calibrator.
class TarvoAFE_DacLatencyCalibration : public ITarvoSubDevice
{
public:
    struct Record
    {
        // Index of the first latency register; the others follow it directly.
        std::uint32_t base = FrontEndLayout::DacLatency;
    };
    class DacLatencyCalRegister : public Register
    {
    public:
        DacLatencyCalRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Enable(*this, FrontEndLayout::LatencyEnableBit),
              Value(*this, FrontEndLayout::LatencyValue),
              Spare(*this, FrontEndLayout::LatencySpare),
              Result0(*this, FrontEndLayout::LatencyResult0),
              Result1(*this, FrontEndLayout::LatencyResult1)
        {
        }
        RegisterBit Enable;
        RegisterBitGroup Value, Spare, Result0, Result1;
    };
    // A thin adapter that stores only the owner and a register number and looks the register up on
    // each call, so it holds no values of its own.
    class ILatencyRegIntf : public IDacCalibrationRegister
    {
    public:
        ILatencyRegIntf(TarvoAFE_DacLatencyCalibration& owner, int reg)
            : m_owner(&owner), m_register(reg)
        {
        }
        std::uint32_t Value() override;
        void SetEnable(bool on) override;
        // Result 1 for 1, result 0 for any other value.
        std::uint32_t Result(int which) override;

    private:
        // Not owned; the sub-device must outlive every interface made from it.
        TarvoAFE_DacLatencyCalibration* m_owner;
        int m_register;
    };

    TarvoAFE_DacLatencyCalibration(IRequires_DacLatencyCal& requirements, IAddressingSpace& window,
                                   const Record& record);
    ~TarvoAFE_DacLatencyCalibration() override;

    // A zero count disables the sub-device.
    void ResolveRequirements() override;
    void Reset() override {}
    // Does nothing when the sub-device is disabled or the board gave no calibrator.
    void Preconfigure() override;
    void Configure() override {}

    // Calls the calibrator whatever the enabled flag; it needs one.
    void RunCalibration();
    // The caller owns the returned object, and each call makes a new one.
    std::unique_ptr<IDacCalibrationRegister> NewRegisterInterface();
    // The index is not checked here; it must be below FrontEndLayout::DacLatencyRegisters, the
    // number the constructor bound.
    DacLatencyCalRegister& LatencyRegister(std::uint32_t i) { return m_registers[i]; }
    // Null before ResolveRequirements and on a board without a calibrator, so callers must test
    // it.
    IDacLatencyCalibrator* Calibrator() const { return m_calibrator.get(); }

private:
    IRequires_DacLatencyCal* m_requirements;
    RegisterArray<DacLatencyCalRegister> m_registers;
    std::unique_ptr<IDacLatencyCalibrator> m_calibrator;
    std::int32_t m_count = 0;
};

} // namespace Corvane
