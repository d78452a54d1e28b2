#pragma once

#include "board/flash/FlashRomLayout.h"
#include "sim/BlockModel.h"
#include "sim/SimulatedBoard.h"
#include "sim/buses/TransferFaults.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {

// The board's SPI flash behind the logic's command engine (address/control, data and command
// words). The engine runs each command at once: a read result is valid as soon as the command
// word is written, also after an erase. The flash needs a write enable before each program or
// erase, ANDs programmed bytes into the cells, and reports busy in its status for a number of
// status reads after an erase. It powers up block-protected; the chip with the default
// identification is unlocked by the global unlock, any other by writing status 0.
//
// The contents persist in a file when one is named: loaded at construction, saved when the
// host reads a word after a change and at destruction (an unchanged new flash writes nothing). A
// new flash holds a valid ID-ROM (page 1: offsets 0.0, gains 1.0, valid word 1; page 2: valid word
// 1; each page's sum right).
//
// `Faults` counts the commands that return a word (status, word, identification reads) as reads
// and every other as a write; the one chosen times out: a read's result never becomes valid, a
// write never reaches the flash and the engine reports not ready until the next command.
class FlashRomModel final : public BlockModel
{
public:
    enum class Fault {
        NeverReady,     // the engine never reports ready
        NeverReadValid, // read results never become valid
        StuckBusy,      // the status reports busy for ever
        BitErrors,      // every word read has bit 0 inverted
    };

    struct Options
    {
        std::uint32_t jedecId = 0xBF2642BF;
        std::uint32_t deviceId = 0xBF42;
        std::uint32_t bytes = 64 * 1024;
        std::uint32_t sectorEraseBusyReads = 2; // status reads that still show busy
        std::uint32_t chipEraseBusyReads = 4;
        // Where the contents persist: a file, or a file of that name in the simulator's state
        // folder (made only when something is saved); neither: not persisted.
        std::string file;
        std::string stateName;
    };

    static constexpr std::uint32_t Words = Corvane::FlashRomLayout::Words;
    static constexpr Window kWindow{SimulatedBoard::Second, Corvane::FlashRomLayout::Window, Words};

    FlashRomModel();
    explicit FlashRomModel(const Options& options);
    ~FlashRomModel() override;

    std::uint32_t Read(std::uint32_t index) override;
    void Write(std::uint32_t index, std::uint32_t value) override;

    void SetFault(Fault fault, bool on);
    TransferFaults& Faults() { return m_faults; }
    // Every byte 0xFF.
    void EraseAll();
    // Writes the contents to the file now; false when that failed or there is no file.
    bool Save();

    std::uint8_t Byte(std::uint32_t address) const;
    void SetByte(std::uint32_t address, std::uint8_t value);
    // Word `index` of ID-ROM page `page` as the host sees it (most significant byte first).
    std::uint32_t PageWord(std::uint32_t page, std::uint32_t index) const;
    void SetPageWord(std::uint32_t page, std::uint32_t index, std::uint32_t value);
    bool Protected() const;
    // Commands in the order they reached the flash, with their addresses and data.
    struct Command
    {
        std::uint32_t code;
        std::uint32_t address;
        std::uint32_t data;
    };
    // Recorded only while recording is on (off at construction).
    void RecordCommands(bool on);
    std::vector<Command> Commands() const;
    void ClearCommands();

    // The ID-ROM image of a new board.
    static std::vector<std::uint8_t> DefaultContents(std::uint32_t bytes);

private:
    void Run(std::uint32_t code);
    std::uint32_t Status();
    bool SaveLocked();

    Options m_options;
    mutable std::mutex m_lock; // guards everything below
    std::vector<std::uint8_t> m_cells;
    std::uint32_t m_address = 0;
    std::uint32_t m_data = 0;
    std::uint32_t m_result = 0;
    bool m_valid = false;
    bool m_writeEnabled = false;
    bool m_statusWriteEnabled = false;
    bool m_protected = true;
    std::uint32_t m_busyReads = 0;
    bool m_dirty = false;
    std::uint32_t m_lastCode = 0;
    bool m_neverReady = false, m_neverValid = false, m_stuckBusy = false, m_bitErrors = false;
    bool m_stalled = false; // a write failed by m_faults: not ready until the next command
    TransferFaults m_faults;
    bool m_recording = false;
    std::vector<Command> m_commands;
};

} // namespace Sim
