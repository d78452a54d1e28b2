#pragma once

#include "sim/BlockModel.h"
#include "sim/buses/TransferFaults.h"
#include "timing/k7/K7RomLayout.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {

// A serial NOR flash behind the Kintex-7 flash command engine (address/control, data, command).
// The engine runs each command at once and marks its result valid. The flash needs a write
// enable before each program, erase and status write; programmed bytes are ANDed into the cells;
// a page program in page mode writes the engine's page buffer (up to 256 bytes, wrapping inside
// the 256-byte page). Block-protect bits (status bits 2-4 and 6) keep every cell from change.
// The status reports busy for a number of status reads after each program, erase or status
// write. A new flash is erased and protected.
//
// The contents persist in the file `stateName` of the simulator's state folder when one is
// named: read at construction when its size matches, written at destruction and by Save after a
// change. `Faults` counts the commands that read (data, status, identifiers); the one chosen
// never becomes valid (a timeout) and leaves the result word as it was.
class K7RomModel final : public BlockModel
{
public:
    enum class Fault {
        NeverReady,     // the engine never reports ready
        NeverReadValid, // results never become valid
        StuckBusy,      // the status reports busy for ever
        EraseIgnored,   // erase commands change no cell
    };

    struct Options
    {
        std::uint32_t bytes = 8 * 1024 * 1024;
        std::uint32_t jedecId = 0x00A52017;
        std::uint32_t deviceId = 0x00A516;
        std::uint32_t initialStatus = 0x9C;
        std::uint32_t programBusyReads = 1;
        std::uint32_t eraseBusyReads = 3;
        std::uint32_t statusBusyReads = 1;
        std::string stateName;
    };

    K7RomModel() : K7RomModel(Options{}) {}
    explicit K7RomModel(const Options& options);
    ~K7RomModel() override;

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetFault(Fault fault, bool on);
    TransferFaults& Faults() { return m_faults; }
    bool Save();

    std::uint8_t Byte(std::uint32_t address) const;
    std::vector<std::uint8_t> Bytes(std::uint32_t address, std::uint32_t count) const;
    std::uint32_t StatusRegister() const;
    bool Protected() const;
    struct Command
    {
        std::uint32_t code;
        std::uint32_t address;
    };
    // Every command with the address it ran at.
    std::vector<Command> Commands() const;

private:
    void Run(std::uint32_t code);
    void Program(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    void Erase(std::uint32_t address, std::uint32_t size);
    bool SaveLocked();

    Options m_options;
    mutable std::mutex m_lock;
    std::vector<std::uint8_t> m_cells;
    std::uint32_t m_address = 0;
    bool m_pageMode = false;
    std::uint32_t m_data = 0;
    std::vector<std::uint8_t> m_pageBuffer;
    TransferFaults m_faults;
    std::uint32_t m_result = 0;
    bool m_valid = false;
    std::uint32_t m_status = 0; // bits 2-7 as written; WIP and WEL come from the fields below
    bool m_writeEnabled = false;
    std::uint32_t m_busyReads = 0;
    bool m_dirty = false;
    bool m_neverReady = false, m_neverValid = false, m_stuckBusy = false, m_eraseIgnored = false;
    std::vector<Command> m_commands;
};

} // namespace Sim
