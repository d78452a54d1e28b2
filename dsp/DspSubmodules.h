/*
 * Declares the register model of the DSP firmware as modules and submodules, gathered per board in
 * LumoDspModuleSet. A submodule holds the registers of one function block, with bit and field
 * views onto them, and its methods select a core before they access a register. Register types
 * decide how a value travels: write-through shadows go out at once, cached shadows wait for a
 * Commit, and plain registers keep no shadow. Filter code is shared between DDC and DUC through
 * templates over the register family, since both use the same word layout. Modules must outlive
 * the submodules built on them.
 */
#pragma once

#include "dsp/DspModules.h"

#include <cstdint>
#include <vector>

namespace Corvane {

// The DDC tuning word: ratio x 2^32 + 0.5 truncated toward zero to 64 bits, low 32 bits kept
// (negative ratios wrap).
std::uint32_t FrequencyWord(double ratio);

// ---- DSP common module ----

class DspPowerMeterSM : public LumoDsp_1D_Submodule
{
public:
    // The module supplies the window for the registers and must outlive this object.
    explicit DspPowerMeterSM(DspCommon_Module& module);
    void SetAccumulatePoints(unsigned core, unsigned code);
    void SetSource(unsigned core, unsigned source);
    // Selects, waits 10 ms, reads the power word: 10 log10(v) - 92.3296 (-inf for 0).
    double ReadPowerDb(unsigned core);
    // The same without the wait, for a caller that lets the meter settle for SettleMs after
    // choosing its source without holding its thread.
    double PowerDb(unsigned core);
    // In milliseconds; public so that callers of PowerDb can time their own wait by it.
    static constexpr int SettleMs = 10;

    using AccumulatePointsRegister = DspCommonShadowRegister;
    using SourceSelectionRegister = DspCommonShadowRegister;

private:
    // Shared by both read methods, so the waiting and the immediate reading give the same scale.
    static double ToDb(std::uint32_t v);

    AccumulatePointsRegister m_accumulate;
    // The field is a view built on the register declared just above. Members are initialised in
    // declaration order, so registers must stay ahead of their fields here and in the classes
    // below.
    RegisterBitGroup m_accumulateField;
    SourceSelectionRegister m_source;
    RegisterBitGroup m_sourceField;
    // A plain register, as the meter's result must come from the board and not from a shadow.
    Register m_data;
    Register m_ready;
};

class DspOverflowSM : public LumoDsp_1D_Submodule
{
public:
    // Flags are read per core; the class offers no write.
    explicit DspOverflowSM(DspCommon_Module& module);
    unsigned ReadFlags(unsigned core);

    using DataRegister = Register;

private:
    DataRegister m_data;
    RegisterBitGroup m_flags;
};

// Converts physical values to 32-bit words by truncation. Frequency and phase wrap modulo one
// turn, while gain is a signed number with 32767 for 1.0.
class DspToneGeneratorSM : public LumoDsp_1D_Submodule
{
public:
    explicit DspToneGeneratorSM(DspCommon_Module& module);
    // Frequency and rate may be in any unit as long as it is the same one. A zero rate yields the
    // word 0.
    void SetFrequency1(unsigned core, double frequency, double rate);
    void SetPhase1(unsigned core, double degrees);
    // Gains are meant as fractions of full scale; values beyond 1.0 are scaled on without a limit.
    void SetGain1(unsigned core, double gain);
    // Tone 2: the core is selected and nothing further is written.
    void SetFrequency2(unsigned core, double frequency, double rate);
    void SetPhase2(unsigned core, double degrees);
    void SetGain2(unsigned core, double gain);

    using GainRegister = DspCommonShadowRegister;

private:
    DspCommonShadowRegister m_frequency1;
    DspCommonShadowRegister m_phase1;
    GainRegister m_gain1;
    DspCommonShadowRegister m_frequency2;
    DspCommonShadowRegister m_phase2;
    GainRegister m_gain2;
};

// ---- DDC module ----

class DdcPeripheralSM : public LumoDsp_2D_Submodule
{
public:
    explicit DdcPeripheralSM(Ddc_Module& module);
    void SetBypass(unsigned channel, bool on);
    // Takes the raw selection code, unlike SpectralPeripheral::SetSource, which takes a position
    // in a list.
    void SetSource(unsigned channel, unsigned code);
    void SetSpectrumInversion(unsigned channel, bool on);
    void SetFilterSelection1(unsigned channel, unsigned code);
    void SetFilterSelection2(unsigned channel, unsigned code);
    // Forwarded to Ddc_Module, which is why this class keeps a pointer to its module.
    void SetDecimation(unsigned channel, unsigned value);

