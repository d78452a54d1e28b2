/*
 * Simulates a serial flash behind an address word, a data word and a command word. The host sets
 * the address and any data first, then writes the command, which Run carries out at once on the
 * cell array; results are fetched through the data word. Elapsed time is stood in for by a count
 * of status reads that still report busy. With a state name set, the cells are loaded at
 * construction and written back by Save, or at destruction when they have changed.
 */
#include "sim/k7/K7RomModel.h"

#include "sim/StateFolder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace Sim {

using L = Corvane::K7RomLayout;

namespace {
// Bits 0 and 1 are never stored in m_status.
constexpr std::uint32_t kStatusWritable = 0xFC;
constexpr std::uint32_t kProtectBits = 0x5C; // block-protect bits 2-4 and 6
} // namespace

K7RomModel::K7RomModel(const Options& options)
    : m_options(options), m_status(options.initialStatus & kStatusWritable)
{
    if (!m_options.stateName.empty()) {
        std::ifstream in(StateFolder() / m_options.stateName, std::ios::binary);
        std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        // A file that is missing or of another size is passed over, and the flash starts erased,
        // all 0xFF.
        if (stored.size() == m_options.bytes) {
            m_cells = std::move(stored);
            return;
        }
    }
    m_cells.assign(m_options.bytes, 0xFF);
}

K7RomModel::~K7RomModel()
{
    std::lock_guard hold(m_lock);
    if (m_dirty)
        SaveLocked();
}

bool K7RomModel::Save()
{
    std::lock_guard hold(m_lock);
    return SaveLocked();
}

// The caller holds m_lock. On any failure m_dirty keeps its value, so unsaved changes are tried
// again at destruction.
bool K7RomModel::SaveLocked()
{
    if (m_options.stateName.empty())
        return false;
    std::string file;
    try {
        file = StateFile(m_options.stateName).string();
    } catch (const std::exception&) {
        return false;
    }
    // Written aside and renamed, so a reader never sees half a flash.
    const std::string temporary = file + ".new";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename.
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

std::uint32_t K7RomModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case L::AddressControl:
        return L::Address.Put(m_address) | (m_pageMode ? 1u << L::PageModeBit : 0u) |
               (m_valid && !m_neverValid ? 1u << L::ReadValidBit : 0u) |
               (m_neverReady ? 0u : 1u << L::ReadyBit);
    case L::Data:
        return m_result;
    default:
        return 0;
    }
}

void K7RomModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    switch (index) {
    case L::AddressControl:
        m_address = L::Address.Get(value);
        m_pageMode = (value >> L::PageModeBit) & 1u;
        // Writing the address with the page-mode bit clear drops the collected bytes, so the bit
        // has to stay set until the program command.
        if (!m_pageMode)
            m_pageBuffer.clear();
        break;
    case L::Data:
        m_data = value;
        // Bytes go in most significant first: 0x11223344 adds 11, 22, 33, 44. Once the page is
        // full, further words no longer enter the buffer.
        if (m_pageMode && m_pageBuffer.size() < L::PageBytes)
            for (int shift = 24; shift >= 0; shift -= 8)
                m_pageBuffer.push_back(static_cast<std::uint8_t>(value >> shift));
        break;
    case L::Command:
        // While never ready, a command is dropped before it is even recorded in m_commands.
        if (!m_neverReady)
            Run(L::CommandCode.Get(value));
        break;
    default:
        break;
    }
}

void K7RomModel::Program(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    const std::uint32_t page = address & ~(L::PageBytes - 1);
    std::uint32_t offset = address & (L::PageBytes - 1);
    for (std::uint8_t byte : bytes) {
        // The offset wraps inside the page: four bytes starting two before its end fill the last
        // two cells and then the first two of the same page.
        const std::uint32_t at = (page + offset) % m_options.bytes;
        // Programming can only clear bits: 0xF0 over 0x3C leaves 0x30. Setting them again takes an
        // erase.
        m_cells[at] &= byte;
        offset = (offset + 1) % L::PageBytes;
    }
    m_dirty = true;
}

void K7RomModel::Erase(std::uint32_t address, std::uint32_t size)
{
    // Rounds down to a multiple of the size, which must be a power of two for the mask to work.
    // The fill is cut off at the end of the flash.
    const std::uint32_t first = (address & ~(size - 1)) % m_options.bytes;
    std::fill_n(m_cells.begin() + first, std::min(size, m_options.bytes - first), 0xFF);
    m_dirty = true;
}

