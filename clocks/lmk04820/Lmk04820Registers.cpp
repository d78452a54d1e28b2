/*
 * Programs a clock chip over SPI from an in-memory image of its registers. Setters change fields
 * of the image, and the image reaches the chip either one register at a time or in the full pass
 * of WriteDataRegisters. Initialize and Reapply set the order: reset, read back when needed, plan
 * through the Update hooks, write, then synchronise the outputs. The flags m_imageRead and
 * m_writeFailed are shared by all of these steps: a failed transfer inside a programming pass
 * clears the first, and image writes then stop until the chip has been reset and read again.
 */
#include "clocks/lmk04820/Lmk04820.h"

#include "device/BitManipulator.h"
#include "support/StringUtils.h"
#include "support/TimeSource.h"

#include <cstdio>

namespace Corvane {

namespace {

using L = Lmk04820Layout;

// Outputs 2p and 2p+1 share the register block of pair p, so outputs 4 and 5 both map to pair 2.
// Which of the two is meant is settled by the field chosen, not by the address.
constexpr std::uint32_t Pair(std::uint32_t base, unsigned output)
{
    return L::PairRegister(base, output / 2);
}

bool IsOutput(unsigned output)
{
    return output < L::Outputs;
}
bool IsEven(unsigned output)
{
    return IsOutput(output) && output % 2 == 0;
}
bool IsOdd(unsigned output)
{
    return IsOutput(output) && output % 2 == 1;
}

// A key that is not in the table yields the caller's fallback instead of an error, so a wrong
// value is not noticed here. Check with the matching IsValid method first where that matters.
template <class Map> std::uint32_t Lookup(const Map& map, std::uint32_t key, std::uint32_t missing)
{
    const auto it = map.find(key);
    return it == map.end() ? missing : it->second;
}

} // namespace

// Fills the lookup tables between divider values and register codes. The prescaler codes equal
// their values except for 8, which is stored as 0. The output-side divider tables are plain copies
// of the prescaler tables, so a change to one set changes both.
void Lmk04820::BuildValueTables()
{
    m_prescalers = {2, 3, 4, 5, 6, 7, 8};
    m_prescalerCodes = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 0}};
    // The map is filled by key, and the clears here and below let the tables be rebuilt. Without
    // them a second call would append every VCO1 divider to the vector again.
    m_codePrescalers.clear();
    for (std::uint32_t code = 0; code < 8; ++code)
        m_codePrescalers[code] = L::Pll2PrescalerOfCode(code);
    m_dividerCodes = m_prescalerCodes;
    m_codeDividers = m_codePrescalers;
    m_vco1Dividers.clear();
    m_vco1DividerCodes.clear();
    // The divider values run upwards without gaps from MinVco1Divider, and the position in the
    // layout's array selects the code. An entry inserted in the middle of that array would shift
    // every later divider.
    for (std::uint32_t i = 0; i < std::size(L::Vco1DividerCodes); ++i) {
        m_vco1Dividers.push_back(L::MinVco1Divider + i);
        m_vco1DividerCodes[L::MinVco1Divider + i] = L::Vco1DividerCodes[i];
    }
    m_vco1DividersDescending.assign(m_vco1Dividers.rbegin(), m_vco1Dividers.rend());
}

bool Lmk04820::IsValidPrescaler(std::uint32_t p) const
{
    return m_prescalerCodes.count(p) != 0;
}
// An unlisted value gives 0, which is also the code of 8, so the result alone cannot tell a valid
// 8 from a bad input.
std::uint32_t Lmk04820::PrescalerCode(std::uint32_t p) const
{
    return Lookup(m_prescalerCodes, p, 0);
}
std::uint32_t Lmk04820::PrescalerOfCode(std::uint32_t code) const
{
    return Lookup(m_codePrescalers, code, 1);
}
bool Lmk04820::IsValidDividerValue(std::uint32_t value) const
{
    return m_dividerCodes.count(value) != 0;
}
std::uint32_t Lmk04820::DividerCode(std::uint32_t value) const
{
    return Lookup(m_dividerCodes, value, 0);
}
std::uint32_t Lmk04820::DividerOfCode(std::uint32_t code) const
{
    return Lookup(m_codeDividers, code, 1);
}
bool Lmk04820::IsValidVco1Divider(std::uint32_t divider) const
{
    return m_vco1DividerCodes.count(divider) != 0;
}
std::uint32_t Lmk04820::Vco1DividerCode(std::uint32_t divider) const
{
    return Lookup(m_vco1DividerCodes, divider, 0);
}

// Values 1 to 31 are their own code and 32 is stored as 0. Anything else, such as 0 or 40, falls
// back to code 1, which is divide by one.
std::uint32_t Lmk04820::DeviceClockDividerCode(std::uint32_t d)
{
    if (d >= 1 && d <= 31)
        return d;
    return d == 32 ? 0 : 1;
}
std::uint32_t Lmk04820::DeviceClockDividerOfCode(std::uint32_t code)
{
    return L::DeviceClockDividerOfCode(code);
}
// The upper limit 8191 is the largest 13-bit number. Out-of-range values are pulled to the nearest
// limit without a message: 5 becomes 8 and 10000 becomes 8191.
std::uint32_t Lmk04820::ClampSysrefDivider(std::uint32_t d)
{
    return d < 8 ? 8 : d > 8191 ? 8191 : d;
}
// Counts of 16 and above are stored as 0, and 1 is raised to 2. The rest pass unchanged, so 7
// gives 7, and a count of 0 gives the same code as 16.
std::uint32_t Lmk04820::DigitalDelayCountCode(std::uint32_t count)
{
    if (count >= 16)
        return 0;
    return count == 1 ? 2 : count;
}
// The code is one less than the cycle count and stops at 10: 2 cycles give 1, 11 give 10, and 20
// also give 10. Fewer than 2 cycles give 0.
std::uint32_t Lmk04820::SysrefDigitalDelayCode(std::uint32_t cycles)
{
    if (cycles < 2)
        return 0;
    return cycles <= 11 ? cycles - 1 : 10;
}

// --- image ---

void Lmk04820::SetImageWord(std::uint32_t address, std::uint32_t word)
{
    if (address < m_image.size())
        m_image[address] = word;
}

// An address beyond the image reads as 0 and SetImageWord ignores it, so callers need no bounds
// check, but a mistaken address shows up only as a missing effect.
std::uint32_t Lmk04820::ImageWord(std::uint32_t address) const
{
    return address < m_image.size() ? m_image[address] : 0;
}

std::uint32_t Lmk04820::ProductId() const
{
    return ImageWord(L::ProductHigh) << 8 | ImageWord(L::ProductLow);
}

std::uint32_t Lmk04820::VendorId() const
{
    return ImageWord(L::VendorHigh) << 8 | ImageWord(L::VendorLow);
}