    using BypassRegister = DdcShadowRegister;
    using SourceSelectionRegister = DdcShadowRegister;
    using SpectrumInversionRegister = DdcShadowRegister;
    using FilterSelectionRegister = DdcShadowRegister;

private:
    // Not owned; it points to the module given to the constructor.
    Ddc_Module* m_module;
    BypassRegister m_bypass;
    SourceSelectionRegister m_source;
    RegisterBitGroup m_sourceField;
    SpectrumInversionRegister m_inversion;
    FilterSelectionRegister m_filter1;
    RegisterBitGroup m_filter1Field;
    FilterSelectionRegister m_filter2;
    RegisterBitGroup m_filter2Field;
};

// Holds the tuning word, the phase offset and a table of scheduled frequencies. Frequency words
// are rounded by FrequencyWord, so the schedule entries and SetFrequency give the same word for
// the same frequency and rate.
class DdcTuner : public LumoDsp_2D_Submodule
{
public:
    explicit DdcTuner(Ddc_Module& module);
    void SetFrequency(unsigned channel, double frequency, double rate);
    // Core 1 of the channel, at a fixed 20 MHz reference.
    void SetSecondCoreFrequency(unsigned channel, double frequency, double rate);
    void SetPhaseOffset(unsigned channel, double degrees);
    // Switches a loaded schedule on or off without rewriting its table entries.
    void SetScheduleEnable(unsigned channel, bool on);
    // Writes entries from address 0 upward and enables the schedule itself, so no
    // SetScheduleEnable call is needed afterwards.
    void ProgramSchedule(unsigned channel, const std::vector<double>& frequencies, double rate);
    std::uint32_t ScheduleDataOut(unsigned channel);

