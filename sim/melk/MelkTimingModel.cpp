/*
 * Models the timing module's logic words and owns the chips around them: main clock, tunable
 * oscillator, three muxes, EEPROM and GPS receiver. The Make functions at the end wrap those chips
 * as separate blocks that refer back to the logic model, so it has to be on the board before them.
 * Reads, writes and pacer ticks each advance the GPS under m_lock, then post any interrupt that
 * came due once the lock is released.
 */
#include "sim/melk/MelkTimingModel.h"

#include "clocks/cdce/CdceLayout.h"
#include "images/idrom/PmcIdromLayout.h"
#include "sim/Boards.h"
#include "sim/SimulatedBoard.h"
#include "sim/buses/I2CBusModel.h"
#include "sim/chips/PmcIdromSeed.h"
#include "support/TimeSource.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace Sim {

namespace {

using L = Corvane::MelkTimingLayout;
using G = Corvane::MelkTimingGpsLayout;
using Rom = Corvane::PmcIdromLayout;

// Over this gate a count is a frequency in kHz: 10 MHz counts as 10000.
constexpr double CounterGateSeconds = 0.001;

// A one-word window that stands for a word of another block (the CDCE72010's control and data
// words lie apart in the Melk logic).
class WordAliasModel final : public BlockModel
{
public:
    // Holds a reference, so the target block must outlive the alias. The offset given to Read and
    // Write is ignored because the window has one word.
    WordAliasModel(BlockModel& target, std::uint32_t index) : m_target(target), m_index(index) {}
    std::uint32_t Read(std::uint32_t) override { return m_target.Read(m_index); }
    void Write(std::uint32_t, std::uint32_t value) override { m_target.Write(m_index, value); }

private:
    BlockModel& m_target;
    std::uint32_t m_index;
};

// An I2C bus on one word whose slave the logic model owns.
std::unique_ptr<BlockModel> Bus(const I2CBusModel::Pins& pins,
                                std::initializer_list<std::uint8_t> addresses, II2CSlave& slave)
{
    // All the addresses reach the same slave, which must live as long as the bus.
    auto bus = std::make_unique<I2CBusModel>(pins);
    for (std::uint8_t address : addresses)
        bus->Attach(address, slave);
    return bus;
}

// The CDCE72010's control/status word: the PLL locks only while the Si570 it tunes runs at the
// VCO frequency its dividers plan (within 1 ppm).
class ClockStatusModel final : public BlockModel
{
public:
    ClockStatusModel(MelkTimingModel& logic) : m_logic(logic) {}
    std::uint32_t Read(std::uint32_t) override
    {
        // The lock bit can only be cleared here, so a loss of lock reported by the clock block
        // itself still shows.
        std::uint32_t word = m_logic.ClockBlock().Read(0);
        const double vco = m_logic.Clock().VcoFrequency();
        const double vcxo = m_logic.Vcxo().OutputFrequency();
        // The negated comparison also catches a NaN VCO frequency. At 1 GHz the oscillator may be
        // off by up to 1000 Hz.
        if (!(vco > 0.0) || std::fabs(vcxo - vco) > vco * 1e-6)
            word &= ~Corvane::Bit(Corvane::CdceLayout::LockedBit).Mask();
        return word;
    }
    void Write(std::uint32_t, std::uint32_t value) override
    {
        m_logic.ClockBlock().Write(0, value);
    }

private:
    MelkTimingModel& m_logic;
};

// Finds the chips' owner for the Make functions, and throws when the board has no logic model yet.
MelkTimingModel& Logic(BlockContext& c)
{
    auto* logic = c.board.Find<MelkTimingModel>();
    if (!logic)
        throw std::logic_error("the Melk logic block goes before its chips");
    return *logic;
}

// These words are answered by the GPS model. Writes to them are also kept in m_words, but Read
// does not return that copy.
bool IsGpsWord(std::uint32_t index)
{
    return index == G::UartData || index == G::UartStatus || index == G::GpsControl ||
           index == G::GpsTrigger;
}

Cdce72010Model::Config ClockConfig()
{
    Cdce72010Model::Config config;
    // The PLL tunes the Si570 (grade 0: 10 MHz to 1.415 GHz).
    config.vcoMinimum = 10e6;
    config.vcoMaximum = 1415e6;
    return config;
}

Si570Model::Config VcxoConfig(double startupHz)
{
    Si570Model::Config config;
    config.startupHz = startupHz;
    return config;
}

} // namespace

