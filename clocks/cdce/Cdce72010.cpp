/*
 * Plans the dividers of a VCXO-based clock chip and moves them to the chip through a data
 * register. Setters change fields of an image in memory; WriteDataRegisters sends the whole image.
 * In frequency mode the plan chooses M, R, N, FB and X, offers them to listeners, tunes the VCXO
 * and only then stores them, after which PlanOutputs gives each used output its divider. Divider
 * mode skips the loop and divides the input directly. Initialize starts from the chip's own
 * registers, while Reapply replans on the image already held.
 */
#include "clocks/cdce/Cdce72010.h"

#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace Corvane {

namespace {

// x to the nearest integer, a fraction of exactly 0.5 going down; -1 when x does not fit an int.
long long RoundHalfDown(double x)
{
    // The range test comes before the cast, since converting an out-of-range or NaN double to an
    // integer is undefined. Callers see -1 and treat it as no usable count.
    if (!std::isfinite(x) || x < 0.0 || x >= std::numeric_limits<int>::max())
        return -1;
    const double whole = std::floor(x);
    // 2.5 leaves a remainder of exactly 0.5 and gives 2, while 2.6 gives 3.
    return static_cast<long long>(whole) + (x - whole > 0.5 ? 1 : 0);
}

using L = Cdce72010Layout;

unsigned DividerRegister(unsigned output)
{
    return L::DividerRegister(output);
}

} // namespace

// Control and status are two views of the same index. The remembered output types start as
// OutputOff, so enabling an output leaves it off until a type has been set with remember.
Cdce72010::Cdce72010(IAddressingSpace& space, const RegisterIndexes& indexes)
    : PllTimebaseDevice(2, OutputCount),
      m_control(space, static_cast<std::uint32_t>(indexes.control)),
      m_status(space, static_cast<std::uint32_t>(indexes.control)),
      m_data(space, static_cast<std::uint32_t>(indexes.data))
{
    m_outputMaxima.fill(1.5e9f);
    m_types.fill(OutputOff);
}

Cdce72010::~Cdce72010() = default;

// --- image ---

void Cdce72010::SetField(unsigned reg, int shift, int width, std::uint32_t value)
{
    if (reg >= RegisterCount)
        return;
    const std::uint32_t mask = BitField{0, width}.Mask();
    // Clamping keeps an oversized value from spilling into neighbouring fields: 5 for a two-bit
    // field is stored as 3.
    if (value > mask) {
        m_log.Log("Cdce72010::value " + std::to_string(value) + " for register " +
                  std::to_string(reg) + " clamped to " + std::to_string(mask));
        value = mask;
    }
    m_image[reg] = (m_image[reg] & ~(mask << shift)) | value << shift;
}

std::uint32_t Cdce72010::Field(unsigned reg, int shift, int width) const
{
    return reg < RegisterCount ? BitField{shift, width}.Get(m_image[reg]) : 0;
}

void Cdce72010::SetM(int m)
{
    // The counter field holds M - 1, so M = 1 is stored as 0. Zero and negative values are raised
    // to 1 first, which keeps the subtraction from wrapping. SetN does the same.
    SetField(L::M, static_cast<std::uint32_t>(std::max(m, 1) - 1));
}

void Cdce72010::SetN(int n)
{
    SetField(L::N, static_cast<std::uint32_t>(std::max(n, 1) - 1));
}

void Cdce72010::SetR(int r)
{
    // The divide-by-2 setting exists twice in the registers and both copies must agree. Any r
    // other than 2 means divide by 1; R() reads back only the first copy.
    const std::uint32_t both = r == 2 ? 1 : 0;
    SetField(L::RDivideBy2, both);
    SetField(L::RDivideBy2Twin, both);
}

void Cdce72010::SetFB(int fb)
{
    // A divider without a code leaves the field as it was.
    if (fb > 0 && CdceConversion::IsValidDivider(static_cast<unsigned>(fb)))
        SetField(L::FeedbackDivider, CodeForDivider(static_cast<unsigned>(fb)));
}

void Cdce72010::SetX(int x)
{
    SetField(L::FeedbackDoubler, x == 2);
}

int Cdce72010::M() const
{
    return static_cast<int>(Field(L::M)) + 1;
}

int Cdce72010::N() const
{
    return static_cast<int>(Field(L::N)) + 1;
}

int Cdce72010::R() const
{
    return Field(L::RDivideBy2) ? 2 : 1;
}

int Cdce72010::FB() const
{
    return static_cast<int>(DividerForCode(Field(L::FeedbackDivider)));
}

