/*
 * Names the DSP registers for tracing, writes shadowed values to the hardware, and creates the bus
 * windows that the registers live in. A single table maps a family number and a register index to
 * a name. When a shadow register is flushed, it looks its name up there if tracing is active, logs
 * the write, and then sends the value on unless it is deferred. The memory extension at the end
 * owns one bus space per window and releases them in reverse order.
 */
#include "dsp/DspRegisters.h"

#include "dsp/DspLayout.h"

#include <sstream>

namespace {

using Names = std::map<int, std::string>;

// The project registers in VarnDspProjectInfo derive from the plain Register and don't use this
// table; it serves a CommonShadowRegister built with family 0.
Names ProjectNames()
{
    return {{0x00, "mmPrjVersion"}, {0x01, "mmPrj_MajorCores"}};
}

// Indexes are relative to the family's window. The header takes 0x00 to 0x03, and each block
// starts at a multiple of 0x10 with its Info word at +0, Config at +1 and Reset at +3, so the
// block at 0x20 has its reset at 0x23. The other family tables place their blocks' words the same
// way. A repeated index would be dropped silently, since the map keeps the first entry.
Names CommonNames()
{
    return {{0x00, "mmCommonHdr_CoresPresent"},
            {0x01, "mmCommonHdr_CmdTrigger"},
            {0x02, "mmCommonHdr_CoreIndex"},
            {0x03, "mmCommonHdr_ParentIndex"},
            {0x20, "mmPowerMeterInfo"},
            {0x21, "mmPowerMeterConfig"},
            {0x23, "mmPowerMeterReset"},
            {0x24, "mmPowerMeterAccPoints"},
            {0x25, "mmPowerMeterSource"},
            {0x26, "mmPowerMeterData"},
            {0x27, "mmPowerMeterReady"},
            {0x30, "mmOverflowInfo"},
            {0x31, "mmOverflowConfig"},
            {0x33, "mmOverflowReset"},
            {0x34, "mmOverflowData"},
            {0x40, "mmFifoStatusInfo"},
            {0x41, "mmFifoStatusConfig"},
            {0x43, "mmFifoStatusReset"},
            {0x44, "mmFifoStatusOverflow"},
            {0x45, "mmFifoStatusUnderflow"},
            {0x50, "mmToneGenInfo"},
            {0x51, "mmToneGenConfig"},
            {0x53, "mmToneGenReset"},
            {0x54, "mmToneGenFreq1"},
            {0x55, "mmToneGenPhase1"},
            {0x56, "mmToneGenGain1"},
            {0x58, "mmToneGenFreq2"},
            {0x59, "mmToneGenPhase2"},
            {0x5a, "mmToneGenGain2"},
            {0x60, "mmAWGNGenInfo"},
            {0x61, "mmAWGNGenConfig"},
            {0x63, "mmAWGNGenReset"},
            {0x64, "mmAWGNGenGain"},
            {0x70, "mmPowerMgrInfo"},
            {0x71, "mmPowerMgrConfig"},
            {0x73, "mmPowerMgrReset"},
            {0x74, "mmPowerMgrGain"}};
}

// Besides its blocks, this family names a module-level word at 0x06, between the header and the
// first block.
Names DdcNames()
{
    return {{0x00, "mmDdcHdr_CoresPresent"},  {0x01, "mmDdcHdr_CmdTrigger"},
            {0x02, "mmDdcHdr_CoreIndex"},     {0x03, "mmDdcHdr_ParentIndex"},
            {0x06, "mmDdcDecimation"},        {0x10, "mmDdcPeriphInfo"},
            {0x11, "mmDdcPeriphConfig"},      {0x13, "mmDdcPeriphReset"},
            {0x14, "mmDdcPeriphBypass"},      {0x15, "mmDdcPeriphSource"},
            {0x16, "mmDdcPeriphSpectralInv"}, {0x17, "mmDdcPeriphFilterSel1"},
            {0x18, "mmDdcPeriphFilterSel2"},  {0x20, "mmDdcTunerInfo"},
            {0x21, "mmDdcTunerConfig"},       {0x23, "mmDdcTunerReset"},
            {0x24, "mmDdcTunerFrequency"},    {0x25, "mmDdcTunerPhaseOfs"},
            {0x26, "mmDdcTunerNumFreq"},      {0x27, "mmDdcTunerProgEn"},
            {0x28, "mmDdcTunerSchAddr"},      {0x29, "mmDdcTunerSchData"},
            {0x2a, "mmDdcTunerSchDout"},      {0x60, "mmDdcCalibInfo"},
            {0x61, "mmDdcCalibConfig"},       {0x63, "mmDdcCalibReset"},
            {0x64, "mmDdcCalibOffset"},       {0x65, "mmDdcCalibGain"},
            {0x70, "mmDdcChannelizerInfo"},   {0x71, "mmDdcChannelizerConfig"},
            {0x73, "mmDdcChannelizerReset"},  {0x74, "mmDdcChannelizerScale"},
            {0xe0, "mmDdcVitaInfo"},          {0xe1, "mmDdcVitaConfig"},
            {0xe3, "mmDdcVitaReset"},         {0xe4, "mmDdcVitaEnable"},
            {0xe5, "mmDdcVitaSize"},          {0xe6, "mmDdcVitaSid"},
            {0xe8, "mmDdcVitaFrmMode "},      {0xe9, "mmDdcVitaFrmSize "},
            {0xea, "mmDdcVitaFrmCount"},      {0xeb, "mmDdcVitaFrmDelay"},
            {0xec, "mmDdcVitaFrmReEnable"},   {0xf0, "mmDdcDebugInfo"},
            {0xf1, "mmDdcDebugConfig"},       {0xf3, "mmDdcDebugReset"},
            {0xf4, "mmDdcDebugReg1"}};
}

// Index 0x06 has no entry here, unlike in the DDC table, so looking it up for family 3 gives an
// empty name and Flush logs no line for it.
Names DucNames()
{
    return {{0x00, "mmDucHdr_CoresPresent"},
            {0x01, "mmDucHdr_CmdTrigger"},
            {0x02, "mmDucHdr_CoreIndex"},
            {0x03, "mmDucHdr_ParentIndex"},
            {0x10, "mmDucPeriphInfo"},
            {0x11, "mmDucPeriphConfig"},
            {0x13, "mmDucPeriphReset"},
            {0x14, "mmDucPeriphBypass"},
            {0x15, "mmDucPeriphSource"},
            {0x16, "mmDucPeriphSpectralInv"},
            {0x17, "mmDucPeriphFilterSel1"},
            {0x18, "mmDucPeriphFilterSel2"},
            {0x1f, "mmDucPeriphInputStreamId"},
            {0x20, "mmDucTunerInfo"},
            {0x21, "mmDucTunerConfig"},
            {0x23, "mmDucTunerReset"},
            {0x24, "mmDucTunerFrequency"},
            {0x25, "mmDucTunerPhaseOfs"},
            {0x30, "mmDucPolyPhaseInfo"},
            {0x31, "mmDucPolyPhaseConfig"},
            {0x33, "mmDucPolyPhaseReset"},
            {0x34, "mmDucPolyPhaseCoeffs"},
            {0x35, "mmDucPolyPhaseBStart"},
            {0x40, "mmDucLowpassInfo"},
            {0x41, "mmDucLowpassConfig"},
            {0x43, "mmDucLowpassReset"},
            {0x44, "mmDucLowpassCicRate"},
            {0x45, "mmDucLowpassCicLsb"},
            {0x46, "mmDucLowpassCfirCoeff"},
            {0x47, "mmDucLowpassCfirBStart"},
            {0x48, "mmDucLowpassPfirCoeff"},
            {0x49, "mmDucLowpassPfirBStart"},
            {0x4a, "mmDucLowpassFir1Coeff"},
            {0x4b, "mmDucLowpassFir1BStart"},
            {0x4c, "mmDucLowpassFir2Coeff"},
            {0x4d, "mmDucLowpassFir2BStart"},
            {0xe0, "mmDucVitaInfo"},
            {0xe1, "mmDucVitaConfig"},
            {0xe3, "mmDucVitaReset"},
            {0xe4, "mmDucVitaEnable"},
            {0xe5, "mmDucVitaSize"},
            {0xe6, "mmDucVitaSid"},
            {0xf0, "mmDucDebugInfo"},
            {0xf1, "mmDucDebugConfig"},
            {0xf3, "mmDucDebugReset"},
            {0xf4, "mmDucDebugReg1"}};
}

// The numbering has gaps, such as 0x56 and 0x57. Registers there can still be written; they just
// leave no trace line.
Names SpectralNames()
{
    return {{0x00, "mmSaHdr_CoresPresent"},
            {0x01, "mmSaHdr_CmdTrigger"},
            {0x02, "mmSaHdr_CoreIndex"},
            {0x03, "mmSaHdr_ParentIndex"},
            {0x10, "mmSaPeriphInfo"},
            {0x11, "mmSaPeriphConfig"},
            {0x13, "mmSaPeriphReset"},
            {0x14, "mmSaPeriphBypass"},
            {0x15, "mmSaPeriphSource"},
            {0x16, "mmSaPeriphBypassWin"},
            {0x17, "mmSaPeriphOutputMode"},
            {0x20, "mmSaMultiBufInfo"},
            {0x21, "mmSaMultiBufConfig"},
            {0x23, "mmSaMultiBufReset"},
            {0x24, "mmSaMultiBufWinSize"},
            {0x25, "mmSaMultiBufDelay"},
            {0x30, "mmSaWindowingInfo"},
            {0x31, "mmSaWindowingConfig"},
            {0x33, "mmSaWindowingReset"},
            {0x34, "mmSaWindowingCoeffAddr"},
            {0x35, "mmSaWindowingCoeffData"},
            {0x40, "mmSaFftInfo"},
            {0x41, "mmSaFftConfig"},
            {0x43, "mmSaFftReset"},
            {0x50, "mmSaPostProcInfo"},
            {0x51, "mmSaPostProcConfig"},
            {0x53, "mmSaPostProcReset"},
            {0x54, "mmSaPostProcTrigMode"},
            {0x55, "mmSaPostProcSingleTrig"},
            {0x58, "mmSaPostProcProgEn"},
            {0x5b, "mmSaPostProcDataReadback"},
            {0x5c, "mmSaPostProcFasdCoeff"},
            {0xe0, "mmSaVitaInfo"},
            {0xe1, "mmSaVitaConfig"},
            {0xe3, "mmSaVitaReset"},
            {0xe4, "mmSaVitaEnable"},
            {0xe5, "mmSaVitaSize"},
            {0xe6, "mmSaVitaSid"},
            {0xf0, "mmSaDebugInfo"},
            {0xf1, "mmSaDebugConfig"},
            {0xf3, "mmSaDebugReset"},
            {0xf4, "mmSaDebugReg1"}};
}

// Families 5 to 7 name only their framer and debug blocks.
Names FramerNames(const std::string& prefix)
{
    // The prefix is all that differs between the three families: "mmBf" turns the entry at 0xe4
    // into "mmBfVitaEnable".
    return {{0xe0, prefix + "VitaInfo"},   {0xe1, prefix + "VitaConfig"},
            {0xe3, prefix + "VitaReset"},  {0xe4, prefix + "VitaEnable"},
            {0xe5, prefix + "VitaSize"},   {0xe6, prefix + "VitaSid"},
            {0xf0, prefix + "DebugInfo"},  {0xf1, prefix + "DebugConfig"},
            {0xf3, prefix + "DebugReset"}, {0xf4, prefix + "DebugReg1"}};
}

} // namespace