void Lmk04820::SetBit(std::uint32_t address, int bit, bool on)
{
    if (address < m_image.size())
        PtrBitManipulator(&m_image[address]).SetBit(bit, on);
}

// Changes the image only. The bits outside the field are kept, which matters because many
// registers hold fields owned by different setters.
void Lmk04820::SetField(std::uint32_t address, int shift, int width, std::uint32_t value)
{
    if (address < m_image.size())
        PtrBitManipulator(&m_image[address]).SetField(shift, width, value);
}

std::uint32_t Lmk04820::Field(std::uint32_t address, int shift, int width) const
{
    return (ImageWord(address) >> shift) & IBitManipulator::FieldMask(width);
}

// The field has already been changed in the image when this is called. Passing false lets several
// fields of one register be gathered, and the next write of that register carries them all in one
// transfer.
void Lmk04820::WriteIf(std::uint32_t address, bool write)
{
    if (write)
        WriteImageRegister(address);
}

// The gate for writes that come from the image. It is silent after a failed write, so one failure
// does not fill the log with a message for every register that follows.
bool Lmk04820::Programmable(const std::string& what)
{
    // A word of an image never read back holds the planner's guesses beside the field set.
    if (m_imageRead)
        return true;
    // A write not taken was said when it failed; what follows it in the operation is not.
    if (!m_writeFailed)
        m_log.Log("Lmk04820 " + what + " not written: the chip was never read");
    return false;
}

void Lmk04820::WriteImageRegister(std::uint32_t address)
{
    if (Programmable("register 0x" + Hex(address)))
        (void)Program(address, ImageWord(address));
}

// Used where a failed write leaves the chip with an incomplete plan. TryWriteRegister alone
// reports the failure but leaves the driver's state untouched.
bool Lmk04820::Program(std::uint32_t address, std::uint32_t value)
{
    if (TryWriteRegister(address, value))
        return true;
    Unprogrammed();
    return false;
}

// Clearing m_imageRead is what stops the rest of a running sequence: each later WriteImageRegister
// finds the gate closed and returns without a transfer.
void Lmk04820::Unprogrammed()
{
    // The chip holds part of a plan: the image no longer tells what it holds, no output is known
    // to run and nothing is synchronised until the next Initialize or Reapply reads it anew.
    m_writeFailed = true;
    m_imageRead = false;
    SetSynced(false);
    for (unsigned o = 0; o < L::Outputs; ++o)
        SetActualFrequency(o, 0.0);
}

// The lowest word takes the whole value, the middle word of a three-word value the value
// shifted by 8, the top word only its field; joined with OR they give the value back.
void Lmk04820::SetSplit(std::uint32_t top, int topWidth, int words, std::uint32_t value, int width)
{
    value &= IBitManipulator::FieldMask(width);
    const std::uint32_t low = top + static_cast<std::uint32_t>(words) - 1;
    SetImageWord(low, value);
    if (words == 3)
        SetImageWord(top + 1, value >> 8);
    SetField(top, 0, topWidth, value >> (8 * (words - 1)));
}

// The words overlap after SetSplit, since the low word may hold the whole value. OR is therefore
// required: for 0x12345 the parts 0x12345, 0x12300 and 0x10000 join to 0x12345, while adding them
// would count bits twice.
std::uint32_t Lmk04820::Split(std::uint32_t top, int words) const
{
    const std::uint32_t low = top + static_cast<std::uint32_t>(words) - 1;
    std::uint32_t value = ImageWord(low);
    if (words == 3)
        value |= ImageWord(top + 1) << 8;
    return value | ImageWord(top) << (8 * (words - 1));
}

// --- chip access ---

bool Lmk04820::WaitForBit(int bit)
{
    for (int polls = 0; polls < ReadyPolls && !m_pllControl.TestBit(bit); ++polls)
        TimeSource().SleepMs(PollPauseMs);
    return m_pllControl.TestBit(bit);
}

// Goes straight to the chip, past the gate, and leaves the image as it was. A later image write of
// the same address puts the image's word back over this value.
void Lmk04820::WriteRegister(std::uint32_t address, std::uint32_t value)
{
    (void)TryWriteRegister(address, value);
}

bool Lmk04820::TryWriteRegister(std::uint32_t address, std::uint32_t value)
{
    // The engine may still be busy with an earlier transfer, so the control word must not be
    // changed before it reports ready.
    if (!WaitForBit(L::SpiReadyBit)) {
        m_log.Log("Lmk04820 PLL SPI ready WR timeout error!");
        return false;
    }
    // Starting from the shadow keeps the other bits of the control word. The word is completed in
    // a local copy and flushed once, so the address, the data and the direction go out together.
    std::uint32_t word = m_spiControl.Shadow();
    PtrBitManipulator bits(&word);
    bits.SetField(L::SpiAddress.shift, L::SpiAddress.width, address);
    bits.SetField(L::SpiWriteData.shift, L::SpiWriteData.width, value);
    // A preceding read leaves this bit set in the shadow. Without clearing it, the write would go
    // out as a read.
    bits.SetBit(L::ReadBit, false);
    m_spiControl.SetShadow(word);
    m_spiControl.Flush();
    m_log.Log("Lmk04820::Port[0x" + Hex(address) + "]=0x" + Hex(value));
    // A transfer the engine did not finish within the wait did not reach the chip.
    if (!WaitForBit(L::SpiReadyBit)) {
        m_log.Log("Lmk04820 PLL SPI WR timeout error! register 0x" + Hex(address) + " not written");
        return false;
    }
    return true;
}

// Returns 0 when the read fails, which looks the same as a register holding 0. Use TryReadRegister
// where the difference matters.
std::uint32_t Lmk04820::ReadRegister(std::uint32_t address)
{
    std::uint32_t value = 0;
    (void)TryReadRegister(address, value);
    return value;
}

// The value is assigned only after the data-valid bit has been seen, so on failure the caller's
// variable keeps its earlier content.
bool Lmk04820::TryReadRegister(std::uint32_t address, std::uint32_t& value)
{
    if (!WaitForBit(L::SpiReadyBit)) {
        m_log.Log("Lmk04820 PLL SPI ready RD timeout error!");
        return false;
    }
    std::uint32_t word = m_spiControl.Shadow();
    PtrBitManipulator bits(&word);
    bits.SetField(L::SpiAddress.shift, L::SpiAddress.width, address);
    bits.SetBit(L::ReadBit, true);
    m_spiControl.SetShadow(word);
    m_spiControl.Flush();
    if (!WaitForBit(L::ReadValidBit)) {
        m_log.Log("Lmk04820 PLL SPI Data Valid RD timeout error!");
        return false;
    }
    value = L::SpiReadData.Get(m_spiStatus.Read());
    return true;
}

bool Lmk04820::IsLocked()
{
    // Both lock bits are taken from one read, so the answer describes a single moment and not two.
    const std::uint32_t word = m_pllControl.Read();
    return (word >> L::Pll1LockedBit & 1) && (word >> L::Pll2LockedBit & 1);
}

