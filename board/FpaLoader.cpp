/*
 * Drives a flash chip behind a CPLD through three registers: address, data and command.
 * TarvoFpaCpld turns word reads, word writes and status reads into register sequences on the
 * loader, and the load thread reaches them through its personality object. Each register write is
 * preceded by a wait for the busy state to clear. The waits share m_watch; on a timeout they log
 * and return normally, so callers carry on without an error result.
 */
#include "board/FpaLoader.h"

#include "images/flash/CpldFpaPersonality.h"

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
    // Terminate comes first: the thread's personality holds m_cpld, whose accesses time their
    // waits with m_watch. Nothing may use the CPLD once m_watch is gone.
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
    // Read back first so that bits outside CommandMask keep their value.
    const std::uint32_t word = m_command.Read();
    m_command.Write((word & ~Layout::CommandMask) | (value & Layout::CommandMask));
}

void TarvoFpaLoader::WaitNotBusy()
{
    const double deadline = m_watch->Now() + BusySeconds;
    for (;;) {
        if (!Busy())
            return;
        if (m_watch->Now() > deadline) {
            Log().Log("Timeout waiting for CPLD Busy OFF");
            return;
        }
    }
}

void TarvoFpaLoader::WaitFor(std::uint32_t bit, const char* timeout)
{
    WaitNotBusy();
    SetCommand(Layout::Poll);
    const double deadline = m_watch->Now() + ReadySeconds;
    for (;;) {
        if (Status(bit))
            return;
        // Each round issues Poll again before the bit is retested; the inner busy wait can stretch
        // the total past ReadySeconds.
        WaitNotBusy();
        SetCommand(Layout::Poll);
        if (m_watch->Now() > deadline) {
            Log().Log(timeout);
            return;
        }
    }
}

void TarvoFpaLoader::SetLock(bool locked)
{
    WaitNotBusy();
    // The unlock words go through the address register, in table order, ahead of the lock bits;
    // LockControl comes last.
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
    m_loader->WaitNotBusy();
    m_loader->SetAddress(address);
    m_loader->WaitNotBusy();
    m_loader->WriteData(data);
    m_loader->WaitNotBusy();
    m_loader->SetCommand(Layout::WriteWord);
    m_loader->WaitFlashReady();
}

std::uint32_t TarvoFpaLoader::TarvoFpaCpld::Read(std::uint32_t address)
{
    m_loader->WaitNotBusy();
    m_loader->SetAddress(address);
    m_loader->WaitNotBusy();
    m_loader->SetCommand(Layout::ReadWord);
    m_loader->WaitReadValid();
    return m_loader->ReadData();
}

void TarvoFpaLoader::TarvoFpaCpld::Reset()
{
    m_loader->WaitNotBusy();
    m_loader->SetCommand(Layout::Poll);
}

std::uint32_t TarvoFpaLoader::TarvoFpaCpld::ReadStatus()
{
    m_loader->WaitNotBusy();
    m_loader->SetCommand(Layout::ReadStatus);
    m_loader->WaitReadValid();
    return m_loader->ReadData();
}

} // namespace Corvane
