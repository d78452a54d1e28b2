#pragma once

#include "support/CriticalSection.h"
#include "support/Event.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"
#include "support/SingletonService.h"
#include "support/StopWatch.h"
#include "support/Thread.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace Corvane {

class PmcJtagPort;

// The process-wide lock that lets one XSVF play run at a time, whatever the port.
class XsvfLoadThreadLockSingleton final : public Tether::SingletonService
{
public:
    // Created on first use; the singleton registry deletes it at exit.
    static XsvfLoadThreadLockSingleton& Instance();
    ~XsvfLoadThreadLockSingleton() override;

    CriticalSection& Lock() { return m_lock; }

private:
    XsvfLoadThreadLockSingleton() = default;

    CriticalSection m_lock; // held for the whole of a play
};

// Plays XSVF files into a JTAG chain on its own thread, one file per run request. The thread
// runs from construction and idles until Start. A Start made while a play runs is lost: the
// request stays raised during the play and is cleared when it ends, before its completion is
// fired, so a Start made on hearing the completion runs. Results come on the pins,
// fired on this thread: status texts, progress in percent of the file read (fired when the
// percent changes) and the completion with the player's result (0 for success, else its
// error code; 0 also when the file does not open, after the status "File open failure").
class XsvfLoadThread final : public Thread
{
public:
    Tether::EventHandler<ProcessProgressEvent> OnProgress;
    Tether::EventHandler<ProcessCompletionEvent> OnCompletion;
    Tether::EventHandler<ProcessStatusEvent> OnStatus;

    // The port is not owned.
    explicit XsvfLoadThread(PmcJtagPort& port);
    ~XsvfLoadThread() override;

    using Thread::Start;
    // Keeps the file name and verbosity level and raises the run request.
    void Start(const std::string& fileName, int level);
    // Plays the file of the last Start on the calling thread, under the process-wide lock.
    void PlayFile();
    // Plays `fileName` at `level` on the calling thread, as PlayFile does; the result that the
    // completion carries.
    int PlayFile(const std::string& fileName, int level);

    PmcJtagPort& Port() { return m_port; }
    // Where text for the process's standard output goes (comment characters); stdout unless
    // replaced. Set while no play runs.
    void SetConsole(std::function<void(std::string_view)> console);

protected:
    void RegisterWaits() override;
    void Execute() override;

private:
    class FileIo;

    // One play under the held lock, without its completion: the result.
    int Play(const std::string& fileName, int level);

    PmcJtagPort& m_port;
    Event m_runRequest{true, false};
    std::mutex m_requestLock; // guards the file name and level between Start and a play
    std::string m_fileName;
    int m_level = 0;
    int m_lastPercent = -1; // the player's thread only
    std::function<void(std::string_view)> m_console;
};

} // namespace Corvane

// The stopwatch that every XSVF play waits and measures on.
class StopWatchSingleton final : public Tether::SingletonService
{
public:
    // Created on first use; the singleton registry deletes it at exit.
    static StopWatchSingleton& Instance();
    ~StopWatchSingleton() override;

    Corvane::StopWatch& Watch() { return m_watch; }

private:
    StopWatchSingleton() = default;

    Corvane::StopWatch m_watch;
};