// Reads the register from the chip and not from the image, because PrepareImage resets the chip
// before there is an image to rely on. A failed read writes nothing and leaves the driver's state
// alone, while a failed write goes through Program and marks the chip as unprogrammed.
bool Lmk04820::SoftReset(bool on)
{
    std::uint32_t value = 0;
    if (!TryReadRegister(L::Reset, value)) {
        m_log.Log("Lmk04820 soft reset not written: reset register not read");
        return false;
    }
    PtrBitManipulator bits(&value);
    bits.SetBit(L::SoftResetBit.shift, on);
    bits.SetBit(L::SpiThreeWireOff.shift, false);
    // A reset undoes the synchronisation (and whatever a board calibrated on top of it) until
    // the next SyncOutputs.
    if (on)
        SetSynced(false);
    return Program(L::Reset, value);
}

// Reads into a copy, so a failure halfway cannot leave the image as a mix of old and new words.
// After the first failure the remaining reads are skipped, since each of them could run into the
// full timeout.
bool Lmk04820::ReadBackRegisters()
{
    std::vector<std::uint32_t> image = m_image;
    bool ok = true;
    auto read = [&](std::uint32_t a) {
        if (ok && !TryReadRegister(a, image[a])) {
            m_log.Log("Lmk04820 read-back of register 0x" + Hex(a) + " failed, image kept");
            ok = false;
        }
    };
    for (std::uint32_t a = L::ChipEnable; a <= L::VendorLow; ++a)
        read(a);
    for (std::uint32_t a = L::PairDivider; a <= L::Pll2NCalMid; ++a)
        read(a);
    for (std::uint32_t a : {L::FixedA, L::FixedB, L::Vco1Divider, L::VariantA, L::VariantB})
        read(a);
    for (std::uint32_t a = L::Pll2NTop; a <= L::LastNNeighbour; ++a)
        read(a);
    // Set on failure as well: even an image that was read earlier then counts as unread, and image
    // writes stay blocked.
    m_imageRead = ok;
    if (!ok)
        return false;
    m_image = std::move(image);
    // These words replace what was just read, so they must be set after the copy has been taken
    // over. Set any earlier, they would be lost in the move.
    m_image[L::FixedAfterReadBack] = 0x7F;
    m_image[L::FixedA] = L::FixedAValue;
    m_image[L::FixedB] = L::FixedBValue;
    return true;
}

// Changes the image only and must follow a read-back, because the variant is taken from the
// revision word the chip delivered. Settings made in OnInit come later and can override these.
void Lmk04820::ApplyDefaults()
{
    SetOscoutFormat(0);
    SetPll1ChargePumpCurrent(1550);
    for (unsigned p = 0; p < L::Pairs; ++p) {
        SetOutputPairPowerDown(p, false);
        // The digital-delay setter accepts even outputs only, so pair p is addressed through
        // output 2p. Passing p itself would reach only some of the pairs.
        SetDigitalDelayPowerDown(2 * p, true);
    }
    for (unsigned o = 1; o < L::Outputs; o += 2) {
        SetSysrefOutputMux(o, true);
        SetSysrefOutputPowerDown(o, false, false);
    }
    SetPll2WindowField();
    DetectChipVariant();
    SetHoldoverEnable(false);
    SetHoldoverHitlessSwitch(false);
    SetPll2CrystalEnable(false);
}

// Distinguishes two known revisions as variants 1 and 2, with 0 for any other. The result selects
// two register words and the VCO ranges, and it later decides whether WriteDataRegisters sends the
// VCO1 divider.
void Lmk04820::DetectChipVariant()
{
    const std::uint32_t revision = ImageWord(L::MaskRevision);
    m_chipVariant = revision == L::Lmk04820Revision ? 1 : revision == L::Lmk04821Revision ? 2 : 0;
    SetImageWord(L::VariantA, m_chipVariant == 0 ? 24 : 21);
    SetImageWord(L::VariantB, m_chipVariant == 0 ? 119 : 51);
    SetVcoRanges(m_chipVariant);
}

void Lmk04820::WriteDataRegisters()
{
    TraceScope scope(m_log, "Lmk04820::WriteDataRegisters()");
    if (!Programmable("registers"))
        return;
    WriteImageRegister(L::ChipEnable);
    // Each pair block has one unused address, found by its distance from the first one in steps of
    // PairStride. The upper bound is needed because registers behind the pair blocks can have the
    // same remainder and must still be written.
    const std::uint32_t lastUnused = L::PairRegister(L::PairUnused, L::Pairs - 1);
    for (std::uint32_t a = L::PairDivider; a <= L::Pll2NCalLow; ++a) {
        const bool unused =
            a >= L::PairUnused && a <= lastUnused && (a - L::PairUnused) % L::PairStride == 0;
        if (!unused)
            WriteImageRegister(a);
    }
    WriteImageRegister(L::FixedA);
    WriteImageRegister(L::FixedB);
    // Only variant 2 is sent this register. On the other variants a value put there by
    // SetVco1Divider stays in the image.
    if (m_chipVariant == 2)
        WriteImageRegister(L::Vco1Divider);
    WriteImageRegister(L::VariantA);
    WriteImageRegister(L::VariantB);
    for (std::uint32_t a = L::Pll2NTop; a <= L::Pll2LockDetect; ++a)
        WriteImageRegister(a);
    WriteImageRegister(L::LastNNeighbour);
}

void Lmk04820::WriteAndSync()
{
    WriteDataRegisters();
    SyncOutputs();
}

// Puts the enable bit in the image and waits, without a transfer. Sending the word is left to
// WriteDisable or to the next full register pass.
void Lmk04820::ApplyChipEnable(bool& enabled)
{
    SetField(L::ChipEnable, L::ChipEnableBit, enabled);
    TimeSource().SleepMs(ChipEnableSettleMs);
}

// Enabling with defer set changes the flag and the image only, and the caller must run Initialize
// or Reapply later. Disabling ignores defer and is sent at once. Asking for the current state does
// nothing.
void Lmk04820::SetEnabled(bool enable, bool defer)
{
    if (enable == m_enabled)
        return;
    m_enabled = enable;
    ApplyChipEnable(m_enabled);
    if (!m_enabled) {
        if (!WriteDisable()) {
            // The chip runs on: so does the driver, and the next disable tries again.
            m_enabled = true;
            SetField(L::ChipEnable, L::ChipEnableBit, true);
        } else {
            ReportDisabledChip();
        }
        return;
    }
    // An Initialize that failed a read or a write leaves the image unread: Reapply then resets
    // the chip and reads it anew.
    if (!defer) {
        Initialize();
        Reapply();
    }
}