int Cdce72010::X() const
{
    return Field(L::FeedbackDoubler) ? 2 : 1;
}

void Cdce72010::SetOutputType(unsigned output, std::uint32_t type, bool remember)
{
    if (output >= OutputCount)
        return;
    // Switching off through ApplyOutputEnable passes remember as false, so the type chosen earlier
    // survives and is restored when the output is enabled again.
    if (remember)
        m_types[output] = type;
    SetField(output, L::OutputType, type);
    SetDividerEnable(output, type != OutputOff);
}

void Cdce72010::SetDividerEnable(unsigned output, bool on)
{
    if (L::HasOwnDivider(output))
        SetField(output, L::DividerEnable, on);
}

void Cdce72010::SetOutputFlag(unsigned output, bool on)
{
    if (output < OutputCount)
        SetField(output, L::OutputFlag, on);
}

void Cdce72010::SetOutputPhase(unsigned output, unsigned divider, unsigned index)
{
    if (L::HasOwnDivider(output) && CdceConversion::IsValidDivider(divider))
        SetField(output, L::Phase, DividerStage(divider, index));
}

unsigned Cdce72010::DividerOf(unsigned output) const
{
    // Reads the register that DividerRegister names for the output, whereas SetDividerHdw writes
    // only outputs with a divider of their own. An output number out of range counts as undivided.
    return output < OutputCount ? DividerForCode(Field(DividerRegister(output), L::DividerCode))
                                : 1;
}

bool Cdce72010::DividerEnabledOf(unsigned output) const
{
    return output < OutputCount && Field(DividerRegister(output), L::DividerEnable) != 0;
}

void Cdce72010::SetOutputMaximum(unsigned output, float hz)
{
    if (output < OutputCount)
        m_outputMaxima[output] = hz;
}

void Cdce72010::SetRegister1Flags(bool a, bool b, bool c, bool d, bool e)
{
    // The second of the six consecutive bits is always set, so argument b lands on the third bit,
    // not the second.
    const bool flags[] = {a, true, b, c, d, e};
    int bit = L::Register1FirstFlag;
    for (bool flag : flags)
        SetField(L::Register1Flags, Bit(bit++), flag);
}

void Cdce72010::SetRegister8Flags(bool a, bool b, bool c, bool d)
{
    const bool flags[] = {a, b, c, d};
    int bit = L::Register8FirstFlag;
    for (bool flag : flags)
        SetField(L::Register8Flags, Bit(bit++), flag);
}

void Cdce72010::SetRegister9Flags(bool a, bool b)
{
    SetField(L::Register9FlagA, a);
    SetField(L::Register9FlagB, b);
}

void Cdce72010::SelectReference(int n)
{
    // A selector outside 1 to 3 is stored as 0. The timebase has two inputs: selector 2 maps to
    // its input 1, every other selector to input 0.
    const bool known = n >= 1 && n <= 3;
    SetField(L::ReferenceSelect, known ? static_cast<std::uint32_t>(n) : 0);
    PllTimebaseDevice::SetReferenceSource(n == 2 ? 1 : 0);
}

void Cdce72010::SetAlternateMode(bool on)
{
    // The alternate mode is the opposite of frequency mode, so the VCXO mode and the timebase's
    // frequency mode are both set to the inverse of the flag.
    m_alternate = on;
    SetField(L::AlternateBit, on);
    Vcxo().SetMode(!on);
    SetFrequencyMode(!on);
    SetField(L::DividerMode, on ? L::DividerModeOn : 0);
}

// --- chip access ---

void Cdce72010::Write(std::uint8_t reg, std::uint32_t value)
{
    m_log.Log("Cdce72010::Write 0x" + Hex(value) + " to reg " + Hex(reg));
    // The register number shares the word with the data. Whatever the value holds in those bits is
    // replaced, so an image word read from another register still goes to reg.
    m_data.Write((value & ~L::RegisterNumber.Mask()) | L::RegisterNumber.Put(reg));
    TimeSource().SleepMs(1);
}

std::uint32_t Cdce72010::Read(std::uint8_t reg)
{
    // A read takes two steps: a write of the read command carrying the wanted register, then a
    // read of the data register once the pause has passed.
    Write(ReadCommand, L::ReadSelect.Put(reg));
    TimeSource().SleepMs(1);
    const std::uint32_t value = m_data.Read();
    m_log.Log("Cdce72010::Read 0x" + Hex(value) + " from reg " + Hex(reg));
    return value;
}

void Cdce72010::ReadAllRegisters()
{
    // Overwrites the image, so field changes not yet written to the chip are lost.
    for (std::uint8_t i = 0; i < RegisterCount; ++i)
        m_image[i] = Read(i);
}

