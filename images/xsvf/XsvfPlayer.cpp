/*
 * Turns the commands of an XSVF byte stream into TMS, TDI and TCK pin sequences and checks the TDO
 * bits that come back. Play resets the record and the TAP, then Run calls Dispatch for one command
 * at a time until completion, an error or a stop. Setup commands only store lengths, masks, end
 * states, the wait time and the retry count in the record; later shifts use them, so the order of
 * commands in the stream matters. Data and instruction shifts both go through Shift, which moves
 * the TAP with GotoTapState, clocks bits with ShiftOnly, compares and waits. Errors are recorded
 * with Fail, while the end of the input travels as an exception from ReadByte up to Run.
 */
#include "images/xsvf/XsvfPlayer.h"

#include "images/xsvf/JtagPort.h"
#include "support/StopWatch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>

namespace Corvane {

namespace {

using S = JtagTapState;

// Indexed by XsvfError, so the order must follow that enum. The array's size is also the range
// check of XsvfErrorText: a new code without a text here reads as code 1.
constexpr const char* kErrorTexts[] = {
    "No error",
    "ERROR:  Unknown",
    "ERROR:  TDO mismatch",
    "ERROR:  TDO mismatch and exceeded max retries",
    "ERROR:  Unsupported XSVF command",
    "ERROR:  Illegal state specification",
    "ERROR:  Data overflows allocated MAX_LEN buffer size",
    "ERROR:  File open failure",
    "ERROR:  XSVF play stopped by its owner",
};

// Indexed by the command byte. Fewer names than XsvfCommands would leave null pointers at the end,
// which Dispatch would hand to a %s.
constexpr const char* kCommandNames[XsvfCommands] = {
    "XCOMPLETE", "XTDOMASK", "XSIR",     "XSDR",     "XRUNTEST",     "Reserved5",
    "Reserved6", "XREPEAT",  "XSDRSIZE", "XSDRTDO",  "XSETSDRMASKS", "XSDRINC",
    "XSDRB",     "XSDRC",    "XSDRE",    "XSDRTDOB", "XSDRTDOC",     "XSDRTDOE",
    "XSTATE",    "XENDIR",   "XENDDR",   "XSIR2",    "XCOMMENT",     "XWAIT",
};

// Indexed by the numeric value of JtagTapState, so the order must follow that enum.
constexpr const char* kTapStateNames[JtagTapStates] = {
    "RESET",   "RUNTEST/IDLE", "DRSELECT", "DRCAPTURE", "DRSHIFT",   "DREXIT1",
    "DRPAUSE", "DREXIT2",      "DRUPDATE", "IRSELECT",  "IRCAPTURE", "IRSHIFT",
    "IREXIT1", "IRPAUSE",      "IREXIT2",  "IRUPDATE",
};

// A retry's longer wait never grows past the longest wait a file can name.
constexpr std::int64_t kLongestWait = 0xFFFFFFFF;

std::int64_t BytesOfBits(std::int64_t bits)
{
    // Rounds up to whole bytes: 0 bits give 0, 1 and 8 bits give 1, 9 bits give 2.
    return (bits + 7) / 8;
}

} // namespace

const char* XsvfErrorText(int code)
{
    return code >= 0 && code < static_cast<int>(std::size(kErrorTexts)) ? kErrorTexts[code]
                                                                        : kErrorTexts[1];
}

const char* XsvfCommandName(int code)
{
    return code >= 0 && code < XsvfCommands ? kCommandNames[code] : "Unknown";
}

const char* XsvfTapStateName(JtagTapState state)
{
    const auto index = static_cast<std::size_t>(state);
    return index < std::size(kTapStateNames) ? kTapStateNames[index] : "Unknown";
}

// A value of up to XsvfMaxLength bytes, most significant byte first.
struct XsvfPlayer::LenVal
{
    std::uint16_t len = 0;
    // Bytes past `len` can still be read: EqualLenVal takes mask bytes by the expected value's
    // length, which is how the all-ones mask works while its own `len` is still 0.
    std::array<std::uint8_t, XsvfMaxLength + 1> val{};
};

// Everything of a play but its value buffers.
struct XsvfPlayer::Registers
{
    bool complete = false;
    std::uint8_t command = XCOMPLETE;
    // Raised before the command byte is read, so it already counts the command that fails and can
    // be printed as its 1-based number.
    long commandCount = 0;
    int error = XsvfNoError;