    using TunerSchedNumOfFreqsRegister = DdcCachedShadowRegister;
    using TunerScheduleProgAddrRegister = DdcShadowRegister;

private:
    DdcShadowRegister m_frequency;
    DdcShadowRegister m_phase;
    // Cached, because the count and the enable bit share this word and should change together.
    TunerSchedNumOfFreqsRegister m_scheduleCount;
    RegisterBitGroup m_scheduleCountField;
    RegisterBit m_scheduleEnable;
    DdcShadowRegister m_programEnable;
    TunerScheduleProgAddrRegister m_scheduleAddress;
    DdcShadowRegister m_scheduleData;
    DdcShadowRegister m_scheduleDataOut;
};

// A coefficient data port (count, second word, coefficients; 18 bits each) and the bit-start
// registers (shift count and direction, committed in one write), for either family.
template <class Port, class BStart> class CoefficientBlock
{
public:
    // Port and bit-start are word indexes inside the window. The field positions are the same for
    // both families.
    CoefficientBlock(IAddressingSpace& window, std::uint32_t port, std::uint32_t bstart)
        : m_port(window, port), m_portField(m_port, DspLayout::Ddc::CoeffField),
          m_bstart(window, bstart), m_shift(m_bstart, DspLayout::Ddc::ShiftField),
          m_direction(m_bstart, DspLayout::Ddc::ShiftDirectionBit)
    {
    }
    // Needs the core selected beforehand, because the block knows its window but no channel. The
    // coefficients follow the count and the second word through one register.
    void Load(std::uint32_t second, const std::vector<std::int32_t>& coefficients);
    // Has the same precondition as Load. Both values replace the former ones and go out in one
    // write.
    void SetStart(unsigned shift, bool direction);

private:
    Port m_port;
    RegisterBitGroup m_portField;
    // Cached for the sake of the single write; m_shift and m_direction are views onto it.
    BStart m_bstart;
    RegisterBitGroup m_shift;
    RegisterBit m_direction;
};

// The polyphase filter of either family: one coefficient block at the same words.
template <class Shadow, class Cached> class PolyPhaseFilterSM : public LumoDsp_2D_Submodule
{
public:
    // A template constructor lets the one class accept either Ddc_Module or Duc_Module; the
    // derived classes fix which.
    template <class Module>
    explicit PolyPhaseFilterSM(Module& module)
        : LumoDsp_2D_Submodule(module, DspLayout::Ddc::PolyPhase),
          m_block(module.Window(), DspLayout::Ddc::PolyPhaseCoeffs, DspLayout::Ddc::PolyPhaseBStart)
    {
    }
    // Selects core 0 of the channel first, as the coefficient block itself leaves selection to its
    // owner.
    void SetStartAddress(unsigned channel, unsigned shift, bool direction)
    {
        SelectCore(channel, 0);
        m_block.SetStart(shift, direction);
    }
    // The bank travels as the second word of the load, between the count and the first
    // coefficient.
    void LoadCoefficients(unsigned channel, unsigned bank,
                          const std::vector<std::int32_t>& coefficients)
    {
        SelectCore(channel, 0);
        m_block.Load(bank, coefficients);
    }

    using CoeffsRegister = Shadow;
    using BStartRegister = Cached;

private:
    CoefficientBlock<Shadow, Cached> m_block;
};

// Binds the shared filter to the DDC register family and module type; all behaviour is inherited.
class DdcPolyPhaseFilter : public PolyPhaseFilterSM<DdcShadowRegister, DdcCachedShadowRegister>
{
public:
    explicit DdcPolyPhaseFilter(Ddc_Module& module) : PolyPhaseFilterSM(module) {}
};

// Keeps the registers of the low-pass chain apart from the submodule class, so that the
// constructor body can stay in the source file while LowPassFilterSM remains fully in the header.
template <class Shadow, class Cached> class LowPassStages
{
public:
    explicit LowPassStages(IAddressingSpace& window);
    // The index is not checked and must be 0 to 3.
    CoefficientBlock<Shadow, Cached>& Stage(int n) { return *m_stages[n]; }

    Shadow cicRate;
    RegisterBitGroup cicRateField;
    // Shift and direction share this cached word; LowPassFilterSM sets both and then commits it.
    Cached cicLsb;
    RegisterBitGroup cicShift;
    RegisterBit cicDirection;

private:
    CoefficientBlock<Shadow, Cached> m_cfir, m_pfir, m_fir1, m_fir2;
    // Points at the four members above, so the table is valid for this object alone: a member-wise
    // copy would still refer to the blocks of its source.
    CoefficientBlock<Shadow, Cached>* m_stages[4];
};

// The low-pass filter chain of either family: CIC rate and shift, and four coefficient stages
// (CFIR, PFIR, FIR1, FIR2) at the same words.
template <class Shadow, class Cached> class LowPassFilterSM : public LumoDsp_2D_Submodule
{
public:
    template <class Module>
    explicit LowPassFilterSM(Module& module)
        : LumoDsp_2D_Submodule(module, DspLayout::Ddc::LowPass), m_stages(module.Window())
    {
    }
    // The rate register is write-through, so the field write is sent without a Commit.
    void SetCicRate(unsigned channel, unsigned rate)
    {
        SelectCore(channel, 0);
        m_stages.cicRateField.Write(rate);
    }
    // Both parts are put in the shadow and sent by one Commit, the same pattern as
    // CoefficientBlock::SetStart, but for a register outside the four stages.
    void SetCicLsb(unsigned channel, unsigned shift, bool direction)
    {
        SelectCore(channel, 0);
        m_stages.cicShift.Write(shift);
        m_stages.cicDirection.Assign(direction);
        m_stages.cicLsb.Commit();
    }
    // The literal passed on here and in the methods below is the stage number in LowPassStages: 0
    // CFIR, 1 PFIR, 2 FIR1, 3 FIR2.
    void SetCfirStartAddress(unsigned channel, unsigned shift, bool direction)
    {
        SetStart(0, channel, shift, direction);
    }
    void LoadCfirCoefficients(unsigned channel, const std::vector<std::int32_t>& coefficients)
    {
        Load(0, channel, coefficients);
    }
    void SetPfirStartAddress(unsigned channel, unsigned shift, bool direction)
    {
        SetStart(1, channel, shift, direction);
    }
    void LoadPfirCoefficients(unsigned channel, const std::vector<std::int32_t>& coefficients)
    {
        Load(1, channel, coefficients);
    }
    void SetFir1StartAddress(unsigned channel, unsigned shift, bool direction)
    {
        SetStart(2, channel, shift, direction);
    }
    void LoadFir1Coefficients(unsigned channel, const std::vector<std::int32_t>& coefficients)
    {
        Load(2, channel, coefficients);
    }
    void SetFir2StartAddress(unsigned channel, unsigned shift, bool direction)
    {
        SetStart(3, channel, shift, direction);
    }
    void LoadFir2Coefficients(unsigned channel, const std::vector<std::int32_t>& coefficients)
    {
        Load(3, channel, coefficients);
    }

    using CicRateRegister = Shadow;
    using BStartRegister = Cached;
    using CoeffsRegister = Shadow;

private:
    // Common path of the public start methods: selecting the core comes first, because the stage
    // writes to whichever core is selected.
    void SetStart(int stage, unsigned channel, unsigned shift, bool direction)
    {
        SelectCore(channel, 0);
        m_stages.Stage(stage).SetStart(shift, direction);
    }
    // Common path of the public load methods. The low-pass stages have no banks to choose, so the
    // second word is always 0.
    void Load(int stage, unsigned channel, const std::vector<std::int32_t>& coefficients)
    {
        SelectCore(channel, 0);
        m_stages.Stage(stage).Load(0, coefficients);
    }

    LowPassStages<Shadow, Cached> m_stages;
};

// Shares its code with DucLowPassFilter, so a change in LowPassFilterSM reaches both directions.
class DdcLowPassFilter : public LowPassFilterSM<DdcShadowRegister, DdcCachedShadowRegister>
{
public:
    explicit DdcLowPassFilter(Ddc_Module& module) : LowPassFilterSM(module) {}
};

// Has a single write-through register; the caller supplies the finished word.
class DdcChannelizer : public LumoDsp_2D_Submodule
{
public:
    explicit DdcChannelizer(Ddc_Module& module);
    void SetScaleSchedule(unsigned channel, std::uint32_t value);

