#include "support/SingletonService.h"

#include "platform/Os.h"

#include <cstdlib>
#include <list>
#include <mutex>

namespace Tether {

namespace {

// Constant-initialised, so they are ready before any dynamic initialiser runs.
std::mutex g_lock;
std::list<SingletonService*>* g_registry = nullptr;
std::uint32_t g_mainThreadId = 0;
bool g_exitHandlerSet = false;

void CreateRegistryLocked()
{
    if (!g_registry) {
        g_registry = new std::list<SingletonService*>;
        g_mainThreadId = Platform::CurrentThreadId();
    }
}

void ExitHandler()
{
    SingletonService::DeleteAll();
}

// Runs on the start-up thread before main().
struct RegistryInitialiser
{
    RegistryInitialiser() { SingletonService::InitRegistry(); }
} g_initialiser;

} // namespace

SingletonService::SingletonService()
{
    // Singletons may be first used on any thread, so registration is locked.
    std::lock_guard hold(g_lock);
    CreateRegistryLocked();
    g_registry->push_front(this);
}

SingletonService::~SingletonService() = default;

void SingletonService::DeleteAll()
{
    std::list<SingletonService*>* registry;
    {
        std::lock_guard hold(g_lock);
        registry = g_registry;
        g_registry = nullptr;
    }
    if (!registry)
        return;
    for (auto* singleton : *registry)
        delete singleton;
    delete registry;
}

std::uint32_t SingletonService::MainThreadId()
{
    std::lock_guard hold(g_lock);
    return g_mainThreadId;
}

void SingletonService::InitRegistry()
{
    std::lock_guard hold(g_lock);
    CreateRegistryLocked();
    if (!g_exitHandlerSet) {
        g_exitHandlerSet = true;
        std::atexit(ExitHandler);
    }
}

bool SingletonService::RegistryExists()
{
    std::lock_guard hold(g_lock);
    return g_registry != nullptr;
}

} // namespace Tether
