/*
 * Holds INI text as sections of keys and values and converts those texts to and from typed values.
 * Parse feeds lines through ParseLine into Store; the typed readers and writers work on
 * CurrentSection, which callers set first, and change memory only until SaveTo writes the whole
 * store. A file that exists but could not be read is flagged by MarkUnreadable, and SaveTo then
 * moves it aside before writing. Problems go to the newest living route, else to the common sink,
 * else to stderr; values refused by a rule go to a separate sink of each store.
 */
#include "settings/IniProtocol.h"

#include "platform/ReplaceFile.h"
#include "support/FileSystem.h"
#include "support/StringList.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <istream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <utility>

namespace Corvane {

namespace {

// Decimal floating-point number at the start of the text; 0 when none reads completely.
template <typename T> T ReadNumber(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale keeps '.' the decimal point whatever the program's global locale says.
    in.imbue(std::locale::classic());
    T value{};
    // Trailing text is ignored, so "1.5 dB" reads 1.5. Text with no number, or one too large for
    // T, fails and gives 0 rather than the caller's default.
    if (!(in >> value))
        return T{};
    return value;
}

std::string BytesAsHex(const void* data, std::size_t count)
{
    std::string text(2 * count, '\0');
    BytesToHex(static_cast<const unsigned char*>(data), text.data(), count);
    return text;
}

// Arrays are stored as their bytes in memory order, which the file format fixes as little-endian.
static_assert(std::endian::native == std::endian::little);

// The array grows to what the text holds; decoding stops at the first pair that is not two hex
// digits.
template <typename T> std::size_t ReadArray(const std::string& text, std::vector<T>& values)
{
    if (text.empty())
        return 0;
    // 16 hex digits hold two ints. A longer vector is not cut: elements past the text keep their
    // values, and the count returned is the vector's size.
    const std::size_t held = text.size() / 2 / sizeof(T);
    if (values.size() < held)
        values.resize(held, T{});
    const std::size_t bytes = std::min(text.size() / 2, values.size() * sizeof(T));
    HexToBytes(text.c_str(), reinterpret_cast<unsigned char*>(values.data()), bytes);
    return values.size();
}

std::string Indexed(const std::string& key, std::size_t index)
{
    return key + std::to_string(index);
}

// Guards g_sink and g_routes; recursive, as a sink may itself show a problem.
std::recursive_mutex g_sinkMutex;
SettingsMessageSink g_sink;
std::vector<const SettingsMessageRoute*> g_routes; // living routes, oldest first

// The newest living route takes the line; g_sink serves only when there is none. Without a
// callable sink the text goes to stderr.
void ShowProblem(const std::string& text)
{
    TraceLog(true, 0).Log(text);
    // The sink runs under the lock, so a route that ends waits for a line passing through it.
    std::lock_guard hold(g_sinkMutex);
    const SettingsMessageSink& sink = g_routes.empty() ? g_sink : g_routes.back()->Sink();
    if (sink)
        sink(text);
    else
        std::cerr << "warning: " << text << std::endl;
}

std::string NotSaved(const std::string& path, const std::string& error)
{
    return "Settings file " + path + " not saved: " + error;
}

} // namespace

SettingsMessageSink SetSettingsMessageSink(SettingsMessageSink sink)
{
    std::lock_guard hold(g_sinkMutex);
    return std::exchange(g_sink, std::move(sink));
}

SettingsMessageRoute::SettingsMessageRoute(SettingsMessageSink sink) : m_sink(std::move(sink))
{
    std::lock_guard hold(g_sinkMutex);
    // Registered by address, so the route must stay where it was built until it ends.
    g_routes.push_back(this);
}

SettingsMessageRoute::~SettingsMessageRoute()
{
    std::lock_guard hold(g_sinkMutex);
    // Removed by address, as routes need not end in reverse order; the constructor put it there,
    // so find has a hit, which erase requires.
    g_routes.erase(std::find(g_routes.begin(), g_routes.end(), this));
}

IniProtocol::IniProtocol(int lineSize) : m_log(true, 5), m_lineSize(lineSize) {}

IniProtocol::~IniProtocol() = default;

// A key stored with an empty value returns that empty text, not the default; readers that pass an
// empty default treat both cases as missing.
std::string IniProtocol::Lookup(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    const auto s = m_sections.find(section);
    if (s == m_sections.end())
        return defaultValue;
    const auto k = s->second.find(key);
    return k == s->second.end() ? defaultValue : k->second;
}

void IniProtocol::Store(const std::string& section, const std::string& key,
                        const std::string& value)
{
    auto s = m_sections.find(section);
    // The section is created even for an empty key, which is how ParseLine keeps a header without
    // keys.
    if (s == m_sections.end())
        s = m_sections.emplace(section, KeyMap()).first;
    if (key.empty())
        return;
    // The key takes this call's spelling.
    KeyMap& keys = s->second;
    auto k = keys.lower_bound(key);
    // lower_bound gives the first key not below this one; if this one is not below it either, the
    // two are equal to the map though perhaps spelled differently.
    if (k != keys.end() && !keys.key_comp()(key, k->first)) {
        if (k->first == key) {
            k->second = value;
            return;
        }
        // A map key cannot be changed in place, so the old entry goes and the iterator after it
        // serves as the insertion hint.
        k = keys.erase(k);
    }
    keys.emplace_hint(k, key, value);
}

bool IniProtocol::HasSection(const std::string& name) const
{
    return m_sections.count(name) != 0;
}

bool IniProtocol::HasKey(const std::string& section, const std::string& key) const
{
    const auto s = m_sections.find(section);
    return s != m_sections.end() && s->second.count(key) != 0;
}

bool IniProtocol::HasKey(const std::string& key) const
{
    return HasKey(CurrentSection, key);
}

bool IniProtocol::RemoveSection(const std::string& name)
{
    return m_sections.erase(name) != 0;
}

bool IniProtocol::RemoveSection()
{
    return RemoveSection(CurrentSection);
}

// True says that the section exists, even if the key was not in it.
bool IniProtocol::RemoveKey(const std::string& section, const std::string& key)
{
    const auto s = m_sections.find(section);
    if (s == m_sections.end())
        return false;
    s->second.erase(key);
    return true;
}

bool IniProtocol::RemoveKey(const std::string& key)
{
    return RemoveKey(CurrentSection, key);
}

// Appends to the list without clearing it, and gives "key=" for an empty value, where Write leaves
// the '=' out.
bool IniProtocol::SectionLines(const std::string& name, StringList& list) const
{
    const auto s = m_sections.find(name);
    if (s == m_sections.end())
        return false;
    for (const auto& [key, value] : s->second)
        list.Add(key + "=" + value);
    return true;
}

bool IniProtocol::SectionLines(StringList& list) const
{
    return SectionLines(CurrentSection, list);
}

void IniProtocol::SectionKeys(const std::string& name, StringList& list) const
{
    const auto s = m_sections.find(name);
    if (s == m_sections.end())
        return;
    for (const auto& pair : s->second)
        list.Add(pair.first);
}

void IniProtocol::SectionKeys(StringList& list) const
{
    SectionKeys(CurrentSection, list);
}

std::string IniProtocol::Text()
{
    std::ostringstream out;
    Write(out);
    return out.str();
}

void IniProtocol::SetText(const std::string& text)
{
    // Clear also empties CurrentSection, so callers select their section again afterwards.
    Clear();
    std::istringstream in(text);
    Parse(in);
}

// A section cannot list more numbered entries than it has keys, so this bounds a count read from
// the file.
std::size_t IniProtocol::CountLimit() const
{
    const auto s = m_sections.find(CurrentSection);
    return s == m_sections.end() ? 0 : s->second.size();
}

void IniProtocol::Parse(std::istream& in)
{
    // Lines of any length are read whole: a cut line would lose the rest of the file. LF, CR LF
    // and a lone CR (old Mac files) all end a line.
    std::string section;
    std::string text;
    // Nothing is cleared first, so the input merges over what is held. getline cuts at LF and the
    // inner loop at CR: "a=1" ended by CR LF gives "a=1" and an empty piece, which ParseLine
    // drops.
    while (in.good() && std::getline(in, text)) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\r', start);
            if (end == std::string::npos)
                end = text.size();
            ParseLine(text.substr(start, end - start), section);
            start = end + 1;
        }
    }
}

