#pragma once

#include "settings/ValueRule.h"
#include "support/StringUtils.h"
#include "support/TraceLog.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

class StringList;

// Where problems with settings files that lose the user's data are shown (a file that could not
// be saved or read): each goes to the trace log at level 0 and to the sink, by default stderr
// ("warning: " and the text); the window routes them to its message log. Returns the sink it
// replaces; an empty sink restores the default.
using SettingsMessageSink = std::function<void(const std::string& text)>;
SettingsMessageSink SetSettingsMessageSink(SettingsMessageSink sink);

// Routes the problems to a sink while it lives: the newest living route takes them, and without
// one the sink SetSettingsMessageSink set; a route that ends waits for a line passing through
// it. Routes may end in any order (a window made before the last one goes).
class SettingsMessageRoute
{
public:
    explicit SettingsMessageRoute(SettingsMessageSink sink);
    ~SettingsMessageRoute();
    SettingsMessageRoute(const SettingsMessageRoute&) = delete;
    SettingsMessageRoute& operator=(const SettingsMessageRoute&) = delete;

    const SettingsMessageSink& Sink() const { return m_sink; }

private:
    SettingsMessageSink m_sink;
};

// The keyed settings store: sections of key/value texts, both levels matched without regard to
// letter case and kept in CompareNoCase order, with typed reads and writes and the INI text form.
//
// Text form: "[name]" lines open sections (the name runs to the last ']'); other lines split at
// the first '=' into key and value, or are a key with an empty value; lines before any header
// belong to the unnamed section. Nothing is trimmed, quoted or escaped. Lines end with LF, CR LF
// or CR when read and with LF when written.
//
// Typed conventions: numbers in decimal (reads also take 0x hex and 0 octal), 64-bit values as
// two keys (key: low half, key + "_": high half), byte arrays as upper-case hex in memory order,
// lists as items each followed by 0x03, comment blocks as numbered keys.
class IniProtocol
{
public:
    using KeyMap = std::map<std::string, std::string, NoCaseLess>;
    using SectionMap = std::map<std::string, KeyMap, NoCaseLess>;

    // The section every typed operation addresses; callers set it before a group of operations
    // and empty it afterwards.
    std::string CurrentSection;

    explicit IniProtocol(int lineSize);
    virtual ~IniProtocol();
    IniProtocol(const IniProtocol&) = delete;
    IniProtocol& operator=(const IniProtocol&) = delete;

    // With commentBlock false the list is the key's 0x03-separated value; with commentBlock true
    // it is the numbered keys "CommentLine0".. counted by "CommentLines" of section "Comments".
    virtual int ReadList(const std::string& key, StringList& list, bool commentBlock);
    virtual bool ReadBool(const std::string& key, bool defaultValue);
    virtual int ReadInt(const std::string& key, int defaultValue);
    virtual std::uint32_t ReadUInt(const std::string& key, std::uint32_t defaultValue);
    virtual std::uint64_t ReadUInt64(const std::string& key, std::uint64_t defaultValue);
    virtual std::int64_t ReadInt64(const std::string& key, std::int64_t defaultValue);
    virtual float ReadFloat(const std::string& key, float defaultValue);
    virtual double ReadReal(const std::string& key, double defaultValue);
    virtual double ReadDouble(const std::string& key, double defaultValue);
    // Only a missing key gives the default; a key stored empty reads as the empty text.
    virtual std::string ReadString(const std::string& key, const std::string& defaultValue);
    // The text stored under `key` through ReadString; nullopt only when the key is missing.
    std::optional<std::string> ReadStored(const std::string& key);
    // `key` as the refusal lines name it: section/key for a key of a named section.
    std::string LineName(const std::string& key) const;
    // The number stored under the rule's key when the rule admits it; a missing key gives
    // `fallback` quietly. Any other value gives `fallback`, which then replaces it in the store
    // (so the file keeps the value in use), and its refusal line goes to the refusal sink; the
    // line names a key of a named section as section/key. T: int, unsigned, float, double.
    template <class T> T ReadChecked(const ValueRule<T>& rule, T fallback);
    // The index of the choice stored under the rule's key, under the same terms; a refused text
    // is replaced by the text of `fallback`.
    int ReadChecked(const ChoiceRule& rule, int fallback);
    // The arrays grow to the size the stored hex text holds, never shrink; a bad digit pair
    // ends decoding. They return the element count.
    virtual std::size_t ReadCharArray(const std::string& key, std::vector<char>& values);
    virtual std::size_t ReadIntArray(const std::string& key, std::vector<int>& values);
    virtual std::size_t ReadFloatArray(const std::string& key, std::vector<float>& values);