bool Lmk04820::WriteDisable()
{
    // A disabled chip must hear of it now: nothing else writes the image until the next
    // Initialize. The word's other bits come from the chip when the image was never read.
    if (!m_imageRead) {
        std::uint32_t word = 0;
        if (!TryReadRegister(L::ChipEnable, word)) {
            m_log.Log("Lmk04820 disable not written: chip-enable register not read");
            return false;
        }
        // ApplyChipEnable has already put the wanted bit in the image, and the next line
        // overwrites the whole word with the chip's. The bit is saved here and set again,
        // otherwise the old state would be written back.
        const std::uint32_t enableBit = Field(L::ChipEnable, L::ChipEnableBit);
        SetImageWord(L::ChipEnable, word);
        SetField(L::ChipEnable, L::ChipEnableBit, enableBit);
    }
    // Bypasses the gate, as a disable must work on an unread image too. A failure does not go
    // through Program, because the chip then simply keeps running its present plan.
    return TryWriteRegister(L::ChipEnable, ImageWord(L::ChipEnable));
}

// Reset, read-back, defaults and OnInit must run in this order: the read-back is meant to see the
// reset values, and the defaults need the revision that was read. On false no defaults have been
// applied and the image counts as unread.
bool Lmk04820::PrepareImage()
{
    // The reset puts the chip back to its reset image: until a plan is made no output runs at
    // a planned frequency, and a refused plan must not report the previous one.
    for (unsigned o = 0; o < L::Outputs; ++o)
        SetActualFrequency(o, 0.0);
    SetSynced(false);
    // Must be cleared before the reset, since the reset's own write can set it again.
    m_writeFailed = false; // the chip is reset and read anew
    if (!SoftReset(true) || !ReadBackRegisters()) {
        m_imageRead = false;
        m_log.Log("Lmk04820 not programmed: the chip could not be read");
        return false;
    }
    ApplyDefaults();
    OnInit();
    return true;
}

// Takes the reference, VCXO and target frequencies afresh, which Reapply does not do. A change of
// one of them therefore needs Initialize to take effect. A failed PrepareImage ends the run before
// any planning.
void Lmk04820::Initialize()
{
    m_referenceFrequency = ReferenceFrequency();
    m_vcxoFrequency = VcxoFrequency();
    m_targetPdf2 = TargetPdf2Frequency();
    if (!PrepareImage())
        return;
    BeforeUpdate();
    Update();
    AfterUpdate();
    WriteDataRegisters();
    SyncOutputs();
    ReportDisabledChip();
}

// With a valid image the chip is only reset and the image kept, so settings made since Initialize
// survive and are written again. Without one, PrepareImage builds the image anew from the chip and
// the defaults.
void Lmk04820::Reapply()
{
    TraceScope scope(m_log, "Lmk04820::Reapply()");
    // An image never read back would write the planner's guesses over the chip's own words.
    // A soft reset that could not be read wrote nothing: the chip keeps its plan.
    if (m_imageRead ? !SoftReset(true) : !PrepareImage()) {
        m_log.Log("Lmk04820::Reapply() stopped: the chip could not be read");
        return;
    }
    OnReapply();
    BeforeUpdate();
    Update();
    AfterUpdate();
    WriteDataRegisters();
    SyncOutputs();
    ReportDisabledChip();
}

// Judges by the enable bit in the image, not by m_enabled. It runs last in Initialize and Reapply
// because planning and synchronising may have set the frequencies and the synced flag for a chip
// that is switched off.
void Lmk04820::ReportDisabledChip()
{
    // A chip whose enable is off makes no output and keeps none synchronised.
    if (Field(L::ChipEnable, L::ChipEnableBit))
        return;
    for (unsigned o = 0; o < L::Outputs; ++o)
        SetActualFrequency(o, 0.0);
    SetSynced(false);
}

// --- sync sequences ---

void Lmk04820::SyncOutputs()
{
    // A chip never read, or whose programming failed a write, runs no plan to synchronise.
    if (!Programmable("output synchronisation"))
        return;
    if (SysrefMode == 0)
        PulsorSync();
    else
        SystemRefSync();
    if (m_writeFailed)
        return;
    m_synced = true;
    OnAfterOutputSync();
    TriggerSyncSetup();
    if (m_writeFailed)
        return;
    // The value is only logged and does not influence the result. A failed read shows up as 0.
    const std::uint32_t v = ReadRegister(L::ClockInputSelect);
    m_log.LogInt("Final Dummy Read", static_cast<int>(v), 16);
}

// Outputs marked in SyncSwitched are off while the sequence runs. Disabling does not overwrite the
// remembered format, so the loop at the end brings each one back as it was.
void Lmk04820::PulsorSync()
{
    TraceScope scope(m_log, "Lmk04820::PulsorSync()");
    TimeSource().SleepMs(SyncSettleMs);
    m_log.Log("...disabling selected outputs");
    for (unsigned o = 0; o < L::Outputs; ++o)
        if (SyncSwitched[o] != 0)
            EnableOutput(o, false, true);
    m_log.Log("...configure pulsor sync");
    SetSysrefMux(2, true);
    // Calls with a false last argument only collect bits. The last call on the same register
    // passes true and sends them together, so reordering these lines can leave bits unsent.
    SetSysrefGlobalPowerDown(false, false);
    SetSysrefPowerDown(false, false);
    SetSysrefDelayPowerDown(false, false);
    SetSysrefPulserPowerDown(false, true);
    SetSysrefClear(true, false);
    SetSyncEnable(true, false);
    SetSyncMode(3, true);
    // The clear bit goes out set with the mode write above and cleared here. The two states need
    // separate transfers, or the chip would see only the second.
    SetSysrefClear(false, true);
    for (int p = 0; p < static_cast<int>(L::Pairs); ++p)
        SetSyncDisable(p, false, false);
    // Also sends the pair bits cleared in the loop above. The pairs are open to the sync from this
    // write until the matching one below, and the pulse-count write falls between the two.
    SetSyncDisableSysref(true, true);
    SetSysrefPulseCount(1, true);
    for (int p = 0; p < static_cast<int>(L::Pairs); ++p)
        SetSyncDisable(p, true, false);
    SetSyncDisableSysref(true, true);
    SetSysrefMux(0, true);
    SetSyncMode(1, true);
    // The SYSREF blocks are powered down only after the mux and the sync mode have been moved away
    // from the pulser. The global power-down stays off.
    SetSysrefPowerDown(true, false);
    SetSysrefDelayPowerDown(true, false);
    SetSysrefPulserPowerDown(true, true);
    m_log.Log("...re-enabling selected outputs");
    for (unsigned o = 0; o < L::Outputs; ++o)
        if (SyncSwitched[o] != 0)
            EnableOutput(o, true, true);
}