double MelkVcxoModel::StartupFrequency() const
{
    // Counts in 32-bit entries from the start of the EEPROM, not in bytes; the lambda below
    // multiplies by 4.
    const std::uint32_t vcxo = Rom::SystemAreaSize + L::VcxoSection;
    const auto bytes = m_eeprom.Contents();
    // Builds an entry from little-endian bytes. Bytes past the end of the contents count as zero,
    // so a short image yields no out-of-range access.
    const auto entry = [&bytes](std::uint32_t e) {
        std::uint32_t word = 0;
        for (std::uint32_t b = 0; b < 4 && 4 * e + b < bytes.size(); ++b)
            word |= std::uint32_t{bytes[4 * e + b]} << (8 * b);
        return word;
    };
    // Without the section marker the two value entries mean nothing, so the configured startup
    // frequency applies.
    if (entry(vcxo + L::SectionMarkerInt) != std::uint32_t(L::SectionValid))
        return Si570Model::StartupFrequency();
    // The section holds a double in MHz, low half first, as SeedImage writes it. 100.0 has the
    // bits 0x4059000000000000, so its entries are 0 and 0x40590000.
    const std::uint64_t bits = entry(vcxo) | std::uint64_t{entry(vcxo + 1)} << 32;
    double megahertz = 0.0;
    std::memcpy(&megahertz, &bits, sizeof megahertz);
    // No chip starts at a frequency that is not positive.
    return std::isfinite(megahertz) && megahertz > 0.0 ? megahertz * 1e6
                                                       : Si570Model::StartupFrequency();
}

MelkTimingModel::MelkTimingModel() : MelkTimingModel(Config{}) {}

MelkTimingModel::MelkTimingModel(Config config)
    : m_config(std::move(config)), m_clock(ClockConfig()),
      m_vcxo(VcxoConfig(m_config.unrecordedVcxoHz), m_eeprom), m_words(kWindow.count, 0),
      m_gps(m_config.gps, Now())
{
    // The image must be in place before the reset, because the oscillator's StartupFrequency reads
    // the EEPROM. The recorded value is in MHz, hence the division.
    m_eeprom.Load(0, SeedImage(m_config.vcxoStartupHz / 1e6));
    m_vcxo.Reset();
    // All inputs start at 10 MHz; input 0 of the output and PXI muxes is replaced at the first
    // Write.
    for (auto* mux : {&m_inputMux, &m_outputMux, &m_pxiMux})
        for (unsigned i = 0; i < 3; ++i)
            mux->SetInput(i, 10e6);
    // Started last, as Tick uses the members set up above. With a pace of 0, GPS time moves on
    // only when a word is read or written.
    if (m_config.paceMs > 0)
        m_pacer = std::make_unique<Pacer>(m_config.paceMs, [this] { Tick(); });
}

// Until this runs no interrupt is posted, but none is marked as posted either, so bytes already
// waiting can still raise one afterwards.
void MelkTimingModel::Attach(SimulatedBoard& board, const Window&)
{
    std::lock_guard hold(m_lock);
    m_board = &board;
}

std::int64_t MelkTimingModel::Now() const
{
    return m_config.clock ? m_config.clock() : Corvane::TimeSource().NowNs();
}

// Call with m_lock held. A true result means the caller owes one PostDue after releasing it. One
// interrupt covers all bytes until the buffer has been seen empty: a burst that joins unread bytes
// posts nothing new.
bool MelkTimingModel::AdvanceLocked()
{
    // A drained receiver takes the next burst as a new interrupt.
    if (!m_gps.BytesWaiting())
        m_interruptPosted = false;
    // The check above has to come before this call. If the driver emptied the buffer and a new
    // burst arrives here, a check made only afterwards would see bytes waiting and miss the drain.
    m_gps.Advance(Now());
    if (!m_gps.BytesWaiting()) {
        m_interruptPosted = false;
        return false;
    }
    const bool enabled = (m_words[L::InterruptEnable - kWindow.first] & L::GpsInterrupt) != 0;
    // Leaving m_interruptPosted clear while the interrupt is disabled lets a later enable raise it
    // for bytes that are still waiting.
    if (!enabled || m_interruptPosted || !m_board)
        return false;
    m_interruptPosted = true;
    ++m_interrupts;
    return true;
}

// Call without m_lock: the mutex is not recursive, so an interrupt handler reading this block on
// the same thread would block for ever. The board pointer needs no check, as AdvanceLocked returns
// true only once it is set.
void MelkTimingModel::PostDue(bool due)
{
    if (due)
        m_board->PostInterrupt(GpsInterruptWord);
}

void MelkTimingModel::Tick()
{
    bool due;
    {
        std::lock_guard hold(m_lock);
        due = AdvanceLocked();
    }
    PostDue(due);
}

