/*
 * Turns the text of an INI configuration file into checked numbers, falling back to a default and
 * noting a line when a value is unusable. The constructor resolves the path and loads the file;
 * Section then selects the key map that later reads address, so it has to be called before them.
 * Typed reads go through Text for the raw value and through the strict parsers for conversion, and
 * Count, Field and Factor add range rules on top. Problem lines gather in one capped list until
 * TakeProblems hands them over.
 */
#include "dsp/ConfigFileReader.h"

#include "support/FileSystem.h"
#include "support/OsHelpers.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

namespace Lumo {

namespace {

std::string Trimmed(const std::string& text)
{
    // Strips spaces and tabs only. For "  12" plus a tab, begin is 2 and end is 3, so two
    // characters are kept; a wholly blank text gives an empty string.
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::string RealText(double value)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.', whatever the global locale is. Default
    // stream precision shows six significant digits, so a float 0.1 widened to double still prints
    // as 0.1.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace

std::string NumberedKey(const char* prefix, std::int64_t index)
{
    std::string key(prefix);
    key.append(std::to_string(index));
    return key;
}

bool ParseConfigInt(const std::string& text, std::int32_t& value)
{
    // p and end point into this copy, so it must outlive the parsing.
    const std::string t = Trimmed(text);
    const char* p = t.data();
    const char* end = t.data() + t.size();
    bool negative = false;
    // The sign is taken off by hand because std::from_chars accepts no '+' and the "0x" test below
    // needs the digits in front.
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end)
        return false;
    std::int64_t magnitude = 0;
    // At least one digit must follow the prefix. A bare "0x" falls to the decimal branch, which
    // stops at the 'x' and fails.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        std::uint32_t word = 0;
        const auto [stop, error] = std::from_chars(p + 2, end, word, 16);
        // Requiring stop to reach the end refuses trailing text such as "12abc"; more than 32 bits
        // is reported as an error by from_chars.
        if (error != std::errc() || stop != end)
            return false;
        // 0x80000000 and above are the negative 32-bit values, as the register words hold them.
        magnitude = static_cast<std::int32_t>(word);
    } else {
        const auto [stop, error] = std::from_chars(p, end, magnitude, 10);
        if (error != std::errc() || stop != end)
            return false;
    }
    // The sign applies after the two's complement step: "0xFFFFFFFF" is -1 and "-0xFFFFFFFF" is 1.
    if (negative)
        magnitude = -magnitude;
    // Checked in 64 bits, so "-2147483648" passes while "2147483648" and "-0x80000000" are
    // refused. The caller's value is written only on success.
    if (magnitude < std::numeric_limits<std::int32_t>::min() ||
        magnitude > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(magnitude);
    return true;
}

bool ParseConfigReal(const std::string& text, double& value)
{
    const std::string t = Trimmed(text);
    const char* p = t.data();
    const char* end = t.data() + t.size();
    if (p != end && *p == '+')
        ++p;
    if (p == end)
        return false;
    double parsed = 0;
    const auto [stop, error] = std::from_chars(p, end, parsed);
    // from_chars also reads "inf" and "nan", hence the finite test.
    if (error != std::errc() || stop != end || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::vector<std::string> ShippedConfigFolders(const std::string& programFolder)
{
    if (programFolder.empty())
        return {};
    return {programFolder + "Config/", programFolder + "../share/lumo/Config/"};
}

std::string ResolveConfigPath(const std::string& path,
                              const std::vector<std::string>& shippedFolders)
{
    namespace fs = std::filesystem;
    const fs::path native = Corvane::NativePath(path);
    // The error_code overload keeps the file tests from throwing; a path that cannot be examined
    // counts as no file.
    std::error_code error;
    if (native.empty() || native.is_absolute() || fs::is_regular_file(native, error))
        return path;
    auto step = native.begin();
    // "../../Config/x.ini" steps over both "..", matches "Config" exactly, case included, and
    // leaves "x.ini" to be looked up in each shipped folder.
    while (step != native.end() && (*step == "." || *step == ".."))
        ++step;
    if (step == native.end() || *step != "Config")
        return path;
    fs::path rest;
    for (++step; step != native.end(); ++step) {
        if (*step == "..")
            return path; // only what lies inside the shipped folder
        rest /= *step;
    }
    if (rest.empty())
        return path;
    for (const auto& folder : shippedFolders) {
        const fs::path shipped = fs::path(folder) / rest;
        if (fs::is_regular_file(shipped, error))
            return shipped.string();
    }
    return path;
}

namespace {

bool IsFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(Corvane::NativePath(path), error);
}

} // namespace

// The program's folder is looked up only for a path that names no file.
std::string OpenedPath(const std::string& path)
{
    if (path.empty() || IsFile(path))
        return path;
    return ResolveConfigPath(path, ShippedConfigFolders(Corvane::ApplicationFolder()));
}

// Initialisation follows the declaration order in the class: m_file is built from m_openedPath, so
// that member must stay declared before it.
ConfigFileReader::ConfigFileReader(const std::string& path)
    : m_path(path), m_openedPath(OpenedPath(path)), m_file(m_openedPath, true, 100000, false),
      m_log(true, 1)
{
    m_log.SetPrefix("DSP configuration");
    // An empty path means no file was asked for: nothing is reported, and reads give their
    // defaults.
    if (path.empty())
        return;
    if (!IsFile(m_openedPath)) {
        m_problems.push_back(m_path + ": file not found; defaults used");
        m_log.Log(m_problems.back());
        return;
    }
    m_file.Load();
    m_exists = true;
}

bool ConfigFileReader::Section(const std::string& name, bool required)
{
    // Set even when the section is absent, so that problem lines still name it.
    m_section = name;
    const auto& sections = m_file.Sections();
    const auto found = sections.find(name);
    // Points into m_file's own map. It stays valid because the file is loaded once, in the
    // constructor, and the reader cannot be copied.
    m_keys = found == sections.end() ? nullptr : &found->second;
    // Silent when the file itself is missing, as one line already covers that.
    if (!m_keys && required && m_exists)
        Report("section missing; defaults used");
    return m_keys != nullptr;
}

bool ConfigFileReader::HasKey(const std::string& key) const
{
    return m_keys && m_keys->count(key) != 0;
}

bool ConfigFileReader::Text(const std::string& key, const std::string& fallbackText,
                            std::string& text)
{
    // Also the state before the first Section call. A missing section or key adds no line here;
    // only a key with a blank value does.
    if (!m_keys)
        return false;
    const auto found = m_keys->find(key);
    if (found == m_keys->end())
        return false;
    text = Trimmed(found->second);
    if (text.empty()) {
        Report(key + " has no value; default " + fallbackText + " used");
        return false;
    }
    return true;
}

std::int32_t ConfigFileReader::Int(const std::string& key, std::int32_t fallback)
{
    std::string text;
    if (!Text(key, std::to_string(fallback), text))
        return fallback;
    std::int32_t value = 0;
    if (!ParseConfigInt(text, value)) {
        Report(key + "=" + text + " is not a 32-bit integer; default " + std::to_string(fallback) +
               " used");
        return fallback;
    }
    return value;
}

double ConfigFileReader::Double(const std::string& key, double fallback)
{
    std::string text;
    if (!Text(key, RealText(fallback), text))
        return fallback;
    double value = 0;
    if (!ParseConfigReal(text, value)) {
        Report(key + "=" + text + " is not a number; default " + RealText(fallback) + " used");
        return fallback;
    }
    return value;
}

float ConfigFileReader::Float(const std::string& key, float fallback)
{
    const double value = Double(key, fallback);
    // Tested before the cast, because converting a double beyond the float range, such as 1e39, is
    // undefined behaviour.
    if (std::fabs(value) > std::numeric_limits<float>::max()) {
        Report(key + " is out of range; default " + RealText(fallback) + " used");
        return fallback;
    }
    return static_cast<float>(value);
}

std::int32_t ConfigFileReader::Count(const std::string& key, std::int32_t cap,
                                     const std::string& capMeaning)
{
    const std::int32_t count = Int(key, 0);
    // Text that does not convert has already been reported by Int and arrives here as 0, so it
    // yields just one line.
    if (count < 0) {
        Report(key + "=" + std::to_string(count) + " is negative; 0 used");
        return 0;
    }
    // With a cap of 64, a count of 100 becomes 64 and -3 becomes 0.
    if (count > cap) {
        Report(key + "=" + std::to_string(count) + " exceeds " + capMeaning + "; " +
               std::to_string(cap) + " used");
        return cap;
    }
    return count;
}

std::int32_t ConfigFileReader::Field(const std::string& key, std::int32_t high,
                                     const std::string& fieldMeaning)
{
    const std::int32_t value = Int(key, 0);
    // Refused rather than cut to the limit, unlike Count: with a high of 15, the value 16 gives 0.
    if (value < 0 || value > high) {
        Report(key + "=" + std::to_string(value) + " is outside 0 to " + std::to_string(high) +
               " (" + fieldMeaning + "); default 0 used");
        return 0;
    }
    return value;
}

float ConfigFileReader::Factor(const std::string& key, double max, const std::string& maxMeaning,
                               bool whole)
{
    constexpr float fallback = 1.0f;
    const float value = Float(key, fallback);
    if (value < fallback) {
        Report(key + "=" + RealText(value) + " is below 1; default 1 used");
        return fallback;
    }
    // Too large a factor also falls back to 1, not to max.
    if (value > max) {
        Report(key + "=" + RealText(value) + " exceeds " + maxMeaning + "; default 1 used");
        return fallback;
    }
    // 2.5 truncates to 2, differs and is refused; 3.0 passes.
    if (whole && std::trunc(value) != value) {
        Report(key + "=" + RealText(value) + " is not a whole number; default 1 used");
        return fallback;
    }
    return value;
}

std::vector<std::int32_t> ConfigFileReader::NumberedKeys(const std::string& prefix,
                                                         std::int32_t limit) const
{
    std::vector<std::int32_t> numbers;
    if (!m_keys)
        return numbers;
    for (const auto& [key, value] : *m_keys) {
        // The prefix matches regardless of case, and a key equal to the bare prefix has no number,
        // so it is skipped.
        if (key.size() <= prefix.size() || Corvane::PrefixCompareNoCase(key, prefix) != 0)
            continue;
        const char* digits = key.data() + prefix.size();
        const char* end = key.data() + key.size();
        // Only the form NumberedKey writes: no sign, no leading zero.
        if (*digits == '0' && end - digits > 1)
            continue;
        std::int32_t number = 0;
        const auto [stop, error] = std::from_chars(digits, end, number, 10);
        // The minus test is needed because from_chars takes a sign for signed types, which would
        // let "-0" through as 0.
        if (error == std::errc() && stop == end && *digits != '-' && number < limit)
            numbers.push_back(number);
    }
    // The map's order need not be numeric, and keys differing only in the case of the prefix can
    // give the same number. ReportMissingEntries relies on the sorted, distinct result.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

void ConfigFileReader::ReportMissingEntries(const std::string& prefix, std::int32_t count,
                                            const std::string& fallback)
{
    const std::vector<std::int32_t> present = NumberedKeys(prefix, count);
    // Holds because the numbers are distinct and below count, so each one accounts for exactly one
    // entry.
    const auto missing = count - static_cast<std::int32_t>(present.size());
    if (missing <= 0 || !m_keys)
        return;
    std::int32_t first = 0;
    // Finds the first gap: with count 5 and entries 0, 1 and 3 present, the walk stops at 2 and
    // the line says 2 of 5 are missing, first 2.
    while (first < static_cast<std::int32_t>(present.size()) && present[first] == first)
        ++first;
    Report(std::to_string(missing) + " of " + std::to_string(count) + " entries missing (first " +
           NumberedKey(prefix.c_str(), first) + "); " + fallback + " used");
}

void ConfigFileReader::Report(const std::string& what)
{
    // Once the list is full, further lines are only counted; the first of them leaves a single
    // trace entry, so a badly broken file cannot flood the log.
    if (m_problems.size() >= MaxProblemLines) {
        if (m_dropped++ == 0)
            m_log.Log(m_path + ": further problems not listed");
        return;
    }
    m_problems.push_back(m_path + ": " + (m_section.empty() ? "" : "[" + m_section + "] ") + what);
    m_log.Log(m_problems.back());
}

std::vector<std::string> ConfigFileReader::TakeProblems()
{
    // The summary is added only here, so Problems() does not show that lines were dropped.
    if (m_dropped != 0)
        m_problems.push_back(m_path + ": " + std::to_string(m_dropped) +
                             " further problems not listed");
    m_dropped = 0;
    // Moving into the returned vector leaves the member empty, and with the counter at 0 the
    // reader can collect a fresh set of lines.
    return std::move(m_problems);
}

} // namespace Lumo