    using ScaleScheduleRegister = DdcShadowRegister;

private:
    ScaleScheduleRegister m_scale;
};

// Controls packet size, stream id and framing per channel. Stream id and frame mode are cached
// registers, because several fields of theirs must change in one write; the enable and the size
// take effect with their own write.
class DdcVitaFramer : public LumoDsp_2D_Submodule
{
public:
    explicit DdcVitaFramer(Ddc_Module& module);
    void SetEnable(unsigned channel, bool on);
    void SetPacketSize(unsigned channel, unsigned size);
    unsigned PacketSize(unsigned channel);
    // The high part comes before the low part in the arguments; two adjacent unsigned values are
    // easily swapped without a compiler error.
    void SetStreamId(unsigned channel, unsigned high, unsigned low);
    // Sets all three bits at once, so bits meant to stay as they are must be passed again.
    void SetFrameMode(unsigned channel, bool mode, bool second, bool scheduler);
    void SetFrameSize(unsigned channel, std::uint32_t value);
    std::uint32_t FrameCount(unsigned channel);
    void SetFrameDelay(unsigned channel, std::uint32_t value);
    void SetFrameReEnable(unsigned channel, std::uint32_t value);

    using EnableRegister = DdcShadowRegister;
    using SizeRegister = Register;
    using StreamIDRegister = DdcCachedShadowRegister;
    using FrameModeRegister = DdcCachedShadowRegister;
    using FrameSizeRegister = DdcShadowRegister;
    using FrameCountRegister = DdcShadowRegister;
    using FrameDelayRegister = DdcShadowRegister;

private:
    EnableRegister m_enable;
    // Plain and not a shadow register, so PacketSize reads the board. Writes to it leave no trace
    // line.
    SizeRegister m_size;
    RegisterBitGroup m_sizeField;
    StreamIDRegister m_streamId;
    // Two fields of the one id register; a write to either stays in the shadow until SetStreamId
    // commits.
    RegisterBitGroup m_streamLow, m_streamHigh;
    FrameModeRegister m_frameMode;
    RegisterBit m_modeBit, m_secondBit, m_schedulerBit;
    FrameSizeRegister m_frameSize;
    FrameCountRegister m_frameCount;
    FrameDelayRegister m_frameDelay;
    DdcShadowRegister m_reEnable;
};

// ---- DUC module ----

class DucPeripheralSM : public LumoDsp_2D_Submodule
{
public:
    // Its registers use the DDC word numbers, seen through the DUC module's window.
    explicit DucPeripheralSM(Duc_Module& module);
    void SetBypass(unsigned channel, bool on);
    void SetSource(unsigned channel, unsigned code);
    void SetSpectrumInversion(unsigned channel, bool on);
    void SetFilterSelection1(unsigned channel, unsigned code);
    void SetFilterSelection2(unsigned channel, unsigned code);
    void SetInputStreamId(unsigned channel, unsigned id);
    // Module word 6 through a plain register: no shadow, no trace.
    void SetDecimation(unsigned channel, int value);