std::uint32_t MelkTimingModel::Read(std::uint32_t offset)
{
    const std::uint32_t index = offset + kWindow.first;
    std::uint32_t value = 0;
    bool due;
    {
        std::lock_guard hold(m_lock);
        // Advancing before the word is worked out lets this read already see the bytes of a second
        // that has just begun.
        due = AdvanceLocked();
        // The computed words are tested before the stored ones, so what was written to them does
        // not read back.
        if (IsGpsWord(index)) {
            value = m_gps.Read(index);
        } else if (index == L::PciLogicVersion) {
            value = L::Revision.Put(m_config.revision);
        } else if (index == L::LogicTemperature) {
            value = L::Temperature.Put(static_cast<std::uint32_t>(
                std::lround(m_config.logicDegrees / L::DegreesPerCount)));
        } else if (index == L::ClockCounterControl) {
            value = L::CountsReady.Put(m_countsReady ? 1 : 0);
        } else if (index >= L::ClockCounter0 && index < L::ClockCounter(L::ClockCounters) &&
                   (index - L::ClockCounter0) % L::ClockCounterStride == 0) {
            // Counters sit one stride apart; words between them fail the remainder test and read
            // as stored words.
            const unsigned output = (index - L::ClockCounter0) / L::ClockCounterStride;
            // The output mux's outputs, counted over a 1 ms gate.
            const double hz = m_outputMux.OutputFrequency(output);
            // Counts read 0 until the control word has been written once. After that they follow
            // the mux live, so 25 MHz reads as 25000.
            value = m_countsReady ? L::ClockCount.Put(static_cast<std::uint32_t>(
                                        std::lround(hz * CounterGateSeconds)))
                                  : 0;
        } else if (offset < m_words.size()) {
            value = m_words[offset];
        }
    }
    PostDue(due);
    return value;
}

void MelkTimingModel::Write(std::uint32_t offset, std::uint32_t value)
{
    const std::uint32_t index = offset + kWindow.first;
    bool due;
    {
        std::lock_guard hold(m_lock);
        if (offset < m_words.size())
            m_words[offset] = value;
        if (IsGpsWord(index))
            m_gps.Write(index, value);
        else if (index == L::ClockCounterControl)
            m_countsReady = true; // counting restarts; the gate is short enough to be done
        // The mux outputs follow the main clock and the input mux.
        m_outputMux.SetInput(0, m_clock.OutputFrequency(0));
        // Runs at every write, whichever word it names. A new main clock setting arrives through
        // another block and reaches the muxes at the next write here, such as the one that
        // restarts the counters.
        m_pxiMux.SetInput(0, m_clock.OutputFrequency(1));
        // Advancing after the store means that a write enabling the GPS interrupt posts it at once
        // when bytes are already waiting.
        due = AdvanceLocked();
    }
    PostDue(due);
}

// Gives the word as last written, not the computed value Read would return. The index counts from
// the start of the layout, and the lower bound is tested first because the subtraction would wrap
// below it.
std::uint32_t MelkTimingModel::Word(std::uint32_t index) const
{
    std::lock_guard hold(m_lock);
    return index >= kWindow.first && index - kWindow.first < m_words.size()
               ? m_words[index - kWindow.first]
               : 0;
}

std::uint32_t MelkTimingModel::GpsControl() const
{
    std::lock_guard hold(m_lock);
    return m_gps.Control();
}

std::vector<std::int64_t> MelkTimingModel::ArmedSeconds() const
{
    std::lock_guard hold(m_lock);
    return m_gps.ArmedSeconds();
}

// Tells the state at the last advance; asking does not send the bursts that have come due since.
std::int64_t MelkTimingModel::LastBurstSecond() const
{
    std::lock_guard hold(m_lock);
    return m_gps.LastBurstSecond();
}

// Works from the clock directly, so it can be ahead of LastBurstSecond until the next read, write
// or tick.
std::int64_t MelkTimingModel::GpsSecond() const
{
    const std::int64_t now = Now();
    std::lock_guard hold(m_lock);
    return m_gps.Second(now);
}

std::string MelkTimingModel::GpsSent() const
{
    std::lock_guard hold(m_lock);
    return m_gps.Sent();
}

bool MelkTimingModel::GpsBytesWaiting() const
{
    std::lock_guard hold(m_lock);
    return m_gps.BytesWaiting();
}

std::uint64_t MelkTimingModel::InterruptsPosted() const
{
    std::lock_guard hold(m_lock);
    return m_interrupts;
}

void MelkTimingModel::SetGpsSilent(bool on)
{
    std::lock_guard hold(m_lock);
    m_gps.SetSilent(on);
}

void MelkTimingModel::SetGpsTransmitStuck(bool on)
{
    std::lock_guard hold(m_lock);
    m_gps.SetTransmitStuck(on);
}

