#pragma once

#include "board/frontend/FrontEndLayout.h"
#include "clocks/ad951x/Ad9516Layout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/SerialEngineModel.h"
#include "sim/chips/PllEngineBlockModel.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace Sim {

// An AD9516 clock chip behind a serial engine: a register file with its reset values, in which
// writes land in a buffer that reaches the active registers when the update bit is written. The
// model decodes R, P, B, A, the VCO divider, the input path and the channel dividers of the
// active registers and reports the frequencies the chip would produce; the PLL locks after a
// VCO calibration (its bit rising) when the VCO lies in the range of the part. Every address
// and field comes from Corvane::Ad9516Layout.
class Ad9516Model : public ISerialChip
{
public:
    struct Config
    {
        std::uint8_t partId = Corvane::Ad9516Layout::DefaultPartId;
        double referenceHz = 10e6;
        double clockInputHz = 0.0;
    };

    Ad9516Model();
    explicit Ad9516Model(const Config& config);

    void WriteRegister(std::uint32_t address, std::uint32_t data) override;
    std::uint32_t ReadRegister(std::uint32_t address) override;

    void Reset();
    std::uint8_t Register(std::uint32_t address) const;
    std::uint8_t Buffered(std::uint32_t address) const;
    void SetReference(double hz);
    void SetClockInput(double hz);

    // Decoded from the active registers; 0 for a counter setting that makes no frequency.
    std::uint32_t R() const;
    std::uint32_t N() const;
    double VcoFrequency() const;
    double OutputFrequency(unsigned output) const;
    bool OutputPoweredDown(unsigned output) const;
    bool Locked() const;
    int Calibrations() const;
    double VcoMinimum() const;
    double VcoMaximum() const;

    // Fault: the PLL never locks.
    void SetNeverLock(bool on);
    // Another part of the family: its id and VCO range from now on.
    void SetPartId(std::uint8_t id);

    static constexpr unsigned Outputs = Corvane::Ad9516Layout::LvpeclOutputs;

private:
    void ResetLocked();
    std::uint32_t RLocked() const;
    std::uint32_t NLocked() const;
    double VcoLocked() const;
    double SourceLocked() const;
    bool PoweredDownLocked(unsigned output) const;
    double DistributionLocked() const;

    mutable std::mutex m_mutex; // guards everything below
    Config m_config;
    std::array<std::uint8_t, Corvane::Ad9516Layout::Registers> m_buffer{};
    std::array<std::uint8_t, Corvane::Ad9516Layout::Registers> m_active{};
    double m_reference;
    double m_clockInput;
    bool m_locked = false;
    bool m_neverLock = false;
    int m_calibrations = 0;
};

// The AD9516 block of the driven board: the PLL word (control on write with the chip's
// active-low reset; status on read with locked, engine ready and read data valid) and the
// serial word (address, read flag and write data; read data), as Ad9516Layout::DrivenEngine
// places them.
class Ad9516BlockModel : public PllEngineBlockModel
{
public:
    explicit Ad9516BlockModel(Ad9516Model& chip);

    static SerialEngineModel::Layout EngineLayout();

private:
    void PllControlWritten(std::uint32_t previous, std::uint32_t value) override;

    Ad9516Model& m_chip;
};

// The driven board's AD9516 with its block on words 0 and 1 of the front end's window.
class BoardAd9516Model final : public BlockModel
{
public:
    static constexpr Window kWindow{SimulatedBoard::Second,
                                    Corvane::FrontEndLayout::Window +
                                        Corvane::FrontEndLayout::Ad9516Block,
                                    Corvane::Ad9516Layout::Words};

    BoardAd9516Model() : m_block(chip) {}
    explicit BoardAd9516Model(const Ad9516Model::Config& config) : chip(config), m_block(chip) {}

    std::uint32_t Read(std::uint32_t index) override { return m_block.Read(index); }
    void Write(std::uint32_t index, std::uint32_t value) override { m_block.Write(index, value); }
    Ad9516BlockModel& Block() { return m_block; }
    // The ADC's sample clock: the chip's output 0.
    double SampleClock() const { return chip.OutputFrequency(0); }

    Ad9516Model chip;

private:
    Ad9516BlockModel m_block;
};

} // namespace Sim
