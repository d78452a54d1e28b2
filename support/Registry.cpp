/*
 * Walks a registry tree by keeping the open keys on a stack and reads or writes values in the key
 * on top. The root sits at the bottom, and opening a path pushes one key per part; a relative name
 * therefore means something different after each OpenKey or CloseKey. Construction moves to
 * Software, company and application, creating what is missing. RegistryKey owns one handle, with 0
 * meaning none, and closes it on destruction. Write methods funnel into Write; the read methods
 * report failure as false or fall back to the caller's default.
 */
#include "support/Registry.h"

#include "platform/Text.h"
#include "support/StringUtils.h"

#include <cstring>

namespace Corvane {

namespace Reg = Platform::Registry;

// ---- RegistryKey ------------------------------------------------------------------------------

RegistryKey::RegistryKey(Handle parent, const std::string& path, bool writable) : m_name(path)
{
    // A name that starts with "HKEY_" stands for a root: the empty subkey opens the parent handle
    // itself, while the name is kept for CurrentPath.
    const std::string subKey = path.rfind("HKEY_", 0) == 0 ? std::string() : path;
    const auto access = writable ? Reg::Access::All : Reg::Access::Read;
    // Creation is tried only after a failed writable open; a read-only open never adds a key.
    if (Reg::Open(parent, subKey, access, &m_handle) != Reg::Success && writable)
        Reg::Create(parent, subKey, access, &m_handle);
}

RegistryKey::RegistryKey(const RegistryKey& other) : m_name(other.m_name)
{
    // Each copy needs a handle of its own, because both destructors close theirs. If duplicating
    // fails, the copy holds no key.
    if (other.m_handle != 0 && Reg::Duplicate(other.m_handle, &m_handle) != Reg::Success)
        m_handle = 0;
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : m_handle(other.m_handle), m_name(std::move(other.m_name))
{
    // Without this the moved-from object would close the handle its new owner uses.
    other.m_handle = 0;
}

RegistryKey::~RegistryKey()
{
    if (m_handle != 0)
        Reg::Close(m_handle);
}

// ---- Registry ---------------------------------------------------------------------------------

Registry::Registry(Handle root, const std::string& rootName, const std::string& application,
                   const std::string& company)
    : m_application(application), m_company(company)
{
    m_keys.emplace_front(root, rootName, true);
    OpenApplicationKey();
}

Registry::~Registry()
{
    // Flushing comes first because it needs the current key's handle; the keys are then closed
    // from the deepest up to the root.
    Flush();
    while (!m_keys.empty())
        m_keys.pop_front();
}

std::string Registry::CompanyName()
{
    return "Corvane Systems";
}

StringList Registry::SplitPath(const std::string& path)
{
    StringList parts;
    for (const auto& part : Platform::SplitKeyPath(path))
        parts.Add(part);
    return parts;
}

bool Registry::OpenKey(const std::string& path, bool writable)
{
    for (const auto& part : SplitPath(path)) {
        // Each part opens below the one pushed just before it. If a part fails, the earlier ones
        // stay open, so a caller that needs its old position must note the depth and pop back to
        // it.
        RegistryKey key(CurrentHandle(), part, writable);
        if (key.GetHandle() == 0)
            return false;
        m_keys.push_front(std::move(key));
    }
    return true;
}

bool Registry::CloseKey()
{
    if (m_keys.empty())
        return false;
    // This can remove the root as well; CurrentHandle then returns 0.
    m_keys.pop_front();
    return true;
}

bool Registry::CloseToRoot()
{
    bool ok = true;
    // The root stays open. CloseKey stands before the && so that it runs on every pass; a skipped
    // pop would keep the loop from ending.
    while (m_keys.size() > 1)
        ok = CloseKey() && ok;
    return ok;
}

bool Registry::OpenApplicationKey()
{
    bool ok = CloseToRoot();
    // Here too the call comes before && ok, so each level is attempted and the result still
    // reports an earlier failure.
    ok = OpenKey("Software", true) && ok;
    if (!m_company.empty())
        ok = OpenKey(m_company, true) && ok;
    if (!m_application.empty())
        ok = OpenKey(m_application, true) && ok;
    return ok;
}

std::string Registry::CurrentPath() const
{
    std::string path;
    // The newest key is at the front, so walking backwards starts at the root:
    // "HKEY_CURRENT_USER\Software\", with a backslash at the end.
    for (auto it = m_keys.rbegin(); it != m_keys.rend(); ++it)
        path += it->Name() + "\\";
    return path;
}

Registry::Handle Registry::CurrentHandle() const
{
    return m_keys.empty() ? 0 : m_keys.front().GetHandle();
}

bool Registry::KeyExists(const std::string& path) const
{
    // The temporary key is opened read-only, so asking never creates the key, and it is closed
    // again before the method returns. The stack is not touched.
    return RegistryKey(CurrentHandle(), path, false).GetHandle() != 0;
}

bool Registry::DeleteKey(const std::string& name)
{
    return Reg::DeleteKey(CurrentHandle(), name) == Reg::Success;
}

void Registry::DeleteKeyTree(const std::string& name)
{
    // The depth is remembered because a name with several parts pushes several keys, and a failed
    // open may leave some of them behind.
    const auto depth = m_keys.size();
    if (!OpenKey(name, true)) {
        while (m_keys.size() > depth)
            CloseKey();
        return;
    }
    // The child names are collected in full before the first deletion; deleting while enumerating
    // by index would shift the remaining entries. Each recursive call returns with this key
    // current again.
    for (const auto& child : EnumerateKeys())
        DeleteKeyTree(child);
    // Closes the key itself before deleting it, which also makes its parent the current key, the
    // one that name is relative to.
    while (m_keys.size() > depth)
        CloseKey();
    Reg::DeleteKey(CurrentHandle(), name);
}

namespace {

// Every name that `enumerate` (EnumKey, EnumValue) lists for the key.
StringList NamesOf(Reg::Key key, Reg::Status (*enumerate)(Reg::Key, std::uint32_t, std::string*))
{
    StringList names;
    std::string name;
    // The end of the list and an error look the same here: the first status other than success
    // stops the loop, and the names found so far are returned.
    for (std::uint32_t i = 0; enumerate(key, i, &name) == Reg::Success; ++i)
        names.Add(name);
    return names;
}

} // namespace

StringList Registry::EnumerateKeys() const
{
    return NamesOf(CurrentHandle(), Reg::EnumKey);
}

StringList Registry::EnumerateValues() const
{
    return NamesOf(CurrentHandle(), Reg::EnumValue);
}

// ---- values -----------------------------------------------------------------------------------

bool Registry::Write(const std::string& name, std::uint32_t type, const void* data,
                     std::size_t size)
{
    // The registry call takes a 32-bit size; without this check the cast below would silently
    // shorten larger data.
    if (size > UINT32_MAX)
        return false;
    return Reg::SetValue(CurrentHandle(), name, type, data, static_cast<std::uint32_t>(size)) ==
           Reg::Success;
}

bool Registry::WriteString(const std::string& name, const std::string& value)
{
    // The length leaves out a terminating NUL. ReadString strips trailing NULs, so texts stored
    // with or without one read alike.
    return Write(name, Reg::String, value.data(), value.size());
}

bool Registry::WriteString(const std::string& name, const char* value)
{
    return WriteString(name, std::string(value ? value : ""));
}

bool Registry::WriteExpandString(const std::string& name, const std::string& value)
{
    return Write(name, Reg::ExpandString, value.data(), value.size());
}

bool Registry::WriteMultiString(const std::string& name, const StringList& values)
{
    // Each text ends with a NUL and one more closes the list: "a" and "bc" take 2 + 3 + 1 = 6
    // bytes. An empty text inside the list would read back as its end.
    std::string data;
    for (const auto& text : values) {
        data += text;
        data += '\0';
    }
    data += '\0';
    return Write(name, Reg::MultiString, data.data(), data.size());
}

bool Registry::WriteDword(const std::string& name, std::uint32_t value)
{
    return Write(name, Reg::Dword, &value, sizeof value);
}

bool Registry::WriteBool(const std::string& name, bool value)
{
    return WriteDword(name, value ? 1u : 0u);
}

bool Registry::WriteQword(const std::string& name, std::uint64_t value)
{
    return Write(name, Reg::Qword, &value, sizeof value);
}

bool Registry::WriteDouble(const std::string& name, double value)
{
    // There is no floating-point type among those used here, so the raw bytes are stored as binary
    // in the machine's own byte order.
    return Write(name, Reg::Binary, &value, sizeof value);
}

bool Registry::WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value)
{
    return Write(name, Reg::Binary, value.data(), value.size());
}

bool Registry::WriteBinary(const std::string& name, const std::vector<std::uint32_t>& value)
{
    // The size is counted in bytes, four for each word.
    return Write(name, Reg::Binary, value.data(), value.size() * 4);
}

bool Registry::ReadRaw(const std::string& name, std::vector<std::uint8_t>& data) const
{
    std::uint32_t size = 0;
    // The first query passes no buffer and only asks for the size; the second fetches the data.
    if (Reg::QueryValue(CurrentHandle(), name, nullptr, nullptr, &size) != Reg::Success)
        return false;
    std::vector<std::uint8_t> bytes(size);
    if (Reg::QueryValue(CurrentHandle(), name, nullptr, bytes.data(), &size) != Reg::Success)
        return false;
    // The second query reports the size it delivered, which can be smaller if the value changed in
    // between. The caller's vector is replaced only after both queries succeed.
    bytes.resize(size);
    data.swap(bytes);
    return true;
}

template <typename T> bool Registry::ReadFixed(const std::string& name, T& value) const
{
    // Shorter data fills the low bytes; longer data is refused.
    std::uint8_t bytes[sizeof(T)] = {};
    // Goes in as the room available and comes back as the bytes delivered. The stored type is not
    // asked for, so a value of another type is accepted if it fits. On a little-endian machine the
    // two bytes 34 12 (hex) read as a dword give 0x1234.
    std::uint32_t size = sizeof(T);
    if (Reg::QueryValue(CurrentHandle(), name, nullptr, bytes, &size) != Reg::Success)
        return false;
    std::memcpy(&value, bytes, sizeof(T));
    return true;
}

std::string Registry::ReadString(const std::string& name, const std::string& defaultValue) const
{
    std::vector<std::uint8_t> data;
    if (!ReadRaw(name, data))
        return defaultValue;
    return StripTrailingNuls(std::string(data.begin(), data.end()));
}

std::string Registry::ReadString(const std::string& name, const char* defaultValue) const
{
    return ReadString(name, std::string(defaultValue ? defaultValue : ""));
}

std::uint32_t Registry::ReadDword(const std::string& name, std::uint32_t defaultValue) const
{
    std::uint32_t value = 0;
    // Reading into a local value keeps the default intact when the query fails.
    return ReadFixed(name, value) ? value : defaultValue;
}

bool Registry::ReadBool(const std::string& name, bool defaultValue) const
{
    // Any non-zero number counts as true. The default travels through ReadDword as 1 or 0 and
    // comes back unchanged.
    return ReadDword(name, defaultValue ? 1u : 0u) != 0;
}

double Registry::ReadDouble(const std::string& name, double defaultValue) const
{
    double value = 0;
    return ReadFixed(name, value) ? value : defaultValue;
}

std::uint64_t Registry::ReadQword(const std::string& name, std::uint64_t defaultValue) const
{
    std::uint64_t value = 0;
    return ReadFixed(name, value) ? value : defaultValue;
}

std::int64_t Registry::ReadQword(const std::string& name, std::int64_t defaultValue) const
{
    std::int64_t value = 0;
    return ReadFixed(name, value) ? value : defaultValue;
}

// Adds to the list without clearing it, so entries the caller already had stay in front. For "a"
// and "bc", texts are found at 0 and 2, and the NUL at 5 ends the loop. A last text without its
// NUL is still taken, because the scan also stops at the end of the data.
bool Registry::ReadMultiString(const std::string& name, StringList& values) const
{
    std::vector<std::uint8_t> data;
    if (!ReadRaw(name, data))
        return false;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = start;
        while (end < data.size() && data[end] != 0)
            ++end;
        if (end == start)
            break;
        values.Add(std::string(data.begin() + static_cast<std::ptrdiff_t>(start),
                               data.begin() + static_cast<std::ptrdiff_t>(end)));
        start = end + 1;
    }
    return true;
}