// Parse carries `section` from line to line; lines before the first header fall into the unnamed
// section. Nothing is trimmed, so spaces stay part of keys and values.
void IniProtocol::ParseLine(const std::string& line, std::string& section)
{
    if (line.empty())
        return;
    if (line[0] == '[') {
        // The last ']' closes the name, so "[a]b]" names section "a]b". A '[' line without one is
        // read as an ordinary key.
        const std::size_t close = line.rfind(']');
        if (close != std::string::npos) {
            section = line.substr(1, close - 1);
            Store(section, std::string(), std::string());
            return;
        }
    }
    // Split at the first '='; a line starting with '=' has an empty key and stores nothing.
    const std::size_t equals = line.find('=');
    // A line without '=' becomes a key with an empty value, which Write puts out again without
    // '='; "a=b=c" stores "b=c" under "a".
    if (equals == std::string::npos)
        Store(section, line, std::string());
    else
        Store(section, line.substr(0, equals), line.substr(equals + 1));
}

void IniProtocol::Write(std::ostream& out)
{
    auto writePairs = [&out](const KeyMap& keys) {
        for (const auto& [key, value] : keys) {
            out << key;
            if (!value.empty())
                out << '=' << value;
            out << '\n';
        }
    };
    // The unnamed section has no header, so its keys must come first; after any header they would
    // be read back into that section.
    const auto unnamed = m_sections.find(std::string());
    if (unnamed != m_sections.end())
        writePairs(unnamed->second);
    for (const auto& [name, keys] : m_sections) {
        if (name.empty())
            continue;
        out << "\n[" << name << "]\n";
        writePairs(keys);
    }
    out.flush();
}