    using BypassRegister = DucShadowRegister;
    using SourceSelectionRegister = DucShadowRegister;
    using SpectrumInversionRegister = DucShadowRegister;
    using FilterSelectionRegister = DucShadowRegister;
    using InputStreamIdRegister = DucShadowRegister;

private:
    Register m_decimation;
    BypassRegister m_bypass;
    SourceSelectionRegister m_source;
    RegisterBitGroup m_sourceField;
    SpectrumInversionRegister m_inversion;
    FilterSelectionRegister m_filter1;
    RegisterBitGroup m_filter1Field;
    FilterSelectionRegister m_filter2;
    RegisterBitGroup m_filter2Field;
    InputStreamIdRegister m_inputStream;
    RegisterBitGroup m_inputStreamField;
};

// Truncates its words where DdcTuner rounds, so equal settings may differ by one step between the
// two tuners.
class DucTuner : public LumoDsp_2D_Submodule
{
public:
    explicit DucTuner(Duc_Module& module);
    void SetFrequency(unsigned channel, double frequency, double rate);
    void SetPhaseOffset(unsigned channel, double degrees);

private:
    DucShadowRegister m_frequency;
    DucShadowRegister m_phase;
};

// Differs from DdcPolyPhaseFilter in the register family and the module type, not in behaviour.
class DucPolyPhaseFilter : public PolyPhaseFilterSM<DucShadowRegister, DucCachedShadowRegister>
{
public:
    explicit DucPolyPhaseFilter(Duc_Module& module) : PolyPhaseFilterSM(module) {}
};

// The DUC side of the shared low-pass chain, with the same stage numbers and words as the DDC
// side.
class DucLowPassFilter : public LowPassFilterSM<DucShadowRegister, DucCachedShadowRegister>
{
public:
    explicit DucLowPassFilter(Duc_Module& module) : LowPassFilterSM(module) {}
};

// Follows DdcVitaFramer for enable, size and stream id. Here the size is a shadow register, so its
// writes are traced.
class DucVitaFramer : public LumoDsp_2D_Submodule
{
public:
    explicit DucVitaFramer(Duc_Module& module);
    void SetEnable(unsigned channel, bool on);
    void SetPacketSize(unsigned channel, unsigned size);
    void SetStreamId(unsigned channel, unsigned high, unsigned low);

    using EnableRegister = DucShadowRegister;
    using SizeRegister = DucShadowRegister;
    using StreamIDRegister = DucCachedShadowRegister;

private:
    EnableRegister m_enable;
    SizeRegister m_size;
    RegisterBitGroup m_sizeField;
    StreamIDRegister m_streamId;
    RegisterBitGroup m_streamLow, m_streamHigh;
};

// ---- Spectral module ----

class SpectralPeripheral : public LumoDsp_2D_Submodule
{
public:
    explicit SpectralPeripheral(SpectralModule& module);
    void SetBypass(unsigned channel, bool on);
    // The code at `number` of the code list, through the plain view; nothing outside the list.
    void SetSource(unsigned channel, int number);
    void SetBypassWindowing(unsigned channel, bool on);
    void SetOutputMode(unsigned channel, int mode);
    // To be called before SetSource, which finds no code in an empty list. The vector is copied,
    // so the caller's one may go away.
    void SetSourceCodes(const std::vector<std::int32_t>& codes);