bool Registry::ReadBinary(const std::string& name, std::vector<std::uint8_t>& value) const
{
    return ReadRaw(name, value);
}

bool Registry::ReadBinary(const std::string& name, std::vector<std::uint32_t>& value) const
{
    std::uint32_t size = 0;
    if (Reg::QueryValue(CurrentHandle(), name, nullptr, nullptr, &size) != Reg::Success)
        return false;
    // A size that is no multiple of 4 fails and leaves `value` as it was.
    if (size % 4 != 0)
        return false;
    // The size is a multiple of 4 at this point, so 12 bytes give 3 words and the buffer matches
    // the stored length exactly.
    std::vector<std::uint32_t> words(size / 4);
    std::uint32_t capacity = static_cast<std::uint32_t>(words.size() * 4);
    if (Reg::QueryValue(CurrentHandle(), name, nullptr, words.data(), &capacity) != Reg::Success)
        return false;
    value.swap(words);
    return true;
}

std::uint32_t Registry::ValueSize(const std::string& name) const
{
    std::uint32_t size = 0;
    // An empty value and a failed query both give 0; ValueExists tells a missing value from an
    // empty one.
    return Reg::QueryValue(CurrentHandle(), name, nullptr, nullptr, &size) == Reg::Success ? size
                                                                                           : 0;
}

