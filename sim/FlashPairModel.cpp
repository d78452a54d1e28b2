/*
 * Simulates two 16-bit NOR flash chips side by side on a 32-bit bus, chip 0 in the low half and
 * chip 1 in the high half. WriteCycle feeds each half to that chip's own command state machine in
 * ChipWrite, which programs or erases the array; ReadCycle returns busy status, query data,
 * identity or array contents, depending on the chip's state. The array is a sparse map of pages in
 * which a missing page reads as erased. It is loaded at construction and saved at destruction or
 * on Flush. Helpers such as ChipWrite, Half and Busy take no lock and rely on their caller holding
 * m_lock.
 */
#include "sim/FlashPairModel.h"

#include "images/flash/NorFlashCommands.h"
#include "sim/StateFolder.h"
#include "support/TimeSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace Sim {

namespace {

// Command bytes and addresses the chips decode (the low byte of each chip's half).
using C = Corvane::NorFlashCommands;
// The most words one write-to-buffer sequence may load.
constexpr std::uint32_t kBufferWords = 512;

// What the query mode answers: "QRY".
constexpr std::uint16_t kQueryText[] = {C::QuerySignature, 0x52, 0x59};
// Reads during an erase: data bit 7 low, bit 6 toggling.
constexpr std::uint16_t kToggleBit = 0x40;

constexpr char kMagic[8] = {'L', 'U', 'M', 'O', 'F', 'L', 'S', 'H'};
// Load ignores a file with another number, so change it whenever the layout changes.
constexpr std::uint32_t kFileVersion = 1;

std::int64_t Now()
{
    return Corvane::TimeSource().NowNs();
}

} // namespace

FlashPairModel::FlashPairModel() : FlashPairModel(Config{}) {}

FlashPairModel::FlashPairModel(const Config& config) : m_config(config)
{
    Load();
}

FlashPairModel::~FlashPairModel()
{
    Save();
}

// The size follows from the second device id word, so the identity a reader sees and the size of
// the array agree.
std::uint32_t FlashPairModel::SectorCount() const
{
    return C::SectorsForIdByte(m_config.idWord2);
}

// Addresses past the end repeat from the start: in an array of N words, N + 5 is word 5. The
// sector count must not be 0.
std::uint32_t FlashPairModel::Wrap(std::uint32_t address) const
{
    return address % (SectorCount() * kSectorWords);
}

// Picks one chip's half of the stored word: from 0x12345678 chip 0 gets 0x5678 and chip 1 gets
// 0x1234.
std::uint16_t FlashPairModel::Half(int chip, std::uint32_t address) const
{
    const std::uint32_t a = Wrap(address);
    const auto page = m_pages.find(a / kPageWords);
    const std::uint32_t word = page == m_pages.end() ? 0xFFFFFFFF : page->second[a % kPageWords];
    return static_cast<std::uint16_t>(word >> (16 * chip));
}

// Replaces one chip's half and leaves the other: writing 0x1234 for chip 1 into an erased word
// gives 0x1234FFFF. This is a plain store; the rule that bits only clear is kept by Program.
void FlashPairModel::SetHalf(int chip, std::uint32_t address, std::uint16_t value)
{
    const std::uint32_t a = Wrap(address);
    auto& page = m_pages[a / kPageWords];
    // operator[] has just made an empty entry; it must be filled with erased words before it is
    // indexed.
    if (page.empty())
        page.assign(kPageWords, 0xFFFFFFFF);
    const std::uint32_t shift = 16 * static_cast<std::uint32_t>(chip);
    auto& word = page[a % kPageWords];
    word = (word & ~(0xFFFFu << shift)) | (std::uint32_t{value} << shift);
    m_dirty = true;
}

bool FlashPairModel::Busy(Chip& chip) const
{
    return chip.stuck || Now() < chip.busyUntil;
}

// Under protection or the program fault the write is dropped silently, and only reading back shows
// it. Otherwise old and new are ANDed: 0xFF0F programmed with 0x0FF0 becomes 0x0F00. Programming
// takes no busy time.
void FlashPairModel::Program(int chip, std::uint32_t address, std::uint16_t value)
{
    if (m_config.protect || !m_programSticks)
        return;
    // Programming only clears bits.
    SetHalf(chip, address, static_cast<std::uint16_t>(Half(chip, address) & value));
}

