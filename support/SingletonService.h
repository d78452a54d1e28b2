#pragma once

#include <cstdint>

namespace Tether {

// Base of the process-wide singletons. Constructing one registers it; at process exit every
// registered singleton is deleted, newest first. Singletons are never deleted otherwise.
//
// The registry is created during static initialisation and records the start-up thread, which
// runs main() and the Qt event loop, as the GUI thread.
class SingletonService
{
public:
    SingletonService();
    virtual ~SingletonService();
    SingletonService(const SingletonService&) = delete;
    SingletonService& operator=(const SingletonService&) = delete;

    // Deletes every registered singleton, newest first, and frees the registry.
    static void DeleteAll();
    // The id of the thread that created the registry: the GUI thread.
    static std::uint32_t MainThreadId();
    // Creates the registry when needed and arranges DeleteAll at exit.
    static void InitRegistry();
    // Whether the registry exists (it does from start-up until DeleteAll).
    static bool RegistryExists();
};

} // namespace Tether
