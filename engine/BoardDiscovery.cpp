/*
 * Finds out which DSP cores the board's logic has and fills the caller's collections with one
 * wrapper for each core or channel. The Discover methods pass the board's own modules to Build and
 * Enumerate methods, which take modules and start values as parameters and post the count they
 * found. Enumerating the FFT cores also sets up their packetizer streams, a step that can be run
 * alone through the RouteSpectrumStreams without parameters. The queries at the top serve callers
 * that need only a count, a width or a word format.
 */
#include "board/stream/Packetizer.h"
#include "dsp/CommonChannels.h"
#include "dsp/DdcChannelCollection.h"
#include "dsp/DspLayout.h"
#include "dsp/FftChannel.h"
#include "engine/BoardModule.h"
#include "engine/Provider.h"

#include <algorithm>

namespace Corvane {

namespace {

constexpr unsigned NoModuleAnswers = 0xDA55;

// Either sign is enough: the family listed in the project info, or a submodule word other than
// NoModuleAnswers. The word is read only when the list lacks the family.
bool ModulePresent(LumoDspModuleSet& set, int family, IVarnDspModule& module)
{
    return set.projectInfo.IsComponentPresent(family) ||
           module.SubmodulesPresent() != NoModuleAnswers;
}

namespace Mask {
// Submodule bits that BuildDdcChannels tests on the DDC module to decide which wrappers a channel
// gets.
constexpr unsigned Peripheral = 0x2;
constexpr unsigned Tuner = 0x4;
constexpr unsigned PolyphaseFilter = 0x8;
constexpr unsigned LowPassFilter = 0x10;
constexpr unsigned VitaFramer = 0x4000;
} // namespace Mask

} // namespace

int Tarvo_Sorva_Drc::BoardIndex()
{
    // The first half of the identity is the provider's index; the second, the target number, is
    // not used here.
    return static_cast<int>(TargetIdentity().first);
}

bool Tarvo_Sorva_Drc::HasDdc()
{
    // Goes by the project info alone, while the builders below also accept a module that answers.
    return m_dsp.projectInfo.IsComponentPresent(DspLayout::DdcFamily);
}

bool Tarvo_Sorva_Drc::HasDuc()
{
    return m_dsp.projectInfo.IsComponentPresent(DspLayout::DucFamily);
}

bool Tarvo_Sorva_Drc::HasFft()
{
    return m_dsp.projectInfo.IsComponentPresent(DspLayout::SpectralFamily);
}

unsigned Tarvo_Sorva_Drc::SampleWidth()
{
    return static_cast<unsigned>(m_dsp.ddc.SampleWidth());
}

bool Tarvo_Sorva_Drc::IsIQEnabled()
{
    return m_dsp.ddc.IsIQEnabled();
}

SampleFormat Tarvo_Sorva_Drc::OutputFormat(SampleOutput output)
{
    switch (output) {
    // DataLimit(2) serves as a probe: it gives 1 when samples take two bytes, so two share a word,
    // and 2 otherwise, so each sample has its own word.
    case SampleOutput::Raw:
        // The board's own count of the samples in a word.
        return SampleFormat::Raw(AdcBits(), DataLimit(2) == 1 ? 2 : 1);
    case SampleOutput::BypassedDdc:
        return SampleFormat::Bypassed(AdcBits());
    case SampleOutput::Ddc:
        break;
    }
    // The Ddc case breaks to here, so a value that matches no case gets the DDC format as well.
    return SampleFormat::Ddc(SampleWidth(), IsIQEnabled());
}

bool Tarvo_Sorva_Drc::DdcConfigBit4()
{
    return m_dsp.ddc.ConfigBit4();
}

unsigned Tarvo_Sorva_Drc::DdcChannelCount()
{
    // The open flag is tested first, so a closed board is not asked about its modules.
    if (!m_open || !HasDdc())
        return 0;
    // A core that reports 0 channels counts as one channel: 2 cores of 4 give 8, 2 cores of 0 give
    // 2.
    return std::max(m_dsp.ddc.ChannelsPerCore(), 1u) * m_dsp.ddc.CoreCount();
}

unsigned Tarvo_Sorva_Drc::DucCoreCount()
{
    return m_open && HasDuc() ? m_dsp.duc.CoreCount() : 0;
}

unsigned Tarvo_Sorva_Drc::FftCoreCount()
{
    return m_open && HasFft() ? m_dsp.spectralFft.CoreCount() : 0;
}

void Tarvo_Sorva_Drc::LoadDdcDefaults(DdcChannelCollection& collection)
{
    // Eight equal records; a channel past the eighth repeats the last one and so starts with the
    // same values.
    const std::vector<Lumo::DdcChannelInfo> defaults(8, Lumo::DefaultDdcChannelInfo());
    BuildDdcChannels(m_dsp, collection, defaults);
}

void Tarvo_Sorva_Drc::DiscoverFftCores(FftChannelCollection& collection)
{
    EnumerateFftCores(m_board.OvraPacketizer(), m_dsp, collection);
}

void Tarvo_Sorva_Drc::DiscoverPowerMeterCores(PowerMeterProxy& proxy)
{
    BuildPowerMeterCores(m_dsp.powerMeter, proxy);
}

void Tarvo_Sorva_Drc::DiscoverOverflowCores(OverflowProxy& proxy)
{
    BuildOverflowCores(m_dsp.overflow, proxy);
}

void Tarvo_Sorva_Drc::DiscoverToneGeneratorCores(ToneGeneratorProxy& proxy)
{
    // With a single record every core starts from 71 MHz, 0 degrees and full scale. The tone 2
    // members are left at 0.
    BuildToneGeneratorCores(m_dsp.toneGenerator, proxy, {ToneGeneratorDataType{71.0f, 0.0f, 1.0f}});
}

void Tarvo_Sorva_Drc::BuildDdcChannels(LumoDspModuleSet& set, DdcChannelCollection& collection,
                                       const std::vector<Lumo::DdcChannelInfo>& defaults)
{
    if (!ModulePresent(set, DspLayout::DdcFamily, set.ddc)) {
        PostStatusMessage("No DDC Cores.");
        return;
    }
    // At least 1, because the loop below takes the channel number modulo `per`, and 0 would be a
    // division by zero.
    const unsigned per = std::max(set.ddc.ChannelsPerCore(), 1u);
    unsigned count = per * set.ddc.CoreCount();
    // Checked before any channel is made, so the posted count is the number really built.
    if (count > MaxDdcChannels) {
        PostStatusMessage("Core count is more than MAX. Defaulted to MAX");
        count = MaxDdcChannels;
    }
    PostStatusMessage("Number of DDC Cores : " + std::to_string(count));

    const Lumo::DdcChannelInfo fallback = Lumo::DefaultDdcChannelInfo();
    const std::string text = ModuleText();
    const int board = BoardIndex();
    int group = -1;
    for (unsigned i = 0; i < count; ++i) {
        // Channel i takes record i, later channels repeat the last record, and an empty list gives
        // the fallback. With two records, channel 0 uses the first and all others the second.
        const Lumo::DdcChannelInfo& record = defaults.empty()      ? fallback
                                             : i < defaults.size() ? defaults[i]
                                                                   : defaults.back();
        auto channel =
            std::make_unique<Lumo::ChannelWrapper>(set.ddc, text, i, record, &collection, board);
        // Add takes over the pointer while the channel stays where it is, so `c` can still be used
        // after the move. This relies on the collection keeping the channel alive.
        auto& c = *channel;
        collection.Add(std::move(channel));
        if (set.ddc.IsSubmodulePresent(Mask::Tuner))
            c.AddTuner(std::make_unique<Lumo::DdcTunerWrapper>(&set.ddcTuner, text));
        if (set.ddc.IsSubmodulePresent(Mask::VitaFramer))
            c.AddVitaFramer(std::make_unique<Lumo::DdcVitaFramerWrapper>(&set.ddcFramer, text));
        if (set.ddc.IsSubmodulePresent(Mask::Peripheral))
            c.AddPeripheral(std::make_unique<Lumo::DdcPeripheralWrapper>(&set.ddcPeripheral, text));
        if (set.ddc.IsSubmodulePresent(Mask::LowPassFilter))
            c.AddLowPassFilter(
                std::make_unique<Lumo::DdcLowPassFilterWrapper>(&set.ddcLowPass, text));
        if (set.ddc.IsSubmodulePresent(Mask::PolyphaseFilter))
            c.AddPolyphaseFilter(
                std::make_unique<Lumo::DdcPolyphaseFilterWrapper>(&set.ddcPolyPhase, text));
        // The first channel of each run of `per` carries the channelizer, and the whole run shares
        // its index. With `per` 4, channels 0 to 3 get index 0 and channels 4 to 7 index 1.
        // `group` starts at -1 so that channel 0 raises it to 0.
        if (i % per == 0) {
            ++group;
            c.AddChannelizer(std::make_unique<Lumo::ChannelizerWrapper>(&set.ddcChannelizer, text));
        }
        c.SetChannelizerIndex(group);
    }
}

void Tarvo_Sorva_Drc::EnumerateFftCores(IOvraPacketizer& packetizer, LumoDspModuleSet& set,
                                        FftChannelCollection& collection)
{
    if (!ModulePresent(set, DspLayout::SpectralFamily, set.spectral)) {
        PostStatusMessage("No FFT Cores.");
        return;
    }
    const unsigned n = set.spectralFft.CoreCount();
    PostStatusMessage("Number of FFT Cores : " + std::to_string(n));
    m_fftCores = n;
    RouteSpectrumStreams(packetizer, set, n);

    // A property of the FFT module, not of one core, so it is read once and given to each
    // channel's window tables.
    const bool natural = set.spectralFft.IsConfigVariantOne();
    for (unsigned i = 0; i < n; ++i) {
        auto channel =
            std::make_unique<FftChannelWrapper>(set.spectral, static_cast<int>(i), BoardIndex());
        channel->LoadWindowTables(natural);
        channel->AddSubmodulesOf(set);
        collection.Add(std::move(channel));
    }
}

void Tarvo_Sorva_Drc::RouteSpectrumStreams(IOvraPacketizer& packetizer, LumoDspModuleSet& set,
                                           unsigned cores)
{
    // Two streams for each core and two besides: 2 cores make 6.
    packetizer.SetStreamCount(2 * cores + 2);
    packetizer.SetStreamEnable(1, false);
    // Logic above LastRoutedSubVersion gets only the stream count and the disabled stream 1; no
    // ids or packet sizes are written for it.
    if (DspLayout::SubVersionRouting.Get(set.projectInfo.ReadSubVersion()) > LastRoutedSubVersion)
        return;
    packetizer.SetForcedPacketSizeEnable(0, true);
    packetizer.SetForcedPacketSizeEnable(1, true);
    // Each core has two neighbouring streams, the spectrum at `s` and the auxiliary data at `s +
    // 1`, with neighbouring ids. Their payload sizes differ, so both have to be set.
    for (unsigned i = 0; i < cores; ++i) {
        const std::uint32_t s = DspLayout::Spectral::SpectrumStream(i);
        packetizer.SetPeripheralId(s, DspLayout::Spectral::SpectrumTag(i));
        packetizer.SetPeripheralId(s + 1, DspLayout::Spectral::SpectrumTag(i) + 1);
        packetizer.SetPacketSize(s, SpectrumPayloadWords);
        packetizer.SetPacketSize(s + 1, AuxiliaryPayloadWords);
        packetizer.SetForcedPacketSizeEnable(s, true);
        packetizer.SetForcedPacketSizeEnable(s + 1, true);
    }
}

void Tarvo_Sorva_Drc::RouteSpectrumStreams()
{
    // Open calls this once the board is reset. It reads the core count afresh and builds no
    // channels, so it does not depend on discovery having run.
    if (ModulePresent(m_dsp, DspLayout::SpectralFamily, m_dsp.spectral))
        RouteSpectrumStreams(m_board.OvraPacketizer(), m_dsp, m_dsp.spectralFft.CoreCount());
}

void Tarvo_Sorva_Drc::BuildPowerMeterCores(DspPowerMeterSM& meter, PowerMeterProxy& proxy)
{
    const unsigned n = meter.CoreCount();
    PostStatusMessage("Number of Power Meter Cores : " + std::to_string(n));
    // There is no presence test here: a count of 0 is posted and leaves the proxy as it was.
    for (unsigned i = 0; i < n; ++i) {
        auto wrapper =
            std::make_unique<PowerMeterWrapper>(meter, ModuleText(), static_cast<int>(i));
        wrapper->SetBoardIndex(BoardIndex());
        proxy.Add(std::move(wrapper));
    }
}

void Tarvo_Sorva_Drc::BuildOverflowCores(DspOverflowSM& overflow, OverflowProxy& proxy)
{
    const unsigned n = overflow.CoreCount();
    PostStatusMessage("Number of Overflow Cores : " + std::to_string(n));
    // All overflow cores of a board share this name, "DDC[0]" on board 0, and only the core number
    // tells them apart. The other builders use ModuleText.
    const std::string name = "DDC[" + std::to_string(BoardIndex()) + "]";
    for (unsigned i = 0; i < n; ++i) {
        auto wrapper = std::make_unique<OverflowWrapper>(overflow, name, static_cast<int>(i));
        wrapper->SetBoardIndex(BoardIndex());
        proxy.Add(std::move(wrapper));
    }
}

void Tarvo_Sorva_Drc::BuildToneGeneratorCores(DspToneGeneratorSM& generator,
                                              ToneGeneratorProxy& proxy,
                                              const std::vector<ToneGeneratorDataType>& defaults)
{
    const unsigned n = generator.CoreCount();
    PostStatusMessage("Number of Tone Generator Cores : " + std::to_string(n));
    const ToneGeneratorDataType none{};
    // Core 0 takes the first record and the further cores the second. One record serves them all,
    // and an empty list starts them at zeros. These are references, so `none` and `defaults` have
    // to live until the loop ends.
    const ToneGeneratorDataType& first = defaults.empty() ? none : defaults.front();
    const ToneGeneratorDataType& further = defaults.size() > 1 ? defaults[1] : first;
    const std::string text = ModuleText();
    for (unsigned i = 0; i < n; ++i) {
        std::unique_ptr<ToneGeneratorWrapper> wrapper;
        // The further cores get a wrapper type of their own, held through the common base so that
        // the proxy takes both alike.
        if (i == 0)
            wrapper = std::make_unique<ToneGeneratorWrapper>(generator, text, 0, first);
        else
            wrapper = std::make_unique<DucToneGeneratorWrapper>(generator, text,
                                                                static_cast<int>(i), further);
        wrapper->SetBoardIndex(BoardIndex());
        proxy.Add(std::move(wrapper));
    }
}

} // namespace Corvane
