#pragma once

#include "platform/Registry.h"
#include "support/StringList.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Corvane {

// One open registry key. A key that could not be opened holds no handle (0).
class RegistryKey
{
public:
    using Handle = Platform::Registry::Key;

    // Opens `path` below `parent`; a path beginning with "HKEY_" opens `parent` itself anew. A
    // writable key that does not exist is created.
    RegistryKey(Handle parent, const std::string& path, bool writable);
    // Copies own a handle of their own; a handle that cannot be duplicated leaves none.
    RegistryKey(const RegistryKey& other);
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(const RegistryKey&) = delete;
    virtual ~RegistryKey();

    Handle GetHandle() const { return m_handle; }
    const std::string& Name() const { return m_name; }

private:
    Handle m_handle = 0;
    std::string m_name;
};

// Typed values below "Software\<company>\<application>" of one registry root. Holds a stack of
// open keys: the root at the bottom, the current key on top. Every operation acts on the current
// key and reports failure through its result; nothing throws. One thread uses an object at a
// time.
class Registry
{
public:
    using Handle = Platform::Registry::Key;

    // Opens the root for writing, then the application key (created when missing).
    Registry(Handle root, const std::string& rootName, const std::string& application,
             const std::string& company);
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    // Flushes the current key and closes every key.
    virtual ~Registry();

    static std::string CompanyName();
    // The components of a backslash-separated path; empty pieces are dropped.
    static StringList SplitPath(const std::string& path);

    // Pushes one key per component; stops at the first that cannot be opened, leaving the
    // ones before it open. True when every component was opened.
    bool OpenKey(const std::string& path, bool writable);
    bool CloseKey();
    bool CloseToRoot();
    // Back to the root, then "Software", the company and the application, each for writing.
    bool OpenApplicationKey();
    // Every open key's name followed by a backslash, from the root to the current key.
    std::string CurrentPath() const;
    Handle CurrentHandle() const;

    bool KeyExists(const std::string& path) const;
    bool DeleteKey(const std::string& name);
    // Deletes the sub-key and everything below it, deepest keys first.
    void DeleteKeyTree(const std::string& name);
    StringList EnumerateKeys() const;
    StringList EnumerateValues() const;

    bool WriteString(const std::string& name, const std::string& value);
    bool WriteString(const std::string& name, const char* value);
    bool WriteExpandString(const std::string& name, const std::string& value);
    bool WriteMultiString(const std::string& name, const StringList& values);
    bool WriteDword(const std::string& name, std::uint32_t value);
    bool WriteBool(const std::string& name, bool value);
    bool WriteQword(const std::string& name, std::uint64_t value);
    bool WriteDouble(const std::string& name, double value);
    bool WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value);
    bool WriteBinary(const std::string& name, const std::vector<std::uint32_t>& value);

    // Trailing NULs of the stored text are dropped.
    std::string ReadString(const std::string& name, const std::string& defaultValue) const;
    std::string ReadString(const std::string& name, const char* defaultValue) const;
    std::uint32_t ReadDword(const std::string& name, std::uint32_t defaultValue) const;
    bool ReadBool(const std::string& name, bool defaultValue) const;
    double ReadDouble(const std::string& name, double defaultValue) const;
    std::uint64_t ReadQword(const std::string& name, std::uint64_t defaultValue) const;
    std::int64_t ReadQword(const std::string& name, std::int64_t defaultValue) const;
    // Appends each stored text up to the first empty one; the list is untouched on failure.
    bool ReadMultiString(const std::string& name, StringList& values) const;
    bool ReadBinary(const std::string& name, std::vector<std::uint8_t>& value) const;
    // False, with `value` untouched, for a size that is no multiple of 4.
    bool ReadBinary(const std::string& name, std::vector<std::uint32_t>& value) const;
    // 0 when the value cannot be queried.
    std::uint32_t ValueSize(const std::string& name) const;
    // False only when the value is known not to exist.
    bool ValueExists(const std::string& name) const;
    bool DeleteValue(const std::string& name);

    bool Flush();

private:
    bool Write(const std::string& name, std::uint32_t type, const void* data, std::size_t size);
    bool ReadRaw(const std::string& name, std::vector<std::uint8_t>& data) const;
    template <typename T> bool ReadFixed(const std::string& name, T& value) const;

    std::deque<RegistryKey> m_keys; // front: the current key
    std::string m_application;
    std::string m_company;
};

// The classes root.
class SystemRegistry : public Registry
{
public:
    SystemRegistry(const std::string& application, const std::string& company);
};

// The current user's root.
class UserRegistry : public Registry
{
public:
    UserRegistry(const std::string& application, const std::string& company);
};

// The machine root; read-only where the machine folder cannot be written.
class MachineRegistry : public Registry
{
public:
    MachineRegistry(const std::string& application, const std::string& company);
};

} // namespace Corvane