void IniProtocol::Clear()
{
    m_sections.clear();
    CurrentSection.clear();
}

int IniProtocol::ReadList(const std::string& key, StringList& list, bool commentBlock)
{
    if (!commentBlock) {
        list.SetText(ReadString(key, std::string()));
        return static_cast<int>(list.Count());
    }
    list.Clear();
    const int count = static_cast<int>(StringToUInt(Lookup("Comments", "CommentLines", "0"), 0));
    if (count <= 0)
        return 0;
    // A count larger than the section can hold, say 500 in a section of 3 keys, is refused whole,
    // so a damaged number cannot start a huge loop.
    if (static_cast<std::size_t>(count) > CountLimit()) {
        m_log.Log("CommentLines count " + std::to_string(count) + " exceeds the " +
                  std::to_string(CountLimit()) + " keys of section [" + CurrentSection +
                  "]; no comment lines read");
        return 0;
    }
    for (int i = 0; i < count; ++i)
        list.Add(ReadString(Indexed("CommentLine", static_cast<std::size_t>(i)), std::string()));
    return static_cast<int>(list.Count());
}

bool IniProtocol::ReadBool(const std::string& key, bool defaultValue)
{
    const std::string text = Lookup(CurrentSection, key, std::string());
    if (text.empty())
        return defaultValue;
    const char* begin = text.c_str();
    char* end = nullptr;
    // Decimal digits at the start decide: "2" is true, "0" false. Text without a number, such as
    // "yes", is false and not the default.
    const long long value = std::strtoll(begin, &end, 10);
    return end != begin && value != 0;
}

int IniProtocol::ReadInt(const std::string& key, int defaultValue)
{
    const std::string text = Lookup(CurrentSection, key, std::string());
    if (text.empty())
        return defaultValue;
    return static_cast<int>(StringToUInt(text, std::uint32_t{0}));
}

std::uint32_t IniProtocol::ReadUInt(const std::string& key, std::uint32_t defaultValue)
{
    return static_cast<std::uint32_t>(ReadInt(key, static_cast<int>(defaultValue)));
}

// The low half is under the key and the high half under the key with "_" added, each with its own
// half of the default: 0x100000002 is "Key=2" and "Key_=1".
std::uint64_t IniProtocol::ReadUInt64(const std::string& key, std::uint64_t defaultValue)
{
    const auto low = static_cast<std::uint32_t>(
        ReadInt(key, static_cast<int>(static_cast<std::uint32_t>(defaultValue))));
    const auto high = static_cast<std::uint32_t>(
        ReadInt(key + "_", static_cast<int>(static_cast<std::uint32_t>(defaultValue >> 32))));
    return std::uint64_t{high} << 32 | low;
}

std::int64_t IniProtocol::ReadInt64(const std::string& key, std::int64_t defaultValue)
{
    return static_cast<std::int64_t>(ReadUInt64(key, static_cast<std::uint64_t>(defaultValue)));
}

float IniProtocol::ReadFloat(const std::string& key, float defaultValue)
{
    const std::string text = Lookup(CurrentSection, key, std::string());
    return text.empty() ? defaultValue : ReadNumber<float>(text);
}

double IniProtocol::ReadReal(const std::string& key, double defaultValue)
{
    return ReadDouble(key, defaultValue);
}

double IniProtocol::ReadDouble(const std::string& key, double defaultValue)
{
    const std::string text = Lookup(CurrentSection, key, std::string());
    return text.empty() ? defaultValue : ReadNumber<double>(text);
}

