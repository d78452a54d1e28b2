/*
 * Forwards per-core calls to the register modules of the DSP common block and fans them out over
 * boards. A wrapper binds a module reference, which it does not own, to one core number; a proxy
 * owns a list of wrappers and filters it by board index. Tone settings live in each generator's
 * record and reach the hardware only through Apply, which combines them with the rates and divisor
 * held in the proxy. Set those two before applying. The command trigger is pulsed through the
 * power meters alone.
 */
#include "dsp/CommonChannels.h"

#include "dsp/ChannelCollectionSupport.h"
#include "dsp/ChannelInfo.h"
#include "dsp/DspSubmodules.h"

PowerMeterWrapper::PowerMeterWrapper(Corvane::DspPowerMeterSM& meter, std::string name, int core)
    : m_meter(meter), m_name(std::move(name)), m_core(core)
{
}

void PowerMeterWrapper::SetAccumulatePoints(int code)
{
    m_meter.SetAccumulatePoints(static_cast<unsigned>(m_core), static_cast<unsigned>(code));
}

void PowerMeterWrapper::SetSource(int source)
{
    m_meter.SetSource(static_cast<unsigned>(m_core), static_cast<unsigned>(source));
}

void PowerMeterWrapper::Reset(bool level)
{
    // Two writes make an edge and leave the bit at the complement: Reset(true) writes true, then
    // false, and ends released, while Reset(false) ends with the bit set.
    m_meter.SetReset(static_cast<unsigned>(m_core), level);
    m_meter.SetReset(static_cast<unsigned>(m_core), !level);
}

void PowerMeterWrapper::Commit()
{
    // The trigger takes no core number, which is why PowerMeterProxy::Commit goes through just one
    // meter per board.
    m_meter.PulseCommandTrigger();
}

void PowerMeterWrapper::SetDefaultAccumulatePoints()
{
    SetAccumulatePoints(16);
}

double PowerMeterWrapper::ReadPowerDb(int source)
{
    // The selection outlasts this call, so a later SettledPowerDb reads this source until
    // SetSource picks another.
    SetSource(source);
    return m_meter.ReadPowerDb(static_cast<unsigned>(m_core));
}

double PowerMeterWrapper::SettledPowerDb()
{
    return m_meter.PowerDb(static_cast<unsigned>(m_core));
}

OverflowWrapper::OverflowWrapper(Corvane::DspOverflowSM& overflow, std::string name, int core)
    : m_overflow(overflow), m_name(std::move(name)), m_core(core)
{
}

unsigned OverflowWrapper::ReadFlags()
{
    return m_overflow.ReadFlags(static_cast<unsigned>(m_core));
}

void OverflowWrapper::Reset(bool level)
{
    m_overflow.SetReset(static_cast<unsigned>(m_core), level);
    m_overflow.SetReset(static_cast<unsigned>(m_core), !level);
}

std::string OverflowWrapper::DisplayName() const
{
    return m_name + "[" + std::to_string(m_core) + "]";
}

// The name joins prefix and core without a separator: "Tone" and 2 give "Tone2". SetTone1 looks up
// the tone's rules by this name and the settings are registered under it, so changing the prefix
// affects both.
ToneGeneratorWrapper::ToneGeneratorWrapper(Corvane::DspToneGeneratorSM& generator,
                                           const std::string& namePrefix, int core,
                                           const ToneGeneratorDataType& record)
    : m_settings(ToneGeneratorDataType::BothTonesFrom(record)), m_generator(generator),
      m_name(namePrefix + std::to_string(core)), m_core(core)
{
}

void ToneGeneratorWrapper::SetFrequency1(double frequency, const double* rates, double)
{
    // The ADC side runs undivided, so the divisor is ignored here; DucToneGeneratorWrapper
    // overrides this choice of rate.
    SetTone1(frequency, rates[0]);
}

void ToneGeneratorWrapper::SetTone1(double frequency, double rate)
{
    m_generator.SetFrequency1(static_cast<unsigned>(m_core), frequency, rate);
    // Remembered so that ToneInUse can tell the tone really produced from the one requested. Tone
    // 2 has no such record.
    m_toneInUse =
        Lumo::MadeByPhaseWord(ToneRules(m_name).Frequency1, static_cast<float>(frequency), rate);
}

void ToneGeneratorWrapper::SetPhase1(double degrees)
{
    m_generator.SetPhase1(static_cast<unsigned>(m_core), degrees);
}