// Unlike PulsorSync, this leaves the divider and delay blocks powered and ends with SYSREF mux 3,
// and it does not switch the outputs off. The SYSREF path itself is also opened to the sync, not
// just the pairs.
void Lmk04820::SystemRefSync()
{
    TraceScope scope(m_log, "Lmk04820::SystemRefSync()");
    TimeSource().SleepMs(SyncSettleMs);
    SetSysrefMux(0, true);
    SetSysrefGlobalPowerDown(false, false);
    SetSysrefPowerDown(false, false);
    SetSysrefDelayPowerDown(false, false);
    SetSysrefPulserPowerDown(true, true);
    SetSysrefClear(true, false);
    SetSyncEnable(true, false);
    SetSyncMode(1, true);
    SetSysrefClear(false, true);
    for (int p = 0; p < static_cast<int>(L::Pairs); ++p)
        SetSyncDisable(p, false, false);
    SetSyncDisableSysref(false, true);
    // Flipping the polarity on and off gives the sync its edges while the pairs are open. Both
    // writes must reach the chip one after the other; merged into one, nothing would toggle.
    SetSyncPolarity(true, true);
    SetSyncPolarity(false, true);
    for (int p = 0; p < static_cast<int>(L::Pairs); ++p)
        SetSyncDisable(p, true, false);
    SetSyncDisableSysref(true, true);
    SetSysrefMux(3, true);
}

// Saves the three register words it changes so that ExitPulsorMode can restore them. The calls
// must come in pairs: a second Enable without an Exit between them would save the pulser settings
// as the state to return to.
void Lmk04820::EnablePulsorMode()
{
    m_log.Log("Enable the Pulsor mode");
    m_savedPulser = {ImageWord(L::SysrefSource), ImageWord(L::PowerDown),
                     ImageWord(L::SyncControl)};
    SetSysrefGlobalPowerDown(false, false);
    SetSysrefPowerDown(false, false);
    SetSysrefDelayPowerDown(false, false);
    SetSysrefPulserPowerDown(false, true);
    SetSyncEnable(true, false);
    SetSyncMode(3, true);
    SetSysrefMux(2, true);
}

// Restores whole words, so any change made to these three registers while the pulser mode was on
// is undone too. The index order must match the one used when saving.
void Lmk04820::ExitPulsorMode()
{
    m_log.Log("Exit the Pulsor mode");
    SetImageWord(L::SysrefSource, m_savedPulser[0]);
    SetImageWord(L::PowerDown, m_savedPulser[1]);
    SetImageWord(L::SyncControl, m_savedPulser[2]);
    WriteImageRegister(L::SysrefSource);
    WriteImageRegister(L::PowerDown);
    WriteImageRegister(L::SyncControl);
}

void Lmk04820::TriggerSyncSetup()
{
    TraceScope scope(m_log, "Lmk04820::TriggerSyncSetup()");
    switch (m_syncRouting) {
    case 1:
        m_log.Log("...Sync routed to Logic");
        SetSyncMode(1, true);
        SetClkin0OutMux(2, true);
        break;
    case 2:
        m_log.Log("...Low Latency Sync");
        SetSysrefClkin0Mux(true, true);
        SetSyncMode(0, true);
        SetClkin0OutMux(0, true);
        // From here the image and the chip differ on purpose of the false arguments: the chip
        // keeps 0 and the mux on, while the image holds 2 and off. The next write of either
        // register sends the image's values.
        SetClkin0OutMux(2, false);
        SetSysrefClkin0Mux(false, false);
        break;
    default:
        m_log.Log("...Sync unused, so skip");
        break;
    }
}

// --- reference, mode and clocking ---

void Lmk04820::SelectReferenceSource(std::int32_t input)
{
    m_selectedReference = input;
    SetReferenceSource(input);
}

void Lmk04820::SetReferenceSource(std::int32_t input)
{
    const std::int32_t n = input == 1 ? 1 : input == 2 ? 2 : 0;
    m_log.Log("Lmk04820::SetReferenceSource");
    m_log.LogInt("...source=", input, 10);
    m_log.LogInt("...source_no=", n, 10);
    SetField(L::ClockInputSelect, L::ClkinSelect, static_cast<std::uint32_t>(n));
    PllTimebaseDevice::SetReferenceSource(n);
    SetClkin0OutMux(2, false);
    // External clock mode needs mux value 0 here, the same value SetExternalClockMode sets, so
    // choosing a reference does not undo that mode.
    SetClkin1OutMux(ExternalClockModeFlag != 0 ? 0 : 2, false);
}

// Mode 0 uses no feedback mux, mode 1 routes it to PLL2 and mode 2 to PLL1. An unsupported mode is
// refused before any field changes. In mode 0 the mux selection keeps its last value, as the mux
// is disabled.
void Lmk04820::SetOperatingMode(std::int32_t mode)
{
    m_log.Log("Lmk04820::SetOperatingMode()");
    if (mode < 0 || mode > 2) {
        m_log.Log("...unsupported operating mode");
        return;
    }
    SetPll1NclkMux(mode == 2 ? 1 : 0);
    SetPll2NclkMux(mode == 1 ? 1 : 0);
    SetFeedbackMuxEnable(mode == 0 ? 0 : 1);
    if (mode != 0)
        SetFeedbackMux(static_cast<std::uint32_t>(FeedbackMux));
    SetOscinPowerDown(false);
}

// Turning the mode off restores the operating mode and the power bits. The VCO mux and the CLKin1
// mux keep the values last put in them.
void Lmk04820::SetExternalClockMode(bool on)
{
    if (on) {
        SetVcoMux(2);
        SetClkin1OutMux(0, false);
        PowerDownPllAndVco(true);
        return;
    }
    SetOperatingMode(m_operatingMode);
    PowerDownPllAndVco(false);
}