// The keys are the family numbers that registers pass to Name(), so a new family needs an entry
// here before its writes can be traced by name.
CommonShadowRegister::RegisterNameTable::RegisterNameTable()
    : m_families{{0, ProjectNames()},       {1, CommonNames()},       {2, DdcNames()},
                 {3, DucNames()},           {4, SpectralNames()},     {5, FramerNames("mmBf")},
                 {6, FramerNames("mmPsk")}, {7, FramerNames("mmFsk")}}
{
}

const CommonShadowRegister::RegisterNameTable& CommonShadowRegister::RegisterNameTable::Instance()
{
    // Built on the first call and shared from then on. The language makes this initialization
    // thread-safe, and a register constructed during static start-up still finds the table
    // complete.
    static const RegisterNameTable table;
    return table;
}

// The two kinds of miss differ. An unknown family gives a fixed, non-empty text, so Flush still
// logs the write; a known family without that index gives an empty string, which Flush takes as a
// sign to log nothing. Family 2 with 0x24 gives "mmDdcTunerFrequency", while family 2 with 0x05
// gives "".
std::string CommonShadowRegister::RegisterNameTable::Name(int family, std::uint32_t index) const
{
    const auto names = m_families.find(family);
    if (names == m_families.end())
        return "no wish.";
    const auto name = names->second.find(static_cast<int>(index));
    return name == names->second.end() ? std::string() : name->second;
}