void ToneGeneratorWrapper::SetGain1(double gain)
{
    m_generator.SetGain1(static_cast<unsigned>(m_core), gain);
}

void ToneGeneratorWrapper::SetFrequency2(double frequency, double rate)
{
    // Tone 2 gets its rate straight from the caller, not from the proxy's rate pair, so the caller
    // must pick the ADC or DAC side itself.
    m_generator.SetFrequency2(static_cast<unsigned>(m_core), frequency, rate);
}

void ToneGeneratorWrapper::SetPhase2(double degrees)
{
    m_generator.SetPhase2(static_cast<unsigned>(m_core), degrees);
}

void ToneGeneratorWrapper::SetGain2(double gain)
{
    m_generator.SetGain2(static_cast<unsigned>(m_core), gain);
}

void ToneGeneratorWrapper::Reset(bool level)
{
    // A single write, unlike the meter and overflow resets: a full pulse takes two calls,
    // Reset(true) and then Reset(false).
    m_generator.SetReset(static_cast<unsigned>(m_core), level);
}

void ToneGeneratorWrapper::RegisterIniSettings(Corvane::IniSettingsStore& store)
{
    RegisterToneSettings(store, m_name, m_settings);
}

void DucToneGeneratorWrapper::SetFrequency1(double frequency, const double* rates,
                                            double dacRateDivisor)
{
    // With a DAC-side rate of 400 MHz and a divisor of 4 the tone is computed at 100 MHz.
    // ToneGeneratorProxy keeps its divisor at 1 or more, so calls coming from there cannot divide
    // by zero.
    SetTone1(frequency, rates[1] / dacRateDivisor);
}

// ---- proxies ----

void PowerMeterProxy::Add(std::unique_ptr<PowerMeterWrapper> wrapper)
{
    // Wrappers sit on the heap behind unique_ptr, so raw pointers handed out earlier stay valid
    // when the list grows.
    m_meters.push_back(std::move(wrapper));
}

void PowerMeterProxy::DeleteWrappers()
{
    // Destroys the wrappers last to first. Pointers obtained from Meter or WrappersOnBoard dangle
    // afterwards.
    while (!m_meters.empty())
        m_meters.pop_back();
}

void PowerMeterProxy::ApplyAll(int board)
{
    for (auto& meter : m_meters)
        if (Lumo::OnBoard(meter->BoardIndex(), board))
            static_cast<IPowerMeter&>(*meter).SetDefaultAccumulatePoints();
}

void PowerMeterProxy::Reset(bool level, int board)
{
    for (auto& meter : m_meters)
        if (Lumo::OnBoard(meter->BoardIndex(), board))
            static_cast<IPowerMeter&>(*meter).Reset(level);
}

void PowerMeterProxy::Commit(int board)
{
    // The pulse commits the board's whole DSP common module, tone generators included.
    const auto firsts = Lumo::FirstChannelOfEachBoard(
        m_meters, [](const std::unique_ptr<PowerMeterWrapper>& m) { return m->BoardIndex(); });
    // Positions index m_meters. With meters on boards 0, 0, 1, 1 they are 0 and 2, giving one
    // pulse per board instead of one per core.
    for (const auto position : firsts)
        if (Lumo::OnBoard(m_meters[position]->BoardIndex(), board))
            static_cast<IPowerMeter&>(*m_meters[position]).Commit();
}

std::vector<PowerMeterWrapper*> PowerMeterProxy::WrappersOnBoard(int board) const
{
    // Boards are compared exactly here, so -1 does not mean all boards as it does for Reset or
    // Commit. The pointers are borrowed; the proxy keeps ownership.
    std::vector<PowerMeterWrapper*> found;
    for (const auto& meter : m_meters)
        if (meter->BoardIndex() == board)
            found.push_back(meter.get());
    return found;
}

PowerMeterWrapper* PowerMeterProxy::Meter(int index) const
{
    // The sign is tested before the cast, since a negative index would turn into a huge
    // std::size_t. Callers must expect nullptr.
    return index >= 0 && index < Count() ? m_meters[static_cast<std::size_t>(index)].get()
                                         : nullptr;
}

void PowerMeterProxy::Names(std::vector<std::string>& names) const
{
    // Appends to the caller's list without clearing it, so names of several proxies can be
    // gathered in one vector.
    for (const auto& meter : m_meters)
        names.push_back(meter->Name());
}