void Lmk04820::SetClockInputType(std::int32_t input, bool on)
{
    SetField(L::ClockInputs, L::ClkinType(input == 1 ? 1 : input == 2 ? 2 : 0), on);
}
void Lmk04820::SetClockInputEnable(std::int32_t input, bool on)
{
    SetField(L::ClockInputs, L::ClkinEnable(input == 1 ? 1 : input == 2 ? 2 : 0), on);
}
void Lmk04820::SetClkinSelectPolarity(bool on)
{
    SetField(L::ClockInputSelect, L::ClkinSelectPolarity, on);
}
void Lmk04820::SetClkin0OutMux(std::uint32_t value, bool write)
{
    SetField(L::ClockInputSelect, L::Clkin0OutMux, value);
    WriteIf(L::ClockInputSelect, write);
}
void Lmk04820::SetClkin1OutMux(std::uint32_t value, bool write)
{
    SetField(L::ClockInputSelect, L::Clkin1OutMux, value);
    WriteIf(L::ClockInputSelect, write);
}
void Lmk04820::SetVcoMux(std::uint32_t value)
{
    SetField(L::VcoMux, L::VcoMuxSelect, value);
}
void Lmk04820::SetOscoutMux(std::uint32_t value)
{
    SetField(L::VcoMux, L::OscoutMux, value);
}
void Lmk04820::SetOscoutFormat(std::uint32_t value)
{
    SetField(L::VcoMux, L::OscoutFormat, value);
}
void Lmk04820::SetPll1NclkMux(std::uint32_t value)
{
    SetField(L::FeedbackControl, L::Pll1NclkMux, value);
}
void Lmk04820::SetPll2NclkMux(std::uint32_t value)
{
    SetField(L::FeedbackControl, L::Pll2NclkMux, value);
}
void Lmk04820::SetFeedbackMux(std::uint32_t value)
{
    SetField(L::FeedbackControl, L::FeedbackMux, value);
}
void Lmk04820::SetFeedbackMuxEnable(std::uint32_t value)
{
    SetField(L::FeedbackControl, L::FeedbackMuxEnable, value);
}
void Lmk04820::SetPll1PowerDown(bool on)
{
    SetField(L::PowerDown, L::Pll1PowerDown, on);
}
void Lmk04820::SetVcoPowerDown(bool vco, bool regulator)
{
    SetField(L::PowerDown, L::VcoPowerDown, vco);
    SetField(L::PowerDown, L::VcoLdoPowerDown, regulator);
}
void Lmk04820::SetOscinPowerDown(bool on)
{
    SetField(L::PowerDown, L::OscinPowerDown, on);
}
void Lmk04820::PowerDownPllAndVco(bool on)
{
    for (BitField bit : {L::Pll1PowerDown, L::VcoLdoPowerDown, L::VcoPowerDown, L::OscinPowerDown})
        SetField(L::PowerDown, bit, on);
}
void Lmk04820::SetPowerDownBit(int bit, bool on)
{
    if (bit >= 0 && bit < 8)
        SetBit(L::PowerDown, bit, on);
}
void Lmk04820::SetHoldoverEnable(bool on)
{
    SetField(L::Holdover, L::HoldoverEnable, on);
}
void Lmk04820::SetHoldoverHitlessSwitch(bool on)
{
    SetField(L::Holdover, L::HoldoverHitlessSwitch, on);
}
void Lmk04820::SetPll2ReferenceDoubler(bool on)
{
    SetField(L::Pll2Control, L::Pll2Doubler, on);
}
void Lmk04820::SetPll2CrystalEnable(bool on)
{
    SetField(L::Pll2Control, L::Pll2CrystalEnable, on);
}
// Takes megahertz, unlike SetPll1WindowSize, whose limits are in hertz. The limits are inclusive:
// 63 gives code 0, 122.88 gives 1, and anything above 255 gives 4, with code 3 left out.
void Lmk04820::SetOscinFrequencyRange(double mhz)
{
    const std::uint32_t code = mhz <= 63 ? 0 : mhz <= 127 ? 1 : mhz <= 255 ? 2 : 4;
    SetField(L::Pll2Control, L::OscinFrequencyRange, code);
}

void Lmk04820::SetClkinR(std::int32_t input, std::uint32_t r)
{
    if (input >= 0 && input <= 2)
        SetSplit(L::ClkinR(static_cast<unsigned>(input)), r);
}
std::uint32_t Lmk04820::ClkinR(std::int32_t input) const
{
    return input >= 0 && input <= 2 ? Split(L::ClkinR(static_cast<unsigned>(input))) : 0;
}
void Lmk04820::SetAllClkinR(std::uint32_t r)
{
    for (std::int32_t input = 0; input < 3; ++input)
        SetClkinR(input, r);
}
void Lmk04820::SetPll1N(std::uint32_t n)
{
    SetSplit(L::Pll1N, n);
}
std::uint32_t Lmk04820::Pll1N() const
{
    return Split(L::Pll1N);
}
void Lmk04820::SetPll2R(std::uint32_t r)
{
    SetSplit(L::Pll2R, r);
}
std::uint32_t Lmk04820::Pll2R() const
{
    return Split(L::Pll2R);
}
void Lmk04820::SetPll2N(std::uint32_t n)
{
    SetSplit(L::Pll2N, n);
}
std::uint32_t Lmk04820::Pll2N() const
{
    return Split(L::Pll2N);
}
void Lmk04820::SetPll2NCal(std::uint32_t n)
{
    SetSplit(L::Pll2NCal, n);
}
std::uint32_t Lmk04820::Pll2NCal() const
{
    return Split(L::Pll2NCal);
}
void Lmk04820::SetPll2Prescaler(std::uint32_t p)
{
    SetField(L::Pll2Control, L::Pll2PrescalerCode, PrescalerCode(p));
}
std::uint32_t Lmk04820::Pll2Prescaler() const
{
    return PrescalerOfCode(Field(L::Pll2Control, L::Pll2PrescalerCode));
}
void Lmk04820::SetVco1Divider(std::uint32_t divider)
{
    SetField(L::Vco1Divider, L::Vco1DividerCode, Vco1DividerCode(divider));
}
// The steps are 100 microamperes above a base of 50, so 1550 gives (1550 - 50) / 100 = 15. Values
// in between round down. The test for less than 50 keeps the unsigned subtraction from wrapping
// round.
void Lmk04820::SetPll1ChargePumpCurrent(std::uint32_t microamperes)
{
    SetField(L::Pll1Window, L::Pll1ChargePump, microamperes < 50 ? 0 : (microamperes - 50) / 100);
}
// The lower the phase detector frequency, the larger the window code and the lock count. At 10 MHz
// the code is 3 and the count 8192, while above 94 MHz they are 0 and 1024.
void Lmk04820::SetPll1WindowSize(double pdf1)
{
    std::uint32_t code = 0;
    std::uint32_t count = 1024;
    if (pdf1 <= 19.7e6) {
        code = 3;
        count = 8192;
    } else if (pdf1 <= 44e6) {
        code = 2;
        count = 4096;
    } else if (pdf1 <= 94e6) {
        code = 1;
        count = 2048;
    }
    SetField(L::Pll1Window, L::Pll1WindowSize, code);
    m_log.LogInt("Lmk04820::PLL1_WND_SIZE = ", static_cast<int>(code), 10);
    SetPll1DldCount(count);
}
// The count is split into a high field and a low byte: 8192 is 0x2000, giving 0x20 and 0x00.
void Lmk04820::SetPll1DldCount(std::uint32_t count)
{
    SetField(L::Pll1DldHigh, L::Pll1DldHighBits, count >> 8);
    SetImageWord(L::Pll1DldLow, count & 0xFF);
    m_log.LogInt("Lmk04820::PLL1_DLD_CNT = ", static_cast<int>(count), 10);
}
void Lmk04820::SetPll2WindowField()
{
    SetField(L::Pll2Window, L::Pll2WindowSize, 2);
}
void Lmk04820::SetPll1LockDetectMux(std::uint32_t value)
{
    SetField(L::Pll1LockDetect, L::LockDetectMux, value);
}
void Lmk04820::SetPll1LockDetectType(std::uint32_t value)
{
    SetField(L::Pll1LockDetect, L::LockDetectType, value);
}
void Lmk04820::SetPll2LockDetectMux(std::uint32_t value)
{
    SetField(L::Pll2LockDetect, L::LockDetectMux, value);
}
void Lmk04820::SetPll2LockDetectType(std::uint32_t value)
{
    SetField(L::Pll2LockDetect, L::LockDetectType, value);
}
void Lmk04820::SetDynamicDigitalDelayEnables(std::uint32_t bits)
{
    SetField(L::DynamicDelay, L::DynamicDelayEnables, bits);
}

