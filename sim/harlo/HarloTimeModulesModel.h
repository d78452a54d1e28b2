#pragma once

#include "sim/BlockModel.h"
#include "sim/Pacer.h"
#include "sim/buses/TransferFaults.h"
#include "sim/k7/K7UartModel.h"
#include "sim/melk/MelkGpsModel.h"
#include "timing/harlo/HarloLayout.h"
#include "timing/k7/K7UartLayout.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {

// The Harlo carrier's GPS UART block (two UARTs, status, spare and pulse words) with the two
// time modules behind it. The carrier's timing-control word (window 0 word 5) picks the module
// on the line: source select A the IEEE-1588 module, otherwise the CSAC. Status bit 7 is the
// modules' reset line: they run from power-up, are held in reset while the host drives it low
// and forget their set-up at each falling edge. Status bit 5 reads the CSAC's fix.
//
// - The CSAC takes text commands on UART 0; once out of reset and told "GPS:GPZDA 1" and
//   "GPS:GPGGA 1" it sends a $GPZDA and a $GPGGA sentence for each second of simulated time.
//   A reset forgets the commands.
// - The IEEE-1588 module answers the serial register link on UART 0: two-byte read requests
//   (byte 1 bit 7 set) are answered with six bytes on UART 1 (two spare, the value least
//   significant byte first), six-byte writes change the register. Control (0x900) reports
//   the PLL locked at bit 2; 0x901/0x902 hold the module's 64-bit time in nanoseconds. While
//   enabled (control bit 0) and out of reset it sends a $GPRMC sentence each second on UART 0.
//   The link's reads can be failed one at a time (`LinkFaults`): no reply (timeout), half a
//   reply and no more (short), or half a reply and the rest `LateReplyNs` later, or just before
//   the next reply when that comes first (late).
//
// Seconds begin as the time source in force (or the configured clock) says, seen at any access,
// at Tick and every `paceMs` of real time on a thread of its own when that is not 0. While
// UART 0 holds bytes and the PCI interrupt-enable word is 1, one interrupt word is posted until
// they are read; interrupts are posted outside the lock.
class HarloTimeModulesModel final : public BlockModel
{
public:
    using Layout = Corvane::HarloGpsUartLayout;
    enum class Lock { Locked, AfterReset, Never };

    struct Config
    {
        MelkGpsModel::Config nmea; // time, fix and position of the sentences
        bool csacFix = true;
        Lock ieeeLock = Lock::Locked;
        int paceMs = 0;
        std::function<std::int64_t()> clock; // empty: the time source in force
    };

    struct LinkRequest
    {
        bool read;
        std::uint32_t address;
        std::uint32_t value;
        bool operator==(const LinkRequest&) const = default;
    };

    static constexpr std::uint32_t InterruptWord = 1;
    static constexpr std::uint32_t ControlAddress = 0x900;
    static constexpr std::uint32_t ValueLowAddress = 0x901;
    static constexpr std::uint32_t ValueHighAddress = 0x902;
    // Past the host's wait for a byte (ten polls 1 ms apart).
    static constexpr std::int64_t LateReplyNs = 15'000'000;

    HarloTimeModulesModel();
    explicit HarloTimeModulesModel(Config config);
    ~HarloTimeModulesModel() override = default;

    void Attach(SimulatedBoard& board, const Window& window) override;
    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;
    void Tick();

    K7UartModel& Uart(std::uint32_t i) { return m_uarts.Uart(i); }
    bool IeeeSelected() const;
    // CSAC command lines received, line end included, in order.
    std::vector<std::string> CsacCommands() const;
    bool CsacStreaming() const;
    std::vector<LinkRequest> LinkRequests() const;
    std::uint32_t RemoteRegister(std::uint32_t address) const;
    void SetRemoteRegister(std::uint32_t address, std::uint32_t value);
    int ModuleResets() const;
    int ArmPulses() const;
    int InterruptsPosted() const;
    std::int64_t Second() const;
    // The IEEE-1588 module's 64-bit time in nanoseconds, as 0x901/0x902 read now.
    std::uint64_t ModuleTimeNs() const;

    void SetCsacFix(bool on);
    void SetIeeeLock(Lock lock);
    // The serial link's read replies: timeout, short and late faults.
    TransferFaults& LinkFaults() { return m_linkFaults; }

private:
    std::int64_t Now() const;
    // Sends the sentences of the seconds begun; true when an interrupt word is due.
    bool AdvanceLocked();
    void Receive(std::uint8_t byte);
    void CsacCommand(const std::string& line);
    void LinkByte(std::uint8_t byte);
    std::uint32_t RemoteReadLocked(std::uint32_t address);
    std::uint64_t ModuleTimeLocked() const;
    void RemoteWriteLocked(std::uint32_t address, std::uint32_t value);
    bool InResetLocked() const;
    bool IeeeSelectedLocked() const;
    bool PllLockedLocked() const;
    std::string RmcSentence(std::int64_t utc) const;
    void PostDue(bool due);

    const Config m_config;
    K7UartBlockModel m_uarts;
    mutable std::mutex m_lock; // guards everything below
    SimulatedBoard* m_board = nullptr;
    std::int64_t m_t0;
    std::int64_t m_startUtc;
    std::int64_t m_lastSecond;
    std::uint32_t m_status = 0;
    bool m_inReset = false; // the modules run from power-up until the line is driven low
    std::uint32_t m_pulse = 0;
    std::string m_line;
    std::vector<std::string> m_commands;
    bool m_zda = false, m_gga = false;
    bool m_csacFix;
    Lock m_ieeeLock;
    bool m_pllResetSeen = false;
    std::vector<std::uint8_t> m_request;
    std::vector<LinkRequest> m_requests;
    std::map<std::uint32_t, std::uint32_t> m_remote;
    std::string m_lateBytes; // the rest of a late reply, due at m_lateDue
    std::int64_t m_lateDue = 0;
    TransferFaults m_linkFaults;
    int m_moduleResets = 0;
    int m_armPulses = 0;
    int m_interrupts = 0;
    bool m_interruptPosted = false;

    std::unique_ptr<Pacer> m_pacer; // last: stops before the state its tick reads
};

} // namespace Sim