bool Registry::ValueExists(const std::string& name) const
{
    std::uint32_t size = 0;
    // Only the "not found" status means absent; a query that fails for another reason still counts
    // the value as existing.
    return Reg::QueryValue(CurrentHandle(), name, nullptr, nullptr, &size) != Reg::FileNotFound;
}

bool Registry::DeleteValue(const std::string& name)
{
    return Reg::DeleteValue(CurrentHandle(), name) == Reg::Success;
}

bool Registry::Flush()
{
    // With no key open there is nothing to flush, which counts as success. Otherwise only the
    // current key's handle is passed on.
    if (m_keys.empty())
        return true;
    return Reg::Flush(CurrentHandle()) == Reg::Success;
}

// ---- roots ------------------------------------------------------------------------------------

SystemRegistry::SystemRegistry(const std::string& application, const std::string& company)
    : Registry(Reg::ClassesRoot, "HKEY_CLASSES_ROOT", application, company)
{
}

// The base constructor moves on to Software, company and application below this root; an empty
// company or application name leaves out its level.
UserRegistry::UserRegistry(const std::string& application, const std::string& company)
    : Registry(Reg::CurrentUser, "HKEY_CURRENT_USER", application, company)
{
}

// Differs from the user variant only in its root, so the same relative path leads to settings of
// the machine instead of the current user.
MachineRegistry::MachineRegistry(const std::string& application, const std::string& company)
    : Registry(Reg::LocalMachine, "HKEY_LOCAL_MACHINE", application, company)
{
}

} // namespace Corvane
