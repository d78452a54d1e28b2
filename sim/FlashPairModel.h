#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {

// Two 16-bit NOR flash chips side by side in each 32-bit word, as the board CPLD sees them:
// chip 0 in bits 0-15, chip 1 in bits 16-31, both on the same word address. Each chip runs its
// own command state machine on its half of every write: unlock prefix, reset, query (QRY at
// 0x10), autoselect (id words, protect bit), word program, unlock bypass and its exit, sector
// and chip erase with a busy time on the injectable time source, and buffer program. Programming
// only clears bits; erased words read 0xFFFFFFFF. The sector count (of 0x10000 words) follows
// the low byte of the second id word. With a state file the array is loaded at construction
// and, once changed, saved by Flush and at destruction. Thread-safe.
class FlashPairModel
{
public:
    struct Config
    {
        std::uint16_t manufacturer = 0x0017;
        std::uint16_t idWord1 = 0x1D7E; // autoselect word 1
        std::uint16_t idWord2 = 0x1D23; // autoselect word 0x0E: low byte 0x23 gives 512 sectors
        std::uint16_t idWord3 = 0x1D01; // autoselect word 0x0F
        bool protect = false;           // every sector protected: program and erase do nothing
        std::int64_t eraseBusyNs = 1'000'000;
        // Where the array persists: a path, else a file of that name in the simulator's state
        // folder; with neither the array lives in memory only. Only a changed array is saved.
        std::string stateFile;
        std::string stateName;
    };

    enum class Fault {
        ProgramDoesNotStick, // programs are accepted and change nothing
        EraseNeverCompletes, // an erase leaves the chips busy for good and erases nothing
    };

    static constexpr std::uint32_t kSectorWords = 0x10000;

    FlashPairModel();
    explicit FlashPairModel(const Config& config);
    ~FlashPairModel();
    FlashPairModel(const FlashPairModel&) = delete;
    FlashPairModel& operator=(const FlashPairModel&) = delete;

    void WriteCycle(std::uint32_t address, std::uint32_t data);
    std::uint32_t ReadCycle(std::uint32_t address);
    // Neither chip is erasing.
    bool Ready();

    // The array as stored, without a bus cycle.
    std::uint32_t Word(std::uint32_t address) const;
    void SetWord(std::uint32_t address, std::uint32_t value);
    std::uint32_t SectorCount() const;
    bool UnlockBypassActive() const;
    // Writes the state file now.
    void Flush();

    void SetFault(Fault fault, bool on);

private:
    enum class Step {
        Idle,
        Unlock1,
        Unlock2,
        Program,
        EraseSetup,
        EraseUnlock1,
        EraseUnlock2,
        BufferCount,
        BufferData,
        BufferConfirm,
        BypassExit,
    };

    struct Chip
    {
        Step step = Step::Idle;
        bool query = false;
        bool autoselect = false;
        bool bypass = false;
        std::int64_t busyUntil = 0;
        bool stuck = false; // an erase that never ends
        std::uint32_t bufferSector = 0;
        std::uint32_t bufferLeft = 0;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> buffer;
        std::uint32_t toggle = 0;
    };

    static constexpr std::uint32_t kPageWords = 4096;

    void ChipWrite(int chip, std::uint32_t address, std::uint16_t value);
    std::uint16_t ChipRead(int chip, std::uint32_t address);
    bool Busy(Chip& chip) const;
    void Program(int chip, std::uint32_t address, std::uint16_t value);
    void EraseRange(int chip, std::uint32_t first, std::uint32_t count);
    std::uint32_t Wrap(std::uint32_t address) const;
    std::uint16_t Half(int chip, std::uint32_t address) const;
    void SetHalf(int chip, std::uint32_t address, std::uint16_t value);
    std::string LoadPath() const;
    void Load();
    void Save();

    Config m_config;
    mutable std::mutex m_lock; // guards everything below
    Chip m_chips[2];
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_pages; // absent pages are erased
    bool m_dirty = false;                                        // changed since loaded or saved
    bool m_programSticks = true;
    bool m_eraseCompletes = true;
};

} // namespace Sim
