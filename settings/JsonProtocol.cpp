/*
 * Reads and writes settings in a Poco JSON configuration held in memory, and ties that
 * configuration to a file on disk. Scalar and element access runs through two wrappers that turn a
 * Poco exception into a log line, so one bad value costs only itself: a read gives its fallback, a
 * write is dropped. Array access first asks ArrayLength whether the key really holds an array.
 * JsonFile adds the path: it parses the file on construction unless told not to, and saves on
 * destruction when autoSave is set.
 */
#include "settings/JsonProtocol.h"

#include "support/StringList.h"
#include "support/StringUtils.h"
#include "support/TraceLog.h"

#include <Poco/Exception.h>
#include <Poco/JSON/JSONException.h>
#include <Poco/Util/JSONConfiguration.h>

#include <fstream>
#include <optional>

namespace Corvane {

namespace {

// Builds Poco's index syntax: key "a.b" and index 2 give "a.b[2]".
std::string Element(const std::string& key, std::size_t index)
{
    return key + "[" + std::to_string(index) + "]";
}

// Item keys for the list layout, in which "key.Size" holds the count and "key.Data" the array:
// index 0 gives "key.Data[0]".
std::string DataElement(const std::string& key, std::size_t index)
{
    return Element(key + ".Data", index);
}

} // namespace

// Runs `read` and returns its result, or `fallback` after logging when Poco throws. The getters
// passed in mostly carry the default themselves, so a missing key stays quiet and the log line is
// for a stored value that does not convert. Exceptions of other kinds pass through.
template <typename T, typename Read>
T JsonProtocol::Guarded(const std::string& key, T fallback, Read read)
{
    try {
        return read();
    } catch (const Poco::Exception& e) {
        m_log.Log("Setting " + key + " not read: " + e.displayText());
        return fallback;
    }
}

// The counterpart of Guarded for writes: a Poco exception is logged and the caller goes on,
// without a sign that the value was not stored.
template <typename Setter> void JsonProtocol::Written(const std::string& key, Setter set)
{
    try {
        set();
    } catch (const Poco::Exception& e) {
        m_log.Log("Setting " + key + " not written: " + e.displayText());
    }
}

// Gives the number of elements, or nullopt when the key is missing, holds no array or cannot be
// examined. An empty array gives 0, which callers must keep apart from nullopt.
std::optional<std::size_t> JsonProtocol::ArrayLength(const std::string& key)
{
    // The configuration answers an index of a value that is no array with the value itself, so
    // "key[i]" exists for every i there; an element is never the same text as its array.
    try {
        if (!m_config->hasProperty(key))
            return std::nullopt;
        const std::string whole = m_config->getRawString(key);
        // The raw text of an array starts with '[', which rules out objects and plain numbers
        // before the elements are probed.
        if (whole.empty() || whole.front() != '[')
            return std::nullopt;
        std::size_t length = 0;
        // Probes indexes upwards until one does not exist, so the cost grows with the length of
        // the array.
        while (m_config->hasProperty(Element(key, length))) {
            // A string value such as "[x]" passes the bracket test, but its element 0 reads as
            // "[x]" again. Without this check every index would exist and the loop would not end.
            if (length == 0 && m_config->getRawString(Element(key, 0)) == whole)
                return std::nullopt;
            ++length;
        }
        return length;
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
}

// Fills `values` in place and never resizes it: the caller's size is the most that is read. With 4
// values and an array of 2, the first two are replaced and the last two stay. The result is the
// size of `values`, not the number of elements read.
template <typename T, typename Get>
std::size_t JsonProtocol::ReadElements(const std::string& key, std::vector<T>& values, Get get)
{
    const auto length = ArrayLength(key);
    if (!length) {
        // A missing key is quiet; only a key that exists with some other kind of value is logged.
        if (m_config->hasProperty(key))
            m_log.Log("Setting " + key + " not read: it is not an array");
        return values.size();
    }
    for (std::size_t i = 0; i < std::min(values.size(), *length); ++i) {
        const std::string element = Element(key, i);
        // The current value is the fallback, so an element that does not convert keeps what the
        // caller had put there.
        values[i] = Guarded(element, values[i], [&] { return get(element); });
    }
    return values.size();
}

// Each element is written under its own guard, so a failure at one index does not stop the later
// ones. An empty vector writes nothing.
template <typename T, typename Set>
void JsonProtocol::WriteElements(const std::string& key, const std::vector<T>& values, Set set)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = Element(key, i);
        Written(element, [&] { set(element, values[i]); });
    }
}

JsonProtocol::JsonProtocol(int lineSize)
    : IniProtocol(lineSize), m_config(new Poco::Util::JSONConfiguration)
{
}

JsonProtocol::~JsonProtocol() = default;

// Calls made directly on this reference bypass Guarded and Written, so Poco exceptions reach the
// caller. The reference must not outlive the protocol.
Poco::Util::JSONConfiguration& JsonProtocol::Configuration()
{
    return *m_config;
}