std::string IniProtocol::ReadString(const std::string& key, const std::string& defaultValue)
{
    return Lookup(CurrentSection, key, defaultValue);
}

// Tells a missing key from one stored empty, which the plain readers cannot. The length 2 in the
// marker is needed, since the literal alone would end at its NUL.
std::optional<std::string> IniProtocol::ReadStored(const std::string& key)
{
    // No stored value holds a line end: this default marks a missing key, through any protocol.
    const std::string missing("\0\n", 2);
    std::string text = ReadString(key, missing);
    if (text == missing)
        return std::nullopt;
    return text;
}

std::string IniProtocol::LineName(const std::string& key) const
{
    return CurrentSection.empty() ? key : CurrentSection + "/" + key;
}

template <class T> T IniProtocol::ReadChecked(const ValueRule<T>& rule, T fallback)
{
    // A missing key takes the fallback silently; only stored text is checked and can be refused.
    const auto text = ReadStored(rule.Key());
    if (!text)
        return fallback;
    // The named copy of the rule puts the section into the refusal text, while the bare key is
    // still used to read and write.
    const CheckedValue<T> checked = rule.Named(LineName(rule.Key())).Take(*text, fallback);
    // The value used instead goes into the store, so the next save replaces the refused text, and
    // the refusal is reported.
    if (checked.Refused()) {
        if constexpr (std::is_same_v<T, int>)
            WriteInt(rule.Key(), checked.Value);
        else if constexpr (std::is_same_v<T, unsigned>)
            WriteUInt(rule.Key(), checked.Value);
        else if constexpr (std::is_same_v<T, float>)
            WriteFloat(rule.Key(), checked.Value);
        else
            WriteDouble(rule.Key(), checked.Value);
        ReportRefusal(checked.Refusal);
    }
    return checked.Value;
}

int IniProtocol::ReadChecked(const ChoiceRule& rule, int fallback)
{
    const auto text = ReadStored(rule.Key());
    if (!text)
        return fallback;
    const CheckedValue<int> checked =
        ChoiceRule(LineName(rule.Key()), rule.Choices()).Take(*text, fallback);
    if (checked.Refused()) {
        WriteString(rule.Key(), rule.Show(checked.Value));
        ReportRefusal(checked.Refusal);
    }
    return checked.Value;
}

// The template's body is in this file, so a further value type needs its own line here to link,
// and its own branch in ReadChecked, whose last one writes a double.
template int IniProtocol::ReadChecked<int>(const ValueRule<int>&, int);
template unsigned IniProtocol::ReadChecked<unsigned>(const ValueRule<unsigned>&, unsigned);
template float IniProtocol::ReadChecked<float>(const ValueRule<float>&, float);
template double IniProtocol::ReadChecked<double>(const ValueRule<double>&, double);

void IniProtocol::SetRefusalSink(RefusalSink sink)
{
    m_refusals = std::move(sink);
    if (!m_refusals)
        return;
    // exchange empties the queue before the first call, so each waiting line is passed on once,
    // even if the sink leads to further refusals.
    for (const auto& line : std::exchange(m_waitingRefusals, {}))
        m_refusals(line);
}

void IniProtocol::ReportRefusal(const std::string& line)
{
    m_log.Log(line);
    if (m_refusals)
        m_refusals(line);
    else
        m_waitingRefusals.push_back(line);
}

std::size_t IniProtocol::ReadCharArray(const std::string& key, std::vector<char>& values)
{
    return ReadArray(ReadString(key, std::string()), values);
}

std::size_t IniProtocol::ReadIntArray(const std::string& key, std::vector<int>& values)
{
    return ReadArray(ReadString(key, std::string()), values);
}

std::size_t IniProtocol::ReadFloatArray(const std::string& key, std::vector<float>& values)
{
    return ReadArray(ReadString(key, std::string()), values);
}

void IniProtocol::WriteList(const std::string& key, const StringList& list, bool commentBlock)
{
    if (!commentBlock) {
        WriteString(key, list.Text());
        return;
    }
    std::size_t index = 0;
    // Lines go under the key with a number from 0 added: key0, key1 and so on.
    for (const auto& line : list)
        WriteString(Indexed(key, index++), line);
}

void IniProtocol::WriteBool(const std::string& key, bool value)
{
    WriteString(key, value ? "1" : "0");
}

void IniProtocol::WriteInt(const std::string& key, int value)
{
    WriteString(key, std::to_string(value));
}