// Erases this chip's half of the range only. `first` must lie on a page boundary and `count` must
// be whole pages, since the loop handles entire pages.
void FlashPairModel::EraseRange(int chipIndex, std::uint32_t first, std::uint32_t count)
{
    Chip& chip = m_chips[chipIndex];
    if (!m_eraseCompletes) {
        // Busy then stays true whatever the clock says, and ChipWrite drops further commands to
        // this chip.
        chip.stuck = true;
        return;
    }
    // Set before the protection test, so a protected chip also looks busy for the erase time but
    // keeps its contents.
    chip.busyUntil = Now() + m_config.eraseBusyNs;
    if (m_config.protect)
        return;
    for (std::uint32_t a = first; a < first + count; a += kPageWords) {
        auto page = m_pages.find(a / kPageWords);
        if (page == m_pages.end())
            continue;
        const std::uint32_t shift = 16 * static_cast<std::uint32_t>(chipIndex);
        m_dirty = true;
        // The page can go only if the other chip's halves are erased too: erasing chip 0 in
        // 0x12345678 leaves 0x1234FFFF, so that page must stay.
        bool erased = true;
        for (auto& word : page->second) {
            word |= 0xFFFFu << shift;
            erased = erased && word == 0xFFFFFFFF;
        }
        if (erased)
            m_pages.erase(page);
    }
}

// Advances one chip's command sequence by one write cycle. Writes to a busy chip are ignored, and
// a cycle that does not fit a sequence returns it to Idle without changing the array. Unlock
// addresses are compared as given, while the sector comes from the wrapped address.
void FlashPairModel::ChipWrite(int index, std::uint32_t address, std::uint16_t value)
{
    Chip& chip = m_chips[index];
    if (Busy(chip))
        return;
    // Commands are decoded from the low byte alone; programmed data and the buffer count use all
    // 16 bits.
    const std::uint16_t code = value & 0xFF;
    const std::uint32_t sector = Wrap(address) / kSectorWords;
    switch (chip.step) {
    case Step::Idle:
        if (code == C::ReadArray && !chip.bypass) {
            chip.query = false;
            chip.autoselect = false;
        } else if (address == C::QueryAddress && code == C::Query) {
            // Query mode needs no unlock cycles.
            chip.query = true;
        } else if (chip.bypass) {
            // With bypass on, a program command needs no unlock cycles, and the chip stays in
            // bypass after the data. The autoselect code instead starts the two-cycle exit.
            if (code == C::Program)
                chip.step = Step::Program;
            else if (code == C::Autoselect)
                chip.step = Step::BypassExit;
        } else if (address == C::Unlock1Address && code == C::Unlock1Data) {
            chip.step = Step::Unlock1;
        }
        return;
    case Step::Unlock1:
        // A wrong second cycle drops the sequence, so the caller must start again at the first
        // unlock.
        chip.step =
            address == C::Unlock2Address && code == C::Unlock2Data ? Step::Unlock2 : Step::Idle;
        return;
    case Step::Unlock2:
        chip.step = Step::Idle;
        if (address == C::Unlock1Address) {
            if (code == C::Autoselect)
                chip.autoselect = true;
            else if (code == C::Program)
                chip.step = Step::Program;
            else if (code == C::EraseSetup)
                chip.step = Step::EraseSetup;
            else if (code == C::UnlockBypass)
                chip.bypass = true;
        } else if (code == C::WriteToBuffer) {
            // This command comes at an address other than Unlock1Address, and that address selects
            // the sector that the count, data and confirm cycles must stay in.
            chip.bufferSector = sector;
            chip.step = Step::BufferCount;
        }
        return;
    case Step::Program:
        Program(index, address, value);
        chip.step = Step::Idle;
        return;
    case Step::EraseSetup:
        // An erase needs a second unlock pair before the cycle that says what to erase.
        chip.step = address == C::Unlock1Address && code == C::Unlock1Data ? Step::EraseUnlock1
                                                                           : Step::Idle;
        return;
    case Step::EraseUnlock1:
        chip.step = address == C::Unlock2Address && code == C::Unlock2Data ? Step::EraseUnlock2
                                                                           : Step::Idle;
        return;
    case Step::EraseUnlock2:
        chip.step = Step::Idle;
        // A sector erase takes its target from the address of this last cycle; a chip erase must
        // come at the first unlock address.
        if (code == C::SectorErase)
            EraseRange(index, sector * kSectorWords, kSectorWords);
        else if (address == C::Unlock1Address && code == C::ChipErase)
            EraseRange(index, 0, SectorCount() * kSectorWords);
        return;
    case Step::BufferCount:
        chip.buffer.clear();
        // The cycle carries the word count less one: 0 means 1 word and 511 means 512, while 512
        // would mean 513 and is refused. Widening first keeps 0xFFFF from wrapping to 0.
        chip.bufferLeft = std::uint32_t{value} + 1;
        chip.step = chip.bufferLeft <= kBufferWords && sector == chip.bufferSector
                        ? Step::BufferData
                        : Step::Idle;
        return;
    case Step::BufferData:
        if (sector != chip.bufferSector) {
            chip.step = Step::Idle; // write-to-buffer abort
            return;
        }
        // Only collected here; the array does not change until the confirm cycle.
        chip.buffer.emplace_back(address, value);
        if (--chip.bufferLeft == 0)
            chip.step = Step::BufferConfirm;
        return;
    case Step::BufferConfirm:
        // A wrong code or sector discards the whole load. Entries are programmed in arrival order,
        // so an address loaded twice ends up with the AND of both values.
        if (code == C::BufferConfirm && sector == chip.bufferSector)
            for (const auto& [a, v] : chip.buffer)
                Program(index, a, v);
        chip.buffer.clear();
        chip.step = Step::Idle;
        return;
    case Step::BypassExit:
        // The chip leaves bypass only on this code; another value ends the exit attempt with
        // bypass still on.
        if (code == C::UnlockBypassReset)
            chip.bypass = false;
        chip.step = Step::Idle;
        return;
    }
}

