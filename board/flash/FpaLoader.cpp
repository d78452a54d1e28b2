/*
 * Runs flash cycles through the three CPLD words: wait until not busy, put address and data in
 * place, set the command, then poll status bits that share the command word. The loader thread
 * owns the flash personality, which reaches these cycles through m_cpld. The nested class holds
 * m_cycleLock for a whole cycle, while the wait and register helpers take no lock and so can run
 * inside one. A board close first cuts the waits short, then takes the same lock before it touches
 * the chips.
 */
#include "board/flash/FpaLoader.h"

#include "images/flash/CpldFpaPersonality.h"
#include "images/flash/NorFlashCommands.h"

namespace Corvane {

TarvoFpaLoader::TarvoFpaLoader(IRequires_Nothing& requirements, IAddressingSpace& window)
    : TarvoFpaLoader(requirements, window, Record{})
{
}

TarvoFpaLoader::TarvoFpaLoader(IRequires_Nothing& /*requirements*/, IAddressingSpace& window,
                               const Record& record)
    : m_address(window, record.address), m_data(window, record.data),
      m_command(window, record.command),
      m_thread(std::make_unique<FpaLoadThread>(new TarvoFpaCpldPersonality(&m_cpld))),
      m_watch(std::make_unique<StopWatch>())
{
}

TarvoFpaLoader::~TarvoFpaLoader()
{
    // The thread ends first, because the waits in its personality's cycles still read m_watch.
    m_thread->Terminate(true);
    m_watch.reset();
    m_thread.reset();
}

void TarvoFpaLoader::Reset()
{
    if (Enabled())
        m_thread->ResetInitialized();
}

void TarvoFpaLoader::SetCommand(std::uint32_t value)
{
    // The same word carries the status bits, so bits outside CommandMask are written back as read.
    const std::uint32_t word = m_command.Read();
    m_command.Write((word & ~Layout::CommandMask) | (value & Layout::CommandMask));
}

void TarvoFpaLoader::OnBoardOpen()
{
    std::lock_guard cycle(m_cycleLock);
    m_closed = false;
    m_flashUsed = false;
}

void TarvoFpaLoader::OnBoardClose()
{
    // Set before the lock is requested, so that the cycle holding the lock sees it through
    // Stopped() and gives up its waits early.
    m_stopping = true; // ends the waits of the cycle in flight
    std::lock_guard cycle(m_cycleLock);
    // Cleared before the reset cycles below, whose own waits would otherwise end at once.
    m_stopping = false;
    // A command cut short may leave the chips in unlock bypass or waiting for a program word;
    // the board is still there to end that.
    if (m_flashUsed && BoardOpen())
        for (const auto& reset : NorFlashCommands::DualChipReset)
            WriteCycle(reset.address, reset.data);
    // Set last, since the waits in WriteCycle fail as soon as the board counts as closed.
    m_closed = true;
}

bool TarvoFpaLoader::BoardOpen() const
{
    return !m_closed && m_command.Space().Base() != nullptr;
}

bool TarvoFpaLoader::Stopped() const
{
    return m_stopping || !BoardOpen();
}

void TarvoFpaLoader::WriteCycle(std::uint32_t address, std::uint32_t data)
{
    m_flashUsed = true;
    WaitNotBusy();
    SetAddress(address);
    WaitNotBusy();
    WriteData(data);
    WaitNotBusy();
    SetCommand(Layout::WriteWord);
    WaitFlashReady();
}

bool TarvoFpaLoader::WaitNotBusy()
{
    const double deadline = m_watch->Now() + BusySeconds;
    for (;;) {
        if (Stopped())
            return false;
        if (!Busy())
            return true;
        if (m_watch->Now() > deadline) {
            Log().Log("Timeout waiting for CPLD Busy OFF");
            return false;
        }
    }
}

bool TarvoFpaLoader::WaitFor(std::uint32_t bit, const char* timeout)
{
    WaitNotBusy();
    SetCommand(Layout::Poll);
    const double deadline = m_watch->Now() + ReadySeconds;
    for (;;) {
        if (Stopped())
            return false;
        if (Status(bit))
            return true;
        // Poll is issued again before each further test of the bit; the busy wait can add about 1
        // ms beyond ReadySeconds.
        WaitNotBusy();
        SetCommand(Layout::Poll);
        if (m_watch->Now() > deadline) {
            Log().Log(timeout);
            return false;
        }
    }
}

void TarvoFpaLoader::SetLock(bool locked)
{
    std::lock_guard cycle(m_cycleLock);
    if (!BoardOpen())
        return;
    WaitNotBusy();
    // The unlock words go out one after another through the address register, and the lock bits
    // follow there before LockControl is set. Holding m_cycleLock throughout keeps a read or write
    // cycle from changing the address in between.
    for (const std::uint32_t word : Layout::UnlockWords) {
        WaitNotBusy();
        SetAddress(word);
    }
    WaitNotBusy();
    SetAddress(locked ? Layout::LockBits : 0);
    WaitNotBusy();
    SetCommand(Layout::LockControl);
}

void TarvoFpaLoader::TarvoFpaCpld::Write(std::uint32_t address, std::uint32_t data)
{
    std::lock_guard cycle(m_loader->m_cycleLock);
    if (m_loader->BoardOpen())
        m_loader->WriteCycle(address, data);
}

std::uint32_t TarvoFpaLoader::TarvoFpaCpld::Read(std::uint32_t address)
{
    std::lock_guard cycle(m_loader->m_cycleLock);
    // Cleared before the board check, so LastReadValid() tells the 0 of a closed board from a
    // stored 0. After a time-out the data word is still returned, with the flag false.
    m_loader->m_lastReadValid = false;
    if (!m_loader->BoardOpen())
        return 0;
    m_loader->WaitNotBusy();
    m_loader->SetAddress(address);
    m_loader->WaitNotBusy();
    m_loader->SetCommand(Layout::ReadWord);
    m_loader->m_lastReadValid = m_loader->WaitReadValid();
    return m_loader->ReadData();
}

void TarvoFpaLoader::TarvoFpaCpld::Reset()
{
    std::lock_guard cycle(m_loader->m_cycleLock);
    if (!m_loader->BoardOpen())
        return;
    m_loader->WaitNotBusy();
    m_loader->SetCommand(Layout::Poll);
}

std::uint32_t TarvoFpaLoader::TarvoFpaCpld::ReadStatus()
{
    std::lock_guard cycle(m_loader->m_cycleLock);
    m_loader->m_lastReadValid = false;
    if (!m_loader->BoardOpen())
        return 0;
    m_loader->WaitNotBusy();
    m_loader->SetCommand(Layout::ReadStatus);
    m_loader->m_lastReadValid = m_loader->WaitReadValid();
    return m_loader->ReadData();
}

std::uint32_t TarvoFpaLoader::TarvoFpaCpld::Revision()
{
    std::lock_guard cycle(m_loader->m_cycleLock);
    return m_loader->BoardOpen() ? m_loader->CommandField28() : 0;
}

std::uint32_t TarvoFpaLoader::TarvoFpaCpld::Type()
{
    std::lock_guard cycle(m_loader->m_cycleLock);
    return m_loader->BoardOpen() ? m_loader->CommandField24() : 0;
}

bool TarvoFpaLoader::TarvoFpaCpld::StatusBit()
{
    std::lock_guard cycle(m_loader->m_cycleLock);
    return m_loader->BoardOpen() && m_loader->Bit23Clear();
}

} // namespace Corvane