// Replaces the contents of `list` and returns the number of items; on a zero, missing or
// unreadable size the list ends up empty.
int JsonProtocol::ReadList(const std::string& key, StringList& list, bool)
{
    list.Clear();
    const unsigned count =
        Guarded(key + ".Size", 0u, [&] { return m_config->getUInt(key + ".Size", 0); });
    if (count == 0)
        return 0;
    // The count must be backed by the array: it has at least that many elements.
    const auto length = ArrayLength(key + ".Data");
    // Checked before the loop so that a wrong size cannot fill the list with empty items: size 3
    // with two elements in the array reads nothing. A longer array is accepted and its extra
    // elements are ignored.
    if (!length || *length < count) {
        m_log.Log(key + ".Size " + std::to_string(count) + " exceeds the elements of " + key +
                  ".Data; no items read");
        return 0;
    }
    for (unsigned i = 0; i < count; ++i) {
        // An item that cannot be read is added as empty text, which keeps later items at their
        // index and the returned count equal to the list's length.
        list.Add(Guarded(DataElement(key, i), std::string(),
                         [&] { return m_config->getString(DataElement(key, i), std::string()); }));
    }
    return static_cast<int>(count);
}

bool JsonProtocol::ReadBool(const std::string& key, bool defaultValue)
{
    return Guarded(key, defaultValue, [&] { return m_config->getBool(key, defaultValue); });
}

int JsonProtocol::ReadInt(const std::string& key, int defaultValue)
{
    return Guarded(key, defaultValue, [&] { return m_config->getInt(key, defaultValue); });
}

std::uint32_t JsonProtocol::ReadUInt(const std::string& key, std::uint32_t defaultValue)
{
    return Guarded(key, defaultValue, [&] { return m_config->getUInt(key, defaultValue); });
}

std::uint64_t JsonProtocol::ReadUInt64(const std::string& key, std::uint64_t defaultValue)
{
    return Guarded(key, defaultValue, [&] { return m_config->getUInt64(key, defaultValue); });
}

std::int64_t JsonProtocol::ReadInt64(const std::string& key, std::int64_t defaultValue)
{
    // Parsed here: the library's signed 64-bit parse rounds values beyond 2^53 through double.
    const std::string text =
        Guarded(key, std::string(), [&] { return m_config->getRawString(key, std::string()); });
    // Empty text covers a missing key, a failed read and a stored empty string; all three give the
    // default.
    if (text.empty())
        return defaultValue;
    bool ok = true;
    const std::int64_t value = StringToInt64(text, ok);
    if (!ok) {
        m_log.Log("Setting " + key + " not read: " + text + " is not a number");
        return defaultValue;
    }
    return value;
}

float JsonProtocol::ReadFloat(const std::string& key, float defaultValue)
{
    return Guarded(key, defaultValue,
                   [&] { return static_cast<float>(m_config->getDouble(key, defaultValue)); });
}

double JsonProtocol::ReadReal(const std::string& key, double defaultValue)
{
    return Guarded(key, defaultValue, [&] { return m_config->getDouble(key, defaultValue); });
}

// Converts exactly as ReadReal does; in this protocol the two differ in name only.
double JsonProtocol::ReadDouble(const std::string& key, double defaultValue)
{
    return Guarded(key, defaultValue, [&] { return m_config->getDouble(key, defaultValue); });
}

std::string JsonProtocol::ReadString(const std::string& key, const std::string& defaultValue)
{
    return Guarded(key, defaultValue, [&] { return m_config->getString(key, defaultValue); });
}

// Elements are read as booleans, so the values that come back are 0 or 1.
std::size_t JsonProtocol::ReadCharArray(const std::string& key, std::vector<char>& values)
{
    return ReadElements(key, values, [&](const std::string& element) {
        return static_cast<char>(m_config->getBool(element) ? 1 : 0);
    });
}

std::size_t JsonProtocol::ReadIntArray(const std::string& key, std::vector<int>& values)
{
    return ReadElements(key, values,
                        [&](const std::string& element) { return m_config->getInt(element); });
}

std::size_t JsonProtocol::ReadFloatArray(const std::string& key, std::vector<float>& values)
{
    return ReadElements(key, values, [&](const std::string& element) {
        return static_cast<float>(m_config->getDouble(element));
    });
}

std::size_t JsonProtocol::ReadDoubleArray(const std::string& key, std::vector<double>& values)
{
    return ReadElements(key, values,
                        [&](const std::string& element) { return m_config->getDouble(element); });
}

// Appends to `values` and leaves its earlier entries in place; the result counts only the appended
// ones. A key that holds no array appends nothing.
std::size_t JsonProtocol::ReadStringArray(const std::string& key, std::vector<std::string>& values)
{
    const std::size_t length = ArrayLength(key).value_or(0);
    for (std::size_t i = 0; i < length; ++i)
        values.push_back(Guarded(Element(key, i), std::string(),
                                 [&] { return m_config->getString(Element(key, i)); }));
    return length;
}