std::uint16_t FlashPairModel::ChipRead(int index, std::uint32_t address)
{
    Chip& chip = m_chips[index];
    // Status comes before the other modes, so a poll sees it whatever mode the chip was in. Two
    // successive reads differ in the toggle bit, which is how software notices a running erase.
    if (Busy(chip)) {
        chip.toggle ^= kToggleBit;
        return static_cast<std::uint16_t>(chip.toggle);
    }
    if (chip.query) {
        // The subtraction wraps for lower addresses, so the comparison with the signature address
        // is needed as well. Offsets 0 to 2 answer the text, others 0.
        const std::uint32_t offset = address - C::QuerySignatureAddress;
        return address >= C::QuerySignatureAddress && offset < std::size(kQueryText)
                   ? kQueryText[offset]
                   : 0;
    }
    if (chip.autoselect) {
        // The identity repeats in every sector, so only the offset within the sector counts.
        switch (address % kSectorWords) {
        case C::ManufacturerAddress:
            return m_config.manufacturer;
        case C::DeviceIdAddress:
            return m_config.idWord1;
        case C::ProtectAddress:
            return m_config.protect ? 1 : 0;
        case C::DeviceId2Address:
            return m_config.idWord2;
        case C::DeviceId3Address:
            return m_config.idWord3;
        default:
            return 0;
        }
    }
    return Half(index, address);
}

void FlashPairModel::WriteCycle(std::uint32_t address, std::uint32_t data)
{
    // One lock covers both halves, so another thread cannot see a cycle that reached only one
    // chip. Data 0x12345678 gives chip 0 0x5678 and chip 1 0x1234.
    std::lock_guard hold(m_lock);
    ChipWrite(0, address, static_cast<std::uint16_t>(data));
    ChipWrite(1, address, static_cast<std::uint16_t>(data >> 16));
}

std::uint32_t FlashPairModel::ReadCycle(std::uint32_t address)
{
    std::lock_guard hold(m_lock);
    return std::uint32_t{ChipRead(0, address)} | (std::uint32_t{ChipRead(1, address)} << 16);
}

// True only when both chips have finished; a normal erase ends by the clock, with no further cycle
// needed.
bool FlashPairModel::Ready()
{
    std::lock_guard hold(m_lock);
    return !Busy(m_chips[0]) && !Busy(m_chips[1]);
}

// Reads the array directly, past busy status and the query or autoselect modes, and without
// flipping a toggle bit.
std::uint32_t FlashPairModel::Word(std::uint32_t address) const
{
    std::lock_guard hold(m_lock);
    return std::uint32_t{Half(0, address)} | (std::uint32_t{Half(1, address)} << 16);
}

