#pragma once

#include "settings/IniFile.h"
#include "support/TraceLog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Lumo {

// The folders that hold the configuration files shipped with a program in `programFolder`
// (ending in '/'): its "Config" folder, then the install prefix's "share/lumo/Config". None for
// an unknown program folder.
std::vector<std::string> ShippedConfigFolders(const std::string& programFolder);
// The file to open for a configuration path as the settings give it: the path itself when it
// names a file from the working folder. A relative path that does not, and whose leading "." and
// ".." steps are followed by a "Config" folder ("..\..\Config\x.ini"), is looked up in
// `shippedFolders` in turn by what follows that folder; the first file found is taken. A path
// found nowhere comes back as it is.
std::string ResolveConfigPath(const std::string& path,
                              const std::vector<std::string>& shippedFolders);

// The file ConfigFileReader opens for `path`: ResolveConfigPath against the folders shipped
// beside the running program, when `path` names no file from the working folder.
std::string OpenedPath(const std::string& path);

// Reads one DSP configuration file (filter coefficients, frequency schedule, thresholds) with
// checked values. The path is used as the settings give it, and the lines name it so; it is
// resolved by ResolveConfigPath against the folders shipped beside the running program. Every
// value that cannot be used (missing required section, a number that does not convert, a
// negative or oversized count, a key without a value) yields one line that names the file, the
// section and the key, and the default that was used instead; the lines are kept for the caller
// and traced. A missing key is no fault: it takes its default.
class ConfigFileReader
{
public:
    // Lines beyond this many are summarised in one last line.
    static constexpr std::size_t MaxProblemLines = 32;

    explicit ConfigFileReader(const std::string& path);
    ConfigFileReader(const ConfigFileReader&) = delete;
    ConfigFileReader& operator=(const ConfigFileReader&) = delete;

    const std::string& Path() const { return m_path; }
    // False when the file is missing or could not be read (reported once).
    bool Exists() const { return m_exists; }

    // Makes `name` the section the reads address ("" is the top section). A missing section
    // is reported when `required`; reads from it give their defaults.
    bool Section(const std::string& name, bool required);
    bool HasKey(const std::string& key) const;

    // Integers are decimal, or hexadecimal after "0x"; hexadecimal up to 0xFFFFFFFF is taken as
    // its 32-bit two's complement value.
    std::int32_t Int(const std::string& key, std::int32_t fallback);
    float Float(const std::string& key, float fallback);
    double Double(const std::string& key, double fallback);
    // A count (default 0): a negative one is refused (0 used), one above `cap` is cut to `cap`.
    std::int32_t Count(const std::string& key, std::int32_t cap, const std::string& capMeaning);
    // A value for a register field of at most `high` (default 0): one outside 0 to `high` is
    // refused (0 used).
    std::int32_t Field(const std::string& key, std::int32_t high, const std::string& fieldMeaning);
    // A factor (default 1): one below 1 or above `max` is refused (1 used), and with `whole` set
    // one with a fraction too.
    float Factor(const std::string& key, double max, const std::string& maxMeaning,
                 bool whole = false);
    // The numbers i, 0 <= i < limit, for which the current section holds the key `prefix`
    // followed by i in decimal (as NumberedKey writes it), in ascending order.
    std::vector<std::int32_t> NumberedKeys(const std::string& prefix, std::int32_t limit) const;

    // The entries `prefix` + 0 to `prefix` + count - 1 of a list the current section counts: those
    // it lacks are said in one line (they read `fallback`).
    void ReportMissingEntries(const std::string& prefix, std::int32_t count,
                              const std::string& fallback);
    // Adds a line about the current section.
    void Report(const std::string& what);
    const std::vector<std::string>& Problems() const { return m_problems; }
    std::vector<std::string> TakeProblems();

private:
    // The key's trimmed text; false when there is none (with a line when the key is present
    // without a value).
    bool Text(const std::string& key, const std::string& fallbackText, std::string& text);

    std::string m_path;
    std::string m_openedPath; // m_path resolved
    Corvane::IniFile m_file;
    bool m_exists = false;
    std::string m_section;
    const Corvane::IniProtocol::KeyMap* m_keys = nullptr; // the current section's, when present
    std::vector<std::string> m_problems;
    std::size_t m_dropped = 0;
    Corvane::TraceLog m_log;
};

// prefix followed by the decimal index ("Coeff" and 5 give "Coeff5").
std::string NumberedKey(const char* prefix, std::int64_t index);

// Strict conversions of one value text (white space around it allowed); false when the whole
// text is not one number of the type.
bool ParseConfigInt(const std::string& text, std::int32_t& value);
bool ParseConfigReal(const std::string& text, double& value);

} // namespace Lumo
