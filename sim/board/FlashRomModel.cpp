/*
 * Simulates a SPI flash chip and the register window in front of it. The host latches an address
 * and a data word through Write, and storing the command word then runs the command at once
 * against the byte array, leaving a result that Read hands back. Protection, write enable and busy
 * state decide whether a command may change cells. A change marks the contents dirty, and they
 * reach the file on a later word read, an explicit save or destruction. One mutex guards the state
 * shared by the host's accesses and the direct accessors.
 */
#include "sim/board/FlashRomModel.h"

#include "board/flash/FlashRomLayout.h"
#include "board/flash/IdromLayout.h"
#include "board/frontend/FrontEndLayout.h"
#include "sim/StateFolder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Sim {

using L = Corvane::FlashRomLayout;

namespace {

// Stores the most significant byte first, the order in which ReadWord and PageWord assemble it:
// 0x3F800000 becomes 3F 80 00 00.
void PutWord(std::vector<std::uint8_t>& cells, std::uint32_t page, std::uint32_t index,
             std::uint32_t value)
{
    const std::size_t a = std::size_t(page) * L::SectorBytes + 4 * std::size_t(index);
    // A word that doesn't fit whole is dropped, so an image smaller than the ID-ROM pages can
    // still be built.
    if (a + 4 > cells.size())
        return;
    for (int k = 0; k < 4; ++k)
        cells[a + std::size_t(k)] = std::uint8_t(value >> (24 - 8 * k));
}

} // namespace

std::vector<std::uint8_t> FlashRomModel::DefaultContents(std::uint32_t bytes)
{
    using R = Corvane::IdromLayout;
    // The input section holds offsets 0.0 and gains 1.0 of the ADC's channels; the output
    // section has none. Both are valid.
    const std::uint32_t inputChannels = Corvane::FrontEndLayout::AdcCalChannels;
    std::vector<std::uint8_t> cells(bytes, 0xFF);
    for (std::uint32_t page = 0; page < R::Pages; ++page) {
        // Zero words already stand for offsets of 0.0f, so only gains and valid words need setting
        // below.
        std::vector<std::uint32_t> words(R::PageWords, 0);
        if (page == R::InputCalibrationPage) {
            for (std::uint32_t c = 0; c < inputChannels; ++c)
                words[R::CalibrationStart + R::GainWord(inputChannels, c)] =
                    std::bit_cast<std::uint32_t>(1.0f);
            words[R::CalibrationStart + R::ValidWord(inputChannels)] = R::CalibrationValid;
        } else if (page == R::OutputCalibrationPage) {
            words[R::CalibrationStart + R::ValidWord(0)] = R::CalibrationValid;
        }
        // The sum wraps modulo 2^32 and covers the words before the checksum word, so it has to be
        // taken after the page's other words are in place.
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < R::ChecksumWord; ++i)
            sum += words[i];
        words[R::ChecksumWord] = sum;
        for (std::uint32_t i = 0; i < R::PageWords; ++i)
            PutWord(cells, page, i, words[i]);
    }
    return cells;
}

FlashRomModel::FlashRomModel() : FlashRomModel(Options{}) {}

// An explicit file name wins over a state name. Loading or building the contents leaves m_dirty
// false, so an unchanged flash is not written back on destruction.
FlashRomModel::FlashRomModel(const Options& options) : m_options(options)
{
    std::string existing = m_options.file;
    if (existing.empty() && !m_options.stateName.empty())
        existing = (StateFolder() / m_options.stateName).string();
    if (!existing.empty()) {
        std::ifstream in(existing, std::ios::binary);
        std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        // Only a file of exactly the configured size is taken. A missing file reads as zero bytes
        // and so falls through to the default image.
        if (stored.size() == m_options.bytes) {
            m_cells = std::move(stored);
            return;
        }
    }
    m_cells = DefaultContents(m_options.bytes);
}

FlashRomModel::~FlashRomModel()
{
    std::lock_guard hold(m_lock);
    if (m_dirty)
        SaveLocked();
}

bool FlashRomModel::Save()
{
    std::lock_guard hold(m_lock);
    return SaveLocked();
}