// Stores the value as it is: unlike a program command it can set bits, and it ignores protection,
// busy state and faults.
void FlashPairModel::SetWord(std::uint32_t address, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    SetHalf(0, address, static_cast<std::uint16_t>(value));
    SetHalf(1, address, static_cast<std::uint16_t>(value >> 16));
}

bool FlashPairModel::UnlockBypassActive() const
{
    std::lock_guard hold(m_lock);
    return m_chips[0].bypass || m_chips[1].bypass;
}

void FlashPairModel::SetFault(Fault fault, bool on)
{
    std::lock_guard hold(m_lock);
    // Switching the erase fault off affects later erases; a chip that is already stuck stays
    // stuck.
    if (fault == Fault::ProgramDoesNotStick)
        m_programSticks = !on;
    else
        m_eraseCompletes = !on;
}

// Reports no failure, but a failed save leaves the contents marked dirty, so the next Save tries
// again.
void FlashPairModel::Flush()
{
    std::lock_guard hold(m_lock);
    Save();
}

// State file: magic, version, page count, then per page its index and its words, host order.
std::string FlashPairModel::LoadPath() const
{
    // An explicit file wins over a name in the state folder; with neither, the contents are not
    // persisted.
    if (!m_config.stateFile.empty())
        return m_config.stateFile;
    if (!m_config.stateName.empty())
        return (StateFolder() / m_config.stateName).string();
    return {};
}

void FlashPairModel::Load()
{
    std::string file;
    try {
        file = LoadPath();
    } catch (const std::exception&) {
        return; // no state folder: the flash starts erased
    }
    if (file.empty())
        return;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return;
    char magic[sizeof kMagic];
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    in.read(magic, sizeof magic);
    in.read(reinterpret_cast<char*>(&version), sizeof version);
    in.read(reinterpret_cast<char*>(&count), sizeof count);
    // A stream failure is tested first, so a file too short for the header is rejected before its
    // fields are used.
    if (!in || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || version != kFileVersion)
        return;
    // Bounds the page indexes, so a file with pages beyond the configured chip size is refused.
    const std::uint32_t pages = SectorCount() * kSectorWords / kPageWords;
    // Read into a separate map and moved into place only when complete, so a bad page cannot leave
    // a half-loaded array.
    std::map<std::uint32_t, std::vector<std::uint32_t>> loaded;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t index = 0;
        std::vector<std::uint32_t> words(kPageWords);
        in.read(reinterpret_cast<char*>(&index), sizeof index);
        in.read(reinterpret_cast<char*>(words.data()),
                static_cast<std::streamsize>(words.size() * sizeof(std::uint32_t)));
        if (!in || index >= pages)
            return; // a damaged file leaves the flash erased
        loaded[index] = std::move(words);
    }
    m_pages = std::move(loaded);
}

void FlashPairModel::Save()
{
    // Nothing is written when the contents have not changed or no place to keep them is
    // configured.
    if (!m_dirty || (m_config.stateFile.empty() && m_config.stateName.empty()))
        return;
    std::string file = m_config.stateFile;
    try {
        if (file.empty())
            file = StateFile(m_config.stateName).string(); // makes the state folder
        else if (const std::filesystem::path path(file); path.has_parent_path())
            std::filesystem::create_directories(path.parent_path());
    } catch (const std::exception&) {
        return; // the array stays in memory
    }
    // Written beside the target and then renamed over it, so a write that stops halfway leaves the
    // previous state file in place.
    const std::string temporary = file + ".new";
    {
        // The enclosing scope closes the stream, and so writes out what it still buffers, before
        // the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        const auto count = static_cast<std::uint32_t>(m_pages.size());
        out.write(kMagic, sizeof kMagic);
        out.write(reinterpret_cast<const char*>(&kFileVersion), sizeof kFileVersion);
        out.write(reinterpret_cast<const char*>(&count), sizeof count);
        for (const auto& [index, words] : m_pages) {
            out.write(reinterpret_cast<const char*>(&index), sizeof index);
            out.write(reinterpret_cast<const char*>(words.data()),
                      static_cast<std::streamsize>(words.size() * sizeof(std::uint32_t)));
        }
        if (!out)
            return;
    }
    // The error_code form reports failure without throwing, which matters because the destructor
    // calls Save. The dirty mark is cleared only once the new file is in place.
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (!error)
        m_dirty = false;
}

} // namespace Sim