    // With commentBlock true item i goes to key + i; the caller writes the count.
    virtual void WriteList(const std::string& key, const StringList& list, bool commentBlock);
    virtual void WriteBool(const std::string& key, bool value);
    virtual void WriteInt(const std::string& key, int value);
    virtual void WriteUInt(const std::string& key, std::uint32_t value);
    virtual void WriteUInt64(const std::string& key, std::uint64_t value);
    virtual void WriteInt64(const std::string& key, std::int64_t value);
    virtual void WriteFloat(const std::string& key, float value);
    virtual void WriteReal(const std::string& key, double value);
    virtual void WriteDouble(const std::string& key, double value);
    virtual void WriteString(const std::string& key, const std::string& value);
    virtual void WriteCharArray(const std::string& key, const std::vector<char>& values);
    virtual void WriteIntArray(const std::string& key, const std::vector<int>& values);
    virtual void WriteFloatArray(const std::string& key, const std::vector<float>& values);
    // A float in the fewest digits that read back as it (13281.25, where WriteFloat keeps
    // 13281.2): for the values a data file's descriptor gives, which are measured, not typed.
    void WriteExactFloat(const std::string& key, float value);

    // Merges the INI text into the store.
    virtual void Parse(std::istream& in);
    virtual void Write(std::ostream& out);
    // Removes every section and key and empties CurrentSection.
    virtual void Clear();

    // Where the lines of refused values go. Lines refused while there is no sink wait for the
    // next one; the trace log has each at once.
    void SetRefusalSink(RefusalSink sink);
    // A refusal found outside ReadChecked (a value checked against other settings).
    void ReportRefusal(const std::string& line);

    // The largest count of numbered entries that the store's content can back under
    // CurrentSection; counts read from files above it are rejected.
    virtual std::size_t CountLimit() const;

    // The stored value, or the default when the section or the key is missing.
    std::string Lookup(const std::string& section, const std::string& key,
                       const std::string& defaultValue) const;
    // Creates the section when missing (under this call's spelling); replaces the key's pair,
    // which takes this call's spelling. An empty key only makes sure the section exists.
    void Store(const std::string& section, const std::string& key, const std::string& value);

    bool HasSection(const std::string& name) const;
    bool HasKey(const std::string& section, const std::string& key) const;
    bool HasKey(const std::string& key) const;
    bool RemoveSection(const std::string& name);
    bool RemoveSection();
    // False only when the section is missing.
    bool RemoveKey(const std::string& section, const std::string& key);
    bool RemoveKey(const std::string& key);
    // Appends "key=value" per key; false when the section is missing.
    bool SectionLines(const std::string& name, StringList& list) const;
    bool SectionLines(StringList& list) const;
    void SectionKeys(const std::string& name, StringList& list) const;
    void SectionKeys(StringList& list) const;

    std::string Text();
    void SetText(const std::string& text);

    int LineSize() const { return m_lineSize; }
    const SectionMap& Sections() const { return m_sections; }

protected:
    // Replaces the file at `path` as a whole with Write's text; a failure leaves the old file,
    // is shown (see SetSettingsMessageSink) and returns false. A file that could not be read is
    // first moved aside as "<path>.broken-<time>" and kept; when that fails nothing is written,
    // and when the new file cannot be written it is moved back. The line says where the file is.
    bool SaveTo(const std::string& path);
    // The file at `path` exists but could not be read or parsed: warns on stderr and in the
    // trace log, and makes the next save keep it.
    void MarkUnreadable(const std::string& path, const std::string& reason);
    // Opens the file at `path` for loading. False when there is none, or when it cannot be
    // opened (a folder, no access): then it is marked unreadable.
    bool OpenToLoad(const std::string& path, std::ifstream& in);
    bool Unreadable() const { return m_unreadable; }

    TraceLog m_log;

private:
    // One line, without its line end, into the section being filled (which a header changes).
    void ParseLine(const std::string& line, std::string& section);

    SectionMap m_sections;
    int m_lineSize;
    bool m_unreadable = false;
    RefusalSink m_refusals;
    std::vector<std::string> m_waitingRefusals;
};

} // namespace Corvane
