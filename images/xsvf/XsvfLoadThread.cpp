#include "images/xsvf/XsvfLoadThread.h"

#include "images/xsvf/JtagPort.h"
#include "images/xsvf/XsvfPlayer.h"
#include "support/TimeSource.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace Corvane {

namespace {

constexpr int kPriorityLevel = 2;
// A play gives the processor away briefly after this many seconds without a pause.
constexpr long kYieldSeconds = 20;

std::mutex g_singletonLock; // guards creating the singletons
std::atomic<XsvfLoadThreadLockSingleton*> g_lockSingleton{nullptr};

// When a play last gave the processor away, in stopwatch seconds; 0 in a new process. Only
// touched under the play lock.
double g_lastYield = 0;

// Holds the process-wide play lock taken by LockUnless.
class PlayLock final
{
public:
    explicit PlayLock(XsvfLoadThreadLockSingleton& lock) : m_lock(lock) {}
    ~PlayLock() { m_lock.Unlock(); }
    PlayLock(const PlayLock&) = delete;
    PlayLock& operator=(const PlayLock&) = delete;

private:
    XsvfLoadThreadLockSingleton& m_lock;
};

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

XsvfLoadThreadLockSingleton& XsvfLoadThreadLockSingleton::Instance()
{
    if (auto* lock = g_lockSingleton.load(std::memory_order_acquire))
        return *lock;
    std::lock_guard hold(g_singletonLock);
    auto* lock = g_lockSingleton.load();
    if (!lock) {
        lock = new XsvfLoadThreadLockSingleton; // the registry owns it from here
        g_lockSingleton.store(lock, std::memory_order_release);
    }
    return *lock;
}

XsvfLoadThreadLockSingleton::~XsvfLoadThreadLockSingleton()
{
    g_lockSingleton.store(nullptr);
}

bool XsvfLoadThreadLockSingleton::LockUnless(const std::function<bool()>& stop)
{
    std::unique_lock hold(m_waitLock);
    for (;;) {
        // Tried and asked under the wait lock: a release or a wake between them and the wait
        // still wakes it.
        if (m_lock.TryLock())
            return true;
        if (stop())
            return false;
        m_released.wait_for(hold, m_slice.load());
    }
}

void XsvfLoadThreadLockSingleton::Unlock()
{
    m_lock.Unlock();
    WakeWaiting();
}

void XsvfLoadThreadLockSingleton::WakeWaiting()
{
    {
        std::lock_guard hold(m_waitLock);
    }
    m_released.notify_all();
}

// The bytes of the open file, with progress and the occasional yield, and the texts of the
// player on this thread's pins.
class XsvfLoadThread::FileIo final : public IXsvfPlayerIo
{
public:
    FileIo(XsvfLoadThread& thread, std::FILE* file, long size, const StopWatch& watch)
        : m_thread(thread), m_file(file), m_size(size), m_watch(watch)
    {
    }

    bool ReadByte(std::uint8_t& byte) override
    {
        const int c = std::fgetc(m_file);
        if (c == EOF)
            return false;
        byte = static_cast<std::uint8_t>(c);
        ++m_read;
        if (m_size > 0) {
            const int percent = static_cast<int>(m_read * 100 / m_size);
            if (percent != m_thread.m_lastPercent) {
                m_thread.m_lastPercent = percent;
                m_thread.OnProgress.Fire(ProcessProgressEvent(percent));
            }
        }
        const double now = m_watch.Now();
        if (static_cast<long>(now - g_lastYield) > kYieldSeconds) {
            TimeSource().SleepMs(1);
            g_lastYield = m_watch.Now();
        }
        return true;
    }

    void Status(const std::string& text) override
    {
        m_thread.OnStatus.Fire(ProcessStatusEvent(text));
    }

    void Console(std::string_view text) override
    {
        if (m_thread.m_console)
            m_thread.m_console(text);
    }