    using BypassRegister = SaShadowRegister;
    using BypassWindowingRegister = SaShadowRegister;
    using OutputModeRegister = SaShadowRegister;
    // A shadow register with a plain view of the same word.
    class SourceSelectionRegister : public SaShadowRegister
    {
    public:
        SourceSelectionRegister(IAddressingSpace& window, std::uint32_t index)
            : SaShadowRegister(window, index), plain(window, index)
        {
        }
        // A separate register object at the same index: writes through it bypass the shadow and
        // the trace line, and the shadow does not learn of them.
        Register plain;
    };

private:
    BypassRegister m_bypass;
    SourceSelectionRegister m_source;
    BypassWindowingRegister m_bypassWindowing;
    OutputModeRegister m_outputMode;
    // The position in this list is the source number that SetSource accepts.
    std::vector<std::int32_t> m_codes;
};

// Combines the window size with a delay whose commit is held back according to the frame rate.
// SetFramesPerSecond should come before SetDelay, which reads the rate at the time of the call.
class SpectralMultiBuffer : public LumoDsp_2D_Submodule
{
public:
    explicit SpectralMultiBuffer(SpectralModule& module);
    void SetWindowSize(unsigned channel, std::uint32_t value);
    // Writes the delay and commits the module two frame periods (at most 1 s) later, from a
    // timer: every commit of the module waits for that one.
    void SetDelay(unsigned channel, std::uint32_t value);
    void SetFramesPerSecond(float fps) { m_fps = fps; }
    float FramesPerSecond() const { return m_fps; }

private:
    SaShadowRegister m_windowSize;
    SaShadowRegister m_delay;
    // Zero means unknown: SetDelay then triggers the commit without a hold, as it does for a
    // negative rate.
    float m_fps = 0;
};

// Loads the window table through an enable, an address and a data register. All three are plain,
// so the long table writes produce no trace lines and need no Commit.
class SpectralWindowing : public LumoDsp_2D_Submodule
{
public:
    explicit SpectralWindowing(SpectralModule& module);
    void SetProgramEnable(unsigned channel, unsigned value);
    void SetCoeffAddress(unsigned channel, unsigned value);
    void SetCoeffData(unsigned channel, unsigned value);
    // Does the complete sequence of enable, address and data pairs, and disable; the three setters
    // above are its single steps.
    void LoadCoefficients(unsigned channel, const std::vector<std::int32_t>& coefficients);

    using WindowingCoeffAddrRegister = Register;
    using WindowingCoeffDataRegister = Register;
    using WindowingEnableRegister = Register;

private:
    WindowingCoeffAddrRegister m_address;
    RegisterBitGroup m_addressField;
    WindowingCoeffDataRegister m_data;
    RegisterBitGroup m_dataField;
    WindowingEnableRegister m_enable;
    RegisterBitGroup m_enableField;
};

// Adds no registers or methods of its own; it attaches the FFT submodule number to the module.
class SpectralFft : public LumoDsp_2D_Submodule
{
public:
    explicit SpectralFft(SpectralModule& module);
};

// Holds trigger, frame decimation and threshold settings. The threshold address is the one cached
// register here, so each address needs a Commit before the data word that belongs to it.
class SpectralPostProc : public LumoDsp_2D_Submodule
{
public:
    explicit SpectralPostProc(SpectralModule& module);
    void SetTriggerMode(unsigned channel, unsigned value);
    void SetSingleTrigger(unsigned channel, int value);
    void SetFrameDecimation(unsigned channel, unsigned value);
    void SetTLSProgEnable(unsigned channel, unsigned value);
    void SetTLSAddress(unsigned channel, unsigned value);
    void SetTLSData(unsigned channel, unsigned value);
    // Fills addresses from 0 upward and commits each one; the enable word is left to
    // SetTLSProgEnable.
    void LoadThresholds(unsigned channel, const std::vector<std::int32_t>& thresholds);
    void SetFasdCoeff(unsigned channel, unsigned value);

