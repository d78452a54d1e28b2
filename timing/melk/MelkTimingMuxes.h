#pragma once

#include "clocks/I2CDevice.h"
#include "clocks/Si570.h"
#include "clocks/cdce/Cdce18005.h"
#include "images/idrom/PmcIdrom.h"

#include <cstdint>
#include <optional>

namespace Corvane {

class Melk_TimingDeviceMap;

// The three CDCE18005 clock buffers of the module share their hooks: the enable bit in the
// mux's control word and the default routing of the module's board.
class Melk_TimingMux : public Cdce18005
{
public:
    void BeforeConfigure() override {}
    void EnableHook(const bool& enabled) override;

protected:
    Melk_TimingMux(Melk_TimingDeviceMap* map, const std::int32_t* index);

    Melk_TimingDeviceMap* m_map;
};

// Routes the 10 MHz oscillator, the front-panel input and the GPS-locked clock.
class Melk_TimingInputMux : public Melk_TimingMux
{
public:
    explicit Melk_TimingInputMux(Melk_TimingDeviceMap* map);

    void BeforeUpdate() override;
    void ApplyDefaults() override;
};

// A mux fed by the main clock and the input mux: the output and PXI muxes.
class Melk_TimingFedMux : public Melk_TimingMux
{
public:
    void SetClockSource(MultiTimebaseDevice* device) { m_clockSource = device; }
    void SetInputMuxSource(MultiTimebaseDevice* device) { m_inputMuxSource = device; }
    // Outputs 0 to 3 (output 4 is the trigger sample clock), then the registers are written.
    void SetOutputsEnabled(bool on);

protected:
    Melk_TimingFedMux(Melk_TimingDeviceMap* map, const std::int32_t* index, unsigned clockOutput,
                      unsigned inputMuxOutput);
    void BeforeUpdate() override;

    MultiTimebaseDevice* m_inputMuxSource = nullptr;
    MultiTimebaseDevice* m_clockSource = nullptr;

private:
    unsigned m_clockOutput;
    unsigned m_inputMuxOutput;
};

class Melk_TimingOutputMux : public Melk_TimingFedMux
{
public:
    explicit Melk_TimingOutputMux(Melk_TimingDeviceMap* map);
    void ApplyDefaults() override;
};

class Melk_TimingPxiMux : public Melk_TimingFedMux
{
public:
    explicit Melk_TimingPxiMux(Melk_TimingDeviceMap* map);
    void ApplyDefaults() override;
    // PXI-mux control bit 1.
    void SetControlFlag(bool on);

    bool FirstRouting = false;
    bool SecondRouting = false;
};

// The module's Si570 VCXO. It keeps its frequency in the VCXO section of the module's ID-ROM
// image (entries 81-84), which restores it at every Initialize unless it lies outside the chip's
// range; the image reaches the EEPROM only through an explicit write of the ID-ROM.
class Melk_TimingVcxo : public Si570
{
public:
    static constexpr int Grade = 0;
    static constexpr double StartupMHz = 10.0;

    Melk_TimingVcxo(Melk_TimingDeviceMap* map, I2CDevice* device);

    // Without a read ID-ROM the chip's startup frequency is unknown: the chip is left as it is
    // and reports 0 Hz until an Initialize after a good read.
    void Initialize() override;
    void Reapply() override;
    double SetStartupFrequency(double megahertz) override;

    // MHz; 10.0 without a valid section, and while the ID-ROM image was not read.
    double StoredFrequency() const;
    bool HasStoredFrequency() const;
    void StoreFrequency(double megahertz);
    // The stored frequency (MHz) the last Initialize refused as one the chip cannot make
    // (outside its range or between its bands); the start-up frequency then stayed as it was.
    std::optional<double> RefusedFrequency() const { return m_refusedFrequency; }

private:
    Melk_TimingDeviceMap* m_map;
    std::optional<double> m_refusedFrequency;
};

} // namespace Corvane