void Cdce72010::WriteDataRegisters()
{
    TraceScope scope(m_log, "Cdce72010::WriteDataRegisters()");
    for (std::uint8_t i = 0; i < RegisterCount; ++i)
        Write(i, m_image[i]);
}

void Cdce72010::EnableHook(const bool& enabled)
{
    m_control.SetBit(L::EnableBit, enabled);
    TimeSource().SleepMs(10);
}

void Cdce72010::Enable(bool on)
{
    // A repeated call does nothing. On a real switch-on the enable line is driven first, with its
    // 10 ms pause, because Initialize begins by reading the chip's registers.
    if (on == m_enabled)
        return;
    m_enabled = on;
    EnableHook(m_enabled);
    if (on) {
        Initialize();
        Reapply();
    }
}

bool Cdce72010::PllLocked()
{
    return m_status.TestBit(LockedBit);
}

// --- timebase ---

void Cdce72010::SetDividerHdw(unsigned output, std::uint32_t divider)
{
    // Changes the image only; an output without its own divider or a divider without a code is
    // ignored.
    if (L::HasOwnDivider(output) && CdceConversion::IsValidDivider(divider))
        SetField(output, L::DividerCode, CodeForDivider(divider));
}

bool Cdce72010::IsValidDivider(unsigned, std::uint32_t divider)
{
    // The qualified name is needed: unqualified, it would find this class's own two-argument
    // override.
    return CdceConversion::IsValidDivider(divider);
}

void Cdce72010::FindDividers(unsigned, float ratio, std::uint32_t& lower, std::uint32_t& upper)
{
    unsigned below = 0, above = 0;
    SplitDivider(ratio, below, above);
    lower = below;
    upper = above;
}

void Cdce72010::ApplyOutputEnable(unsigned output, bool enabled)
{
    if (output >= OutputCount)
        return;
    if (enabled)
        SetOutputType(output, m_types[output], true);
    else
        SetOutputType(output, OutputOff, false);
}

void Cdce72010::Initialize()
{
    m_control.SetBit(L::ControlBit5, true);
    m_control.SetBit(L::ControlBit2, true);
    m_control.SetBit(L::ControlBit1, true);
    // Reading first means that bits nothing below sets keep the value the chip held. The control
    // lines are raised before this access, and the registers are written last, once the plan is
    // complete.
    ReadAllRegisters();
    SetRegister11Bit7(false);
    ApplyDefaults();
    BeforeUpdate();
    Update();
    AfterUpdate();
    WriteDataRegisters();
}

void Cdce72010::Reapply()
{
    // Does not read the chip: the image is replanned, the control word is flushed, then all
    // registers are written again.
    BeforeReapply();
    BeforeUpdate();
    Update();
    AfterUpdate();
    m_control.Flush();
    WriteDataRegisters();
}

// --- planning ---

void Cdce72010::Refuse(const std::string& why)
{
    m_log.Log("Cdce72010::" + why + ", plan kept");
}

void Cdce72010::TracePlan(int m, int r, int n, int fb, int x)
{
    m_log.LogInt("Cdce72010::M = ", m, 10);
    m_log.LogInt("Cdce72010::R = ", r, 10);
    m_log.LogInt("Cdce72010::N = ", n, 10);
    m_log.LogInt("Cdce72010::FB = ", fb, 10);
    m_log.LogInt("Cdce72010::X = ", x, 10);
}

int Cdce72010::ShiftFactor(int fb, int n) const
{
    // Finds a factor that can move from N to FB with N * FB unchanged: it must divide n exactly,
    // and the enlarged FB must have a code. The first match in the order of Factors() wins. The
    // fallback of 2 keeps FB growing, so the callers' loops make progress.
    for (unsigned p : Factors()) {
        const int f = static_cast<int>(p);
        if (n % f == 0 && fb > 0 && CdceConversion::IsValidDivider(static_cast<unsigned>(fb) * p))
            return f;
    }
    return 2;
}