// Elements left from a longer earlier list are not removed. Writing 3 items over 5 leaves two old
// ones in the array, and ReadList skips them because it stops at the stored size.
void JsonProtocol::WriteList(const std::string& key, const StringList& list, bool)
{
    Written(key + ".Size",
            [&] { m_config->setInt(key + ".Size", static_cast<int>(list.Count())); });
    std::size_t i = 0;
    for (const auto& item : list) {
        const std::string element = DataElement(key, i++);
        Written(element, [&] { m_config->setString(element, item); });
    }
}

void JsonProtocol::WriteBool(const std::string& key, bool value)
{
    Written(key, [&] { m_config->setBool(key, value); });
}

void JsonProtocol::WriteInt(const std::string& key, int value)
{
    Written(key, [&] { m_config->setInt(key, value); });
}

void JsonProtocol::WriteUInt(const std::string& key, std::uint32_t value)
{
    Written(key, [&] { m_config->setUInt(key, value); });
}

void JsonProtocol::WriteUInt64(const std::string& key, std::uint64_t value)
{
    Written(key, [&] { m_config->setUInt64(key, value); });
}

void JsonProtocol::WriteInt64(const std::string& key, std::int64_t value)
{
    Written(key, [&] { m_config->setInt64(key, value); });
}

// Widening float to double is exact, so the configuration receives precisely the value of the
// float.
void JsonProtocol::WriteFloat(const std::string& key, float value)
{
    Written(key, [&] { m_config->setDouble(key, value); });
}

void JsonProtocol::WriteReal(const std::string& key, double value)
{
    Written(key, [&] { m_config->setDouble(key, value); });
}

void JsonProtocol::WriteDouble(const std::string& key, double value)
{
    Written(key, [&] { m_config->setDouble(key, value); });
}

void JsonProtocol::WriteString(const std::string& key, const std::string& value)
{
    Written(key, [&] { m_config->setString(key, value); });
}

// Keeps only whether a value is zero: 7 is stored as true and ReadCharArray returns it as 1.
void JsonProtocol::WriteCharArray(const std::string& key, const std::vector<char>& values)
{
    WriteElements(key, values,
                  [&](const std::string& element, char v) { m_config->setBool(element, v != 0); });
}

void JsonProtocol::WriteIntArray(const std::string& key, const std::vector<int>& values)
{
    WriteElements(key, values,
                  [&](const std::string& element, int v) { m_config->setInt(element, v); });
}

void JsonProtocol::WriteFloatArray(const std::string& key, const std::vector<float>& values)
{
    WriteElements(key, values,
                  [&](const std::string& element, float v) { m_config->setDouble(element, v); });
}

std::size_t JsonProtocol::WriteDoubleArray(const std::string& key,
                                           const std::vector<double>& values)
{
    WriteElements(key, values,
                  [&](const std::string& element, double v) { m_config->setDouble(element, v); });
    return values.size();
}

std::size_t JsonProtocol::WriteStringArray(const std::string& key,
                                           const std::vector<std::string>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string element = DataElement(key, i);
        Written(element, [&] { m_config->setString(element, values[i]); });
    }
    return values.size();
}

// Lets parser exceptions out; JsonFile::Load relies on that to mark its file unreadable.
void JsonProtocol::Parse(std::istream& in)
{
    m_config->load(in);
}

void JsonProtocol::Write(std::ostream& out)
{
    m_config->save(out, 2);
}

// Counts the top-level keys only: {"a":1,"b":{"c":2}} gives 2.
std::size_t JsonProtocol::CountLimit() const
{
    Poco::Util::AbstractConfiguration::Keys keys;
    m_config->keys(keys);
    return keys.size();
}

JsonFile::JsonFile(const std::string& path, bool noLoad, int lineSize, bool autoSave)
    : JsonProtocol(lineSize), m_path(path), m_autoSave(autoSave)
{
    if (!noLoad)
        Load();
}

// Saving here works because the base class, which owns the configuration, is destroyed only after
// this body has run.
JsonFile::~JsonFile()
{
    if (m_autoSave)
        Save();
}

void JsonFile::Load()
{
    std::ifstream in;
    // When the file cannot be opened for loading, the configuration stays as it was.
    if (!OpenToLoad(m_path, in))
        return;
    // Any failure of the parser (syntax, numbers out of range) leaves the file unread.
    try {
        // Poco::Exception derives from std::exception, so its handler has to come first; otherwise
        // the fuller displayText would be lost to what().
        Parse(in);
    } catch (const Poco::Exception& e) {
        MarkUnreadable(m_path, "JSON Syntax is invalid. -- " + e.displayText());
    } catch (const std::exception& e) {
        MarkUnreadable(m_path, std::string("JSON Syntax is invalid. -- ") + e.what());
    }
}

bool JsonFile::Save()
{
    return SaveTo(m_path);
}

} // namespace Corvane