// Builds the EEPROM image that StartupFrequency later decodes; the layout of the oscillator
// section has to match in both places.
std::vector<std::uint8_t> MelkTimingModel::SeedImage(double vcxoMHz)
{
    auto entries = PmcIdromEntries("Melk_Timing", 'C');
    entries[Rom::ConfigurationCharByte / 4] = std::uint32_t('A') << 8; // code 0, character 'A'
    const std::uint32_t second = Rom::SystemAreaSize;
    const std::uint32_t vcxo = second + L::VcxoSection;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &vcxoMHz, sizeof bits);
    entries[vcxo] = static_cast<std::uint32_t>(bits);
    entries[vcxo + 1] = static_cast<std::uint32_t>(bits >> 32);
    // Without this marker StartupFrequency would ignore the frequency stored above.
    entries[vcxo + L::SectionMarkerInt] = L::SectionValid;
    const std::uint32_t output = second + L::OutputSection;
    entries[output] = L::DefaultOutputConfiguration;
    entries[output + L::SectionMarkerInt] = L::SectionValid;
    // The entries are handed over here, so every change to them has to come before this call.
    return SealedPmcIdrom(std::move(entries));
}

// --- the board table's lines ---

std::unique_ptr<BlockModel> MelkTimingModel::Make(BlockContext&)
{
    Config config;
    // Ticking every 20 ms lets a new burst raise its interrupt even while the driver touches no
    // word and just waits.
    config.paceMs = 20;
    return std::make_unique<MelkTimingModel>(std::move(config));
}

std::unique_ptr<BlockModel> MelkTimingModel::MakeEepromBus(BlockContext& c)
{
    // The first pin form: SDA read back on its drive bit, SCL from the host's own copy.
    constexpr I2CBusModel::Pins pins{
        0, Corvane::RomI2CPinsLayout::SclDrive, Corvane::RomI2CPinsLayout::SdaDrive,
        Corvane::RomI2CPinsLayout::SclDrive, Corvane::RomI2CPinsLayout::SdaIn};
    // The device code forms the upper four bits of the 7-bit address, and all eight values of the
    // lower three reach the one EEPROM. A code of 0b1010 gives 0x50 to 0x57.
    const auto code = static_cast<std::uint8_t>(Rom::DeviceCode << 3);
    return Bus(pins,
               {code, std::uint8_t(code + 1), std::uint8_t(code + 2), std::uint8_t(code + 3),
                std::uint8_t(code + 4), std::uint8_t(code + 5), std::uint8_t(code + 6),
                std::uint8_t(code + 7)},
               Logic(c).Eeprom());
}

std::unique_ptr<BlockModel> MelkTimingModel::MakeClockControl(BlockContext& c)
{
    return std::make_unique<ClockStatusModel>(Logic(c));
}

std::unique_ptr<BlockModel> MelkTimingModel::MakeClockData(BlockContext& c)
{
    // Word 1 of the clock block is the data word; word 0 goes through ClockStatusModel, which adds
    // the lock check.
    return std::make_unique<WordAliasModel>(Logic(c).ClockBlock(), 1);
}

std::unique_ptr<BlockModel> MelkTimingModel::MakeInputMux(BlockContext& c)
{
    return std::make_unique<Cdce18005BlockModel>(Logic(c).InputMux());
}

std::unique_ptr<BlockModel> MelkTimingModel::MakeOutputMux(BlockContext& c)
{
    return std::make_unique<Cdce18005BlockModel>(Logic(c).OutputMux());
}

std::unique_ptr<BlockModel> MelkTimingModel::MakePxiMux(BlockContext& c)
{
    return std::make_unique<Cdce18005BlockModel>(Logic(c).PxiMux());
}

std::unique_ptr<BlockModel> MelkTimingModel::MakeVcxoBus(BlockContext& c)
{
    constexpr I2CBusModel::Pins pins{0, L::VcxoSclOut.shift, L::VcxoSdaOut.shift,
                                     L::VcxoSclIn.shift, L::VcxoSdaIn.shift};
    // The layout keeps the address as a bus byte with the read/write bit lowest, while Attach
    // takes the 7-bit address: 0xAA would become 0x55.
    return Bus(pins, {std::uint8_t(L::VcxoAddressByte >> 1)}, Logic(c).Vcxo());
}

std::unique_ptr<BlockModel> MelkTimingModel::MakeReferenceBus(BlockContext& c)
{
    constexpr I2CBusModel::Pins pins{0, L::ReferenceSclOut.shift, L::ReferenceSdaOut.shift,
                                     L::ReferenceSclIn.shift, L::ReferenceSdaIn.shift};
    return Bus(pins, {std::uint8_t(L::ReferenceAddressByte >> 1)}, Logic(c).Reference());
}

} // namespace Sim