// --- outputs ---

void Lmk04820::SetOutputFormat(unsigned output, std::uint32_t format, bool remember, bool write)
{
    if (!IsOutput(output))
        return;
    if (remember)
        m_rememberedFormat[output] = static_cast<std::int32_t>(format);
    const std::uint32_t address = Pair(L::PairFormat, output);
    SetField(address, output % 2 == 0 ? L::EvenFormat : L::OddFormat, format);
    WriteIf(address, write);
    if (output % 2 == 1)
        SetSysrefOutputPowerDown(output, format == 0, write);
}

// Disabling writes format 0 without remembering it, which is what lets enabling restore the
// earlier format. An output whose remembered format is 0 stays off even when enabled.
void Lmk04820::EnableOutput(unsigned output, bool enable, bool write)
{
    if (!IsOutput(output))
        return;
    if (enable)
        SetOutputFormat(output, static_cast<std::uint32_t>(m_rememberedFormat[output]), true,
                        write);
    else
        SetOutputFormat(output, 0, false, write);
}

void Lmk04820::ApplyOutputEnable(unsigned output, bool enabled)
{
    EnableOutput(output, enabled, false);
}

void Lmk04820::SetOutputPolarity(unsigned output, bool on)
{
    if (IsOutput(output))
        SetField(Pair(L::PairFormat, output), output % 2 == 0 ? L::EvenPolarity : L::OddPolarity,
                 on);
}
void Lmk04820::SetOutputPairPowerDown(unsigned pair, bool on)
{
    if (pair < L::Pairs)
        SetField(L::PairRegister(L::PairPowerDown, pair), L::PairPowerDownBit, on);
}
void Lmk04820::SetOutputDriveLevel(unsigned pair, bool on)
{
    if (pair < L::Pairs)
        SetField(L::PairRegister(L::PairDivider, pair), L::OutputDriveLevel, on);
}
void Lmk04820::SetInputDriveLevel(unsigned pair, bool on)
{
    if (pair < L::Pairs)
        SetField(L::PairRegister(L::PairDivider, pair), L::InputDriveLevel, on);
}
// Both counts go through the code conversion, so a high count of 16 and a low count of 1 are
// stored as 0 and 2.
void Lmk04820::SetDigitalDelayCounts(unsigned pair, std::uint32_t high, std::uint32_t low)
{
    if (pair >= L::Pairs)
        return;
    const std::uint32_t address = L::PairRegister(L::PairDigitalDelay, pair);
    SetField(address, L::DigitalDelayHigh, DigitalDelayCountCode(high));
    SetField(address, L::DigitalDelayLow, DigitalDelayCountCode(low));
}

// The mux follows from the divider: 1 bypasses it, and larger values take 0 or 3 depending on
// whether the analog delay is powered down. Set the delay's power state before calling this, as a
// later change of it does not update the mux.
void Lmk04820::SetDeviceClockDivider(unsigned output, std::uint32_t divider)
{
    if (!IsEven(output) || !IsValidDeviceClockDivider(divider))
        return;
    SetField(Pair(L::PairDivider, output), L::DeviceClockDivider, DeviceClockDividerCode(divider));
    std::uint32_t mux = L::DeviceClockBypass;
    if (divider != 1)
        mux = IsAnalogDelayPoweredDown(output) ? 0 : 3;
    SetDeviceClockMux(output, mux);
}

// Odd and out-of-range outputs report 1, because the divider is addressed through the even output
// of the pair.
std::uint32_t Lmk04820::DeviceClockDivider(unsigned output) const
{
    if (!IsEven(output))
        return 1;
    return DeviceClockDividerOfCode(Field(Pair(L::PairDivider, output), L::DeviceClockDivider));
}

void Lmk04820::SetDeviceClockMux(unsigned output, std::uint32_t value)
{
    if (IsEven(output))
        SetField(Pair(L::PairAnalogDelay, output), L::DeviceClockMux, value);
}
void Lmk04820::SetAnalogDelay(unsigned output, std::uint32_t delay, bool write)
{
    if (!IsEven(output))
        return;
    SetField(Pair(L::PairAnalogDelay, output), L::AnalogDelay, delay);
    WriteIf(Pair(L::PairAnalogDelay, output), write);
}
void Lmk04820::SetAnalogDelayMux(unsigned output, bool on)
{
    if (IsEven(output))
        SetField(Pair(L::PairAnalogDelay, output), L::AnalogDelayMux, on);
}
void Lmk04820::SetHalfStep(unsigned output, bool on)
{
    if (IsOutput(output))
        SetField(Pair(L::PairSysrefControl, output),
                 output % 2 == 0 ? L::EvenHalfStep : L::OddHalfStep, on);
}
void Lmk04820::SetDigitalDelayPowerDown(unsigned output, bool on)
{
    if (IsEven(output))
        SetField(Pair(L::PairPowerDown, output), L::DigitalDelayPowerDown, on);
}
void Lmk04820::SetHalfStepPowerDown(unsigned output, bool on)
{
    if (IsEven(output))
        SetField(Pair(L::PairPowerDown, output), L::HalfStepPowerDown, on);
}
void Lmk04820::SetAnalogDelayGlitchlessPowerDown(unsigned output, bool on)
{
    if (IsEven(output))
        SetField(Pair(L::PairPowerDown, output), L::AnalogDelayGlitchlessPowerDown, on);
}
void Lmk04820::SetAnalogDelayPowerDown(unsigned output, bool on)
{
    if (IsEven(output))
        SetField(Pair(L::PairPowerDown, output), L::AnalogDelayPowerDown, on);
}
// Outputs without an analog delay of their own, odd or out of range, count as powered down.
bool Lmk04820::IsAnalogDelayPoweredDown(unsigned output) const
{
    if (!IsEven(output))
        return true;
    return Field(Pair(L::PairPowerDown, output), L::AnalogDelayPowerDown) != 0;
}
void Lmk04820::SetSysrefOutputMux(unsigned output, bool on)
{
    if (IsOdd(output))
        SetField(Pair(L::PairSysrefControl, output), L::SysrefOutputMux, on);
}
bool Lmk04820::SysrefOutputMux(unsigned output) const
{
    return IsOdd(output) && Field(Pair(L::PairSysrefControl, output), L::SysrefOutputMux) != 0;
}
void Lmk04820::SetSysrefDigitalDelayCode(unsigned output, std::uint32_t cycles)
{
    if (IsOdd(output))
        SetField(Pair(L::PairSysrefControl, output), L::SysrefDigitalDelay,
                 SysrefDigitalDelayCode(cycles));
}
void Lmk04820::SetSysrefAnalogDelayEnable(unsigned output, bool on)
{
    if (IsOdd(output))
        SetField(Pair(L::PairSysrefAnalogDelay, output), L::SysrefAnalogDelayEnable, on);
}
void Lmk04820::SetSysrefAnalogDelay(unsigned output, std::uint32_t value)
{
    if (IsOdd(output))
        SetField(Pair(L::PairSysrefAnalogDelay, output), L::SysrefAnalogDelay, value);
}
void Lmk04820::SetSysrefDisableMode(unsigned output, std::uint32_t mode)
{
    if (IsOdd(output))
        SetField(Pair(L::PairPowerDown, output), L::SysrefDisableMode, mode);
}
void Lmk04820::SetSysrefOutputPowerDown(unsigned output, bool on, bool write)
{
    if (!IsOdd(output))
        return;
    SetField(Pair(L::PairPowerDown, output), L::SysrefOutputPowerDown, on);
    WriteIf(Pair(L::PairPowerDown, output), write);
}
void Lmk04820::SetSysrefPowerDownIfOdd(unsigned output, bool on, bool write)
{
    if (IsOdd(output))
        SetSysrefOutputPowerDown(output, on, write);
}
// Together with EnableSysrefOutput this keeps three things in step: the mux, the power-down bit
// and FollowsPair, which is 1 exactly when the mux is switched away from SYSREF. Only the image
// changes, so a register write must follow.
void Lmk04820::DisableSysrefOutput(unsigned output)
{
    if (!IsOdd(output))
        return;
    SetSysrefOutputMux(output, false);
    SetSysrefOutputPowerDown(output, true, false);
    FollowsPair[output] = 1;
}
void Lmk04820::EnableSysrefOutput(unsigned output)
{
    if (!IsOdd(output))
        return;
    SetSysrefOutputMux(output, true);
    SetSysrefOutputPowerDown(output, false, false);
    FollowsPair[output] = 0;
}

