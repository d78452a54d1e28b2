#include "sim/board/AuroraModel.h"

#include "board/AuroraLayout.h"

namespace Sim {

namespace {

using L = Corvane::AuroraLayout;

constexpr std::uint32_t Bit(int bit)
{
    return 1u << bit;
}

constexpr std::uint32_t kTestBits = Bit(L::TxTestBit) | Bit(L::RxTestBit);

} // namespace

AuroraPortModel::AuroraPortModel() : AuroraPortModel(Options{}) {}

AuroraPortModel::AuroraPortModel(const Options& options) : m_options(options) {}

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
        const bool locked = o.pllLocks && (w & Bit(L::Control0Bit)) != 0;
        const bool up = locked && (w & Bit(L::Control2Bit)) != 0 &&
                        (w & (Bit(L::Channel7Bit) | Bit(L::Channel8Bit))) != 0;
        v |= locked ? Bit(L::PllLockBit) : 0;
        v |= up ? Bit(L::ChannelUpBit) : 0;
        v |= o.hardError ? Bit(L::HardErrorBit) : 0;
        v |= o.softError ? Bit(L::SoftErrorBit) : 0;
        v |= o.frameError ? Bit(L::FrameErrorBit) : 0;
        return v;
    }
    case L::Port0:
    case L::Port1:
        return w;
    case L::SfpControl: {
        const std::uint32_t cage =
            o.qsfp ? (1u << L::QInterruptNBit) | (1u << L::QModuleAbsentBit) : L::CageLines.Mask();
        return o.transceivers ? (w & ~cage) | (o.cageLines & cage) : 0;
    }
    case L::SfpI2c: {
        if (!o.transceivers)
            return 0;
        const std::uint32_t drives = w & L::PinDrives.Mask();
        return drives | (drives << 8); // each input follows its drive
    }
    default:
        return 0;
    }
}

void AuroraPortModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    if (!m_options.present || index >= (m_options.transceivers ? L::Words : L::SecondWords))
        return;
    m_words[index] = value;
}

void AuroraPortModel::SetOptions(const Options& options)
{
    std::lock_guard hold(m_lock);
    m_options = options;
}

std::uint32_t AuroraPortModel::Written(std::uint32_t index) const
{
    std::lock_guard hold(m_lock);
    return index < 6 ? m_words[index] : 0;
}

} // namespace Sim