// The caller must hold m_lock, which is not recursive. On failure m_dirty stays as it was, so a
// later trigger tries again.
bool FlashRomModel::SaveLocked()
{
    std::string file = m_options.file;
    try {
        if (file.empty() && !m_options.stateName.empty())
            file = StateFile(m_options.stateName).string();
    } catch (const std::exception&) {
        // The destructor also comes through here, so an exception from finding the state file
        // becomes a plain false.
        return false;
    }
    if (file.empty())
        return false;
    // An error creating the folder needs no handling of its own: opening the file then fails and
    // the save returns false.
    std::error_code ignored;
    const std::filesystem::path path(file);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ignored);
    // Written aside and renamed, so a reader never sees half a flash.
    const std::string temporary = file + ".new";
    {
        // The enclosing scope closes the stream before the rename moves the file into place.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(m_cells.data()), std::streamsize(m_cells.size()));
        if (!out)
            return false;
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0)
        return false;
    m_dirty = false;
    return true;
}

// Reading the status is what moves an erase forward: with m_busyReads at 2, two calls report busy
// and the third reports idle. No clock is involved.
std::uint32_t FlashRomModel::Status()
{
    std::uint32_t status = m_writeEnabled ? L::StatusWriteEnable : 0;
    if (m_stuckBusy) {
        status |= L::StatusBusy;
    } else if (m_busyReads > 0) {
        --m_busyReads;
        status |= L::StatusBusy;
    }
    return status;
}

std::uint32_t FlashRomModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case L::AddressControl: {
        std::uint32_t word = m_address & 0xFFFFFF;
        if (m_valid && !m_neverValid)
            word |= 1u << L::ReadValidBit;
        if (!m_neverReady && !m_stalled)
            word |= 1u << L::ReadyBit;
        return word;
    }
    // Data returns the last command's result, not the word the host latched by writing this same
    // index.
    case L::Data:
        // A word read ends a store sequence: the contents go to the file once.
        if (m_dirty && m_lastCode == L::ReadWord)
            SaveLocked();
        return m_result;
    default:
        return 0;
    }
}

void FlashRomModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case L::AddressControl:
        m_address = value & 0xFFFFFF;
        break;
    case L::Data:
        m_data = value;
        break;
    case L::Command: {
        const bool read = value == L::ReadStatus || value == L::ReadWord || value == L::JedecId ||
                          value == L::DeviceId;
        const bool failed = (read ? m_faults.NextRead() : m_faults.NextWrite()) != BusFault::None;
        // Recomputed on each command, so a stall ends with the next command that goes through. A
        // failed read only withholds the valid bit and leaves the engine ready.
        m_stalled = failed && !read;
        if (failed) {
            m_valid = false;
            break;
        }
        if (m_recording)
            m_commands.push_back({value, m_address, m_data});
        Run(value);
        break;
    }
    default:
        break;
    }
}

