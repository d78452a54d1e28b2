#pragma once

#include "sim/BlockModel.h"
#include "sim/Pacer.h"
#include "sim/buses/I2CSlaves.h"
#include "sim/chips/Cdce18005Model.h"
#include "sim/chips/Cdce72010Model.h"
#include "sim/chips/Ds4026Model.h"
#include "sim/chips/Si570Model.h"
#include "sim/melk/MelkGpsModel.h"
#include "timing/melk/MelkTimingLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Sim {

struct BlockContext;

// The module's Si570. The module is built with the chip its ID-ROM records: reset and recall
// bring it up at the frequency of the image's VCXO section when that is marked valid, else at
// the configured frequency.
class MelkVcxoModel final : public Si570Model
{
public:
    MelkVcxoModel(const Config& config, const I2CEepromSlave& eeprom)
        : Si570Model(config), m_eeprom(eeprom)
    {
    }

protected:
    double StartupFrequency() const override;

private:
    const I2CEepromSlave& m_eeprom;
};

// The logic of a Melk timing module (region 0 from the ID-ROM pins up), and the chips behind
// its serial words. It answers the plain words (identity, logic temperature, interrupt enable,
// software trigger, trigger control, PCI control and status, digital I/O, mux control and
// output sync, clock test counters) and the GPS receiver's UART, and owns the chip models that
// the board's other blocks reach: the CDCE72010 and three CDCE18005, the Si570 VCXO, the DS4026
// reference oscillator and the 2 KiB ID-ROM EEPROM, seeded with a valid image. The VCXO comes
// up at the frequency the ID-ROM holds.
//
// The GPS receiver follows the time source in force; whenever a second begins (seen at any
// access, at Tick, and every `paceMs` of real time on a thread of its own when that is not 0)
// it sends its burst, and while bytes wait and the GPS interrupt is enabled one interrupt word
// is posted to the board until the bytes are read. Interrupts are posted outside the lock.
class MelkTimingModel final : public BlockModel
{
public:
    using Layout = Corvane::MelkTimingLayout;

    // From the ID-ROM pins to the end of the region; the chips' words sit inside it.
    static constexpr Window kWindow{0, Layout::PmcEeprom, Layout::RegionWords - Layout::PmcEeprom};
    static constexpr Window WordWindow(std::uint32_t index) { return {0, index, 1}; }
    static constexpr std::uint32_t GpsInterruptWord = Layout::GpsInterrupt;

    struct Config
    {
        std::uint32_t revision = 2; // PCI logic version bits 20-23 ('C')
        double logicDegrees = 41.5;
        double vcxoStartupHz = 100e6; // what the seeded ID-ROM records
        // What the VCXO comes up at while the ID-ROM records no frequency: the start-up
        // frequency the module's software assumes then.
        double unrecordedVcxoHz = 10e6;
        MelkGpsModel::Config gps;
        int paceMs = 0;
        // The time the GPS receiver follows; empty: the time source in force.
        std::function<std::int64_t()> clock;
    };

    MelkTimingModel();
    explicit MelkTimingModel(Config config);
    ~MelkTimingModel() override = default;

    void Attach(SimulatedBoard& board, const Window& window) override;
    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // Lets simulated time reach the GPS receiver now.
    void Tick();

    Cdce72010Model& Clock() { return m_clock; }
    Cdce72010BlockModel& ClockBlock() { return m_clockBlock; }
    Cdce18005Model& InputMux() { return m_inputMux; }
    Cdce18005Model& OutputMux() { return m_outputMux; }
    Cdce18005Model& PxiMux() { return m_pxiMux; }
    Si570Model& Vcxo() { return m_vcxo; }
    Ds4026Model& Reference() { return m_reference; }
    I2CEepromSlave& Eeprom() { return m_eeprom; }

    // Logic words by layout index, as last written (reads of live words excluded).
    std::uint32_t Word(std::uint32_t index) const;
    std::uint32_t GpsControl() const;
    std::vector<std::int64_t> ArmedSeconds() const;
    std::int64_t LastBurstSecond() const;
    std::int64_t GpsSecond() const;
    std::string GpsSent() const;
    bool GpsBytesWaiting() const;
    std::uint64_t InterruptsPosted() const;

    void SetGpsSilent(bool on);
    void SetGpsTransmitStuck(bool on);

    // The ID-ROM image the EEPROM starts with: name, revision, configuration code 0, the VCXO
    // section with `vcxoMHz` and the output section with the default configuration, both
    // marked valid, and the sum.
    static std::vector<std::uint8_t> SeedImage(double vcxoMHz);

    // Factories of the board table's lines.
    static std::unique_ptr<BlockModel> Make(BlockContext& c);
    static std::unique_ptr<BlockModel> MakeEepromBus(BlockContext& c);
    static std::unique_ptr<BlockModel> MakeClockControl(BlockContext& c);
    static std::unique_ptr<BlockModel> MakeClockData(BlockContext& c);
    static std::unique_ptr<BlockModel> MakeInputMux(BlockContext& c);
    static std::unique_ptr<BlockModel> MakeOutputMux(BlockContext& c);
    static std::unique_ptr<BlockModel> MakePxiMux(BlockContext& c);
    static std::unique_ptr<BlockModel> MakeVcxoBus(BlockContext& c);
    static std::unique_ptr<BlockModel> MakeReferenceBus(BlockContext& c);

private:
    std::int64_t Now() const;
    // Advances the receiver; true when an interrupt word is due (the caller posts it unlocked).
    bool AdvanceLocked();
    void PostDue(bool due);

    Config m_config;
    Cdce72010Model m_clock;
    Cdce72010BlockModel m_clockBlock{m_clock};
    Cdce18005Model m_inputMux;
    Cdce18005Model m_outputMux;
    Cdce18005Model m_pxiMux;
    I2CEepromSlave m_eeprom;
    MelkVcxoModel m_vcxo;
    Ds4026Model m_reference;

    mutable std::mutex m_lock; // guards the words, the receiver and the interrupt state
    std::vector<std::uint32_t> m_words;
    MelkGpsModel m_gps;
    bool m_countsReady = false;
    bool m_interruptPosted = false;
    std::uint64_t m_interrupts = 0;
    SimulatedBoard* m_board = nullptr;

    std::unique_ptr<Pacer> m_pacer; // last: stops before the state its tick reads
};

} // namespace Sim
