#pragma once

#include "device/SerialEngineLayout.h"
#include "sim/BlockModel.h"
#include "sim/buses/RecentHistory.h"
#include "sim/buses/SerialChip.h"
#include "sim/buses/TransferFaults.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Sim {

// A serial engine of the board logic for SPI and uWire chips. A store to the command word
// starts one access to the attached chip: a write of the data field to the address field, or,
// with the read flag set, a read of that address (in exchange mode every command does both:
// the chip's reply is taken, then the word is written, as converters that answer while they
// load their next setting do). The status word drops ready and read-data-valid with each
// command and raises them after a configurable number of status reads; the never-ready fault
// keeps them down. Read data shows, once the access completes, in its field of the read-data word;
// other bits of the command word read back as written. A read failed by `Faults` (timeout)
// never completes: valid stays down and the read-data word keeps the last completed reply
// until the next command; on an engine without a valid bit ready stays down for the stall reads
// set. A write failed by `Faults` (timeout) never reaches the chip, and ready stays down for the
// stall reads set (a transfer that outlasts a host's wait). With `Faults().DropWhileBusy`, a
// command stored while ready is down is lost whole: nothing reaches the chip or the command word.
class SerialEngineModel : public BlockModel
{
public:
    // Window-relative words and fields; boards place them differently.
    using Layout = Corvane::SerialEngineLayout;

    SerialEngineModel();
    explicit SerialEngineModel(const Layout& layout);

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    // A store to the command word; false when the busy engine dropped it.
    bool Feed(std::uint32_t value);

    // The chip must outlive the engine or be detached first (null).
    void AttachChip(ISerialChip* chip);

    // Status reads that still show not ready after each command (0 at start).
    void SetBusyReads(int reads);
    // Status reads that show not ready after a write that timed out (0 at start).
    void SetStallReads(int reads);
    // Fault: ready and read-data-valid never rise again.
    void SetNeverReady(bool on);
    // Bits the board shows in the status word beside ready and valid (a lock bit, ...).
    void SetExtraStatus(std::function<std::uint32_t()> source);
    // Counts read and write commands; the one chosen fails as a timeout. Drops and counts the
    // commands fed while busy when asked to.
    TransferFaults& Faults() { return m_faults; }

    // The most recent command words, oldest first, taken or not.
    std::vector<std::uint32_t> Commands() const;
    // The most recent write command words whose data reached the chip, oldest first.
    std::vector<std::uint32_t> Delivered() const;
    int StatusReads() const;

private:
    std::uint32_t StatusLocked();

    const Layout m_layout;

    mutable std::mutex m_mutex; // guards everything below
    ISerialChip* m_chip = nullptr;
    std::uint32_t m_command = 0;
    std::uint32_t m_readData = 0; // the chip's reply, shown once the access completes
    std::uint32_t m_shownData = 0;
    bool m_valid = false;
    bool m_readPending = false;
    int m_busyReads = 0;
    int m_busyLeft = 0;
    int m_stallReads = 0;
    bool m_neverReady = false;
    int m_statusReads = 0;
    std::function<std::uint32_t()> m_extraStatus;
    RecentHistory<std::uint32_t> m_commands;
    RecentHistory<std::uint32_t> m_delivered;
    TransferFaults m_faults;
};

} // namespace Sim