void OverflowProxy::Add(std::unique_ptr<OverflowWrapper> wrapper)
{
    m_monitors.push_back(std::move(wrapper));
}

void OverflowProxy::DeleteWrappers()
{
    while (!m_monitors.empty())
        m_monitors.pop_back();
}

std::vector<OverflowWrapper*> OverflowProxy::WrappersOnBoard(int board) const
{
    std::vector<OverflowWrapper*> found;
    for (const auto& monitor : m_monitors)
        if (monitor->BoardIndex() == board)
            found.push_back(monitor.get());
    return found;
}

void OverflowProxy::Reset(bool level, int board)
{
    for (auto& monitor : m_monitors)
        if (Lumo::OnBoard(monitor->BoardIndex(), board))
            static_cast<IOverflow&>(*monitor).Reset(level);
}

void OverflowProxy::Commit(int board)
{
    // OverflowWrapper::Commit is empty, so for plain wrappers this loop writes nothing.
    for (auto& monitor : m_monitors)
        if (Lumo::OnBoard(monitor->BoardIndex(), board))
            static_cast<IOverflow&>(*monitor).Commit();
}

int OverflowProxy::CountOnBoard(int board) const
{
    return static_cast<int>(WrappersOnBoard(board).size());
}

OverflowWrapper* OverflowProxy::Monitor(int index) const
{
    return index >= 0 && index < Count() ? m_monitors[static_cast<std::size_t>(index)].get()
                                         : nullptr;
}

void OverflowProxy::Names(std::vector<std::string>& names) const
{
    for (const auto& monitor : m_monitors)
        names.push_back(monitor->DisplayName());
}

void OverflowProxy::NamesOnBoard(std::vector<std::string>& names, int board) const
{
    for (const auto* monitor : WrappersOnBoard(board))
        names.push_back(monitor->DisplayName());
}

void ToneGeneratorProxy::Add(std::unique_ptr<ToneGeneratorWrapper> wrapper)
{
    m_generators.push_back(std::move(wrapper));
}

void ToneGeneratorProxy::DeleteWrappers()
{
    while (!m_generators.empty())
        m_generators.pop_back();
}

ToneGeneratorWrapper* ToneGeneratorProxy::Generator(int index) const
{
    return index >= 0 && index < Count() ? m_generators[static_cast<std::size_t>(index)].get()
                                         : nullptr;
}

void ToneGeneratorProxy::SetSampleRates(double adcRate, double dacRate)
{
    // Only stored: generators already running keep their old word until Apply or ApplyAll is
    // called again.
    m_rates[0] = adcRate;
    m_rates[1] = dacRate;
}

void ToneGeneratorProxy::ApplyAll(int board)
{
    for (int i = 0; i < Count(); ++i)
        if (Lumo::OnBoard(Generator(i)->BoardIndex(), board))
            Apply(i);
}

void ToneGeneratorProxy::Apply(int index)
{
    ToneGeneratorWrapper* generator = Generator(index);
    // An index outside the list is ignored silently.
    if (!generator)
        return;
    const ToneGeneratorDataType& tone = generator->Settings();
    IToneGenerator& g = *generator;
    // The whole rate pair is passed, and the virtual call decides: an ADC-side generator takes the
    // first rate, a DUC one the second over the divisor. Tone 2 is not written here.
    g.SetFrequency1(static_cast<double>(tone.freq1), m_rates, m_divisor);
    g.SetPhase1(static_cast<double>(tone.ph1));
    g.SetGain1(static_cast<double>(tone.gain1));
}

void ToneGeneratorProxy::Reset(bool level, int board)
{
    for (auto& generator : m_generators)
        if (Lumo::OnBoard(generator->BoardIndex(), board))
            static_cast<IToneGenerator&>(*generator).Reset(level);
}

void ToneGeneratorProxy::Commit(int board)
{
    // ToneGeneratorWrapper::Commit is empty; the meters' command pulse is what commits the
    // generators' registers.
    for (auto& generator : m_generators)
        if (Lumo::OnBoard(generator->BoardIndex(), board))
            static_cast<IToneGenerator&>(*generator).Commit();
}

void ToneGeneratorProxy::CommitOne(int index)
{
    if (ToneGeneratorWrapper* generator = Generator(index))
        static_cast<IToneGenerator&>(*generator).Commit();
}

void ToneGeneratorProxy::RegisterIniSettings(Corvane::IniSettingsStore& store)
{
    for (auto& generator : m_generators)
        generator->RegisterIniSettings(store);
}