// --- SYSREF and SYNC ---

void Lmk04820::SetSysrefDivider(std::uint32_t divider)
{
    const std::uint32_t b = ClampSysrefDivider(divider);
    SetImageWord(L::SysrefDivider.Low(), b);
    SetField(L::SysrefDivider.top, BitField{0, L::SysrefDivider.topWidth}, b >> 8);
    SetSysrefDigitalDelay(b);
}
std::uint32_t Lmk04820::SysrefDivider() const
{
    return Field(L::SysrefDivider.top, BitField{0, L::SysrefDivider.topWidth}) << 8 |
           ImageWord(L::SysrefDivider.Low());
}
// Uses the divider's limits, so a delay below 8 becomes 8. The low word is cut to a byte here, and
// the rest goes to the top field.
void Lmk04820::SetSysrefDigitalDelay(std::uint32_t value)
{
    const std::uint32_t b = ClampSysrefDivider(value);
    SetImageWord(L::SysrefDelay.Low(), b & 0xFF);
    SetField(L::SysrefDelay.top, BitField{0, L::SysrefDelay.topWidth}, b >> 8);
}
void Lmk04820::SetSysrefMux(std::uint32_t value, bool write)
{
    SetField(L::SysrefSource, L::SysrefMux, value);
    WriteIf(L::SysrefSource, write);
}
void Lmk04820::SetSysrefClkin0Mux(bool on, bool write)
{
    SetField(L::SysrefSource, L::SysrefClkin0Mux, on);
    WriteIf(L::SysrefSource, write);
}
void Lmk04820::SetSysrefPulseCount(std::uint32_t code, bool write)
{
    SetField(L::SysrefPulseCount, L::SysrefPulses, code);
    WriteIf(L::SysrefPulseCount, write);
}
// This bit and the three SYSREF power-down bits below share one register with the PLL and VCO
// power bits, so a write from any of these setters also sends PLL changes still waiting in the
// image.
void Lmk04820::SetSysrefGlobalPowerDown(bool on, bool write)
{
    SetField(L::PowerDown, L::SysrefGlobalPowerDown, on);
    WriteIf(L::PowerDown, write);
}
void Lmk04820::SetSysrefPowerDown(bool on, bool write)
{
    SetField(L::PowerDown, L::SysrefPowerDown, on);
    WriteIf(L::PowerDown, write);
}
void Lmk04820::SetSysrefDelayPowerDown(bool on, bool write)
{
    SetField(L::PowerDown, L::SysrefDelayPowerDown, on);
    WriteIf(L::PowerDown, write);
}
void Lmk04820::SetSysrefPulserPowerDown(bool on, bool write)
{
    SetField(L::PowerDown, L::SysrefPulserPowerDown, on);
    WriteIf(L::PowerDown, write);
}
void Lmk04820::SetSysrefClear(bool on, bool write)
{
    SetField(L::SyncControl, L::SysrefClear, on);
    WriteIf(L::SyncControl, write);
}
void Lmk04820::SetSyncPolarity(bool on, bool write)
{
    SetField(L::SyncControl, L::SyncPolarity, on);
    WriteIf(L::SyncControl, write);
}
void Lmk04820::SetSyncEnable(bool on, bool write)
{
    SetField(L::SyncControl, L::SyncEnable, on);
    WriteIf(L::SyncControl, write);
}
void Lmk04820::SetSyncOneShot(bool on)
{
    SetField(L::SyncControl, L::SyncOneShot, on);
}
void Lmk04820::SetSyncPll2Dld(bool on)
{
    SetField(L::SyncControl, L::SyncPll2Dld, on);
}
void Lmk04820::SetSyncPll1Dld(bool on)
{
    SetField(L::SyncControl, L::SyncPll1Dld, on);
}
void Lmk04820::SetSyncMode(std::uint32_t value, bool write)
{
    SetField(L::SyncControl, L::SyncMode, value);
    WriteIf(L::SyncControl, write);
}
// Bits outside 0 to 7 are ignored, and then nothing is written even when write is set. The sync
// sequences pass the pair number as the bit, and the SYSREF disable in the same register has its
// own setter.
void Lmk04820::SetSyncDisable(int bit, bool on, bool write)
{
    if (bit < 0 || bit > 7)
        return;
    SetBit(L::SyncDisable, bit, on);
    WriteIf(L::SyncDisable, write);
}
void Lmk04820::SetSyncDisableSysref(bool on, bool write)
{
    SetField(L::SyncDisable, L::SyncDisableSysref, on);
    WriteIf(L::SyncDisable, write);
}

} // namespace Corvane