// Values above the int range are stored in signed form: 4294967295 becomes "-1".
void IniProtocol::WriteUInt(const std::string& key, std::uint32_t value)
{
    WriteInt(key, static_cast<int>(value));
}

void IniProtocol::WriteUInt64(const std::string& key, std::uint64_t value)
{
    WriteInt(key, static_cast<int>(static_cast<std::uint32_t>(value)));
    WriteInt(key + "_", static_cast<int>(static_cast<std::uint32_t>(value >> 32)));
}

void IniProtocol::WriteInt64(const std::string& key, std::int64_t value)
{
    WriteUInt64(key, static_cast<std::uint64_t>(value));
}

void IniProtocol::WriteFloat(const std::string& key, float value)
{
    WriteString(key, StoredText(value));
}

void IniProtocol::WriteExactFloat(const std::string& key, float value)
{
    WriteString(key, ShownNumber(value, -1));
}

void IniProtocol::WriteReal(const std::string& key, double value)
{
    WriteDouble(key, value);
}

void IniProtocol::WriteDouble(const std::string& key, double value)
{
    WriteString(key, StoredText(value));
}

void IniProtocol::WriteString(const std::string& key, const std::string& value)
{
    // The typed writers all end here, in memory; the file changes only on a save.
    Store(CurrentSection, key, value);
}

void IniProtocol::WriteCharArray(const std::string& key, const std::vector<char>& values)
{
    WriteString(key, BytesAsHex(values.data(), values.size()));
}

void IniProtocol::WriteIntArray(const std::string& key, const std::vector<int>& values)
{
    WriteString(key, BytesAsHex(values.data(), values.size() * sizeof(int)));
}

void IniProtocol::WriteFloatArray(const std::string& key, const std::vector<float>& values)
{
    WriteString(key, BytesAsHex(values.data(), values.size() * sizeof(float)));
}

void IniProtocol::MarkUnreadable(const std::string& path, const std::string& reason)
{
    m_unreadable = true;
    ShowProblem(reason + " (file " + path + "); the file is kept and moved aside at the next save");
}

bool IniProtocol::OpenToLoad(const std::string& path, std::ifstream& in)
{
    const std::string native = NativePath(path);
    std::error_code error;
    const auto status = std::filesystem::status(native, error);
    if (!std::filesystem::exists(status))
        return false;
    // Tested apart because opening a folder for reading can succeed and fail only at the first
    // read.
    if (std::filesystem::is_directory(status)) {
        MarkUnreadable(path, "Settings file cannot be read: it is a folder");
        return false;
    }
    in.open(native, std::ios::binary);
    if (!in.is_open()) {
        MarkUnreadable(path, std::string("Settings file cannot be read: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool IniProtocol::SaveTo(const std::string& path)
{
    std::ostringstream text;
    Write(text);
    const std::string native = NativePath(path);
    std::string error;
    std::error_code missing;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // there and is moved aside.
    if (m_unreadable && !std::filesystem::exists(std::filesystem::symlink_status(native, missing)))
        m_unreadable = false; // gone meanwhile: nothing to keep
    std::string aside;
    if (m_unreadable) {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, ".broken-%Y%m%d-%H%M%S", &local);
        aside = Platform::MoveAside(native, stamp, error);
        // Without a place for the unreadable file the save stops here, rather than overwrite it.
        if (aside.empty()) {
            ShowProblem(NotSaved(path, error) + "; the file keeps its previous content");
            return false;
        }
        // Cleared, as the path is now free; set again below if the file goes back.
        m_unreadable = false;
        TraceLog(true, 0).Log("Settings file " + path + " that could not be read kept as " + aside);
    }
    // Asked before ReplaceFile runs, since it picks the wording of the failure message.
    const bool existed = !aside.empty() || std::filesystem::exists(native, missing);
    if (Platform::ReplaceFile(native, text.str(), error))
        return true;
    if (aside.empty()) {
        ShowProblem(NotSaved(path, error) +
                    (existed ? "; the file keeps its previous content" : "; no file was written"));
        return false;
    }
    // The unreadable file goes back to its path, so that a save that failed changed nothing.
    std::string back;
    if (Platform::RenameNoReplace(aside, native, back)) {
        // The flag is set again so that the next save moves the file aside once more.
        m_unreadable = true;
        ShowProblem(NotSaved(path, error) + "; the file keeps its previous content");
    } else {
        ShowProblem(NotSaved(path, error) + "; the file that could not be read is kept as " +
                    aside + " (" + back + ")");
    }
    return false;
}

} // namespace Corvane