    bool Stoppable() const override { return true; }
    bool StopRequested() override { return m_thread.StopRequested(); }

private:
    XsvfLoadThread& m_thread;
    std::FILE* m_file;
    const long m_size;
    long m_read = 0;
    const StopWatch& m_watch;
};

// Marks the thread's play as running for its lifetime, so StopPlay knows whom to wait for.
class XsvfLoadThread::PlayingScope final
{
public:
    explicit PlayingScope(XsvfLoadThread& thread) : m_thread(thread)
    {
        std::lock_guard hold(m_thread.m_playStateLock);
        m_thread.m_playing = true;
        m_thread.m_playingThread = std::this_thread::get_id();
    }
    ~PlayingScope()
    {
        {
            std::lock_guard hold(m_thread.m_playStateLock);
            m_thread.m_playing = false;
        }
        m_thread.m_playEnded.notify_all();
    }
    PlayingScope(const PlayingScope&) = delete;
    PlayingScope& operator=(const PlayingScope&) = delete;

private:
    XsvfLoadThread& m_thread;
};

XsvfLoadThread::XsvfLoadThread(PmcJtagPort& port)
    : Thread("XsvfLoadThread"), m_port(port), m_console([](std::string_view text) {
          std::fwrite(text.data(), 1, text.size(), stdout);
          std::fflush(stdout);
      })
{
    SetPriority(kPriorityLevel);
    Thread::Start();
}

XsvfLoadThread::~XsvfLoadThread()
{
    // A play waiting for another player's lock sees the termination at once.
    RequestTerminate();
    XsvfLoadThreadLockSingleton::Instance().WakeWaiting();
    Terminate(true);
}

void XsvfLoadThread::SetConsole(std::function<void(std::string_view)> console)
{
    m_console = std::move(console);
}

void XsvfLoadThread::Start(const std::string& fileName, int level)
{
    {
        std::lock_guard hold(m_requestLock);
        m_fileName = fileName;
        m_level = level;
    }
    m_stopRequested.store(false);
    m_runRequest.Set();
}

void XsvfLoadThread::StopPlay()
{
    m_stopRequested.store(true);
    XsvfLoadThreadLockSingleton::Instance().WakeWaiting();
    std::unique_lock hold(m_playStateLock);
    if (m_playing && m_playingThread == std::this_thread::get_id())
        return;
    m_playEnded.wait(hold, [this] { return !m_playing; });
}

void XsvfLoadThread::RegisterWaits()
{
    Thread::RegisterWaits();
    AddWaitObject(&m_runRequest, WaitRunRequest);
}

void XsvfLoadThread::Execute()
{
    for (;;) {
        const int id = Wait(-1);
        if (id == WaitTerminate || IsTerminating())
            return;
        if (id == WaitRunRequest)
            PlayFile();
    }
}

void XsvfLoadThread::PlayFile()
{
    std::string fileName;
    int level = 0;
    {
        std::lock_guard hold(m_requestLock);
        fileName = m_fileName;
        level = m_level;
    }
    const int result = GuardedPlay(fileName, level);
    // Cleared before the completion goes out, so a Start made on hearing it is never lost.
    m_runRequest.Reset();
    OnCompletion.Fire(ProcessCompletionEvent(result));
}

int XsvfLoadThread::PlayFile(const std::string& fileName, int level)
{
    m_stopRequested.store(false);
    const int result = GuardedPlay(fileName, level);
    OnCompletion.Fire(ProcessCompletionEvent(result));
    return result;
}

int XsvfLoadThread::GuardedPlay(const std::string& fileName, int level)
{
    PlayingScope playing(*this);
    // Asked after the play is marked, so a StopPlay either sees it waiting or running, or is
    // seen here.
    auto& lock = XsvfLoadThreadLockSingleton::Instance();
    if (!lock.LockUnless([this] { return StopRequested(); }))
        return Stopped(level);
    const PlayLock held(lock);
    if (StopRequested())
        return Stopped(level);
    return Play(fileName, level);
}

int XsvfLoadThread::Stopped(int level)
{
    if (level >= 0)
        OnStatus.Fire(ProcessStatusEvent(std::string(XsvfErrorText(XsvfStopped)) + "\n"));
    return XsvfStopped;
}

int XsvfLoadThread::Play(const std::string& fileName, int level)
{
    StopWatch& watch = StopWatchSingleton::Instance().Watch();
    m_lastPercent = -1;
    m_port.SetEnable(true);
    FilePointer file(std::fopen(fileName.c_str(), "rb"));
    // A folder opens for reading on Linux and then reads as an empty file.
    struct stat status = {};
    if (file && (fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode)))
        file.reset();
    if (!file) {
        m_port.SetEnable(false);
        OnStatus.Fire(ProcessStatusEvent("File open failure"));
        return XsvfFileOpenFailure;
    }
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        size = std::ftell(file.get());
    std::rewind(file.get());
    m_port.SetTms(true);

    FileIo io(*this, file.get(), size, watch);
    XsvfPlayer player(m_port, io, level, watch);
    const int result = player.Play();
    file.reset();
    m_port.SetEnable(false);
    return result;
}

} // namespace Corvane

namespace {

std::mutex g_watchLock; // guards creating the stopwatch singleton
std::atomic<StopWatchSingleton*> g_watchSingleton{nullptr};

} // namespace

StopWatchSingleton& StopWatchSingleton::Instance()
{
    if (auto* watch = g_watchSingleton.load(std::memory_order_acquire))
        return *watch;
    std::lock_guard hold(g_watchLock);
    auto* watch = g_watchSingleton.load();
    if (!watch) {
        watch = new StopWatchSingleton; // the registry owns it from here
        g_watchSingleton.store(watch, std::memory_order_release);
    }
    return *watch;
}

StopWatchSingleton::~StopWatchSingleton()
{
    g_watchSingleton.store(nullptr);
}
