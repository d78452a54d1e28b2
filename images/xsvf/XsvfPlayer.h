#pragma once

#include "images/xsvf/JtagPortLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Corvane {

class PmcJtagPort;
class StopWatch;

// Results of a play.
enum XsvfError : int {
    XsvfNoError = 0,
    XsvfUnknownError = 1,
    XsvfTdoMismatch = 2,
    XsvfMaxRetries = 3,
    XsvfIllegalCommand = 4,
    XsvfIllegalState = 5,
    XsvfDataOverflow = 6,
    XsvfFileOpenFailure = 7, // the file did not open; nothing was played
    XsvfStopped = 8,         // the owner stopped the play before its end
};

// Command codes of an XSVF file.
enum XsvfCommand : std::uint8_t {
    XCOMPLETE = 0,
    XTDOMASK = 1,
    XSIR = 2,
    XSDR = 3,
    XRUNTEST = 4,
    XRESERVED5 = 5,
    XRESERVED6 = 6,
    XREPEAT = 7,
    XSDRSIZE = 8,
    XSDRTDO = 9,
    XSETSDRMASKS = 10,
    XSDRINC = 11,
    XSDRB = 12,
    XSDRC = 13,
    XSDRE = 14,
    XSDRTDOB = 15,
    XSDRTDOC = 16,
    XSDRTDOE = 17,
    XSTATE = 18,
    XENDIR = 19,
    XENDDR = 20,
    XSIR2 = 21,
    XCOMMENT = 22,
    XWAIT = 23,
};

constexpr int XsvfCommands = 24;
// The longest shift in bytes; each value buffer holds one byte more.
constexpr std::size_t XsvfMaxLength = 30000;
// XENDIR and XENDDR arguments.
constexpr std::uint8_t XsvfEndRunTest = 0;
constexpr std::uint8_t XsvfEndPause = 1;

// "No error", "ERROR:  TDO mismatch" ...; codes outside the table read as code 1's text.
const char* XsvfErrorText(int code);
// "XCOMPLETE" ... "XWAIT"; "Unknown" outside 0 to 23.
const char* XsvfCommandName(int code);
// "RESET" ... "IRUPDATE".
const char* XsvfTapStateName(JtagTapState state);

// Where a player's bytes come from and its texts go.
class IXsvfPlayerIo
{
public:
    virtual ~IXsvfPlayerIo() = default;
    // The next byte of the file; false at its end.
    virtual bool ReadByte(std::uint8_t& byte) = 0;
    // One formatted report text, newline included.
    virtual void Status(const std::string& text) = 0;
    // Text for the process's standard output: comment characters and value prefixes.
    virtual void Console(std::string_view text) = 0;
    // True when StopRequested may ever answer true; only then are waits cut into slices.
    virtual bool Stoppable() const { return false; }
    // Asked between commands, shift passes and wait slices: true ends the play with
    // XsvfStopped.
    virtual bool StopRequested() { return false; }
};

// Interprets one XSVF byte stream into a JTAG chain through its port and keeps the TAP state
// that its pin sequences give. The verbosity level chooses the reports: 0 the result lines,
// 1 comments and TDO mismatch values, 2 command names, 3 TAP states and parameters, 4 value
// dumps; below 0 none. Every length of the file is checked before use: a shift longer than
// XsvfMaxLength bytes ends the play with XsvfDataOverflow, a state number above 15 with
// XsvfIllegalState, a file that ends before XCOMPLETE with XsvfUnknownError. Waits are busy
// waits on `watch`; for an io that can ask for a stop they run in slices of at most
// StopSliceMicroseconds, so a stop ends even a wait of hours within a slice. The first error is
// the result.
class XsvfPlayer
{
public:
    XsvfPlayer(PmcJtagPort& port, IXsvfPlayerIo& io, int level, const StopWatch& watch);
    ~XsvfPlayer();
    XsvfPlayer(const XsvfPlayer&) = delete;
    XsvfPlayer& operator=(const XsvfPlayer&) = delete;

    // Resets the TAP and plays commands until XCOMPLETE or the first error; the result code.
    // Every play starts from the record as a new player has it.
    int Play();

    // After a play: where the TAP was left and how many commands were read.
    JtagTapState TapState() const;
    long CommandCount() const;

    // Bytes of the play record.
    static std::size_t RecordBytes();

    static constexpr int StopSliceMicroseconds = 1000;

private:
    struct Registers;
    struct Info;
    struct LenVal;
    struct EndOfFile
    {
    };

    void Initialize();
    void Run();
    void Dispatch();

    // Reports at `level` and above; printf-style.
    void Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Dump(int level, const char* label, const LenVal* value);

    std::uint8_t ReadByte();
    std::uint32_t ReadNumber(int bytes);
    // Reads `bytes` into `value`; false, with the overflow error set, past the buffer.
    [[nodiscard]] bool ReadVal(LenVal& value, std::int64_t bytes);

    void TmsTransition(bool tms);
    void WaitTime(std::int64_t microseconds);
    int GotoTapState(JtagTapState target);
    void ShiftOnly(std::int64_t bits, LenVal& tdi, LenVal* captured, bool exitShift);
    int Shift(JtagTapState start, std::int64_t bits, LenVal& tdi, LenVal* captured,
              LenVal* expected, LenVal* mask, JtagTapState end, std::int64_t runTestTime,
              int maxRepeat);
    void ShiftDr(bool readExpected, bool compare, bool useMask, JtagTapState end,
                 std::int64_t runTestTime, int maxRepeat);

    void DoIllegalCommand();
    void DoXTDOMASK();
    void DoXSIR(std::int64_t bits);
    void DoXRUNTEST();
    void DoXREPEAT();
    void DoXSDRSIZE();
    void DoXSETSDRMASKS();
    void DoXSDRINC();
    void DoXSTATE();
    void DoXENDXR();
    void DoXCOMMENT();
    void DoXWAIT();
    void SdrMasking();
    void Fail(int error);
    // True, with the play failed as XsvfStopped, once the io asks for a stop.
    bool Stopping();

    PmcJtagPort& m_port;
    IXsvfPlayerIo& m_io;
    const int m_level;
    const StopWatch& m_watch;
    std::unique_ptr<Info> m_info; // about 210 KB: the seven value buffers
};

} // namespace Corvane
