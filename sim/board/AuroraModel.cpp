/*
 * Models a serial-link port whose status follows from what the host wrote and from a set of
 * options. Write stores the raw words, and Read derives the status bits from them at each access,
 * so a change of options shows at the next read. The I2C word is also passed on to the transceiver
 * cages, which supply its pin levels. One mutex covers the words, the options and the calls into
 * the cages.
 */
#include "sim/board/AuroraModel.h"

#include "device/BitField.h"

#include "board/links/AuroraLayout.h"

namespace Sim {

namespace {

using L = Corvane::AuroraLayout;

constexpr std::uint32_t kTestBits =
    Corvane::Bit(L::TxTestBit).Mask() | Corvane::Bit(L::RxTestBit).Mask();

} // namespace

AuroraPortModel::AuroraPortModel() : AuroraPortModel(Options{}) {}

AuroraPortModel::AuroraPortModel(const Options& options) : m_options(options)
{
    const auto kind = options.qsfp ? TransceiverCage::Kind::Qsfp : TransceiverCage::Kind::Sfp;
    for (int t = 0; t < kCages; ++t) {
        I2CBusModel::Pins pins;
        // Each signal has one bit per cage side by side, so cage 2 uses the base bit plus 2.
        pins.sclDrive = L::SclDriveBit + t;
        pins.sdaDrive = L::SdaDriveBit + t;
        pins.sclIn = L::SclInBit + t;
        pins.sdaIn = L::SdaInBit + t;
        m_cages[std::size_t(t)] = std::make_unique<TransceiverCage>(kind, pins, t);
    }
    PlugModulesLocked();
}

// Expects m_lock to be held, except in the constructor, where no other thread can see the port
// yet. It must run after m_options changes, because the plugged state is derived from it.
void AuroraPortModel::PlugModulesLocked()
{
    const Options& o = m_options;
    for (int t = 0; t < kCages; ++t) {
        const int absentBit = o.qsfp ? L::QModuleAbsentBit : L::ModuleAbsentBit + t;
        // A module needs a present port with transceivers and its absent line at 0; on a QSFP port
        // only cage 0 can be plugged.
        const bool plugged = o.present && o.transceivers && (!o.qsfp || t == 0) &&
                             (o.cageLines & Corvane::Bit(absentBit).Mask()) == 0;
        m_cages[std::size_t(t)]->SetModulePresent(plugged);
    }
}

std::uint32_t AuroraPortModel::Words() const
{
    std::lock_guard hold(m_lock);
    return m_options.transceivers ? L::Words : L::SecondWords;
}

std::uint32_t AuroraPortModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    const Options& o = m_options;
    if (!o.present)
        return index == L::TestControl ? L::Absent : 0;
    const std::uint32_t w = index < 6 ? m_words[index] : 0;
    switch (index) {
    case L::TestControl:
        return (w & kTestBits) | L::ErrorCount.Put(o.errorCount);
    case L::ControlStatus: {
        std::uint32_t v = w & L::HostControl.Mask();
        // The states build on each other: clearing control bit 0 drops the lock and with it the
        // channel, whatever the start and channel bits say.
        const bool locked = o.pllLocks && (w & Corvane::Bit(L::Control0Bit).Mask()) != 0;
        const bool up =
            locked && (w & Corvane::Bit(L::Control2Bit).Mask()) != 0 &&
            (w & (Corvane::Bit(L::Channel7Bit).Mask() | Corvane::Bit(L::Channel8Bit).Mask())) != 0;
        v |= locked ? Corvane::Bit(L::PllLockBit).Mask() : 0;
        v |= up ? Corvane::Bit(L::ChannelUpBit).Mask() : 0;
        v |= o.hardError ? Corvane::Bit(L::HardErrorBit).Mask() : 0;
        v |= o.softError ? Corvane::Bit(L::SoftErrorBit).Mask() : 0;
        v |= o.frameError ? Corvane::Bit(L::FrameErrorBit).Mask() : 0;
        return v;
    }
    case L::Port0:
    case L::Port1:
        return w;
    case L::SfpControl: {
        const std::uint32_t cage =
            o.qsfp ? (1u << L::QInterruptNBit) | (1u << L::QModuleAbsentBit) : L::CageLines.Mask();
        // Line bits come from the options, so host writes to them do not read back; the other bits
        // return as written.
        return o.transceivers ? (w & ~cage) | (o.cageLines & cage) : 0;
    }
    case L::SfpI2c: {
        if (!o.transceivers)
            return 0;
        // Pin bits are cleared first, then each cage contributes just the bits in its own mask.
        std::uint32_t v = w & ~L::CagePins.Mask();
        for (const auto& cage : m_cages)
            v |= cage->Read() & cage->PinMask();
        return v;
    }
    default:
        return 0;
    }
}

void AuroraPortModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    // The limit depends on the transceivers: a port without them has four words, so writes to the
    // SFP words are dropped and do not reach the cages.
    if (!m_options.present || index >= (m_options.transceivers ? L::Words : L::SecondWords))
        return;
    m_words[index] = value;
    if (index == L::SfpI2c)
        for (const auto& cage : m_cages)
            cage->Write(value);
}

void AuroraPortModel::SetOptions(const Options& options)
{
    std::lock_guard hold(m_lock);
    // Must be compared before m_options is overwritten.
    const bool kindChanged = options.qsfp != m_options.qsfp;
    m_options = options;
    if (kindChanged) {
        const auto kind = options.qsfp ? TransceiverCage::Kind::Qsfp : TransceiverCage::Kind::Sfp;
        // The cage objects stay and only their ID contents are reloaded, so references obtained
        // from Cage remain valid.
        for (int t = 0; t < kCages; ++t)
            m_cages[std::size_t(t)]->Eeprom().Load(0, TransceiverCage::ModuleId(kind, t));
    }
    PlugModulesLocked();
}

std::uint32_t AuroraPortModel::Written(std::uint32_t index) const
{
    std::lock_guard hold(m_lock);
    // Gives the stored word without the status and line bits that Read mixes in.
    return index < 6 ? m_words[index] : 0;
}

} // namespace Sim