    JtagTapState tapState = S::Reset;
    // The states in which IR and DR shifts finish; XENDIR and XENDDR change them for the shifts
    // that follow.
    JtagTapState endIr = S::RunTestIdle;
    JtagTapState endDr = S::RunTestIdle;

    // Extra passes allowed after a first mismatch, not the total number of passes.
    int maxRepeat = 0;
    std::int64_t runTestTime = 0; // microseconds

    // The two lengths are set together by XSDRSIZE. Until then both are 0, so a DR shift reads no
    // value bytes and clocks no bits.
    std::int64_t shiftLengthBits = 0;
    std::int64_t shiftLengthBytes = 0;

    // Bytes at the front of each value buffer that a play may have changed: every value is read
    // in, and every index taken, below the longest value read so far.
    std::size_t used = 0;
};

// The scalars sit in a base class so that Initialize can reset them with one assignment and leave
// the large buffers to a partial clear.
struct XsvfPlayer::Info : Registers
{
    // XSDRINC changes this value in place from one step to the next, so each step builds on the
    // one before.
    LenVal tdi;
    // Kept between commands, because XSDR compares with it without reading a new one.
    LenVal tdoExpected;
    LenVal tdoMask;
    LenVal tdoCaptured;
    LenVal addressMask;
    LenVal dataMask;
    LenVal nextData;
};

XsvfPlayer::XsvfPlayer(PmcJtagPort& port, IXsvfPlayerIo& io, int level, const StopWatch& watch)
    : m_port(port), m_io(io), m_level(level), m_watch(watch), m_info(std::make_unique<Info>())
{
    // Until a file sets its mask, every TDO bit counts.
    m_info->tdoMask.val.fill(0xFF);
}

// Defined here because Info is complete only in this file, and unique_ptr needs the complete type
// to delete it.
XsvfPlayer::~XsvfPlayer() = default;

std::size_t XsvfPlayer::RecordBytes()
{
    return sizeof(Info);
}

JtagTapState XsvfPlayer::TapState() const
{
    return m_info->tapState;
}

long XsvfPlayer::CommandCount() const
{
    return m_info->commandCount;
}

int XsvfPlayer::Play()
{
    Initialize();
    Run();
    const Info& info = *m_info;
    if (info.error != XsvfNoError) {
        Print(0, "%s\n", XsvfErrorText(info.error));
        Print(0, "ERROR at or near XSVF command #%ld.  See line #%ld in the XSVF ASCII file.\n",
              info.commandCount, info.commandCount);
    } else {
        Print(0, "SUCCESS - Completed XSVF execution.\n");
    }
    return info.error;
}

void XsvfPlayer::Initialize()
{
    Print(4, "    sizeof( SXsvfInfo ) = %d bytes\n", static_cast<int>(sizeof(Info)));
    // Back to the record as built, clearing only what an earlier play may have changed.
    Info& info = *m_info;
    // Taken before the registers are reset below, since that assignment sets `used` back to 0.
    const std::size_t used = info.used;
    for (LenVal* value : {&info.tdi, &info.tdoExpected, &info.tdoMask, &info.tdoCaptured,
                          &info.addressMask, &info.dataMask, &info.nextData}) {
        value->len = 0;
        std::fill_n(value->val.begin(), used, value == &info.tdoMask ? 0xFF : 0);
    }
    static_cast<Registers&>(info) = Registers{};
    // Comes after the reset of the record because it writes tapState, and the pins must really
    // reach the state that the record claims.
    GotoTapState(S::Reset);
}

void XsvfPlayer::Run()
{
    Info& info = *m_info;
    // Completion is tested before the stop, so a stop asked for after XCOMPLETE was read no longer
    // turns the play into a stopped one.
    while (info.error == XsvfNoError && !info.complete && !Stopping()) {
        try {
            Dispatch();
        } catch (const EndOfFile&) {
            // ReadByte throws from any depth of a command, so a stream that ends inside a value
            // and one that lacks XCOMPLETE both arrive here.
            Print(0, "ERROR:  Unexpected end of XSVF file\n");
            Fail(XsvfUnknownError);
        }
    }
}

void XsvfPlayer::Dispatch()
{
    Info& info = *m_info;
    ++info.commandCount;
    info.command = ReadByte();
    if (info.command < XsvfCommands)
        Print(2, "  %s\n", kCommandNames[info.command]);
    switch (info.command) {
    case XCOMPLETE:
        info.complete = true;
        break;
    case XTDOMASK:
        DoXTDOMASK();
        break;
    case XSIR: {
        // One length byte limits this form to 255 bits. XSIR2 has two, and its largest length,
        // 65535 bits, needs 8192 bytes, which is within XsvfMaxLength.
        const std::uint8_t bits = ReadByte();
        Print(3, "   XSIR length = %d\n", static_cast<int>(bits));
        DoXSIR(bits);
        break;
    }
    case XSIR2: {
        const std::uint32_t bits = ReadNumber(2);
        Print(3, "   XSIR2 length = %d\n", static_cast<int>(bits));
        DoXSIR(bits);
        break;
    }
    case XSDR:
        // Compares with the expected value and mask of the last XSDRTDO.
        ShiftDr(false, true, true, info.endDr, info.runTestTime, info.maxRepeat);
        break;
    case XRUNTEST:
        DoXRUNTEST();
        break;
    case XREPEAT:
        DoXREPEAT();
        break;
    case XSDRSIZE:
        DoXSDRSIZE();
        break;
    case XSDRTDO:
        ShiftDr(true, true, true, info.endDr, info.runTestTime, info.maxRepeat);
        break;
    case XSETSDRMASKS:
        DoXSETSDRMASKS();
        break;
    case XSDRINC:
        DoXSDRINC();
        break;
    case XSDRB:
    case XSDRC:
        // Ending in DrShift, the state the shift starts in, leaves the TAP there, so the next part
        // continues the same register shift without a new capture. XSDRE ends such a sequence by
        // going on to the DR end state. These partial shifts neither wait nor retry.
        ShiftDr(false, false, false, S::DrShift, 0, 0);
        break;
    case XSDRE:
        ShiftDr(false, false, false, info.endDr, 0, 0);
        break;
    case XSDRTDOB:
    case XSDRTDOC:
        ShiftDr(true, true, false, S::DrShift, 0, 0);
        break;
    case XSDRTDOE:
        ShiftDr(true, true, false, info.endDr, 0, 0);
        break;
    case XSTATE:
        DoXSTATE();
        break;
    case XENDIR:
    case XENDDR:
        DoXENDXR();
        break;
    case XCOMMENT:
        DoXCOMMENT();
        break;
    case XWAIT:
        DoXWAIT();
        break;
    default:
        DoIllegalCommand();
        break;
    }
}

void XsvfPlayer::Fail(int error)
{
    // Keeps the first error. A wait cut short has already recorded XsvfStopped, so a result
    // returned later by the same command cannot replace it.
    if (m_info->error == XsvfNoError)
        m_info->error = error;
}

bool XsvfPlayer::Stopping()
{
    // A stop sticks: once recorded, the io is not asked again, and every later check in the same
    // command also answers true.
    if (m_info->error == XsvfStopped)
        return true;
    if (!m_io.StopRequested())
        return false;
    Fail(XsvfStopped);
    return true;
}

void XsvfPlayer::Print(int level, const char* format, ...)
{
    if (m_level < level)
        return;
    std::va_list args;
    va_start(args, format);
    // The text is formatted twice, once to measure and once to write. The first pass uses up
    // `args`, so the second needs its own copy, made before it.
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // One more byte for the terminator that vsnprintf writes; the second resize takes it off
        // again.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    m_io.Status(text);
}

void XsvfPlayer::Dump(int level, const char* label, const LenVal* value)
{
    if (m_level < level)
        return;
    std::string text = label;
    // A null value is allowed and gives the label alone: Shift passes one as the expected value
    // when nothing is compared.
    if (value) {
        m_io.Console("0x");
        static constexpr char kDigits[] = "0123456789abcdef";
        for (std::size_t i = 0; i < value->len; ++i) {
            text += kDigits[value->val[i] >> 4];
            text += kDigits[value->val[i] & 0xF];
        }
    }
    text += '\n';
    m_io.Status(text);
}

std::uint8_t XsvfPlayer::ReadByte()
{
    std::uint8_t byte = 0;
    if (!m_io.ReadByte(byte))
        throw EndOfFile{};
    return byte;
}

std::uint32_t XsvfPlayer::ReadNumber(int bytes)
{
    std::uint32_t value = 0;
    // Most significant byte first: 00 00 27 10 becomes 10000. More than four bytes would push the
    // first ones out of the 32-bit result.
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | ReadByte();
    return value;
}

bool XsvfPlayer::ReadVal(LenVal& value, std::int64_t bytes)
{
    // Checked before the buffer is touched. A failure is already recorded here, so callers just
    // return. Zero bytes is a valid value with length 0.
    if (bytes < 0 || bytes > static_cast<std::int64_t>(XsvfMaxLength)) {
        Fail(XsvfDataOverflow);
        return false;
    }
    value.len = static_cast<std::uint16_t>(bytes);
    // Raised before the bytes are read, so that a value cut short by the end of the input is still
    // cleared by the next Initialize.
    m_info->used = std::max(m_info->used, static_cast<std::size_t>(bytes));
    for (std::int64_t i = 0; i < bytes; ++i)
        value.val[static_cast<std::size_t>(i)] = ReadByte();
    return true;
}

void XsvfPlayer::TmsTransition(bool tms)
{
    // TMS is set before the clock because the TAP samples it on the rising edge of TCK. The
    // recorded state is not changed here; callers must do that to keep the record in step with the
    // chain.
    m_port.SetTms(tms);
    m_port.SetTck(false);
    m_port.SetTck(true);
}

void XsvfPlayer::WaitTime(std::int64_t microseconds)
{
    m_port.SetTck(false);
    // Delay is given an int, so even an unstoppable wait is cut: 4294967295 microseconds run as
    // two waits of 2147483647 and one of 1. With a stoppable io, 2500 run as 1000, 1000 and 500,
    // with a question before each.
    const std::int64_t slice = m_io.Stoppable() ? StopSliceMicroseconds : INT_MAX;
    while (microseconds > 0 && !Stopping()) {
        const auto step = std::min(microseconds, slice);
        m_watch.Delay(static_cast<int>(step));
        microseconds -= step;
    }
}

// Walks the TAP to `target` one clock at a time, choosing TMS from the current state and taking
// the new one from NextTapState. From RunTestIdle to IrShift, TMS is 1, 1, 0, 0 by way of
// DrSelect, IrSelect and IrCapture. A refused target gives XsvfIllegalState without any clock. A
// target equal to the current state needs no clock either, except for Reset and the two pause
// states.
int XsvfPlayer::GotoTapState(JtagTapState target)
{
    JtagTapState& state = m_info->tapState;
    // XSTATE casts a raw stream byte to the state type, so this is where its range is checked.
    if (static_cast<int>(target) >= JtagTapStates)
        return XsvfIllegalState;
    if (target == S::Reset) {
        // Five more clocks with TMS high reset every TAP of the chain, wherever it was.
        TmsTransition(true);
        for (int i = 0; i < 5; ++i) {
            m_port.SetTck(false);
            m_port.SetTck(true);
        }
        state = S::Reset;
        Print(3, "   TMS Reset Sequence -> Test-Logic-Reset\n");
        Print(3, "   TAP State = %s\n", XsvfTapStateName(state));
        return XsvfNoError;
    }
    // An Exit2 state is reached only out of its own pause state. From elsewhere the walk below
    // would circle for ever: DrExit1 raises TMS for any target but DrPause, so it would go round
    // through DrUpdate, DrSelect and DrCapture to DrExit1 again.
    if (target != state && ((target == S::DrExit2 && state != S::DrPause) ||
                            (target == S::IrExit2 && state != S::IrPause)))
        return XsvfIllegalState;

    // Asked for the pause state it is in, it leaves and comes back, as SVF wants.
    if (target == state && (target == S::DrPause || target == S::IrPause)) {
        TmsTransition(true);
        // From Exit2 the loop raises TMS, so the way back leads through the update and capture
        // states and not straight into the pause.
        state = target == S::DrPause ? S::DrExit2 : S::IrExit2;
        Print(3, "   TAP State = %s\n", XsvfTapStateName(state));
    }
    // Relies on the enum order, with the IR states after all the DR states. It decides the branch
    // at DrSelect, where the two columns part.
    const bool toIr = target >= S::IrSelect;
    while (state != target) {
        bool tms = true;
        switch (state) {
        case S::Reset:
            tms = false;
            break;
        case S::RunTestIdle:
            tms = true;
            break;
        case S::DrSelect:
            tms = toIr;
            break;
        case S::DrCapture:
        case S::DrExit2:
            tms = target != S::DrShift;
            break;
        case S::DrShift:
        case S::DrPause:
            tms = true;
            break;
        case S::DrExit1:
            tms = target != S::DrPause;
            break;
        case S::DrUpdate:
        case S::IrUpdate:
            tms = target != S::RunTestIdle;
            break;
        case S::IrSelect:
            tms = false;
            break;
        case S::IrCapture:
        case S::IrExit2:
            tms = target != S::IrShift;
            break;
        case S::IrShift:
        case S::IrPause:
            tms = true;
            break;
        case S::IrExit1:
            tms = target != S::IrPause;
            break;
        }
        TmsTransition(tms);
        state = NextTapState(state, tms);
        Print(3, "   TAP State = %s\n", XsvfTapStateName(state));
    }
    return XsvfNoError;
}

void XsvfPlayer::ShiftOnly(std::int64_t bits, LenVal& tdi, LenVal* captured, bool exitShift)
{
    // The last byte holds the least significant bits, which go first.
    std::size_t byteIndex = tdi.len;
    if (captured)
        captured->len = tdi.len;
    while (bits > 0 && byteIndex > 0) {
        --byteIndex;
        std::uint8_t tdiByte = tdi.val[byteIndex];
        std::uint8_t tdoByte = 0;
        for (int i = 0; bits > 0 && i < 8; ++i) {
            --bits;
            // The clock of the last bit also leaves the shift state, so TMS must be high before
            // it. Raised later, it would cost an extra clock, and that would shift one bit too
            // many.
            if (exitShift && bits == 0)
                m_port.SetTms(true);
            m_port.SetTdi(tdiByte & 1);
            tdiByte >>= 1;
            m_port.SetTck(false);
            // TDO is sampled while TCK is low, before the rising edge that moves the register on.
            if (captured)
                tdoByte |= static_cast<std::uint8_t>((m_port.Tdo() ? 1 : 0) << i);
            m_port.SetTck(true);
        }
        if (captured)
            captured->val[byteIndex] = tdoByte;
    }
}

namespace {

// Compares whole bytes over the length of `expected`. Padding bits above the shift length count
// too, unless the mask clears them; they are captured as 0. An expected value of length 0, as
// before the first XSDRTDO, matches anything.
bool EqualLenVal(const auto& expected, const auto& captured, const auto* mask)
{
    for (std::size_t i = expected.len; i-- > 0;) {
        std::uint8_t a = expected.val[i];
        std::uint8_t b = captured.val[i];
        if (mask) {
            a &= mask->val[i];
            b &= mask->val[i];
        }
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

int XsvfPlayer::Shift(JtagTapState start, std::int64_t bits, LenVal& tdi, LenVal* captured,
                      LenVal* expected, LenVal* mask, JtagTapState end, std::int64_t runTestTime,
                      int maxRepeat)
{
    JtagTapState& state = m_info->tapState;
    // Equal start and end states mean a partial shift: TMS stays low and the TAP remains in the
    // shift state.
    const bool exitShift = start != end;
    bool mismatch = false;
    int repeat = 0;

    Print(3, "   Shift Length = %ld\n", static_cast<long>(bits));
    Dump(4, "    TDI          = ", &tdi);
    Dump(4, "    TDO Expected = ", expected);

    if (bits == 0) {
        // A shift of no bits only waits in run-test/idle.
        if (runTestTime != 0) {
            GotoTapState(S::RunTestIdle);
            WaitTime(runTestTime);
        }
    } else {
        for (;;) {
            // Asked before every pass, so a stop that came during the previous pass's wait ends
            // the retries here.
            if (Stopping())
                return XsvfStopped;
            GotoTapState(start);
            ShiftOnly(bits, tdi, captured, exitShift);
            if (expected && captured)
                mismatch = !EqualLenVal(*expected, *captured, mask);
            if (exitShift) {
                // Only the record moves here: the last bit's clock in ShiftOnly has already taken
                // the TAP to Exit1.
                state = NextTapState(state, true);
                Print(3, "   TAP State = %s\n", XsvfTapStateName(state));
                if (mismatch && runTestTime != 0 && repeat < maxRepeat) {
                    Dump(4, "    TDO Expected = ", expected);
                    Dump(4, "    TDO Captured = ", captured);
                    Dump(4, "    TDO Mask     = ", mask);
                    // Pause and shift again, with a quarter more time to settle.
                    GotoTapState(S::DrPause);
                    GotoTapState(S::DrShift);
                    Print(3, "   Retry #%d\n", repeat + 1);
                    // Starting at 1000 microseconds, retries wait 1250, then 1562. The longer time
                    // is local to this shift, so the next command starts again from the XRUNTEST
                    // value.
                    runTestTime = std::min(runTestTime + runTestTime / 4, kLongestWait);
                } else {
                    GotoTapState(end);
                }
                // With a run-test time set, the TAP finishes in RunTestIdle even when the end
                // state is a pause state.
                if (runTestTime != 0) {
                    GotoTapState(S::RunTestIdle);
                    WaitTime(runTestTime);
                }
            }
            // `repeat` grows only on a mismatch. With maxRepeat 2 there are at most three passes,
            // and after the third `repeat` is 3, above the limit, which gives XsvfMaxRetries
            // below. With maxRepeat 0 the single pass gives XsvfTdoMismatch.
            if (!mismatch || repeat++ >= maxRepeat)
                break;
        }
    }

    if (!mismatch)
        return XsvfNoError;
    Dump(1, " TDO Expected = ", expected);
    Dump(1, " TDO Captured = ", captured);
    Dump(1, " TDO Mask     = ", mask);
    return maxRepeat != 0 && repeat > maxRepeat ? XsvfMaxRetries : XsvfTdoMismatch;
}

void XsvfPlayer::ShiftDr(bool readExpected, bool compare, bool useMask, JtagTapState end,
                         std::int64_t runTestTime, int maxRepeat)
{
    Info& info = *m_info;
    // The stream holds TDI first and then the expected value, so the reads must stay in this
    // order. ReadVal has recorded any error, hence the plain returns.
    if (!ReadVal(info.tdi, info.shiftLengthBytes))
        return;
    if (readExpected && !ReadVal(info.tdoExpected, info.shiftLengthBytes))
        return;
    const int error =
        Shift(S::DrShift, info.shiftLengthBits, info.tdi, compare ? &info.tdoCaptured : nullptr,
              compare ? &info.tdoExpected : nullptr, useMask ? &info.tdoMask : nullptr, end,
              runTestTime, maxRepeat);
    if (error != XsvfNoError)
        Fail(error);
}

void XsvfPlayer::DoIllegalCommand()
{
    const int command = m_info->command;
    Print(0, "ERROR:  Encountered unsupported command #%d (%s)\n", command,
          XsvfCommandName(command));
    Fail(XsvfIllegalCommand);
}

void XsvfPlayer::DoXTDOMASK()
{
    (void)ReadVal(m_info->tdoMask, m_info->shiftLengthBytes);
}

void XsvfPlayer::DoXSIR(std::int64_t bits)
{
    Info& info = *m_info;
    // The instruction length is passed along and not stored, so the DR length set by XSDRSIZE
    // survives. IR shifts have no TDO check and therefore no retries, but the run-test wait
    // applies to them.
    if (!ReadVal(info.tdi, BytesOfBits(bits)))
        return;
    const int error = Shift(S::IrShift, bits, info.tdi, nullptr, nullptr, nullptr, info.endIr,
                            info.runTestTime, 0);
    if (error != XsvfNoError)
        Fail(error);
}

void XsvfPlayer::DoXRUNTEST()
{
    m_info->runTestTime = ReadNumber(4);
    Print(3, "   XRUNTEST = %ld\n", static_cast<long>(m_info->runTestTime));
}

void XsvfPlayer::DoXREPEAT()
{
    m_info->maxRepeat = ReadByte();
    Print(3, "   XREPEAT = %d\n", m_info->maxRepeat);
}

void XsvfPlayer::DoXSDRSIZE()
{
    // The byte count is compared in full: no length wraps into a small one.
    const std::int64_t bits = ReadNumber(4);
    Print(3, "   XSDRSIZE = %ld\n", static_cast<long>(bits));
    // The limit is 240000 bits, exactly 30000 bytes; 240001 bits round up to 30001 and fail. The
    // earlier lengths are replaced only after this check.
    if (BytesOfBits(bits) > static_cast<std::int64_t>(XsvfMaxLength)) {
        Fail(XsvfDataOverflow);
        return;
    }
    m_info->shiftLengthBits = bits;
    m_info->shiftLengthBytes = BytesOfBits(bits);
}

void XsvfPlayer::DoXSETSDRMASKS()
{
    if (ReadVal(m_info->addressMask, m_info->shiftLengthBytes))
        (void)ReadVal(m_info->dataMask, m_info->shiftLengthBytes);
}

void XsvfPlayer::DoXSDRINC()
{
    Info& info = *m_info;
    if (!ReadVal(info.tdi, info.shiftLengthBytes))
        return;
    // The first value is shifted as it was read; the steps below derive the following ones from
    // it. All are compared with the same expected value and mask.
    int error =
        Shift(S::DrShift, info.shiftLengthBits, info.tdi, &info.tdoCaptured, &info.tdoExpected,
              &info.tdoMask, info.endDr, info.runTestTime, info.maxRepeat);
    if (error == XsvfNoError) {
        // The one bits of the data mask give the size of each step's data: a mask of 0F FF has 12,
        // so each step reads 2 bytes.
        std::int64_t dataBits = 0;
        for (std::size_t i = 0; i < info.dataMask.len; ++i)
            dataBits += std::popcount(info.dataMask.val[i]);
        // Comes after the first shift because the count follows the TDI value in the stream. At
        // most 255 steps follow.
        const int times = ReadByte();
        for (int i = 0; error == XsvfNoError && i < times; ++i) {
            if (!ReadVal(info.nextData, BytesOfBits(dataBits)))
                return;
            SdrMasking();
            error = Shift(S::DrShift, info.shiftLengthBits, info.tdi, &info.tdoCaptured,
                          &info.tdoExpected, &info.tdoMask, info.endDr, info.runTestTime,
                          info.maxRepeat);
        }
    }
    if (error != XsvfNoError)
        Fail(error);
}

// The next value of an XSDRINC run: the address mask added to TDI, then the data bits of the
// next data placed at the data mask's one bits, least significant first.
void XsvfPlayer::SdrMasking()
{
    Info& info = *m_info;
    LenVal& tdi = info.tdi;
    unsigned carry = 0;
    // Adds from the last, least significant byte upwards: 00 FF plus 00 01 gives 00 with carry 1,
    // then 01, so 01 00. A carry out of the first byte is dropped.
    for (std::size_t i = tdi.len; i-- > 0;) {
        const unsigned sum = tdi.val[i] + info.addressMask.val[i] + carry;
        carry = sum > 0xFF ? 1 : 0;
        tdi.val[i] = static_cast<std::uint8_t>(sum);
    }

    std::size_t next = info.nextData.len;
    std::uint8_t nextByte = 0;
    std::uint8_t nextMask = 0;
    for (std::size_t i = info.dataMask.len; i-- > 0;) {
        std::uint8_t dataMask = info.dataMask.val[i];
        if (dataMask == 0)
            continue;
        std::uint8_t value = tdi.val[i];
        std::uint8_t valueMask = 1;
        while (dataMask != 0) {
            // Each one bit of the mask takes the next data bit, and bits under a zero keep the sum
            // from above. With mask F0 and data 0A, the bits 0, 1, 0, 1 land in bits 4 to 7, so
            // the high digit becomes A.
            if (dataMask & 1) {
                // Zero means that a new data byte is due: at the start, and again when the shift
                // below pushes the one bit out of the 8 bits. The position carries over between
                // mask bytes, so data bits are packed without gaps.
                if (nextMask == 0) {
                    nextByte = next > 0 ? info.nextData.val[--next] : 0;
                    nextMask = 1;
                }
                if (nextByte & nextMask)
                    value |= valueMask;
                else
                    value &= static_cast<std::uint8_t>(~valueMask);
                nextMask = static_cast<std::uint8_t>(nextMask << 1);
            }
            valueMask = static_cast<std::uint8_t>(valueMask << 1);
            dataMask >>= 1;
        }
        tdi.val[i] = value;
    }
}

void XsvfPlayer::DoXSTATE()
{
    const std::uint8_t next = ReadByte();
    const int error = GotoTapState(static_cast<JtagTapState>(next));
    if (error != XsvfNoError)
        Fail(error);
}

void XsvfPlayer::DoXENDXR()
{
    Info& info = *m_info;
    const std::uint8_t end = ReadByte();
    if (end != XsvfEndRunTest && end != XsvfEndPause) {
        Fail(XsvfIllegalState);
        return;
    }
    // Both commands share this method, so it depends on Dispatch having stored the command byte.
    if (info.command == XENDIR) {
        info.endIr = end == XsvfEndRunTest ? S::RunTestIdle : S::IrPause;
        Print(3, "   ENDIR State = %s\n", XsvfTapStateName(info.endIr));
    } else {
        info.endDr = end == XsvfEndRunTest ? S::RunTestIdle : S::DrPause;
        Print(3, "   ENDDR State = %s\n", XsvfTapStateName(info.endDr));
    }
}

void XsvfPlayer::DoXCOMMENT()
{
    for (;;) {
        const std::uint8_t c = ReadByte();
        if (c == 0)
            break;
        // The characters are read at every verbosity and only their output depends on it;
        // otherwise the rest of the comment would be taken for commands.
        if (m_level > 0) {
            const char text = static_cast<char>(c);
            m_io.Console(std::string_view(&text, 1));
        }
    }
    Print(1, "\n");
}

void XsvfPlayer::DoXWAIT()
{
    Info& info = *m_info;
    const std::uint8_t waitState = ReadByte();
    const std::uint8_t endState = ReadByte();
    const std::int64_t waitTime = ReadNumber(4);
    // Both states are checked before the first move, so an illegal end state fails the command
    // before any pin changes or time passes.
    if (waitState >= JtagTapStates || endState >= JtagTapStates) {
        Fail(XsvfIllegalState);
        return;
    }
    Print(3, "   XWAIT:  state = %s; time = %ld\n",
          XsvfTapStateName(static_cast<JtagTapState>(waitState)), static_cast<long>(waitTime));
    // A path the TAP cannot take leaves it where it is; the wait goes ahead.
    if (info.tapState != static_cast<JtagTapState>(waitState))
        GotoTapState(static_cast<JtagTapState>(waitState));
    WaitTime(waitTime);
    if (info.tapState != static_cast<JtagTapState>(endState))
        GotoTapState(static_cast<JtagTapState>(endState));
}

} // namespace Corvane