// Sums over the families: 2 + 37 + 47 + 46 + 42 and three times 10 make 204.
std::size_t CommonShadowRegister::RegisterNameTable::Entries() const
{
    std::size_t n = 0;
    for (const auto& family : m_families)
        n += family.second.size();
    return n;
}

CommonShadowRegister::CommonShadowRegister(Corvane::IAddressingSpace& window, std::uint32_t index,
                                           int family, bool deferred)
    : ShadowRegister(window, index, 0), m_traceIndex(static_cast<int>(index)),
      m_names(RegisterNameTable::Instance()), m_family(family), m_deferred(deferred)
{
    // Runs for every register constructed, so a verbosity chosen earlier is replaced by 5 when
    // another register is created.
    Corvane::SetTraceVerbosity(5);
}

std::string CommonShadowRegister::RegisterName() const
{
    return m_names.Name(m_family, static_cast<std::uint32_t>(m_traceIndex));
}

// Tracing never decides whether the value is written: an unnamed register or an inactive log skips
// only the line.
void CommonShadowRegister::Flush()
{
    // The line is formatted only when the verbosity lets it through.
    const std::string name = m_log.IsActive() ? RegisterName() : std::string();
    if (!name.empty()) {
        std::ostringstream line;
        // `hex` persists, so it covers both index and value: 0x1f written to index 0x24 of family
        // 2 reads "Reg[0x24] = 0x1f  (mmDdcTunerFrequency)".
        line << "Reg[0x" << std::hex << m_traceIndex << "] = 0x" << m_shadow << "  (" << name
             << ")";
        m_log.Log(line.str());
    }
    // A deferred register is traced here like the others, but its value stays in the shadow and
    // this call doesn't touch the hardware.
    if (!m_deferred)
        WriteHardware(m_shadow);
}

namespace Corvane {

LumoDspMemoryExtension::LumoDspMemoryExtension(IAddressingSpace& logic)
{
    // All windows sit on the same underlying space and differ only in their offset.
    for (std::uint32_t n = 0; n < DspLayout::Windows; ++n)
        m_windows[n] = std::make_unique<WishboneBusSpace>(
            logic, static_cast<std::int32_t>(DspLayout::WindowOffset(n)));
}

LumoDspMemoryExtension::~LumoDspMemoryExtension()
{
    // Last created, first released. The counter is a signed int because an unsigned one would
    // never fall below zero and the loop wouldn't end.
    for (int n = DspLayout::Windows - 1; n >= 0; --n)
        m_windows[n].reset();
}

} // namespace Corvane