// Runs one command with m_lock held by Write. Refused and unknown commands complete like others
// and set m_valid at the end, so a host learns of a refusal only by reading the cells back.
void FlashRomModel::Run(std::uint32_t code)
{
    m_valid = false;
    m_lastCode = code;
    // Taken before the switch, because Status counts m_busyReads down.
    const bool busy = m_stuckBusy || m_busyReads > 0;
    const auto size = std::uint32_t(m_cells.size());
    switch (code) {
    case L::WriteEnable:
        m_writeEnabled = true;
        break;
    case L::ReadStatus:
        m_result = Status();
        break;
    case L::ReadWord: {
        std::uint32_t word = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t a = m_address + k;
            // Addresses beyond the array read as 0xFF, like erased cells.
            word = word << 8 | (a < size ? m_cells[a] : 0xFF);
        }
        m_result = m_bitErrors ? word ^ 1u : word;
        break;
    }
    case L::ProgramByte:
        if (m_writeEnabled && !busy && !m_protected && m_address < size) {
            // Programming can only clear bits: 0x3C over 0xF0 leaves 0x30. Setting a bit again
            // takes an erase.
            m_cells[m_address] &= std::uint8_t(m_data);
            m_dirty = true;
        }
        // The enable is used up even when the program was refused, so each byte needs its own
        // WriteEnable.
        m_writeEnabled = false;
        break;
    case L::SectorErase:
        if (m_writeEnabled && !busy && !m_protected) {
            // Rounds down to the sector's start, so any address within a sector erases all of it.
            const std::uint32_t first = m_address / L::SectorBytes * L::SectorBytes;
            for (std::uint32_t a = first; a < first + L::SectorBytes && a < size; ++a)
                m_cells[a] = 0xFF;
            m_busyReads = m_options.sectorEraseBusyReads;
            m_dirty = true;
        }
        m_writeEnabled = false;
        m_result = 0;
        break;
    case L::ChipErase:
        if (m_writeEnabled && !busy && !m_protected) {
            std::fill(m_cells.begin(), m_cells.end(), 0xFF);
            m_busyReads = m_options.chipEraseBusyReads;
            m_dirty = true;
        }
        m_writeEnabled = false;
        break;
    case L::JedecId:
        m_result = m_options.jedecId;
        break;
    case L::DeviceId:
        m_result = m_options.deviceId;
        break;
    case L::EnableWriteStatus:
        m_statusWriteEnabled = true;
        break;
    // Needs EnableWriteStatus just before use, not WriteEnable. On chips without global unlock,
    // data 0x00 lifts the protection and 0x04 sets it; on the others the write changes nothing.
    case L::WriteStatus:
        if (m_statusWriteEnabled && !L::GlobalUnlockJedec(m_options.jedecId))
            m_protected = (m_data & 0x3C) != 0; // block-protection bits
        m_statusWriteEnabled = false;
        break;
    case L::GlobalUnlock:
        if (m_writeEnabled && L::GlobalUnlockJedec(m_options.jedecId))
            m_protected = false;
        m_writeEnabled = false;
        break;
    default:
        break;
    }
    m_valid = true;
}

// Faults last until switched off. StuckBusy also makes Run refuse programs and erases; the other
// three alter only what the host reads.
void FlashRomModel::SetFault(Fault fault, bool on)
{
    std::lock_guard hold(m_lock);
    switch (fault) {
    case Fault::NeverReady:
        m_neverReady = on;
        break;
    case Fault::NeverReadValid:
        m_neverValid = on;
        break;
    case Fault::StuckBusy:
        m_stuckBusy = on;
        break;
    case Fault::BitErrors:
        m_bitErrors = on;
        break;
    }
}

// Acts on the cells directly, ignoring protection, write enable and busy state, as do SetByte and
// SetPageWord.
void FlashRomModel::EraseAll()
{
    std::lock_guard hold(m_lock);
    std::fill(m_cells.begin(), m_cells.end(), 0xFF);
    m_dirty = true;
}

std::uint8_t FlashRomModel::Byte(std::uint32_t address) const
{
    std::lock_guard hold(m_lock);
    return address < m_cells.size() ? m_cells[address] : 0xFF;
}

void FlashRomModel::SetByte(std::uint32_t address, std::uint8_t value)
{
    std::lock_guard hold(m_lock);
    if (address < m_cells.size()) {
        m_cells[address] = value;
        m_dirty = true;
    }
}

std::uint32_t FlashRomModel::PageWord(std::uint32_t page, std::uint32_t index) const
{
    std::lock_guard hold(m_lock);
    const std::size_t a = std::size_t(page) * L::SectorBytes + 4 * std::size_t(index);
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k)
        word = word << 8 | (a + k < m_cells.size() ? m_cells[a + k] : 0xFF);
    return word;
}

void FlashRomModel::SetPageWord(std::uint32_t page, std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    PutWord(m_cells, page, index, value);
    m_dirty = true;
}

bool FlashRomModel::Protected() const
{
    std::lock_guard hold(m_lock);
    return m_protected;
}

// Switching recording off keeps the commands gathered so far; ClearCommands drops them.
void FlashRomModel::RecordCommands(bool on)
{
    std::lock_guard hold(m_lock);
    m_recording = on;
}

// Returns a copy made under the lock, so the host may go on issuing commands while the caller
// examines it.
std::vector<FlashRomModel::Command> FlashRomModel::Commands() const
{
    std::lock_guard hold(m_lock);
    return m_commands;
}

void FlashRomModel::ClearCommands()
{
    std::lock_guard hold(m_lock);
    m_commands.clear();
}

} // namespace Sim