// Works on local values up to the last step, so each early return leaves the image with the plan
// it had. The VCO frequency obeys fin / (R * M) = vco / (FB * N * X), and the steps below choose
// the two sides so that both meet near the phase-detector frequency.
void Cdce72010::FrequencyModeUpdate()
{
    const double fin = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    const double fout = Rate();
    if (fin == 0.0 || fout == 0.0)
        return;
    const double pfd = PfdFrequency();
    IVcxoControl& vcxo = Vcxo();
    // The outputs are the VCXO divided: one at no known frequency, which said so, is not asked.
    if (!vcxo.FrequencyKnown()) {
        ReportUnfed();
        return;
    }
    if (!(pfd > 0.0)) {
        Refuse("no phase-detector frequency");
        return;
    }

    const double ratio = fin / pfd;
    int r = 1;
    double mWhole = ratio;
    // R halves the reference when it is too fast for the counter input or when M alone could not
    // hold the ratio: a ratio of 20000 becomes R = 2 and M = 10000.
    if (fin > MaxFeedbackInput || ratio > MaxCounter) {
        r = 2;
        mWhole = ratio * 0.5;
    }
    // M has 14 bits: a larger one would be clamped while the plan went on with it.
    if (!(mWhole >= 1.0 && mWhole <= MaxCounter)) {
        Refuse("reference divider out of range");
        return;
    }
    int m = static_cast<int>(mWhole);

    // For outputs below the enabled-divider limit the VCXO is kept below that limit too, because
    // PlanOutputs switches off dividers other than 1 when the VCXO runs faster.
    const double limit = fout < MaxEnabledDividerInput
                             ? std::min(MaxEnabledDividerInput, vcxo.MaxFrequency())
                             : vcxo.MaxFrequency();
    double vco = 0.0;
    unsigned d = 0;
    const auto& listed = ListedDividers();
    // Searches from the end of the list; the first divider that puts the VCXO in its range is
    // taken.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        const double u = fout * *it;
        if (u < limit && vcxo.IsValidFrequency(u)) {
            d = *it;
            vco = u;
            break;
        }
    }
    if (d == 0) {
        // No listed divider fits, so the VCXO goes to the valid frequency nearest by its own clamp
        // and the quotient is truncated: 491.52 MHz for a 200 MHz output gives 2.4576, hence 2.
        // The bounds guard the cast, and a quotient below 1 becomes 1.
        vco = vcxo.ClampFrequency(fout);
        const double q = vco / fout;
        d = q >= 1.0 && q < 4294967295.0 ? static_cast<unsigned>(q) : 1;
    }

    // The feedback divider starts equal to the output divider. With the VCXO at 491.52 MHz, d = 4
    // and 30.72 kHz at the phase detector, N is 4000 and FB is 4, a product of 16000.
    const long long n0 = RoundHalfDown(vco / d / pfd);
    if (n0 < 1) {
        Refuse("feedback counter out of range");
        return;
    }
    int n = static_cast<int>(n0);
    int fb = static_cast<int>(d);
    m_log.LogInt("Initial N=", n, 10);
    m_log.LogInt("Initial FB=", fb, 10);

    // Moves factors from N to FB until N fits its counter. Leaving at FB 41 or more bounds the
    // growth of FB, and the test after the loop refuses a plan whose N is still too large.
    while (n > MaxCounter) {
        const int p = ShiftFactor(fb, n);
        m_log.LogInt("N too big, Shift X Factor=", p, 10);
        n /= p;
        fb *= p;
        if (fb >= 41)
            break;
    }
    if (n > MaxCounter) {
        m_log.LogInt("Cdce72010::N above 16384 after the shifts, plan refused; N = ", n, 10);
        return;
    }
    // FB's output feeds the N counter, which has the same input limit as the reference, so FB
    // grows until vco / fb is within it.
    while (vco / fb > MaxFeedbackInput) {
        const int p = ShiftFactor(fb, n);
        m_log.LogInt("N infreq too fast, Shift X Factor=", p, 10);
        n /= p;
        fb *= p;
    }
    // FB must be at least 6. In the example above a factor of 2 turns N 4000 and FB 4 into 2000
    // and 8, still 16000.
    while (fb < 6) {
        const int p = ShiftFactor(fb, n);
        m_log.LogInt("FB too low, Shift X Factor=", p, 10);
        n /= p;
        fb *= p;
    }
    int x = 1;

    TracePlan(m, r, n, fb, x);
    m_log.LogDouble("VcoFreq = ", fin * (static_cast<double>(n) * fb) / (r * m));
    m_log.Log("Pll Tuning Event");
    if (OnPllTuning.IsConnected()) {
        CdcePllTuningEvent event(m, r, n, fb, x);
        OnPllTuning.Fire(event);
    }
    m_log.Log("Final Values");
    TracePlan(m, r, n, fb, x);

    // Checked after the event because a listener may have changed the values, and because the
    // shifts above can reduce N. R and M are divisors in the next step.
    if (r * m == 0 || n < 1 || fb < 1 || x < 1) {
        Refuse("zero divider from the tuning event");
        return;
    }
    // Recomputed from the final dividers, so it includes rounding and listener changes. With fin
    // 30.72 MHz, M 1000, R 1, N 2000, FB 8 and X 1 it gives 491.52 MHz. The casts keep the
    // products out of integer arithmetic.
    const double vcoFinal = static_cast<double>(fb) * n * x * fin / (static_cast<double>(r) * m);
    vcxo.SetVcoFrequency(vcoFinal);
    // The VCXO still runs at the earlier plan's frequency: so does this chip's plan.
    if (!vcxo.LastTuningTaken()) {
        Refuse("VCXO not tuned");
        return;
    }
    SetM(m);
    SetR(r);
    SetN(n);
    SetFB(fb);
    SetX(x);
    PlanOutputs(vcoFinal, d);
}