// The caller holds m_lock. Cases that return leave the write-enable latch as it is; those that
// break reach the last line, which clears it.
void K7RomModel::Run(std::uint32_t code)
{
    m_commands.push_back({code, m_address});
    const bool reads = code == L::ReadStatus || code == L::Read || code == L::ReadJedecId ||
                       code == L::ReadDeviceId;
    // Only the four reading commands use up a fault count. A failed one returns early, so m_result
    // keeps its older value and a failed status read does not shorten the busy time.
    m_valid = !reads || m_faults.NextRead() == BusFault::None;
    if (!m_valid)
        return;
    const bool busy = m_busyReads > 0 || m_stuckBusy;
    const bool writable = m_writeEnabled && !busy;
    const bool unprotected = !(m_status & kProtectBits);
    switch (code) {
    case L::WriteEnable:
        // While busy this cannot set the latch, but a latch already set stays set.
        m_writeEnabled = !busy || m_writeEnabled;
        return;
    case L::ReadStatus:
        m_result =
            m_status | (m_writeEnabled ? L::StatusWriteEnabled : 0u) | (busy ? L::StatusBusy : 0u);
        if (m_busyReads > 0)
            --m_busyReads;
        return;
    case L::WriteStatus:
        // The protect bits are not checked here, since otherwise they could never be cleared
        // again.
        if (writable) {
            m_status = m_data & kStatusWritable;
            m_busyReads = m_options.statusBusyReads;
        }
        break;
    case L::Read: {
        std::uint32_t word = 0;
        // Puts the byte at the lowest address in the top bits, matching the order in which
        // programming takes a word apart. Addresses wrap at the end of the flash.
        for (std::uint32_t i = 0; i < 4; ++i)
            word = word << 8 | m_cells[(m_address + i) % m_options.bytes];
        m_result = word;
        return;
    }
    case L::PageProgram:
        if (writable && unprotected) {
            if (m_pageMode) {
                Program(m_address, m_pageBuffer);
            } else {
                Program(m_address, {std::uint8_t(m_data >> 24), std::uint8_t(m_data >> 16),
                                    std::uint8_t(m_data >> 8), std::uint8_t(m_data)});
            }
            m_busyReads = m_options.programBusyReads;
        }
        // Emptied even when the program was refused, so a retry in page mode has to send its data
        // again.
        m_pageBuffer.clear();
        break;
    case L::Erase4K:
    case L::Erase64K:
        if (writable && unprotected && !m_eraseIgnored) {
            Erase(m_address, code == L::Erase4K ? L::IdromPageBytes : L::SectorBytes);
            m_busyReads = m_options.eraseBusyReads;
        }
        break;
    case L::ReadJedecId:
        m_result = m_options.jedecId;
        return;
    case L::ReadDeviceId:
        m_result = m_options.deviceId;
        return;
    case L::SoftwareReset:
        m_pageBuffer.clear();
        break;
    default:
        return;
    }
    // The enable is spent whether or not the command took effect, so the host needs a new
    // WriteEnable before each program, erase or status write.
    m_writeEnabled = false;
}

void K7RomModel::SetFault(Fault fault, bool on)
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
    case Fault::EraseIgnored:
        m_eraseIgnored = on;
        break;
    }
}

std::uint8_t K7RomModel::Byte(std::uint32_t address) const
{
    std::lock_guard hold(m_lock);
    // Throws std::out_of_range beyond the last cell, whereas Bytes shortens its range or returns
    // nothing.
    return m_cells.at(address);
}

std::vector<std::uint8_t> K7RomModel::Bytes(std::uint32_t address, std::uint32_t count) const
{
    std::lock_guard hold(m_lock);
    const std::size_t end = std::min<std::size_t>(std::size_t{address} + count, m_cells.size());
    if (address >= end)
        return {};
    return {m_cells.begin() + address, m_cells.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::uint32_t K7RomModel::StatusRegister() const
{
    std::lock_guard hold(m_lock);
    return m_status;
}

bool K7RomModel::Protected() const
{
    std::lock_guard hold(m_lock);
    return (m_status & kProtectBits) != 0;
}

std::vector<K7RomModel::Command> K7RomModel::Commands() const
{
    std::lock_guard hold(m_lock);
    return m_commands;
}

} // namespace Sim