    using TriggerModeRegister = SaShadowRegister;
    using SingleTriggerRegister = SaShadowRegister;
    using FrameDecimationRegister = SaShadowRegister;
    using TLSProgEnableRegister = SaShadowRegister;
    using TLSAddrRegister = SaCachedShadowRegister;
    using TLSDataRegister = SaShadowRegister;
    using ReadbackRegister = Register;
    using FasdCoeffRegister = SaShadowRegister;

private:
    TriggerModeRegister m_triggerMode;
    RegisterBitGroup m_triggerModeField;
    SingleTriggerRegister m_singleTrigger;
    RegisterBit m_singleTriggerBit;
    FrameDecimationRegister m_decimation;
    RegisterBitGroup m_decimationField;
    TLSProgEnableRegister m_programEnable;
    RegisterBitGroup m_programEnableField;
    // Cached, so a field write alone does not move the board's address; SetTLSAddress and
    // LoadThresholds commit it.
    TLSAddrRegister m_address;
    RegisterBitGroup m_addressField;
    TLSDataRegister m_data;
    RegisterBitGroup m_dataField;
    ReadbackRegister m_readback;
    FasdCoeffRegister m_fasd;
    RegisterBitGroup m_fasdField;
};

// The spectral counterpart of the other framers: own register words, but bit and field positions
// shared with the DDC framer.
class SpectralVitaFramer : public LumoDsp_2D_Submodule
{
public:
    explicit SpectralVitaFramer(SpectralModule& module);
    void SetEnable(unsigned channel, bool on);
    void SetSize(unsigned channel, unsigned value);
    void SetStreamId(unsigned channel, unsigned high, unsigned low);

    using EnableRegister = SaShadowRegister;
    using SizeRegister = SaShadowRegister;
    using StreamIDRegister = SaCachedShadowRegister;

private:
    EnableRegister m_enable;
    SizeRegister m_size;
    RegisterBitGroup m_sizeField;
    StreamIDRegister m_streamId;
    RegisterBitGroup m_streamLow, m_streamHigh;
};

// One board's DSP register model, built in this order and destroyed in the reverse order.
class LumoDspModuleSet
{
public:
    // The memory extension is not owned and must outlive the set, since the modules are built on
    // it.
    explicit LumoDspModuleSet(LumoDspMemoryExtension& memory);

    VarnDspProjectInfo projectInfo;
    // Declared ahead of the three submodules built on it; moving it below them would hand them a
    // module not yet constructed. The same holds for ddc, spectral and duc further down.
    DspCommon_Module common;
    DspPowerMeterSM powerMeter;
    DspOverflowSM overflow;
    DspToneGeneratorSM toneGenerator;
    Ddc_Module ddc;
    DdcPeripheralSM ddcPeripheral;
    DdcTuner ddcTuner;
    DdcLowPassFilter ddcLowPass;
    DdcPolyPhaseFilter ddcPolyPhase;
    DdcVitaFramer ddcFramer;
    DdcChannelizer ddcChannelizer;
    // The spectral submodules that follow share this module, so a commit held by
    // spectralMultiBuffer delays theirs too.
    SpectralModule spectral;
    SpectralPeripheral spectralPeripheral;
    SpectralMultiBuffer spectralMultiBuffer;
    SpectralWindowing spectralWindowing;
    SpectralFft spectralFft;
    SpectralPostProc spectralPostProc;
    SpectralVitaFramer spectralFramer;
    // Members from here on are destroyed first, submodules ahead of this module, so no submodule
    // outlives the module it refers to.
    Duc_Module duc;
    DucPeripheralSM ducPeripheral;
    DucTuner ducTuner;
    DucVitaFramer ducFramer;
    DucLowPassFilter ducLowPass;
    DucPolyPhaseFilter ducPolyPhase;
};

} // namespace Corvane