// Shared by the frequency, divider and manual paths; vco is whatever feeds the output dividers,
// which in divider mode is the input itself.
void Cdce72010::PlanOutputs(double vco, unsigned activeDivider)
{
    for (unsigned i = 0; i < OutputCount; ++i) {
        if (!OutputUsed(i)) {
            SetActualFrequency(i, 0.0);
            continue;
        }
        unsigned div = activeDivider;
        // The active output, and outputs with no frequency requested, take the divider the plan
        // was built on; the others get their own.
        if (i != ActiveOutput() && OutputFrequency(i) != 0.0) {
            const auto r = static_cast<float>(vco / OutputFrequency(i));
            std::uint32_t below = 0, above = 0;
            FindDividers(i, r, below, above);
            const double g = vco / r;
            // Compares the resulting frequencies, not the dividers. For vco 1000 and a wanted 300,
            // dividers 3 and 4 give 333.3 and 250, so 3 is nearer. A tie, or no lower divider,
            // takes the upper one.
            div = below != 0 && std::fabs(vco / below - g) < std::fabs(g - vco / above) ? below
                                                                                        : above;
        }
        // With no divider found, or an output above its maximum, the next listed divider from vco
        // / maximum is used instead.
        if (div == 0 || vco / div > m_outputMaxima[i])
            SetDivider(i, NextListedDivider(static_cast<float>(vco / m_outputMaxima[i])));
        else
            SetDivider(i, div);
        // The reported frequency is based on the divider read back after SetDivider, not on the
        // one requested.
        const std::uint32_t stored = Divider(i);
        if (stored != 0)
            SetActualFrequency(i, vco / stored);
        // Above the limit only a divider of 1 stays enabled; otherwise the output's divider is
        // switched off and its frequency reported as 0.
        if (vco <= MaxEnabledDividerInput || stored == 1) {
            SetDividerEnable(i, true);
        } else {
            SetDividerEnable(i, false);
            SetActualFrequency(i, 0.0);
        }
    }
}

void Cdce72010::DividerModeUpdate()
{
    const double fin = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    const double fout = Rate();
    if (fin == 0.0 || fout == 0.0)
        return;
    // 100 MHz in and 40 MHz wanted is a ratio of 2.5, which rounds down to 2. A ratio that rounds
    // to 0, or one outside the int range, gives divider 1.
    const long long q = RoundHalfDown(fin / fout);
    PlanOutputs(fin, q < 1 ? 1u : static_cast<unsigned>(q));
}

// Applies dividers given by the caller with R and X fixed at 1. Unlike the planned path it fires
// no tuning event and does not tune the VCXO, and it writes the registers at once.
void Cdce72010::SetPllManual(int m, int n, int fb, unsigned outputDivider)
{
    if (m < 1) {
        Refuse("reference divider 0");
        return;
    }
    SetM(m);
    SetR(1);
    SetN(n);
    SetFB(fb);
    SetX(1);
    const double fin = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    PlanOutputs(static_cast<double>(n) * fb * fin / m, outputDivider);
    WriteDataRegisters();
}

void Cdce72010::ReadPllState(PllState& state)
{
    // Replaces the image with the chip's registers, so the state shows what the chip holds. The
    // reference frequency is the configured one, not a measurement.
    ReadAllRegisters();
    state.M = M();
    state.R = R();
    state.N = N();
    state.FB = FB();
    state.X = X();
    state.ReferenceFrequency = InputFrequency(static_cast<unsigned>(ReferenceSource()));
    // M() is at least 1 and R() is 1 or 2, so the divisor cannot be zero.
    state.VcoFrequency = state.ReferenceFrequency * state.FB * state.N * state.X /
                         (static_cast<double>(state.R) * state.M);
    const std::uint32_t d = Divider(ActiveOutput());
    state.OutputFrequency = d != 0 ? state.VcoFrequency / d : 0.0;
}

} // namespace Corvane
